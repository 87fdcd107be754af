// The translation of rec_discovery linked into this program: dispatch table order and content
// and the registered symbol map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "rec_test_util.h"
#include "runtime/runtime_arm.h"
#include "runtime/symbol_map.h"

namespace {

TEST(TranslatedImage, DispatchTableRowsAndOrder) {
    ASSERT_GT(kDispatchTableLen, 0u);
    EXPECT_EQ(kBiosDispatchTableLen, 0u);
    for (size_t i = 0; i < kDispatchTableLen; ++i) {
        const DispatchEntry& r = kDispatchTable[i];
        EXPECT_NE(r.fn, nullptr);
        EXPECT_EQ(r.reserved, 0);
        EXPECT_EQ(r.pc & (r.thumb ? 1u : 3u), 0u);
        if (i == 0) continue;
        const DispatchEntry& p = kDispatchTable[i - 1];
        const bool ordered =
            p.pc < r.pc || (p.pc == r.pc && (p.thumb < r.thumb || (p.thumb == r.thumb && p.interior <= r.interior)));
        EXPECT_TRUE(ordered) << std::hex << p.pc << " " << r.pc;
    }
    // The cartridge entry is an entry row; the instruction after main's first one is interior
    // and belongs to main's routine.
    const auto sym = rec_test::elf_symbols(rec_test::guest_path("rec_discovery", ".elf"));
    const uint32_t main_pc = sym.at("main") & ~1u;
    const DispatchEntry* entry = nullptr;
    const DispatchEntry* interior = nullptr;
    for (size_t i = 0; i < kDispatchTableLen; ++i) {
        if (kDispatchTable[i].pc == main_pc && kDispatchTable[i].thumb) entry = &kDispatchTable[i];
        if (kDispatchTable[i].pc == main_pc + 2 && kDispatchTable[i].thumb) interior = &kDispatchTable[i];
    }
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(interior, nullptr);
    EXPECT_EQ(entry->interior, 0);
    EXPECT_EQ(interior->interior, 1);
    EXPECT_EQ(interior->fn, entry->fn);
    EXPECT_EQ(kDispatchTable[0].pc, 0x08000000u);
    EXPECT_EQ(kDispatchTable[0].interior, 0);
}

TEST(TranslatedImage, SymbolMapIsRegistered) {
    const auto sym = rec_test::elf_symbols(rec_test::guest_path("rec_discovery", ".elf"));
    const uint32_t main_pc = sym.at("main") & ~1u;
    uint32_t off = 99;
    const char* name = gba_symbol_lookup(main_pc + 4, &off);
    ASSERT_NE(name, nullptr);
    char want[32];
    std::snprintf(want, sizeof want, "gf_tfunc_%08X", main_pc);
    EXPECT_STREQ(name, want);
    EXPECT_EQ(off, 4u);
    EXPECT_STREQ(gba_symbol_lookup(0x08000000u, &off), "gf_start_vector");
    char jt[40];
    std::snprintf(jt, sizeof jt, "gf_autojt_%08X_03", sym.at("jtm_table"));
    EXPECT_STREQ(gba_symbol_lookup(sym.at("jtm_case3") & ~1u, &off), jt);
}

}  // namespace

#include "fixture/machine_fixture.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"

namespace {

// The translated program runs natively from the cartridge entry to its final idle loop and
// reports every check passed; strict static mode makes a dispatch miss fatal, so every
// instruction it ran was translated code.
TEST(TranslatedImage, RunsNativelyToItsResult) {
    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(rec_test::guest_path("rec_discovery", ".gba")));
    setenv("PELMARINE_STRICT_STATIC", "1", 1);
    m.start_at_reset();
    g_cpu.R[15] = 0x08000000u;
    g_runtime_insn_trace = 1;
    runtime_fp_reset();
    m.run_frames(2);
    g_runtime_insn_trace = 0;
    unsetenv("PELMARINE_STRICT_STATIC");
    const auto sym = rec_test::elf_symbols(rec_test::guest_path("rec_discovery", ".elf"));
    EXPECT_EQ(g_cpu.R[15], sym.at("guest_done"));
    EXPECT_EQ(g_cpu.R[12], 0u);
    EXPECT_GT(runtime_fp_count(), 100u);
}

}  // namespace

#include "rec_differential.h"

namespace {

TEST(TranslatedImage, MatchesForcedInterpretation) {
    rec_test::expect_same_stream(
        [](pelmarine::test::MachineFixture& m) {
            ASSERT_TRUE(m.load_cartridge(rec_test::guest_path("rec_discovery", ".gba")));
            m.start_at_reset();
            g_cpu.R[15] = 0x08000000u;
        },
        2);
}

}  // namespace
