// The PlayStation keyboard store ("keybinds.ini": five players, a primary and a second key for
// each of 24 inputs) and the Nintendo 64 store ("input.cfg": keyboard and controller devices, two
// slots for each of 18 inputs). Both load on first use, rewrite their whole file atomically after
// every change, and never rewrite a file that exists but cannot be read.
#pragma once

#include <cstdint>

#include "launcher/bindings/binding_code.h"

inline constexpr int kPsxKbPlayers = 5;
inline constexpr int kPsxKbInputs = 24;

void rui_psx_binds_init(const char* path);
BindingCode rui_psx_binds_get(const char* path, int player, int input);
// Slot 1 is the second key; any other slot the primary.
BindingCode rui_psx_binds_get_slot(const char* path, int player, int input, int slot);
void rui_psx_binds_set(const char* path, int player, int input, BindingCode code);
void rui_psx_binds_set_slot(const char* path, int player, int input, int slot, BindingCode code);
bool rui_psx_binds_save(const char* path);
void rui_psx_binds_reset(const char* path, int player);

inline constexpr int kN64Devices = 2;  // 0 keyboard ("kb"), 1 controller ("pad")
inline constexpr int kN64Inputs = 18;

enum N64BindingKind : int32_t {
    kN64None,
    kN64Key,
    kN64Button,
    kN64AxisPlus,
    kN64AxisMinus,
    kN64JoyButton,
    kN64JoyAxisPlus,
    kN64JoyAxisMinus,
};

struct N64Binding {
    int32_t kind = kN64None;
    int32_t code = -1;
};

void rui_n64_binds_init(const char* path);
// kind 0 and code -1 for an input out of range.
void rui_n64_binds_get(const char* path, int device, int input, int slot, int32_t* kind_out, int32_t* code_out);
void rui_n64_binds_set(const char* path, int device, int input, int slot, int32_t kind, int32_t code);
void rui_n64_binds_reset_device(const char* path, int device);
void rui_n64_binds_label(int32_t kind, int32_t code, char* out, int size);
