// Self-healing sessions: a demo that runs its main loop from work RAM (tests/guest/hostile/
// heal_demo.c), translated into its own copy of the general runner, healed while it plays, in a
// subprocess under a small stack limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "fixture/test_folder.h"
#include "fixture/testdata.h"
#include "hostile_run.h"

namespace {

using namespace hostile_test;

constexpr int kFrames = 3000;

HostileRun demo_run(std::vector<std::string> env) {
    HostileRun h("heal_demo", {"--frames", std::to_string(kFrames), "--dump-png", "last.png"}, 240);
    h.env = std::move(env);
    h.keep_files = {"last.png"};
    return h;
}

// The count the exit line "self_heal_coverage=... interpreted_insns=N" reports.
uint64_t interpreted(const RunResult& r) {
    const std::string key = " interpreted_insns=";
    const size_t at = r.out.find(key);
    EXPECT_NE(at, std::string::npos) << describe(r);
    return at == std::string::npos ? UINT64_MAX : std::strtoull(r.out.c_str() + at + key.size(), nullptr, 10);
}

struct ColdAndWarm {
    RunResult cold, warm;
};

// Heals the demo with one compiler into a fresh cache, then plays it again from that cache.
ColdAndWarm heal_cold_then_warm(const std::string& backend, const std::filesystem::path& cache) {
    const std::vector<std::string> env = {"PELMARINE_SELFHEAL_RECOMPILE=1", "PELMARINE_HEAL_BACKEND=" + backend,
                                          "PELMARINE_RAM_OVERLAY_HEAL=1", "PELMARINE_HEAL_CACHE=" + cache.string()};
    ColdAndWarm out;
    out.cold = demo_run(env).run();
    out.warm = demo_run(env).run();
    return out;
}

// Healed with either compiler, cold (an empty cache) and then warm (the cache the cold run
// filled), for 3,000 frames under a 256 KiB stack: entering overlays keeps the host stack
// bounded (the demo's frames and chains pass from routine to routine by tail calls, thousands a
// frame), both runs end at the frame limit with the picture forced interpretation draws, and the
// warm run interprets no more than the cold one.
TEST(HealedSession, DemoRunningFromWorkRamHealsColdAndWarmUnderASmallStack) {
    PELMARINE_NEEDS_TESTDATA();
    const std::filesystem::path dir = pelmarine::test::fresh_test_folder("pelmarine_heal_session");
    auto reference = std::async(std::launch::async, [] { return demo_run({"PELMARINE_FORCE_INTERP=1"}).run(); });
    auto tcc = std::async(std::launch::async, [&] { return heal_cold_then_warm("tcc", dir / "tcc_cache"); });
    auto gcc = std::async(std::launch::async, [&] { return heal_cold_then_warm("gcc", dir / "gcc_cache"); });
    const RunResult want = reference.get();
    expect_clean_end(want);
    ASSERT_FALSE(want.files.at("last.png").empty()) << describe(want);
    for (auto& [backend, healed] : {std::pair{"tcc", &tcc}, std::pair{"gcc", &gcc}}) {
        SCOPED_TRACE(backend);
        const ColdAndWarm runs = healed->get();
        for (const RunResult* r : {&runs.cold, &runs.warm}) {
            SCOPED_TRACE(r == &runs.cold ? "cold" : "warm");
            expect_clean_end(*r);
            EXPECT_NE(r->out.find("ppu_frames=" + std::to_string(kFrames) + " "), std::string::npos) << describe(*r);
            EXPECT_EQ(r->out.find(" healed_native=0 "), std::string::npos) << describe(*r);
            EXPECT_TRUE(r->files.at("last.png") == want.files.at("last.png"))
                << "the picture differs from forced interpretation";
        }
        EXPECT_LE(interpreted(runs.warm), interpreted(runs.cold)) << describe(runs.warm);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
