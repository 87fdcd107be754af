// One console's fixed description: its buttons, pictures, pad types, save kind, the GUI pages it
// shows and the file patterns of its game picker. The model points at one of the rows below.
#pragma once

#include <cstdint>

struct LauncherModel;
struct RecompLauncherCDiscInfo;

struct LauncherButtonRow {
    const char* name;
    int32_t index;
};

// A controller type a console offers (for example the Genesis 3- and 6-button pads).
struct LauncherPadType {
    int32_t id;
    const char* label;
    int32_t button_count;
};

struct LauncherSystemProfile {
    const char* id;          // "vb", "smsgg", "nds", "gb", "gbc", "genesis", "nes", "n64", "gba", "psx", "snes"
    const char* name;        // console name as the product names it, e.g. "GAME BOY ADVANCE"
    const char* id2;         // equal to id, except null for vb, smsgg and snes
    const char* media_noun;  // "ROM" or "Disc"
    const LauncherButtonRow* buttons;
    int32_t button_count;             // at most 24
    const char* pad_picture;          // null: "pad.tga"
    const char* pad_picture_analog;   // null: none
    const char* pad_picture_digital;  // null: none
    int32_t players;                  // player cap
    int32_t port_count;               // controller ports
    int32_t key_slots;                // keyboard binding slots per button (above 1: slot writes)
    const LauncherPadType* pad_types;
    int32_t pad_type_count;
    const int32_t* gamepad_bind_order;  // layout of the generic binding grid, column by column
    int32_t grid_columns;
    int32_t grid_rows;
    int32_t pak_ports_uncapped;  // transfer-pak ports follow the visible players, not port_count
    int32_t save_kind;           // 0 none, 1 battery save file, 2 memory cards
    int32_t memcard_slots;       // 1 or 2 (other values count as 2)
    bool (*memcard_info)(LauncherModel* model, unsigned slot);
    int32_t feature_flags[16];
    int32_t ws_cells_offered;
    int32_t pad_bindings;    // the generic grid offers controller bindings
    int32_t media_kind;      // 1: the game is a disc image
    int32_t copier_headers;  // 1: image files may carry a copier or iNES header, left out of the digests
    bool (*identify_disc)(LauncherModel* model, RecompLauncherCDiscInfo* out);
    uint32_t hotkey_mask;                  // bit n: hotkey n is offered
    const char* const* dashboard_panels;   // null-terminated panel ids
    const char* const* settings_panels;    // null-terminated panel ids
    const char* const* controller_panels;  // null-terminated panel ids
    const char* const* screen_kinds;
    int32_t screen_kind_count;
    const char* const* file_patterns;
    int32_t file_pattern_count;
    const char* file_filter_label;
    const char* const* renderer_labels;  // two entries, or null
    int32_t fixed_sample_rate;           // non-zero: no sample-rate row
    const char* brand_picture;           // null: "brand_mark.tga"; empty: none
    const char* wordmark_picture;        // null or empty: none
};

extern const LauncherSystemProfile kSystemProfileVb;
extern const LauncherSystemProfile kSystemProfileSmsgg;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
