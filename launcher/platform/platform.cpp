/*
 * Opens the launcher's SDL window with an OpenGL 3.3 core context, keeps its size and scale
 * figures current, and closes it again. Opening creates the window at a provisional size, measures
 * it with launcher_platform_refresh_metrics, and then lets place_window compute the final size and
 * position from the measured scale. Controllers and textures have to be released before the close,
 * which deletes the context and may shut SDL down. Environment variables can override the usable
 * area and the scale, and can switch on the boot timing lines.
 */
#include "launcher/platform/platform.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text_locale.h"

namespace {

// Cleared when SDL must outlive this window; a failed open after SDL_Init respects it as well as
// the close.
bool s_quit_sdl = true;

// -1 until the first mark reads the environment, then 0 or 1 for the rest of the run.
int s_timing_on = -1;
uint64_t s_freq = 0, s_t0 = 0, s_prev = 0;

const char* env_text(const char* name) {
    const char* v = SDL_getenv(name);
    return v && *v ? v : nullptr;
}

// Reads a text such as "1280x720". The outputs may be written even when the result is false, so
// callers have to go by the result.
bool forced_usable_bounds(int* w, int* h) {
    const char* v = env_text("KVT_FORCE_USABLE_BOUNDS");
    return v && std::sscanf(v, "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

bool forced_scale(float* scale) {
    const char* v = env_text("KVT_FORCE_SCALE");
    if (!v) return false;
    float s = float(std::atof(v));
    // Written as a negation so that NaN is refused too. Text that is not a number becomes 0 and is
    // refused, and so is exactly 1, which then counts as no forced scale.
    if (!(s > 1.0f && s <= 4.0f)) return false;
    *scale = s;
    return true;
}

void quit_sdl_if_owned() {
    if (s_quit_sdl) SDL_Quit();
}

// req_w and req_h are in layout units and window_scale converts them to window units: 1280x800 at
// 1.5 asks for 1920x1200. The metrics must therefore have been refreshed before this runs.
void place_window(LauncherPlatform* p, int req_w, int req_h) {
    const float g = p->window_scale > 0 ? p->window_scale : 1.0f;
    const int W = int(float(req_w) * g), H = int(float(req_h) * g);
    SDL_Rect bounds{};
    int fw = 0, fh = 0;
    bool have = forced_usable_bounds(&fw, &fh);
    if (have) {
        bounds = {0, 0, fw, fh};
    } else {
        int display = SDL_GetWindowDisplayIndex(p->window);
        have = display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0;
    }
    if (!have) {
        // Without known bounds nothing can be fitted. At scale 1 the window keeps the size it was
        // created with; otherwise it is enlarged and centred by SDL.
        if (g != 1.0f) {
            SDL_SetWindowSize(p->window, W, H);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            launcher_platform_refresh_metrics(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // Space is kept on both sides, 24 each at scale 1.5. With bounds 1920x1040 at the origin and a
    // 30-high title bar, 1872x962 is available, so a 1920x1200 request is cut to that, placed at
    // (24, 54) and maximised.
    const int margin = int(16 * g) * 2;
    const int avail_w = bounds.w - left - right - margin, avail_h = bounds.h - top - bottom - margin;
    int width = W, height = H;
    bool maximise = false;
    if (avail_w > 0 && avail_h > 0 && (W > avail_w || H > avail_h)) {
        width = std::min(W, avail_w);
        height = std::min(H, avail_h);
        maximise = true;
    }
    SDL_SetWindowSize(p->window, width, height);
    int x = bounds.x + left + (bounds.w - (left + width + right)) / 2;
    int y = bounds.y + top + (bounds.h - (top + height + bottom)) / 2;
    // A window larger than the bounds would get a negative centring offset; this keeps its
    // top-left corner and title bar reachable.
    x = std::max(x, bounds.x + left);
    y = std::max(y, bounds.y + top);
    SDL_SetWindowPosition(p->window, x, y);
    if (maximise) SDL_MaximizeWindow(p->window);
    // The resize changed the window, so the figures measured before it no longer hold.
    launcher_platform_refresh_metrics(p);
}

}  // namespace

void launcher_boot_timing_mark(const char* label) {
    if (s_timing_on < 0) {
        const char* v = env_text("PSX_LAUNCHER_BOOT_TIMING");
        // The second variable is read only when the first is unset or empty, so "0" in the first
        // switches timing off whatever the second says.
        if (!v) v = env_text("KVT_BOOT_TIMING");
        s_timing_on = v && v[0] != '0' ? 1 : 0;
        s_freq = SDL_GetPerformanceFrequency();
        if (s_freq == 0) s_timing_on = 0;
        if (s_timing_on) s_t0 = s_prev = SDL_GetPerformanceCounter();
    }
    if (!s_timing_on) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    // Ticks become milliseconds: 2,500,000 ticks at 1,000,000,000 per second give 2.5. The clock
    // is read before printing, so the time spent printing counts towards the next mark.
    const double delta = double(now - s_prev) * 1000.0 / double(s_freq);
    const double total = double(now - s_t0) * 1000.0 / double(s_freq);
    s_prev = now;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", delta, total, label && *label ? label : "?");
    std::fflush(stderr);
}

void launcher_platform_set_quit_sdl(bool quit_sdl) { s_quit_sdl = quit_sdl; }

void launcher_platform_fit_size(int usable_w, int usable_h, int* w, int* h) {
    const int rw = *w, rh = *h;
    if (rw <= 0 || rh <= 0 || usable_w <= 0 || usable_h <= 0) return;
    // Leaves 32 units free on each side of the usable area.
    const int aw = usable_w - 64, ah = usable_h - 64;
    if (aw <= 0 || ah <= 0) return;
    if (rw > aw || rh > ah) {
        const float s = std::min(float(aw) / float(rw), float(ah) / float(rh));
        if (s < 1.0f) {
            // Both sides shrink by the same factor, but not below 820x600 where that much room
            // exists. A 1280x1200 request in a 1344x664 area has 1280x600 available, so the factor
            // is 0.5 and 640x600 results; the width is then raised to 820 and the proportions
            // change.
            const int ws = int(float(rw) * s), hs = int(float(rh) * s);
            *w = ws < 820 && aw >= 820 ? 820 : std::min(ws, aw);
            *h = hs < 600 && ah >= 600 ? 600 : std::min(hs, ah);
            if (*w == 0) *w = rw;
            if (*h == 0) *h = rh;
        }
    }
    // Applied after the fitting, so the result may exceed the usable area. The early returns above
    // skip it.
    float v = 0;
    if (forced_scale(&v)) {
        *w = int(float(rw) * v);
        *h = int(float(rh) * v);
    }
}

bool launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
    if (!p) return false;
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("rui:platform_open:begin");
    SDL_SetMainReady();
    // Hints have to be set before SDL_Init starts the controller code. Default priority lets a
    // value from the environment win.
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0", SDL_HINT_DEFAULT);
    pelmarine::platform::use_utf8_text();  // the window's title is UTF-8
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    // With a display variable naming no reachable server SDL falls back to a window nobody can
    // see or close; that counts as no display unless the driver was chosen on purpose.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (driver && (!chosen || !*chosen) &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr, "[launcher] no display to show the window on (SDL fell back to its %s video driver)\n",
                     driver);
        if (s_quit_sdl) SDL_Quit();
        return false;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    // These must precede SDL_CreateWindow, because the window's pixel format is chosen from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    int w = width, h = height;
    if (w > 0 && h > 0) {
        int uw = 0, uh = 0;
        SDL_Rect usable{};
        // No window exists yet to ask for its display, so the first display stands in. If its
        // bounds are unknown too, launcher_platform_fit_size leaves the size alone.
        if (!forced_usable_bounds(&uw, &uh) && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            uw = usable.w;
            uh = usable.h;
        }
        launcher_platform_fit_size(uw, uh, &w, &h);
    }
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Both variables must exist; their values are not looked at, so even an empty one counts.
    const bool hidden = SDL_getenv("KVT_SCRIPT") && SDL_getenv("KVT_TEST_HIDDEN");
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    p->window =
        SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_owned();
        return false;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_owned();
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    if (!hidden) SDL_RaiseWindow(p->window);
    // Supplies the window_scale that place_window multiplies by; the memset above left it at 0.
    launcher_platform_refresh_metrics(p);
    if (width > 0 && height > 0) place_window(p, width, height);
    launcher_boot_timing_mark("rui:platform_open:window+gl_ready");
    return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p->window, &ww, &wh);
    SDL_GL_GetDrawableSize(p->window, &p->drawable_width, &p->drawable_height);
    float scale = ww > 0 && p->drawable_width > 0 ? float(p->drawable_width) / float(ww) : 1.0f;
    // A drawable no larger than the window means the system does not scale by itself, so the
    // display's DPI is used: 144 gives 1.5. Values under 96 do not lower the scale.
    if (scale <= 1.001f) {
        float hdpi = 0;
        int display = SDL_GetWindowDisplayIndex(p->window);
        if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) == 0 && hdpi > 0) {
            scale = std::max(hdpi / 96.0f, scale);
        }
    }
    float forced = 0;
    const bool is_forced = forced_scale(&forced);
    if (is_forced) scale = forced;
    p->ui_scale = scale;
    p->window_scale = 1.0f;
    p->width = ww;
    p->height = wh;
    // When window units are pixels, the layout size is the drawable divided by the scale: 1920 at
    // 1.5 gives width 1280 and window_scale 1.5. With a 2560 drawable behind a 1280 window, the
    // window size is already the layout size and window_scale stays 1, unless a forced scale calls
    // for the division.
    if (ww > 0 && scale > 1.0f && (ww == p->drawable_width || is_forced)) {
        p->width = int(float(p->drawable_width) / scale);
        p->height = int(float(p->drawable_height) / scale);
        if (p->width > 0) p->window_scale = float(ww) / float(p->width);
    }
}

void launcher_platform_present(LauncherPlatform* p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
    if (!p) return;
    if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
    if (p->window) SDL_DestroyWindow(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    // Goes before SDL_Quit, while the video system still exists. If SDL stays up, the next window
    // created in the process starts from default attributes.
    SDL_GL_ResetAttributes();
    quit_sdl_if_owned();
}
