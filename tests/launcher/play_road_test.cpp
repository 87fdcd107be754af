// The player's road through the game program: a fresh start opens the launcher, the player picks
// the BIOS and the cartridge, presses PLAY, and the game starts with those files and the settings.
// Without a display the program says so and ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixture/private_x_server.h"
#include "fixture/test_folder.h"
#include "fixture/testdata.h"
#include "game_program.h"
#include "gba/bios/sha1.h"
#include "launcher/preboot/preboot.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::test::folder_names;
using pelmarine::test::lines_with_prefix;
using pelmarine::test::Program;
using pelmarine::test::read_text;
using pelmarine::test::typed;
using pelmarine::test::write_text;

const char kNoDisplay[] =
    "[tovik] No display to show the launcher on (DISPLAY is not set); start the game from a desktop session, or run "
    "it headless with --no-window.\n";

}  // namespace

// A newcomer's first start: nothing remembered, no files beside the program, no desktop file
// dialog. Started like `make run` ("./build/TovikQuestRecomp" from the checkout), the launcher opens;
// the script lowers the volume, picks the BIOS on the settings page and the cartridge on the
// dashboard through the built-in browser, and presses PLAY. The game then runs three frames with
// the chosen files and settings.
TEST(PlayRoad, FreshStartPicksBiosAndCartridgeInTheLauncherAndPlays) {
#ifndef PELMARINE_TEST_GAME
    GTEST_SKIP() << "the test build of the game program needs the shared test data";
#else
    PELMARINE_NEEDS_TESTDATA();
    pelmarine::test::PrivateXServer x;
    if (!x.start("1280x1024x24")) GTEST_SKIP() << "Xvfb could not be started";
    const fs::path dir = fs::canonical(pelmarine::test::fresh_test_folder("play_road"));
    const fs::path checkout = dir / "checkout", build = checkout / "build", downloads = dir / "downloads";
    fs::create_directories(build);
    fs::create_directories(downloads);
    fs::copy_file(PELMARINE_TEST_GAME, build / "TovikQuestRecomp");
    const fs::path cart = downloads / "Tovik Quest (USA, Europe).gba", bios = downloads / "gba_bios.bin";
    fs::copy_file(PELMARINE_TEST_GAME_CART, cart);
    fs::copy_file(pelmarine::test::testdata_path("bios/free_bios.bin"), bios);

    // Window 1100 x 880 (the launcher's size on this screen). Settings page: Volume "-" at
    // (918, 231), BIOS "Browse" at (1003, 364), "< Back" where "Settings" is. Dashboard:
    // "Browse For ROM (built-in)" at (217, 649). Browser: the File field takes the typing,
    // "Use selected file" at (312, 725). PLAY at (970, 818).
    const std::string shots = (dir / "shot_").string();
    const std::string script =
        "wait:3;click:1020,47;wait:3;click:918,231;wait:1;click:918,231;wait:1;"
        "click:1003,364;wait:3;" +
        typed(bios.string()) +
        "wait:1;click:312,725;wait:3;"
        "shot:" +
        shots + "settings.png;click:1020,47;wait:3;click:217,649;wait:3;" + typed(cart.string()) +
        "wait:1;click:312,725;wait:3;shot:" + shots + "dashboard.png;click:970,818;wait:30";
    const fs::path frames = dir / "frames";
    Program game("./build/TovikQuestRecomp", checkout, dir,
                 {"DISPLAY=" + x.display(), "KVT_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy", "PELMARINE_FORCE_INTERP=1",
                  "PELMARINE_FRAMEDUMP_DIR=" + frames.string(), "PELMARINE_FRAMEDUMP_COUNT=3"});
    ASSERT_GT(game.pid, 0);

    // The frame dumps end the game after its third frame (the same stop a frame limit makes).
    const int status = game.finish(120);
    const std::string out = read_text(game.out), err = read_text(game.err);
    ASSERT_EQ(status, 0) << err << "\nshots of the launcher in " << dir;

    const std::string digest = gba::sha1(read_text(cart).data(), fs::file_size(cart)).hex();
    const std::vector<std::string> expected = {
        // The launcher's choices...
        "--rom", cart.string(), "--bios", bios.string(), "--scale", "3", "--volume", "90", "--linear-filter", "0",
        "--screen", "raw",
        // ...then the validated images, the save beside the program and the window of a bare start.
        "--rom", cart.string(), "--bios", bios.string(), "--rom-sha1", digest, "--save",
        (build / "saves" / "tovik_quest_kqze.sav").string(), "--window"};
    EXPECT_EQ(lines_with_prefix(err, "[tovik] session argument: "), expected)
        << err << "\nno session: see the launcher shots in " << dir
        << " (the script's click positions are listed above it in this test)";
    EXPECT_EQ(folder_names(frames), (std::vector<std::string>{"f_000000.png", "f_000001.png", "f_000002.png"}));
    EXPECT_NE(out.find(" frames_presented=3\n"), std::string::npos) << out;

    // The launcher remembers both files beside the program and keeps its settings there; nothing
    // lands in the working folder or beside the images.
    EXPECT_EQ(read_text(build / "rom.cfg"), cart.string() + "\n");
    EXPECT_EQ(read_text(build / "bios.cfg"), bios.string() + "\n");
    const std::string ini = read_text(build / "config.ini");
    EXPECT_EQ(ini.rfind("[Launcher]\n", 0), 0u) << ini;
    for (const char* line : {"\nscale = 3\n", "\nvolume = 90\n", "\nscreen = raw\n", "\nskip_launcher = 0\n"}) {
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
    }
    EXPECT_EQ(folder_names(checkout), std::vector<std::string>{"build"});
    EXPECT_EQ(folder_names(downloads), (std::vector<std::string>{"Tovik Quest (USA, Europe).gba", "gba_bios.bin"}));
    if (!HasFailure()) fs::remove_all(dir);
#endif
}

// Without a display the launcher cannot open, and neither could the game's window: one line, exit
// status 1, and no file written. Explicit run flags and the switch-off variable never ask for the
// launcher, so they reach validation as before.
TEST(PlayRoad, WithoutADisplayTheProgramSaysSoInOneLine) {
    const fs::path dir = pelmarine::test::fresh_test_folder("play_road_no_display");
    const fs::path build = dir / "build";
    fs::create_directories(build / "saves");
    fs::copy_file(std::string(PELMARINE_BINARY_DIR) + "/TovikQuestRecomp", build / "TovikQuestRecomp");
    const std::string bios_required = "[tovik] Retail GBA BIOS required: select it in the launcher or pass --bios.\n";
    struct Case {
        const char* name;
        std::vector<std::string> env, args;
        bool remembered;  // rom.cfg and bios.cfg name existing files
        std::string err;
    };
    const Case cases[] = {
        {"fresh bare start", {}, {}, false, kNoDisplay},
        {"bare start with remembered files", {}, {}, true, kNoDisplay},
        {"launcher forced", {}, {"--launcher"}, false, kNoDisplay},
        {"launcher forced over the switch-off variable",
         {"PELMARINE_NO_LAUNCHER=1"},
         {"--launcher"},
         false,
         kNoDisplay},
        {"launcher switched off", {"PELMARINE_NO_LAUNCHER=1"}, {}, false, bios_required},
        {"explicit run flags", {}, {"--no-window", "--frames", "1"}, false, bios_required},
        // A display variable naming no server: SDL would fall back to a window nobody sees.
        {"display without a server",
         {"DISPLAY=:987654"},
         {},
         false,
         "[launcher] no display to show the window on (SDL fell back to its offscreen video driver)\n" + bios_required},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(build)) {
            if (e.path().filename() != "TovikQuestRecomp" && e.path().filename() != "saves") fs::remove_all(e.path());
        }
        if (c.remembered) {
            write_text(dir / "some.gba", std::string(16, '\0'));
            write_text(build / "rom.cfg", (dir / "some.gba").string() + "\n");
            write_text(build / "bios.cfg", (dir / "some.gba").string() + "\n");
        }
        const std::vector<std::string> before = folder_names(build);
        Program game("./build/TovikQuestRecomp", dir, dir, c.env, c.args);
        ASSERT_GT(game.pid, 0);
        EXPECT_EQ(game.finish(60), 1);
        // Libraries may print their own complaints first (a Wayland probe without XDG_RUNTIME_DIR).
        const std::string err = read_text(game.err);
        const size_t tail = err.size() - std::min(err.size(), c.err.size());
        EXPECT_EQ(err.substr(tail), c.err) << err;
        EXPECT_EQ(err.substr(0, tail).find("[tovik]"), std::string::npos) << err;
        EXPECT_EQ(err.substr(0, tail).find("[launcher]"), std::string::npos) << err;
        EXPECT_EQ(folder_names(build), before);
    }
    if (!HasFailure()) fs::remove_all(dir);
}

namespace {

int g_window_result = kLauncherWindowQuit;

int answering_window(const char*, RecompLauncherCSettings*, const RecompLauncherCGameConfig*, void*, const char*, char*,
                     size_t) {
    return g_window_result;
}

// Sets or clears the three variables that make a display, and puts them back afterwards.
class DisplayVariables {
public:
    explicit DisplayVariables(const char* display) {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        if (display) ::setenv("DISPLAY", display, 1);
    }
    ~DisplayVariables() {
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(kNames[i]);
            }
        }
    }

private:
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::optional<std::string>> saved_;
};

}  // namespace

// Only a window that failed for want of a display ends the program; one that failed on a display
// (a broken GL driver, the picker self-test) lets start-up go on, as a relaunch request does.
TEST(PlayRoad, PrebootTellsAMissingDisplayFromOtherWindowFailures) {
    const fs::path dir = pelmarine::test::fresh_test_folder("play_road_preboot");
    pelmarine::RunOptions options;
    options.title = "Tovik Quest";
    using End = LauncherPrebootEnd;
    struct Case {
        int window;
        const char* display;
        End end;
        std::vector<std::string> files;  // what the start leaves beside the program
    };
    const Case cases[] = {
        {kLauncherWindowFailed, nullptr, End::no_display, {}},
        {kLauncherWindowFailed, ":99", End::go_on, {}},
        // A window closed without PLAY keeps the player's settings.
        {kLauncherWindowQuit, nullptr, End::quit, {"config.ini"}},
        {kLauncherWindowRelaunch, nullptr, End::go_on, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.window) + (c.display ? " with a display" : " without a display"));
        DisplayVariables display(c.display);
        g_window_result = c.window;
        std::vector<std::string> args = {(dir / "TovikQuestRecomp").string(), "--launcher"};
        EXPECT_EQ(pelmarine_launcher_preboot_end(args, options, answering_window), c.end);
        EXPECT_EQ(args, std::vector<std::string>{(dir / "TovikQuestRecomp").string()});
        EXPECT_EQ(folder_names(dir), c.files);
        fs::remove(dir / "config.ini");
    }
    fs::remove_all(dir);
}

namespace {

struct SeenByWindow {
    std::string rom, bios;
};
SeenByWindow g_seen;

int watching_window(const char*, RecompLauncherCSettings* settings, const RecompLauncherCGameConfig*, void*,
                    const char* rom_path, char*, size_t) {
    g_seen = {rom_path, settings->bios_path};
    return kLauncherWindowQuit;
}

}  // namespace

// Images put where the game looks for them (as the README says) are what the launcher shows
// chosen; a remembered image comes first, as it does for the game.
TEST(PlayRoad, LauncherShowsTheImagesPutBesideTheProgram) {
    const fs::path dir = fs::canonical(pelmarine::test::fresh_test_folder("play_road_beside"));
    const fs::path elsewhere = dir / "elsewhere.gba";
    const fs::path cart = dir / "Tovik Quest (USA, Europe).gba";
    struct Case {
        const char* name;
        std::vector<fs::path> files;
        bool remembered;  // rom.cfg and bios.cfg name elsewhere.gba
        fs::path rom, bios;
    };
    const Case cases[] = {
        {"nothing there", {}, false, {}, {}},
        {"in the bios folder", {cart, dir / "bios" / "gba_bios.bin"}, false, cart, dir / "bios" / "gba_bios.bin"},
        {"bios folder first",
         {dir / "gba_bios.bin", dir / "bios" / "gba_bios.bin"},
         false,
         {},
         dir / "bios" / "gba_bios.bin"},
        {"beside the program", {dir / "gba_bios.bin"}, false, {}, dir / "gba_bios.bin"},
        {"remembered first", {cart, dir / "gba_bios.bin", elsewhere}, true, elsewhere, elsewhere},
        {"a folder is no image", {dir / "gba_bios.bin" / "x"}, false, {}, {}},
    };
    pelmarine::RunOptions options;
    options.title = "Tovik Quest";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        for (const fs::path& f : c.files) {
            fs::create_directories(f.parent_path());
            write_text(f, "image");
        }
        if (c.remembered) {
            write_text(dir / "rom.cfg", elsewhere.string() + "\n");
            write_text(dir / "bios.cfg", elsewhere.string() + "\n");
        }
        std::vector<std::string> args = {(dir / "TovikQuestRecomp").string(), "--launcher"};
        g_seen = {};
        EXPECT_EQ(pelmarine_launcher_preboot_end(args, options, watching_window), LauncherPrebootEnd::quit);
        EXPECT_EQ(g_seen.rom, c.rom.string());
        EXPECT_EQ(g_seen.bios, c.bios.string());
    }
    fs::remove_all(dir);
}

namespace {

#ifdef PELMARINE_TEST_GAME
// The game's test build beside its remembered cartridge and BIOS, as a player's build folder
// holds them after a first start; answers the build folder.
fs::path game_build_folder(const fs::path& dir) {
    const fs::path build = dir / "build";
    fs::create_directories(build);
    fs::copy_file(PELMARINE_TEST_GAME, build / "TovikQuestRecomp");
    const fs::path cart = dir / "Tovik Quest (USA, Europe).gba", bios = dir / "gba_bios.bin";
    fs::copy_file(PELMARINE_TEST_GAME_CART, cart);
    fs::copy_file(pelmarine::test::testdata_path("bios/free_bios.bin"), bios);
    write_text(build / "rom.cfg", cart.string() + "\n");
    write_text(build / "bios.cfg", bios.string() + "\n");
    return build;
}
#endif

// 3,000 frames: far past the point (about four seconds of play) where a bridge that never reached
// translated code once ended the session.
constexpr int kLongPlayFrames = 3000;

}  // namespace

// The game's test build (no translation of its own: all of its code runs in the interpreter
// bridge) plays 3,000 frames headless and ends with status 0.
TEST(PlayRoad, GameTestBuildPlaysThreeThousandFramesHeadless) {
#ifndef PELMARINE_TEST_GAME
    GTEST_SKIP() << "the test build of the game program needs the shared test data";
#else
    PELMARINE_NEEDS_TESTDATA();
    const fs::path dir = fs::canonical(pelmarine::test::fresh_test_folder("play_road_headless"));
    game_build_folder(dir);
    Program game("./build/TovikQuestRecomp", dir, dir, {},
                 {"--rom", (dir / "Tovik Quest (USA, Europe).gba").string(), "--bios", (dir / "gba_bios.bin").string(),
                  "--no-window", "--frames", std::to_string(kLongPlayFrames)});
    ASSERT_GT(game.pid, 0);
    const int status = game.finish(600);
    const std::string out = read_text(game.out), err = read_text(game.err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(out.find(" ppu_frames=" + std::to_string(kLongPlayFrames) + " "), std::string::npos) << out;
    if (!HasFailure()) fs::remove_all(dir);
#endif
}

// The same in a window under a private X server: started directly, and from the launcher with
// its PLAY button. The window plays its 3,000 frames and the program ends with status 0.
TEST(PlayRoad, GameTestBuildPlaysThreeThousandFramesInAWindow) {
#ifndef PELMARINE_TEST_GAME
    GTEST_SKIP() << "the test build of the game program needs the shared test data";
#else
    PELMARINE_NEEDS_TESTDATA();
    pelmarine::test::PrivateXServer x;
    if (!x.start("1280x1024x24")) GTEST_SKIP() << "Xvfb could not be started";
    const fs::path dir = fs::canonical(pelmarine::test::fresh_test_folder("play_road_window"));
    game_build_folder(dir);
    const std::string frames = std::to_string(kLongPlayFrames);
    Program game("./build/TovikQuestRecomp", dir, dir, {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy"},
                 {"--rom", (dir / "Tovik Quest (USA, Europe).gba").string(), "--bios", (dir / "gba_bios.bin").string(),
                  "--window", "--frames", frames});
    ASSERT_GT(game.pid, 0);
    const int status = game.finish(600);
    const std::string out = read_text(game.out), err = read_text(game.err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(out.find(" frames_presented=" + frames + "\n"), std::string::npos) << out;
    if (!HasFailure()) fs::remove_all(dir);
#endif
}

TEST(PlayRoad, GameTestBuildPlaysThreeThousandFramesFromTheLauncher) {
#ifndef PELMARINE_TEST_GAME
    GTEST_SKIP() << "the test build of the game program needs the shared test data";
#else
    PELMARINE_NEEDS_TESTDATA();
    pelmarine::test::PrivateXServer x;
    if (!x.start("1280x1024x24")) GTEST_SKIP() << "Xvfb could not be started";
    const fs::path dir = fs::canonical(pelmarine::test::fresh_test_folder("play_road_launcher"));
    game_build_folder(dir);
    // The launcher opens on its dashboard with the remembered files; PLAY at (970, 818). The frame
    // dump of the 3,000th frame ends the game, as a frame limit does (frames are dumped as the
    // frame loop presents them: presenting in place is off).
    const fs::path dumps = dir / "frames";
    Program game("./build/TovikQuestRecomp", dir, dir,
                 {"DISPLAY=" + x.display(), "KVT_SCRIPT=wait:3;click:970,818;wait:30", "SDL_AUDIODRIVER=dummy",
                  "PELMARINE_PRESENT_IN_PLACE=0", "PELMARINE_FRAMEDUMP_DIR=" + dumps.string(),
                  "PELMARINE_FRAMEDUMP_START=" + std::to_string(kLongPlayFrames - 1), "PELMARINE_FRAMEDUMP_COUNT=1"});
    ASSERT_GT(game.pid, 0);
    const int status = game.finish(600);
    const std::string out = read_text(game.out), err = read_text(game.err);
    EXPECT_EQ(status, 0) << err;
    char dumped[32];
    std::snprintf(dumped, sizeof dumped, "f_%06d.png", kLongPlayFrames - 1);
    EXPECT_EQ(folder_names(dumps), std::vector<std::string>{dumped}) << err;
    if (!HasFailure()) fs::remove_all(dir);
#endif
}
