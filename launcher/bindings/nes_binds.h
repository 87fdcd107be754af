// The NES keyboard store: four players of eight buttons, the Zapper flags and twelve camera keys,
// kept in the NES runtime's keybinds file. A missing file is written whole; later changes set
// single keys with the INI key writer, so the runtime's own sections stay as they are.
#pragma once

#include "launcher/bindings/binding_code.h"

inline constexpr int kNesPlayers = 4;
inline constexpr int kNesButtons = 8;
inline constexpr int kNesCameraActions = 12;

void rui_nes_binds_init(const char* path);
BindingCode rui_nes_binds_get(const char* path, int player, int button);
void rui_nes_binds_set(const char* path, int player, int button, BindingCode code);
void rui_nes_binds_reset(const char* path, int player);
// Each output is set when given; without a value in the file the flags are on.
void rui_nes_zapper_get(const char* path, int* mouse_out, int* crosshair_out);
void rui_nes_zapper_set(const char* path, int mouse, int crosshair);
BindingCode rui_nes_camera_bind_get(const char* path, int action);
void rui_nes_camera_bind_set(const char* path, int action, BindingCode code);
void rui_nes_camera_bind_reset(const char* path);
