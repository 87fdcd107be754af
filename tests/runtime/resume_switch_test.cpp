// The resume switch of a translated routine: the routine is the switch's body, its resume points'
// labels are the cases, and the switch is on the address rotated by the instruction width, so a
// resume enters at exactly the instruction it names and any other value runs from the entry.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/runtime_arm.h"

// Generated units build with these warnings off: each instruction falls through into the next
// one's case, and not every label is the target of a jump.
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-label"

namespace {

std::vector<uint32_t> g_ran;

// A routine of three instructions whose last two are resume points; each records that it ran.
#define THREE_INSTRUCTIONS(name, shift, first, second, third) \
    void name() {                                             \
        PM_RESUME_SWITCH(shift) {                             \
        PM_RESUME_ENTRY:                                      \
            g_ran.push_back(0x##first##u);                    \
            PM_L(second) : g_ran.push_back(0x##second##u);    \
            PM_L(third) : g_ran.push_back(0x##third##u);      \
        }                                                     \
    }
THREE_INSTRUCTIONS(arm_routine, 2, 08000100, 08000104, 08000108)
THREE_INSTRUCTIONS(thumb_routine, 1, 08000200, 08000202, 08000204)

TEST(ResumeSwitch, EntersAtTheNamedInstructionAndAnyOtherValueRunsFromTheEntry) {
    const std::vector<uint32_t> arm_all = {0x08000100u, 0x08000104u, 0x08000108u};
    const std::vector<uint32_t> thumb_all = {0x08000200u, 0x08000202u, 0x08000204u};
    struct Case {
        const char* what;
        void (*routine)();
        uint32_t resume;
        std::vector<uint32_t> ran;
    } cases[] = {
        {"ARM, no resume", arm_routine, 0u, arm_all},
        {"ARM, the second instruction", arm_routine, 0x08000104u, {0x08000104u, 0x08000108u}},
        {"ARM, the last instruction", arm_routine, 0x08000108u, {0x08000108u}},
        {"ARM, the entry itself", arm_routine, 0x08000100u, arm_all},
        {"ARM, a halfword inside a resume point's word", arm_routine, 0x08000106u, arm_all},
        {"ARM, a byte after a resume point", arm_routine, 0x08000105u, arm_all},
        {"ARM, past the routine", arm_routine, 0x0800010Cu, arm_all},
        {"ARM, a resume point in another region", arm_routine, 0x02000104u, arm_all},
        {"Thumb, no resume", thumb_routine, 0u, thumb_all},
        {"Thumb, the second instruction", thumb_routine, 0x08000202u, {0x08000202u, 0x08000204u}},
        {"Thumb, the last instruction", thumb_routine, 0x08000204u, {0x08000204u}},
        {"Thumb, an odd address", thumb_routine, 0x08000203u, thumb_all},
        {"Thumb, a resume point in another region", thumb_routine, 0x03000202u, thumb_all},
    };
    for (const Case& c : cases) {
        g_ran.clear();
        g_runtime_resume_pc = c.resume;
        c.routine();
        EXPECT_EQ(g_ran, c.ran) << c.what;
        EXPECT_EQ(g_runtime_resume_pc, 0u) << c.what;  // read and cleared
    }
}

}  // namespace
