// Status register access, user-bank registers, SWI entry and IRQ entry with handlers written the
// way translated BIOS code is.
#include <gtest/gtest.h>

#include <vector>

#include "runtime_test_util.h"

namespace {

struct VectorVisit {
    uint32_t vector, cpsr, lr, floor, depth;
};
std::vector<VectorVisit> g_visits;
int g_nested_irqs = 0;

// SWI vector at 0x08: MOVS PC, LR.
void bios_swi_vector() {
    g_runtime_resume_pc = 0;
    g_visits.push_back({0x08, g_cpu.cpsr, g_cpu.R[14], g_call_return_floor, g_irq_nest_depth});
    g_cpu.R[15] = g_cpu.R[14];
    runtime_tick(3);
    runtime_exception_return(g_cpu.R[14]);
}

// IRQ vector at 0x18: optionally takes one nested interrupt, then SUBS PC, LR, #4.
void bios_irq_vector() {
    g_runtime_resume_pc = 0;
    g_visits.push_back({0x18, g_cpu.cpsr, g_cpu.R[14], g_call_return_floor, g_irq_nest_depth});
    g_cpu.R[0] = 0xBAD;               // the runtime puts r0-r3 and r12 back after the handler
    const uint32_t lr = g_cpu.R[14];  // kept on the handler's stack across a nested interrupt
    if (g_nested_irqs > 0) {
        --g_nested_irqs;
        runtime_call_push_return(0x0000012C);
        g_cpu.cpsr = (g_cpu.cpsr & ~0xFFu) | 0x1F;  // the handler switches to System mode with IRQs on
        arm_bank_switch(0x12, 0x1F);
        runtime_irq(0x00000130);
        arm_bank_switch(0x1F, 0x12);
        g_cpu.cpsr = (g_cpu.cpsr & ~0xFFu) | 0x92;
        runtime_call_cancel_return(0x0000012C);
    }
    runtime_exception_return(lr - 4);
}

const DispatchEntry kBios[] = {{0x08, 0, 0, 0, bios_swi_vector}, {0x18, 0, 0, 0, bios_irq_vector}};

class ModesTest : public RuntimeStateTest {
protected:
    void SetUp() override {
        RuntimeStateTest::SetUp();
        runtime_install_dispatch_tables(nullptr, 0, kBios, std::size(kBios));
        g_visits.clear();
        g_bios_hle_hook = nullptr;
        for (uint32_t b = 0; b < 6; ++b) {
            g_cpu.banked_r13[b] = 0x03007000 + 0x10 * b;
            g_cpu.banked_r14[b] = 0xE0 + b;
        }
    }
    void TearDown() override {
        g_bios_hle_hook = nullptr;
        RuntimeStateTest::TearDown();
    }
};

TEST_F(ModesTest, MsrCpsr) {
    // User mode: only the flag byte changes, whatever the value's low bits say.
    g_cpu.cpsr = 0x10;
    runtime_msr_cpsr(0xF000001F, 0x9);
    EXPECT_EQ(g_cpu.cpsr, 0xF0000010u);

    // System mode, field c to IRQ: r13/r14 saved to bank 0 and loaded from bank 2.
    g_cpu.cpsr = 0x1F;
    g_cpu.R[13] = 0x111;
    g_cpu.R[14] = 0x222;
    runtime_msr_cpsr(0xFFFFFF12, 0x1);
    EXPECT_EQ(g_cpu.cpsr, 0x12u);
    EXPECT_EQ(g_cpu.banked_r13[0], 0x111u);
    EXPECT_EQ(g_cpu.banked_r14[0], 0x222u);
    EXPECT_EQ(g_cpu.R[13], 0x03007020u);
    EXPECT_EQ(g_cpu.R[14], 0xE2u);
    EXPECT_EQ(runtime_mrs_cpsr(), 0x12u);

    // An undefined mode value works on bank 0.
    runtime_msr_cpsr(0x00000005 | 0x10, 0x1);  // back to User: bank 0 restored
    EXPECT_EQ(g_cpu.R[13], 0x111u);
}

TEST_F(ModesTest, SpsrAccess) {
    g_cpu.spsr[0] = 0x77;
    for (uint32_t mode : {0x10u, 0x1Fu}) {
        g_cpu.cpsr = mode;
        runtime_msr_spsr(0xFFFFFFFF, 0xF);
        EXPECT_EQ(g_cpu.spsr[0], 0x77u);
        EXPECT_EQ(runtime_mrs_spsr(), 0x77u);
    }
    g_cpu.cpsr = 0x13;
    g_cpu.spsr[3] = 0x12345678;
    runtime_msr_spsr(0xAABBCCDD, 0x8 | 0x1);
    EXPECT_EQ(g_cpu.spsr[3], 0xAA3456DDu);
    EXPECT_EQ(runtime_mrs_spsr(), 0xAA3456DDu);
}

TEST_F(ModesTest, UserBankView) {
    g_cpu.R[13] = 0x1313;
    g_cpu.cpsr = 0x12;
    EXPECT_EQ(runtime_read_user_reg(13), g_cpu.banked_r13[0]);
    runtime_write_user_reg(14, 0x4444);
    EXPECT_EQ(g_cpu.banked_r14[0], 0x4444u);
    g_cpu.cpsr = 0x1F;
    EXPECT_EQ(runtime_read_user_reg(13), 0x1313u);
    g_cpu.cpsr = 0x11;
    g_cpu.usr_r8_r12[1] = 0x99;
    g_cpu.R[9] = 0xF9;
    EXPECT_EQ(runtime_read_user_reg(9), 0x99u);
    EXPECT_EQ(runtime_read_user_reg(0x19), 0x99u);  // only the low 4 bits count
    g_cpu.cpsr = 0x13;
    EXPECT_EQ(runtime_read_user_reg(9), 0xF9u);
}

TEST_F(ModesTest, RestoreCpsrFromSpsrAndExceptionReturn) {
    g_cpu.cpsr = 0x1F;
    g_cpu.spsr[0] = 0x12;
    runtime_restore_cpsr_from_spsr();
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    runtime_exception_return(0x08000100);
    EXPECT_EQ(g_cpu.R[15], 0x08000100u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);

    g_cpu.cpsr = 0x13;
    g_cpu.R[13] = 0x03007FE0;
    g_cpu.spsr[3] = 0x3F;  // System, Thumb
    runtime_exception_return(0x08000200);
    EXPECT_EQ(g_cpu.cpsr, 0x3Fu);
    EXPECT_EQ(g_cpu.R[15], 0x08000200u);
    EXPECT_EQ(g_cpu.banked_r13[3], 0x03007FE0u);
    EXPECT_EQ(g_cpu.R[13], 0x03007000u);
}

TEST_F(ModesTest, SwiNumberGoesToTheHighLevelHook) {
    static uint32_t seen;
    g_bios_hle_hook = [](uint32_t n) {
        seen = n;
        return 1;
    };
    struct Case {
        uint32_t cpsr, comment;
    } cases[] = {{0x3F, 0x05}, {0x1F, 0x050000}, {0x3F, 0xFF05}};
    for (const Case& c : cases) {
        seen = 0;
        g_cpu.cpsr = c.cpsr;
        g_cpu.R[15] = 0x08000102;
        EXPECT_EQ(runtime_swi(c.comment), 1);
        EXPECT_EQ(seen, 5u);
        EXPECT_EQ(g_cpu.cpsr, c.cpsr);  // serviced: no mode change
        EXPECT_TRUE(g_visits.empty());
    }
}

TEST_F(ModesTest, SwiEntersTheBiosVector) {
    g_bios_hle_hook = [](uint32_t) { return 0; };
    g_cpu.cpsr = 0x3F | CPSR_F_BIT | CPSR_N_BIT;  // System, Thumb
    g_cpu.R[15] = 0x08000102;
    runtime_swi(0x05);
    ASSERT_EQ(g_visits.size(), 1u);
    EXPECT_EQ(g_visits[0].cpsr, 0x93u | CPSR_F_BIT | CPSR_N_BIT);  // Supervisor, I set, T clear, F kept
    EXPECT_EQ(g_visits[0].lr, 0x08000102u);
    EXPECT_EQ(g_cpu.spsr[3], 0x3Fu | CPSR_F_BIT | CPSR_N_BIT);
    // MOVS PC, LR came back to the caller in Thumb state.
    EXPECT_EQ(g_cpu.R[15], 0x08000102u);
    EXPECT_EQ(g_cpu.cpsr, 0x3Fu | CPSR_F_BIT | CPSR_N_BIT);
}

TEST_F(ModesTest, IrqFromThumbRunsTheHandlerAndResumes) {
    g_cpu.cpsr = 0x3F;
    g_cpu.R[0] = 1;
    g_cpu.R[12] = 12;
    runtime_call_push_return(0x08000400);
    const uint64_t entries = g_runtime_irq_entries;
    runtime_irq(0x08000302);
    ASSERT_EQ(g_visits.size(), 1u);
    EXPECT_EQ(g_visits[0].cpsr, 0x92u);
    EXPECT_EQ(g_visits[0].lr, 0x08000306u);
    EXPECT_EQ(g_visits[0].floor, 1u);  // returns inside the handler cannot pop the caller's entry
    EXPECT_EQ(g_cpu.spsr[2], 0x3Fu);
    EXPECT_EQ(g_cpu.R[15], 0x08000302u);
    EXPECT_EQ(g_cpu.cpsr, 0x3Fu);
    EXPECT_EQ(g_cpu.R[0], 1u);
    EXPECT_EQ(g_cpu.R[12], 12u);
    EXPECT_EQ(g_call_return_floor, 0u);
    EXPECT_EQ(g_irq_nest_depth, 0u);
    EXPECT_EQ(g_runtime_irq_entries, entries + 1);
}

TEST_F(ModesTest, NestedIrqUsesTheInnerFloor) {
    g_cpu.cpsr = 0x1F;
    g_nested_irqs = 1;
    runtime_irq(0x08000500);
    ASSERT_EQ(g_visits.size(), 2u);
    EXPECT_EQ(g_visits[0].floor, 0u);
    EXPECT_EQ(g_visits[0].depth, 1u);
    EXPECT_EQ(g_visits[1].floor, 1u);  // the outer handler's pushed entry lies below the floor
    EXPECT_EQ(g_visits[1].depth, 2u);
    EXPECT_GE(g_runtime_irq_max_depth, 2u);
    EXPECT_EQ(g_irq_nest_depth, 0u);
    EXPECT_EQ(g_call_return_floor, 0u);
    EXPECT_EQ(g_cpu.R[15], 0x08000500u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
}

TEST_F(ModesTest, InterpretedIrqReturnIsNoted) {
    g_irq_nest_depth = 2;
    g_irq_iret_depth = 0;
    runtime_note_interpreted_exception_return(0x13);
    EXPECT_EQ(g_irq_iret_depth, 0u);
    runtime_note_interpreted_exception_return(0x12);
    EXPECT_EQ(g_irq_iret_depth, 2u);
    g_irq_nest_depth = g_irq_iret_depth = 0;
}

}  // namespace
