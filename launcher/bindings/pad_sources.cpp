// The PlayStation and Nintendo 64 controller profiles of the binding bridge, and the matching of
// connected controllers to PlayStation players by GUID (never by name).
#include "launcher/bindings/pad_sources.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/bindings/bridge_model.h"
#include "launcher/bindings/console_binds.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/bindings/player_display.h"
#include "launcher/model/model_ops.h"
#include "launcher/platform/gamepads.h"

namespace {

using namespace bridge;

// Ties PlayStation and Nintendo 64 players in the model to controller profiles in input.ini, using
// the GUID as the key. The sync and launch steps give waiting PlayStation players a controller,
// then bring name and instance id in line with the connected device or the stored profile. The
// save, rename and delete operations take a player number from 1, turn it into an index through
// player_of, and do nothing when the console or player does not fit. File paths are worked out
// again for each operation, so nothing here holds state of its own.
PadFile psx_file() { return pad_file(Console::psx); }
PadFile n64_file() { return pad_file(Console::n64); }

// The player index (0..7) of a profile operation on a console, or -1 when it does not apply.
int player_of(LauncherModel* model, const char* system, int player) {
    // Players count from 1 outside and from 0 in the model, so player 1 gives index 0. The console
    // test keeps a PlayStation operation from touching the model while another console's profile
    // is loaded.
    if (!model || player < 1 || player > kPlayers || !is_system(model, system)) return -1;
    return player - 1;
}

// An empty GUID equals nothing, not even another empty one, so two controllers without a GUID are
// not mistaken for the same device.
bool same_guid(const char* a, const char* b) { return a[0] && std::strcmp(a, b) == 0; }

// Another player than p holds this GUID on a gamepad.
bool taken_by_other(LauncherModel* model, int p, const char* guid) {
    for (int q = 0; q < kPlayers; ++q) {
        if (q != p && source_kind(model, q) == kSourceGamepad && same_guid(pad_guid(model, q), guid)) return true;
    }
    return false;
}

// The first connected controller with a non-empty GUID equal to guid, or null.
const LauncherGamepad* connected_with(const char* guid, const LauncherGamepad* pads, int count) {
    if (!pads) return nullptr;
    for (int i = 0; i < count; ++i) {
        if (same_guid(pads[i].guid, guid)) return &pads[i];
    }
    return nullptr;
}

void take_pad(LauncherModel* model, int p, const LauncherGamepad& pad) {
    launcher_model_set_source(model, p, kSourceGamepad, pad.instance_id, pad.name, pad.guid);
}

// A waiting player with no controllers connected takes the first saved profile that no other
// player holds (one with an empty GUID at once).
void take_saved_profile(LauncherModel* model, int p) {
    const PadFile file = psx_file();
    const int known = rui_psx_pad_binds_known_count(file.path);
    for (int i = 0; i < known; ++i) {
        char guid[40];
        char name[64];
        if (!rui_psx_pad_binds_known_at(file.path, i, guid, sizeof guid, name, sizeof name)) continue;
        // Only a profile with a GUID can be held by someone else. The player is still waiting with
        // an empty GUID here, so its own slot could not match either, but taken_by_other skips it
        // anyway.
        if (guid[0] && taken_by_other(model, p, guid)) continue;
        const std::string shown = is_proper_pad_name(name) ? std::string(name) : pad_fallback_name(guid);
        // Instance id 0 records that the profile is chosen while no device is attached;
        // follow_controller fills in the real id once a controller with this GUID appears.
        launcher_model_set_source(model, p, kSourceGamepad, 0, shown.c_str(), guid);
        return;
    }
}

// Needs at least one controller, since the last line reads pads[0]. Controllers without a GUID are
// passed over in the search, but the first one is still taken when every other choice is held, so
// two players can end up sharing a controller.
void choose_connected_pad(LauncherModel* model, int p, const LauncherGamepad* pads, int count) {
    for (int i = 0; i < count; ++i) {
        if (pads[i].guid[0] && !taken_by_other(model, p, pads[i].guid)) return take_pad(model, p, pads[i]);
    }
    take_pad(model, p, pads[0]);
}

// Keeps a player's instance id and name in step with its connected controller or its profile.
void follow_controller(LauncherModel* model, int p, const LauncherGamepad* pads, int count) {
    const PadFile file = psx_file();
    const char* guid = pad_guid(model, p);
    char stored[64];
    if (const LauncherGamepad* pad = connected_with(guid, pads, count)) {
        pad_instance(model, p) = pad->instance_id;
        // A name the user chose wins over the one the device reports. The device's name is used
        // only for profiles without a custom name.
        if (rui_psx_pad_binds_name_is_custom(file.path, guid)) {
            rui_psx_pad_binds_name(file.path, guid, stored, sizeof stored);
            if (stored[0]) launcher_copy_text(pad_name(model, p), stored);
        } else if (is_proper_pad_name(pad->name)) {
            // Only the first 63 characters count, so a longer device name that was cut when stored
            // in the model does not look new on each sync. The comparison must come before the
            // copy, which would make both names equal.
            const bool changed = std::strncmp(pad_name(model, p), pad->name, 63) != 0;
            launcher_copy_text(pad_name(model, p), pad->name);
            if (changed) rui_psx_pad_binds_remember(file.path, guid, pad->name, -1);
        }
        return;
    }
    // From here on the controller is not connected. A proper stored name replaces the model's, and
    // the GUID fallback is used only when the model has no name at all.
    rui_psx_pad_binds_name(file.path, guid, stored, sizeof stored);
    if (is_proper_pad_name(stored)) {
        launcher_copy_text(pad_name(model, p), stored);
    } else if (!pad_name(model, p)[0]) {
        launcher_copy_text(pad_name(model, p), pad_fallback_name(guid).c_str());
    }
    // Clearing the id keeps a stale one from matching another device later; the GUID stays, so the
    // player gets its controller back when it returns.
    pad_instance(model, p) = 0;
}

// The name a profile is saved under: the player's own when it is a proper name, else the
// fallback of the GUID.
std::string profile_name(LauncherModel* model, int p) {
    // The length is bounded at 63 characters, so the string stays within what a 64-byte name
    // buffer can hold with its terminator.
    return is_proper_pad_name(pad_name(model, p)) ? std::string(pad_name(model, p), strnlen(pad_name(model, p), 63))
                                                  : pad_fallback_name(pad_guid(model, p));
}

// Frees a profile, then puts every player on it back on the keyboard.
template <typename DeleteFn>
void delete_profile(LauncherModel* model, int p, const PadFile& file, DeleteFn&& erase) {
    // The GUID is copied before anything changes, because putting player p back on the keyboard
    // replaces its source data while later players still have to be compared with the same GUID.
    // Callers have already turned away an empty GUID, which would otherwise match every gamepad
    // player without one.
    char guid[40];
    launcher_copy_text(guid, pad_guid(model, p));
    erase(file.path, guid);
    for (int q = 0; q < kPlayers; ++q) {
        if (source_kind(model, q) == kSourceGamepad && std::strcmp(pad_guid(model, q), guid) == 0)
            launcher_model_set_source(model, q, kSourceKeyboard, 0, nullptr, nullptr);
    }
    // Runs last, so the labels are rebuilt from the file without the profile and from the players'
    // new sources.
    launcher_binds_refresh(model);
}

}  // namespace

std::string pad_fallback_name(const char* guid) {
    const std::string text = guid ? guid : "";
    if (text.empty()) return "Controller";
    if (text.size() < 8) return ("Controller " + text).substr(0, 63);
    // For the GUID "0123456789ab" the result ends in "456789ab"; the tail is what tells two
    // unnamed controllers apart on screen.
    return "Controller \u2026" + text.substr(text.size() - 8);
}

bool is_proper_pad_name(const char* name) { return name && name[0] && std::strcmp(name, "Gamepad") != 0; }

void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepad* pads, int count) {
    if (!is_system(model, "psx")) return;
    const bool pads_given = pads && count > 0;
    // Hidden players keep their source untouched here, whereas the launch step below goes through
    // all of them.
    const int visible = launcher_model_visible_player_count(model);
    for (int p = 0; p < std::min(visible, kPlayers); ++p) {
        if (source_kind(model, p) != kSourceGamepad) continue;
        // Only a gamepad player without a GUID is waiting for a controller. One that already has a
        // GUID keeps it even while its device is unplugged, so another controller does not take
        // its place.
        if (!pad_guid(model, p)[0]) {
            if (pads_given) {
                choose_connected_pad(model, p, pads, count);
            } else {
                take_saved_profile(model, p);
            }
        }
        // The GUID is tested again because the step above may have filled it in, or found nothing
        // to assign. A null list makes follow_controller treat the device as disconnected,
        // whatever count says.
        if (pad_guid(model, p)[0]) follow_controller(model, p, pads_given ? pads : nullptr, count);
    }
}

// Settles every gamepad player before a PlayStation launch: waiting players get a controller, and
// each player with a GUID has its profile written with the current name and deadzone. Players are
// handled in rising order, because a later choice depends on what the earlier ones hold.
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepad* pads, int count) {
    if (!is_system(model, "psx")) return;
    const bool pads_given = pads && count > 0;
    const PadFile file = psx_file();
    for (int p = 0; p < kPlayers; ++p) {
        if (source_kind(model, p) != kSourceGamepad) continue;
        if (!pad_guid(model, p)[0] && pads_given) {
            // The first player takes the first controller without a search. Later players take the
            // first one no lower player holds and fall back to the first: with controllers A and B
            // and three waiting players, the result is A, B, A.
            const LauncherGamepad* chosen = &pads[0];
            for (int i = 0; p > 0 && i < count; ++i) {
                bool held_below = false;
                for (int q = 0; q < p; ++q)
                    held_below |=
                        source_kind(model, q) == kSourceGamepad && same_guid(pad_guid(model, q), pads[i].guid);
                if (!held_below) {
                    chosen = &pads[i];
                    break;
                }
            }
            take_pad(model, p, *chosen);
        }
        const char* guid = pad_guid(model, p);
        // A controller can be assigned without having a GUID, and then there is no key to save a
        // profile under.
        if (!guid[0]) continue;
        // Read before saving and handed back unchanged, so a launch does not turn a device name
        // into a custom one or the other way round.
        const int custom = rui_psx_pad_binds_name_is_custom(file.path, guid);
        std::string name;
        if (custom) {
            char stored[64];
            rui_psx_pad_binds_name(file.path, guid, stored, sizeof stored);
            name = stored[0] ? std::string(stored) : pad_fallback_name(guid);
        } else {
            // Starts from the model's name or the GUID fallback, which stands when the controller
            // is not connected. A connected one overrides it with its own name and also refreshes
            // the instance id.
            name = profile_name(model, p);
            for (int i = 0; pads_given && i < count; ++i) {
                if (same_guid(pads[i].guid, guid) && pads[i].name[0]) {
                    name = std::string(pads[i].name, strnlen(pads[i].name, 63));
                    launcher_copy_text(pad_name(model, p), name.c_str());
                    pad_instance(model, p) = pads[i].instance_id;
                    break;
                }
            }
        }
        // The deadzone is a percentage; clamping keeps an out-of-range model value out of the
        // file, so 130 is saved as 100.
        rui_psx_pad_binds_save_profile(file.path, guid, name.c_str(), custom, std::clamp(deadzone(model, p), 0, 100));
    }
}

// Fills in missing names from the store without looking at connected devices. Proper names in the
// model are left alone, and the GUID fallback makes sure a gamepad player with a GUID ends up with
// something to show.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model) {
    if (!is_system(model, "psx")) return;
    const PadFile file = psx_file();
    for (int p = 0; p < kPlayers; ++p) {
        if (!on_gamepad_with_guid(model, p) || is_proper_pad_name(pad_name(model, p))) continue;
        char stored[64];
        rui_psx_pad_binds_name(file.path, pad_guid(model, p), stored, sizeof stored);
        // The fallback is a temporary string that lives until this whole statement ends, so its
        // characters remain valid during the copy.
        launcher_copy_text(pad_name(model, p),
                           is_proper_pad_name(stored) ? stored : pad_fallback_name(pad_guid(model, p)).c_str());
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player_index) {
    if (!is_system(model, "psx")) return;
    // This operation takes an index from 0, not a player number from 1, and pulls it into range
    // instead of refusing it: -1 acts on the first player. The display reload at the end needs the
    // number again, hence the added 1.
    const int p = std::clamp(player_index, 0, kPlayers - 1);
    if (!on_gamepad_with_guid(model, p)) return;
    const PadFile file = psx_file();
    char stored[64];
    rui_psx_pad_binds_name(file.path, pad_guid(model, p), stored, sizeof stored);
    if (is_proper_pad_name(stored)) launcher_copy_text(pad_name(model, p), stored);
    // Loading goes from file to model, the opposite of the save operations, so unsaved deadzone
    // changes in the model are lost.
    deadzone(model, p) = rui_psx_pad_binds_deadzone(file.path, pad_guid(model, p));
    reload_player_display(model, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel* model, int player) {
    const int p = player_of(model, "psx", player);
    if (p < 0 || !on_gamepad_with_guid(model, p)) return;
    const PadFile file = psx_file();
    const std::string name = profile_name(model, p);
    // The flag is passed back as it was read, so saving settings does not change whether the name
    // counts as the user's own.
    const int custom = rui_psx_pad_binds_name_is_custom(file.path, pad_guid(model, p));
    rui_psx_pad_binds_save_profile(file.path, pad_guid(model, p), name.c_str(), custom,
                                   std::clamp(deadzone(model, p), 0, 100));
    // The name may have been the GUID fallback, so it is copied back to make the model show what
    // the file now holds.
    launcher_copy_text(pad_name(model, p), name.c_str());
    reload_player_display(model, player);
}

void launcher_binds_save_n64_gamepad(LauncherModel* model, int player) {
    const int p = player_of(model, "n64", player);
    if (p < 0 || !on_gamepad_with_guid(model, p)) return;
    const PadFile file = n64_file();
    const std::string name = profile_name(model, p);
    const int custom = rui_n64_pad_binds_name_is_custom(file.path, pad_guid(model, p));
    rui_n64_pad_binds_save_profile(file.path, pad_guid(model, p), name.c_str(), custom,
                                   std::clamp(deadzone(model, p), 0, 100));
    launcher_copy_text(pad_name(model, p), name.c_str());
    // Every player is rebuilt, not just this one, because others may show the same controller's
    // profile.
    launcher_binds_refresh(model);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name) {
    const int p = player_of(model, "psx", player);
    // The source kind is not tested: a player that still has a GUID can rename its profile. An
    // empty name is refused, so the stored name cannot be blanked this way.
    if (p < 0 || !name || !*name || !pad_guid(model, p)[0]) return;
    rui_psx_pad_binds_rename(psx_file().path, pad_guid(model, p), name);
    launcher_copy_text(pad_name(model, p), name);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name) {
    const int p = player_of(model, "n64", player);
    if (p < 0 || !name || !*name || !pad_guid(model, p)[0]) return;
    rui_n64_pad_binds_rename(n64_file().path, pad_guid(model, p), name);
    launcher_copy_text(pad_name(model, p), name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player) {
    const int p = player_of(model, "psx", player);
    if (p < 0 || !pad_guid(model, p)[0]) return;
    // Only the erase function and file differ between the consoles; the helper moves every player
    // on this GUID to the keyboard, not just the one asked for.
    delete_profile(model, p, psx_file(), rui_psx_pad_binds_delete);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player) {
    const int p = player_of(model, "n64", player);
    if (p < 0 || !pad_guid(model, p)[0]) return;
    delete_profile(model, p, n64_file(), rui_n64_pad_binds_delete);
}

void launcher_binds_save_psx_keyboard(LauncherModel* model, int player) {
    const int p = player_of(model, "psx", player);
    if (p < 0) return;
    // The save takes only the path, not a player; the player number here decides whose labels are
    // rebuilt.
    rui_psx_binds_save(keybinds_path(Console::psx));
    reload_player_display(model, player);
}

int launcher_binds_psx_known_count() { return rui_psx_pad_binds_known_count(psx_file().path); }

int launcher_binds_psx_known_at(int index, char* guid_out, int guid_size, char* name_out, int name_size) {
    return rui_psx_pad_binds_known_at(psx_file().path, index, guid_out, guid_size, name_out, name_size);
}

int launcher_binds_psx_name_is_custom(const char* guid) {
    // Without a GUID there is no profile to ask about, so the answer is no and the store is not
    // consulted.
    if (!guid || !*guid) return 0;
    return rui_psx_pad_binds_name_is_custom(psx_file().path, guid);
}
