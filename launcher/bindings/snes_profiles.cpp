// The SNES operations of the binding bridge: pad bindings into the [GamepadMap] lists, and the
// controller profiles kept in [Controller.<guid>] sections of config.ini.
#include "launcher/bindings/snes_profiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/bindings/bridge_model.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/bindings/ini_kv_write.h"
#include "launcher/bindings/player_display.h"
#include "launcher/bindings/snes_pad_map.h"
#include "launcher/model/model_ops.h"
#include "launcher/platform/gamepads.h"

namespace {

using namespace bridge;

// Must pick the same file as config_path in snes_pad_map.cpp, or profiles would be written to one
// file and read from another.
const char* config_path() {
    return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

// The player's index (0 or 1) for a SNES profile operation, or -1 when it does not apply.
int snes_player_index(LauncherModel* model, int player) {
    // Callers count players from 1, the model helpers from 0. Every public profile operation that
    // takes a player goes through this conversion.
    if (!model || player < 1 || player > 2 || !is_system(model, "snes")) return -1;
    return player - 1;
}

std::string profile_section(const char* guid) { return std::string("Controller.") + guid; }

void set_profile_value(const char* guid, const char* key, const char* value) {
    launcher_ini_kv_write(config_path(), profile_section(guid).c_str(), key, value);
}

// A gamepad player waiting for a controller takes the first connected one with a GUID that the
// other SNES player does not hold.
void assign_waiting_player(LauncherModel* model, int p, const LauncherGamepad* pads, int count) {
    // A player who already has a GUID is not waiting, even if that controller is not connected
    // now.
    if (source_kind(model, p) != kSourceGamepad || pad_guid(model, p)[0]) return;
    const int other = 1 - p;
    // The other player's GUID blocks a controller only while that player's source is a gamepad.
    const bool other_holds = source_kind(model, other) == kSourceGamepad;
    for (int i = 0; i < count; ++i) {
        const LauncherGamepad& pad = pads[i];
        if (!pad.guid[0] || (other_holds && std::strcmp(pad.guid, pad_guid(model, other)) == 0)) continue;
        launcher_model_set_source(model, p, kSourceGamepad, pad.instance_id, pad.name, pad.guid);
        // The profile is looked up by the GUID in the model, so the source has to be set first.
        // This call counts players from 1, hence p + 1.
        launcher_binds_apply_snes_pad_profile(model, p + 1);
        return;
    }
}

// A name saved in the profile wins over the one the device reports. Without either, the name in
// the model stays as it is.
void hydrate_name(LauncherModel* model, int p, const LauncherGamepad* pads, int count) {
    if (!on_gamepad_with_guid(model, p)) return;
    char name[64];
    if (snes_profile_get(pad_guid(model, p), "Name", name, sizeof name)) {
        launcher_copy_text(pad_name(model, p), name);
        return;
    }
    if (!pads) return;
    for (int i = 0; i < count; ++i) {
        if (pads[i].guid[0] && std::strcmp(pads[i].guid, pad_guid(model, p)) == 0) {
            launcher_copy_text(pad_name(model, p), pads[i].name);
            pad_instance(model, p) = pads[i].instance_id;
            return;
        }
    }
}

}  // namespace

// Binds one view row, or unbinds it with kind 0. Row 4 (A) with kind 1 and code 1 stores "B" at
// list position 6.
void snes_gamepad_set_button(LauncherModel* model, int player_index, int row, int kind, int code, int direction) {
    if (!model || row < 0 || row >= kSnesPadEntries || player_index < 0 || player_index > 1) return;
    const char* control = nullptr;
    if (kind == 1) {
        control = snes_control_for_button(code);
    } else if (kind == 2) {
        control = snes_control_for_axis(code, direction);
    } else if (kind != 0) {
        return;
    }
    // For kinds 1 and 2 a null control means an input without a name, such as an axis other than
    // the triggers. Stopping here keeps it from erasing the present binding.
    if (kind != 0 && !control) return;
    // The file holds the list as a single line, so the other eleven entries have to be read and
    // written back with the changed one.
    SnesPadList entries;
    snes_gamepad_read_config_order(player_index, entries);
    // An unbound control becomes an empty entry; the joined text keeps its commas, so later
    // entries do not shift when read back.
    launcher_copy_text(entries[kSnesUiToGamepadConfig[row]], control ? control : "");
    snes_gamepad_write_config_order(player_index, entries);
    char label[kBindingLabelSize];
    if (control) {
        snes_gamepad_label(control, label);
    } else {
        launcher_copy_text(label, kUnboundLabel);
    }
    // The cell is addressed by view row, not by the list position used above.
    set_label(pad_cell(model, player_index, row), label);
}

int launcher_binds_snes_profile_exists(LauncherModel* model, int player) {
    const int p = snes_player_index(model, player);
    if (p < 0 || !pad_guid(model, p)[0]) return 0;
    char value[768];
    // Either value is enough, but a deadzone alone does not make a profile.
    return snes_profile_get(pad_guid(model, p), "Controls", value, sizeof value) ||
                   snes_profile_get(pad_guid(model, p), "Name", value, sizeof value)
               ? 1
               : 0;
}

void launcher_binds_save_snes_gamepad(LauncherModel* model, int player) {
    const int p = snes_player_index(model, player);
    if (p < 0 || !pad_guid(model, p)[0]) return;
    SnesPadList entries;
    // The layout comes from the player's list in the config file, not from the model; deadzone and
    // name come from the model.
    snes_gamepad_read_config_order(p, entries);
    const char* guid = pad_guid(model, p);
    set_profile_value(guid, "Controls", snes_gamepad_join(entries).c_str());
    set_profile_value(guid, "Deadzone", std::to_string(std::clamp(deadzone(model, p), 0, 100)).c_str());
    // An empty name is not written, so it cannot blank a name saved earlier.
    if (pad_name(model, p)[0]) set_profile_value(guid, "Name", pad_name(model, p));
}

void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name) {
    const int p = snes_player_index(model, player);
    if (p < 0 || !pad_guid(model, p)[0] || !name || !*name) return;
    set_profile_value(pad_guid(model, p), "Name", name);
    set_profile_value(pad_guid(model, p), "NameCustom", "1");
    launcher_copy_text(pad_name(model, p), name);
}

// Blanks the values instead of removing the section, since snes_profile_get treats an empty value
// as not found. The player's active list and the model keep their present state.
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player) {
    const int p = snes_player_index(model, player);
    if (p < 0 || !pad_guid(model, p)[0]) return;
    const char* guid = pad_guid(model, p);
    set_profile_value(guid, "Controls", "");
    set_profile_value(guid, "Name", "");
    set_profile_value(guid, "NameCustom", "0");
    set_profile_value(guid, "Deadzone", "");
}

// Copies the saved profile into the player's active settings: the list into [GamepadMap], deadzone
// and name into the model. The display is reloaded last, once these are in place.
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player) {
    const int p = snes_player_index(model, player);
    if (p < 0 || !pad_guid(model, p)[0]) return;
    const char* guid = pad_guid(model, p);
    // Holds the longest text snes_gamepad_join can return, 767 characters, plus the terminator.
    char controls[768];
    // Without a saved list the player's present layout stays.
    if (snes_profile_get(guid, "Controls", controls, sizeof controls))
        launcher_ini_kv_write(config_path(), "GamepadMap", p == 1 ? "ControlsP2" : "Controls", controls);
    char value[16];
    // A missing deadzone gives 10, while a saved "250" is clamped to 100 and text without a number
    // gives 0.
    deadzone(model, p) =
        snes_profile_get(guid, "Deadzone", value, sizeof value) ? std::clamp(std::atoi(value), 0, 100) : 10;
    char name[64];
    if (snes_profile_get(guid, "Name", name, sizeof name)) launcher_copy_text(pad_name(model, p), name);
    reload_player_display(model, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepad* pads, int count) {
    if (!is_system(model, "snes")) return;
    if (pads && count > 0) {
        // Player 0 chooses first, so the second call sees that choice and skips the same GUID.
        assign_waiting_player(model, 0, pads, count);
        assign_waiting_player(model, 1, pads, count);
    }
    // Names come after the assignment so that players who just received a controller are covered.
    // This also runs without connected controllers, because a saved name needs none.
    hydrate_name(model, 0, pads, count);
    hydrate_name(model, 1, pads, count);
}
