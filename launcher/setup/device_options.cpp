// Options for attached devices: memory cards, the multitap and its analog pads, the virtual
// stylus, transfer paks, the battery save (import and clear), the light sensor and the light gun.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/bindings/binding_bridge.h"
#include "launcher/memcard/memcard.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/setup/setup.h"
#include "platform/atomic_file.h"

namespace {

// A model without a profile or a profile id counts as not a PlayStation one. The model itself must
// not be null, so callers test it first.
bool is_playstation(const LauncherModel* model) {
    return model->profile && model->profile->id && std::strcmp(model->profile->id, "psx") == 0;
}

// slot is unsigned, so a negative number passed by a caller turns into a huge one and fails the
// same test.
bool valid_slot(const LauncherModel* model, unsigned slot) { return model && slot < 2; }

// The upper bound moves with the settings: launcher_model_pak_ports follows the visible player
// count, so it must be asked again on every call.
bool valid_port(LauncherModel* model, int port) { return model && port >= 0 && port < launcher_model_pak_ports(model); }

// Leaves the slot's record alone when there is no reader, no path or a failed read.
// launcher_model_set_memcard_path therefore clears the flags before calling it, or the previous
// card's result would pass for the new one's.
void inspect_memcard(LauncherModel* model, unsigned slot) {
    const char* path = model->settings.memcard_path[slot];
    if (!model->inspect_memcard || !path[0]) return;
    MemcardInfo info{};
    if (!model->inspect_memcard(path, &info)) return;
    uint16_t mask = 0;
    for (int block = 0; block < 15; ++block) {
        // Bit n stands for block n: a card with blocks 0 and 4 in use gives 1 + 16 = 17. Fifteen
        // blocks fit the 16-bit mask.
        if (info.block_used[block]) mask |= uint16_t(1u << block);
    }
    model->memcard_used_mask[slot] = mask;
    model->memcard_inspected[slot] = 1;
    model->memcard_formatted[slot] = info.valid != 0;
}

// Reads the port's cartridge with the product's reader into the port's record.
void inspect_tpak_port(LauncherModel* model, int port, const char* rom, const char* save) {
    // The old record goes first, so an empty path or a failed read leaves a zeroed record with
    // tpak_info_ok at 0 instead of the previous cartridge's data.
    std::memset(&model->tpak_info[port], 0, sizeof model->tpak_info[port]);
    model->tpak_info_ok[port] = 0;
    if (!model->inspect_tpak || !rom[0]) return;
    // The reader fills a local record that reaches the model only on success; whatever a failed
    // read wrote is dropped.
    TpakInfo info{};
    if (!model->inspect_tpak(rom, save[0] ? save : nullptr, &info)) return;
    model->tpak_info[port] = info;
    model->tpak_info_ok[port] = 1;
}

// Leading and trailing blanks and tabs dropped, the rest cut to the field.
template <size_t N>
void set_trimmed(char (&field)[N], const char* text) {
    // The text is copied before the field is written, so it may point into the field itself. Null
    // becomes an empty string.
    std::string value = text ? text : "";
    const size_t first = value.find_first_not_of(" \t");
    const size_t last = value.find_last_not_of(" \t");
    // Text made of blanks alone has no first character to keep, and substr with npos as its start
    // would throw. For " ab " first is 1 and last is 2, which keeps 2 characters.
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    launcher_copy_text(field, value.c_str());
}

// The error_code form reports trouble as false instead of throwing. A folder at the path is false
// too.
bool file_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Battery saves are small; anything larger than this is not a save file.
constexpr size_t kSaveFileMax = size_t(16) << 20;

// Copies a file over to through the shared atomic writer; to stays as it was on failure.
bool copy_file_replacing(const std::string& from, const std::string& to) {
    // The source is read whole before the target is opened, so a missing or oversized source
    // leaves the target untouched.
    std::vector<uint8_t> data;
    if (!launcher_read_regular_file(from.c_str(), data, kSaveFileMax)) return false;
    return pelmarine::platform::replace_file(to, data.data(), data.size(), false).failed ==
           pelmarine::platform::ReplaceStep::none;
}

// The save's ".bak" copy; it must be complete before the save may change.
bool back_up_save(const std::string& save) { return copy_file_replacing(save, save + ".bak"); }

void set_status(LauncherModel* model, const char* text) { launcher_copy_text(model->status_text, text); }

}  // namespace

// ---- memory cards ----

int launcher_model_memcard_blocks_used(LauncherModel* model, unsigned slot) {
    // The result is a bit mask of used blocks, not a count; 0 also stands for a bad slot.
    if (!valid_slot(model, slot)) return 0;
    if (model->memcard_inspected[slot]) return model->memcard_used_mask[slot];
    // A card just formatted is empty, and when a reader exists but gave no result nothing is known
    // to be used. Only without a reader do the profile's own answer and then the preview come into
    // play.
    if (model->memcard_new[slot] || model->inspect_memcard) return 0;
    if (model->profile && model->profile->memcard_info && model->profile->memcard_info(model, slot)) {
        return model->memcard_used_mask[slot];
    }
    return slot == 0 ? 37 : 9;  // a preview: blocks 0, 2 and 5, or blocks 0 and 3
}

void launcher_model_set_memcard_path(LauncherModel* model, unsigned slot, const char* path) {
    if (!valid_slot(model, slot)) return;
    launcher_copy_text(model->settings.memcard_path[slot], path);
    model->memcard_new[slot] = 0;
    model->memcard_inspected[slot] = 0;
    model->memcard_formatted[slot] = 0;
    // Runs after the flags are cleared and the path is stored, since it reads the path from the
    // settings and sets the flags only on success.
    inspect_memcard(model, slot);
}

void launcher_model_new_memcard(LauncherModel* model, unsigned slot, const char* path) {
    if (!valid_slot(model, slot) || !path || !*path) return;
    if (recompui_memcard_format_file(path) != 0) return;
    launcher_model_set_memcard_path(model, slot, path);
    // Must follow launcher_model_set_memcard_path, which resets this flag to 0. A failed format
    // returns earlier and keeps the slot's old card.
    model->memcard_new[slot] = 1;
}

// 0 and negative values both count as off, so 0 goes to 1, 1 to -1, and -1 back to 1.
void launcher_model_toggle_memcard(LauncherModel* model, unsigned slot) {
    if (!valid_slot(model, slot)) return;
    // Off is stored as -1, the value the next start reads as off.
    model->settings.memcard_enabled[slot] = model->settings.memcard_enabled[slot] > 0 ? -1 : 1;
}

// ---- multitap, analog pads, stylus ----

bool launcher_model_multitap_available(LauncherModel* model) {
    return model && model->max_players > 2 && is_playstation(model);
}

bool launcher_model_multitap_enabled(LauncherModel* model) {
    return launcher_model_multitap_available(model) && model->settings.multitap_enabled;
}

int launcher_model_visible_player_count(LauncherModel* model) {
    if (!model) return 1;
    // The count is held to 1 to 8. On PlayStation more than two players need the multitap: with
    // max_players 5 the result is 2 while it is off and 5 while it is on.
    int count = model->max_players < 1 ? 1 : model->max_players > 8 ? 8 : model->max_players;
    if (count > 2 && is_playstation(model) && !model->settings.multitap_enabled) count = 2;
    return count;
}

void launcher_model_toggle_multitap(LauncherModel* model) {
    if (!launcher_model_multitap_available(model)) return;
    model->settings.multitap_enabled = !model->settings.multitap_enabled;
    const int visible = launcher_model_visible_player_count(model);
    // Switching the multitap off can hide the selected player. The index starts at 0, so with
    // player 3 selected and 2 left visible the selection drops to 1.
    if (model->selected_player >= visible) model->selected_player = visible - 1;
}

bool launcher_model_multitap_analog_available(LauncherModel* model) {
    if (!launcher_model_multitap_available(model)) return false;
    // Analog pads are refused only when the default pad mode is 2 and did not come from the
    // profile; a mode set by the profile is accepted whatever its value.
    return !(!model->pad_mode_from_profile && model->default_pad_mode == 2);
}

bool launcher_model_multitap_analog_enabled(LauncherModel* model) {
    return launcher_model_multitap_analog_available(model) && model->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel* model) {
    if (launcher_model_multitap_analog_available(model))
        model->settings.multitap_analog = !model->settings.multitap_analog;
}

bool launcher_model_virtual_stylus_available(LauncherModel* model) { return model && model->virtual_stylus_offered; }

// 0 counts as on here, unlike the memory card switch, where 0 is off. The toggle below uses the
// same limit, so its first step from 0 is to -1.
bool launcher_model_virtual_stylus_enabled(LauncherModel* model) {
    return launcher_model_virtual_stylus_available(model) && model->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* model) {
    if (!launcher_model_virtual_stylus_available(model)) return;
    model->settings.virtual_stylus = model->settings.virtual_stylus < 0 ? 1 : -1;
}

// ---- transfer paks ----

int launcher_model_pak_ports(LauncherModel* model) {
    if (!model) return 0;
    int ports = launcher_model_visible_player_count(model);
    // The product's port count lowers the visible player count unless the profile lifts that cap.
    // With 4 visible players and 2 ports the result is 2; with 8 players and no cap the final
    // limit gives 4.
    if (!(model->profile && model->profile->pak_ports_uncapped) && model->pak_port_count < ports) {
        ports = model->pak_port_count;
    }
    return ports < 0 ? 0 : ports > 4 ? 4 : ports;
}

// Checks against the fixed four ports, not the ports now in use, so a port beyond the visible
// players can still be read.
void lm_inspect_tpak(LauncherModel* model, int port) {
    if (!model || port < 0 || port >= 4) return;
    inspect_tpak_port(model, port, model->settings.tpak_rom_path[port], model->settings.tpak_save_path[port]);
}

void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path) {
    if (!valid_port(model, port)) return;
    launcher_copy_text(model->settings.tpak_rom_path[port], path);
    // Choosing a cartridge switches the port on even if it was set to off; an empty path leaves
    // the switch as it was.
    if (model->settings.tpak_rom_path[port][0]) model->settings.tpak_enabled[port] = 1;
    lm_inspect_tpak(model, port);
}

void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path) {
    if (!valid_port(model, port)) return;
    launcher_copy_text(model->settings.tpak_save_path[port], path);
    lm_inspect_tpak(model, port);
}

void launcher_model_clear_tpak(LauncherModel* model, int port) {
    if (!valid_port(model, port)) return;
    model->settings.tpak_rom_path[port][0] = '\0';
    model->settings.tpak_save_path[port][0] = '\0';
    model->settings.tpak_enabled[port] = 0;
    // With the ROM path now empty this reads nothing and only wipes the port's record.
    lm_inspect_tpak(model, port);
}

bool launcher_model_tpak_enabled(LauncherModel* model, int port) {
    if (!valid_port(model, port)) return false;
    const int32_t state = model->settings.tpak_enabled[port];
    // Three states: positive is on, negative is off, and 0 follows the ROM path, so a port with a
    // path and no explicit choice is on.
    return state > 0 || (state == 0 && model->settings.tpak_rom_path[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel* model, int port) {
    if (!valid_port(model, port)) return;
    // Stores an explicit 1 or -1, after which the port no longer follows the ROM path until
    // launcher_model_clear_tpak puts back 0.
    model->settings.tpak_enabled[port] = launcher_model_tpak_enabled(model, port) ? -1 : 1;
}

// ---- battery save ----

void launcher_model_import_sram(LauncherModel* model, const char* src) {
    if (!model || !model->save_path || !*model->save_path || !src || !*src) return;
    const std::string save = model->save_path;
    // The backup is needed only when a save exists. If it fails the import stops here, because the
    // next step would replace the only copy.
    if (file_exists(save) && !back_up_save(save)) {
        set_status(model, "Could not back up the save file; nothing was imported.");
        return;
    }
    if (!copy_file_replacing(src, save)) set_status(model, "Could not import the save file.");
}

void launcher_model_clear_sram(LauncherModel* model) {
    if (!model || !model->save_path || !*model->save_path) return;
    const std::string save = model->save_path;
    // Nothing to clear is not an error. Without this test the backup would fail on the missing
    // file and report a problem.
    if (!file_exists(save)) return;
    if (!back_up_save(save)) {
        set_status(model, "Could not back up the save file; it was not cleared.");
        return;
    }
    // The ".bak" copy written just before stays behind, so the cleared save can still be recovered
    // by hand.
    if (std::remove(save.c_str()) != 0) set_status(model, "Could not clear the save file.");
}

// ---- light sensor ----

void launcher_model_set_solar_zip(LauncherModel* model, const char* text) {
    if (model && model->solar_offered) set_trimmed(model->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* model, const char* text) {
    if (model && model->solar_offered) set_trimmed(model->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* model, int source) {
    if (model && model->solar_offered) model->settings.solar_source = source ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* model, int step) {
    if (model && model->solar_offered) model->settings.solar_manual_step = step < 0 ? 0 : step > 8 ? 8 : step;
}

void launcher_model_set_solar_full_sun(LauncherModel* model, int watts) {
    // Held to 300 to 1200: 1500 is stored as 1200 and 0 as 300.
    if (model && model->solar_offered) model->settings.solar_full_sun = watts < 300 ? 300 : watts > 1200 ? 1200 : watts;
}
// ---- light gun ----

void launcher_model_toggle_zapper_mouse(LauncherModel* model) {
    if (!model || !model->zapper_offered) return;
    model->zapper_mouse = !model->zapper_mouse;
    // Both flags are handed over together on either toggle, so the binding side gets the full pair
    // and not just the one that changed.
    launcher_binds_set_zapper(model->zapper_mouse, model->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* model) {
    if (!model || !model->zapper_offered) return;
    model->zapper_crosshair = !model->zapper_crosshair;
    launcher_binds_set_zapper(model->zapper_mouse, model->zapper_crosshair);
}
