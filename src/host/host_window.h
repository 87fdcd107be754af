// The native window of windowed play: picture presentation with the screen colour table, scaling
// and filters; sound through the audio device and the resampling bridge; the input pump with
// keyboard, controller, hotkeys and slot keys. SDL stays inside this folder: callers see plain
// types only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/input_config.h"
#include "host/presentation_layout.h"

namespace pelmarine {

// What one pump of the window's input reports to the host services.
struct HostInputState {
    bool quit = false;
    uint16_t keys = 0x3FF;  // key-input register order, active low
    int32_t save_slot = 0;  // 1..9: Shift+F1..F9 went down in this pump
    int32_t load_slot = 0;  // 1..9: F1..F9 without Shift
    bool solar_brighter = false;
    bool solar_dimmer = false;
    bool solar_live = false;
    bool fast_forward = false;
    bool rewind = false;
    bool toggle_fullscreen = false;
    bool toggle_pause = false;
    bool window_bigger = false;
    bool window_smaller = false;
    bool volume_up = false;
    bool volume_down = false;
    bool display_perf = false;
    int32_t mouse_dx = 0;
    bool mouse_held = false;
    float gyro_z = 0.0f;
    bool entered_background = false;
    bool terminating = false;
};

// Where the picture was put, handed to touch handling with every presented frame.
struct HostPresentation {
    int32_t drawable_w = 0, drawable_h = 0;
    PresentLayout layout;
    int32_t view_w = 0, view_h = 0;
    uint32_t margins[4] = {};  // as given to set_view_margins: left, right, top, bottom
    float px_per_mm = 3.7795277f;
    int32_t safe_insets[4] = {};  // left, top, right, bottom
};

// The seam for touch input and on-screen overlays. Each member may be left empty. Events and the
// renderer are SDL objects passed as opaque pointers (SDL_Event*, SDL_Renderer*).
struct HostTouchHooks {
    bool active = false;                                           // touch handling wants events and presentations
    std::function<void(const void* sdl_event)> on_event;           // finger, mouse, key-down and background events
    std::function<void(const HostPresentation&)> on_presentation;  // every presented frame
    std::function<uint16_t()> pad_keys;                            // console keys held on an on-screen pad, active high
    std::function<void()> after_pump;                              // end of each pump
    std::function<void(void* sdl_renderer, const HostPresentation&)> draw_overlay;  // after the picture, before present
};

struct HostWindowOptions {
    int scale = 1;
    int width = 240;
    int height = 160;
    const char* title = "pelmarine";
    const char* screen = nullptr;  // screen colour kind name, or null
    bool linear = false;
    bool sharp = false;
    bool resize_driven_view = false;
    bool resizable = false;
    // Compile time spent on the guest thread so far, in nanoseconds, for the audio probe (may be null).
    uint64_t (*compile_ns)() = nullptr;
};

class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    static bool is_available() { return true; }
    // True when an X server (or another display) can be reached; the one line that says why not
    // is left to the caller.
    static bool display_available();

    bool open(const HostWindowOptions& options);
    void close();
    bool is_open() const { return open_; }

    // One frame of surface_w x surface_h packed RGB888 pixels.
    void present(const uint8_t* rgb);
    // A block of mono samples made at `rate` samples a second; the output follows a change of
    // rate from the block that carries it. True when it waited for the audio device to start
    // playing (the game's first sound was queued before the device asked for any): the frame's
    // schedule then starts from now.
    bool push_audio_samples(const int16_t* samples, size_t count, uint32_t rate);
    HostInputState pump();
    void service_events();
    // Rumble for ms milliseconds at strength 0..1 on the first haptic device, when there is one.
    void haptic_pulse(int ms, float strength);

    void set_title(const char* title);
    bool set_surface_size(int w, int h);
    bool drawable_size(int* w, int* h);
    void set_fullscreen(int mode);
    int fullscreen() const;
    void adjust_scale(int delta);
    int window_scale() const;
    void set_volume(int percent);
    int volume() const;
    void set_linear_filter(bool on);
    bool linear_filter() const;
    void set_audio_enabled(bool on);
    bool audio_enabled() const;
    void set_resize_driven_view(bool on);
    void set_view_margins(unsigned left, unsigned right, unsigned top, unsigned bottom);
    void set_presentation_anchor_top(bool on);
    void set_fps_readout(bool on);
    bool fps_readout() const;
    float px_per_mm() const;
    bool wait_for_foreground();

    // Bindings and touch configuration.
    void load_input_config(const char* dir, bool assist_tools, int ff_multiplier);
    bool assist_tools_enabled() const;
    int fast_forward_multiplier() const;
    void set_touch_config_dir(const char* dir);
    bool touch_pad_visible() const;
    void set_touch_pad_visible(bool visible);
    const InputConfig* input_config() const;
    // The touch settings ([Touch] of "config.ini", touch controls), null while closed.
    TouchConfig* touch_config();
    void set_touch_hooks(HostTouchHooks hooks);
    // The presentation of the last frame (drawable size, layout, density, insets); before the
    // first frame the layout is empty.
    HostPresentation presentation() const;

    // The last layout the picture was presented with (all zero before the first present).
    PresentLayout last_layout() const;
    // The window system's id of the window (an X window id under X11), 0 when closed.
    uint64_t native_window_id() const;
    // The device rate audio is produced for, 0 without an audio device.
    int audio_rate() const;
    // Feeds the audio device callback by hand: what the device would pull (for tests).
    void pull_audio_for_test(int16_t* out, int count);

    struct Backend;

private:
    bool open_ = false;
    std::unique_ptr<Backend> backend_;
};

// Rumble on the window opened last; nothing without one.
void host_haptic_pulse(int ms, float strength);
// Asks for the settings menu; every pump clears the request.
void host_request_settings_menu();

}  // namespace pelmarine
