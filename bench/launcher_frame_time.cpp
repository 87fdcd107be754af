// Launcher frame time: the dashboard of the Game Boy Advance product drawn frame after frame under
// a private X server (Xvfb, software OpenGL): ImGui's frame, the launcher's views, rendering and
// the buffer swap, finished with glFinish. The frame loop's wait for events is not counted.
// Usage: bench_launcher_frame_time [frames] [view]
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "launcher/gui/backend.h"
#include "launcher/gui/fonts.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/platform/platform.h"
#include "launcher/window/run_window.h"
#include "tests/fixture/private_x_server.h"

// Times each pass of one loop with a steady clock and prints the first pass apart from the median,
// 95th percentile and worst of the rest. The X server has to run before the window opens, and the
// window before ImGui's two back ends, which take its handle and GL context. Model and theme are
// set up once and reused by every frame. The frame count is raised to at least 1, so a zero or
// non-numeric argument still leaves a first sample to read.
int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int view = argc > 2 ? std::atoi(argv[2]) : 0;
    pelmarine::test::PrivateXServer x;
    if (!x.start()) {
        std::fprintf(stderr, "bench_launcher_frame_time: Xvfb could not be started\n");
        return 1;
    }
    // Has to precede the window's opening: SDL picks its X display from this variable.
    setenv("DISPLAY", x.display().c_str(), 1);
    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, "Launcher frame time", 1100, 880)) return 1;

    RecompLauncherCGameConfig product{};
    product.title = "Tovik Quest";
    launcher_profile_apply(&product, "GAME BOY ADVANCE");
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &product, nullptr);
    model->view = view;
    const LauncherTheme theme = launcher_theme_for_system("gba");
    // The global keeps the address of this local, so the theme has to live as long as anything is
    // drawn.
    g_th = &theme;

    ImGuiContext* context = ImGui::CreateContext();
    // Without a file name ImGui neither loads nor saves window layout, so one run cannot influence
    // the next.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(platform.window, platform.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_fonts_apply_scale(theme, platform.ui_scale > 0 ? platform.ui_scale : 1.0f, launcher_font_paths());

    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    ms.reserve(size_t(frames));
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        launcher_platform_refresh_metrics(&platform);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        draw_ui(model.get(), &theme, float(platform.width));
        ImGui::Render();
        glViewport(0, 0, platform.drawable_width, platform.drawable_height);
        glClearColor(theme.bg[0], theme.bg[1], theme.bg[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        launcher_platform_present(&platform);
        // Blocks until the GL commands are complete; without it the clock could stop while
        // rendering was still queued.
        glFinish();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const double first = ms.front();
    std::vector<double> sorted(ms.begin() + 1, ms.end());
    std::sort(sorted.begin(), sorted.end());
    // A one-frame run leaves nothing after the first sample, which then fills in so the indexing
    // below stays in range.
    if (sorted.empty()) sorted.push_back(first);
    std::printf("launcher frame time, view %d, %dx%d drawable, %d frames (Xvfb, software OpenGL)\n", view,
                platform.drawable_width, platform.drawable_height, frames);
    std::printf("  first frame   %8.2f ms\n", first);
    std::printf("  median        %8.2f ms\n", sorted[sorted.size() / 2]);
    // With 300 frames, 299 samples remain: 299 * 95 / 100 gives index 284, and the median is index
    // 149.
    std::printf("  95th pct      %8.2f ms\n", sorted[sorted.size() * 95 / 100]);
    std::printf("  worst (after the first) %8.2f ms\n", sorted.back());

    // The back ends go before the ImGui context they are attached to, and the window with its GL
    // context goes last.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
    launcher_platform_close(&platform);
    return 0;
}
