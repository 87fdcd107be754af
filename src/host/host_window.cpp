#include "host/host_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/audio_bridge.h"
#include "host/color_lut.h"
#include "host/present_cadence.h"

namespace pelmarine {

namespace {

constexpr float kDefaultPxPerMm = 3.7795277f;
constexpr uint16_t kModClassMask = kModShift | kModCtrl | kModAlt;

std::atomic<uint8_t> g_settings_menu_requested{0};
HostWindow* g_haptic_window = nullptr;

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && v[0] != '0';
}

// Display text cut to a byte limit ends on a whole UTF-8 character.
std::string cut_utf8(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

void log_display_mode(SDL_Window* window, const char* label) {
    const int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0) return;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return;
    std::fprintf(stderr, "host_window: %s display=%d mode=%dx%d@%dHz\n", label, index, mode.w, mode.h, mode.refresh_rate);
}

// Controller buttons of the console keys, in key-input register order.
constexpr SDL_GameControllerButton kPadButtons[kConsoleKeys] = {
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,         SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_UP,    SDL_CONTROLLER_BUTTON_DPAD_DOWN,  SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER};

bool modifiers_match(uint16_t event_mods, uint16_t wanted) {
    auto has = [](uint16_t mods, uint16_t cls) { return (mods & cls) != 0; };
    return has(event_mods, kModShift) == has(wanted, kModShift) && has(event_mods, kModCtrl) == has(wanted, kModCtrl) &&
           has(event_mods, kModAlt) == has(wanted, kModAlt);
}

}  // namespace

struct HostWindow::Backend {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame_texture = nullptr;
    SDL_Texture* sharp_target = nullptr;
    int32_t sharp_w = 0, sharp_h = 0;
    bool sharp_failure_logged = false;
    SDL_AudioDeviceID audio_device = 0;
    SDL_GameController* controller = nullptr;
    int32_t controller_id = -1;
    bool controller_gyro = false;
    SDL_Sensor* gyro_sensor = nullptr;
    bool gyro_logged = false;
    TouchConfig touch;
    int32_t safe_insets[4] = {};
    uint32_t view_margins[4] = {};
    float touch_px_per_mm = kDefaultPxPerMm;
    int32_t drawable_w = 0, drawable_h = 0;
    PresentLayout layout;
    bool anchor_top = false;
    bool in_background = false;
    SDL_Haptic* haptic = nullptr;
    bool haptic_probed = false;
    rab_bridge bridge{};
    bool bridge_ready = false;
    std::mutex audio_lock;
    bool direct_audio = false;
    bool direct_playing = false;
    int32_t audio_rate = 65536;
    uint64_t direct_underruns = 0;
    // Audio probe: pushes and samples per mode, the direct mode's block statistics since the
    // last report, and the compile time seen at the last bridge report.
    uint64_t direct_pushes = 0, direct_samples = 0;
    uint64_t probe_nonzero = 0, probe_count = 0;
    long double probe_sumsq = 0;
    int32_t probe_peak = 0;
    uint32_t queue_min = 0xFFFFFFFFu, queue_max = 0;
    uint64_t bridge_pushes = 0;
    double bridge_seconds = 0.0;  // of sound pushed, each block at its own rate
    // Direct mode converts blocks made at another rate than the device's.
    SDL_AudioStream* direct_stream = nullptr;
    uint32_t direct_stream_rate = 0;
    std::vector<int16_t> direct_buffer;
    uint64_t (*compile_ns)() = nullptr;
    uint64_t probe_compile_ns = 0;
    PresentCadence cadence;
    std::unique_ptr<runtime::ColorLut> color_lut;
    std::vector<uint8_t> lut_buffer;
    int32_t surface_w = 240, surface_h = 160;
    bool foreign_surface = false;
    bool resize_driven_view = false;
    bool resizable = false;
    bool linear_filter = false;
    bool sharp_filter = false;
    InputConfig input;
    bool rewind_held = false;
    uint32_t rewind_next_ms = 0;
    int32_t window_scale = 1;
    int32_t fullscreen_mode = 0;
    int32_t volume = 100;
    std::vector<int16_t> volume_buffer;
    bool fps_readout = false;
    std::string title;
    uint32_t fps_last_ms = 0;
    uint32_t fps_frames = 0;
    // Keys that went down through key events and have not come up since: events pushed into the
    // queue count like the keyboard's own state.
    bool event_keys[SDL_NUM_SCANCODES] = {};
    HostTouchHooks hooks;

    bool resizable_window() const { return foreign_surface || resize_driven_view || resizable; }
};

namespace {

void audio_callback(void* userdata, uint8_t* stream, int bytes) {
    auto* b = static_cast<HostWindow::Backend*>(userdata);
    if (!b || !b->bridge_ready) {
        std::memset(stream, 0, static_cast<size_t>(bytes));
        return;
    }
    std::lock_guard<std::mutex> lock(b->audio_lock);
    rab_pull(&b->bridge, reinterpret_cast<int16_t*>(stream), bytes / 2);
}

// The audio probe switch, read once per process for each mode.
bool direct_probe_on() {
    static const bool on = env_on("PELMARINE_AUDIO_PROBE");
    return on;
}
bool bridge_probe_on() {
    static const bool on = env_on("PELMARINE_AUDIO_PROBE");
    return on;
}

double queue_ms(uint32_t bytes, int32_t rate) {
    return rate > 0 ? static_cast<double>(bytes) / (static_cast<double>(rate) * 2.0 / 1000.0) : 0.0;
}

// Direct mode, every 120th push: queue levels, underruns and the sound of the pushes since the last report.
void report_direct_probe(HostWindow::Backend& b, uint32_t queued) {
    const double rms = b.probe_count ? std::sqrt(static_cast<double>(b.probe_sumsq / b.probe_count)) : 0.0;
    std::fprintf(stderr,
                 "[gba-audio-probe] direct pushes=%llu audio=%.1fs queue=%.1fms min=%.1fms max=%.1fms underrun=%llu "
                 "block_nonzero=%zu/%zu rms=%.1f peak=%d\n",
                 static_cast<unsigned long long>(b.direct_pushes), static_cast<double>(b.direct_samples) / 65536.0,
                 queue_ms(queued, b.audio_rate), queue_ms(b.queue_min, b.audio_rate), queue_ms(b.queue_max, b.audio_rate),
                 static_cast<unsigned long long>(b.direct_underruns), static_cast<size_t>(b.probe_nonzero),
                 static_cast<size_t>(b.probe_count), rms, b.probe_peak);
    b.probe_nonzero = b.probe_count = 0;
    b.probe_sumsq = 0;
    b.probe_peak = 0;
    b.queue_min = b.queue_max = queued;
}

// Bridge mode, every 120th push: the bridge's underruns, concealment, drops, fill and rate correction.
void report_bridge_probe(HostWindow::Backend& b) {
    rab_stats st{};
    rab_get_stats(&b.bridge, &st);
    const double seconds = b.bridge_seconds;
    const uint64_t compile = b.compile_ns ? b.compile_ns() : 0;
    std::fprintf(stderr,
                 "[gba-audio-probe] pushes=%llu audio=%.1fs bridge_underrun=%llu(%.2f/s) stretch=%.0fms(ev=%llu) "
                 "overflow_drops=%llu fill_ms=%.1f corr=%+.3f%% gt_compile=%.1fms(+%.1fms)\n",
                 static_cast<unsigned long long>(b.bridge_pushes), seconds, static_cast<unsigned long long>(st.underruns),
                 seconds > 0 ? static_cast<double>(st.underruns) / seconds : 0.0,
                 static_cast<double>(st.concealed) * 1000.0 / b.bridge.cfg.out_rate,
                 static_cast<unsigned long long>(st.conceal_events), static_cast<unsigned long long>(st.overruns),
                 st.fill_ms, 100.0 * st.correction, static_cast<double>(compile) / 1e6,
                 static_cast<double>(compile - b.probe_compile_ns) / 1e6);
    b.probe_compile_ns = compile;
}

void open_audio(HostWindow::Backend& b) {
    if (!SDL_WasInit(SDL_INIT_AUDIO)) return;
    const char* device_env = std::getenv("PELMARINE_AUDIO_DEVICE");
    const char* device = device_env && *device_env ? device_env : nullptr;
    b.direct_audio = env_on("PELMARINE_AUDIO_DIRECT");
    SDL_AudioSpec want{}, have{};
    want.freq = 65536;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    if (!b.direct_audio) {
        want.callback = audio_callback;
        want.userdata = &b;
    }
    const int allowed = b.direct_audio ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
    b.audio_device = SDL_OpenAudioDevice(device, 0, &want, &have, allowed);
    if (b.audio_device == 0) {
        std::fprintf(stderr, "host_window: SDL_OpenAudioDevice failed: %s\n", SDL_GetError());
        return;
    }
    b.audio_rate = have.freq;
    const char* driver = SDL_GetCurrentAudioDriver();
    std::fprintf(stderr, "host_window: audio=%s driver=%s device=%s format=%dHz mono S16 quantum=%u\n",
                 b.direct_audio ? "direct-queue" : "bridge", driver ? driver : "(unknown)",
                 device ? device : "(default)", have.freq, static_cast<unsigned>(have.samples));
    if (b.direct_audio) {
        if (direct_probe_on()) {
            for (int i = 0; i < SDL_GetNumAudioDevices(0); ++i) {
                const char* name = SDL_GetAudioDeviceName(i, 0);
                std::fprintf(stderr, "host_window: audio_device[%d]=%s\n", i, name ? name : "");
            }
        }
        return;
    }
    const rab_config config = rab_host_config(static_cast<double>(have.freq));
    b.bridge_ready = rab_init(&b.bridge, &config) == 0;
    SDL_PauseAudioDevice(b.audio_device, 0);
}

bool open_game_controller(HostWindow::Backend& b, int index) {
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    if (!pad) return false;
    b.controller = pad;
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(pad);
    b.controller_id = joy ? SDL_JoystickInstanceID(joy) : -1;
    b.controller_gyro = SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO) &&
                        SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    const char* name = SDL_GameControllerName(pad);
    std::fprintf(stderr, "host_window: controller=%s id=%d gyro=%s\n", name ? name : "unknown", b.controller_id,
                 b.controller_gyro ? "enabled" : "unavailable");
    std::fflush(stderr);
    return true;
}

void open_first_controller(HostWindow::Backend& b) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i) && open_game_controller(b, i)) return;
    }
}

void close_controller(HostWindow::Backend& b) {
    if (!b.controller) return;
    if (b.controller_gyro) SDL_GameControllerSetSensorEnabled(b.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(b.controller);
    b.controller = nullptr;
    b.controller_id = -1;
    b.controller_gyro = false;
}

void open_device_gyro(HostWindow::Backend& b) {
    for (int i = 0; i < SDL_NumSensors(); ++i) {
        if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_GYRO) continue;
        b.gyro_sensor = SDL_SensorOpen(i);
        if (b.gyro_sensor) {
            const char* name = SDL_SensorGetName(b.gyro_sensor);
            std::fprintf(stderr, "host_window: device gyro=%s\n", name ? name : "available");
            std::fflush(stderr);
        }
        return;
    }
}

void read_environment(HostWindow::Backend& b) {
    if (env_on("PELMARINE_PRESENT_CADENCE")) {
        // No compositor timing on this platform: refresh counts and its rate read as unknown (0).
        cadence_enable(b.cadence, SDL_GetPerformanceFrequency(), std::getenv("PELMARINE_PRESENT_CADENCE_DUMP"));
    }
    if (const char* tc = std::getenv("PELMARINE_TOUCH_CONTROLS")) {
        b.touch.touch_controls = *tc && tc[0] != '0';
        b.touch.pad_visible = b.touch.touch_controls;
    }
    if (const char* si = std::getenv("PELMARINE_SAFE_INSETS")) {
        int v[4];
        if (std::sscanf(si, "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) == 4) {
            for (int i = 0; i < 4; ++i) b.safe_insets[i] = std::max(0, v[i]);
        }
    }
}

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

SDL_Texture* create_frame_texture(HostWindow::Backend& b, int w, int h) {
    SDL_Texture* t = SDL_CreateTexture(b.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (t) SDL_SetTextureScaleMode(t, b.linear_filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    return t;
}

void release(HostWindow::Backend& b) {
    cadence_dump(b.cadence, stderr);
    if (b.audio_device) SDL_CloseAudioDevice(b.audio_device);
    b.audio_device = 0;
    if (b.direct_stream) SDL_FreeAudioStream(b.direct_stream);
    b.direct_stream = nullptr;
    b.direct_stream_rate = 0;
    if (b.bridge_ready) rab_free(&b.bridge);
    b.bridge_ready = false;
    close_controller(b);
    if (b.gyro_sensor) SDL_SensorClose(b.gyro_sensor);
    b.gyro_sensor = nullptr;
    if (b.haptic) SDL_HapticClose(b.haptic);
    b.haptic = nullptr;
    if (b.sharp_target) SDL_DestroyTexture(b.sharp_target);
    if (b.frame_texture) SDL_DestroyTexture(b.frame_texture);
    if (b.renderer) SDL_DestroyRenderer(b.renderer);
    if (b.window) SDL_DestroyWindow(b.window);
    b.sharp_target = b.frame_texture = nullptr;
    b.renderer = nullptr;
    b.window = nullptr;
}

bool init_subsystems() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "host_window: SDL_InitSubSystem(VIDEO) failed: %s\n", SDL_GetError());
        return false;
    }
    // A display variable that names no server makes SDL fall back to a video driver without a
    // screen: a window there could be neither seen nor closed. Only a driver chosen on purpose
    // (SDL_VIDEODRIVER, as tests do) may be one of those.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (driver && !(chosen && *chosen) && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr, "host_window: no display to show the window on (SDL fell back to its %s video driver)\n",
                     driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "host_window: SDL_InitSubSystem(AUDIO) failed: %s\n", SDL_GetError());
    }
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) || !SDL_WasInit(SDL_INIT_SENSOR)) {
        SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
        SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
            std::fprintf(stderr, "host_window: SDL controller/sensor init failed: %s\n", SDL_GetError());
        }
    }
    return true;
}

void build_color_table(HostWindow::Backend& b, const char* screen) {
    runtime::ScreenKind kind = runtime::ScreenKind::raw;
    if (screen) runtime::screen_kind_from_name(screen, kind);
    if (const char* env = std::getenv("PELMARINE_SCREEN")) runtime::screen_kind_from_name(env, kind);
    b.color_lut = std::make_unique<runtime::ColorLut>(runtime::ColorSettings{kind, -1.0, 0});
    if (!b.color_lut->identity()) b.lut_buffer.resize(static_cast<size_t>(b.surface_w) * b.surface_h * 3);
}

}  // namespace

HostWindow::HostWindow() = default;

HostWindow::~HostWindow() { close(); }

bool HostWindow::display_available() {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return (x && *x) || (wl && *wl) || (driver && *driver);
}

bool HostWindow::open(const HostWindowOptions& o) {
    if (open_) return true;
    if (!init_subsystems()) return false;
    auto b = std::make_unique<Backend>();
    b->surface_w = o.width < 1 ? 240 : o.width;
    b->surface_h = o.height < 1 ? 160 : o.height;
    b->foreign_surface = b->surface_w != 240 || b->surface_h != 160;
    b->window_scale = std::max(1, o.scale);
    b->resize_driven_view = o.resize_driven_view;
    b->resizable = o.resizable;
    b->sharp_filter = o.sharp;
    b->linear_filter = o.linear && !o.sharp;
    b->title = o.title ? o.title : "pelmarine";
    b->compile_ns = o.compile_ns;
    read_environment(*b);
    b->input = default_input_config();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, (o.linear || o.sharp) ? "linear" : "nearest");

    Uint32 flags = SDL_WINDOW_SHOWN | (b->resizable_window() ? SDL_WINDOW_RESIZABLE : 0);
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
                     (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "yes" : "no", b->resize_driven_view ? " (adaptive)" : "",
                     b->sharp_filter ? "sharp" : (b->linear_filter ? "linear" : "nearest"));
    }
    log_display_mode(b->window, "open");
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
    open_first_controller(*b);
    open_device_gyro(*b);
    open_audio(*b);
    build_color_table(*b, o.screen);
    backend_ = std::move(b);
    open_ = true;
    g_haptic_window = this;
    return true;
}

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

bool copy_sharp(HostWindow::Backend& b, const SDL_Rect& dst, int k) {
    const int tw = b.surface_w * k, th = b.surface_h * k;
    if (!b.sharp_target || b.sharp_w != tw || b.sharp_h != th) {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(b.renderer, &info) == 0 &&
            ((info.max_texture_width > 0 && info.max_texture_width < tw) ||
             (info.max_texture_height > 0 && info.max_texture_height < th))) {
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
        SDL_SetTextureBlendMode(b.sharp_target, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(b.sharp_target, SDL_ScaleModeLinear);
    }
    SDL_SetTextureScaleMode(b.frame_texture, SDL_ScaleModeNearest);
    const bool drawn = SDL_SetRenderTarget(b.renderer, b.sharp_target) == 0 &&
                       SDL_RenderCopy(b.renderer, b.frame_texture, nullptr, nullptr) == 0;
    const bool back = SDL_SetRenderTarget(b.renderer, nullptr) == 0;
    return drawn && back && SDL_RenderCopy(b.renderer, b.sharp_target, nullptr, &dst) == 0;
}

void copy_picture(HostWindow::Backend& b) {
    if (!b.foreign_surface && !b.resize_driven_view) {
        SDL_RenderCopy(b.renderer, b.frame_texture, nullptr, nullptr);
        return;
    }
    const PresentLayout& l = b.layout;
    if (l.w <= 0 || l.h <= 0) return;
    const SDL_Rect dst{l.x, l.y, l.w, l.h};
    const int k = std::min(l.w / b.surface_w, l.h / b.surface_h);
    if (b.sharp_filter && l.scale == 0 && k >= 2 && copy_sharp(b, dst, k)) return;
    SDL_SetRenderTarget(b.renderer, nullptr);
    SDL_RenderCopy(b.renderer, b.frame_texture, nullptr, &dst);
}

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
                     out_w, out_h, ow, oh, ww, wh, vp.x, vp.y, vp.w, vp.h, b.surface_w, b.surface_h, l.x, l.y, l.w, l.h);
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
    if (b.fps_last_ms == 0) {
        b.fps_last_ms = now;
        return;
    }
    const uint32_t elapsed = now - b.fps_last_ms;
    if (elapsed < 500) return;
    char text[256];
    std::snprintf(text, sizeof text, "%s \xE2\x80\x94 %.1f fps", b.title.c_str(), b.fps_frames * 1000.0 / elapsed);
    SDL_SetWindowTitle(b.window, cut_utf8(text, 191).c_str());
    b.fps_last_ms = now;
    b.fps_frames = 0;
}

}  // namespace

void HostWindow::present(const uint8_t* rgb) {
    if (!open_ || !rgb) return;
    Backend& b = *backend_;
    const uint8_t* source = rgb;
    const size_t bytes = static_cast<size_t>(b.surface_w) * b.surface_h * 3;
    if (b.color_lut && !b.color_lut->identity() && b.lut_buffer.size() == bytes) {
        b.color_lut->map_rgb888(rgb, b.lut_buffer.data(), b.surface_w, b.surface_h);
        source = b.lut_buffer.data();
    }
    SDL_UpdateTexture(b.frame_texture, nullptr, source, b.surface_w * 3);
    SDL_SetRenderDrawColor(b.renderer, 7, 11, 20, 255);
    SDL_RenderClear(b.renderer);
    int out_w = 0, out_h = 0;
    layout_drawable(b, &out_w, &out_h);
    const PresentLayout layout = compute_layout(
        {out_w, out_h, b.surface_w, b.surface_h, b.resize_driven_view, b.anchor_top, b.safe_insets[1]});
    note_layout(b, out_w, out_h, layout);
    const HostPresentation presentation = presentation_of(b);
    if (b.hooks.active && b.hooks.on_presentation) b.hooks.on_presentation(presentation);
    copy_picture(b);
    if (b.hooks.draw_overlay) b.hooks.draw_overlay(b.renderer, presentation);
    if (b.cadence.enabled) {
        const uint64_t before = SDL_GetPerformanceCounter();
        SDL_RenderPresent(b.renderer);
        const uint64_t after = SDL_GetPerformanceCounter();
        cadence_record(b.cadence, before, after, 0, b.fullscreen_mode != 0, 0.0, stderr);
    } else {
        SDL_RenderPresent(b.renderer);
    }
    update_fps_readout(b);
}

namespace {

// Direct mode: the device queue plays at the device's rate, so a block made at another rate goes
// through a converter first (kept while the rate stays, drained out when it changes). False when
// nothing is left to queue.
bool convert_for_queue(HostWindow::Backend& b, const int16_t*& samples, size_t& count, uint32_t rate) {
    if (rate != b.direct_stream_rate && b.direct_stream) {
        SDL_AudioStreamFlush(b.direct_stream);
        b.direct_buffer.resize(static_cast<size_t>(SDL_AudioStreamAvailable(b.direct_stream)) / 2);
        const int tail = SDL_AudioStreamGet(b.direct_stream, b.direct_buffer.data(), static_cast<int>(b.direct_buffer.size() * 2));
        SDL_FreeAudioStream(b.direct_stream);
        b.direct_stream = nullptr;
        b.direct_stream_rate = 0;
        if (tail > 0) SDL_QueueAudio(b.audio_device, b.direct_buffer.data(), static_cast<Uint32>(tail));
    }
    if (static_cast<int32_t>(rate) == b.audio_rate) return true;
    if (!b.direct_stream) {
        b.direct_stream = SDL_NewAudioStream(AUDIO_S16SYS, 1, static_cast<int>(rate), AUDIO_S16SYS, 1, b.audio_rate);
        if (!b.direct_stream) return false;
        b.direct_stream_rate = rate;
    }
    if (SDL_AudioStreamPut(b.direct_stream, samples, static_cast<int>(count * 2)) != 0) return false;
    b.direct_buffer.resize(static_cast<size_t>(SDL_AudioStreamAvailable(b.direct_stream)) / 2);
    const int got = SDL_AudioStreamGet(b.direct_stream, b.direct_buffer.data(), static_cast<int>(b.direct_buffer.size() * 2));
    samples = b.direct_buffer.data();
    count = got > 0 ? static_cast<size_t>(got) / 2 : 0;
    return count > 0;
}

}  // namespace

void HostWindow::push_audio_samples(const int16_t* samples, size_t count, uint32_t rate) {
    if (!open_ || !samples || count == 0 || rate == 0 || backend_->audio_device == 0) return;
    Backend& b = *backend_;
    if (b.volume != 100) {
        b.volume_buffer.resize(count);
        for (size_t i = 0; i < count; ++i) b.volume_buffer[i] = static_cast<int16_t>(b.volume * samples[i] / 100);
        samples = b.volume_buffer.data();
    }
    if (b.direct_audio && !convert_for_queue(b, samples, count, rate)) return;
    if (b.direct_audio) {
        const uint32_t queued = SDL_GetQueuedAudioSize(b.audio_device);
        if (b.direct_playing && queued == 0) {
            ++b.direct_underruns;
            b.direct_playing = false;
            SDL_PauseAudioDevice(b.audio_device, 1);
        }
        b.queue_min = std::min(b.queue_min, queued);
        static bool queue_failure_logged = false;
        if (SDL_QueueAudio(b.audio_device, samples, static_cast<Uint32>(count * 2)) != 0) {
            if (!queue_failure_logged) std::fprintf(stderr, "host_window: SDL_QueueAudio failed: %s\n", SDL_GetError());
            queue_failure_logged = true;
            return;
        }
        const uint32_t after = SDL_GetQueuedAudioSize(b.audio_device);
        b.queue_max = std::max(b.queue_max, after);
        ++b.direct_pushes;
        b.direct_samples += count;
        if (direct_probe_on()) {
            for (size_t i = 0; i < count; ++i) {
                const int32_t v = samples[i];
                if (v != 0) ++b.probe_nonzero;
                b.probe_sumsq += static_cast<long double>(v) * v;
                b.probe_peak = std::max(b.probe_peak, v < 0 ? -v : v);
            }
            b.probe_count += count;
            if (b.direct_pushes % 120 == 0) report_direct_probe(b, after);
        }
        if (!b.direct_playing && after > 16383) {
            b.direct_playing = true;
            SDL_PauseAudioDevice(b.audio_device, 0);
        }
        return;
    }
    if (!b.bridge_ready) return;
    std::lock_guard<std::mutex> lock(b.audio_lock);
    const int refused = rab_set_in_rate(&b.bridge, static_cast<double>(rate));
    static bool rate_failure_logged = false;
    if (refused != 0 && !rate_failure_logged) {
        std::fprintf(stderr, "host_window: audio input rate %u Hz refused (%d)\n", static_cast<unsigned>(rate), refused);
        rate_failure_logged = true;
    }
    rab_push(&b.bridge, samples, static_cast<int>(count));
    ++b.bridge_pushes;
    b.bridge_seconds += static_cast<double>(count) / static_cast<double>(refused ? b.bridge.push_rate : rate);
    if (bridge_probe_on() && b.bridge_pushes % 120 == 0) report_bridge_probe(b);
}

void HostWindow::pull_audio_for_test(int16_t* out, int count) {
    if (!open_) return;
    if (backend_->audio_device) SDL_LockAudioDevice(backend_->audio_device);
    audio_callback(backend_.get(), reinterpret_cast<uint8_t*>(out), count * 2);
    if (backend_->audio_device) SDL_UnlockAudioDevice(backend_->audio_device);
}

namespace {

void handle_key_down(HostWindow::Backend& b, const SDL_KeyboardEvent& key, HostInputState& s) {
    const SDL_Keycode code = key.keysym.sym;
    const uint16_t mods = key.keysym.mod;
    if (code == SDLK_ESCAPE) {
        s.quit = true;
        return;
    }
    if (code >= SDLK_F1 && code <= SDLK_F9) {
        const int slot = static_cast<int>(code - SDLK_F1) + 1;
        if (mods & KMOD_SHIFT) {
            s.save_slot = slot;
        } else {
            s.load_slot = slot;
        }
        return;
    }
    bool* fields[kHotkeyCount] = {&s.toggle_fullscreen, &s.toggle_pause,  nullptr,         &s.window_bigger,
                                  &s.window_smaller,    &s.volume_up,     &s.volume_down,  &s.display_perf,
                                  &s.solar_brighter,    &s.solar_dimmer,  &s.solar_live};
    for (int i = 0; i < kHotkeyCount; ++i) {
        const HotkeyBinding& h = b.input.hotkeys[i];
        if (h.keycode == 0 || h.keycode != code || !modifiers_match(mods, h.modifiers)) continue;
        if (fields[i]) *fields[i] = true;
    }
}

void handle_event(HostWindow::Backend& b, const SDL_Event& e, HostInputState& s) {
    switch (e.type) {
        case SDL_QUIT: s.quit = true; break;
        case SDL_APP_TERMINATING:
            s.terminating = true;
            s.quit = true;
            break;
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERBACKGROUND:
            if (b.hooks.active && b.hooks.on_event) b.hooks.on_event(&e);
            if (!b.in_background) {
                b.in_background = true;
                s.entered_background = true;
            }
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) s.quit = true;
            break;
        case SDL_KEYDOWN:
            if (e.key.keysym.scancode < SDL_NUM_SCANCODES) b.event_keys[e.key.keysym.scancode] = true;
            if (!e.key.repeat && b.hooks.active && b.hooks.on_event) b.hooks.on_event(&e);
            if (!e.key.repeat) handle_key_down(b, e.key, s);
            break;
        case SDL_KEYUP:
            if (e.key.keysym.scancode < SDL_NUM_SCANCODES) b.event_keys[e.key.keysym.scancode] = false;
            break;
        case SDL_CONTROLLERDEVICEADDED:
            if (!b.controller && e.cdevice.which >= 0 && SDL_IsGameController(e.cdevice.which))
                open_game_controller(b, e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (b.controller && e.cdevice.which == b.controller_id) {
                close_controller(b);
                open_first_controller(b);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            if (b.hooks.active && b.hooks.on_event) b.hooks.on_event(&e);
            break;
        default: break;
    }
}

bool scancode_down(const HostWindow::Backend& b, const Uint8* state, int numkeys, int32_t sc) {
    if (sc <= 0 || sc >= SDL_NUM_SCANCODES) return false;
    return (sc < numkeys && state[sc]) || b.event_keys[sc];
}

bool assist_pad_down(SDL_GameController* pad, int code) {
    if (!pad || !SDL_GameControllerGetAttached(pad)) return false;
    if (code >= 1 && code <= 21) return SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(code - 1));
    if (code >= 100 && code <= 111) {
        const int axis = (code - 100) / 2;
        const Sint16 v = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis));
        return (code & 1) ? v > 15999 : v < -15999;
    }
    return false;
}

void read_held_inputs(HostWindow::Backend& b, HostInputState& s) {
    int numkeys = 0;
    const Uint8* state = SDL_GetKeyboardState(&numkeys);
    for (int bit = 0; bit < kConsoleKeys; ++bit) {
        if (scancode_down(b, state, numkeys, b.input.key_bindings[bit])) s.keys &= static_cast<uint16_t>(~(1u << bit));
    }
    if (b.controller && SDL_GameControllerGetAttached(b.controller)) {
        for (int bit = 0; bit < kConsoleKeys; ++bit) {
            if (SDL_GameControllerGetButton(b.controller, kPadButtons[bit])) s.keys &= static_cast<uint16_t>(~(1u << bit));
        }
    }
    if (b.touch.touch_controls && b.hooks.pad_keys) s.keys &= static_cast<uint16_t>(~b.hooks.pad_keys() & 0x3FF);
    int dx = 0;
    const Uint32 buttons = SDL_GetRelativeMouseState(&dx, nullptr);
    if (!b.touch.touch_controls && !b.hooks.active && (buttons & SDL_BUTTON_LMASK)) {
        s.mouse_held = true;
        s.mouse_dx = dx;
    }
    float data[3];
    if (b.gyro_sensor && SDL_SensorGetData(b.gyro_sensor, data, 3) == 0) {
        if (std::fabs(data[2]) >= 0.025f) {
            s.gyro_z = data[2];
            if (!b.gyro_logged) {
                std::fprintf(stderr, "host_window: device gyro input active z=%.3f rad/s\n", data[2]);
                b.gyro_logged = true;
            }
        }
    }
    if (b.controller && b.controller_gyro &&
        SDL_GameControllerGetSensorData(b.controller, SDL_SENSOR_GYRO, data, 3) == 0) {
        s.gyro_z = std::fabs(data[2]) >= 0.035f ? data[2] : 0.0f;
    }
    const HotkeyBinding& turbo = b.input.hotkeys[kHotkeyTurbo];
    const bool turbo_down = turbo.keycode != 0 &&
                            scancode_down(b, state, numkeys, SDL_GetScancodeFromKey(turbo.keycode)) &&
                            modifiers_match(static_cast<uint16_t>(SDL_GetModState() & kModClassMask), turbo.modifiers);
    s.fast_forward = turbo_down || scancode_down(b, state, numkeys, b.input.assist_fast_key) ||
                     assist_pad_down(b.controller, b.input.assist_fast_pad);
    if (scancode_down(b, state, numkeys, b.input.assist_rewind_key) ||
        assist_pad_down(b.controller, b.input.assist_rewind_pad)) {
        const uint32_t now = SDL_GetTicks();
        if (b.rewind_held && static_cast<int32_t>(b.rewind_next_ms - now) > 0) {
            s.rewind = false;
        } else {
            s.rewind = true;
            b.rewind_next_ms = now + 500;
        }
        b.rewind_held = true;
    } else {
        b.rewind_next_ms = 0;
        b.rewind_held = false;
    }
}

}  // namespace

HostInputState HostWindow::pump() {
    HostInputState s;
    if (!open_) {
        s.quit = true;
        return s;
    }
    Backend& b = *backend_;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(b, e, s);
    if (b.hooks.active && b.hooks.after_pump) b.hooks.after_pump();
    g_settings_menu_requested.exchange(0);
    read_held_inputs(b, s);
    return s;
}

void HostWindow::service_events() {
    if (open_) SDL_PumpEvents();
}

void HostWindow::set_title(const char* title) {
    if (!open_ || !title) return;
    backend_->title = title;
    SDL_SetWindowTitle(backend_->window, title);
}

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
    if (b.sharp_target) SDL_DestroyTexture(b.sharp_target);
    b.sharp_target = nullptr;
    b.frame_texture = t;
    b.surface_w = w;
    b.surface_h = h;
    b.foreign_surface = w != 240 || h != 160;
    if (!b.color_lut->identity()) b.lut_buffer.resize(static_cast<size_t>(w) * h * 3);
    return true;
}

bool HostWindow::drawable_size(int* w, int* h) {
    if (!open_ || !w || !h) return false;
    static int forced_w = 0, forced_h = 0;
    static bool forced_read = false;
    if (!forced_read) {
        forced_read = true;
        int fw = 0, fh = 0;
        char tail = 0;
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
    SDL_GetWindowSize(backend_->window, w, h);
    if (*w > 0 && *h > 0) return true;
    return SDL_GetRendererOutputSize(backend_->renderer, w, h) == 0 && *w > 0 && *h > 0;
}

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

void HostWindow::adjust_scale(int delta) {
    if (!open_ || backend_->fullscreen_mode != 0) return;
    Backend& b = *backend_;
    const int scale = std::clamp(b.window_scale + delta, 1, 8);
    if (scale == b.window_scale) return;
    b.window_scale = scale;
    SDL_SetWindowSize(b.window, b.surface_w * scale, b.surface_h * scale);
    const int display = std::max(0, SDL_GetWindowDisplayIndex(b.window));
    SDL_SetWindowPosition(b.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

int HostWindow::window_scale() const { return open_ ? backend_->window_scale : 1; }

void HostWindow::set_volume(int percent) {
    if (open_) backend_->volume = std::clamp(percent, 0, 100);
}

int HostWindow::volume() const { return open_ ? backend_->volume : 100; }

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

void HostWindow::set_audio_enabled(bool on) {
    if (open_ && backend_->audio_device) SDL_PauseAudioDevice(backend_->audio_device, on ? 0 : 1);
}

bool HostWindow::audio_enabled() const {
    return open_ && backend_->audio_device && SDL_GetAudioDeviceStatus(backend_->audio_device) == SDL_AUDIO_PLAYING;
}

void HostWindow::set_resize_driven_view(bool on) {
    if (!open_) return;
    backend_->resize_driven_view = on;
    SDL_SetWindowResizable(backend_->window, backend_->resizable_window() ? SDL_TRUE : SDL_FALSE);
}

void HostWindow::set_view_margins(unsigned left, unsigned right, unsigned top, unsigned bottom) {
    if (!open_) return;
    const uint32_t m[4] = {left, right, top, bottom};
    std::copy(std::begin(m), std::end(m), backend_->view_margins);
}

void HostWindow::set_presentation_anchor_top(bool on) {
    if (open_) backend_->anchor_top = on;
}

void HostWindow::set_fps_readout(bool on) {
    if (!open_ || backend_->fps_readout == on) return;
    backend_->fps_readout = on;
    backend_->fps_last_ms = 0;
    if (!on) SDL_SetWindowTitle(backend_->window, backend_->title.c_str());
}

bool HostWindow::fps_readout() const { return open_ && backend_->fps_readout; }

float HostWindow::px_per_mm() const { return open_ ? backend_->touch_px_per_mm : kDefaultPxPerMm; }

bool HostWindow::wait_for_foreground() {
    if (!open_) return false;
    Backend& b = *backend_;
    std::fprintf(stderr, "host_window: background \xE2\x80\x94 emulation suspended\n");
    if (b.audio_device) SDL_PauseAudioDevice(b.audio_device, 1);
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
    if (b.direct_audio) {
        if (b.audio_device) SDL_ClearQueuedAudio(b.audio_device);
        b.direct_playing = false;
    } else if (b.audio_device) {
        SDL_PauseAudioDevice(b.audio_device, 0);
    }
    std::fprintf(stderr, "host_window: %s\n", "foreground \xE2\x80\x94 emulation resumed");
    return true;
}

void HostWindow::load_input_config(const char* dir, bool assist_tools, int ff_multiplier) {
    if (open_ && dir) pelmarine::load_input_config(dir, assist_tools, ff_multiplier, backend_->input);
}

bool HostWindow::assist_tools_enabled() const { return open_ ? backend_->input.assist_tools : true; }

int HostWindow::fast_forward_multiplier() const { return open_ ? backend_->input.ff_multiplier : 4; }

void HostWindow::set_touch_config_dir(const char* dir) {
    if (!open_ || !dir) return;
    backend_->touch.config_dir = dir;
    read_touch_config(dir, backend_->touch);
}

bool HostWindow::touch_pad_visible() const { return open_ && backend_->touch.pad_visible; }

void HostWindow::set_touch_pad_visible(bool visible) {
    if (!open_) return;
    TouchConfig& t = backend_->touch;
    visible = visible && t.touch_controls;
    if (visible == t.pad_visible && t.pad_state_saved) return;
    t.pad_visible = visible;
    t.pad_state_saved = true;
    save_touch_config(t);
    std::fprintf(stderr, "host_window: touch pad %s\n", visible ? "shown" : "hidden");
    std::fflush(stderr);
}

const InputConfig* HostWindow::input_config() const { return open_ ? &backend_->input : nullptr; }

TouchConfig* HostWindow::touch_config() { return open_ ? &backend_->touch : nullptr; }

HostPresentation HostWindow::presentation() const { return open_ ? presentation_of(*backend_) : HostPresentation{}; }

void HostWindow::set_touch_hooks(HostTouchHooks hooks) {
    if (open_) backend_->hooks = std::move(hooks);
}

PresentLayout HostWindow::last_layout() const { return open_ ? backend_->layout : PresentLayout{}; }

uint64_t HostWindow::native_window_id() const {
    if (!open_) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(backend_->window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<uint64_t>(info.info.x11.window);
#endif
    return 0;
}

int HostWindow::audio_rate() const { return open_ && backend_->audio_device ? backend_->audio_rate : 0; }

void HostWindow::haptic_pulse(int ms, float strength) {
    if (!open_ || ms <= 0) return;
    Backend& b = *backend_;
    if (!b.haptic_probed) {
        b.haptic_probed = true;
        if (SDL_WasInit(SDL_INIT_HAPTIC) || SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) {
            if (SDL_NumHaptics() > 0) b.haptic = SDL_HapticOpen(0);
            if (b.haptic && SDL_HapticRumbleInit(b.haptic) != 0) {
                SDL_HapticClose(b.haptic);
                b.haptic = nullptr;
            }
        }
        std::fprintf(stderr, "host_window: haptics %s\n", b.haptic ? "available" : "unavailable");
        std::fflush(stderr);
    }
    if (b.haptic) SDL_HapticRumblePlay(b.haptic, std::clamp(strength, 0.0f, 1.0f), static_cast<Uint32>(ms));
}

void host_haptic_pulse(int ms, float strength) {
    if (g_haptic_window) g_haptic_window->haptic_pulse(ms, strength);
}

void host_request_settings_menu() { g_settings_menu_requested.exchange(1); }

}  // namespace pelmarine
