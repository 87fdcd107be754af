// The launcher window's frame loop in this process under a private X server: KVT_SMOKE_FRAMES
// over the launcher shown before the game and over a running game. The window runs in a child
// process, which leaves with _exit so that the display libraries' allocations at exit are not
// reported as leaks.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fixture/private_x_server.h"
#include "fixture/test_folder.h"
#include "launcher/gui/backend.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/model/remembered_paths.h"
#include "launcher/netplay/mod_records.h"
#include "launcher/platform/platform.h"
#include "launcher/window/run_window.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int result = -1;
    int frames = -1;
};

class SmokeFrames : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.start()) GTEST_SKIP() << "Xvfb is not available";
        dir = pelmarine::test::fresh_test_folder("gui_window");
        rom = (dir / "game.gba").string();
        pelmarine::test::write_text(rom, std::string(4096, '\x22'));
    }

    // Runs the window with KVT_SMOKE_FRAMES=frames and a script that would take a shot on each of
    // eight frames; the frames drawn are the shots taken.
    Outcome run(int frames, bool over_running_game) {
        int fds[2];
        Outcome outcome;
        if (pipe(fds) != 0) return outcome;
        std::string script;
        for (int i = 0; i < 8; ++i) script += "shot:" + (dir / ("s" + std::to_string(i) + ".png")).string() + ";";
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            ::setenv("DISPLAY", server.display().c_str(), 1);
            ::setenv("KVT_SCRIPT", script.c_str(), 1);
            ::setenv("KVT_SMOKE_FRAMES", std::to_string(frames).c_str(), 1);
            ::setenv("KVT_TEST_HIDDEN", "1", 1);
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("SDL_VIDEODRIVER");
            fs::current_path(dir);
            lm_set_program_folder(dir.c_str());
            RecompLauncherCGameConfig product;
            std::memset(&product, 0, sizeof product);
            launcher_profile_apply(&product, "GAME BOY ADVANCE");
            product.title = "Smoke";
            product.bios_used = 0;
            product.settings_preloaded = over_running_game ? 1 : 0;
            const std::string config = (dir / "config.ini").string(), keys = (dir / "keybinds.ini").string();
            product.config_ini_path = config.c_str();
            product.keybinds_path = keys.c_str();
            RecompLauncherCSettings settings{};
            char out_rom[512] = {};
            Outcome o;
            o.result =
                recomp_launcher_run_window("Smoke", &settings, &product, nullptr, rom.c_str(), out_rom, sizeof out_rom);
            o.frames = 0;
            for (int i = 0; i < 8; ++i) o.frames += fs::exists(dir / ("s" + std::to_string(i) + ".png")) ? 1 : 0;
            const ssize_t written = write(fds[1], &o, sizeof o);
            _exit(written == sizeof o ? 0 : 1);
        }
        close(fds[1]);
        const ssize_t got = read(fds[0], &outcome, sizeof outcome);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (got != sizeof outcome) outcome.result = -1;
        for (int i = 0; i < 8; ++i) fs::remove(dir / ("s" + std::to_string(i) + ".png"));
        return outcome;
    }

    pelmarine::test::PrivateXServer server;
    fs::path dir;
    std::string rom;
};

// Closing after the smoke frames quits, or resumes the game the launcher was shown over.
TEST_F(SmokeFrames, DrawExactlyThatManyFramesThenActAsClosed) {
    struct Case {
        int frames;
        bool over_running_game;
        int result;
    } cases[] = {{3, false, kLauncherWindowQuit}, {3, true, kLauncherWindowPlay}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + (c.over_running_game ? " over a running game" : ""));
        const Outcome o = run(c.frames, c.over_running_game);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.frames, c.frames);
    }
}

// What the frame loop handed back, run in a child over a model that `arrange` prepares.
struct LoopOutcome {
    int result = -1;
    char status[256] = {};
};

LoopOutcome run_loop(const std::string& display, const std::string& script, int smoke_frames,
                     void (*arrange)(LauncherModel*), const fs::path& err_file) {
    int fds[2];
    LoopOutcome outcome;
    if (pipe(fds) != 0) return outcome;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, 2);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("KVT_SCRIPT", script.c_str(), 1);
        ::setenv("KVT_SMOKE_FRAMES", std::to_string(smoke_frames).c_str(), 1);
        ::setenv("KVT_TEST_HIDDEN", "1", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("SDL_VIDEODRIVER");
        LoopOutcome o;
        LauncherPlatform platform{};
        if (launcher_platform_open(&platform, "Loop", 640, 480)) {
            auto model = std::make_unique<LauncherModel>();
            launcher_model_init(model.get(), nullptr, nullptr, nullptr);
            arrange(model.get());
            const LauncherTheme theme = launcher_theme_for_system("gba");
            o.result = launcher_backend_run(&platform, model.get(), &theme);
            std::memcpy(o.status, model->status_text, sizeof o.status);
            launcher_platform_close(&platform);
        }
        const ssize_t written = write(fds[1], &o, sizeof o);
        _exit(written == sizeof o ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], &outcome, sizeof outcome);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    if (got != sizeof outcome) outcome.result = -1;
    return outcome;
}

// A model that already holds an action when the loop starts draws no frame and hands it back.
TEST_F(SmokeFrames, AnActionChosenBeforeTheLoopDrawsNoFrame) {
    const std::string shot = (dir / "never.png").string();
    const LoopOutcome o = run_loop(
        server.display(), "shot:" + shot, 0, [](LauncherModel* m) { m->exit_code = kLauncherExitRelaunch; },
        dir / "err.txt");
    EXPECT_EQ(o.result, kLauncherBackendRelaunch);
    EXPECT_FALSE(fs::exists(shot)) << "a frame was drawn";
}

// Closing the launcher over a running game resumes it even when the mods refuse to prepare the
// launch; the refusal is kept in the status line and printed.
TEST_F(SmokeFrames, ClosingOverARunningGameResumesAndReportsARefusedPreparation) {
    static RecompLauncherCModCallbacks mods{};
    mods.prepare_launch = [](void*, const char*) { return 0; };
    mods.last_error = [](void*) { return "Package \"speedrun\" is missing a file."; };
    const fs::path err = dir / "err.txt";
    const LoopOutcome o = run_loop(
        server.display(), "wait:10", 1,
        [](LauncherModel* m) {
            m->settings_preloaded = true;
            m->mods = &mods;
        },
        err);
    EXPECT_EQ(o.result, kLauncherBackendPlay);
    EXPECT_STREQ(o.status, "Package \"speedrun\" is missing a file.");
    const std::string printed = pelmarine::test::read_text(err);
    EXPECT_NE(printed.find("[pelmarine:launcher] Package \"speedrun\" is missing a file.\n"), std::string::npos)
        << printed;
}

}  // namespace
