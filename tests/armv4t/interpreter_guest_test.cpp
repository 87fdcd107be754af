// Guest programs on the reference interpreter: each program checks its own results and reports
// the number of its first failed check in r12 at guest_done (0 = every check passed).
#include <gtest/gtest.h>

#include <string>

#include "armv4t/ir_text.h"
#include "flat_bus.h"

using namespace armv4t;

namespace {

class GuestProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(GuestProgram, PassesItsOwnChecks) {
    const std::string name = GetParam();
    const std::string base = std::string(PELMARINE_GUEST_DIR) + "/" + name;
    armv4t_test::FlatBus bus;
    ASSERT_TRUE(bus.load_rom(base + ".gba")) << base << ".gba";
    const uint32_t done = armv4t_test::elf_symbol(base + ".elf", "guest_done");
    ASSERT_NE(done, 0u) << "no guest_done in " << base << ".elf";

    CPUState cpu;
    armv4t_test::reset_for_cartridge(cpu);
    const armv4t_test::RunResult res = armv4t_test::run_until(bus, cpu, done, 50'000'000);
    ASSERT_TRUE(res.reached) << name << " stopped at pc=0x" << std::hex << cpu.r[15] << " status "
                             << step_status_name(res.last) << " after " << std::dec << res.instructions
                             << " instructions";
    EXPECT_EQ(cpu.r[12], 0u) << name << ": first failed check";
}

INSTANTIATE_TEST_SUITE_P(Cpu, GuestProgram,
                         ::testing::Values("cpu_dataproc", "cpu_multiply", "cpu_memory", "cpu_block", "cpu_psr",
                                           "cpu_thumb", "cpu_loops_arm", "cpu_loops_thumb"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
