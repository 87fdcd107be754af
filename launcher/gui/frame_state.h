// State of the running launcher GUI that its views share: the pictures, the connected
// controllers and the gamepad-navigation switch. All of it lives while launcher_backend_run runs.
#pragma once

#include <cstdint>

#include "launcher/platform/pictures.h"

struct LauncherGamepad;

extern LauncherTexture g_boxart;
extern LauncherTexture g_pad;
extern LauncherTexture g_pad_analog;
extern LauncherTexture g_pad_digital;
extern LauncherTexture g_brand;
extern LauncherTexture g_wordmark;
extern LauncherTexture g_cart[5];  // empty, red, blue, yellow, green controller-pak cartridges
extern LauncherTexture g_tpak;
extern LauncherTexture g_verdict_ok;
extern LauncherTexture g_verdict_warn;
extern LauncherTexture g_verdict_bad;
extern LauncherTexture g_verdict_none;
extern LauncherTexture g_memcard;

extern LauncherGamepad g_pads[8];
extern int32_t g_pad_count;

// Gamepad navigation may be switched on (set by the first controller button press outside capture).
extern bool s_pad_nav_armed;

// Statics shared with the lobby views: the room's settings were read into the model.
extern bool g_lobby_settings_synced;
