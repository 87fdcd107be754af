// The product record: how a game describes itself to the launcher library. The game side zeroes
// it and fills it; a zero field means the feature is not offered and a null callback or list
// means the feature is absent. Pointers stay owned by the product for the launcher session.
#pragma once

#include <cstdint>

#include "launcher/model/bios_verify.h"
#include "launcher/model/product_callbacks.h"
#include "launcher/model/settings.h"

struct RecompLauncherCDisc {
    int32_t number;            // shown number; 0 or less: row index + 1
    const char* label;         // null or empty: "Disc %d"
    const char* default_path;  // image used when the user chose none
};

// The identity of a disc, as the product's disc check writes it into a zeroed record.
struct RecompLauncherCDiscInfo {
    char serial[16];
    char region[8];
    int32_t present;        // non-zero: a disc was identified
    int32_t status;         // 0 unknown, 3 rejected, anything else accepted
    int32_t status_detail;  // kept, not interpreted
    int32_t netplay_ok;     // non-zero: the disc may be used for netplay
    char disc_title[65];
    char detail[160];
    int32_t extra;  // kept, not interpreted
};

struct RecompLauncherCNetplayCallbacks;
struct RecompLauncherCModCallbacks;

using LauncherVerifyBiosFn = int (*)(const char* path, RecompLauncherCBiosVerify* out);
using LauncherIdentifyDiscFn = int (*)(const char* image_path, RecompLauncherCDiscInfo* out);
using LauncherCombineSbiFn = int (*)(const char* disc_path, const char* sbi_path, char* out_path, int32_t out_size,
                                     char* error, int32_t error_size);
using LauncherPersistPathsFn = int (*)(void* user_data, const char* game_path, const char* bios_path);
using LauncherPersistDiscPathsFn = int (*)(void* user_data, const char* const* disc_paths, int32_t count,
                                           const char* bios_path);

struct RecompLauncherCGameConfig {
    const char* title;
    const char* region;
    uint32_t rom_crc32;
    int32_t rom_crc32_check;
    const uint8_t (*rom_sha256_list)[32];  // accepted SHA-256 digests (32 bytes each)
    uint64_t rom_sha256_count;
    const char* const* rom_sha1_list;
    uint64_t rom_sha1_count;
    int32_t widescreen_offered;
    int32_t max_players;
    int32_t msu1_offered;
    const char* msu1_offer_text;
    const char* msu1_patch_path;
    const char* save_path;
    const char* system_name;
    const char* system_id;
    const char* config_ini_path;
    const char* keybinds_path;
    int32_t pad_mode_offered;
    int32_t pad_mode_from_profile;
    int32_t default_pad_mode;
    int32_t controller_panel_hidden;
    int32_t aspect_mask;
    int32_t window_size_offered;
    int32_t renderer_offered;
    int32_t supersampling_offered;
    int32_t aa_offered;
    int32_t texture_filter_offered;
    int32_t screen_kind_offered;
    int32_t interp_fps_offered;
    int32_t audio_panel_offered;
    int32_t offers_spu_hq;
    int32_t offers_skip_fmv;
    int32_t offers_perspective;
    int32_t bios_used;
    int32_t deadzone_offered;
    const char* media_noun;
    const char* const* language_list;
    int32_t language_count;
    LauncherIdentifyDiscFn identify_disc;
    LauncherInspectMemcardFn inspect_memcard;
    const char* boxart_path;
    const char* const* aspect_list;
    int32_t aspect_count;
    int32_t has_aspect_list;
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    int32_t pak_port_count;
    LauncherInspectTpakFn inspect_tpak;
    int32_t bindings_hidden;
    int32_t mouse_offered;
    int32_t integer_scale_offered;
    int32_t hdpack_offered;
    const char* password_text_path;
    const char* password_name;  // second label of the password row
    const char* password_file_path;
    const char* password_label;  // first label of the password row
    int32_t password_file_min_size;
    int32_t password_record_offset;
    int32_t zapper_offered;
    int32_t solar_offered;
    int32_t adaptive_view_offered;
    int32_t netplay_offered;
    RecompLauncherCNetplayCallbacks* netplay;
    int32_t start_in_netplay;
    const char* lan_lobby_label;
    int32_t force_setup;
    LauncherVerifyBiosFn verify_bios;
    LauncherPrepareFn prepare;
    const char* setup_title;
    const char* prepare_step_text;
    const char* rom_sidecar_name;
    LauncherPersistPathsFn persist_paths;
    void* user_data;
    int32_t gyro_offered;
    int32_t filter_offered;
    int32_t affine_filter_offered;
    const char* const* layout_list;
    int32_t layout_count;
    int32_t layout_flags;
    const char* prepare_step_title;
    const char* prepare_status_text;
    const char* prepare_done_text;
    LauncherJobFn prepare_progress;
    LauncherJobFn rebuild;
    int32_t build_after_prepare;
    int32_t restart_after_build;
    const char* rebuild_status_text;
    const char* build_done_text;
    LauncherJobFn pgo_optimize;
    const char* pgo_status_text;
    const char* pgo_done_text;
    LauncherJobFn fmv_timing_optimize;
    const char* fmv_status_text;
    const char* fmv_done_text;
    int32_t build_required;
    int32_t toolchain_step;
    LauncherToolchainCheckFn toolchain_check;
    LauncherToolchainEnsureFn toolchain_ensure;
    int32_t prepare_uses_selection;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t build_pipeline;
    LauncherToolchainVersionsFn toolchain_versions;
    const char* (*toolchain_status_text)();
    const char* aspect_row_label;
    const char* aspect_tooltip;
    const RecompLauncherCSettings* default_settings;
    int32_t assist_offered;
    const char* assist_note;
    const char* credits_text;
    int32_t assist_controls_offered;
    const char* const* assist_action_names;
    int32_t assist_action_count;
    int32_t identity_offered;
    const char* identity_note;
    int32_t shader_offered;
    int32_t fmv_filter_offered;
    const int32_t (*assist_default_keys)[8];
    const int32_t (*assist_default_pads)[8];
    int32_t ff_speed_min;
    int32_t ff_speed_max;
    int32_t rom_patch_offered;
    const char* rom_patch_note;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    const RecompLauncherCDisc* discs;
    int32_t disc_table_rows;
    const char* icon_path;
    LauncherPersistDiscPathsFn persist_disc_paths;
    int32_t virtual_stylus_offered;
    LauncherCombineSbiFn combine_sbi;
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t display_aspect_offered;
    int32_t settings_preloaded;
    int32_t open_launcher_offered;
    int32_t scanlines_offered;
    const char* const* netplay_servers;
    int32_t netplay_server_count;
};

// Results of the launcher window.
enum LauncherWindowResult : int {
    kLauncherWindowPlay = 0,
    kLauncherWindowQuit = 1,
    kLauncherWindowFailed = 2,  // the window could not open, or the picker self-test ran instead
    kLauncherWindowRelaunch = 3,
};
