// Sessions that start on an overlay cache a crash, a full disk, a careless copy or another user
// left behind: the start never crashes, the picture is the one of a run on a sound cache, a
// damaged module is compiled again and one in a place that is not private is left alone, refused.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixture/test_folder.h"
#include "guest_player.h"

namespace fs = std::filesystem;
using session_test::Player;

namespace {

// The one module of a run's cache (late_routine's).
fs::path cached_module(const fs::path& run) {
    // With the error code, a missing cache folder yields an empty path instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(run / "recomp_cache", ec)) {
        if (e.path().extension() == ".so") return e.path();
    }
    return {};
}

// One cold run builds a sound cache and a reference picture. Each case then damages its own copy
// of that run and starts again on it, so no damage carries over to the next case.
TEST(HealCacheSession, DamagedOrUnsafeCacheAtStart) {
    const fs::path dir = pelmarine::test::fresh_test_folder("pelmarine_heal_cache_session");
    // The picture's relative name lands in each run's folder, because Player changes to it before
    // starting the runner.
    const std::vector<std::string> args = {"--no-window", "--frames", "10", "--dump-png", "last.png"};
    const std::vector<std::string> env = {"PELMARINE_SELFHEAL_RECOMPILE=1", "PELMARINE_HEAL_BACKEND=tcc",
                                          "PELMARINE_SYNC_OVERLAY_HEAL=1"};
    {
        Player cold("late_routine", dir / "cold", args, env);
        ASSERT_EQ(cold.wait(std::chrono::seconds(60)), 0) << cold.err();
        ASSERT_NE(cold.out().find("healed_native=1"), std::string::npos) << cold.out();
    }
    const std::string picture = pelmarine::test::read_text(dir / "cold" / "last.png");
    ASSERT_FALSE(picture.empty());
    ASSERT_FALSE(cached_module(dir / "cold").empty());
    // A sound copy outside the cache: the symlink case points to it, so its refusal must come from
    // the link and not from damaged contents.
    fs::copy_file(cached_module(dir / "cold"), dir / "elsewhere.so");

    struct Case {
        const char* name;
        // Returns void because ASSERT macros can only be used in functions that return nothing.
        std::function<void(const fs::path& module, const fs::path& run)> damage;
        // True when the module must be compiled again (healed_native=1), false when it must be
        // refused and left unused (healed_native=0). It also selects the message expected on
        // stderr.
        bool rebuilt;
    };
    const Case cases[] = {
        {"truncated", [](const fs::path& m, const fs::path&) { fs::resize_file(m, 1000); }, true},
        {"empty", [](const fs::path& m, const fs::path&) { fs::resize_file(m, 0); }, true},
        {"garbage", [](const fs::path& m, const fs::path&) { pelmarine::test::write_text(m, std::string(6000, '#')); },
         true},
        {"symlinked module",
         [&](const fs::path& m, const fs::path&) {
             // The old module goes first, since a symlink cannot be created over an existing name.
             fs::remove(m);
             fs::create_symlink(dir / "elsewhere.so", m);
         },
         false},
        {"group-writable cache folder",
         [](const fs::path&, const fs::path& run) {
             fs::permissions(run / "recomp_cache", fs::perms::group_write, fs::perm_options::add);
         },
         false},
        {"module of another user",
         [](const fs::path& m, const fs::path&) { ASSERT_EQ(::chown(m.c_str(), 4242, 4242), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path run = dir / c.name;
        fs::copy(dir / "cold", run, fs::copy_options::recursive);
        // Without this, a run that wrote no picture would pass by comparing the copied one with
        // itself.
        fs::remove(run / "last.png");
        c.damage(cached_module(run), run);
        // Player truncates stdout.txt and stderr.txt, so the texts searched below come from this
        // run and not from the copied cold one.
        Player warm("late_routine", run, args, env);
        ASSERT_EQ(warm.wait(std::chrono::seconds(60)), 0) << warm.err();
        // Holds for refused modules too: the routine then runs without native code but must draw
        // the same picture.
        EXPECT_EQ(pelmarine::test::read_text(run / "last.png"), picture);
        const std::string err = warm.err();
        EXPECT_NE(err.find(c.rebuilt ? "self_heal: damaged module " : "unsafe cache permissions: "), std::string::npos)
            << err;
        EXPECT_NE(warm.out().find(c.rebuilt ? "healed_native=1" : "healed_native=0"), std::string::npos) << warm.out();
    }
    fs::remove_all(dir);
}

}  // namespace
