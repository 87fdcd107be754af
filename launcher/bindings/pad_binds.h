// Gamepad profile store: "input.ini" holds a general mapping of a console's pad buttons to game
// controller sources ([mapping]) and one profile per controller seen ([mapping.<guid>], with its
// name under [gamepads]). A layout record describes the console's pad; each layout gets one store.
#pragma once

inline constexpr int RUI_PAD_MAX_STORES = 4;
inline constexpr int kPadMaxButtons = 24;
inline constexpr int kPadMaxProfiles = 16;

struct PadBindsSpec {
    const char* const* names;     // file key of each button
    const char* const* defaults;  // default source of each button (entries may be null)
    int count;
    int cardinal_count;               // d-pad buttons healed after loading
    int default_deadzone;             // percent
    int name_width;                   // key column width; 0 or less: the longest name, at least 11
    const char* header;               // comment block of a new file
    const char* const* legacy_probe;  // null-ended key prefixes that mark a current file, or null
    int cardinal_first;
};

extern const PadBindsSpec kPsxPadSpec;
extern const PadBindsSpec kN64PadSpec;

// Every operation takes the layout and the file path (null: "input.ini"), loads the file on first
// use or when the path changes, and rewrites the file atomically after a change. A file that
// exists but cannot be read is never rewritten (one line on standard error).
void rui_pad_binds_init(const PadBindsSpec* layout, const char* path);
void rui_pad_binds_remember(const PadBindsSpec* layout, const char* path, const char* id, const char* name,
                            int deadzone);
void rui_pad_binds_save_profile(const PadBindsSpec* layout, const char* path, const char* id, const char* name,
                                int custom, int deadzone);
void rui_pad_binds_rename(const PadBindsSpec* layout, const char* path, const char* id, const char* name);
void rui_pad_binds_delete(const PadBindsSpec* layout, const char* path, const char* id);
// The source shown for a button: the profile's, else the general mapping's, else the default,
// else "(unbound)".
void rui_pad_binds_label(const PadBindsSpec* layout, const char* path, const char* id, int button, char* out, int size);
// kind 1: SDL controller button `code`; kind 2: SDL axis `code` with "-" or "+"; else none.
void rui_pad_binds_set(const PadBindsSpec* layout, const char* path, const char* id, int button, int kind, int code,
                       int direction);
void rui_pad_binds_reset(const PadBindsSpec* layout, const char* path, const char* id);
int rui_pad_binds_known_count(const PadBindsSpec* layout, const char* path);
int rui_pad_binds_known_at(const PadBindsSpec* layout, const char* path, int index, char* id_out, int id_size,
                           char* name_out, int name_size);
void rui_pad_binds_name(const PadBindsSpec* layout, const char* path, const char* id, char* out, int size);
int rui_pad_binds_name_is_custom(const PadBindsSpec* layout, const char* path, const char* id);
int rui_pad_binds_deadzone(const PadBindsSpec* layout, const char* path, const char* id);
// The folder of base (up to its last '/' or '\') followed by name; name alone without a folder.
void rui_pad_binds_sibling_path(const char* base, const char* name, char* out, int size);

// The same operations for the PlayStation and Nintendo 64 pads.
#define RUI_PAD_WRAPPERS(prefix, label_name)                                                                      \
    void prefix##_init(const char* path);                                                                         \
    void prefix##_remember(const char* path, const char* id, const char* name, int deadzone);                     \
    void prefix##_save_profile(const char* path, const char* id, const char* name, int custom, int deadzone);     \
    void prefix##_rename(const char* path, const char* id, const char* name);                                     \
    void prefix##_delete(const char* path, const char* id);                                                       \
    void prefix##_##label_name(const char* path, const char* id, int button, char* out, int size);                \
    void prefix##_set(const char* path, const char* id, int button, int kind, int code, int direction);           \
    void prefix##_reset(const char* path, const char* id);                                                        \
    int prefix##_known_count(const char* path);                                                                   \
    int prefix##_known_at(const char* path, int index, char* id_out, int id_size, char* name_out, int name_size); \
    void prefix##_name(const char* path, const char* id, char* out, int size);                                    \
    int prefix##_name_is_custom(const char* path, const char* id);                                                \
    int prefix##_deadzone(const char* path, const char* id);
RUI_PAD_WRAPPERS(rui_psx_pad_binds, label)
RUI_PAD_WRAPPERS(rui_n64_pad_binds, source)
#undef RUI_PAD_WRAPPERS

// "input.ini" beside the Nintendo 64 keyboard file base.
void rui_n64_pad_binds_path(const char* base, char* out, int size);
