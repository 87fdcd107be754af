// The launcher model's fields that the binding bridge reads and writes, in one place: the
// console's system id and each player's source, controller and label cells.
#pragma once

#include <cstdint>
#include <cstring>

#include "launcher/bindings/binding_code.h"
#include "launcher/model/model.h"

namespace bridge {

// Player indices p below run from 0 to 7. The accessors check neither them nor the model pointer,
// unlike system_id.
inline constexpr int kPlayers = 8;
inline constexpr int kSourceNone = 0;
inline constexpr int kSourceKeyboard = 1;
inline constexpr int kSourceGamepad = 2;

// The profile's system id; empty without a model, profile or id.
inline const char* system_id(const LauncherModel* m) { return m && m->profile && m->profile->id ? m->profile->id : ""; }
// Accepts a null model, since system_id then gives an empty text, but id itself must not be null.
inline bool is_system(const LauncherModel* m, const char* id) { return std::strcmp(system_id(m), id) == 0; }

// Returned by reference, so an assignment to the call writes the setting in the model itself.
inline int32_t& source_kind(LauncherModel* m, int p) { return m->settings.player_source[p]; }
inline int32_t& deadzone(LauncherModel* m, int p) { return m->settings.deadzone_pct[p]; }
// A reference to the whole array keeps its size, so sizeof at the caller gives 40 and not the size
// of a pointer.
inline char (&pad_guid(LauncherModel* m, int p))[40] { return m->settings.pad_guid[p]; }
inline char (&pad_name(LauncherModel* m, int p))[64] { return m->pad_names[p]; }
// The binding grid takes 0 as no controller to wait for.
inline int32_t& pad_instance(LauncherModel* m, int p) { return m->pad_instance_ids[p]; }

// The first index is the player, the second the button. The cells are arrays inside the model, so
// the result is not null, though its text may be empty.
inline char (&key_cell1(LauncherModel* m, int p, int b))[kBindingLabelSize] { return m->key_labels1[p][b]; }
inline char (&key_cell2(LauncherModel* m, int p, int b))[kBindingLabelSize] { return m->key_labels2[p][b]; }
inline char (&pad_cell(LauncherModel* m, int p, int b))[kBindingLabelSize] { return m->pad_labels[p][b]; }

// A player on a gamepad with a remembered controller.
inline bool on_gamepad_with_guid(LauncherModel* m, int p) {
    // Both have to hold: with an empty GUID the PlayStation view draws its keyboard grid even when
    // the source is a gamepad.
    return source_kind(m, p) == kSourceGamepad && pad_guid(m, p)[0] != '\0';
}

}  // namespace bridge

// Fields the binding views read: the current player, the capture state, the product's flags and
// the saved settings the controller and assist views show.
namespace view_model {

inline int current_player(const LauncherModel* m) {
    // Keeps the result usable as an index into the eight players: -1 gives 0, 9 gives 7.
    return m->selected_player < 0 ? 0 : m->selected_player > 7 ? 7 : m->selected_player;
}
inline bool capture_active(const LauncherModel* m) { return m->capturing; }
// Shared by key, pad and assist captures; capture_from_pad and capture_assist tell which kind the
// number belongs to.
inline int capture_button(const LauncherModel* m) { return m->capture_index; }
inline int capture_slot(const LauncherModel* m) { return m->capture_slot; }
inline bool capture_from_pad(const LauncherModel* m) { return m->capture_pad; }
inline bool capture_assist(const LauncherModel* m) { return m->capture_assist; }
// Kept in the map_all_pad field, yet the gamepad grid sets it for single captures too, not just
// during Map All.
inline bool& capture_wait_rest(LauncherModel* m) { return m->map_all_pad; }
inline bool& map_all_active(LauncherModel* m) { return m->map_all_active; }
inline bool hk_capture_active(const LauncherModel* m) { return m->hotkey_capturing; }
inline int hk_capture_index(const LauncherModel* m) { return m->hotkey_index; }
inline bool camera_capture_active(const LauncherModel* m) { return m->camera_capturing; }
inline int camera_capture_action(const LauncherModel* m) { return m->camera_index; }

inline bool assist_bindings_enabled(const LauncherModel* m) { return m->assist_controls_offered != 0; }
inline bool assist_view_enabled(const LauncherModel* m) { return m->assist_offered != 0; }
inline const char* assist_description(const LauncherModel* m) { return m->assist_note; }
inline const char* const* assist_binding_names(const LauncherModel* m) { return m->assist_action_names; }
inline int assist_binding_count(const LauncherModel* m) { return m->assist_action_count; }
inline int assist_speed_min(const LauncherModel* m) { return m->ff_speed_min; }
inline int assist_speed_max(const LauncherModel* m) { return m->ff_speed_max; }
inline int32_t& assist_tools_on(LauncherModel* m) { return m->settings.assist_enabled; }
inline int32_t& fast_forward_speed(LauncherModel* m) { return m->settings.ff_speed; }
// The cast lets a caller that holds a const model write the codes; this is defined as long as the
// model object itself was not created const.
inline int32_t* assist_keys(const LauncherModel* m) { return const_cast<int32_t*>(m->settings.assist_keys); }
inline int32_t* assist_pads(const LauncherModel* m) { return const_cast<int32_t*>(m->settings.assist_pads); }
// Returned by value, unlike the assist codes above, so a caller can read a code here but not
// change it.
inline int32_t player_key_code(const LauncherModel* m, int p, int b) { return m->settings.key_binds[p][b]; }
inline int32_t player_pad_code(const LauncherModel* m, int p, int b) { return m->settings.pad_binds[p][b]; }

inline bool offers_mouse(const LauncherModel* m) { return m->mouse_offered != 0; }
inline bool motion_enabled(const LauncherModel* m) { return m->gyro_offered != 0; }
inline bool mouse_enabled(const LauncherModel* m) { return m->settings.mouse_source != 0; }
inline int32_t pad_slot(const LauncherModel* m, int p) { return m->settings.pad_slot[p]; }
inline int32_t pad_mode(const LauncherModel* m, int p) { return m->settings.pad_mode[p]; }
// Both flags are needed; either one at 0 makes the result false.
inline bool pad_mode_row_offered(const LauncherModel* m) { return m->pad_mode_offered && m->pad_mode_from_profile; }
inline bool netplay_enabled(const LauncherModel* m) { return m->netplay_on != 0; }
inline const char* netplay_name(const LauncherModel* m) { return m->settings.player_name; }

}  // namespace view_model
