// The launcher window of the game program under a private X server, driven by KVT_SCRIPT.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixture/private_x_server.h"
#include "fixture/test_folder.h"
#include "game_program.h"
#include "host/input_config.h"

#include <SDL.h>
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// PNG width and height from the IHDR chunk.
bool png_size(const fs::path& path, uint32_t* w, uint32_t* h) {
    const std::string b = read_text(path);
    if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return false;
    auto be = [&](size_t at) {
        return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
               (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
    };
    *w = be(16);
    *h = be(20);
    return true;
}

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.start()) GTEST_SKIP() << "Xvfb could not be started";
        dir = pelmarine::test::fresh_test_folder("launcher_window");
        fs::copy_file(std::string(PELMARINE_BINARY_DIR) + "/TovikQuestRecomp", dir / "TovikQuestRecomp");
    }
    // Runs the game program bare in its folder with the given extra environment; returns the exit
    // status, -1 when it has not ended within 60 s. Unlike a player's start it keeps the test run's
    // PATH, SDL and translator settings.
    int run(const std::vector<std::string>& extra, const std::vector<std::string>& args = {}) {
        std::vector<std::string> env = {"DISPLAY=" + x.display(), "KVT_TEST_HIDDEN=1"};
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            const bool kept = kv.rfind("PATH=", 0) == 0 || kv.rfind("SDL_", 0) == 0 || kv.rfind("RECOMP_", 0) == 0;
            bool set_by_test = false;
            for (const std::string& e : extra)
                set_by_test = set_by_test || kv.rfind(e.substr(0, e.find('=') + 1), 0) == 0;
            if (kept && !set_by_test) env.push_back(kv);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        int status = -1;
        {
            pelmarine::test::Program program(dir / "TovikQuestRecomp", dir, dir, env, args);
            if (program.pid <= 0) return -1;
            status = program.finish(60);
        }
        out = read_text(dir / "stdout.txt");
        err = read_text(dir / "stderr.txt");
        return status;
    }
    pelmarine::test::PrivateXServer x;
    fs::path dir;
    std::string out, err;
};

// A quit keeps the settings in config.ini (its other sections as they were) and leaves the
// remembered files alone.
TEST_F(LauncherWindow, ScriptShotQuitKeepsTheSettingsAndTheRememberedFiles) {
    const std::string ini = "[KeyMap]\r\nA = 4\r\n[Launcher]\nscale = 2\n";
    std::ofstream(dir / "config.ini", std::ios::binary) << ini;
    std::ofstream(dir / "rom.cfg", std::ios::binary) << "missing.gba\r\n";
    std::ofstream(dir / "bios.cfg", std::ios::binary) << "/nowhere/bios.bin\n";
    const std::string shot = (dir / "shot.png").string();
    ASSERT_EQ(run({"KVT_SCRIPT=wait:2;shot:" + shot + ";quit", "KVT_BOOT_TIMING=1"}), 0) << err;
    EXPECT_NE(err.find("[dbg] script: 3 commands\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[dbg] shot -> " + shot + " ("), std::string::npos) << err;
    EXPECT_NE(err.find("[boot-timing] "), std::string::npos) << err;
    // The marks of a whole launcher session, in order.
    size_t mark = 0;
    for (const char* label : {"rui:run_window:enter", "rui:model+binds_ready", "rui:first_swap", "rui:action_requested",
                              "rui:platform_closed"}) {
        mark = err.find(label, mark);
        EXPECT_NE(mark, std::string::npos) << label << "\n" << err;
    }
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(png_size(shot, &w, &h));
    // The shot is the drawable: the requested 1100 x 880 fits the 1280 x 800 screen less margins.
    const size_t at = err.find("[dbg] shot -> ");
    EXPECT_NE(err.find("(" + std::to_string(w) + "x" + std::to_string(h) + ")", at), std::string::npos) << err;
    const std::string kept = read_text(dir / "config.ini");
    EXPECT_EQ(kept.rfind("[KeyMap]\nA = 4\n\n[Launcher]\n", 0), 0u) << kept;
    EXPECT_NE(kept.find("\nscale = 2\n"), std::string::npos) << kept;
    EXPECT_EQ(read_text(dir / "rom.cfg"), "missing.gba\r\n");
    EXPECT_EQ(read_text(dir / "bios.cfg"), "/nowhere/bios.bin\n");
}

TEST_F(LauncherWindow, FitsForcedUsableBounds) {
    const std::string shot = (dir / "small.png").string();
    ASSERT_EQ(run({"KVT_SCRIPT=shot:" + shot, "KVT_FORCE_USABLE_BOUNDS=1000x700"}), 0) << err;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(png_size(shot, &w, &h)) << err;
    // The requested 1100 x 880 does not fit: the window takes the bounds less a 16-unit margin on
    // each side (no window manager under Xvfb, so no borders).
    EXPECT_EQ(w, 968u);
    EXPECT_EQ(h, 668u);
}

TEST_F(LauncherWindow, ExplicitFlagsAndVariableSkipIt) {
    // No launcher: validation runs and refuses the missing BIOS.
    EXPECT_EQ(run({"KVT_SCRIPT=quit", "PELMARINE_NO_LAUNCHER=1"}), 1);
    EXPECT_EQ(err.find("[dbg]"), std::string::npos) << err;
    EXPECT_EQ(run({"KVT_SCRIPT=quit"}, {"--no-window"}), 1);
    EXPECT_EQ(err.find("[dbg]"), std::string::npos) << err;
    // "--launcher" shows it even so.
    EXPECT_EQ(run({"KVT_SCRIPT=quit", "PELMARINE_NO_LAUNCHER=1"}, {"--launcher"}), 0) << err;
    EXPECT_NE(err.find("[dbg] script: 1 commands"), std::string::npos) << err;
}

// A key rebound in the controller view and a hotkey captured on the settings page reach the files
// the game reads: keybinds.ini beside the program and [KeyMap] of config.ini.
TEST_F(LauncherWindow, ReboundKeysReachTheGamesFiles) {
    std::ofstream(dir / "config.ini", std::ios::binary) << "[Launcher]\nscale = 2\n";
    ASSERT_EQ(
        run({"KVT_SCRIPT=view:controller;wait:2;capbtn:4;wait:2;key:q;wait:2;caphk:0;wait:2;key:F11;wait:2;quit"}), 0)
        << err;
    const std::string keys = read_text(dir / "keybinds.ini");
    EXPECT_NE(keys.find("[player1]\na       = Q\n"), std::string::npos) << keys << err;
    const std::string config = read_text(dir / "config.ini");
    EXPECT_NE(config.find("[KeyMap]\nFullscreen = F11\n"), std::string::npos) << config;
    EXPECT_NE(config.find("[Launcher]\n"), std::string::npos) << config;

    pelmarine::InputConfig game = pelmarine::default_input_config();
    pelmarine::load_input_config(dir.string(), false, 4, game);
    EXPECT_EQ(game.key_bindings[0], SDL_SCANCODE_Q) << "the game's A button";
    EXPECT_EQ(game.key_bindings[1], SDL_SCANCODE_Z) << "the other keys keep their defaults";
    EXPECT_EQ(game.hotkeys[0].keycode, SDLK_F11) << "Fullscreen";
    EXPECT_EQ(game.hotkeys[0].modifiers, 0);
}

TEST_F(LauncherWindow, PickerSelfTest) {
    ASSERT_EQ(run({"RECOMP_UI_PICKER_SELFTEST=1", "PATH=/nonexistent"}), 1);
    EXPECT_EQ(out,
              "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
              "[picker-selftest] builtin_fallback=yes\n");
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// KVT_SMOKE_FRAMES=N draws N frames and then acts as if the window had been closed: the script
// below would take a shot on each of six frames and quit after them.
TEST_F(LauncherWindow, SmokeFramesDrawThatManyFramesThenClose) {
    struct Case {
        const char* value;  // null: not set
        size_t frames;
    } cases[] = {{"1", 1}, {"3", 3}, {"0", 6}, {nullptr, 6}, {"x", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        std::string script;
        for (int i = 1; i <= 6; ++i) script += "shot:" + (dir / ("f" + std::to_string(i) + ".png")).string() + ";";
        std::vector<std::string> env = {"KVT_SCRIPT=" + script};
        if (c.value) env.push_back(std::string("KVT_SMOKE_FRAMES=") + c.value);
        ASSERT_EQ(run(env), 0) << err;
        EXPECT_EQ(count_of(err, "[dbg] shot -> "), c.frames) << err;
        for (size_t i = 1; i <= 6; ++i) {
            EXPECT_EQ(fs::exists(dir / ("f" + std::to_string(i) + ".png")), i <= c.frames) << i;
            fs::remove(dir / ("f" + std::to_string(i) + ".png"));
        }
    }
}

// An RGB picture decoded from a PNG file.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

bool load_png(const fs::path& path, Picture* out) {
    int w = 0, h = 0, n = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> data(stbi_load(path.c_str(), &w, &h, &n, 3), stbi_image_free);
    if (!data) return false;
    out->width = w;
    out->height = h;
    out->rgb.assign(data.get(), data.get() + size_t(w) * size_t(h) * 3);
    return true;
}

// Pixels of which some channel differs by more than the tolerance (the rasteriser may round
// antialiased edges a little differently).
size_t differing_pixels(const Picture& a, const Picture& b, int tolerance) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > tolerance) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// The dashboard and the settings page as a player sees them on a fresh install (no image, no BIOS,
// no desktop file picker), compared with the known-good captures in golden/ (see its README).
// PELMARINE_UPDATE_GOLDEN=1 writes the captures there instead.
TEST_F(LauncherWindow, DashboardAndSettingsLookAsCaptured) {
    fs::copy(std::string(PELMARINE_BINARY_DIR) + "/assets", dir / "assets", fs::copy_options::recursive);
    const fs::path golden = fs::path(PELMARINE_SOURCE_DIR) / "tests/launcher/golden";
    const std::string dash = (dir / "dashboard.png").string(), settings = (dir / "settings.png").string();
    ASSERT_EQ(run({"KVT_SCRIPT=wait:3;shot:" + dash + ";view:settings;wait:3;shot:" + settings + ";quit",
                   "PATH=/nonexistent"}),
              0)
        << err;
    for (const char* name : {"dashboard.png", "settings.png"}) {
        SCOPED_TRACE(name);
        if (const char* update = std::getenv("PELMARINE_UPDATE_GOLDEN"); update && *update == '1') {
            fs::copy_file(dir / name, golden / name, fs::copy_options::overwrite_existing);
            continue;
        }
        Picture want, got;
        ASSERT_TRUE(load_png(golden / name, &want)) << (golden / name);
        ASSERT_TRUE(load_png(dir / name, &got)) << err;
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        const size_t diff = differing_pixels(got, want, 24);
        const size_t allowed = size_t(want.width) * size_t(want.height) / 500;  // 0.2 %
        EXPECT_LE(diff, allowed) << diff << " of " << want.width * want.height
                                 << " pixels differ from the known-good capture; this run's capture: " << (dir / name);
    }
}

}  // namespace
