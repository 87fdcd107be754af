// The launcher's panels: the dashboard's game, save and pak panels, the settings page's display,
// audio, system, solar and input panels, and the setup wizard with its progress modal. Each is
// an immediate-mode draw function over the LauncherModel. The registry's draw and availability
// functions, the ROM patch block and the wizard entry are declared by the GUI shell
// (launcher/gui/panels.h, views.h); the pieces they are made of, here.
#pragma once

#include <string>
#include <vector>

#include "launcher/gui/panels.h"
#include "launcher/gui/panels/panel_support.h"
#include "launcher/gui/views.h"

// Game panel, media requests, disc verdict and ROM patch block.
void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill);
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns, int pattern_count,
                             const char* pattern_desc, bool in_wizard);
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int pattern_count,
                        const char* pattern_desc, bool in_wizard);
void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* patterns,
                              int pattern_count, const char* pattern_desc, bool in_wizard);
void request_bios_picker(LauncherModel* model, const char* title, bool in_wizard);

// Saves, memory cards and Transfer Paks.
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot);

// Setup wizard and job progress.
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);

// Display settings and shader presets.
struct ShaderPresetEntry {
    std::string name;
    std::string path;
};
extern std::vector<ShaderPresetEntry> g_shader_presets;
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
void row_window_scale(LauncherModel* model, const LauncherTheme& theme);
void row_fullscreen(LauncherModel* model, const LauncherTheme& theme);
void row_run_ahead(LauncherModel* model, const LauncherTheme& theme);
void draw_aspect_row(LauncherModel* model, const LauncherTheme& theme);
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme);
void refresh_shader_presets();
bool shader_path_matches(const std::string& preset_path, const char* stored_path);

// Audio, system, solar and input settings.
void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_system_controls(LauncherModel* model, const LauncherTheme& theme);
