// Function discovery on a guest program built for it (tests/guest/rec/rec_discovery.s) and on
// small hand-encoded images: jump tables, literal-pool pointers, return addresses, pointer
// tables, code copies, the overlap and fold passes, and the walk's stop rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "rec_test_util.h"
#include "recompiler/function_finder.h"
#include "recompiler/image_translator.h"

namespace {

using pelmarine::CpuMode;
using pelmarine::FunctionFinder;
using pelmarine::FunctionSeed;
using pelmarine::RecompConfig;

// Runs the function finder and compares the routines, jump tables, data ranges and counters it
// reports with known answers. The fixture loads the guest cartridge and its ELF symbols, so
// expected addresses come from symbol names and not from constants. Its tests go through
// discover(), which builds a finder and drives the whole pipeline with a configuration. The later
// tests encode a few instructions by hand and mostly call discover_one(), which walks a single
// routine, so one stop rule shows at a time. Finders are built on a raw pointer and a size, and
// the byte vector outlives them.
class GuestDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        image = rec_test::read_file(rec_test::guest_path("rec_discovery", ".gba"));
        sym = rec_test::elf_symbols(rec_test::guest_path("rec_discovery", ".elf"));
        // A missing file reads as an empty vector and an empty symbol map. These two fatal checks
        // stop the test here, before at() throws on an unknown name.
        ASSERT_GT(image.size(), 0x200u);
        ASSERT_TRUE(sym.count("jtm_table"));
    }
    // Address of a symbol with the Thumb bit cleared.
    uint32_t at(const char* name) { return sym.at(name) & ~1u; }

    // The tweak runs before discovery starts, because settings such as the code range must be in
    // place by then. It is a plain function pointer, so a lambda passed here cannot capture. The
    // failure check is an EXPECT because a fatal assertion needs a void function; the finder is
    // returned even after an error.
    std::unique_ptr<FunctionFinder> discover(const RecompConfig& cfg = {}, void (*tweak)(FunctionFinder&) = nullptr) {
        auto f = std::make_unique<FunctionFinder>(image.data(), image.size(), 0x08000000u);
        if (tweak) tweak(*f);
        std::string err;
        EXPECT_TRUE(pelmarine::discover_image(*f, cfg, false, nullptr, &err, nullptr)) << err;
        return f;
    }
    // Entry and mode together identify a routine, since one address can be decoded as ARM or as
    // Thumb. The pointer refers into f.functions, so it is valid only while that finder lives and
    // its list stays unchanged.
    static const pelmarine::Function* find(const FunctionFinder& f, uint32_t entry, CpuMode m) {
        for (const auto& fn : f.functions)
            if (fn.entry == entry && fn.mode == m) return &fn;
        return nullptr;
    }

    std::vector<uint8_t> image;
    std::map<std::string, uint32_t> sym;
};

// The two tables differ in how the guest jumps. Through BX, bit 0 of an entry selects the
// instruction set, so jtb_table can mix ARM and Thumb cases; without BX the cases stay in Thumb.
// The mode checked on the table itself is Thumb for both, whatever its cases are.
TEST_F(GuestDiscovery, JumpTablesAreFoundValidatedAndNamed) {
    auto f = discover();
    char name[40];
    struct Want {
        const char* table;
        uint32_t count;
        bool via_bx;
        std::vector<std::pair<const char*, CpuMode>> cases;
    } wants[] = {
        {"jtm_table",
         5,
         false,
         {{"jtm_case0", CpuMode::Thumb},
          {"jtm_case1", CpuMode::Thumb},
          {"jtm_case2", CpuMode::Thumb},
          {"jtm_case3", CpuMode::Thumb},
          {"jtm_case4", CpuMode::Thumb}}},
        {"jtb_table",
         3,
         true,
         {{"jtb_case0", CpuMode::Thumb}, {"jtb_case1", CpuMode::Arm}, {"jtb_case2", CpuMode::Thumb}}},
    };
    for (const auto& w : wants) {
        const uint32_t base = at(w.table);
        auto jt =
            std::find_if(f->jump_tables.begin(), f->jump_tables.end(), [&](const auto& t) { return t.base == base; });
        ASSERT_NE(jt, f->jump_tables.end()) << w.table;
        EXPECT_EQ(jt->count, w.count);
        EXPECT_TRUE(jt->bounded);
        EXPECT_EQ(jt->via_bx, w.via_bx);
        EXPECT_EQ(jt->mode, CpuMode::Thumb);
        // Looks up the last entry, which proves that the data range reaches that far. With five
        // entries it sits at base + 16 and the range must end at base + 20, so no code after the
        // table is swallowed.
        const auto* r = f->find_data_range(base + 4 * w.count - 4);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->label, "auto jump_table");
        EXPECT_EQ(r->end, base + 4 * w.count);
        for (size_t i = 0; i < w.cases.size(); ++i) {
            const auto* fn = find(*f, at(w.cases[i].first), w.cases[i].second);
            ASSERT_NE(fn, nullptr) << w.cases[i].first;
            std::snprintf(name, sizeof name, "autojt_%08X_%02zu", base, i);
            EXPECT_EQ(fn->name, name);
        }
    }
    // Five cases plus three make eight. The totals also show that no further table was accepted.
    EXPECT_EQ(f->stat_jt_emitted, 2u);
    EXPECT_EQ(f->stat_jt_cases, 8u);
}

TEST_F(GuestDiscovery, LoadStraightIntoPcIsNoTable) {
    RecompConfig cfg;
    // Seeds the routine by hand, so the checks below do not depend on whether something else in
    // the guest leads to it.
    cfg.extra_funcs.push_back({at("arm_switch"), CpuMode::Arm, "", 0});
    auto f = discover(cfg);
    const auto* sw = find(*f, at("arm_switch"), CpuMode::Arm);
    ASSERT_NE(sw, nullptr);
    // cmp; ldrls pc: the conditional load ends the walk after adding its fall-through.
    EXPECT_EQ(sw->end, at("arm_switch") + 8);
    EXPECT_TRUE(sw->has_indirect_branch);
    EXPECT_EQ(find(*f, at("als_case1"), CpuMode::Arm), nullptr);
    for (const auto& t : f->jump_tables) EXPECT_NE(t.base, at("als_table"));
    EXPECT_NE(find(*f, at("arm_switch") + 8, CpuMode::Arm), nullptr);

    // A configured table makes its cases routines of their own.
    cfg.jump_tables.push_back({at("als_table"), 4, 3, "arm", 0});
    // cfg still holds the extra function, so only the table is new in this second discovery. The
    // prefix "jumptab_" and the label "jump_table" mark a configured table, where a detected one
    // gets "autojt_" and "auto jump_table". The suffix is the entry's index, so 01 belongs to
    // als_case1.
    auto g = discover(cfg);
    const auto* c1 = find(*g, at("als_case1"), CpuMode::Arm);
    ASSERT_NE(c1, nullptr);
    char name[40];
    std::snprintf(name, sizeof name, "jumptab_%08X_01", at("als_table"));
    EXPECT_EQ(c1->name, name);
    EXPECT_EQ(g->find_data_range(at("als_table"))->label, "jump_table");
}

TEST_F(GuestDiscovery, LiteralPointersAndReturnAddresses) {
    auto f = discover();
    // Reached only through a literal-pool pointer (speculative seed).
    const auto* hidden = find(*f, at("hidden_thumb"), CpuMode::Thumb);
    ASSERT_NE(hidden, nullptr);
    char name[32];
    // A routine seeded without a name is called after its address, with "tfunc_" for Thumb.
    std::snprintf(name, sizeof name, "tfunc_%08X", at("hidden_thumb"));
    EXPECT_EQ(hidden->name, name);
    // MOV LR, PC before BX R3: the address after the BX is a routine, the BX target a Thumb one.
    EXPECT_NE(find(*f, at("arm_after_bx"), CpuMode::Arm), nullptr);
    EXPECT_NE(find(*f, at("thumb_forty"), CpuMode::Thumb), nullptr);
    const auto* caller = find(*f, at("arm_mov_lr"), CpuMode::Arm);
    ASSERT_NE(caller, nullptr);
    EXPECT_EQ(caller->end, at("arm_after_bx"));
}

TEST_F(GuestDiscovery, OverlapPassAndFolding) {
    auto f = discover();
    const auto* outer = find(*f, at("run_into"), CpuMode::Thumb);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(find(*f, at("run_into_tail"), CpuMode::Thumb), nullptr);
    // The walk of run_into carries on into run_into_tail, which is also a routine. The overlap
    // pass cuts the first one where the second starts, while scan_end still records how far the
    // walk went, here the tail's four bytes.
    EXPECT_EQ(outer->end, at("run_into_tail"));
    EXPECT_EQ(outer->scan_end, at("run_into_tail") + 4);

    // A fold seed inside another routine becomes one of its resume points.
    auto g = std::make_unique<FunctionFinder>(image.data(), image.size(), 0x08000000u);
    // This finder is driven by run() directly, so the two seeds are all it starts from. The last
    // flag of the second seed asks for folding: the tail gets no routine, run_into keeps its full
    // length, and the tail's address is its only resume point.
    g->add_seed({at("run_into"), CpuMode::Thumb, "", 0, false, false});
    g->add_seed({at("run_into_tail"), CpuMode::Thumb, "", 0, false, true});
    g->run(100);
    const auto* folded_into = find(*g, at("run_into"), CpuMode::Thumb);
    ASSERT_NE(folded_into, nullptr);
    EXPECT_EQ(folded_into->end, at("run_into_tail") + 4);
    EXPECT_EQ(folded_into->resume_points, std::vector<uint32_t>{at("run_into_tail")});
    EXPECT_EQ(find(*g, at("run_into_tail"), CpuMode::Thumb), nullptr);
    EXPECT_EQ(g->stat_folded, 1u);
}

TEST_F(GuestDiscovery, PointerTablesOnlyWithACodeRange) {
    auto off = discover();
    EXPECT_EQ(find(*off, at("pt_b"), CpuMode::Thumb), nullptr);
    // Opening the code range to the whole image is what turns pointer table harvesting on. The
    // size is taken from the finder because the lambda may not capture the fixture's image.
    auto on = discover({}, [](FunctionFinder& f) {
        f.code_lo = 0x08000000u;
        f.code_hi = 0x08000000u + static_cast<uint32_t>(f.image_size);
    });
    for (const char* n : {"pt_a", "pt_b", "pt_c"}) EXPECT_NE(find(*on, at(n), CpuMode::Thumb), nullptr) << n;
    // The jump tables' literals are harvested as pointer tables too; pt_a..pt_c start with PUSH.
    EXPECT_GE(on->stat_tables_harvested, 1u);
    EXPECT_GE(on->stat_table_seeds_with_prologue, 3u);
}

TEST_F(GuestDiscovery, CodeCopySeedsFollowTheCopy) {
    const uint32_t run = sym.at("__iwram_start");
    const uint32_t lma = sym.at("__iwram_lma");
    // The run address is where the code executes and the load address is where the cartridge
    // stores it. The length is taken at the run side.
    const uint32_t size = sym.at("__iwram_end") - run;
    RecompConfig cfg;
    cfg.code_copies.push_back({run, lma, size, "iwram"});
    cfg.extra_funcs.push_back({at("iw_entry"), CpuMode::Arm, "", 0});
    auto f = discover(cfg);
    const auto* entry = find(*f, at("iw_entry"), CpuMode::Arm);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->source, lma);
    // Found by the prologue scan of the copy: MOV IP, SP before STMDB.
    const auto* hidden = find(*f, at("iw_hidden"), CpuMode::Arm);
    ASSERT_NE(hidden, nullptr);
    // A routine in a copy keeps its distance from the start: one at run + 0x20 has its source at
    // lma + 0x20. iw_entry stands at distance zero, so its source is lma itself.
    EXPECT_EQ(hidden->source, lma + (at("iw_hidden") - run));
    EXPECT_EQ(f->stat_code_copy_seeds, 1u);
}

TEST_F(GuestDiscovery, StatisticsDescribeTheResult) {
    auto f = discover();
    EXPECT_EQ(f->stat_functions, f->functions.size());
    EXPECT_EQ(f->stat_arm_functions + f->stat_thumb_functions, f->functions.size());
    EXPECT_EQ(f->stat_initial_seeds, 1u);
    EXPECT_EQ(f->stat_from_seeds_only + f->stat_from_discovery_only + f->stat_from_both, f->functions.size());
    for (size_t i = 1; i < f->functions.size(); ++i) {
        const auto& a = f->functions[i - 1];
        const auto& b = f->functions[i];
        EXPECT_TRUE(a.entry < b.entry || (a.entry == b.entry && a.mode < b.mode));
        // Equal differences between source and entry mean that both neighbours lie in the same
        // mapping, so their addresses can be compared. Code in a RAM copy and code in the
        // cartridge are not held to this rule, nor are neighbours of different modes. The end is
        // exclusive, so touching routines pass.
        if (a.mode == b.mode && a.source - a.entry == b.source - b.entry) {
            EXPECT_LE(a.end, b.entry);
        }
    }
    // Every instruction after an entry is a resume point.
    for (const auto& fn : f->functions) {
        const uint32_t w = fn.mode == CpuMode::Thumb ? 2 : 4;
        // A Thumb routine of 8 bytes has 8 / 2 - 1 = 3 resume points, at +2, +4 and +6, as the
        // entry is not one itself. An empty routine has none; subtracting one there would wrap the
        // unsigned count.
        ASSERT_EQ(fn.resume_points.size(), (fn.end - fn.entry) / w - (fn.end > fn.entry ? 1 : 0));
        for (size_t i = 0; i < fn.resume_points.size(); ++i) EXPECT_EQ(fn.resume_points[i], fn.entry + w * (i + 1));
    }
}

// ---- Small hand-encoded images

std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
    std::vector<uint8_t> v;
    // Lowest byte first, as the guest reads it: 0xE12FFF1E becomes 1E FF 2F E1.
    for (uint32_t w : ws)
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return v;
}
// Thumb counterpart of words(). A Thumb BL takes two list elements, in address order.
std::vector<uint8_t> halves(std::initializer_list<uint16_t> hs) {
    std::vector<uint8_t> v;
    for (uint16_t h : hs) {
        v.push_back(static_cast<uint8_t>(h));
        v.push_back(static_cast<uint8_t>(h >> 8));
    }
    return v;
}

// Start of cartridge ROM in the console's address space; byte 0 of an image appears here.
constexpr uint32_t kBase = 0x08000000u;

TEST(Walk, ThumbPushCallPop) {
    // PUSH {r4,lr}; BL +0 (to 0x08000008); POP {r4,pc}; then the callee.
    auto img = halves({0xB510, 0xF000, 0xF801, 0xBD10, 0x2000, 0x4770});
    FunctionFinder f(img.data(), img.size(), kBase);
    f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
    // discover_one() records the callee as a target but does not walk it, so there is still one
    // routine.
    ASSERT_EQ(f.functions.size(), 1u);
    const auto& fn = f.functions[0];
    EXPECT_EQ(fn.end, kBase + 8);
    // The BL sits at +2 and its PC reads as +6, so an offset of 2 reaches +8. Its return address
    // +6 is listed as well, although the walk itself goes on through it to the POP at +6 and ends
    // at +8.
    EXPECT_EQ(fn.targets, (std::vector<uint32_t>{kBase + 8, kBase + 6}));
    EXPECT_TRUE(fn.has_indirect_branch);
    EXPECT_EQ(fn.name, "tfunc_08000000");
}

TEST(Walk, ConditionalReturnAddsFallThroughAndStops) {
    // BXNE LR; MOV r0, #0
    auto img = words({0x112FFF1Eu, 0xE3A00000u});
    FunctionFinder f(img.data(), img.size(), kBase);
    f.discover_one(kBase, CpuMode::Arm, "named", 0, false);
    ASSERT_EQ(f.functions.size(), 1u);
    EXPECT_EQ(f.functions[0].end, kBase + 4);
    // The instruction after the conditional return is handed on as a target and not decoded as
    // part of this routine. A name given by the caller is kept as it is.
    EXPECT_EQ(f.functions[0].targets, std::vector<uint32_t>{kBase + 4});
    EXPECT_EQ(f.functions[0].name, "named");
}

TEST(Walk, ReturnAddressThroughTheStack) {
    // ADR lr, after (ADD lr, pc, #4); STMDB sp!, {r4, lr}; LDMIA sp!, {r4, pc}; after: MOV r0,#1
    auto img = words({0xE28FE004u, 0xE92D4010u, 0xE8BD8010u, 0xE3A00001u});
    FunctionFinder f(img.data(), img.size(), kBase);
    f.discover_one(kBase, CpuMode::Arm, "", 0, false);
    ASSERT_EQ(f.functions.size(), 1u);
    EXPECT_EQ(f.functions[0].end, kBase + 12);
    // PC reads as +8 in the first instruction, so LR becomes +12. That value is pushed from LR and
    // popped into PC, so the walk has to follow it through the stack to know where the LDMIA goes.
    EXPECT_EQ(f.functions[0].targets, std::vector<uint32_t>{kBase + 12});
}

TEST(Walk, CompareBoundsForLaterWalks) {
    // The bound is the highest index that can arrive, inclusive. BLS lets 4 through, BCC stops at
    // 3, and BCC after a compare with 0 is never taken, where 0 - 1 would wrap to a huge bound.
    struct Case {
        uint16_t cmp;
        uint16_t branch;
        bool seed_bound;
        uint32_t bound;
    } cases[] = {
        {0x2904, 0xD900, true, 4},   // CMP r1,#4; BLS
        {0x2904, 0xD300, true, 3},   // CMP r1,#4; BCC: bound 3
        {0x2900, 0xD300, false, 0},  // CMP r1,#0; BCC: no bound
        {0x2904, 0xD800, false, 0},  // BHI: bound only for this walk
    };
    for (const auto& c : cases) {
        auto img = halves({c.cmp, c.branch, 0x4770, 0x4770});
        FunctionFinder f(img.data(), img.size(), kBase);
        f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
        // The branch at +2 has offset 0 and so lands at +6. Bounds are stored under the taken
        // target; with BHI the limited value is on the fall-through side, hence no entry here.
        auto it = f.seed_bounds.find(kBase + 6);
        EXPECT_EQ(it != f.seed_bounds.end(), c.seed_bound) << std::hex << c.cmp << " " << c.branch;
        if (c.seed_bound && it != f.seed_bounds.end()) {
            EXPECT_EQ(it->second.reg, 1);
            EXPECT_EQ(it->second.bound, c.bound);
        }
    }
}

TEST(Walk, RegisterOffsetTableTakesBoundPlusOneEntries) {
    // CMP r0, #3; BHI default; LDR r1, =table; LDR r2, [r1, r0, LSL #2]; BX r2; two NOPs; the
    // literal; default: BX LR; then a table of five valid ARM targets, one more than the bound
    // allows, and the five cases (MOV r0, #1; BX LR).
    const uint32_t table = kBase + 0x24, cases = kBase + 0x38;
    auto img =
        words({0xE3500003u, 0x8A000005u, 0xE59F100Cu, 0xE7912100u, 0xE12FFF12u, 0xE1A00000u, 0xE1A00000u, table,
               0xE12FFF1Eu, cases,       cases + 8,   cases + 16,  cases + 24,  cases + 32,  0xE3A00001u, 0xE12FFF1Eu,
               0xE3A00001u, 0xE12FFF1Eu, 0xE3A00001u, 0xE12FFF1Eu, 0xE3A00001u, 0xE12FFF1Eu, 0xE3A00001u, 0xE12FFF1Eu});
    FunctionFinder f(img.data(), img.size(), kBase);
    f.discover_one(kBase, CpuMode::Arm, "", 0, false);
    ASSERT_EQ(f.jump_tables.size(), 1u);
    const auto& jt = f.jump_tables[0];
    EXPECT_EQ(jt.base, table);
    EXPECT_TRUE(jt.bounded);
    EXPECT_EQ(jt.count, 4u);  // indices 0..3
    EXPECT_TRUE(jt.via_bx);
    EXPECT_EQ(jt.site, kBase + 0x10);
    // Other seeds can stand in the same list, so only the names given to table cases are
    // collected.
    std::vector<std::string> names;
    for (const auto& seed : f.side_seeds)
        if (seed.name.rfind("autojt_", 0) == 0) names.push_back(seed.name);
    EXPECT_EQ(names, (std::vector<std::string>{"autojt_08000024_00", "autojt_08000024_01", "autojt_08000024_02",
                                               "autojt_08000024_03"}));
    const auto* r = f.find_data_range(table);
    ASSERT_NE(r, nullptr);
    // Four entries of four bytes. The fifth word looks just as valid but stays outside the data
    // range, since the compare rules out index 4.
    EXPECT_EQ(r->end, table + 16);
}

TEST(Walk, ProbeModeIsAllOrNothing) {
    // BL into a data range, then BX LR.
    auto img = words({0xEB000002u, 0xE12FFF1Eu, 0, 0, 0});
    // The BL at +0 goes to +16, inside the range marked as data. A probe gives up at that point
    // and leaves no routine, collision or discovered mark behind. A normal walk keeps the routine,
    // records the collision and adds no target, not even the return address.
    for (bool probe : {true, false}) {
        FunctionFinder f(img.data(), img.size(), kBase);
        f.add_data_range(kBase + 16, kBase + 20, "data");
        f.discover_one(kBase, CpuMode::Arm, "", 0, probe);
        EXPECT_EQ(f.functions.size(), probe ? 0u : 1u);
        EXPECT_EQ(f.collisions.size(), probe ? 0u : 1u);
        EXPECT_EQ(f.discovered.count(pelmarine::seed_key(kBase, CpuMode::Arm)), probe ? 0u : 1u);
        if (!probe) {
            EXPECT_EQ(f.collisions[0].kind, "branch");
            EXPECT_EQ(f.collisions[0].range_label, "data");
            EXPECT_TRUE(f.functions[0].targets.empty());
        }
    }
}

TEST(Walk, StopsAtBudgetDataRangeAndUndefined) {
    std::vector<uint8_t> nops;
    for (int i = 0; i < 5000; ++i) {
        auto w = words({0xE1A00000u});
        nops.insert(nops.end(), w.begin(), w.end());
    }
    FunctionFinder f(nops.data(), nops.size(), kBase);
    f.discover_one(kBase, CpuMode::Arm, "", 0, false);
    // 5000 instructions are available, so it is the budget of 4096 that stops the walk and not the
    // end of the image.
    EXPECT_EQ(f.functions[0].end, kBase + 4096 * 4);

    FunctionFinder g(nops.data(), nops.size(), kBase);
    g.add_data_range(kBase, kBase + 4, "d");
    g.discover_one(kBase, CpuMode::Arm, "", 0, false);
    ASSERT_EQ(g.functions.size(), 1u);
    // With the entry itself inside data, the routine is still recorded, but with length zero.
    EXPECT_EQ(g.functions[0].end, kBase);

    auto und = halves({0x2000, 0xE800});
    FunctionFinder h(und.data(), und.size(), kBase);
    h.discover_one(kBase, CpuMode::Thumb, "", 0, false);
    // The undefined halfword at +2 is left out of the routine.
    EXPECT_EQ(h.functions[0].end, kBase + 2);
    EXPECT_EQ(h.stat_undefined_stops, 1u);
}

TEST(Helpers, MappingReadsAndCodeTests) {
    auto img = halves({0x2000, 0x2001, 0x4770});  // three defined Thumb halfwords
    FunctionFinder f(img.data(), img.size(), kBase);
    uint32_t m = 0;
    // The image holds 6 bytes, so +5 is its last one. It maps, yet a two-byte read from it would
    // run past the end, while four bytes from +2 end exactly at +6.
    EXPECT_TRUE(f.map_addr_to_source(kBase + 5, &m));
    EXPECT_FALSE(f.can_read_at(kBase + 5, 2));
    EXPECT_TRUE(f.can_read_at(kBase + 2, 4));
    EXPECT_TRUE(f.looks_like_code(kBase, CpuMode::Thumb, true));
    EXPECT_FALSE(f.looks_like_code(kBase + 1, CpuMode::Thumb, false));
    auto bad = halves({0x2000, 0x2001, 0x4770, 0xE800});
    FunctionFinder g(bad.data(), bad.size(), kBase);
    // The same three halfwords followed by an undefined one fail, so the check looks beyond the
    // third. Above, the image simply ended there, and that does not count against it.
    EXPECT_FALSE(g.looks_like_code(kBase, CpuMode::Thumb, true));
    // Overlapping code copies: the first added wins.
    f.add_code_copy(0x03000000u, kBase, 6, "a");
    f.add_code_copy(0x03000000u, kBase + 2, 4, "b");
    EXPECT_TRUE(f.map_addr_to_source(0x03000002u, &m));
    // Copy "a" gives kBase + 2; copy "b" would have given kBase + 4.
    EXPECT_EQ(m, kBase + 2);
    EXPECT_EQ(f.read_u16(0x03000004u), 0x4770);

    auto pro = words({0x192D4010u, 0xE92D00F0u, 0xE8AD4010u});
    FunctionFinder p(pro.data(), pro.size(), kBase);
    EXPECT_TRUE(p.is_arm_func_prologue(kBase));       // conditional STMDB sp!, {r4, lr}
    EXPECT_FALSE(p.is_arm_func_prologue(kBase + 4));  // no lr; STMIA after it
    auto th = halves({0xB500, 0xB410});
    FunctionFinder t(th.data(), th.size(), kBase);
    // Both halfwords are PUSH instructions, but only the first one saves LR, which is what marks a
    // prologue.
    EXPECT_TRUE(t.is_thumb_func_prologue(kBase));
    EXPECT_FALSE(t.is_thumb_func_prologue(kBase + 2));
}

TEST(Driver, SeedsLimitsAndOrigins) {
    // f0: BL f1; BX LR.  f1: BX LR.
    auto img = words({0xEB000000u, 0xE12FFF1Eu, 0xE12FFF1Eu});
    {
        // Without seeds there is nothing to start from, and run() ends with an empty result.
        FunctionFinder f(img.data(), img.size(), kBase);
        f.run(10);
        EXPECT_TRUE(f.functions.empty());
        EXPECT_EQ(f.stat_functions, 0u);
    }
    FunctionFinder f(img.data(), img.size(), kBase);
    f.add_seed({kBase, CpuMode::Arm, "", 0, false, false});
    f.add_seed({kBase + 8, CpuMode::Arm, "first", 0, false, false});
    f.add_seed({kBase + 8, CpuMode::Arm, "second", 0, false, false});
    f.run(0);  // the limit never stops what the given seeds reach
    // The BL's return address at +4 does not become a third routine. The repeated seed at +8 is
    // merged and the earlier name stays, yet stat_initial_seeds counts it, giving 3.
    ASSERT_EQ(f.functions.size(), 2u);
    EXPECT_EQ(f.functions[1].name, "first");
    EXPECT_EQ(f.stat_from_both, 1u);  // seeded and a BL target
    EXPECT_EQ(f.stat_from_seeds_only, 1u);
    EXPECT_EQ(f.stat_initial_seeds, 3u);
}

}  // namespace
