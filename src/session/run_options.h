// The per-game launch record through which the game describes itself to the session, the host
// layer and the launcher.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "session/save_config.h"

namespace gba {
class GbaBios;
}

namespace pelmarine {

// What the session hands to an external netplay session; destroyed after its run function returns.
struct GbaNetplayBoot {
    const gba::GbaBios* bios = nullptr;
    const std::vector<uint8_t>* rom_bytes = nullptr;
    std::string rom_sha1;
    std::string title;  // "GBA" when the run options have none
    std::string screen;
    SaveConfiguration save_config{};
    std::filesystem::path save_path;
    std::filesystem::path base_dir;
    std::filesystem::path rom_path;
    std::filesystem::path bios_path;
    uint32_t scale = 3;
    uint32_t fullscreen = 0;
    uint32_t volume = 100;
    uint32_t frame_limit = 0;       // 0: no limit
    uint8_t display_flags[4] = {};  // linear filter, sharp filter, frame-rate readout, affine filter
};

// An external netplay session handed in through the run options; nothing in this program
// creates one.
struct GbaNetplaySession {
    uint8_t active = 0;
    int (*run)(GbaNetplaySession* session, const GbaNetplayBoot& boot) = nullptr;
};

// Filled by the game's presentation policy each time the view is laid out; zeroed before each call.
struct PresentationChoice {
    uint8_t keep_fixed_view;
    uint8_t anchor_top;
};

// What the game's frame-start function receives.
struct FrameStartInfo {
    uint64_t frame;
    uint32_t view_width;
    uint32_t margin_left;
    uint32_t margin_right;
    uint32_t view_height;
    uint32_t margin_top;
    uint32_t margin_bottom;
    const uint8_t* io_regs;
    uint64_t io_regs_len;
    uint64_t state_epoch;
};

struct TouchPolicyInput;

using AppendTextFn = void (*)(void* context, const char* text, size_t length);

struct RunOptions {
    std::shared_ptr<GbaNetplaySession> netplay_session;
    const char* title = nullptr;
    const char* rom_sha1 = nullptr;
    uint32_t rom_crc32 = 0;
    uint16_t view_width_max = 0;
    uint16_t resize_width_max = 0;
    uint16_t resize_height_max = 0;
    bool resize_view_supported = false;
    uint8_t density_view_default = 0;
    float min_pixel_mm = 0.0f;
    void (*presentation_policy)(PresentationChoice* choice) = nullptr;
    bool resume_suspended = false;
    bool resizable_window = false;
    bool fps_readout = false;
    bool assist_in_launcher = false;
    uint8_t assist_default = 0;
    uint8_t fast_forward_default = 0;
    uint8_t rewind_seconds = 0;
    uint8_t rewind_interval = 0;
    void (*widescreen_configure)(uint32_t left, uint32_t right) = nullptr;
    void (*frame_start)(const FrameStartInfo* info) = nullptr;
    uint16_t (*touch_policy)(const TouchPolicyInput* input) = nullptr;
    uint32_t gesture_claims = 0;
    int32_t touch_pad_mode = 0;
    void (*overlay_draw)(void* overlay) = nullptr;
    int (*tcp_command)(const char* line, AppendTextFn append, void* context) = nullptr;
    void (*diagnostics_json)(AppendTextFn append, void* context) = nullptr;
    bool solar_sensor = false;
    uint8_t (*solar_provider)() = nullptr;
    float gyro_calibration = 0.0f;
    const char* region_label = nullptr;
    const char* config_name = nullptr;
    const char* config_ini_path = nullptr;
    const char* keybinds_path = nullptr;
    const char* rom_cfg_path = nullptr;
    const char* bios_cfg_path = nullptr;
    const char* save_path = nullptr;
    bool rom_patch_supported = false;
    const char* launcher_rom_sha1 = nullptr;
    const char* rom_patch_check = nullptr;
    const char* rom_patch_note = nullptr;  // shown by the launcher beside the patch choice
    bool widescreen_supported = false;
    bool adaptive_view_supported = false;
    bool gyro_supported = false;
    bool sharp_filter_supported = false;
    uint8_t sharp_filter_default = 0;
    bool affine_filter_supported = false;
    uint8_t affine_filter_default = 0;
    uint16_t widescreen_width = 0;
    const char* const* aspect_labels = nullptr;
    const uint16_t* aspect_widths = nullptr;
    int32_t aspect_count = 0;
    const char* boxart_path = nullptr;
    // Tools that must not change what the game program later finds: the session neither reads nor
    // writes the remembered-path files ("bios.cfg", "rom.cfg").
    bool forget_asset_paths = false;
};

}  // namespace pelmarine
