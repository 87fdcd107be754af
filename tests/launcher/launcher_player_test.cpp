// The launcher as a player meets it, under an X server of the test's own and driven through the
// launcher's own script: settings changed and the window closed without PLAY are there on the next
// start, a cartridge the panel rejects is not remembered, a launcher left alone rests, and the
// built-in browser opens where the files of its kind are.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture/private_x_server.h"
#include "fixture/test_folder.h"
#include "fixture/testdata.h"
#include "game_program.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::test::Program;
using pelmarine::test::read_text;
using pelmarine::test::typed;
using pelmarine::test::write_text;

// Window 1100 x 880 on a 1280 x 1024 screen. Dashboard: "Browse For ROM (built-in)". Settings page
// ("Settings" at the top right): Volume "-" and the BIOS row's "Browse". Built-in browser: the File
// field takes the typing, "Use selected file" confirms.
const std::string kSettings = "click:1020,47;";
const std::string kVolumeDown = "click:918,231;";
const std::string kBiosBrowse = "click:1003,364;";
const std::string kRomBrowse = "click:217,649;";
const std::string kUseFile = "click:312,725;";

// A checkout with the game program in build/ and the player's downloads beside it.
struct Desk {
    fs::path dir, checkout, build, downloads, cart, bios;

    Desk(const std::string& name, const fs::path& program) {
        dir = fs::canonical(pelmarine::test::fresh_test_folder(name));
        checkout = dir / "checkout";
        build = checkout / "build";
        downloads = dir / "downloads";
        fs::create_directories(build);
        fs::create_directories(downloads);
        fs::copy_file(program, build / "TovikQuestRecomp");
#ifdef PELMARINE_TEST_GAME
        cart = downloads / "Tovik Quest (USA, Europe).gba";
        fs::copy_file(PELMARINE_TEST_GAME_CART, cart);
#endif
        bios = downloads / "gba_bios.bin";
        fs::copy_file(pelmarine::test::testdata_path("bios/free_bios.bin"), bios);
    }

    // One start of the launcher with `script`; the exit status (-1 when it did not end) and what it
    // printed on standard error.
    std::pair<int, std::string> start(const pelmarine::test::PrivateXServer& x, const std::string& script,
                                      std::vector<std::string> env = {}) {
        env.push_back("DISPLAY=" + x.display());
        env.push_back("KVT_SCRIPT=" + script);
        env.push_back("SDL_AUDIODRIVER=dummy");
        Program game("./build/TovikQuestRecomp", checkout, dir, env);
        if (game.pid <= 0) return {-1, "not started"};
        const int status = game.finish(120);
        return {status, read_text(game.err)};
    }
};

struct GameBuild {
    const char* name;
    std::string program;
    bool takes_free_bios;  // the test build accepts the free BIOS; the game's own build wants the retail one
};

std::vector<GameBuild> programs() {
    std::vector<GameBuild> list;
#ifdef PELMARINE_TEST_GAME
    list.push_back({"a build that expects the test cartridge", PELMARINE_TEST_GAME, true});
#endif
    list.push_back(
        {"a build without an expected digest", std::string(PELMARINE_BINARY_DIR) + "/TovikQuestRecomp", false});
    return list;
}

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// CPU time the process has used so far (all its threads), in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 0; fields >> field; ++i) {
        if (i == 11) utime = std::stoull(field);
        if (i == 12) {
            stime = std::stoull(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

// The player lowers the volume on the settings page and closes the window: config.ini holds the
// new volume, and the next start begins from it (one more step down gives 85).
TEST(PlayerLauncher, SettingsChangedAndWindowClosedWithoutPlayAreKept) {
    PELMARINE_NEEDS_TESTDATA();
    pelmarine::test::PrivateXServer x;
    if (!x.start("1280x1024x24")) GTEST_SKIP() << "Xvfb could not be started";
    for (const GameBuild& build : programs()) {
        SCOPED_TRACE(build.name);
        Desk desk("launcher_keeps_settings", build.program);
        const fs::path ini = desk.build / "config.ini";
        auto [status, err] =
            desk.start(x, "wait:3;" + kSettings + "wait:3;" + kVolumeDown + "wait:1;" + kVolumeDown + "wait:3;close");
        ASSERT_EQ(status, 0) << err;
        EXPECT_TRUE(has_line(read_text(ini), "volume = 90")) << read_text(ini) << err;

        std::tie(status, err) = desk.start(x, "wait:3;" + kSettings + "wait:3;" + kVolumeDown + "wait:3;close");
        ASSERT_EQ(status, 0) << err;
        EXPECT_TRUE(has_line(read_text(ini), "volume = 85")) << read_text(ini) << err;
        if (!HasFailure()) fs::remove_all(desk.dir);
    }
}

// A remembered cartridge that has since moved, then a file the panel calls "ROM not recognized",
// then a BIOS, then the window closed: rom.cfg still names the remembered cartridge.
TEST(PlayerLauncher, CartridgeThePanelRejectsIsNotRemembered) {
    PELMARINE_NEEDS_TESTDATA();
    pelmarine::test::PrivateXServer x;
    if (!x.start("1280x1024x24")) GTEST_SKIP() << "Xvfb could not be started";
    for (const GameBuild& build : programs()) {
        SCOPED_TRACE(build.name);
        Desk desk("launcher_rejected_cart", build.program);
        const fs::path other = desk.downloads / "another game.gba";
        write_text(other, std::string(1 << 16, '\x5a'));
        const std::string remembered = (desk.dir / "moved" / "Tovik Quest (USA, Europe).gba").string() + "\n";
        write_text(desk.build / "rom.cfg", remembered);
        const std::string shots = (desk.dir / "shot_").string();
        const auto [status, err] = desk.start(
            x, "wait:3;" + kRomBrowse + "wait:3;" + typed(other.string()) + "wait:1;" + kUseFile +
                   "wait:3;shot:" + shots + "dashboard.png;" + kSettings + "wait:8;" + kBiosBrowse + "wait:3;" +
                   typed(desk.bios.string()) + "wait:1;" + kUseFile + "wait:3;shot:" + shots + "settings.png;close");
        ASSERT_EQ(status, 0) << err;
        EXPECT_EQ(read_text(desk.build / "rom.cfg"), remembered) << "shots in " << desk.dir;
        // The BIOS was taken where the build accepts it (taking it writes the remembered files).
        EXPECT_EQ(read_text(desk.build / "bios.cfg"), build.takes_free_bios ? desk.bios.string() + "\n" : "") << err;
        EXPECT_FALSE(fs::exists(desk.checkout / "rom.cfg"));
        EXPECT_FALSE(fs::exists(desk.checkout / "disc.cfg"));
        if (!HasFailure()) fs::remove_all(desk.dir);
    }
}

// Twenty seconds with the launcher open and nothing touched cost under two seconds of CPU time
// (a tenth of a core; twice that in a sanitizer build), however busy the machine is otherwise: the count
// is the process's own.
TEST(PlayerLauncher, LauncherLeftAloneRests) {
    PELMARINE_NEEDS_TESTDATA();
    pelmarine::test::PrivateXServer x;
    if (!x.start("1280x1024x24")) GTEST_SKIP() << "Xvfb could not be started";
    Desk desk("launcher_rests", std::string(PELMARINE_BINARY_DIR) + "/TovikQuestRecomp");
    const fs::path up = desk.dir / "up.png";
    Program game(
        "./build/TovikQuestRecomp", desk.checkout, desk.dir,
        {"DISPLAY=" + x.display(), "KVT_SCRIPT=wait:3;shot:" + up.string() + ";stay", "SDL_AUDIODRIVER=dummy"});
    ASSERT_GT(game.pid, 0);
    for (int i = 0; i < 1200 && !fs::exists(up) && game.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(up)) << read_text(game.err);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the last frames after the script settle
    const double before = cpu_seconds(game.pid);
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const double used = cpu_seconds(game.pid) - before;
    ASSERT_GE(before, 0.0);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' checks on every access make each wake-up costlier; resting is the same.
    const double limit = 4.0;
#else
    const double limit = 2.0;
#endif
    EXPECT_LT(used, limit) << "CPU seconds over 20 s with nothing touched";
    std::printf("idle launcher: %.2f CPU seconds in 20 s\n", used);
    // SIGTERM is a quit request: the launcher closes as if its window were closed.
    kill(game.pid, SIGTERM);
    EXPECT_EQ(game.finish(60), 0) << read_text(game.err);
    if (!HasFailure()) fs::remove_all(desk.dir);
}

// Each kind of file is looked for where the current choice of that kind is, else in the program's
// folder; never in the home folder, and never with another kind's file in "File".
TEST(PlayerLauncher, BuiltInBrowserOpensWhereTheFilesOfItsKindAre) {
#ifndef PELMARINE_TEST_GAME
    GTEST_SKIP() << "the test build of the game program needs the shared test data";
#else
    PELMARINE_NEEDS_TESTDATA();
    pelmarine::test::PrivateXServer x;
    if (!x.start("1280x1024x24")) GTEST_SKIP() << "Xvfb could not be started";
    Desk desk("launcher_browser_start", PELMARINE_TEST_GAME);
    const fs::path home = desk.dir / "home", dumps = desk.dir / "dumps";
    fs::create_directories(home / ".config");
    fs::create_directories(dumps);
    fs::copy_file(desk.bios, dumps / "console.bin");
    const std::string build = desk.build.string();
    struct Case {
        const char* name;
        bool cart_chosen, bios_chosen;
        std::string rom_opens, bios_opens;  // "<folder> with File \"<file>\""
    };
    const Case cases[] = {
        {"nothing chosen", false, false, build + " with File \"\"", build + " with File \"\""},
        {"a cartridge chosen", true, false, desk.downloads.string() + " with File \"" + desk.cart.string() + "\"",
         build + " with File \"\""},
        {"both chosen", true, true, desk.downloads.string() + " with File \"" + desk.cart.string() + "\"",
         dumps.string() + " with File \"" + (dumps / "console.bin").string() + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(desk.build / "rom.cfg");
        fs::remove(desk.build / "bios.cfg");
        if (c.cart_chosen) write_text(desk.build / "rom.cfg", desk.cart.string() + "\n");
        if (c.bios_chosen) write_text(desk.build / "bios.cfg", (dumps / "console.bin").string() + "\n");
        const std::vector<std::string> env = {"HOME=" + home.string()};
        auto [status, err] = desk.start(x, "wait:3;" + kRomBrowse + "wait:3;close", env);
        ASSERT_EQ(status, 0) << err;
        EXPECT_TRUE(has_line(err, "[dbg] browser \"Select ROM\" opens in " + c.rom_opens)) << err;
        std::tie(status, err) = desk.start(x, "wait:3;" + kSettings + "wait:8;" + kBiosBrowse + "wait:3;close", env);
        ASSERT_EQ(status, 0) << err;
        EXPECT_TRUE(
            has_line(err, "[dbg] browser \"Select Game Boy Advance BIOS (gba_bios.bin)\" opens in " + c.bios_opens))
            << err;
    }
    if (!HasFailure()) fs::remove_all(desk.dir);
#endif
}
