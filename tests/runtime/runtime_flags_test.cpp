// Condition, flag and shift helpers and the bank rule.
#include <gtest/gtest.h>

#include "runtime_test_util.h"

namespace {

// Checks the CPU status helpers in two ways. Hand-worked tables pin the helpers' results for given
// inputs, and a later sweep holds the inline forms to those same helpers, so the tables are the
// root of both. The state they share is the global g_cpu, above all its cpsr, so a case seeds cpsr
// before a call that reads or writes flags. The bank cases instead fill the register arrays and
// pass both modes as arguments.
constexpr uint32_t N = CPSR_N_BIT, Z = CPSR_Z_BIT, C = CPSR_C_BIT, V = CPSR_V_BIT;

using FlagsTest = RuntimeStateTest;

TEST_F(FlagsTest, ConditionTable) {
    // Only the low four bits of cond count: 0x1E acts as 14 and passes with no flags, and 0x10
    // acts as 0 and passes because Z is set. Condition 15 fails even with all four flags set.
    struct Case {
        uint32_t flags;
        uint32_t cond;
        bool passes;
    } cases[] = {
        {Z, 0, true},      {0, 0, false},     {Z, 1, false},
        {C, 2, true},      {0, 3, true},      {N, 4, true},
        {N, 5, false},     {V, 6, true},      {V, 7, false},
        {C, 8, true},      {C | Z, 8, false}, {C | Z, 9, true},
        {N | V, 10, true}, {N, 10, false},    {N, 11, true},
        {N | V, 12, true}, {Z, 12, false},    {Z, 13, true},
        {V, 13, true},     {0, 14, true},     {N | Z | C | V, 15, false},
        {0, 15, false},    {0, 0x1E, true},   {Z, 0x10, true},
    };
    for (const Case& c : cases) {
        g_cpu.cpsr = c.flags | 0x1F;
        EXPECT_EQ(arm_cond_passes(c.cond), c.passes) << "cond " << c.cond << " flags " << std::hex << c.flags;
    }
}

TEST_F(FlagsTest, FlagSetters) {
    const uint32_t keep = CPSR_I_BIT | CPSR_T_BIT | 0x12;  // bits no setter may touch
    // C after a subtraction means no borrow: 5 - 5 sets it, 0 - 1 clears it. The carry-in follows
    // the same sense, so sbc of 0 and 0 with carry 0 gives 0 - 0 - 1 = 0xFFFFFFFF, leaving N
    // alone. The logic setter takes any nonzero carry as set, hence the 7, and leaves V as it was.
    struct Case {
        const char* what;
        uint32_t before;
        uint32_t (*op)();
        uint32_t flags;  // expected N Z C V
    } cases[] = {
        {"add overflow", 0, [] { return arm_set_nzcv_add(0x7FFFFFFF, 1, 0x80000000); }, N | V},
        {"add carry zero", 0, [] { return arm_set_nzcv_add(0xFFFFFFFF, 1, 0); }, Z | C},
        {"sub equal", N | V, [] { return arm_set_nzcv_sub(5, 5, 0); }, Z | C},
        {"sub borrow", C, [] { return arm_set_nzcv_sub(0, 1, 0xFFFFFFFF); }, N},
        {"sub overflow", 0, [] { return arm_set_nzcv_sub(0x80000000, 1, 0x7FFFFFFF); }, C | V},
        {"adc carry in", 0, [] { return arm_set_nzcv_adc(0xFFFFFFFF, 0, 1, 0); }, Z | C},
        {"sbc no borrow", 0, [] { return arm_set_nzcv_sbc(0, 0, 1, 0); }, Z | C},
        {"sbc borrow", 0, [] { return arm_set_nzcv_sbc(0, 0, 0, 0xFFFFFFFF); }, N},
        {"nz keeps c v", C | V, [] { return arm_set_nz(0); }, Z | C | V},
        {"logic sets c", V | Z, [] { return arm_set_nzc_logic(0x80000000, 7); }, N | C | V},
        {"logic clears c", C, [] { return arm_set_nzc_logic(1, 0); }, 0},
    };
    for (const Case& c : cases) {
        g_cpu.cpsr = c.before | keep;
        const uint32_t returned = c.op();
        EXPECT_EQ(g_cpu.cpsr, c.flags | keep) << c.what;
        // The setter hands back the whole updated cpsr, not just the flags. The inline comparison
        // further down relies on this when it checks against the returned value.
        EXPECT_EQ(returned, g_cpu.cpsr) << c.what;
    }
}

TEST_F(FlagsTest, ShiftVectors) {
    enum Op { LSL, LSR, ASR, ROR };
    // Amounts are register amounts, so 0 changes neither value nor C. At 32, LSL puts bit 0 in C
    // (3 gives C, 2 does not) and LSR puts bit 31 there; beyond 32 both give 0 with C clear. ASR
    // by 32 or more fills result and C with the sign. ROR by 32 returns the value with C from bit
    // 31, and 33 acts like 1.
    struct Case {
        Op op;
        uint32_t value, amount;
        uint32_t c_before;
        uint32_t result;
        uint32_t c_after;
    } cases[] = {
        {LSL, 0x80000001, 0, C, 0x80000001, C},  {LSL, 0x80000001, 0, 0, 0x80000001, 0},
        {LSL, 0x80000001, 1, 0, 0x00000002, C},  {LSL, 0x00000003, 32, 0, 0, C},
        {LSL, 0x00000002, 32, C, 0, 0},          {LSL, 0xFFFFFFFF, 33, C, 0, 0},
        {LSR, 0x80000000, 32, 0, 0, C},          {LSR, 0x00000003, 1, 0, 1, C},
        {LSR, 0xFFFFFFFF, 40, C, 0, 0},          {LSR, 5, 0, C, 5, C},
        {ASR, 0x80000000, 40, 0, 0xFFFFFFFF, C}, {ASR, 0x7FFFFFFF, 40, C, 0, 0},
        {ASR, 0x80000000, 4, 0, 0xF8000000, 0},  {ASR, 0x80000008, 4, 0, 0xF8000000, C},
        {ROR, 0x80000001, 32, 0, 0x80000001, C}, {ROR, 0x00000001, 1, 0, 0x80000000, C},
        {ROR, 0x00000002, 1, C, 0x00000001, 0},  {ROR, 0x12345678, 0, C, 0x12345678, C},
        {ROR, 0x00000001, 33, 0, 0x80000000, C},
    };
    for (const Case& c : cases) {
        // Each row runs twice: the result must be the same both times, but with set_carry 0 the
        // old C has to survive.
        for (int set_carry : {0, 1}) {
            g_cpu.cpsr = c.c_before | 0x1F;
            uint32_t r = 0;
            switch (c.op) {
                case LSL: r = arm_shift_lsl(c.value, c.amount, set_carry); break;
                case LSR: r = arm_shift_lsr(c.value, c.amount, set_carry); break;
                case ASR: r = arm_shift_asr(c.value, c.amount, set_carry); break;
                case ROR: r = arm_shift_ror(c.value, c.amount, set_carry); break;
            }
            EXPECT_EQ(r, c.result) << "op " << c.op << " value " << std::hex << c.value << " by " << std::dec
                                   << c.amount;
            EXPECT_EQ(g_cpu.cpsr, (set_carry ? c.c_after : c.c_before) | 0x1F)
                << "op " << c.op << " value " << std::hex << c.value << " by " << std::dec << c.amount << " set_carry "
                << set_carry;
        }
    }
}

TEST_F(FlagsTest, BankSwitchCases) {
    // Gives each slot its own value, so a check shows where a register came from: 0x10D is the
    // live r13, 0xD02 the r13 stored for bank 2.
    auto fill = [] {
        for (uint32_t i = 0; i < 16; ++i) g_cpu.R[i] = 0x100 + i;
        for (uint32_t b = 0; b < 6; ++b) {
            g_cpu.banked_r13[b] = 0xD00 + b;
            g_cpu.banked_r14[b] = 0xE00 + b;
        }
        for (uint32_t i = 0; i < 5; ++i) {
            g_cpu.usr_r8_r12[i] = 0x800 + i;
            g_cpu.fiq_r8_r12[i] = 0xF80 + i;
        }
    };

    // System to User and IRQ to IRQ move nothing.
    for (auto [from, to] : {std::pair{0x1Fu, 0x10u}, std::pair{0x12u, 0x12u}, std::pair{0x10u, 0x05u}}) {
        fill();
        const ArmCpuState before = g_cpu;
        arm_bank_switch(from, to);
        // Mode 0x05 is undefined and falls in bank 0, like User. Comparing the whole state also
        // shows that a switch within one bank skips the user copy: a refresh would turn
        // usr_r8_r12[0] from 0x800 into 0x108.
        EXPECT_EQ(std::memcmp(&before, &g_cpu, sizeof g_cpu), 0) << from << "->" << to;
    }

    // FIQ to IRQ: r8-r12 saved to the FIQ copy and loaded from the user copy; r13/r14 swap banks.
    fill();
    arm_bank_switch(0x11, 0x12);
    EXPECT_EQ(g_cpu.fiq_r8_r12[0], 0x108u);
    EXPECT_EQ(g_cpu.fiq_r8_r12[4], 0x10Cu);
    EXPECT_EQ(g_cpu.R[8], 0x800u);
    EXPECT_EQ(g_cpu.R[12], 0x804u);
    // FIQ is bank 1 and IRQ bank 2, so the live pair lands in slot 1 and the new pair comes from
    // slot 2.
    EXPECT_EQ(g_cpu.banked_r13[1], 0x10Du);
    EXPECT_EQ(g_cpu.banked_r14[1], 0x10Eu);
    EXPECT_EQ(g_cpu.R[13], 0xD02u);
    EXPECT_EQ(g_cpu.R[14], 0xE02u);

    // Supervisor to System between non-FIQ modes: r8-r12 stay and refresh the user copy.
    fill();
    arm_bank_switch(0x13, 0x1F);
    EXPECT_EQ(g_cpu.R[8], 0x108u);
    EXPECT_EQ(g_cpu.usr_r8_r12[0], 0x108u);
    EXPECT_EQ(g_cpu.banked_r13[3], 0x10Du);
    EXPECT_EQ(g_cpu.R[13], 0xD00u);

    // User to FIQ loads the FIQ copy.
    fill();
    arm_bank_switch(0x10, 0x11);
    EXPECT_EQ(g_cpu.R[8], 0xF80u);
    // The live r8-r12 must be saved before the FIQ copy overwrites them, or 0x108 would be lost.
    EXPECT_EQ(g_cpu.usr_r8_r12[0], 0x108u);
    EXPECT_EQ(g_cpu.R[14], 0xE01u);
}

TEST_F(FlagsTest, ModeClassification) {
    EXPECT_EQ(arm_bank_index(0x1B), 5u);
    EXPECT_EQ(arm_bank_index(0x17), 4u);
    // 0x14 is not a defined mode, so it falls back to bank 0.
    EXPECT_EQ(arm_bank_index(0x14), 0u);
    EXPECT_TRUE(arm_mode_is_user_or_system(0x10));
    EXPECT_TRUE(arm_mode_is_user_or_system(0x1F));
    EXPECT_FALSE(arm_mode_is_user_or_system(0x12));
}

}  // namespace

namespace {

// The inline forms of translated code against the out-of-line helpers, over every flag
// combination and a spread of operands.
TEST_F(FlagsTest, InlineFormsMatchTheHelpers) {
    // Values on both sides of the sign change and of the wrap to zero, where carry and overflow
    // flip.
    const uint32_t values[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x12345678};
    for (uint32_t f = 0; f < 16; ++f) {
        const uint32_t cpsr = (f << 28) | 0x9F;
        for (uint32_t cond = 0; cond < 16; ++cond) {
            g_cpu.cpsr = cpsr;
            EXPECT_EQ(pm_cond(cond), arm_cond_passes(cond)) << cond << " " << f;
        }
        for (uint32_t a : values)
            for (uint32_t b : values) {
                // The carry-using lambdas read cpsr_c() while building their arguments, so they
                // see the seeded carry before the call changes it.
                struct Pair {
                    void (*inline_form)(uint32_t, uint32_t);
                    uint32_t (*helper)(uint32_t, uint32_t);
                } pairs[] = {
                    {[](uint32_t x, uint32_t y) { pm_flags_add(x, y, x + y); },
                     [](uint32_t x, uint32_t y) { return arm_set_nzcv_add(x, y, x + y); }},
                    {[](uint32_t x, uint32_t y) { pm_flags_sub(x, y, x - y); },
                     [](uint32_t x, uint32_t y) { return arm_set_nzcv_sub(x, y, x - y); }},
                    {[](uint32_t x, uint32_t y) { pm_flags_adc(x, y, cpsr_c(), x + y + cpsr_c()); },
                     [](uint32_t x, uint32_t y) { return arm_set_nzcv_adc(x, y, cpsr_c(), x + y + cpsr_c()); }},
                    {[](uint32_t x, uint32_t y) { pm_flags_sbc(x, y, cpsr_c(), x - y - (1u - cpsr_c())); },
                     [](uint32_t x, uint32_t y) { return arm_set_nzcv_sbc(x, y, cpsr_c(), x - y - (1u - cpsr_c())); }},
                    {[](uint32_t x, uint32_t y) { pm_flags_logic(x & y, y & 1u); },
                     [](uint32_t x, uint32_t y) { return arm_set_nzc_logic(x & y, y & 1u); }},
                    {[](uint32_t x, uint32_t) { pm_flags_nz(x); }, [](uint32_t x, uint32_t) { return arm_set_nz(x); }},
                };
                for (const Pair& p : pairs) {
                    g_cpu.cpsr = cpsr;
                    p.inline_form(a, b);
                    const uint32_t got = g_cpu.cpsr;
                    // Without this second reset the helper would start from the flags the inline
                    // form just wrote, and adc or sbc would take the wrong carry-in.
                    g_cpu.cpsr = cpsr;
                    EXPECT_EQ(got, p.helper(a, b)) << std::hex << a << " " << b << " flags " << f;
                }
                const uint32_t n = b & 0xFFu;
                using Shift = uint32_t (*)(uint32_t, uint32_t, uint32_t*);
                using Helper = uint32_t (*)(uint32_t, uint32_t, int);
                const std::pair<Shift, Helper> shifts[] = {{pm_lsl_reg, arm_shift_lsl},
                                                           {pm_lsr_reg, arm_shift_lsr},
                                                           {pm_asr_reg, arm_shift_asr},
                                                           {pm_ror_reg, arm_shift_ror}};
                for (const auto& [shift, helper] : shifts) {
                    // The register's low byte is the count, so 0x12345678 gives 0x78 = 120, then
                    // 120 & 31 = 24. Counts 32 and 33 are added for each operand because the edge
                    // rules start there.
                    for (uint32_t count : {n, n & 31u, 32u, 33u}) {
                        g_cpu.cpsr = cpsr;
                        // Seeded with the current C because a count of 0 must leave it alone. The
                        // inline shift reports its carry through this variable, while the helper,
                        // called with set_carry 1, writes it to cpsr; the last check must
                        // therefore follow the helper call.
                        uint32_t carry = cpsr_c();
                        const uint32_t v = shift(a, count, &carry);
                        g_cpu.cpsr = cpsr;
                        EXPECT_EQ(v, helper(a, count, 1));
                        EXPECT_EQ(carry, cpsr_c()) << std::hex << a << " by " << count;
                    }
                }
            }
    }
}

}  // namespace

// Generated code reads some Thumb ALU immediates through the runtime: the encoded value stands.
TEST(ThumbAluImmediate, AnswersTheEncodedImmediate) {
    // 0xFF is the largest 8-bit immediate; together with 0x7F it would expose a sign extension.
    for (const uint32_t imm : {0u, 1u, 0x7Fu, 0xFFu}) EXPECT_EQ(runtime_thumb_alu_immediate(0x08000100u, imm), imm);
}
