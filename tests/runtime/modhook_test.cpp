// Mod function-entry plugins: registration rules, enabling by name, and the entry check that
// undoes whatever a declining plugin changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/mod_hooks.h"
#include "runtime/runtime_arm.h"

namespace {

// The plugins below leave their traces in these globals, which the tests read back after offering
// a function entry to the hook table. That table is process-wide and keeps its registrations from
// one test to the next, so each test registers names of its own, and the fixture switches every
// hook off before and after it. The flow under test is register, enable by name, then offer a pc
// with a CPU record: a plugin answering 0 passes the entry on, one answering 1 ends the search.
int g_calls_a = 0;
int g_calls_b = 0;
uint32_t g_b_saw_r0 = 0;

// Changes r0 and declines.
int plugin_decline(uint32_t, uint32_t, ArmCpuState* cpu) {
    ++g_calls_a;
    // Both registers get values no test sets up, so a missing rollback shows in the checks on r0
    // and r15.
    cpu->R[0] = 0xDEADBEEF;
    cpu->R[15] = 0x12345678;
    return 0;
}

// Takes the entry, returning to the caller as the replaced function would.
int plugin_take(uint32_t, uint32_t, ArmCpuState* cpu) {
    ++g_calls_b;
    // Must be read before r0 is overwritten below: it shows whether the declining plugin's value
    // leaked through.
    g_b_saw_r0 = cpu->R[0];
    cpu->R[0] = 42;
    // Bit 0 of r14 is the Thumb flag, not part of the address: 0x08000411 returns to 0x08000410.
    cpu->R[15] = cpu->R[14] & ~1u;
    return 1;
}

// Stands in where only the table is tested; no test offers an entry to it.
int plugin_other(uint32_t, uint32_t, ArmCpuState*) { return 1; }

class ModHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A hook left enabled would upset the exact active counts expected below.
        gba_mod_disable_all_function_hooks();
        g_calls_a = g_calls_b = 0;
        g_b_saw_r0 = 0;
        std::memset(&cpu, 0, sizeof cpu);
    }
    void TearDown() override { gba_mod_disable_all_function_hooks(); }
    ArmCpuState cpu{};
};

TEST_F(ModHookTest, RegistrationRejectsBadArgumentsAndMisalignedEntries) {
    struct Case {
        const char* name;
        uint32_t pc;
        uint32_t thumb;
        gba_mod_function_entry_fn fn;
        int expected;
    };
    // Registration takes only 0 or 1 as the Thumb flag, and the pc must suit it: 0x08000102 is
    // refused for ARM but accepted for Thumb.
    const Case cases[] = {
        {nullptr, 0x08000100, 0, plugin_other, 0},         {"", 0x08000100, 0, plugin_other, 0},
        {"reg.nofn", 0x08000100, 0, nullptr, 0},           {"reg.thumb2", 0x08000100, 2, plugin_other, 0},
        {"reg.arm_mod2", 0x08000102, 0, plugin_other, 0},  // ARM entry 2 modulo 4
        {"reg.thumb_odd", 0x08000101, 1, plugin_other, 0}, {"reg.thumb_even", 0x08000102, 1, plugin_other, 1},
        {"reg.arm", 0x08000104, 0, plugin_other, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gba_mod_register_function_entry_plugin(c.name, c.pc, c.thumb, c.fn), c.expected)
            << (c.name ? c.name : "(null)");
    }
    // A new entry starts disabled.
    EXPECT_EQ(gba_mod_function_hook_enabled("reg.arm"), 0);
}

TEST_F(ModHookTest, EnablingCountsEachEntryOnce) {
    ASSERT_EQ(gba_mod_register_function_entry_plugin("en.twice", 0x08000200, 0, plugin_other), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("en.twice", 0x08000204, 0, plugin_other), 1);
    // The answer says that the name is known, not how many entries changed: two pcs share this
    // name, so the active count goes to 2 while the call returns 1.
    EXPECT_EQ(gba_mod_set_function_hook_enabled("en.twice", true), 1);
    EXPECT_EQ(gba_mod_function_hooks_active(), 2);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("en.twice", true), 1);
    EXPECT_EQ(gba_mod_function_hooks_active(), 2);
    EXPECT_EQ(gba_mod_function_hook_enabled("en.twice"), 1);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("en.twice", false), 1);
    EXPECT_EQ(gba_mod_function_hooks_active(), 0);
    // Disabling again still answers 1 and must not take the count below zero.
    EXPECT_EQ(gba_mod_set_function_hook_enabled("en.twice", false), 1);
    EXPECT_EQ(gba_mod_function_hooks_active(), 0);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("en.nobody", true), 0);
    EXPECT_EQ(gba_mod_set_function_hook_enabled(nullptr, true), 0);
}

TEST_F(ModHookTest, DecliningPluginLeavesNoTraceAndTheNextOneSeesTheOriginalState) {
    ASSERT_EQ(gba_mod_register_function_entry_plugin("chain.a", 0x08000300, 1, plugin_decline), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("chain.b", 0x08000300, 1, plugin_take), 1);
    cpu.R[0] = 7;
    cpu.R[14] = 0x08000411;
    cpu.R[15] = 0x08000300;
    // Nothing enabled: the entry is not offered at all.
    EXPECT_EQ(gba_mod_function_entry(0x08000300, 1, &cpu), 0);
    EXPECT_EQ(g_calls_a, 0);

    gba_mod_set_function_hook_enabled("chain.a", true);
    // The plugin runs, but its answer of 0 leaves the entry untaken, so r0 and r15 must be back at
    // 7 and 0x08000300.
    EXPECT_EQ(gba_mod_function_entry(0x08000300, 1, &cpu), 0);
    EXPECT_EQ(g_calls_a, 1);
    EXPECT_EQ(cpu.R[0], 7u);
    EXPECT_EQ(cpu.R[15], 0x08000300u);

    gba_mod_set_function_hook_enabled("chain.b", true);
    const uint64_t hits = gba_mod_function_hook_hits();
    // Thumb flag 2 counts as Thumb; bit 0 of the pc is ignored.
    EXPECT_EQ(gba_mod_function_entry(0x08000301, 2, &cpu), 1);
    // Plugins are tried in registration order: chain.a runs a second time and declines, then
    // chain.b gets r0 as 7, not 0xDEADBEEF.
    EXPECT_EQ(g_calls_a, 2);
    EXPECT_EQ(g_b_saw_r0, 7u);
    EXPECT_EQ(cpu.R[0], 42u);
    EXPECT_EQ(cpu.R[15], 0x08000410u);
    // Two plugins ran but one hit is added, since only a taken entry counts.
    EXPECT_EQ(gba_mod_function_hook_hits(), hits + 1);

    // The same pc in ARM state, a null CPU, or everything disabled: not offered.
    EXPECT_EQ(gba_mod_function_entry(0x08000300, 0, &cpu), 0);
    EXPECT_EQ(gba_mod_function_entry(0x08000300, 1, nullptr), 0);
    // The result counts registered entries, enabled or not, and earlier tests may have added some,
    // hence at least 2.
    EXPECT_GE(gba_mod_disable_all_function_hooks(), 2);
    EXPECT_EQ(gba_mod_function_entry(0x08000300, 1, &cpu), 0);
    EXPECT_EQ(gba_mod_function_hooks_active(), 0);
}

// The table never shrinks, so filling it runs in a child process.
TEST(ModHookDeathTest, DuplicateRegistrationKeepsOneEntryAndThe33rdIsRefused) {
    // The child's exit code names the check that failed, 1 to 4, and 0 means all passed. Counting
    // starts from the entries already registered, so the test does not depend on which tests ran
    // before it.
    EXPECT_EXIT(
        {
            static char names[40][16];
            const int before = gba_mod_disable_all_function_hooks();
            int code = 0;
            if (gba_mod_register_function_entry_plugin("dup", 0x08000500, 0, plugin_other) != 1 ||
                gba_mod_register_function_entry_plugin("dup", 0x08000500, 0, plugin_other) != 1 ||
                gba_mod_disable_all_function_hooks() != before + 1) {
                // Registering the pair twice must answer 1 both times yet raise the entry count by
                // just one.
                code = 1;
            }
            int n = before + 1;
            for (int i = 0; code == 0 && n < GBA_MOD_MAX_FUNCTION_HOOKS; ++i, ++n) {
                // The entry "dup" is already counted in n, so from an empty table the loop adds
                // one entry fewer than the maximum. Each gets its own name and pc, so none is
                // taken for a duplicate.
                std::snprintf(names[i], sizeof names[i], "fill%d", i);
                if (gba_mod_register_function_entry_plugin(names[i], 0x08000600 + 4u * i, 0, plugin_other) != 1)
                    code = 2;
            }
            if (code == 0 && gba_mod_register_function_entry_plugin("one.too.many", 0x08000700, 0, plugin_other) != 0)
                code = 3;
            // The identical entry still answers 1 on a full table.
            if (code == 0 && gba_mod_register_function_entry_plugin("dup", 0x08000500, 0, plugin_other) != 1) code = 4;
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
