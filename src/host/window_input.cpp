// The window's input: the event pump, keys and hotkeys, game controllers with gyro and rumble, touch settings.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <utility>

#include "host/window_backend.h"

namespace pelmarine {

namespace {

constexpr uint16_t kModClassMask = kModShift | kModCtrl | kModAlt;

std::atomic<uint8_t> g_settings_menu_requested{0};

// Controller buttons of the console keys, in key-input register order.
constexpr SDL_GameControllerButton kPadButtons[kConsoleKeys] = {
    SDL_CONTROLLER_BUTTON_A,           SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,       SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_UP,     SDL_CONTROLLER_BUTTON_DPAD_DOWN,  SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER};

// Compares whether each class is present, not the exact bits, so any bit of a class counts as that
// class. An extra class also fails: Ctrl+Shift+P does not match a binding for Ctrl+P.
bool modifiers_match(uint16_t event_mods, uint16_t wanted) {
    auto has = [](uint16_t mods, uint16_t cls) { return (mods & cls) != 0; };
    return has(event_mods, kModShift) == has(wanted, kModShift) && has(event_mods, kModCtrl) == has(wanted, kModCtrl) &&
           has(event_mods, kModAlt) == has(wanted, kModAlt);
}

// Overwrites b.controller without closing it, so callers make sure that none is open.
bool open_game_controller(HostWindow::Backend& b, int index) {
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    if (!pad) return false;
    b.controller = pad;
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(pad);
    // The instance id is kept, not the index, because the removal event names a controller by its
    // instance id.
    b.controller_id = joy ? SDL_JoystickInstanceID(joy) : -1;
    b.controller_gyro = SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO) &&
                        SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    const char* name = SDL_GameControllerName(pad);
    std::fprintf(stderr, "host_window: controller=%s id=%d gyro=%s\n", name ? name : "unknown", b.controller_id,
                 b.controller_gyro ? "enabled" : "unavailable");
    std::fflush(stderr);
    return true;
}

// A controller that fails to open is passed over and the next one is tried.
void open_first_controller(HostWindow::Backend& b) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i) && open_game_controller(b, i)) return;
    }
}

// The gyro is switched off while the handle is still valid. Clearing the fields lets a later
// device-added event take a new controller.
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
        // Ends the search at the first gyro, whether or not it opened; gyro_sensor may therefore
        // be null and readers test it.
        return;
    }
}

void handle_key_down(HostWindow::Backend& b, const SDL_KeyboardEvent& key, HostInputState& s) {
    const SDL_Keycode code = key.keysym.sym;
    const uint16_t mods = key.keysym.mod;
    // Escape and F1 to F9 return before the bindings are looked at, so a hotkey bound to one of
    // them does not fire here.
    if (code == SDLK_ESCAPE) {
        s.quit = true;
        return;
    }
    if (code >= SDLK_F1 && code <= SDLK_F9) {
        // F3 gives slot 3: saved with Shift held, loaded without.
        const int slot = static_cast<int>(code - SDLK_F1) + 1;
        if (mods & KMOD_SHIFT) {
            s.save_slot = slot;
        } else {
            s.load_slot = slot;
        }
        return;
    }
    // Indexed in step with b.input.hotkeys, so both orders must change together. A null entry
    // makes its hotkey do nothing on key down.
    bool* fields[kHotkeyCount] = {&s.toggle_fullscreen, &s.toggle_pause, nullptr,        &s.window_bigger,
                                  &s.window_smaller,    &s.volume_up,    &s.volume_down, &s.display_perf,
                                  &s.solar_brighter,    &s.solar_dimmer, &s.solar_live};
    // Keycode 0 means unbound. The loop does not stop at a match, so two hotkeys bound to the same
    // chord both fire.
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
            // SDL announces the switch in two events. The flag lets entered_background be reported
            // once, while the touch hook above sees both.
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
            // Key repeats stop here; otherwise holding a key would flip a toggle such as pause
            // again and again.
            if (!e.key.repeat && b.hooks.active && b.hooks.on_event) b.hooks.on_event(&e);
            if (!e.key.repeat) handle_key_down(b, e.key, s);
            break;
        case SDL_KEYUP:
            if (e.key.keysym.scancode < SDL_NUM_SCANCODES) b.event_keys[e.key.keysym.scancode] = false;
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // In this event, which is a device index; in the removal event below it is an instance
            // id. A controller already in use is not replaced.
            if (!b.controller && e.cdevice.which >= 0 && SDL_IsGameController(e.cdevice.which))
                open_game_controller(b, e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // Only the loss of the controller in use matters; another one still connected then
            // takes over.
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

// A key counts as down if either the keyboard state or the recorded key events say so. Scancode 0
// is unbound, and the state array is read only within the length SDL reported.
bool scancode_down(const HostWindow::Backend& b, const Uint8* state, int numkeys, int32_t sc) {
    if (sc <= 0 || sc >= SDL_NUM_SCANCODES) return false;
    return (sc < numkeys && state[sc]) || b.event_keys[sc];
}

// Codes 1 to 21 are buttons, one above SDL's number, so 1 is button 0. Codes 100 to 111 are axis
// directions, two per axis, even for negative and odd for positive: 103 is axis (103 - 100) / 2 =
// 1, down once its value exceeds 15999.
bool assist_pad_down(SDL_GameController* pad, int code) {
    if (!pad || !SDL_GameControllerGetAttached(pad)) return false;
    if (code >= 1 && code <= 21)
        return SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(code - 1));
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
    // Keys are active low: a pressed key clears its bit, so START, bit 3, turns 0x3FF into 0x3F7.
    // Keyboard, controller and touch pad each only clear bits, so any one of them can press a key.
    for (int bit = 0; bit < kConsoleKeys; ++bit) {
        if (scancode_down(b, state, numkeys, b.input.key_bindings[bit])) s.keys &= static_cast<uint16_t>(~(1u << bit));
    }
    if (b.controller && SDL_GameControllerGetAttached(b.controller)) {
        for (int bit = 0; bit < kConsoleKeys; ++bit) {
            if (SDL_GameControllerGetButton(b.controller, kPadButtons[bit]))
                s.keys &= static_cast<uint16_t>(~(1u << bit));
        }
    }
    // pad_keys() is active high and is inverted here: 0x001 becomes the mask 0x3FE, which clears
    // the A bit.
    if (b.touch.touch_controls && b.hooks.pad_keys) s.keys &= static_cast<uint16_t>(~b.hooks.pad_keys() & 0x3FF);
    int dx = 0;
    // SDL returns the motion since the previous call, so this is read on every pump; otherwise
    // movement made before the button went down would arrive as one jump.
    const Uint32 buttons = SDL_GetRelativeMouseState(&dx, nullptr);
    if (!b.touch.touch_controls && !b.hooks.active && (buttons & SDL_BUTTON_LMASK)) {
        s.mouse_held = true;
        s.mouse_dx = dx;
    }
    float data[3];
    if (b.gyro_sensor && SDL_SensorGetData(b.gyro_sensor, data, 3) == 0) {
        // Smaller readings are taken as rest and leave gyro_z as it was.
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
        // Read after the device's own gyro, so a working controller gyro has the last word, even
        // when it is at rest and writes 0.
        s.gyro_z = std::fabs(data[2]) >= 0.035f ? data[2] : 0.0f;
    }
    // Turbo acts while held, so it is polled here instead of being handled on key down. The
    // binding is a keycode and has to be turned into a scancode for the lookup.
    const HotkeyBinding& turbo = b.input.hotkeys[kHotkeyTurbo];
    const bool turbo_down = turbo.keycode != 0 &&
                            scancode_down(b, state, numkeys, SDL_GetScancodeFromKey(turbo.keycode)) &&
                            modifiers_match(static_cast<uint16_t>(SDL_GetModState() & kModClassMask), turbo.modifiers);
    s.fast_forward = turbo_down || scancode_down(b, state, numkeys, b.input.assist_fast_key) ||
                     assist_pad_down(b.controller, b.input.assist_fast_pad);
    if (scancode_down(b, state, numkeys, b.input.assist_rewind_key) ||
        assist_pad_down(b.controller, b.input.assist_rewind_pad)) {
        const uint32_t now = SDL_GetTicks();
        // Rewind fires at once on a press, then every 500 ms while held. Pressed at 1000, the next
        // is due at 1500: a pump at 1400 leaves 100 and gives false, one at 1500 leaves 0 and
        // fires. The signed difference stays right when the tick counter wraps.
        if (b.rewind_held && static_cast<int32_t>(b.rewind_next_ms - now) > 0) {
            s.rewind = false;
        } else {
            s.rewind = true;
            b.rewind_next_ms = now + 500;
        }
        b.rewind_held = true;
    } else {
        // Forgetting the due time on release lets the next press fire without waiting.
        b.rewind_next_ms = 0;
        b.rewind_held = false;
    }
}

}  // namespace

void input_devices_open(HostWindow::Backend& b) {
    open_first_controller(b);
    open_device_gyro(b);
}

void input_devices_close(HostWindow::Backend& b) {
    close_controller(b);
    if (b.gyro_sensor) SDL_SensorClose(b.gyro_sensor);
    b.gyro_sensor = nullptr;
    if (b.haptic) SDL_HapticClose(b.haptic);
    b.haptic = nullptr;
}

// A closed window answers with quit set, so a loop that obeys quit ends.
HostInputState HostWindow::pump() {
    HostInputState s;
    if (!open_) {
        s.quit = true;
        return s;
    }
    Backend& b = *backend_;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(b, e, s);
    // Runs once the queue is empty, so the controls have seen this pump's events before the pad
    // keys are read below.
    if (b.hooks.active && b.hooks.after_pump) b.hooks.after_pump();
    g_settings_menu_requested.exchange(0);
    read_held_inputs(b, s);
    return s;
}

// Gathers system events into SDL's queue without taking them out; the next pump() still handles
// them.
void HostWindow::service_events() {
    if (open_) SDL_PumpEvents();
}

void HostWindow::haptic_pulse(int ms, float strength) {
    if (!open_ || ms <= 0) return;
    Backend& b = *backend_;
    // The device is looked for on the first pulse, and only once, so a machine without one does
    // not repeat the search on each pulse.
    if (!b.haptic_probed) {
        b.haptic_probed = true;
        if (SDL_WasInit(SDL_INIT_HAPTIC) || SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) {
            if (SDL_NumHaptics() > 0) b.haptic = SDL_HapticOpen(0);
            // A device that cannot do simple rumble is closed again, and the null handle makes
            // later pulses do nothing.
            if (b.haptic && SDL_HapticRumbleInit(b.haptic) != 0) {
                SDL_HapticClose(b.haptic);
                b.haptic = nullptr;
            }
        }
        std::fprintf(stderr, "host_window: haptics %s\n", b.haptic ? "available" : "unavailable");
        std::fflush(stderr);
    }
    // A strength of 1.5 plays as 1.0.
    if (b.haptic) SDL_HapticRumblePlay(b.haptic, std::clamp(strength, 0.0f, 1.0f), static_cast<Uint32>(ms));
}

void HostWindow::load_input_config(const char* dir, bool assist_tools, int ff_multiplier) {
    // The namespace is spelled out because the member function of the same name would hide the
    // free one.
    if (open_ && dir) pelmarine::load_input_config(dir, assist_tools, ff_multiplier, backend_->input);
}

// With no open window this and the next getter answer with fixed values, true and 4.
bool HostWindow::assist_tools_enabled() const { return open_ ? backend_->input.assist_tools : true; }

int HostWindow::fast_forward_multiplier() const { return open_ ? backend_->input.ff_multiplier : 4; }

// Points into the backend, so it must not be kept beyond the backend's life.
const InputConfig* HostWindow::input_config() const { return open_ ? &backend_->input : nullptr; }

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
    // An unchanged value is still saved the first time, because pad_state_saved is what stops
    // WindowTouch::configure() from applying its default.
    if (visible == t.pad_visible && t.pad_state_saved) return;
    t.pad_visible = visible;
    t.pad_state_saved = true;
    save_touch_config(t);
    std::fprintf(stderr, "host_window: touch pad %s\n", visible ? "shown" : "hidden");
    std::fflush(stderr);
}

// The pointer is writable: WindowTouch changes the live settings through it and saves them itself.
TouchConfig* HostWindow::touch_config() { return open_ ? &backend_->touch : nullptr; }

// Replaces the whole set, so a hook left empty in the new one is gone.
void HostWindow::set_touch_hooks(HostTouchHooks hooks) {
    if (open_) backend_->hooks = std::move(hooks);
}

void host_request_settings_menu() { g_settings_menu_requested.exchange(1); }

}  // namespace pelmarine
