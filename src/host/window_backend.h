// The SDL state behind an open host window, shared by its three files (host_window.cpp: window
// and presentation; audio_device.cpp: sound; window_input.cpp: input and controllers). Only those
// files include it: everyone else sees host/host_window.h.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio_bridge.h"
#include "host/color_lut.h"
#include "host/host_window.h"
#include "host/present_cadence.h"

namespace pelmarine {

constexpr float kDefaultPxPerMm = 3.7795277f;

inline bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && v[0] != '0';
}

// The audio device and what feeds it: the resampling bridge pulled by the device's callback, or
// (direct mode) the device's own queue filled by every push.
struct HostAudio {
    SDL_AudioDeviceID device = 0;
    rab_bridge bridge{};
    bool bridge_ready = false;
    std::mutex lock;
    bool direct = false;
    bool direct_playing = false;
    int32_t rate = 65536;
    uint64_t direct_underruns = 0;
    // Audio probe: pushes and samples per mode, the direct mode's block statistics since the
    // last report, and the compile time seen at the last bridge report.
    uint64_t direct_pushes = 0, direct_samples = 0;
    uint64_t probe_nonzero = 0, probe_count = 0;
    long double probe_sumsq = 0;
    int32_t probe_peak = 0;
    uint32_t queue_min = 0xFFFFFFFFu, queue_max = 0;
    uint64_t bridge_pushes = 0;
    double bridge_seconds = 0.0;              // of sound pushed, each block at its own rate
    rab_device_meter meter{-1.0, 0, 0, 0.0};  // the callbacks' cadence, under `lock`
    // Until then (steady seconds) the game waits for a device that has not started playing;
    // below 0: the game has pushed no sound yet, 0: the wait is over (once per device).
    double start_wait_until_s = 0.0;
    // Direct mode converts blocks made at another rate than the device's.
    SDL_AudioStream* direct_stream = nullptr;
    uint32_t direct_stream_rate = 0;
    std::vector<int16_t> direct_buffer;
    uint64_t (*compile_ns)() = nullptr;
    uint64_t probe_compile_ns = 0;
    int32_t volume = 100;
    std::vector<int16_t> volume_buffer;
};

struct HostWindow::Backend {
    // Window and presentation.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame_texture = nullptr;
    SDL_Texture* sharp_target = nullptr;
    int32_t sharp_w = 0, sharp_h = 0;
    bool sharp_failure_logged = false;
    int32_t safe_insets[4] = {};
    uint32_t view_margins[4] = {};
    float touch_px_per_mm = kDefaultPxPerMm;
    int32_t drawable_w = 0, drawable_h = 0;
    PresentLayout layout;
    bool anchor_top = false;
    bool in_background = false;
    PresentCadence cadence;
    std::unique_ptr<runtime::ColorLut> color_lut;
    std::vector<uint8_t> lut_buffer;
    int32_t surface_w = 240, surface_h = 160;
    bool foreign_surface = false;
    bool resize_driven_view = false;
    bool resizable = false;
    bool linear_filter = false;
    bool sharp_filter = false;
    int32_t window_scale = 1;
    int32_t fullscreen_mode = 0;
    bool fps_readout = false;
    std::string title;
    uint32_t fps_last_ms = 0;
    uint32_t fps_frames = 0;

    HostAudio audio;

    // Input and controllers.
    SDL_GameController* controller = nullptr;
    int32_t controller_id = -1;
    bool controller_gyro = false;
    SDL_Sensor* gyro_sensor = nullptr;
    bool gyro_logged = false;
    SDL_Haptic* haptic = nullptr;
    bool haptic_probed = false;
    InputConfig input;
    bool rewind_held = false;
    uint32_t rewind_next_ms = 0;
    // Keys that went down through key events and have not come up since: events pushed into the
    // queue count like the keyboard's own state.
    bool event_keys[SDL_NUM_SCANCODES] = {};

    // Touch: its settings, and the hooks that see events and presentations.
    TouchConfig touch;
    HostTouchHooks hooks;

    bool resizable_window() const { return foreign_surface || resize_driven_view || resizable; }
};

// Sound (audio_device.cpp). Opening needs the audio subsystem; without it nothing opens.
void audio_device_open(HostAudio& a);
void audio_device_close(HostAudio& a);
// While the window is in the background the device is paused; coming back, a direct-mode queue
// starts over empty.
void audio_device_suspend(HostAudio& a);
void audio_device_resume(HostAudio& a);

// Input (window_input.cpp): the first game controller and the device's own gyro; closing also
// lets go of the rumble device.
void input_devices_open(HostWindow::Backend& b);
void input_devices_close(HostWindow::Backend& b);

}  // namespace pelmarine
