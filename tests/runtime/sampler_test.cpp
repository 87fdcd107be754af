// The sampler's histogram report and its once-per-process start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/runtime.h"
#include "runtime/sampler.h"

namespace {

using namespace pelmarine;

std::vector<std::string> report_lines(const char* label) {
    testing::internal::CaptureStderr();
    dump_sample_hist(label);
    std::istringstream in(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(SamplerReportTest, PrintsTheThirtyHottestAddressesWithShares) {
    ASSERT_FALSE(g_sampler.joinable());  // no sampler runs in this process
    const auto saved = g_pc_hist;
    g_pc_hist.clear();
    EXPECT_TRUE(report_lines("exit").empty());  // no samples: nothing at all

    // 31 addresses: 0x08000000 + 4*i sampled i + 1 times, so the coldest one is dropped.
    uint64_t total = 0;
    for (uint32_t i = 0; i < 31; ++i) {
        g_pc_hist[0x08000000u + 4 * i] = i + 1;
        total += i + 1;
    }
    const uint32_t pc = g_cpu.R[15];
    g_cpu.R[15] = 0x08000010;
    gba::GbaPpu ppu;
    ppu.frame_count = 12;
    ppu.line = 34;
    set_active_ppu(&ppu);
    const auto lines = report_lines("live");
    set_active_ppu(nullptr);
    g_cpu.R[15] = pc;

    ASSERT_EQ(lines.size(), 31u);
    char head[200];
    std::snprintf(head, sizeof head,
                  "[sample] live samples=%llu current_pc=0x08000010 cpsr=0x%08X cycles=%llu ppu_frame=12 vcount=34",
                  static_cast<unsigned long long>(total), g_cpu.cpsr,
                  static_cast<unsigned long long>(g_runtime_cycles));
    EXPECT_EQ(lines[0], head);
    EXPECT_EQ(lines[1], "  0x08000078   6.25%  (31)");
    EXPECT_EQ(lines[30], "  0x08000004   0.40%  (2)");
    for (const auto& l : lines) EXPECT_EQ(l.find("0x08000000 "), std::string::npos) << l;

    // Without a picture processor the frame and line are left out.
    const auto bare = report_lines("exit");
    ASSERT_FALSE(bare.empty());
    EXPECT_EQ(bare[0].find("ppu_frame"), std::string::npos) << bare[0];
    g_pc_hist = saved;
}

// A second active bus must not start a second sampler thread. Runs in a fresh process so that
// the switch is read with PELMARINE_SAMPLE set.
TEST(SamplerDeathTest, StartsOncePerProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PELMARINE_SAMPLE", "", 1);
            auto bus = std::make_unique<gba::GbaBus>();
            set_active_bus(bus.get());
            const auto id = g_sampler.get_id();
            set_active_bus(nullptr);
            set_active_bus(bus.get());
            const bool once = g_sampler.joinable() && g_sampler.get_id() == id && g_sampling.load() == 1;
            set_active_bus(nullptr);
            std::exit(once ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
