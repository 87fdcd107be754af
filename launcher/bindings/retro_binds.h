// Keyboard binding stores of the Genesis ("settings.ini", sections [input.p1]..[input.p4]: key and
// pad lines) and Game Boy ("runtime_prefs.ini", lines "keyboard.<action>.<slot>=key:<code>")
// products. Both files belong to the console's runtime too: only the store's own lines are
// edited, the file is replaced atomically, and a file that exists but cannot be read is left alone.
#pragma once

#include <cstdint>

#include "launcher/bindings/binding_code.h"

inline constexpr int kGenPlayers = 4;
inline constexpr int kGenButtons = 12;

struct GenesisPadBinding {
    int32_t kind = 0;  // 0 none, 1 controller button, 2 controller axis
    int32_t code = 0;
    int32_t direction = 0;  // -1 or 1 for an axis
};

void rui_genesis_binds_init(const char* path);
BindingCode rui_genesis_binds_get_key(const char* path, int player, int button);
int rui_genesis_binds_get_pad(const char* path, int player, int button, int* kind_out, int* code_out,
                              int* direction_out);
void rui_genesis_binds_set_key(const char* path, int player, int button, BindingCode code);
void rui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int code, int direction);
void rui_genesis_binds_reset(const char* path, int player);

inline constexpr int kGbActions = 8;

// A null path only sets the defaults (and setters then write nothing).
void rui_gb_binds_init(const char* path);
BindingCode rui_gb_binds_get_slot(const char* path, int action, int slot);
BindingCode rui_gb_binds_get(const char* path, int action);
// Codes of 512 and above are refused; a non-zero code leaves every other action and slot first.
void rui_gb_binds_set_slot(const char* path, int action, int slot, BindingCode code);
void rui_gb_binds_set(const char* path, int action, BindingCode code);
void rui_gb_binds_reset(const char* path);
