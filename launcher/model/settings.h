// The launcher's saved-settings block. It crosses the library's boundary by value (the game side
// supplies it and receives it back), so its layout is fixed and shared by every product; a product
// uses the fields its capabilities offer and leaves the rest alone. All int32 unless noted; flags
// hold 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>

struct RecompLauncherCSettings {
    int32_t output_method;  // 0 SDL, 1 SDL software, 2 OpenGL
    int32_t window_scale;
    int32_t fullscreen_mode;  // 0 off, 1 borderless, 2 exclusive
    int32_t ignore_aspect_ratio;
    int32_t linear_filtering;
    int32_t widescreen_fixed;
    int32_t reserved;
    int32_t audio_enabled;
    int32_t audio_rate_hz;
    int32_t volume;            // 0..100
    int32_t player_source[8];  // 0 none, 1 keyboard, 2 gamepad
    int32_t deadzone_pct[8];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[512];
    int32_t pad_mode[8];
    int32_t aspect_index;
    int32_t window_width;  // 960, 1280, 1600 or 1920
    int32_t renderer_index;
    int32_t supersampling;
    int32_t msaa;
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interp;
    int32_t interp_fps;
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language_index;
    char bios_path[512];
    char memcard_path[2][512];
    int32_t memcard_enabled[2];
    char audio_device[128];
    char tpak_rom_path[4][512];
    char tpak_save_path[4][512];
    int32_t tpak_enabled[4];
    int32_t mouse_source;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_bind[3];
    int32_t integer_scale;
    int32_t hdpack_enabled;
    char hdpack_dir[512];
    int32_t ws_cells;
    int32_t adaptive_view;
    char player_name[64];
    uint8_t netplay_start[236];
    char pad_guid[8][40];
    float gyro_sensitivity;
    int32_t sharp_fractional;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;  // 0 live, 1 fixed step
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout_index;
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t multitap_enabled;
    int32_t multitap_analog;
    int32_t assist_enabled;
    int32_t key_binds[8][24];
    int32_t pad_binds[8][24];
    int32_t ff_speed;
    int32_t assist_keys[8];
    int32_t assist_pads[8];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char console_nickname[64];
    char shader_path[512];
    int32_t fmv_filter;
    int32_t vsync_mode;
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char patch_source_rom[512];
    char patched_rom_sha1[41];
    char patched_rom_crc32[9];
    int32_t rewind_enabled;
    int32_t disc_number;
    int32_t virtual_stylus;
    int32_t frame_blend;
    int32_t run_ahead;
    char renderer_id[64];
    int32_t pad_slot[8];
    int32_t scanlines;
    int32_t scanline_strength_pct;
    int32_t netplay_server_index;
    int32_t netplay_view;  // the netplay "Your display" choice
};

// Copies text into a fixed field, cut to the field's size minus one and NUL-terminated.
template <size_t N>
inline void launcher_copy_text(char (&field)[N], const char* text) {
    size_t i = 0;
    for (; text && text[i] && i + 1 < N; ++i) field[i] = text[i];
    field[i] = '\0';
}
