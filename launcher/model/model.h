// The launcher's whole state for one launcher session: one plain record without heap memory,
// owned by the run window and changed through the launcher_model_* operations (model_ops.h) on the
// launcher's thread. Text fields are NUL-terminated arrays (copies are cut to the size minus one);
// flags hold 0 or 1. Pointers copied from the product record belong to the product, which keeps
// them alive for the whole session; a null callback or list means the feature is absent.
#pragma once

#include <cstdint>

#include "launcher/model/game_config.h"
#include "launcher/model/settings.h"
#include "launcher/model/system_profile.h"
#include "launcher/netplay/netplay_records.h"

// Values of LauncherModel::exit_code (also the results of the GUI's frame loop).
enum LauncherExitCode : int32_t {
    kLauncherRunning = 0,
    kLauncherExitPlay = 1,
    kLauncherExitQuit = 2,
    kLauncherExitRelaunch = 3,
};

// Values of LauncherModel::view.
enum LauncherView : int32_t {
    kLauncherViewDashboard = 0,
    kLauncherViewSettings = 1,
    kLauncherViewController = 2,
    kLauncherViewNetplay = 3,  // lobby browser
    kLauncherViewMods = 4,
    kLauncherViewAssistTools = 5,
    kLauncherViewCredits = 6,
    kLauncherViewLobby = 7,
    kLauncherViewNetplayMode = 8,
    kLauncherViewSignIn = 9,
};

constexpr int kLauncherMaxPlayers = 8;
constexpr int kLauncherMaxButtons = 24;
constexpr int kLauncherHotkeyCount = 18;
constexpr int kLauncherMaxDiscs = 8;

struct LauncherModel {
    // ---- Product configuration copy ----
    const char* title;             // "Unknown Game" when the product gives none
    const char* region;            // empty text when none; region of an unidentified disc
    const char* system_name;       // console name that selected the profile
    const char* rom_sidecar_name;  // remembered-cartridge file; null or empty: "rom.cfg"
    uint8_t widescreen_offered;
    uint8_t msu1_offered;         // MSU-1 music offered (audio panel)
    const char* msu1_offer_text;  // help text behind the MSU-1 checkbox
    const char* msu1_patch_path;  // MSU-1 patch offered for the selected cartridge
    uint8_t msu1_patch_pending;   // the MSU-1 patch offer is showing
    uint8_t msu1_patch_applied;   // the MSU-1 patch was applied or declined this session
    uint8_t save_offered;         // the product has a battery save file
    const char* save_path;        // that save file (import and clear)
    uint8_t solar_offered;
    bool settings_preloaded;        // shown over a running game: RESUME instead of PLAY
    uint8_t open_launcher_offered;  // the Open launcher hotkey is shown
    uint8_t integer_scale_offered;
    uint8_t hdpack_offered;
    const char* password_text_path;  // one-line text password file (used when password_file_path is empty)
    const char* password_name;       // second label of the password row (null or empty: "Password")
    const char* password_file_path;  // binary file holding the 22-byte password record
    const char* password_label;      // first label of the password row
    int32_t password_file_min_size;  // 0 or less: 2048
    int32_t password_record_offset;
    char password_text[128];  // "dddd-dddd-dddd", or the first line of the text file
    uint8_t zapper_offered;
    uint8_t zapper_mouse;
    uint8_t zapper_crosshair;
    uint16_t memcard_used_mask[2];  // bit n: block n (0..14) in use
    uint8_t memcard_new[2];
    uint8_t memcard_formatted[2];  // the inspected card is usable
    uint8_t memcard_inspected[2];
    LauncherIdentifyDiscFn identify_disc;
    LauncherCombineSbiFn combine_sbi;
    LauncherInspectMemcardFn inspect_memcard;
    LauncherVerifyBiosFn verify_bios;
    LauncherPersistPathsFn persist_paths;
    LauncherPersistDiscPathsFn persist_disc_paths;
    void* user_data;  // first argument of the two persist callbacks

    // Build pipeline (products that build the game from the player's media).
    LauncherPrepareFn prepare;
    LauncherJobFn prepare_progress;
    LauncherJobFn rebuild;
    LauncherJobFn pgo_optimize;
    LauncherJobFn fmv_timing_optimize;
    const char* setup_title;  // label of the prepare button; title of the progress dialog
    const char* prepare_step_title;
    const char* prepare_step_text;
    const char* prepare_status_text;  // default "Preparing disc image…"
    const char* prepare_done_text;    // default "Disc ready."
    const char* rebuild_status_text;  // default "Building game…"
    const char* build_done_text;      // default "Build complete."
    const char* pgo_status_text;
    const char* pgo_done_text;
    const char* fmv_status_text;
    const char* fmv_done_text;
    uint8_t prepare_uses_selection;  // the prepare button works on the chosen image
    uint8_t prepare_is_rebuild;      // the prepare button reads "Generate & rebuild…"
    uint8_t build_after_prepare;
    uint8_t restart_after_build;
    uint8_t build_required;
    uint8_t toolchain_step;
    LauncherToolchainCheckFn toolchain_check;
    LauncherToolchainEnsureFn toolchain_ensure;
    LauncherToolchainVersionsFn toolchain_versions;
    uint8_t build_done;
    char build_output_path[512];

    const char* boxart_path;
    int32_t pak_port_count;  // 0..4
    LauncherInspectTpakFn inspect_tpak;
    TpakInfo tpak_info[4];
    uint8_t tpak_info_ok[4];
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    uint8_t bindings_hidden;  // the controller view ends after the camera section
    uint8_t mouse_offered;
    uint8_t gyro_offered;
    uint8_t filter_offered;  // three-way scaling filter (linear and sharp)
    uint8_t affine_filter_offered;
    uint8_t frame_blend_offered;
    uint8_t run_ahead_offered;
    uint8_t shader_offered;
    uint8_t netplay_on;  // the product enables netplay and supplies its record
    const char* const* netplay_servers;
    int32_t netplay_server_count;            // 0..16
    const char* const* netplay_view_labels;  // labels of the "Your display" choice
    int32_t netplay_view_label_count;
    uint8_t build_pipeline;  // also: the first-run setup wizard exists
    RecompLauncherCNetplayCallbacks* netplay;
    RecompLauncherCModCallbacks* mods;
    bool rom_patch_offered;
    const char* rom_patch_note;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    char rom_patch_status[256];
    char patched_rom_path[512];
    char patched_rom_sha1[41];
    const char* const* aspect_list;
    int32_t aspect_count;
    uint8_t has_aspect_list;  // the aspect row shows EXPERIMENTAL
    const char* aspect_row_label;
    const char* aspect_tooltip;
    uint8_t adaptive_view_offered;
    const char* const* layout_list;
    int32_t layout_count;
    uint8_t assist_offered;
    const char* assist_note;
    uint8_t virtual_stylus_offered;
    uint8_t assist_controls_offered;
    const char* const* assist_action_names;
    int32_t assist_action_count;  // 0..8
    const char* credits_text;
    int32_t ff_speed_min;
    int32_t ff_speed_max;
    int32_t assist_default_keys[8];
    int32_t assist_default_pads[8];
    int32_t max_players;
    uint32_t rom_crc32;
    int32_t rom_crc32_check;
    const uint8_t (*rom_sha256_list)[32];  // accepted SHA-256 digests (32 bytes each)
    uint64_t rom_sha256_count;
    const char* const* rom_sha1_list;
    uint64_t rom_sha1_count;
    uint8_t pad_mode_offered;
    uint8_t pad_mode_from_profile;  // the pad mode can be chosen on the player card
    int32_t default_pad_mode;       // 0..2
    uint8_t controller_panel_hidden;
    int32_t aspect_mask;  // bit 1: 16:9, bit 2: 21:9
    uint8_t window_size_offered;
    uint8_t renderer_offered;
    uint8_t supersampling_offered;
    uint8_t aa_offered;
    uint8_t texture_filter_offered;
    uint8_t fmv_filter_offered;
    uint8_t screen_kind_offered;
    uint8_t scanlines_offered;
    uint8_t interp_fps_offered;
    uint8_t audio_panel_offered;
    uint8_t rewind_offered;
    uint8_t vsync_offered;
    uint8_t offers_spu_hq;
    uint8_t offers_skip_fmv;
    uint8_t offers_perspective;
    uint8_t bios_used;
    uint8_t deadzone_offered;
    bool identity_offered;
    const char* identity_note;
    const char* media_noun;  // "ROM" when none
    const char* const* language_list;
    int32_t language_count;
    const LauncherSystemProfile* profile;  // never null after init

    // ---- Selection ----
    bool rom_selected;
    char rom_path[512];
    char rom_sha1[41];
    char rom_display_name[128];  // "(none)" without image
    char rom_size_label[48];     // "%.2f MB (%ld Mbit)" or "--"
    uint8_t rom_crc32_ok;
    uint8_t rom_sha256_ok;
    uint8_t rom_sha1_ok;
    const RecompLauncherCDisc* discs;
    int32_t disc_count;     // 0..8
    int32_t disc_selected;  // -1 without discs
    char disc_paths[kLauncherMaxDiscs][512];
    char disc_labels[kLauncherMaxDiscs][32];
    RecompLauncherCDiscInfo disc_info;
    int32_t sbi_state;         // 0 not applicable, 1 missing, 2 present
    uint8_t disc_header_ok;    // the disc image's header matched (disc check of a disc product)
    int32_t disc_track_count;  // tracks the disc check found

    // ---- Settings ----
    RecompLauncherCSettings settings;  // working copy
    RecompLauncherCSettings defaults;  // the product's defaults (restore defaults)
    uint8_t has_defaults;
    bool settings_ini_in_use;  // the product keeps its settings in the settings INI

    // ---- Session ----
    int32_t view;       // LauncherView
    int32_t exit_code;  // LauncherExitCode
    int32_t selected_player;
    bool skip_confirm_open;
    bool pgo_confirm_open;
    bool fmv_confirm_open;
    uint8_t setup_open;
    int32_t toolchain_step_done;
    bool toolchain_autodownload;
    uint8_t toolchain_present;
    uint8_t toolchain_update_available;
    uint8_t toolchain_update_skipped;
    char toolchain_installed_version[64];
    char toolchain_latest_version[64];
    char toolchain_zip_path[512];

    // BIOS
    uint8_t bios_ok;
    int32_t bios_verdict2;
    uint8_t bios_needs_regen;
    uint8_t bios_status_is_error;
    char bios_message[256];
    bool bios_confirm_open;
    char bios_pending_path[512];
    uint8_t bios_regen_requested;
    uint8_t bios_backup_valid;
    char bios_backup_path[512];
    bool bios_play_prompt_open;

    // Setup job
    uint8_t job_running;
    float job_spinner;   // 0..1, advanced by every poll
    float job_progress;  // 0..1, -1 when unknown
    char job_title[128];
    char job_status[256];
    char error_text[256];   // setup and selection errors
    char status_text[256];  // launcher status line (mod failures)

    // Netplay views
    uint8_t np_browser_listing;  // the browser connected and listed since it was entered
    bool np_connect_on_open;
    bool name_modal_open;
    bool name_prompted;
    char name_error[128];
    char lobby_name_error[128];
    bool host_modal_open;
    bool network_settings_open;
    bool join_lobby_open;
    bool moderation_open;
    bool report_modal_open;
    char report_message_id[40];
    char report_target_name[64];
    int32_t report_reason;  // 0..6
    char report_note[512];
    char report_error[160];
    bool lan_lobby;
    int32_t netplay_mode;  // 1 LAN and direct IP, 2 online
    int32_t selected_lobby;
    char name_edit[64];
    char lobby_server_url[256];
    char lobby_name[96];
    char host_password[64];
    char host_port[16];
    char host_address[64];
    char preferred_address[64];
    int32_t local_address_count;
    NetplayLocalAddress local_addresses[8];
    char lan_host_address[96];
    bool host_lan_only;
    bool join_direct_open;
    bool match_found_shown;
    bool automatch_modal_open;
    char direct_host[64];
    char direct_port[16];
    char join_password[64];
    char netplay_status[160];
    bool room_info_open[2];
    int32_t input_delay;
    bool manual_input_delay;
    int32_t input_prediction;
    bool manual_prediction;
    char public_address[64];
    bool public_address_fetched;
    bool rollback;
    int32_t host_max_players;
    int32_t lobby_seat_count;
    char lobby_chat_input[256];
    int32_t lobby_chat_serial;
    bool lobby_chat_refocus;
    char server_chat_input[256];
    int32_t server_chat_serial;
    bool server_chat_refocus;

    // Mods views
    int32_t selected_feature;
    int32_t selected_package;
    uint8_t mods_tab;  // 1 packages, 0 features
    char mod_search[96];

    bool restore_confirm_open;
    int32_t pad_instance_ids[kLauncherMaxPlayers];
    char pad_names[kLauncherMaxPlayers][64];

    // Capture
    bool capturing;         // a key or pad capture for a player button or assist action
    int32_t capture_index;  // button or assist action being bound
    int32_t capture_slot;   // 0 primary key, 1 secondary key
    bool capture_pad;       // waits for a controller button
    bool capture_allow_mouse;
    bool capture_assist;  // the target is the assist table
    bool map_all_active;
    bool map_all_pad;      // the map-all step waits for the controller (at rest first)
    int32_t map_all_step;  // 0..23
    bool hotkey_capturing;
    int32_t hotkey_index;  // 0..17
    bool camera_capturing;
    int32_t camera_index;  // 0..11

    // Display labels, filled by the bindings layer
    char key_labels1[kLauncherMaxPlayers][kLauncherMaxButtons][32];
    char key_labels2[kLauncherMaxPlayers][kLauncherMaxButtons][32];
    char pad_labels[kLauncherMaxPlayers][kLauncherMaxButtons][32];
    char hotkey_labels[kLauncherHotkeyCount][32];
    char camera_labels[12][32];
};
