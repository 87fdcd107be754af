// The loader in a running machine: rec_heal with heal_mix and heal_scale left out of the
// translated set. Each test runs in a child process, because installed overlays stay for the
// whole process.
#include <gtest/gtest.h>

#include <functional>

#include <chrono>
#include <fstream>

#include "heal_test_util.h"
#include "recompiler/overlay_cache.h"
#include "recompiler/overlay_loader.h"
#include "runtime/coverage_report.h"
#include "runtime/overlay_services.h"

namespace {

using namespace heal_test;

// The cartridge folder of the caches.
constexpr const char* kCart = "0123456789abcdef0123456789abcdef01234567";

// The fully translated run.
GuestResult translated_result() {
    pelmarine::test::MachineFixture m;
    return run_heal_program(m);
}

struct HealedRun {
    GuestResult result;
    uint64_t healed = 0, calls = 0, inflight = 0, failed = 0;
    std::string coverage;
};

// Runs rec_heal with the two routines left out, under the loader, n times in one process; then
// `after` while the loader still serves its overlays.
HealedRun healed_run(const std::string& cache, int runs = 1, const std::function<void()>& after = {}) {
    const auto sym = heal_symbols();
    const std::vector<DispatchEntry> rows = table_without({sym.at("heal_mix"), sym.at("heal_scale")});
    EXPECT_LT(rows.size(), kDispatchTableLen);
    HealedRun out;
    pelmarine::test::MachineFixture m;
    for (int i = 0; i < runs; ++i) {
        runtime_install_dispatch_tables(rows.data(), rows.size(), kBiosDispatchTable, kBiosDispatchTableLen);
        if (i == 0) {
            // As in a session: the machine is up (the warm start reads its cartridge) and the miss
            // records are reset before the loader starts.
            EXPECT_TRUE(m.load_cartridge(rec_test::guest_path("rec_heal", ".gba")));
            m.start_at_reset();
            pelmarine::self_heal_reset();
            pelmarine::overlay_loader_init(cache, kCart, nullptr);
        }
        out.result = run_heal_program(m);
        if (i + 1 < runs) {
            // Let the worker finish before the next run.
            for (int w = 0; w < 600; ++w) {
                uint64_t inflight = 0;
                pelmarine::overlay_drain_ready();
                overlay_counters(nullptr, nullptr, &inflight, nullptr);
                if (inflight == 0) break;
                usleep(50000);
            }
        }
    }
    if (after) after();
    out.coverage = pelmarine::self_heal_misses_json();
    pelmarine::overlay_loader_shutdown();
    overlay_counters(&out.healed, &out.calls, &out.inflight, &out.failed);
    runtime_reset_dispatch_tables();
    return out;
}

// rec_heal loaded and reset, and the loader started on the cache "cart" without its status line.
void start_loader_quietly(pelmarine::test::MachineFixture& m) {
    ASSERT_TRUE(m.load_cartridge(rec_test::guest_path("rec_heal", ".gba")));
    m.start_at_reset();
    CaptureFd out(1);
    pelmarine::overlay_loader_init("", "cart", nullptr);
    out.finish();
}

bool routine_healed(const char* symbol, bool thumb, uint64_t* calls) {
    return overlay_query(heal_symbols().at(symbol) & ~1u, thumb ? 1u : 0u, calls);
}

TEST(SelfHealing, MissedRoutinesRunNativelyWithEitherCompiler) {
    for (const char* backend : {"tcc", "gcc"}) {
        SCOPED_TRACE(backend);
        TempDir dir;
        in_child([&] {
            ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                          {"PELMARINE_HEAL_BACKEND", backend},
                          {"PELMARINE_SYNC_OVERLAY_HEAL", "1"},
                          {"PELMARINE_RAM_OVERLAY_HEAL", nullptr}};
            const GuestResult want = translated_result();
            EXPECT_EQ(want.regs[12], 0u);
            const HealedRun run = healed_run(dir.path());
            EXPECT_TRUE(run.result == want) << "the healed run's end state differs from the translated run";
            uint64_t mix_calls = 0, scale_calls = 0;
            EXPECT_TRUE(routine_healed("heal_mix", true, &mix_calls));
            EXPECT_TRUE(routine_healed("heal_scale", false, &scale_calls));
            // Synchronous: every visit after the compile at the first is native.
            EXPECT_EQ(mix_calls, 40u);
            EXPECT_EQ(scale_calls, 40u);
            EXPECT_GE(run.healed, 2u);
            EXPECT_EQ(run.failed, 1u);  // the work RAM routine, with RAM overlays off
            EXPECT_NE(run.coverage.find("\"enabled\":true"), std::string::npos);
            char healed[48];
            std::snprintf(healed, sizeof healed, "\"healed_native\":%llu", static_cast<unsigned long long>(run.healed));
            EXPECT_NE(run.coverage.find(healed), std::string::npos) << run.coverage;
            EXPECT_NE(run.coverage.find("\"healed\":true"), std::string::npos);
            EXPECT_TRUE(fs::exists(dir.path() + "/" + kCart + "/" + backend + "/linux-x64/abi6-ram3"));
        });
    }
}

TEST(SelfHealing, BackgroundCompilesServeLaterVisitsAndWarmStartsLoadThem) {
    TempDir dir;
    in_child([&] {
        ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                      {"PELMARINE_HEAL_BACKEND", "tcc"},
                      {"PELMARINE_SYNC_OVERLAY_HEAL", nullptr},
                      {"PELMARINE_RAM_OVERLAY_HEAL", nullptr}};
        const GuestResult want = translated_result();
        const HealedRun run = healed_run(dir.path(), 2);
        EXPECT_TRUE(run.result == want);
        uint64_t calls = 0;
        EXPECT_TRUE(routine_healed("heal_mix", true, &calls));
        EXPECT_GT(calls, 0u) << "the second run calls the overlay the first run queued";
        EXPECT_EQ(run.inflight, 0u);
    });
    // A later process loads the cached modules at start-up and runs them without a compiler.
    in_child([&] {
        ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                      {"PELMARINE_HEAL_BACKEND", "tcc"},
                      {"PELMARINE_HEAL_TCC", "/bin/false"},
                      {"PELMARINE_SYNC_OVERLAY_HEAL", "1"}};
        const GuestResult want = translated_result();
        CaptureFd capture(1);
        const HealedRun run = healed_run(dir.path());
        const std::string out = capture.finish();
        EXPECT_NE(out.find("self_heal_recompile=ENABLED backend=tcc cache=\""), std::string::npos) << out;
        EXPECT_EQ(out.find("warm_loaded=0"), std::string::npos) << out;
        EXPECT_TRUE(run.result == want);
        uint64_t calls = 0;
        EXPECT_TRUE(routine_healed("heal_mix", true, &calls));
        EXPECT_EQ(calls, 40u);
    });  // A session of the other compiler loads none of them: its own folder is empty.
    in_child([&] {
        ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                      {"PELMARINE_HEAL_BACKEND", "gcc"},
                      {"PELMARINE_HEAL_CXX", "/bin/false"},
                      {"PELMARINE_SYNC_OVERLAY_HEAL", "1"}};
        const GuestResult want = translated_result();
        CaptureFd capture(1);
        const HealedRun run = healed_run(dir.path());
        const std::string out = capture.finish();
        EXPECT_NE(out.find("backend=gcc cache=\"" + dir.path() + "/" + kCart + "/gcc/"), std::string::npos) << out;
        EXPECT_NE(out.find("warm_loaded=0"), std::string::npos) << out;
        EXPECT_TRUE(run.result == want);
        EXPECT_EQ(run.healed, 0u);
    });
}

TEST(SelfHealing, FailingCompilerLeavesTheBridgeRunning) {
    TempDir dir;
    in_child([&] {
        ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                      {"PELMARINE_HEAL_BACKEND", "tcc"},
                      {"PELMARINE_HEAL_TCC", "/bin/false"},
                      {"PELMARINE_SYNC_OVERLAY_HEAL", "1"}};
        const GuestResult want = translated_result();
        CaptureFd capture(2);
        const HealedRun run = healed_run(dir.path());
        const std::string err = capture.finish();
        EXPECT_TRUE(run.result == want);
        EXPECT_EQ(run.healed, 0u);
        EXPECT_GE(run.failed, 2u);
        EXPECT_NE(err.find("self_heal: sync compile FAILED for 0x"), std::string::npos) << err;
        EXPECT_NE(err.find("staying on the interpreter bridge this session."), std::string::npos);
    });
}

// A bridge entered with an empty call-return stack ends where native code can take over: at an
// installed overlay as at a translated routine. Here it starts on the exchange branch of the
// veneer that main calls heal_mix through, and must hand heal_mix (healed by the run before) to
// its overlay instead of running it and whatever follows.
TEST(SelfHealing, TopLevelBridgeHandsOverToAnInstalledOverlay) {
    TempDir dir;
    in_child([&] {
        ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                      {"PELMARINE_HEAL_BACKEND", "tcc"},
                      {"PELMARINE_SYNC_OVERLAY_HEAL", "1"},
                      {"PELMARINE_RAM_OVERLAY_HEAL", nullptr}};
        const auto sym = heal_symbols();
        int ended = -1;
        uint32_t pc = 0, cpsr = 0;
        healed_run(dir.path(), 1, [&] {
            ASSERT_TRUE(overlay_runnable(sym.at("heal_mix") & ~1u, 1));
            g_call_return_depth = 0;
            g_cpu.R[14] = 0;  // the fallback stop, never reached
            g_cpu.R[13] = 0x03007F00u;
            g_cpu.R[12] = sym.at("heal_mix") | 1u;  // bx ip
            ended = runtime_bridge_interpret(sym.at("__heal_mix_from_arm") + 4, 0, 0, 100000);
            pc = g_cpu.R[15];
            cpsr = g_cpu.cpsr;
        });
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(pc, sym.at("heal_mix") & ~1u);
        EXPECT_NE(cpsr & CPSR_T_BIT, 0u);
    });
}

TEST(SelfHealing, ChangedRamCodeDoesNotRunItsOldOverlay) {
    TempDir dir;
    in_child([&] {
        ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                      {"PELMARINE_HEAL_BACKEND", "tcc"},
                      {"PELMARINE_RAM_OVERLAY_HEAL", "1"},
                      {"PELMARINE_SYNC_OVERLAY_HEAL", nullptr}};
        const GuestResult want = translated_result();
        const HealedRun run = healed_run(dir.path());
        // The program checks the rewritten routine's results itself: 3 in r12 would mean the
        // overlay of the old bytes ran.
        EXPECT_EQ(run.result.regs[12], 0u);
        EXPECT_TRUE(run.result == want);
        uint64_t calls = 0;
        EXPECT_TRUE(routine_healed("heal_ram_add", false, &calls));
        EXPECT_EQ(calls, 6u) << "native before the rewrite only";
        // The routine's bytes are compared at its first call and at the first call after the
        // program rewrote them, not at every call.
        EXPECT_EQ(pelmarine::overlay_ram_checks(), 2u);
    });
}

TEST(SelfHealing, SwitchedOffUnlessAsked) {
    struct Case {
        const char* recompile;
        const char* strict;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, nullptr,
         "self_heal_recompile=DISABLED (build default - pure Stage-1 interpreter bridge this session)\n"},
        {"off", nullptr,
         "self_heal_recompile=DISABLED (PELMARINE_SELFHEAL_RECOMPILE=0 - pure Stage-1 interpreter bridge this "
         "session)\n"},
        {"1", "1", "strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n"},
        {"Off", "0", "self_heal_recompile=ENABLED backend="},
    };
    for (const Case& c : cases) {
        TempDir dir;
        in_child([&] {
            ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", c.recompile},
                          {"PELMARINE_STRICT_STATIC", c.strict},
                          {"PELMARINE_HEAL_CACHE", dir.path().c_str()}};
            CaptureFd capture(1);
            pelmarine::overlay_loader_init("", "cart", nullptr);
            const std::string out = capture.finish();
            EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
            const bool on = c.line[20] == 'E';
            EXPECT_EQ(pelmarine::overlay_enabled(), on);
            EXPECT_EQ(overlay_was_enabled(), on);
            if (on) {
                EXPECT_NE(out.find(dir.path() + "/cart/gcc/linux-x64/abi6-ram3"), std::string::npos) << out;
            }
            pelmarine::overlay_loader_shutdown();
            EXPECT_FALSE(pelmarine::overlay_enabled());
            EXPECT_EQ(overlay_request_compile(0x08000100u, 1), false);
            EXPECT_EQ(overlay_entry(0x08000100u, 1), nullptr);
        });
    }
}

// Requests by address: what each window gets, and that a key is queued once and failed for good.
TEST(SelfHealing, RequestsByAddress) {
    TempDir dir;
    in_child([&] {
        ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                      {"PELMARINE_HEAL_BACKEND", "tcc"},
                      {"PELMARINE_SYNC_OVERLAY_HEAL", nullptr},
                      {"PELMARINE_RAM_OVERLAY_HEAL", "1"},
                      {"PELMARINE_HEAL_CACHE", dir.path().c_str()}};
        pelmarine::test::MachineFixture m;
        start_loader_quietly(m);
        const uint32_t mix = heal_symbols().at("heal_mix");  // bit 0 set: it is dropped
        uint64_t inflight = 0, failed = 0, healed = 0;
        EXPECT_FALSE(overlay_request_compile(mix, 1));  // queued for the worker
        EXPECT_FALSE(overlay_request_compile(mix, 1));  // still in flight: not queued again
        overlay_counters(nullptr, nullptr, &inflight, nullptr);
        EXPECT_EQ(inflight, 1u);
        struct Case {
            uint32_t pc;
            const char* why;
        };
        const Case refused[] = {{0x02040000u, "work RAM mirror"},
                                {0x00000100u, "BIOS address without a BIOS copy"},
                                {0x0A000000u, "cartridge mirror"},
                                {0x05000000u, "palette RAM"},
                                {0x08000000u + static_cast<uint32_t>(m.bus->rom_size), "past the end of the image"}};
        CaptureFd err(2);
        for (const Case& c : refused) EXPECT_FALSE(overlay_request_compile(c.pc, 0)) << c.why;
        EXPECT_EQ(err.finish(), "");  // refused without a word
        overlay_counters(nullptr, nullptr, nullptr, &failed);
        EXPECT_EQ(failed, 5u);
        for (int w = 0; w < 600 && inflight != 0; ++w) {
            usleep(20000);
            pelmarine::overlay_drain_ready();
            overlay_counters(nullptr, nullptr, &inflight, nullptr);
        }
        EXPECT_TRUE(overlay_request_compile(mix, 1));  // installed by the drain
        // The other mode is another key: queued, and compiled and installed by shut-down.
        EXPECT_FALSE(overlay_request_compile(mix, 0));
        pelmarine::overlay_loader_shutdown();
        EXPECT_FALSE(overlay_request_compile(mix, 1));
        EXPECT_EQ(overlay_entry(mix & ~1u, 1), nullptr);
        EXPECT_TRUE(overlay_query(mix & ~1u, 1, nullptr));
        overlay_counters(&healed, nullptr, &inflight, nullptr);
        EXPECT_EQ(healed, 2u);
        EXPECT_EQ(inflight, 0u);
        EXPECT_TRUE(overlay_query(mix & ~1u, 0, nullptr));
    });
}

}  // namespace

namespace {

// The cached module of a routine in a cache folder; empty when there is none.
std::string module_of(const std::string& folder, const char* symbol, bool thumb) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X_", heal_symbols().at(symbol) & ~1u);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        uint32_t pc = 0;
        bool t = false;
        if (name.rfind(prefix, 0) == 0 && pelmarine::overlay_module_name(name, &pc, &t) && t == thumb)
            return e.path().string();
    }
    return {};
}

// A cache that a start finds damaged or unsafe never crashes the start or changes the run: a
// damaged module is removed and compiled again, one in a place that is not private is refused.
TEST(SelfHealing, DamagedOrUnsafeCacheAtStart) {
    TempDir seed;
    in_child([&] {
        ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                      {"PELMARINE_HEAL_BACKEND", "tcc"},
                      {"PELMARINE_SYNC_OVERLAY_HEAL", "1"},
                      {"PELMARINE_RAM_OVERLAY_HEAL", nullptr}};
        healed_run(seed.path());
    });
    const std::string seed_folder = seed.path() + "/" + kCart + "/tcc/linux-x64/abi6-ram3";
    ASSERT_FALSE(module_of(seed_folder, "heal_mix", true).empty());
    struct Case {
        const char* name;
        std::function<void(const std::string& module, const std::string& cache)> damage;
        bool rebuilt;
        bool whole_cache = false;  // every module is refused, not only heal_mix's
    };
    const Case cases[] = {
        {"truncated", [](const std::string& m, const std::string&) { fs::resize_file(m, 1000); }, true},
        {"empty", [](const std::string& m, const std::string&) { fs::resize_file(m, 0); }, true},
        {"garbage",
         [](const std::string& m, const std::string&) { std::ofstream(m, std::ios::trunc) << std::string(8192, 'Z'); },
         true},
        {"symlinked module",
         [&](const std::string& m, const std::string&) {
             fs::remove(m);
             fs::create_symlink(module_of(seed_folder, "heal_mix", true), m);
         },
         false},
        {"group-writable cartridge folder",
         [](const std::string&, const std::string& cache) {
             fs::permissions(cache + "/" + kCart, fs::perms::group_write, fs::perm_options::add);
         },
         false, true},
        {"module of another user",
         [](const std::string& m, const std::string&) { ASSERT_EQ(::chown(m.c_str(), 4242, 4242), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir cache;
        fs::copy(seed.path(), cache.path(), fs::copy_options::recursive);
        const std::string folder = cache.path() + "/" + kCart + "/tcc/linux-x64/abi6-ram3";
        c.damage(module_of(folder, "heal_mix", true), cache.path());
        in_child([&] {
            ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                          {"PELMARINE_HEAL_BACKEND", "tcc"},
                          {"PELMARINE_SYNC_OVERLAY_HEAL", "1"},
                          {"PELMARINE_RAM_OVERLAY_HEAL", nullptr}};
            const GuestResult want = translated_result();
            CaptureFd err(2);
            const HealedRun run = healed_run(cache.path());
            const std::string text = err.finish();
            EXPECT_TRUE(run.result == want) << "the run differs from the translated run";
            uint64_t calls = 0;
            EXPECT_EQ(routine_healed("heal_mix", true, &calls), c.rebuilt) << text;
            EXPECT_EQ(routine_healed("heal_scale", false, nullptr), !c.whole_cache)
                << "the undamaged module still loads";
            EXPECT_NE(text.find(c.rebuilt ? "self_heal: damaged module " : "unsafe cache permissions: "),
                      std::string::npos)
                << text;
        });
        EXPECT_FALSE(module_of(folder, "heal_mix", true).empty()) << "rebuilt, or left as it was";
    }
}

// Eight processes healing the same routines into one cache at the same moment: every compile
// succeeds and every module loaded is whole.
TEST(SelfHealing, EightProcessesShareOneCache) {
    for (const char* backend : {"tcc", "gcc"}) {
        SCOPED_TRACE(backend);
        TempDir cache;
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::fflush(nullptr);
        std::vector<pid_t> children;
        for (int i = 0; i < 8; ++i) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid != 0) {
                children.push_back(pid);
                continue;
            }
            ::close(gate[1]);
            ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                          {"PELMARINE_HEAL_BACKEND", backend},
                          {"PELMARINE_SYNC_OVERLAY_HEAL", "1"},
                          {"PELMARINE_RAM_OVERLAY_HEAL", nullptr}};
            const GuestResult want = translated_result();
            char byte;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            CaptureFd err(2);
            const HealedRun run = healed_run(cache.path());
            const std::string text = err.finish();
            EXPECT_TRUE(run.result == want);
            EXPECT_EQ(run.failed, 1u) << "only the work RAM routine (RAM overlays off)\n" << text;
            EXPECT_EQ(text.find("FAILED"), std::string::npos) << text;
            EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
            EXPECT_EQ(text.find("mismatch"), std::string::npos) << text;
            EXPECT_TRUE(routine_healed("heal_mix", true, nullptr));
            EXPECT_TRUE(routine_healed("heal_scale", false, nullptr));
            std::fflush(nullptr);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        ::close(gate[0]);
        ::close(gate[1]);  // all start at once
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        }
        EXPECT_EQ(scratch_files(cache.path() + "/" + kCart + "/" + backend + "/linux-x64/abi6-ram3"),
                  std::vector<std::string>{});
    }
}

// A compiler that starts a child and never ends holds neither the guest's thread nor the end of
// the session: a synchronous request waits for it once, and shut-down ends it, its whole process
// group, within the drain bound, dropping what is still queued.
TEST(SelfHealing, HangingCompilerHoldsNothing) {
    TempDir dir;
    in_child([&] {
        const std::string compiler = write_fake_compiler(dir.path());
        const std::string pids = dir.path() + "/pids";
        ScopedEnv env{{"PELMARINE_SELFHEAL_RECOMPILE", "1"},
                      {"PELMARINE_HEAL_BACKEND", "tcc"},
                      {"PELMARINE_HEAL_TCC", compiler.c_str()},
                      {"FAKE_CC", "hang"},
                      {"FAKE_CC_PIDS", pids.c_str()},
                      {"PELMARINE_SYNC_OVERLAY_HEAL", "1"},
                      {"PELMARINE_HEAL_CACHE", dir.path().c_str()}};
        pelmarine::set_overlay_wait_bounds(300, 1000);
        pelmarine::test::MachineFixture m;
        start_loader_quietly(m);
        const auto sym = heal_symbols();
        EXPECT_FALSE(overlay_request_compile(sym.at("heal_mix"), 1));
        EXPECT_FALSE(overlay_request_compile(sym.at("heal_scale"), 0));
        EXPECT_FALSE(overlay_request_compile(sym.at("heal_mix"), 0));
        const uint64_t waited_ms = pelmarine::overlay_game_thread_compile_ns() / 1000000;
        EXPECT_GE(waited_ms, 300u);
        EXPECT_LT(waited_ms, 600u) << "only the first request waits while its compile hangs";
        uint64_t inflight = 0;
        overlay_counters(nullptr, nullptr, &inflight, nullptr);
        EXPECT_EQ(inflight, 3u);

        CaptureFd err(2);
        const auto start = std::chrono::steady_clock::now();
        pelmarine::overlay_loader_shutdown();
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string text = err.finish();
        EXPECT_LT(took, std::chrono::seconds(5)) << "the drain bound is 1 s, the compile limit 120 s";
        EXPECT_NE(text.find("self_heal: shut-down dropped 3 compile(s)"), std::string::npos) << text;
        uint64_t failed = 0;
        overlay_counters(nullptr, nullptr, &inflight, &failed);
        EXPECT_EQ(inflight, 0u);
        EXPECT_EQ(failed, 0u);
        std::ifstream groups(pids);
        int compiles = 0;
        for (pid_t group; groups >> group; ++compiles) EXPECT_TRUE(group_ends(group)) << group;
        EXPECT_EQ(compiles, 1);
    });
}

}  // namespace
