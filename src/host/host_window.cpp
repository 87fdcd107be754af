// The window and its presentation: open and close, each frame through the colour table, scaling and filters.
#include "host/host_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/window_backend.h"
#include "platform/text_locale.h"

namespace pelmarine {

namespace {

// The window that host_haptic_pulse drives: the one opened last, or null once that one is closed.
HostWindow* g_haptic_window = nullptr;

// Display text cut to a byte limit ends on a whole UTF-8 character.
std::string cut_utf8(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be cut. While it is a continuation byte, the cut would split
    // a character, so it moves back to that character's lead byte. With a limit of 4, "ab" plus a
    // three-byte dash is cut to "ab".
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Diagnostic only: when SDL cannot name the display or its mode, nothing is printed and the caller
// carries on.
void log_display_mode(SDL_Window* window, const char* label) {
    const int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0) return;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return;
    std::fprintf(stderr, "host_window: %s display=%d mode=%dx%d@%dHz\n", label, index, mode.w, mode.h,
                 mode.refresh_rate);
}

void read_environment(HostWindow::Backend& b) {
    if (env_on("PELMARINE_PRESENT_CADENCE")) {
        // No compositor timing on this platform: refresh counts and its rate read as unknown (0).
        cadence_enable(b.cadence, SDL_GetPerformanceFrequency(), std::getenv("PELMARINE_PRESENT_CADENCE_DUMP"));
    }
    if (const char* tc = std::getenv("PELMARINE_TOUCH_CONTROLS")) {
        // An empty value or one starting with "0" turns the controls off, and anything else turns
        // them on. When the variable is unset, the backend's own defaults stay.
        b.touch.touch_controls = *tc && tc[0] != '0';
        b.touch.pad_visible = b.touch.touch_controls;
    }
    if (const char* si = std::getenv("PELMARINE_SAFE_INSETS")) {
        int v[4];
        // All four numbers must parse, or the insets stay as they were; negative ones become 0.
        if (std::sscanf(si, "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) == 4) {
            for (int i = 0; i < 4; ++i) b.safe_insets[i] = std::max(0, v[i]);
        }
    }
}

// Needs b.window to exist, since the density is that of the display the window is on. A failed
// query or a reading under 40 dpi counts as 96 dpi, about 3.78 pixels per mm. The environment
// value is applied last and wins if it is at least 40.
void set_densities(HostWindow::Backend& b) {
    float ddpi = 0.0f;
    const int index = SDL_GetWindowDisplayIndex(b.window);
    if (index < 0 || SDL_GetDisplayDPI(index, &ddpi, nullptr, nullptr) != 0 || ddpi < 40.0f) ddpi = 96.0f;
    b.touch_px_per_mm = ddpi / 25.4f;
    if (const char* dpi = std::getenv("PELMARINE_TOUCH_DPI")) {
        const double v = std::strtod(dpi, nullptr);
        if (v >= 40.0) b.touch_px_per_mm = static_cast<float>(v / 25.4);
    }
}

// Tries the choices from best to last resort: synchronized when asked for, then plain accelerated,
// then software. PELMARINE_NO_VSYNC beats PELMARINE_VSYNC. Null comes back only when the software
// renderer fails too, and SDL_GetError then still holds the reason for the caller to print.
SDL_Renderer* create_renderer(SDL_Window* window) {
    SDL_Renderer* r = nullptr;
    if (env_on("PELMARINE_VSYNC") && !env_on("PELMARINE_NO_VSYNC")) {
        r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!r) {
            std::fprintf(stderr,
                         "host_window: synchronized renderer unavailable; falling back to unsynchronized "
                         "presentation: %s\n",
                         SDL_GetError());
        }
    }
    if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return r;
}

// Packed three-byte pixels, the same layout that present() uploads. The scale mode is set on the
// texture itself, so it follows linear_filter whatever the global hint says. Null on failure,
// which both callers check.
SDL_Texture* create_frame_texture(HostWindow::Backend& b, int w, int h) {
    SDL_Texture* t = SDL_CreateTexture(b.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (t) SDL_SetTextureScaleMode(t, b.linear_filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    return t;
}

// Goes from dependants to owners: textures belong to the renderer and the renderer to the window,
// so the order must stay. open() also calls this on a half-built backend, before the input and
// audio devices have been opened, which is why each SDL pointer is tested.
void release(HostWindow::Backend& b) {
    cadence_dump(b.cadence, stderr);
    audio_device_close(b.audio);
    input_devices_close(b);
    if (b.sharp_target) SDL_DestroyTexture(b.sharp_target);
    if (b.frame_texture) SDL_DestroyTexture(b.frame_texture);
    if (b.renderer) SDL_DestroyRenderer(b.renderer);
    if (b.window) SDL_DestroyWindow(b.window);
    b.sharp_target = b.frame_texture = nullptr;
    b.renderer = nullptr;
    b.window = nullptr;
}

// Only video is required. Failing audio, controllers or sensors are logged and the window opens
// without them. Subsystems that are already running are left as they are.
bool init_subsystems() {
    platform::use_utf8_text();  // titles carry UTF-8 (the frame-rate readout's dash, game names)
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "host_window: SDL_InitSubSystem(VIDEO) failed: %s\n", SDL_GetError());
        return false;
    }
    // A display variable that names no server makes SDL fall back to a video driver without a
    // screen: a window there could be neither seen nor closed. Only a driver chosen on purpose
    // (SDL_VIDEODRIVER, as tests do) may be one of those.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (driver && !(chosen && *chosen) &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr, "host_window: no display to show the window on (SDL fell back to its %s video driver)\n",
                     driver);
        // Gives video back, so that a later attempt can initialise it again and choose a driver
        // afresh.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "host_window: SDL_InitSubSystem(AUDIO) failed: %s\n", SDL_GetError());
    }
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) || !SDL_WasInit(SDL_INIT_SENSOR)) {
        // The hints have to be in place before the controller subsystem starts. Default priority
        // lets a value set elsewhere, such as in the environment, win.
        SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
        SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
            std::fprintf(stderr, "host_window: SDL controller/sensor init failed: %s\n", SDL_GetError());
        }
    }
    return true;
}

// The environment variable overrides the option. An unknown name leaves kind untouched, so a
// misspelt variable falls back to the option and a misspelt option to raw. The settings ask for
// the kind's default darkness and an sRGB target.
void build_color_table(HostWindow::Backend& b, const char* screen) {
    runtime::ScreenKind kind = runtime::ScreenKind::raw;
    if (screen) runtime::screen_kind_from_name(screen, kind);
    if (const char* env = std::getenv("PELMARINE_SCREEN")) runtime::screen_kind_from_name(env, kind);
    b.color_lut = std::make_unique<runtime::ColorLut>(runtime::ColorSettings{kind, -1.0, 0});
    // Needs surface_w and surface_h to be set already. Raw frames are uploaded straight from the
    // caller's pixels and need no buffer.
    if (!b.color_lut->identity()) b.lut_buffer.resize(static_cast<size_t>(b.surface_w) * b.surface_h * 3);
}

}  // namespace

HostWindow::HostWindow() = default;

// close() does nothing on a window that is already closed, so an explicit close() beforehand is
// fine.
HostWindow::~HostWindow() { close(); }

// Looks only at the environment and contacts no display server, so open() can still fail after a
// true. Variables that are set but empty count as unset.
bool HostWindow::display_available() {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return (x && *x) || (wl && *wl) || (driver && *driver);
}

// Builds the backend in a local pointer and hands it to backend_ only once every required step has
// worked, so a failed open() leaves the window closed and can be tried again. On a window that is
// already open it returns true and ignores the new options.
bool HostWindow::open(const HostWindowOptions& o) {
    if (open_) return true;
    if (!init_subsystems()) return false;
    auto b = std::make_unique<Backend>();
    // Keeps both sizes at 1 or more, which the divisions in copy_picture rely on.
    b->surface_w = o.width < 1 ? 240 : o.width;
    b->surface_h = o.height < 1 ? 160 : o.height;
    b->foreign_surface = b->surface_w != 240 || b->surface_h != 160;
    b->window_scale = std::max(1, o.scale);
    b->resize_driven_view = o.resize_driven_view;
    b->resizable = o.resizable;
    b->sharp_filter = o.sharp;
    // Sharp wins when both are asked for; copy_sharp counts on the two never being on together.
    b->linear_filter = o.linear && !o.sharp;
    b->title = o.title ? o.title : "pelmarine";
    b->audio.compile_ns = o.compile_ns;
    read_environment(*b);
    b->input = default_input_config();
    // SDL consults this hint when a texture is created, so it is set before any texture exists.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, (o.linear || o.sharp) ? "linear" : "nearest");

    Uint32 flags = SDL_WINDOW_SHOWN | (b->resizable_window() ? SDL_WINDOW_RESIZABLE : 0);
    // The starting size is the surface times the scale: 240x160 at scale 3 opens at 720x480.
    b->window = SDL_CreateWindow(b->title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 b->surface_w * b->window_scale, b->surface_h * b->window_scale, flags);
    if (!b->window) {
        std::fprintf(stderr, "host_window: SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    set_densities(*b);
    b->renderer = create_renderer(b->window);
    if (!b->renderer) {
        std::fprintf(stderr, "host_window: SDL_CreateRenderer failed: %s\n", SDL_GetError());
        release(*b);
        return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(b->renderer, &info) == 0) {
        std::fprintf(stderr, "host_window: renderer=%s flags=0x%08x vsync=%s%s scaler=%s\n",
                     info.name ? info.name : "unknown", info.flags,
                     (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "yes" : "no",
                     b->resize_driven_view ? " (adaptive)" : "",
                     b->sharp_filter ? "sharp" : (b->linear_filter ? "linear" : "nearest"));
    }
    log_display_mode(b->window, "open");
    // With a logical size SDL scales and centres the picture itself. The other modes place it in a
    // rectangle from compute_layout, in output pixels, which a logical size would scale a second
    // time.
    if (b->foreign_surface || b->resize_driven_view) {
        SDL_SetRenderDrawColor(b->renderer, 0, 0, 0, 255);
    } else {
        SDL_RenderSetLogicalSize(b->renderer, b->surface_w, b->surface_h);
    }
    b->frame_texture = create_frame_texture(*b, b->surface_w, b->surface_h);
    if (!b->frame_texture) {
        std::fprintf(stderr, "host_window: SDL_CreateTexture failed: %s\n", SDL_GetError());
        release(*b);
        return false;
    }
    input_devices_open(*b);
    audio_device_open(b->audio);
    build_color_table(*b, o.screen);
    // From here on the other methods may use backend_; each of them tests open_ first.
    backend_ = std::move(b);
    open_ = true;
    g_haptic_window = this;
    return true;
}

// May be called at any time and more than once. The haptic pointer is cleared only if it still
// names this window, because another one opened later may have taken it over.
void HostWindow::close() {
    if (backend_) {
        release(*backend_);
        if (g_haptic_window == this) g_haptic_window = nullptr;
        backend_.reset();
    }
    open_ = false;
}

namespace {

// The drawable size the layout is computed for.
void layout_drawable(HostWindow::Backend& b, int* out_w, int* out_h) {
    // The window size is both the answer for a resize-driven view and the fallback when the
    // renderer cannot report its output size.
    int ww = 0, wh = 0;
    SDL_GetWindowSize(b.window, &ww, &wh);
    if (b.resize_driven_view) {
        *out_w = ww;
        *out_h = wh;
        return;
    }
    if (SDL_GetRendererOutputSize(b.renderer, out_w, out_h) != 0) {
        *out_w = ww;
        *out_h = wh;
    }
}

// Scales in two passes: whole-number enlargement with nearest sampling into an off-screen target,
// then a linear stretch to dst, so that only pixel edges soften. A 240x160 surface shown at
// 900x600 has k = 3: it is drawn at 720x480 and stretched by 1.25. False means that nothing
// reached dst and the caller must draw the frame itself.
bool copy_sharp(HostWindow::Backend& b, const SDL_Rect& dst, int k) {
    const int tw = b.surface_w * k, th = b.surface_h * k;
    // The target is kept from frame to frame and rebuilt only when its size changes.
    if (!b.sharp_target || b.sharp_w != tw || b.sharp_h != th) {
        SDL_RendererInfo info;
        // A reported maximum of 0 is taken as no known limit, leaving SDL_CreateTexture to decide.
        if (SDL_GetRendererInfo(b.renderer, &info) == 0 &&
            ((info.max_texture_width > 0 && info.max_texture_width < tw) ||
             (info.max_texture_height > 0 && info.max_texture_height < th))) {
            // This runs on every frame while the fallback lasts, so the flag keeps the message to
            // one. A target created successfully clears it, and a later failure is reported again.
            if (!b.sharp_failure_logged) {
                std::fprintf(stderr,
                             "host_window: sharp scaler target %dx%d exceeds renderer limit %dx%d; using nearest "
                             "fallback\n",
                             tw, th, info.max_texture_width, info.max_texture_height);
                b.sharp_failure_logged = true;
            }
            if (b.sharp_target) SDL_DestroyTexture(b.sharp_target);
            b.sharp_target = nullptr;
            return false;
        }
        if (b.sharp_target) SDL_DestroyTexture(b.sharp_target);
        b.sharp_target = SDL_CreateTexture(b.renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, tw, th);
        if (!b.sharp_target) {
            if (!b.sharp_failure_logged) {
                std::fprintf(stderr, "host_window: sharp scaler target creation failed: %s; using nearest fallback\n",
                             SDL_GetError());
                b.sharp_failure_logged = true;
            }
            return false;
        }
        b.sharp_failure_logged = false;
        b.sharp_w = tw;
        b.sharp_h = th;
        // Without blending, the copy simply replaces what is under it, whatever the alpha values
        // are.
        SDL_SetTextureBlendMode(b.sharp_target, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(b.sharp_target, SDL_ScaleModeLinear);
    }
    // Nothing has to be restored afterwards: open() and set_linear_filter() keep linear_filter off
    // while sharp_filter is on, so nearest is this texture's normal mode then.
    SDL_SetTextureScaleMode(b.frame_texture, SDL_ScaleModeNearest);
    const bool drawn = SDL_SetRenderTarget(b.renderer, b.sharp_target) == 0 &&
                       SDL_RenderCopy(b.renderer, b.frame_texture, nullptr, nullptr) == 0;
    // Runs even when drawing failed; otherwise the fallback copy and the overlay would land in the
    // off-screen target.
    const bool back = SDL_SetRenderTarget(b.renderer, nullptr) == 0;
    return drawn && back && SDL_RenderCopy(b.renderer, b.sharp_target, nullptr, &dst) == 0;
}

void copy_picture(HostWindow::Backend& b) {
    // With a logical size set, a null rectangle fills exactly that area.
    if (!b.foreign_surface && !b.resize_driven_view) {
        SDL_RenderCopy(b.renderer, b.frame_texture, nullptr, nullptr);
        return;
    }
    const PresentLayout& l = b.layout;
    if (l.w <= 0 || l.h <= 0) return;
    const SDL_Rect dst{l.x, l.y, l.w, l.h};
    // Integer division gives the largest whole factor that fits both ways: 1000x640 over 240x160
    // gives min(4, 4) = 4. Below 2 the first sharp pass would enlarge nothing, so the plain copy
    // is used.
    const int k = std::min(l.w / b.surface_w, l.h / b.surface_h);
    if (b.sharp_filter && l.scale == 0 && k >= 2 && copy_sharp(b, dst, k)) return;
    // Makes sure the screen is the target, in case copy_sharp could not switch back.
    SDL_SetRenderTarget(b.renderer, nullptr);
    SDL_RenderCopy(b.renderer, b.frame_texture, nullptr, &dst);
}

// Called for every frame but prints only when the size or the rectangle changed. The values are
// stored either way, and presentation_of and last_layout() read them from the backend, so this
// must come before both.
void note_layout(HostWindow::Backend& b, int out_w, int out_h, const PresentLayout& l) {
    const bool changed = out_w != b.drawable_w || out_h != b.drawable_h || l.x != b.layout.x || l.y != b.layout.y ||
                         l.w != b.layout.w || l.h != b.layout.h;
    if (changed) {
        int ow = 0, oh = 0, ww = 0, wh = 0;
        SDL_GetRendererOutputSize(b.renderer, &ow, &oh);
        SDL_GetWindowSize(b.window, &ww, &wh);
        SDL_Rect vp{};
        SDL_RenderGetViewport(b.renderer, &vp);
        std::fprintf(stderr,
                     "host_window: presentation drawable=%dx%d output=%dx%d window=%dx%d viewport=%d,%d %dx%d "
                     "logical=%dx%d layout=%d,%d %dx%d\n",
                     out_w, out_h, ow, oh, ww, wh, vp.x, vp.y, vp.w, vp.h, b.surface_w, b.surface_h, l.x, l.y, l.w,
                     l.h);
        std::fflush(stderr);
    }
    b.drawable_w = out_w;
    b.drawable_h = out_h;
    b.layout = l;
}

HostPresentation presentation_of(const HostWindow::Backend& b) {
    HostPresentation p;
    p.drawable_w = b.drawable_w;
    p.drawable_h = b.drawable_h;
    p.layout = b.layout;
    p.view_w = b.surface_w;
    p.view_h = b.surface_h;
    std::copy(std::begin(b.view_margins), std::end(b.view_margins), p.margins);
    p.px_per_mm = b.touch_px_per_mm;
    std::copy(std::begin(b.safe_insets), std::end(b.safe_insets), p.safe_insets);
    return p;
}

void update_fps_readout(HostWindow::Backend& b) {
    if (!b.fps_readout) return;
    ++b.fps_frames;
    const uint32_t now = SDL_GetTicks();
    // Zero means that no measurement is running; the first frame only sets the starting time.
    if (b.fps_last_ms == 0) {
        b.fps_last_ms = now;
        return;
    }
    // Unsigned subtraction stays right when the millisecond counter wraps past 2^32.
    const uint32_t elapsed = now - b.fps_last_ms;
    if (elapsed < 500) return;
    char text[256];
    // Averages over at least half a second: 30 frames in 500 ms read as 60.0 fps. snprintf may cut
    // a long title inside a character, but the cut to 191 bytes falls earlier and ends on a whole
    // one.
    std::snprintf(text, sizeof text, "%s \xE2\x80\x94 %.1f fps", b.title.c_str(), b.fps_frames * 1000.0 / elapsed);
    SDL_SetWindowTitle(b.window, cut_utf8(text, 191).c_str());
    b.fps_last_ms = now;
    b.fps_frames = 0;
}

}  // namespace

// Shows one packed RGB888 frame of surface_w by surface_h pixels; the caller must supply that
// many. The order matters: colour table, upload, clear, layout, picture, overlay, then the swap.
// The caller's pixels are only read, as recoloured ones go to lut_buffer.
void HostWindow::present(const uint8_t* rgb) {
    if (!open_ || !rgb) return;
    Backend& b = *backend_;
    const uint8_t* source = rgb;
    const size_t bytes = static_cast<size_t>(b.surface_w) * b.surface_h * 3;
    // The size test guards the write: map_rgb888 fills exactly surface_w * surface_h * 3 bytes. If
    // the buffer differs, the frame is shown without the table.
    if (b.color_lut && !b.color_lut->identity() && b.lut_buffer.size() == bytes) {
        b.color_lut->map_rgb888(rgb, b.lut_buffer.data(), b.surface_w, b.surface_h);
        source = b.lut_buffer.data();
    }
    SDL_UpdateTexture(b.frame_texture, nullptr, source, b.surface_w * 3);
    // This colour shows wherever the picture does not cover the output, such as the bars beside
    // it.
    SDL_SetRenderDrawColor(b.renderer, 7, 11, 20, 255);
    SDL_RenderClear(b.renderer);
    int out_w = 0, out_h = 0;
    layout_drawable(b, &out_w, &out_h);
    const PresentLayout layout =
        compute_layout({out_w, out_h, b.surface_w, b.surface_h, b.resize_driven_view, b.anchor_top, b.safe_insets[1]});
    note_layout(b, out_w, out_h, layout);
    const HostPresentation presentation = presentation_of(b);
    // Runs before the picture is drawn, while the overlay hook runs after it and so paints on top.
    // Both receive the same snapshot of this frame's layout.
    if (b.hooks.active && b.hooks.on_presentation) b.hooks.on_presentation(presentation);
    copy_picture(b);
    if (b.hooks.draw_overlay) b.hooks.draw_overlay(b.renderer, presentation);
    if (b.cadence.enabled) {
        // Brackets the swap alone, so the time measured includes any wait for vertical sync but
        // none of the drawing.
        const uint64_t before = SDL_GetPerformanceCounter();
        SDL_RenderPresent(b.renderer);
        const uint64_t after = SDL_GetPerformanceCounter();
        cadence_record(b.cadence, before, after, 0, b.fullscreen_mode != 0, 0.0, stderr);
    } else {
        SDL_RenderPresent(b.renderer);
    }
    update_fps_readout(b);
}

void HostWindow::set_title(const char* title) {
    if (!open_ || !title) return;
    // Kept because the readout builds its text from it. While the readout is on, its next update
    // puts the rate back behind the new title.
    backend_->title = title;
    SDL_SetWindowTitle(backend_->window, title);
}

// The new texture is created before the old one goes, so on failure the window keeps showing the
// old size. After a true, present() expects frames of the new size.
bool HostWindow::set_surface_size(int w, int h) {
    if (!open_ || w <= 0 || h <= 0) return false;
    Backend& b = *backend_;
    if (w == b.surface_w && h == b.surface_h) return true;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, b.linear_filter ? "linear" : "nearest");
    SDL_Texture* t = create_frame_texture(b, w, h);
    if (!t) {
        std::fprintf(stderr, "host_window: dynamic SDL_CreateTexture failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_DestroyTexture(b.frame_texture);
    // Made for the old surface size; copy_sharp builds a new one when it next needs it.
    if (b.sharp_target) SDL_DestroyTexture(b.sharp_target);
    b.sharp_target = nullptr;
    b.frame_texture = t;
    b.surface_w = w;
    b.surface_h = h;
    b.foreign_surface = w != 240 || h != 160;
    // present() skips the colour table unless this buffer matches the surface exactly.
    if (!b.color_lut->identity()) b.lut_buffer.resize(static_cast<size_t>(w) * h * 3);
    return true;
}

bool HostWindow::drawable_size(int* w, int* h) {
    if (!open_ || !w || !h) return false;
    static int forced_w = 0, forced_h = 0;
    static bool forced_read = false;
    // The variable is read once per process, and the result is shared by all windows.
    if (!forced_read) {
        forced_read = true;
        int fw = 0, fh = 0;
        char tail = 0;
        // The extra %c catches trailing text: "800x600" yields 2 matches and is accepted, while
        // "800x600px" yields 3 and is ignored.
        if (const char* f = std::getenv("PELMARINE_FORCE_DRAWABLE");
            f && std::sscanf(f, "%dx%d%c", &fw, &fh, &tail) == 2 && fw > 0 && fh > 0) {
            forced_w = fw;
            forced_h = fh;
        }
    }
    if (forced_w > 0) {
        *w = forced_w;
        *h = forced_h;
        return true;
    }
    // The window size comes first, and the renderer's output is asked only if that is not
    // positive. After a false, *w and *h may hold unusable values.
    SDL_GetWindowSize(backend_->window, w, h);
    if (*w > 0 && *h > 0) return true;
    return SDL_GetRendererOutputSize(backend_->renderer, w, h) == 0 && *w > 0 && *h > 0;
}

// 0 is windowed, 1 borderless at the desktop's mode, 2 exclusive; other values are clamped. The
// mode is recorded only after SDL accepts it, so fullscreen() does not report a switch that
// failed.
void HostWindow::set_fullscreen(int mode) {
    if (!open_) return;
    mode = std::clamp(mode, 0, 2);
    Backend& b = *backend_;
    if (mode == b.fullscreen_mode) return;
    const Uint32 flags = mode == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP : (mode == 2 ? SDL_WINDOW_FULLSCREEN : 0);
    if (SDL_SetWindowFullscreen(b.window, flags) != 0) return;
    b.fullscreen_mode = mode;
    static const char* const kLabels[] = {"windowed", "fullscreen-borderless", "fullscreen-exclusive"};
    log_display_mode(b.window, kLabels[mode]);
}

int HostWindow::fullscreen() const { return open_ ? backend_->fullscreen_mode : 0; }

// Works only in windowed mode and keeps the scale within 1 to 8: from 3, a delta of 10 gives 8. At
// a limit nothing is resized or moved.
void HostWindow::adjust_scale(int delta) {
    if (!open_ || backend_->fullscreen_mode != 0) return;
    Backend& b = *backend_;
    const int scale = std::clamp(b.window_scale + delta, 1, 8);
    if (scale == b.window_scale) return;
    b.window_scale = scale;
    SDL_SetWindowSize(b.window, b.surface_w * scale, b.surface_h * scale);
    // Centres on the display the window is already on; a failed query returns a negative index,
    // which becomes display 0.
    const int display = std::max(0, SDL_GetWindowDisplayIndex(b.window));
    SDL_SetWindowPosition(b.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

int HostWindow::window_scale() const { return open_ ? backend_->window_scale : 1; }

// Turning linear on also ends sharp mode and frees its target. Turning it off gives nearest
// sampling and does not bring sharp mode back.
void HostWindow::set_linear_filter(bool on) {
    if (!open_) return;
    Backend& b = *backend_;
    b.linear_filter = on;
    if (on) {
        b.sharp_filter = false;
        if (b.sharp_target) SDL_DestroyTexture(b.sharp_target);
        b.sharp_target = nullptr;
    }
    SDL_SetTextureScaleMode(b.frame_texture, on ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

bool HostWindow::linear_filter() const { return open_ && backend_->linear_filter; }

// The flag must change first, since resizable_window() is asked again for the new state.
void HostWindow::set_resize_driven_view(bool on) {
    if (!open_) return;
    backend_->resize_driven_view = on;
    SDL_SetWindowResizable(backend_->window, backend_->resizable_window() ? SDL_TRUE : SDL_FALSE);
}

void HostWindow::set_view_margins(unsigned left, unsigned right, unsigned top, unsigned bottom) {
    if (!open_) return;
    // The order left, right, top, bottom is what presentation_of passes on as margins.
    const uint32_t m[4] = {left, right, top, bottom};
    std::copy(std::begin(m), std::end(m), backend_->view_margins);
}

void HostWindow::set_presentation_anchor_top(bool on) {
    // Takes effect at the next present(), which computes the layout anew.
    if (open_) backend_->anchor_top = on;
}

void HostWindow::set_fps_readout(bool on) {
    if (!open_ || backend_->fps_readout == on) return;
    backend_->fps_readout = on;
    // Starts a new measurement, so the time spent switched off does not enter the average.
    backend_->fps_last_ms = 0;
    if (!on) SDL_SetWindowTitle(backend_->window, backend_->title.c_str());
}

bool HostWindow::fps_readout() const { return open_ && backend_->fps_readout; }

float HostWindow::px_per_mm() const { return open_ ? backend_->touch_px_per_mm : kDefaultPxPerMm; }

// Blocks the calling thread until the application returns to the foreground. Events of other kinds
// that arrive meanwhile are taken from the queue and dropped. False means that the caller should
// shut down: a quit or termination event came, or waiting itself failed. Audio is resumed only on
// the way back to the foreground.
bool HostWindow::wait_for_foreground() {
    if (!open_) return false;
    Backend& b = *backend_;
    std::fprintf(stderr, "host_window: background \xE2\x80\x94 emulation suspended\n");
    audio_device_suspend(b.audio);
    SDL_Event e;
    for (;;) {
        if (!SDL_WaitEvent(&e) || e.type == SDL_QUIT || e.type == SDL_APP_TERMINATING) {
            b.in_background = false;
            std::fprintf(stderr, "host_window: %s\n", "terminated while suspended");
            return false;
        }
        if (e.type == SDL_APP_DIDENTERFOREGROUND) break;
    }
    b.in_background = false;
    audio_device_resume(b.audio);
    std::fprintf(stderr, "host_window: %s\n", "foreground \xE2\x80\x94 emulation resumed");
    return true;
}

// Reflects the last present(), apart from margins and other settings changed since. A closed
// window gives default values.
HostPresentation HostWindow::presentation() const { return open_ ? presentation_of(*backend_) : HostPresentation{}; }

PresentLayout HostWindow::last_layout() const { return open_ ? backend_->layout : PresentLayout{}; }

uint64_t HostWindow::native_window_id() const {
    if (!open_) return 0;
    SDL_SysWMinfo info;
    // SDL requires the caller's version here before the query and refuses it otherwise.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(backend_->window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    // Being built with X11 support does not mean running on it, so the live subsystem is checked
    // too; under any other the id is 0.
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<uint64_t>(info.info.x11.window);
#endif
    return 0;
}

// Lets code without a window pointer trigger a pulse; with no window open it does nothing.
void host_haptic_pulse(int ms, float strength) {
    if (g_haptic_window) g_haptic_window->haptic_pulse(ms, strength);
}

}  // namespace pelmarine
