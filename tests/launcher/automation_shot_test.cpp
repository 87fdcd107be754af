// The script's shot command in a hidden launcher window on a private X server: an RGB PNG of the
// drawable, top row first; nothing before the drawable has a size.
#include <gtest/gtest.h>

#include <SDL_opengl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fixture/private_x_server.h"
#include "fixture/test_folder.h"
#include "launcher/automation/automation.h"
#include "launcher/model/model_ops.h"
#include "launcher/platform/pictures.h"
#include "launcher/platform/platform.h"

namespace {

namespace fs = std::filesystem;

TEST(LauncherShot, DrawableIsSavedAsRgbPngTopRowFirst) {
    pelmarine::test::PrivateXServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not be started";
    const fs::path dir = pelmarine::test::fresh_test_folder("launcher_shot");
    const std::string early = (dir / "early.png").string(), shot = (dir / "shot.png").string();
    const std::string report = (dir / "report.txt").string();

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("KVT_SCRIPT", ("shot:" + early + ";shot:" + shot).c_str(), 1);
        setenv("KVT_TEST_HIDDEN", "1", 1);
        LauncherPlatform platform;
        if (!launcher_platform_open(&platform, "shot", 96, 64)) _exit(3);
        auto model = std::make_unique<LauncherModel>();
        launcher_debug_init();
        // Before the drawable has a size the shot does nothing.
        LauncherPlatform unsized = platform;
        unsized.drawable_width = 0;
        launcher_debug_step(&unsized, model.get());
        // Top half red, bottom half blue (OpenGL counts rows from the bottom).
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, platform.drawable_width, platform.drawable_height / 2);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        launcher_debug_step(&platform, model.get());
        FILE* out = std::fopen(report.c_str(), "w");
        if (!out) _exit(4);
        std::fprintf(out, "%d %d\n", platform.drawable_width, platform.drawable_height);
        std::fclose(out);
        _exit(0);  // no exit handlers: the display libraries' leftovers are not this test's subject
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "no launcher window";

    EXPECT_FALSE(fs::exists(early));
    int dw = 0, dh = 0;
    ASSERT_EQ(std::sscanf(pelmarine::test::read_text(report).c_str(), "%d %d", &dw, &dh), 2);
    const std::string bytes = pelmarine::test::read_text(shot);
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[25], 2) << "colour type: RGB without alpha";
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, dw);
    EXPECT_EQ(h, dh);
    auto at = [&](int px_x, int px_y) { return px + (size_t(px_y) * size_t(w) + size_t(px_x)) * 4; };
    EXPECT_EQ(at(0, 0)[0], 255);
    EXPECT_EQ(at(0, 0)[2], 0);
    EXPECT_EQ(at(w - 1, h - 1)[0], 0);
    EXPECT_EQ(at(w - 1, h - 1)[2], 255);
    launcher_image_free(px);
}

}  // namespace
