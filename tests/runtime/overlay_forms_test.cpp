// The frame forms as compiled overlays see them (PELMARINE_OVERLAY): the plain out-of-line
// meaning, the same effects as the inline forms of the translated units.
#define PELMARINE_OVERLAY 1
#include "runtime/runtime_arm.h"

#include <gtest/gtest.h>

#include "fixture/machine_fixture.h"
#include "runtime/runtime.h"

namespace {

uint32_t g_ran = 0;

void overlay_body() {
    PM_I(03000100);
    g_cpu.R[0] = pm_rd32(0x03000000);
    pm_wr32(0x03000004, g_cpu.R[0] + 1);
    g_cpu.R[1] = pm_literal(0x08000000, 0x12345678u);
    ++g_ran;
    PM_T(03000104, 3u);
}

TEST(OverlayForms, PlainFormsKeepTheFrame) {
    pelmarine::test::MachineFixture m;
    m.start_at_reset();
    g_cpu.cpsr = 0x1F | CPSR_I_BIT;
    bus_write_u32(0x03000000, 41);
    const uint64_t clock = g_runtime_cycles;
    overlay_body();
    EXPECT_EQ(g_ran, 1u);
    EXPECT_EQ(g_cpu.R[0], 41u);
    EXPECT_EQ(bus_read_u32(0x03000004), 42u);
    EXPECT_EQ(g_cpu.R[1], bus_read_u32(0x08000000));  // read at run time, not the folded word
    EXPECT_EQ(g_cpu.R[15], 0x03000104u);              // the plain tick stores r15 always
    EXPECT_EQ(g_runtime_cycles, clock + 3);
}

}  // namespace
