// Undefined instructions in ARM and Thumb state, in the cartridge and in work RAM: translated and
// under forced interpretation the processor takes the undefined-instruction exception, and the
// free BIOS's handler (a branch to itself with IRQs off) runs on. Both modes leave the same state
// and the same instruction stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guest/rec_guest_start.h"
#include "rec_differential.h"

namespace {

constexpr const char* kProgram = "agree_undefined_exception";
constexpr uint32_t kChoice = 0x0203FF00;        // which run the program makes
constexpr uint32_t kBiosUndefinedLoop = 0x174;  // the free BIOS's handler: b .

struct Case {
    uint32_t choice;
    const char* label;
    bool thumb;
};
constexpr Case kCases[] = {
    {0, "und_arm_cart", false},
    {1, "und_thumb_cart", true},
    {2, "und_arm_ram", false},
    {3, "und_thumb_ram", true},
};

void start(pelmarine::test::MachineFixture& m, uint32_t choice) {
    rec_test::start_guest(m, kProgram);
    std::memcpy(m.bus->ewram + (kChoice & 0x3FFFFu), &choice, 4);
}

TEST(UndefinedInstruction, TakesTheExceptionTranslatedAndInterpreted) {
    const auto syms = rec_test::elf_symbols(rec_test::guest_path(kProgram, ".elf"));
    for (const Case& c : kCases) {
        const uint32_t at = syms.at(c.label) & ~1u;
        for (const bool interpret : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (interpret ? " interpreted" : " translated"));
            pelmarine::test::MachineFixture m;
            start(m, c.choice);
            g_force_interp = interpret ? 1 : 0;
            m.play_to_frame_limit(3);
            g_force_interp = 0;
            EXPECT_EQ(g_cpu.R[15], kBiosUndefinedLoop);
            EXPECT_EQ(g_cpu.cpsr, 0xA000009Bu);  // N, C; IRQs off; ARM; Undefined mode
            EXPECT_EQ(g_cpu.spsr[5], c.thumb ? 0xA000003Fu : 0xA000001Fu);
            EXPECT_EQ(g_cpu.R[14], at + (c.thumb ? 2u : 4u));
            EXPECT_EQ(g_cpu.R[4], 0x44u);
            EXPECT_EQ(g_cpu.R[5], 0x55u);
        }
        SCOPED_TRACE(c.label);
        rec_test::expect_same_stream([&c](pelmarine::test::MachineFixture& m) { start(m, c.choice); }, 3, true);
    }
}

}  // namespace
