// The guest program rec_copy copies its main loop to work RAM by a copy loop, the routine the loop
// calls by DMA and the other by CpuFastSet. Translated with no configuration, discovery proves each
// copy from the program's own code, the translation holds the routines at their work-RAM addresses,
// and the run's coverage verdict is fully native.
#include <gtest/gtest.h>

#include <string>

#include "guest/rec_guest_start.h"
#include "recompiler/function_finder.h"
#include "recompiler/image_translator.h"
#include "runtime/coverage_report.h"

namespace {

TEST(CopiedMainLoop, DiscoveryProvesEveryKindOfCopy) {
    const auto sym = rec_test::elf_symbols(rec_test::guest_path("rec_copy", ".elf"));
    const std::vector<uint8_t> image = rec_test::read_file(rec_test::guest_path("rec_copy", ".gba"));
    pelmarine::FunctionFinder finder(image.data(), image.size(), 0x08000000u);
    std::string error;
    ASSERT_TRUE(pelmarine::discover_image(finder, pelmarine::RecompConfig{}, false, nullptr, &error, nullptr)) << error;

    const struct {
        const char* how;
        const char* section;
        const char* routine;
    } kCopies[] = {
        {"copy loop", "__iwram_copy0", "main_loop"},
        {"DMA 3", "__iwram_copy1", "update"},
        {"CpuFastSet", "__iwram_copy2", "mix"},
    };
    for (const auto& c : kCopies) {
        SCOPED_TRACE(c.how);
        const std::string s = c.section;
        const uint32_t run = sym.at(s + "_start"), size = sym.at(s + "_end") - run, source = sym.at(s + "_lma");
        ASSERT_GT(size, 0u);
        // Copies that lie end to end in RAM and in the cartridge may come out as one.
        bool copied = false;
        for (const auto& cc : finder.code_copies)
            copied = copied || (cc.run_address <= run && run + size <= cc.run_address + cc.size &&
                                cc.source_address - cc.run_address == source - run);
        EXPECT_TRUE(copied) << "no code copy covers 0x" << std::hex << size << " bytes from 0x" << source << " to 0x"
                            << run;
        const uint32_t routine = sym.at(c.routine);
        bool found = false;
        for (const auto& fn : finder.functions)
            found = found || (fn.entry == routine && fn.mode == pelmarine::CpuMode::Arm &&
                              fn.source == source + (routine - run));
        EXPECT_TRUE(found) << c.routine << " is not translated at its work-RAM address";
    }
}

TEST(CopiedMainLoop, CoverageReportsItNative) {
    const auto sym = rec_test::elf_symbols(rec_test::guest_path("rec_copy", ".elf"));
    pelmarine::test::MachineFixture m;
    rec_test::start_guest(m, "rec_copy");
    pelmarine::self_heal_reset();
    const std::string verdict = rec_test::run_to_done_and_verdict(m, sym);
    ASSERT_EQ(g_cpu.R[15], sym.at("guest_done"));
    EXPECT_EQ(g_cpu.R[12], 0u) << "first failed check";
    for (const char* routine : {"main_loop", "update", "mix"})
        EXPECT_TRUE(runtime_has_static_entry(sym.at(routine), 0)) << routine;
    EXPECT_NE(verdict.find("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0"), std::string::npos)
        << verdict;
}

}  // namespace
