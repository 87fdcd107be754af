// The console of the model's profile, its binding files, and the labels rebuilt from its store.
#include "launcher/bindings/player_display.h"

#include <string_view>

#include "launcher/bindings/binding_labels.h"
#include "launcher/bindings/bridge_model.h"
#include "launcher/bindings/console_binds.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/bindings/nes_binds.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/bindings/retro_binds.h"
#include "launcher/bindings/snes_pad_map.h"

namespace bridge {

// Maps the model's profile to a console store, finds that store's files, and rebuilds the label
// cells the views draw. reload_player_display is the centre: it picks the console, reads each
// binding by path and player index, and writes the text into the model. Data flows one way, from
// stores to labels, so a binding change shows only after a reload. Unknown consoles use the
// generic store, which SNES shares for its keyboard labels.
Console console_of(const LauncherModel* model) {
    const std::string_view id = system_id(model);
    if (id == "psx") return Console::psx;
    if (id == "n64") return Console::n64;
    if (id == "nes") return Console::nes;
    if (id == "genesis") return Console::genesis;
    if (id == "gb" || id == "gbc") return Console::gb;
    if (id == "gba") return Console::gba;
    if (id == "snes") return Console::snes;
    return Console::generic;
}

const char* keybinds_path(Console console) {
    // A path given at load time wins for every console, so the default names below matter only
    // when it is null or empty.
    if (g_launcher_keybinds_path && *g_launcher_keybinds_path) return g_launcher_keybinds_path;
    switch (console) {
        case Console::n64: return "input.cfg";
        case Console::genesis: return "settings.ini";
        case Console::gb: return "runtime_prefs.ini";
        default: return "keybinds.ini";
    }
}

PadFile pad_file(Console console) {
    PadFile file;
    // The controller file follows the keyboard file's folder: "saves/keybinds.ini" gives
    // "saves/input.ini", and a bare file name gives "input.ini" alone.
    rui_pad_binds_sibling_path(keybinds_path(console), "input.ini", file.path, kPathSize);
    return file;
}

void psx_key_labels(LauncherModel* model, int p) {
    const char* path = keybinds_path(Console::psx);
    for (int b = 0; b < kPsxKbInputs; ++b) {
        // Slot 0 fills the first key column and slot 1 the second, so the two bindings of one
        // button stay apart.
        set_label(key_cell1(model, p, b), key_label(rui_psx_binds_get_slot(path, p, b, 0)));
        set_label(key_cell2(model, p, b), key_label(rui_psx_binds_get_slot(path, p, b, 1)));
    }
}

void genesis_pad_cell(LauncherModel* model, int p, int b, int kind, int code, int direction) {
    set_label(pad_cell(model, p, b), genesis_pad_label(kind, code, direction));
}

}  // namespace bridge

namespace {

using namespace bridge;

void n64_player_labels(LauncherModel* model, int p) {
    const char* path = keybinds_path(Console::n64);
    const PadFile file = pad_file(Console::n64);
    for (int input = 0; input < kN64Inputs; ++input) {
        // Both values are set before the call, so the label is never built from uninitialised
        // numbers.
        int32_t kind = 0;
        int32_t code = -1;
        // The keyboard column is read with index 0 for every player; only the controller column
        // below depends on p, through that player's GUID.
        rui_n64_binds_get(path, 0, input, 0, &kind, &code);
        rui_n64_binds_label(kind, code, key_cell1(model, p, input), kBindingLabelSize);
        rui_n64_pad_binds_source(file.path, pad_guid(model, p), input, pad_cell(model, p, input), kBindingLabelSize);
    }
}

void snes_pad_labels(LauncherModel* model, int p) {
    SnesPadList entries;
    snes_gamepad_read_config_order(p, entries);
    for (int row = 0; row < kSnesPadEntries; ++row) {
        // Rows follow the order shown on screen, while the entries are in config order, so the
        // table translates one to the other. Indexing entries by row directly would put labels
        // beside the wrong buttons.
        const char* entry = entries[kSnesUiToGamepadConfig[row]];
        char label[kBindingLabelSize];
        snes_gamepad_label(entry, label);
        // An empty entry means nothing is bound, so the unbound text replaces whatever label was
        // made for it.
        set_label(pad_cell(model, p, row), entry[0] ? label : kUnboundLabel);
    }
}

}  // namespace

void reload_player_display(LauncherModel* model, int player) {
    // Numbers from 1 to 8 are accepted; the check has to come before the subtraction that makes
    // the array index.
    if (!model || !player_in(player, kPlayers)) return;
    const Console console = console_of(model);
    const int p = player - 1;
    const char* path = keybinds_path(console);
    switch (console) {
        case Console::psx: {
            psx_key_labels(model, p);
            const PadFile file = pad_file(console);
            // The player's GUID picks the profile, so two players on the same controller show the
            // same labels.
            for (int b = 0; b < kPsxKbInputs; ++b)
                rui_psx_pad_binds_label(file.path, pad_guid(model, p), b, pad_cell(model, p, b), kBindingLabelSize);
            break;
        }
        case Console::nes:
            for (int b = 0; b < kNesButtons; ++b)
                set_label(key_cell1(model, p, b), key_label(rui_nes_binds_get(path, p, b)));
            break;
        case Console::genesis:
            for (int b = 0; b < kGenButtons; ++b) {
                set_label(key_cell1(model, p, b), key_label(rui_genesis_binds_get_key(path, p, b)));
                int kind = 0;
                int code = 0;
                int direction = 0;
                rui_genesis_binds_get_pad(path, p, b, &kind, &code, &direction);
                genesis_pad_cell(model, p, b, kind, code, direction);
            }
            break;
        case Console::gb:
            // The Game Boy store has no player argument, so only the first player's cells are
            // filled and the others are left as they were.
            if (p != 0) break;
            for (int b = 0; b < kGbActions; ++b) {
                set_label(key_cell1(model, 0, b), key_label(rui_gb_binds_get_slot(path, b, 0)));
                set_label(key_cell2(model, 0, b), key_label(rui_gb_binds_get_slot(path, b, 1)));
            }
            break;
        case Console::n64: n64_player_labels(model, p); break;
        default:
            // The generic store's labels are rebuilt for players 1 and 2 only; higher numbers
            // leave their cells untouched. This also guards the SNES controller labels, which are
            // read after the keyboard ones.
            if (player > 2) break;
            reload_generic_player_labels(model->key_labels1, system_id(model), player);
            if (console == Console::snes) snes_pad_labels(model, p);
            break;
    }
}

void launcher_binds_refresh(LauncherModel* model) {
    // Covers all eight numbers whatever the console; the reload itself skips players a console
    // does not handle.
    for (int player = 1; player <= kPlayers; ++player) reload_player_display(model, player);
}
