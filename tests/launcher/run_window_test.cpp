// The run window over the real GUI under a private X server: a scripted click on PLAY hands the
// chosen image and the settings back. The window runs in a child process, which leaves with _exit
// so that the display libraries' allocations at exit are not reported as leaks.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/private_x_server.h"
#include "fixture/test_folder.h"
#include "launcher/model/remembered_paths.h"
#include "launcher/window/run_window.h"

namespace {

namespace fs = std::filesystem;

struct WindowOutcome {
    int result = -1;
    char rom[512] = {};
    int volume = -1;
    int netplay_start0 = -1;
    int relaunch_exe = -1;  // recomp_launcher_relaunch_exe afterwards
};

class RunWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.start()) GTEST_SKIP() << "Xvfb is not available";
        dir = pelmarine::test::fresh_test_folder("run_window");
        rom = (dir / "game.gba").string();
        pelmarine::test::write_text(rom, std::string(4096, '\x11'));
        std::memset(&product, 0, sizeof product);
        launcher_profile_apply(&product, "GAME BOY ADVANCE");
        product.title = "Window Test";
        product.bios_used = 0;  // PLAY needs only the image
        config_ini = (dir / "config.ini").string();
        keybinds = (dir / "keybinds.ini").string();
        product.config_ini_path = config_ini.c_str();
        product.keybinds_path = keybinds.c_str();
    }

    // Runs the window in a child with the script; the child reports through a pipe. env holds
    // "NAME=value" to set or "NAME" to unset before the window runs; out_size is the size the
    // window is told its output buffer has.
    WindowOutcome run(const std::string& script, const std::vector<std::string>& env = {},
                      size_t out_size = sizeof(WindowOutcome::rom)) {
        int fds[2];
        WindowOutcome outcome;
        if (pipe(fds) != 0) return outcome;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            ::setenv("DISPLAY", server.display().c_str(), 1);
            ::setenv("KVT_SCRIPT", script.c_str(), 1);
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("SDL_VIDEODRIVER");
            for (const std::string& e : env) {
                const size_t eq = e.find('=');
                if (eq == std::string::npos) ::unsetenv(e.c_str());
                else ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            fs::current_path(dir);
            lm_set_program_folder(dir.c_str());  // nothing is remembered beside the test program
            RecompLauncherCSettings settings{};
            settings.volume = 70;
            settings.netplay_start[0] = 9;
            WindowOutcome o;
            std::memset(o.rom, 'x', sizeof o.rom - 1);
            o.result =
                recomp_launcher_run_window("Window Test", &settings, &product, nullptr, rom.c_str(), o.rom, out_size);
            char exe[64];
            o.relaunch_exe = recomp_launcher_relaunch_exe(exe, sizeof exe);
            o.volume = settings.volume;
            o.netplay_start0 = settings.netplay_start[0];
            const ssize_t written = write(fds[1], &o, sizeof o);
            _exit(written == sizeof o ? 0 : 1);
        }
        close(fds[1]);
        const ssize_t got = read(fds[0], &outcome, sizeof outcome);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (got != sizeof outcome) outcome.result = -1;
        return outcome;
    }

    pelmarine::test::PrivateXServer server;
    fs::path dir;
    std::string rom, config_ini, keybinds;
    RecompLauncherCGameConfig product;
};

TEST_F(RunWindow, PlayHandsTheImageAndSettingsBack) {
    const std::string shot = (dir / "before.png").string();
    const WindowOutcome o = run("wait:3;shot:" + shot + ";click:970,706;wait:2");
    ASSERT_EQ(o.result, kLauncherWindowPlay);
    EXPECT_EQ(std::string(o.rom), rom);
    EXPECT_EQ(o.volume, 70);
    EXPECT_EQ(o.netplay_start0, 0);  // the model starts without a pending match
    // No digest is configured: the panel calls the image "not recognized", so it is not remembered.
    EXPECT_FALSE(fs::exists(dir / "rom.cfg"));
}

TEST_F(RunWindow, QuitClearsTheMatchStartAndHandsNoImage) {
    const WindowOutcome o = run("wait:2;quit");
    ASSERT_EQ(o.result, kLauncherWindowQuit);
    EXPECT_EQ(o.rom[0], 'x') << "no image is handed out";
    EXPECT_EQ(o.netplay_start0, 0);
    EXPECT_EQ(o.relaunch_exe, 0);
    EXPECT_FALSE(fs::exists(dir / "config.ini"));  // this product keeps no settings INI of the launcher's
}

TEST_F(RunWindow, PlayWithNoRoomForThePathStillPlays) {
    const WindowOutcome o = run("wait:3;click:970,706;wait:2", {}, 0);
    ASSERT_EQ(o.result, kLauncherWindowPlay);
    EXPECT_EQ(o.rom[0], 'x');
    EXPECT_EQ(o.relaunch_exe, 0);
}

// Without a window (no display, or the picker self-test instead) the caller's settings stay as
// they were and nothing is handed out.
TEST_F(RunWindow, NoWindowIsAFailureThatChangesNothing) {
    const struct {
        const char* what;
        std::vector<std::string> env;
    } cases[] = {
        {"no display", {"DISPLAY"}},
        {"picker self-test", {"RECOMP_UI_PICKER_SELFTEST=1", "PATH=/nonexistent"}},
    };
    for (const auto& c : cases) {
        const WindowOutcome o = run("quit", c.env);
        EXPECT_EQ(o.result, kLauncherWindowFailed) << c.what;
        EXPECT_EQ(o.rom[0], 'x') << c.what;
        EXPECT_EQ(o.volume, 70) << c.what;
        EXPECT_EQ(o.netplay_start0, 9) << c.what;
    }
}

}  // namespace
