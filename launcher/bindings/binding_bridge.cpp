// Loading and the setters of the binding bridge, dispatched on the console's system id to its
// store and file.
#include "launcher/bindings/binding_bridge.h"

#include <cstring>
#include <string>

#include "launcher/bindings/binding_labels.h"
#include "launcher/bindings/bridge_model.h"
#include "launcher/bindings/console_binds.h"
#include "launcher/bindings/keybinds.h"
#include "launcher/bindings/nes_binds.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/bindings/pad_sources.h"
#include "launcher/bindings/player_display.h"
#include "launcher/bindings/retro_binds.h"
#include "launcher/bindings/snes_pad_map.h"
#include "launcher/bindings/snes_profiles.h"
#include "launcher/model/model_ops.h"

namespace {

using namespace bridge;

// Sets one generic-store key and saves the file; the label when a model is given.
void set_generic_key(LauncherModel* model, Console console, int player, int button, BindingCode code) {
    // The GBA has ten bindable buttons here and the other generic consoles twelve. The index
    // tables turn the view's button number into the store's own entry number, so the bounds check
    // must come before the lookup.
    const bool gba = console == Console::gba;
    if (button < 0 || button >= (gba ? 10 : 12)) return;
    const unsigned entry = gba ? kGbaKbIndex[button] : kKbIndexSnes[button];
    recompui_keybinds_set_button(player, entry, code);
    recompui_keybinds_save();
    // The label is read back from the store, so the view shows what the store holds rather than
    // what was asked for.
    if (model) set_label(key_cell1(model, player - 1, button), key_label(recompui_keybinds_get_button(player, entry)));
}

// Readies the store the console uses. PSX and N64 keep controller bindings in a second file next
// to the keyboard ones, so both are initialised. Consoles without a case of their own share the
// generic store.
void init_store(LauncherModel* model, Console console) {
    const char* path = keybinds_path(console);
    switch (console) {
        case Console::psx:
            rui_psx_binds_init(path);
            rui_psx_pad_binds_init(pad_file(console).path);
            launcher_binds_hydrate_psx_pad_names(model);
            break;
        case Console::n64:
            rui_n64_binds_init(path);
            rui_n64_pad_binds_init(pad_file(console).path);
            break;
        case Console::nes: {
            rui_nes_binds_init(path);
            // Both settings start as on, so a value the getter leaves unwritten counts as enabled.
            int mouse = 1;
            int crosshair = 1;
            rui_nes_zapper_get(path, &mouse, &crosshair);
            model->zapper_mouse = mouse != 0;
            model->zapper_crosshair = crosshair != 0;
            break;
        }
        case Console::genesis: rui_genesis_binds_init(path); break;
        case Console::gb: rui_gb_binds_init(path); break;
        // The game reads the GBA keys from the keybinds file the preboot resolved, so the
        // generic store works on that file; the other generic consoles keep their own.
        case Console::gba: recompui_keybinds_init(g_launcher_keybinds_path); break;
        default: recompui_keybinds_init(nullptr); break;
    }
}

}  // namespace

// The order matters: the paths are set first because store setup uses them, and the store is
// initialised before the labels are built from it. Since only the pointers are kept, the caller's
// strings must outlive their use by the bridge. Without a model only the generic store is prepared
// and no labels are built.
void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path_arg) {
    g_launcher_config_path = config_path;
    g_launcher_keybinds_path = keybinds_path_arg;
    const Console console = console_of(model);
    if (!model) {
        recompui_keybinds_init(nullptr);
        return;
    }
    init_store(model, console);
    launcher_binds_refresh(model);
    if (console == Console::nes) launcher_binds_refresh_camera(model);
    load_hotkey_labels(model->hotkey_labels,
                       g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini");
}

// Reads each camera action's key from the NES file again, so it also suits changes made to the
// whole set, such as a reset. Other consoles are left alone.
void launcher_binds_refresh_camera(LauncherModel* model) {
    if (!model || console_of(model) != Console::nes) return;
    for (int action = 0; action < kNesCameraActions; ++action)
        set_label(model->camera_labels[action],
                  key_label(rui_nes_camera_bind_get(keybinds_path(Console::nes), action)));
}

// Writes to the NES file whichever console is active, as there is no model to check. The model's
// two zapper flags are not updated here.
void launcher_binds_set_zapper(int mouse, int crosshair) {
    rui_nes_zapper_set(keybinds_path(Console::nes), mouse, crosshair);
}

void launcher_binds_set_camera(LauncherModel* model, int action, BindingCode code) {
    if (!model || console_of(model) != Console::nes || action < 0 || action >= kNesCameraActions) return;
    rui_nes_camera_bind_set(keybinds_path(Console::nes), action, code);
    set_label(model->camera_labels[action], key_label(code));
}

// The refresh has to follow the reset, or the labels would still show the old keys.
void launcher_binds_reset_camera(LauncherModel* model) {
    if (!model || console_of(model) != Console::nes) return;
    rui_nes_camera_bind_reset(keybinds_path(Console::nes));
    launcher_binds_refresh_camera(model);
}

// Only GB and PSX bindings are handled by slot here; a call for another console does nothing. GB
// accepts player 1 alone. The PSX store counts players from zero, so player 3 is stored under
// index 2.
void launcher_binds_set_button_slot(LauncherModel* model, int player, int button, int slot, BindingCode code) {
    if (!model) return;
    const Console console = console_of(model);
    const char* path = keybinds_path(console);
    if (console == Console::gb) {
        if (player != 1 || button < 0 || button >= kGbActions) return;
        rui_gb_binds_set_slot(path, button, slot, code);
        reload_player_display(model, 1);
    } else if (console == Console::psx) {
        if (!player_in(player, kPlayers) || button < 0 || button >= kPsxKbInputs) return;
        rui_psx_binds_set_slot(path, player - 1, button, slot, code);
        psx_key_labels(model, player - 1);
    }
}

// Player limits differ by console: N64, PSX and NES accept up to kPlayers, while those handled
// after the switch accept two at most. A plain button assignment means slot 0 on consoles that
// have slots.
void launcher_binds_set_button(LauncherModel* model, int player, int button, BindingCode code) {
    const Console console = console_of(model);
    const char* path = keybinds_path(console);
    const int p = player - 1;
    switch (console) {
        case Console::n64:
            if (!player_in(player, kPlayers) || button < 0 || button >= kN64Inputs) return;
            // The player number is only range-checked and not passed on: the key goes to device 0,
            // slot 0, which the N64 players share. That is why the labels are rebuilt through the
            // full refresh instead of one cell.
            rui_n64_binds_set(path, 0, button, 0, kN64Key, code);
            launcher_binds_refresh(model);
            return;
        case Console::psx: return launcher_binds_set_button_slot(model, player, button, 0, code);
        case Console::nes:
            if (!player_in(player, kPlayers) || button < 0 || button >= kNesButtons) return;
            rui_nes_binds_set(path, p, button, code);
            set_label(key_cell1(model, p, button), key_label(code));
            return;
        default: break;
    }
    if (!player_in(player, 2)) return;
    if (console == Console::genesis) {
        if (button < 0 || button >= kGenButtons) return;
        rui_genesis_binds_set_key(path, p, button, code);
        set_label(key_cell1(model, p, button), key_label(rui_genesis_binds_get_key(path, p, button)));
    } else if (console == Console::gb) {
        // The slot setter narrows the player further, so player 2 passes the check above but
        // changes nothing on GB.
        launcher_binds_set_button_slot(model, player, button, 0, code);
    } else {
        set_generic_key(model, console, player, button, code);
    }
}

void launcher_binds_set_field(LauncherModel* model, int player, int input, int slot, int kind, int code) {
    if (!model || console_of(model) != Console::n64 || !player_in(player, kPlayers) || input < 0 || input >= kN64Inputs)
        return;
    // Device 0 holds the keyboard set and device 1 the controller set. A key goes to device 0 even
    // when the player uses a gamepad; other kinds go to device 1 only if the player's source is a
    // gamepad.
    const int device = kind == kN64Key ? 0 : (source_kind(model, player - 1) == kSourceGamepad ? 1 : 0);
    rui_n64_binds_set(keybinds_path(Console::n64), device, input, slot, kind, code);
    launcher_binds_refresh(model);
}

// PSX and N64 controller bindings are filed under the controller's GUID, so they follow the device
// and not the player, and without a GUID nothing is changed. SNES and Genesis bindings are kept by
// player index and accept two players.
void launcher_binds_set_pad_button(LauncherModel* model, int player, int button, int kind, int code, int direction) {
    if (!model || !player_in(player, kPlayers)) return;
    const Console console = console_of(model);
    const int p = player - 1;
    const char* guid = pad_guid(model, p);
    switch (console) {
        case Console::psx: {
            if (button < 0 || button >= kPsxKbInputs || !guid[0]) return;
            const PadFile file = pad_file(console);
            rui_psx_pad_binds_set(file.path, guid, button, kind, code, direction);
            rui_psx_pad_binds_remember(file.path, guid, pad_name(model, p), -1);
            // Asked for after the store has been changed, so the text written into the model's
            // cell describes the new binding.
            rui_psx_pad_binds_label(file.path, guid, button, pad_cell(model, p, button), kBindingLabelSize);
            return;
        }
        case Console::n64: {
            if (button < 0 || button >= kN64Inputs || !guid[0]) return;
            const PadFile file = pad_file(console);
            rui_n64_pad_binds_set(file.path, guid, button, kind, code, direction);
            rui_n64_pad_binds_remember(file.path, guid, pad_name(model, p), -1);
            // The same binding is also written to the general N64 store, which has its own kinds.
            // Kind 2 with code 3 and direction -1 becomes kN64AxisMinus with 3, and direction 0
            // counts as plus. Kind 0 keeps these starting values and so clears the entry.
            int32_t k = kN64None;
            int32_t c = -1;
            if (kind == 1) {
                k = kN64Button;
                c = code;
            } else if (kind == 2) {
                k = direction >= 0 ? kN64AxisPlus : kN64AxisMinus;
                c = code;
            }
            // Device 1 is one set for all controllers, unlike the GUID file above, so the latest
            // edit from any controller is the one it holds.
            rui_n64_binds_set(keybinds_path(console), 1, button, 0, k, c);
            rui_n64_pad_binds_source(file.path, guid, button, pad_cell(model, p, button), kBindingLabelSize);
            return;
        }
        case Console::snes:
            if (player_in(player, 2)) snes_gamepad_set_button(model, p, button, kind, code, direction);
            return;
        case Console::genesis:
            if (!player_in(player, 2) || button < 0 || button >= kGenButtons) return;
            rui_genesis_binds_set_pad(keybinds_path(console), p, button, kind, code, direction);
            genesis_pad_cell(model, p, button, kind, code, direction);
            return;
        default: return;
    }
}

// Restores one player's bindings in whichever store is in use for that player. A null model is
// treated as the generic console. Cases that break out share the label reload at the end, while
// N64 does its own.
void launcher_binds_reset_player(LauncherModel* model, int player) {
    const Console console = model ? console_of(model) : Console::generic;
    const char* path = keybinds_path(console);
    const int p = player - 1;
    switch (console) {
        case Console::n64: {
            if (!player_in(player, kPlayers)) return;
            // On a gamepad both copies of the controller bindings are reset, the GUID file and
            // device 1, so they stay in step. Otherwise only the keyboard set is. These sets are
            // shared between players, hence the full refresh.
            if (on_gamepad_with_guid(model, p)) {
                rui_n64_pad_binds_reset(pad_file(console).path, pad_guid(model, p));
                rui_n64_binds_reset_device(path, 1);
            } else {
                rui_n64_binds_reset_device(path, 0);
            }
            launcher_binds_refresh(model);
            return;
        }
        case Console::psx:
            if (!player_in(player, kPlayers)) return;
            // A player with a controller GUID gets only the controller bindings reset and keeps
            // the keyboard ones. The keyboard is reset when there is no GUID.
            if (pad_guid(model, p)[0]) {
                rui_psx_pad_binds_reset(pad_file(console).path, pad_guid(model, p));
            } else {
                rui_psx_binds_reset(path, p);
            }
            break;
        case Console::nes:
            if (!player_in(player, kPlayers)) return;
            rui_nes_binds_reset(path, p);
            break;
        case Console::genesis:
            if (!player_in(player, 2)) return;
            rui_genesis_binds_reset(path, p);
            break;
        case Console::gb:
            if (player != 1) return;
            rui_gb_binds_reset(path);
            break;
        default:
            if (!player_in(player, 2)) return;
            // This store counts players from 1, unlike the per-console stores, which take the
            // index p. The change needs the explicit save that follows to reach the file.
            recompui_keybinds_reset_player(player);
            recompui_keybinds_save();
            // SNES controller bindings live outside the generic store, so they need a reset of
            // their own.
            if (console == Console::snes) snes_gamepad_reset_player(p);
            break;
    }
    reload_player_display(model, player);
}

// Without a model the hotkey is still passed on for the config file, just with no labels to
// update.
bool launcher_binds_set_hotkey(LauncherModel* model, unsigned index, int32_t key, uint16_t modifiers) {
    return set_hotkey_in_config(model ? &model->hotkey_labels : nullptr, index, key, modifiers);
}
