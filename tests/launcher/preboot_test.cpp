/*
 * Runs the launcher step that comes before the game starts against a scripted window, and checks
 * what it does to the argument list and to config.ini, rom.cfg and bios.cfg. A typical test writes
 * those files, scripts g_window and calls run(), which edits the arguments in place. fake_window
 * stores what it was given in g_window, applies the scripted change and returns the scripted
 * result, so both directions can be checked. In these tests run() is true when the window was
 * shown and quit, and false when the start goes on. g_window is shared, so SetUp resets it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture/test_folder.h"
#include "launcher/preboot/preboot.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Binary mode keeps "\r\n" and "\n" exactly as the test spells them. The temporary stream closes
// at the end of the statement, so the text is in the file before the next call reads it.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

using pelmarine::test::read_text;

// A scripted launcher window: records what it was given and answers with `result`.
struct FakeWindow {
    int calls = 0;
    // Quit is the default, so a test that scripts nothing sees run() return true.
    int result = kLauncherWindowQuit;
    std::string rom_in, out_rom, title;
    RecompLauncherCSettings seen{};
    const RecompLauncherCGameConfig* product = nullptr;
    std::string product_title, bios_verify_message;
    // A plain function pointer, so only lambdas without captures fit. Null leaves the settings as
    // they came in.
    void (*change)(RecompLauncherCSettings*) = nullptr;
};
FakeWindow g_window;

int fake_window(const char* title, RecompLauncherCSettings* settings, const RecompLauncherCGameConfig* config, void*,
                const char* rom_path, char* out, size_t out_size) {
    ++g_window.calls;
    g_window.title = title;
    g_window.rom_in = rom_path;
    // Copied before change runs, so seen holds what the launcher step passed in and not the
    // player's edits.
    g_window.seen = *settings;
    g_window.product_title = config->title;
    EXPECT_EQ(config->verify_bios != nullptr, true);
    EXPECT_STREQ(config->system_id, "gba");
    if (g_window.change) g_window.change(settings);
    // An empty out_rom writes an empty string, which stands for no cartridge chosen. A path longer
    // than the buffer is cut short but still terminated.
    std::snprintf(out, out_size, "%s", g_window.out_rom.c_str());
    return g_window.result;
}

class Preboot : public ::testing::Test {
protected:
    // The variable is cleared here as well as in TearDown, since one set in the developer's own
    // shell would otherwise suppress the window.
    void SetUp() override {
        g_window = FakeWindow{};
        ::unsetenv("PELMARINE_NO_LAUNCHER");
        dir = pelmarine::test::fresh_test_folder("preboot");
        options.title = "Tovik Quest";
        // It must not be empty: only with a digest does PLAY write rom.cfg, as the end of
        // PlayAppendsChoicesAndWritesFiles shows.
        options.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";  // the window's verdict is the fake's
        options.assist_default = 1;
        options.fast_forward_default = 4;
    }
    void TearDown() override { ::unsetenv("PELMARINE_NO_LAUNCHER"); }
    // Puts a program path inside dir in front. The folder of that first argument is where the
    // settings and remembered files are looked up, so this is what ties a run to the test's files.
    Args args(Args rest) const {
        rest.insert(rest.begin(), (dir / "TovikQuestRecomp").string());
        return rest;
    }
    bool run(Args& a) { return pelmarine_launcher_preboot_with(a, options, fake_window); }
    fs::path dir;
    pelmarine::RunOptions options;
};

TEST_F(Preboot, SkipRules) {
    struct Case {
        const char* what;
        Args in;
        const char* env;  // PELMARINE_NO_LAUNCHER, or null for unset
        bool shown;
        // Arguments expected afterwards, without the program path. --launcher and --no-launcher
        // are taken out, while the game's own flags stay in their order.
        Args out;
    };
    // The rows fix the precedence: a flag such as --rom skips the window even beside --launcher,
    // and --launcher in turn beats both --no-launcher and the variable. A variable of "0" or ""
    // counts as unset. Flags are compared whole, so "--frames=5" does not skip although "--frames"
    // "5" does.
    const Case cases[] = {
        {"bare start", {}, nullptr, true, {}},
        {"--launcher with --rom", {"--launcher", "--rom", "x.gba"}, nullptr, false, {"--rom", "x.gba"}},
        {"each explicit flag", {"--frames", "5"}, nullptr, false, {"--frames", "5"}},
        {"--no-window", {"--no-window"}, nullptr, false, {"--no-window"}},
        {"--tcp", {"--tcp", "9000"}, nullptr, false, {"--tcp", "9000"}},
        {"--dump-png", {"--dump-png", "a"}, nullptr, false, {"--dump-png", "a"}},
        {"joined value is not exact", {"--frames=5"}, nullptr, true, {"--frames=5"}},
        {"--no-launcher", {"--scale", "2", "--no-launcher"}, nullptr, false, {"--scale", "2"}},
        {"variable set", {}, "1", false, {}},
        {"variable 0", {}, "0", true, {}},
        {"variable empty", {}, "", true, {}},
        {"--launcher beats the variable", {"--launcher"}, "yes", true, {}},
        {"--launcher beats --no-launcher", {"--no-launcher", "--launcher"}, nullptr, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a new window per row the call count would add up across rows.
        g_window = FakeWindow{};
        if (c.env) ::setenv("PELMARINE_NO_LAUNCHER", c.env, 1);
        else ::unsetenv("PELMARINE_NO_LAUNCHER");
        Args a = args(c.in);
        EXPECT_EQ(run(a), c.shown);  // the fake window quits
        EXPECT_EQ(g_window.calls, c.shown ? 1 : 0);
        EXPECT_EQ(a, args(c.out));
    }
    // An active netplay session skips the launcher too.
    auto session = std::make_shared<pelmarine::GbaNetplaySession>();
    // The last row left the variable unset and no flag is passed, so the session is the only thing
    // that can keep the window away.
    session->active = 1;
    options.netplay_session = session;
    g_window = FakeWindow{};
    Args a = args({});
    EXPECT_FALSE(run(a));
    EXPECT_EQ(g_window.calls, 0);
}

TEST_F(Preboot, SavedSkipSettingAppendsOnlySettingFlags) {
    write_text(dir / "config.ini", "[Launcher]\nskip_launcher = 1\nscale = 4\n");
    // Any existing file will do as the remembered cartridge, so config.ini names itself. The
    // expected arguments still hold no --rom.
    write_text(dir / "rom.cfg", (dir / "config.ini").string() + "\n");
    Args a = args({});
    EXPECT_FALSE(run(a));
    EXPECT_EQ(g_window.calls, 0);
    // Only the scale comes from the file. Volume 100, linear filter 0 and the raw screen are the
    // defaults for keys the file lacks.
    EXPECT_EQ(a, args({"--scale", "4", "--volume", "100", "--linear-filter", "0", "--screen", "raw"}));

    // "--launcher" shows it all the same.
    a = args({"--launcher"});
    EXPECT_TRUE(run(a));
    EXPECT_EQ(g_window.calls, 1);

    // So does a switched-on ROM patch of a game that offers patches: only the launcher prepares
    // the patched image.
    write_text(dir / "config.ini",
               "[Launcher]\nskip_launcher = 1\nrom_patch_enabled = 1\nrom_patch_path = /p/fix.ips\n");
    options.rom_patch_supported = true;
    a = args({});
    EXPECT_TRUE(run(a));
    EXPECT_EQ(g_window.calls, 2);
    // Same file, but the game no longer offers patches: the saved switch is ignored, the skip
    // works again and the count stays at 2.
    options.rom_patch_supported = false;
    a = args({});
    EXPECT_FALSE(run(a));
    EXPECT_EQ(g_window.calls, 2);
}

// Without remembered files the game's TOML names the cartridge and the BIOS; a remembered file
// that exists wins over it.
TEST_F(Preboot, GameTomlFillsWhatTheRememberedFilesDoNotGive) {
    options.config_name = "game.toml";
    // A relative path is joined to the program's folder and tidied, so "carts/../cart.gba" becomes
    // cart.gba in dir although neither name exists. The absolute BIOS path passes through
    // unchanged.
    write_text(dir / "game.toml", "[rom]\npath = \"carts/../cart.gba\"\n[bios]\npath = \"/abs/bios.bin\"\n");
    Args a = args({});
    EXPECT_TRUE(run(a));
    EXPECT_EQ(g_window.rom_in, (dir / "cart.gba").string());
    EXPECT_STREQ(g_window.seen.bios_path, "/abs/bios.bin");

    // Only the cartridge gets a remembered file here, so the BIOS still comes from the TOML: each
    // path falls back on its own.
    write_text(dir / "mine.gba", "rom");
    write_text(dir / "rom.cfg", "mine.gba\n");
    a = args({});
    EXPECT_TRUE(run(a));
    EXPECT_EQ(g_window.rom_in, fs::canonical(dir / "mine.gba").string());
    EXPECT_STREQ(g_window.seen.bios_path, "/abs/bios.bin");
}

// Closing the window without PLAY keeps the player's settings as PLAY does ([Launcher] rewritten,
// the other sections kept), appends nothing and leaves the remembered files alone.
TEST_F(Preboot, QuitKeepsTheSettingsAndLeavesTheRememberedFiles) {
    // Mixes CRLF and LF and adds a line without "=", to show what the rewrite does with a file
    // edited by hand.
    const std::string ini = "[KeyMap]\r\nA = 4\r\n[Launcher]\nscale = 3\nodd line\n";
    write_text(dir / "config.ini", ini);
    write_text(dir / "game.gba", "rom");
    write_text(dir / "rom.cfg", "game.gba\r\n");
    write_text(dir / "bios.cfg", "/nowhere/bios.bin\n");
    g_window.change = [](RecompLauncherCSettings* s) {
        s->window_scale = 2;
        s->volume = 75;
    };
    Args a = args({});
    EXPECT_TRUE(run(a));
    EXPECT_EQ(a, args({}));
    const std::string kept = read_text(dir / "config.ini");
    // rfind with position 0 tests for a prefix. The kept section comes out with LF endings and a
    // blank line before [Launcher].
    EXPECT_EQ(kept.rfind("[KeyMap]\nA = 4\n\n[Launcher]\n", 0), 0u) << kept;
    // The line breaks on both sides make each entry match a whole line, not the tail of a longer
    // key or the start of a longer value.
    for (const char* line : {"\nscale = 2\n", "\nvolume = 75\n", "\nskip_launcher = 0\n"}) {
        EXPECT_NE(kept.find(line), std::string::npos) << line << " in\n" << kept;
    }
    // Unlike config.ini, this file keeps its CRLF, which shows it was not rewritten at all.
    EXPECT_EQ(read_text(dir / "rom.cfg"), "game.gba\r\n");
    EXPECT_EQ(read_text(dir / "bios.cfg"), "/nowhere/bios.bin\n");
    EXPECT_EQ(g_window.rom_in, fs::canonical(dir / "game.gba").string());
    EXPECT_EQ(g_window.title, "Tovik Quest \u2014 Launcher");
    EXPECT_EQ(g_window.seen.bios_path[0], '\0');  // remembered BIOS does not exist
    // 3 is the value from the file; the change to 2 came after seen was copied.
    EXPECT_EQ(g_window.seen.window_scale, 3);

    // Relaunch and window failure: nothing saved or appended.
    for (int result : {kLauncherWindowFailed, kLauncherWindowRelaunch}) {
        // The path and the volume of 10 are bait: if either result were handled like PLAY or quit,
        // they would turn up in the arguments or in config.ini.
        g_window.result = result;
        g_window.out_rom = "/x.gba";
        g_window.change = [](RecompLauncherCSettings* s) { s->volume = 10; };
        a = args({"--launcher"});
        EXPECT_FALSE(run(a));
        EXPECT_EQ(a, args({}));
        EXPECT_EQ(read_text(dir / "config.ini"), kept);
    }

    // A settings file that cannot be read is not replaced by the launcher's settings.
    fs::remove(dir / "config.ini");
    // A folder under the file's name exists but cannot be read as a file, even when the tests run
    // as root, where removing read permission would not help.
    fs::create_directories(dir / "config.ini");
    g_window = FakeWindow{};
    a = args({});
    EXPECT_TRUE(run(a));
    EXPECT_TRUE(fs::is_directory(dir / "config.ini"));
}

TEST_F(Preboot, RememberedPathsWithLfAndCrlf) {
    write_text(dir / "game.gba", "rom");
    write_text(dir / "bios.bin", "bios");
    // Only the first line counts, and blanks, tabs and a CR at its end are trimmed. Relative names
    // are taken from the folder of the .cfg file, and a path to nothing gives an empty string.
    struct Case {
        std::string text;
        std::string expect;
    } cases[] = {
        {"game.gba\n", fs::canonical(dir / "game.gba").string()},
        {"game.gba\r\n", fs::canonical(dir / "game.gba").string()},
        {"game.gba \t\r\nsecond\n", fs::canonical(dir / "game.gba").string()},
        {(dir / "bios.bin").string() + "\r\n", fs::canonical(dir / "bios.bin").string()},
        {"missing.gba\r\n", ""},
        {"\n", ""},
    };
    for (const auto& c : cases) {
        write_text(dir / "rom.cfg", c.text);
        EXPECT_EQ(launcher_remembered_path((dir / "rom.cfg").string()), c.expect) << c.text;
    }
    EXPECT_EQ(launcher_remembered_path((dir / "none.cfg").string()), "");
}

// A remembered path too long for the launcher's fields is not handed over cut short.
TEST_F(Preboot, RememberedPathTooLongForTheLauncherCountsAsNone) {
    // Adds folders with 100-letter names, each short enough for the file system, until the path
    // has at least 520 characters. From a dir of 30 characters the lengths run 131, 232, 333, 434
    // and 535, where it stops.
    fs::path deep = dir;
    while (deep.string().size() < 520) deep /= std::string(100, 'd');
    fs::create_directories(deep);
    write_text(deep / "game.gba", "rom");
    write_text(deep / "bios.bin", "bios");
    write_text(dir / "rom.cfg", (deep / "game.gba").string() + "\n");
    write_text(dir / "bios.cfg", (deep / "bios.bin").string() + "\n");
    // Shows that reading the file still yields the full path, so the empty values seen by the
    // window come from the length limit and not from a failed lookup.
    ASSERT_EQ(launcher_remembered_path((dir / "rom.cfg").string()), (deep / "game.gba").string());
    Args a = args({});
    EXPECT_TRUE(run(a));
    EXPECT_EQ(g_window.rom_in, "");
    EXPECT_STREQ(g_window.seen.bios_path, "");
}

TEST_F(Preboot, PlayAppendsChoicesAndWritesFiles) {
    write_text(dir / "config.ini", "[KeyMap]\nA = 4\n\n[Launcher]\nscale = 2\nvolume = 70\n");
    write_text(dir / "game.gba", "rom");
    g_window.result = kLauncherWindowPlay;
    g_window.out_rom = (dir / "game.gba").string();
    // Mixes valid choices with out-of-range ones. The fullscreen value 7 is saved as 0, the speed
    // of 40 is saved as 10, and screen kind 3 is spelled "backlit" in both the arguments and the
    // file.
    g_window.change = [](RecompLauncherCSettings* s) {
        s->window_scale = 5;
        s->fullscreen_mode = 7;  // out of range: off
        s->screen_kind = 3;
        s->ff_speed = 40;
        s->volume = 55;
        std::snprintf(s->bios_path, sizeof s->bios_path, "/b/bios.bin");
    };
    Args a = args({"--save", "s.sav"});
    EXPECT_FALSE(run(a));
    // Scale and volume come from config.ini; the rest of what the window sees comes from defaults,
    // since the file has no keys for it.
    EXPECT_EQ(g_window.seen.window_scale, 2);
    EXPECT_EQ(g_window.seen.volume, 70);
    EXPECT_EQ(g_window.seen.output_method, 2);
    EXPECT_EQ(g_window.seen.audio_rate_hz, 32768);
    EXPECT_EQ(g_window.seen.assist_enabled, 1);  // the game's default
    EXPECT_EQ(g_window.seen.ff_speed, 4);
    // Index 0 is rewind and index 1 is fast forward, as the saved assist_rewind_key = 30 and
    // assist_fast_pad = 111 show.
    EXPECT_EQ(g_window.seen.assist_keys[0], 30);
    EXPECT_EQ(g_window.seen.assist_pads[1], 111);
    // The player's own arguments stay in front and the choices follow in a fixed order. Comparing
    // the whole list also shows that no fullscreen flag was added.
    EXPECT_EQ(a, args({"--save", "s.sav", "--rom", (dir / "game.gba").string(), "--bios", "/b/bios.bin", "--scale", "5",
                       "--volume", "55", "--linear-filter", "0", "--screen", "backlit"}));
    EXPECT_EQ(read_text(dir / "rom.cfg"), (dir / "game.gba").string() + "\n");
    EXPECT_EQ(read_text(dir / "bios.cfg"), "/b/bios.bin\n");
    // Compared in full, so adding, renaming or reordering a saved setting means changing this text
    // too. The [KeyMap] section must come through untouched.
    EXPECT_EQ(read_text(dir / "config.ini"),
              "[KeyMap]\nA = 4\n\n[Launcher]\nscale = 5\nfullscreen = 0\nlinear_filter = 0\nsharp_filter = 0\n"
              "affine_filter = 0\nscreen = backlit\nvolume = 55\nskip_launcher = 0\nwidescreen = 0\naspect_index = 0\n"
              "adaptive_view = 0\nnetplay_view = 0\ngyro_sensitivity = 1\nassist_tools = 1\n"
              "assist_fast_forward_multiplier = 10\nassist_rewind_key = 30\nassist_fast_key = 31\n"
              "assist_rewind_pad = 109\nassist_fast_pad = 111\nrom_patch_enabled = 0\nrom_patch_path = \n");

    // A build without a digest verifies no cartridge: PLAY hands it on but does not remember it.
    fs::remove(dir / "rom.cfg");
    // The scripted window still answers PLAY with the same cartridge, so the digest is the only
    // difference from the run before.
    options.rom_sha1 = "";
    a = args({});
    EXPECT_FALSE(run(a));
    EXPECT_EQ(a[1], "--rom");
    EXPECT_FALSE(fs::exists(dir / "rom.cfg"));
    EXPECT_EQ(read_text(dir / "bios.cfg"), "/b/bios.bin\n");
}

TEST_F(Preboot, PlayWithPatchedImageKeepsTheCartridgeRemembered) {
    options.rom_patch_supported = true;
    g_window.result = kLauncherWindowPlay;
    g_window.out_rom = "/cache/patched.gba";
    g_window.change = [](RecompLauncherCSettings* s) {
        s->rom_patch_enabled = 1;
        std::snprintf(s->rom_patch_path, sizeof s->rom_patch_path, "/p/fix.ips");
        std::snprintf(s->patch_source_rom, sizeof s->patch_source_rom, "/carts/original.gba");
        std::snprintf(s->patched_rom_sha1, sizeof s->patched_rom_sha1, "%s", std::string(40, 'a').c_str());
        std::snprintf(s->patched_rom_crc32, sizeof s->patched_rom_crc32, "0badf00d");
    };
    Args a = args({});
    EXPECT_FALSE(run(a));
    // The test does not create this folder; the launcher step does, for a game that offers
    // patches.
    EXPECT_TRUE(fs::is_directory(dir / "mods" / "rom-patches"));
    // The six arguments right after the program path. The digests of the patched image go along
    // with it, and the setting flags that follow are left out of the comparison.
    EXPECT_EQ(Args(a.begin() + 1, a.begin() + 7),
              (Args{"--rom", "/cache/patched.gba", "--rom-sha1", std::string(40, 'a'), "--rom-crc32", "0badf00d"}));
    // Remembering the patched image instead would make the next start apply the patch to an image
    // that already has it.
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/carts/original.gba\n");
    EXPECT_NE(read_text(dir / "config.ini").find("rom_patch_enabled = 1\nrom_patch_path = /p/fix.ips\n"),
              std::string::npos);

    // A patch path with a line break is not kept: the patch is switched off.
    g_window.change = [](RecompLauncherCSettings* s) {
        // Written as it is, the path would split into "rom_patch_path = /p/a" and a stray line
        // "b.ips".
        s->rom_patch_enabled = 1;
        std::snprintf(s->rom_patch_path, sizeof s->rom_patch_path, "/p/a\nb.ips");
    };
    a = args({});
    EXPECT_FALSE(run(a));
    EXPECT_NE(read_text(dir / "config.ini").find("rom_patch_enabled = 0\nrom_patch_path = \n"), std::string::npos);
}

TEST_F(Preboot, UnwritableFilesAreReportedAndStartGoesOn) {
    fs::create_directory(dir / "rom.cfg");  // a folder where the file should be
    g_window.result = kLauncherWindowPlay;
    g_window.out_rom = "/x.gba";
    Args a = args({});
    // Capturing starts just before the run and ends before the checks, so err holds only what the
    // launcher step printed.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run(a));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[pelmarine:launcher] could not write " + (dir / "rom.cfg").string()), std::string::npos) << err;
    // The failed write costs only the remembering: the chosen cartridge still reaches the game.
    EXPECT_EQ(a[1], "--rom");
    EXPECT_TRUE(fs::is_directory(dir / "rom.cfg"));
}

// A settings file that exists but cannot be read is not replaced, and says so in one line, even
// for a game with a solar sensor, whose [Solar] section lives in the same file.
TEST_F(Preboot, UnreadableSettingsFileIsReportedOnce) {
    fs::create_directory(dir / "config.ini");  // exists, cannot be read as a file
    options.solar_sensor = true;
    g_window.result = kLauncherWindowPlay;
    g_window.out_rom = "/x.gba";
    Args a = args({});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run(a));
    const std::string err = testing::internal::GetCapturedStderr();
    // Counting line breaks catches a second message from saving [Solar] after the [Launcher] save
    // has already complained.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find((dir / "config.ini").string()), std::string::npos) << err;
    // For a folder this means no entries, so nothing was written inside it either.
    EXPECT_TRUE(fs::is_empty(dir / "config.ini"));
    EXPECT_EQ(a[1], "--rom");
}

TEST_F(Preboot, BaseFolderWithoutParentIsTheWorkingFolder) {
    // The working folder is process-wide, so it is put back before the check.
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    write_text(dir / "config.ini", "[Launcher]\nskip_launcher = 1\nvolume = 12\n");
    // Built by hand because args() would put a folder in front. A bare name has no parent, so
    // config.ini must be found in the working folder.
    Args a = {"TovikQuestRecomp"};
    EXPECT_FALSE(pelmarine_launcher_preboot_with(a, options, fake_window));
    fs::current_path(old);
    // The list is the program, --scale and its value, then --volume and its value, so index 4
    // holds the 12 from the file.
    EXPECT_EQ(a[4], "12");
}

}  // namespace
