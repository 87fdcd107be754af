// Event routing of the frame loop: while the model captures a binding, hotkey or camera key,
// events go to the capture (and from there to the binding bridge), never to ImGui.
#include <SDL.h>
#include <backends/imgui_impl_sdl.h>

#include <cstdlib>
#include <cstring>

#include "launcher/gui/backend.h"
#include "launcher/gui/frame_state.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/bindings/binding_bridge.h"
#include "launcher/platform/gamepads.h"
#include "launcher/platform/platform.h"

namespace {

// About 61 percent of an axis's full travel of 32767, so stick drift and light touches do not
// bind.
constexpr int kAxisThreshold = 20000;

bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// 0 without a profile, which sends bindings down the single-key path and refuses mouse buttons.
int key_slots(const LauncherModel* m) { return m->profile ? m->profile->key_slots : 0; }

// A negative selection counts as the first player and large ones as the eighth, so the result can
// index the per-player arrays; binding calls add 1.
int player_of(const LauncherModel* m) {
    return m->selected_player < 0 ? 0 : (m->selected_player > 7 ? 7 : m->selected_player);
}

// Ends a capture that bound something: the next button of map-all, else the end.
void capture_end(LauncherModel* m) {
    if (m->map_all_active) {
        launcher_model_map_all_advance(m);
    } else {
        launcher_model_cancel_capture(m);
    }
}

void cancel_all(LauncherModel* m) {
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
}

// Backspace: clears whatever the running capture binds.
void clear_target(LauncherModel* m) {
    const int player = player_of(m) + 1;
    // Camera and hotkey captures return early because they are not part of a map-all run.
    if (m->camera_capturing) {
        launcher_binds_set_camera(m, m->camera_index, 0);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capturing) {
        launcher_binds_set_hotkey(m, unsigned(m->hotkey_index), 0, 0);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    // The assist flag alone is not enough: when the model does not offer assist controls, the
    // capture is treated as an ordinary button.
    const bool assist = m->capture_assist && m->assist_controls_offered;
    if (m->capture_pad) {
        if (assist) {
            launcher_model_set_captured_pad(m, 0);
        } else {
            launcher_binds_set_pad_button(m, player, m->capture_index, 0, 0, 0);
        }
    } else if (assist) {
        launcher_model_set_captured_key(m, 0);
    } else if (key_slots(m) > 1) {
        launcher_binds_set_button_slot(m, player, m->capture_index, m->capture_slot, 0);
    } else {
        launcher_binds_set_button(m, player, m->capture_index, 0);
    }
    // During map-all, clearing a button also moves on to the next one.
    capture_end(m);
}

// The eight modifier scancodes, left Ctrl to right GUI, are contiguous in SDL, so a range test
// covers them.
bool is_modifier(SDL_Scancode sc) { return sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI; }

void keyboard_capture_key(LauncherModel* m, const SDL_KeyboardEvent& k) {
    // In map-all a held key would otherwise fill the following buttons through its auto-repeat.
    if (m->map_all_active && k.repeat) return;
    const int code = int(k.keysym.scancode);
    const int player = player_of(m) + 1;
    if (m->assist_controls_offered && m->capture_assist) {
        launcher_model_set_captured_key(m, code);
    } else if (key_slots(m) > 1) {
        launcher_binds_set_button_slot(m, player, m->capture_index, m->capture_slot, code);
    } else {
        launcher_binds_set_button(m, player, m->capture_index, code);
    }
    capture_end(m);
}

// A key during any capture: Escape cancels, Backspace clears, anything else binds.
void capture_key_down(LauncherModel* m, const SDL_KeyboardEvent& k) {
    // Tested before any binding, so Escape can always leave a capture, even one that waits for a
    // controller.
    if (k.keysym.sym == SDLK_ESCAPE) {
        cancel_all(m);
        return;
    }
    if (k.keysym.sym == SDLK_BACKSPACE && !k.repeat) {
        clear_target(m);
        return;
    }
    if (m->camera_capturing) {
        launcher_binds_set_camera(m, m->camera_index, int(k.keysym.scancode));
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capturing) {
        // A modifier alone keeps the capture waiting; Ctrl+F5 is then stored on the F5 press, with
        // Ctrl in the modifier state.
        if (is_modifier(k.keysym.scancode)) return;
        // Hotkeys store the layout-dependent key symbol, while camera and button bindings store
        // the physical scancode.
        launcher_binds_set_hotkey(m, unsigned(m->hotkey_index), int32_t(k.keysym.sym), uint16_t(k.keysym.mod));
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (m->capturing && !m->capture_pad) keyboard_capture_key(m, k);
}

// The controller a player capture listens to: the player's assigned pad, else the first
// connected pad with the player's remembered GUID; 0 when none.
int32_t capture_pad(const LauncherModel* m) {
    const int p = player_of(m);
    if (m->pad_instance_ids[p] != 0) return m->pad_instance_ids[p];
    if (m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0]) {
        // Controllers of the same model can share a GUID; the first one in the list is taken.
        for (int i = 0; i < g_pad_count; ++i) {
            if (std::strcmp(g_pads[i].guid, m->settings.pad_guid[p]) == 0) return g_pads[i].instance_id;
        }
    }
    return 0;
}

void assist_pad_capture(LauncherModel* m, const SDL_Event& e) {
    int value = 0;
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e.cbutton.button;
        // Keeps the shift below within the 32-bit mask.
        if (button < 0 || button > 31) return;
        // The pressed button is added by hand, so the mask holds it even if the polled state does
        // not show it yet.
        const uint32_t mask = launcher_input_gamepad_button_mask(e.cbutton.which) | (1u << button);
        // True when more than one bit is set. Holding Back (4) and pressing A (0) gives mask 17
        // and the value 1017.
        if ((mask & (mask - 1)) != 0) {
            value = 1000 + int(mask);
        } else {
            if (button == SDL_CONTROLLER_BUTTON_BACK) return;  // Select alone never binds an assist action
            // Shifted by one so that 0 stays free for "no binding": A, button 0, is stored as 1.
            value = button + 1;
        }
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        if (std::abs(int(e.caxis.value)) < kAxisThreshold) return;
        // Two values per axis: axis 1 gives 102 when negative and 103 when positive, clear of
        // single buttons (1 to 32) and of chords (above 1000).
        value = 100 + int(e.caxis.axis) * 2 + (e.caxis.value > 0 ? 1 : 0);
    } else {
        return;
    }
    launcher_model_set_captured_pad(m, value);
    launcher_model_cancel_capture(m);
}

void player_pad_capture(LauncherModel* m, const SDL_Event& e) {
    const bool psx = profile_is(m, "psx");
    const bool psx_or_n64 = psx || profile_is(m, "n64");
    const int32_t pad = capture_pad(m);
    const int player = player_of(m) + 1;
    const int index = m->capture_index;
    int32_t which = -1;
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) which = e.cbutton.which;
    if (e.type == SDL_CONTROLLERAXISMOTION) which = e.caxis.which;
    if (which < 0) return;
    // With a known controller only that one counts. Without one, any controller may bind, except
    // for the psx and n64 profiles, which then ignore the event.
    const bool from_pad = pad != 0 ? which == pad : !psx_or_n64;
    if (!from_pad) return;
    if (m->map_all_pad) {
        // The event that finds the controller at rest only ends the wait; binding starts with the
        // next one.
        if (launcher_input_gamepad_at_rest(which)) m->map_all_pad = 0;
        return;
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e.cbutton.button;
        if (psx) {
            const bool dpad = button >= 11 && button <= 14;
            // Indexes 0 to 3 accept only their own d-pad button, so index 1 takes 12 alone; the
            // other indexes refuse the whole d-pad.
            if (index >= 0 && index <= 3 ? button != index + 11 : dpad) return;
        }
        launcher_binds_set_pad_button(m, player, index, 1, button, 0);
        capture_end(m);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        if (std::abs(int(e.caxis.value)) < kAxisThreshold) return;
        const int axis = e.caxis.axis;
        // Axes 0 to 3 are the sticks and bind only to indexes 16 to 23, so a nudged stick cannot
        // take a button; triggers, axes 4 and 5, pass.
        if (psx && axis <= 3 && !(index >= 16 && index <= 23)) return;
        launcher_binds_set_pad_button(m, player, index, 2, axis, e.caxis.value < 0 ? -1 : 1);
        capture_end(m);
    }
}

void keyboard_capture_mouse(LauncherModel* m, const SDL_Event& e) {
    if (key_slots(m) <= 1 || e.type != SDL_MOUSEBUTTONDOWN) return;
    const int button = e.button.button;
    if (button < 1 || button > 5 || !m->capture_allow_mouse) return;
    // SDL scancodes stay below 512, so mouse buttons get codes of their own: the left button is
    // 513.
    launcher_binds_set_button_slot(m, player_of(m) + 1, m->capture_index, m->capture_slot, 512 + button);
    capture_end(m);
}

void capture_router(LauncherModel* m, const SDL_Event& e) {
    // Keys are handled first even in a controller capture, where only Escape and Backspace have an
    // effect.
    if (e.type == SDL_KEYDOWN) {
        capture_key_down(m, e.key);
        return;
    }
    if (m->camera_capturing) return;
    if (m->capture_pad) {
        if (m->capture_assist && m->assist_controls_offered) {
            assist_pad_capture(m, e);
        } else {
            player_pad_capture(m, e);
        }
        return;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) keyboard_capture_mouse(m, e);
}

void unscale_mouse(const LauncherPlatform* p, SDL_Event* e) {
    const float s = p->window_scale;
    // Also guards the divisions below against a zero scale.
    if (s == 1.0f || s <= 0.0f) return;
    if (e->type == SDL_MOUSEMOTION) {
        e->motion.x = int(float(e->motion.x) / s);
        e->motion.y = int(float(e->motion.y) / s);
        e->motion.xrel = int(float(e->motion.xrel) / s);
        e->motion.yrel = int(float(e->motion.yrel) / s);
    } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
        e->button.x = int(float(e->button.x) / s);
        e->button.y = int(float(e->button.y) / s);
    }
}

}  // namespace

bool launcher_route_event(LauncherPlatform* platform, LauncherModel* model, SDL_Event* e) {
    // Done first, so ImGui gets logical coordinates: x = 300 at a scale of 1.5 becomes 200.
    if (platform) unscale_mouse(platform, e);
    // Noted before the capture checks, so the window can be closed in the middle of a capture.
    if (e->type == SDL_QUIT && platform) platform->close_requested = true;
    if (model->capturing) {
        capture_router(model, *e);
        return false;
    }
    if (model->hotkey_capturing || model->camera_capturing) {
        // Other events are dropped here, so a click cannot press a control while a hotkey or
        // camera key is awaited.
        if (e->type == SDL_KEYDOWN) capture_key_down(model, e->key);
        return false;
    }
    // Reached only outside captures, so a press that binds a button does not switch on controller
    // navigation.
    if (e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_JOYBUTTONDOWN) s_pad_nav_armed = true;
    ImGui_ImplSDL2_ProcessEvent(e);
    return true;
}
