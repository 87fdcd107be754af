// Setting the model up from the product record and the saved settings, and handing the settings
// back when the launcher closes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/model/model_ops.h"
#include "launcher/model/remembered_paths.h"
#include "launcher/setup/setup.h"

namespace fs = std::filesystem;

namespace {

// Takes real character arrays only; a char pointer does not compile here, so a field cannot be
// passed without its size.
template <size_t N>
void copy_text(char (&field)[N], const char* text) {
    launcher_copy_text(field, text);
}

uint8_t flag(int32_t v) { return v ? 1 : 0; }

bool one_of(int32_t v, std::initializer_list<int32_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// Leading rows of the disc table that name a default image, at most 8.
int32_t usable_disc_rows(const RecompLauncherCGameConfig& p) {
    if (!p.discs) return 0;
    const int32_t rows = std::min(p.disc_table_rows, 8);
    // Counting stops at the first row without a default path, so rows after a gap are dropped even
    // when they are complete: paths in rows 0, 1 and 3 give 2. A zero or negative row count gives
    // 0.
    int32_t n = 0;
    while (n < rows && p.discs[n].default_path && p.discs[n].default_path[0]) ++n;
    return n;
}

// Copies in three tiers. The PGO and FMV jobs are taken from any product, the prepare and rebuild
// fields only with build_pipeline, and the toolchain callbacks only when toolchain_step is set as
// well. Fields skipped by an early return keep the zeros launcher_model_init wrote, so a callback
// without its feature reads as absent.
void copy_build_pipeline(LauncherModel& m, const RecompLauncherCGameConfig& p) {
    m.pgo_optimize = p.pgo_optimize;
    m.fmv_timing_optimize = p.fmv_timing_optimize;
    m.pgo_status_text = p.pgo_status_text;
    m.pgo_done_text = p.pgo_done_text;
    m.fmv_status_text = p.fmv_status_text;
    m.fmv_done_text = p.fmv_done_text;
    m.build_pipeline = flag(p.build_pipeline);
    if (!p.build_pipeline) return;
    m.prepare = p.prepare;
    m.prepare_progress = p.prepare_progress;
    m.rebuild = p.rebuild;
    m.setup_title = p.setup_title;
    m.prepare_step_title = p.prepare_step_title;
    m.prepare_step_text = p.prepare_step_text;
    m.prepare_status_text = p.prepare_status_text;
    m.prepare_done_text = p.prepare_done_text;
    m.rebuild_status_text = p.rebuild_status_text;
    m.build_done_text = p.build_done_text;
    m.prepare_uses_selection = flag(p.prepare_uses_selection);
    m.prepare_is_rebuild = flag(p.rebuild != nullptr);
    m.build_after_prepare = flag(p.build_after_prepare);
    m.restart_after_build = flag(p.restart_after_build);
    m.build_required = flag(p.build_required);
    m.toolchain_step = flag(p.toolchain_step);
    if (!p.toolchain_step) return;
    m.toolchain_check = p.toolchain_check;
    m.toolchain_ensure = p.toolchain_ensure;
    m.toolchain_versions = p.toolchain_versions;
}

// Reduces each offer to 0 or 1, so a product value of 2 or -1 reads as 1. The clamping steps test
// these flags to decide which settings to touch, so they must be set before those steps run.
void copy_capabilities(LauncherModel& m, const RecompLauncherCGameConfig& p) {
    m.widescreen_offered = flag(p.widescreen_offered);
    m.msu1_offered = flag(p.msu1_offered);
    m.integer_scale_offered = flag(p.integer_scale_offered);
    m.hdpack_offered = flag(p.hdpack_offered);
    m.zapper_offered = flag(p.zapper_offered);
    m.solar_offered = flag(p.solar_offered);
    m.settings_preloaded = p.settings_preloaded != 0;
    m.open_launcher_offered = flag(p.open_launcher_offered);
    m.bindings_hidden = flag(p.bindings_hidden);
    m.mouse_offered = flag(p.mouse_offered);
    m.gyro_offered = flag(p.gyro_offered);
    m.filter_offered = flag(p.filter_offered);
    m.affine_filter_offered = flag(p.affine_filter_offered);
    m.frame_blend_offered = flag(p.frame_blend_offered);
    m.run_ahead_offered = flag(p.run_ahead_offered);
    m.shader_offered = flag(p.shader_offered);
    m.rom_patch_offered = p.rom_patch_offered != 0;
    m.has_aspect_list = flag(p.has_aspect_list);
    m.adaptive_view_offered = flag(p.adaptive_view_offered);
    m.assist_offered = flag(p.assist_offered);
    m.virtual_stylus_offered = flag(p.virtual_stylus_offered);
    m.assist_controls_offered = flag(p.assist_controls_offered);
    m.pad_mode_offered = flag(p.pad_mode_offered);
    m.pad_mode_from_profile = flag(p.pad_mode_from_profile);
    m.controller_panel_hidden = flag(p.controller_panel_hidden);
    m.window_size_offered = flag(p.window_size_offered);
    m.renderer_offered = flag(p.renderer_offered);
    m.supersampling_offered = flag(p.supersampling_offered);
    m.aa_offered = flag(p.aa_offered);
    m.texture_filter_offered = flag(p.texture_filter_offered);
    m.fmv_filter_offered = flag(p.fmv_filter_offered);
    m.screen_kind_offered = flag(p.screen_kind_offered);
    m.scanlines_offered = flag(p.scanlines_offered);
    m.interp_fps_offered = flag(p.interp_fps_offered);
    m.audio_panel_offered = flag(p.audio_panel_offered);
    m.rewind_offered = flag(p.rewind_offered);
    m.vsync_offered = flag(p.vsync_offered);
    m.offers_spu_hq = flag(p.offers_spu_hq);
    m.offers_skip_fmv = flag(p.offers_skip_fmv);
    m.offers_perspective = flag(p.offers_perspective);
    m.bios_used = flag(p.bios_used);
    m.deadzone_offered = flag(p.deadzone_offered);
    m.identity_offered = p.identity_offered != 0;
}

// Takes over the product record with its counts brought into range. Strings and lists are copied
// as pointers; only title, region and media_noun get a replacement text when null, the other
// pointers may stay null.
void copy_product(LauncherModel& m, const RecompLauncherCGameConfig& p) {
    m.title = p.title ? p.title : "Unknown Game";
    m.region = p.region ? p.region : "";
    m.system_name = p.system_name;
    m.rom_sidecar_name = p.rom_sidecar_name;
    m.msu1_offer_text = p.msu1_offer_text;
    m.msu1_patch_path = p.msu1_patch_path;
    m.save_offered = flag(p.save_path != nullptr);
    m.save_path = p.save_path;
    m.password_text_path = p.password_text_path;
    m.password_name = p.password_name;
    m.password_file_path = p.password_file_path;
    m.password_label = p.password_label;
    m.password_file_min_size = p.password_file_min_size;
    m.password_record_offset = p.password_record_offset;
    m.identify_disc = p.identify_disc;
    m.combine_sbi = p.combine_sbi;
    m.inspect_memcard = p.inspect_memcard;
    m.verify_bios = p.verify_bios;
    m.persist_paths = p.persist_paths;
    m.persist_disc_paths = p.persist_disc_paths;
    m.user_data = p.user_data;
    copy_build_pipeline(m, p);
    m.boxart_path = p.boxart_path;
    // The upper bound is the length of tpak_info and tpak_info_ok.
    m.pak_port_count = std::clamp(p.pak_port_count, 0, 4);
    m.inspect_tpak = p.inspect_tpak;
    m.audio_devices = p.audio_devices;
    m.audio_device_count = p.audio_device_count;
    m.renderer_labels = p.renderer_labels;
    m.renderer_count = p.renderer_count;
    m.renderer_ids = p.renderer_ids;
    m.renderer_note = p.renderer_note;
    m.netplay = p.netplay;
    m.netplay_servers = p.netplay_servers;
    // Netplay needs both the offer and the callback record. The server count on the next line
    // reads this flag, so the order matters; without netplay or without a list the count is 0,
    // whatever the product says.
    m.netplay_on = flag(p.netplay_offered && p.netplay);
    m.netplay_server_count = m.netplay_on && p.netplay_servers ? std::clamp(p.netplay_server_count, 0, 16) : 0;
    m.rom_patch_note = p.rom_patch_note;
    m.rom_patch_cache_dir = p.rom_patch_cache_dir;
    m.rom_patch_expected_sha1 = p.rom_patch_expected_sha1;
    m.aspect_list = p.aspect_list;
    m.aspect_count = p.aspect_count;
    m.aspect_row_label = p.aspect_row_label;
    m.aspect_tooltip = p.aspect_tooltip;
    m.layout_list = p.layout_list;
    m.layout_count = p.layout_count;
    m.assist_note = p.assist_note;
    m.assist_action_names = p.assist_action_names;
    // The default key and pad tables hold eight entries, and take_assist_defaults indexes them up
    // to this count.
    m.assist_action_count = std::clamp(p.assist_action_count, 0, 8);
    m.credits_text = p.credits_text;
    // Keeps min at 1 or more and max no lower than min, which std::clamp in clamp_general_settings
    // requires. A zeroed record gives 2 and 2; min 3 with max 1 gives 3 and 3.
    m.ff_speed_min = p.ff_speed_min < 1 ? 2 : p.ff_speed_min;
    m.ff_speed_max = std::max(p.ff_speed_max, m.ff_speed_min);
    // Zero means the product did not say and gives 2; -1 becomes 1 and 12 becomes 8.
    // choose_profile may lower the result further.
    m.max_players = p.max_players == 0 ? 2 : std::clamp(p.max_players, 1, 8);
    m.rom_crc32 = p.rom_crc32;
    m.rom_crc32_check = p.rom_crc32_check;
    m.rom_sha256_list = p.rom_sha256_list;
    m.rom_sha256_count = p.rom_sha256_count;
    m.rom_sha1_list = p.rom_sha1_list;
    m.rom_sha1_count = p.rom_sha1_count;
    m.default_pad_mode = std::clamp(p.default_pad_mode, 0, 2);
    m.aspect_mask = p.aspect_mask;
    m.identity_note = p.identity_note;
    m.media_noun = p.media_noun ? p.media_noun : "ROM";
    m.language_list = p.language_list;
    m.language_count = p.language_count;
    // The list pointer is kept only when at least one row is usable, so a non-null discs goes with
    // a count of 1 or more.
    m.disc_count = usable_disc_rows(p);
    m.discs = m.disc_count ? p.discs : nullptr;
    copy_capabilities(m, p);
}

// Repairs settings that do not depend on the console profile. It reads rom_patch_offered and the
// fast-forward limits, so the product must have been copied first.
void clamp_general_settings(LauncherModel& m) {
    RecompLauncherCSettings& s = m.settings;
    // A value outside the list is replaced, not rounded to a neighbour: 120 becomes 50, as does
    // the 0 of a fresh settings block.
    if (!one_of(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15, 30})) s.rewind_interval = 15;
    if (m.rom_patch_offered) {
        // A patch stays enabled only while it has a path; a product without the feature loses both
        // the switch and the path.
        s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0] ? 1 : 0;
    } else {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    }
    // These three fields start empty in each session, even when the saved settings carried values.
    s.patch_source_rom[0] = '\0';
    s.patched_rom_sha1[0] = '\0';
    s.patched_rom_crc32[0] = '\0';
    // Below 1 counts as unset and takes the minimum; other values are limited. With a range of 2
    // to 8, 0 gives 2, 5 stays and 20 gives 8.
    s.ff_speed = s.ff_speed < 1 ? m.ff_speed_min : std::clamp(s.ff_speed, m.ff_speed_min, m.ff_speed_max);
}

// Fills the default assist bindings kept in the model and completes the player's own. Both product
// tables are needed; if either is null, the saved bindings themselves become the defaults.
void take_assist_defaults(LauncherModel& m, const RecompLauncherCGameConfig* p) {
    RecompLauncherCSettings& s = m.settings;
    if (p && p->assist_default_keys && p->assist_default_pads) {
        // Each table is a pointer to an array of eight values, so one dereference yields the whole
        // array for the copy.
        std::memcpy(m.assist_default_keys, *p->assist_default_keys, sizeof m.assist_default_keys);
        std::memcpy(m.assist_default_pads, *p->assist_default_pads, sizeof m.assist_default_pads);
        for (int i = 0; i < m.assist_action_count; ++i) {
            // 0 means no binding was saved, so only those slots take the default and the player's
            // own choices survive. Slots beyond assist_action_count are left alone.
            if (s.assist_keys[i] == 0) s.assist_keys[i] = m.assist_default_keys[i];
            if (s.assist_pads[i] == 0) s.assist_pads[i] = m.assist_default_pads[i];
        }
    } else {
        std::memcpy(m.assist_default_keys, s.assist_keys, sizeof m.assist_default_keys);
        std::memcpy(m.assist_default_pads, s.assist_pads, sizeof m.assist_default_pads);
    }
}

// Filters the product does not offer keep their saved values untouched.
void clamp_filters(LauncherModel& m) {
    RecompLauncherCSettings& s = m.settings;
    if (m.filter_offered) {
        s.linear_filtering = s.linear_filtering ? 1 : 0;
        // Linear and sharp filtering exclude each other; when both were saved, linear wins.
        if (s.linear_filtering) s.sharp_fractional = 0;
    }
    if (m.frame_blend_offered) s.frame_blend = s.frame_blend ? 1 : 0;
    if (m.run_ahead_offered) s.run_ahead = std::clamp(s.run_ahead, 0, 4);
}

// Sets the starting texts and numbers of the netplay views. start_in_netplay may later replace the
// input delay and rollback values, so it has to run after this.
void set_netplay_texts(LauncherModel& m) {
    RecompLauncherCSettings& s = m.settings;
    std::memset(s.netplay_start, 0, sizeof s.netplay_start);
    const RecompLauncherCNetplayCallbacks* np = m.netplay;
    // A saved name wins and the product is asked only when there is none. This comes first because
    // the edit field and the lobby name below are built from the result.
    if (!s.player_name[0] && np && np->get_player_name) copy_text(s.player_name, np->get_player_name(np->user_data));
    copy_text(m.name_edit, s.player_name);
    if (np && np->lobby_url) copy_text(m.lobby_server_url, np->lobby_url(np->user_data));
    // A player called Ann gets "Ann's Lobby"; without a name the lobby name stays empty.
    if (s.player_name[0]) std::snprintf(m.lobby_name, sizeof m.lobby_name, "%s's Lobby", s.player_name);
    // 0 is a valid row, so "nothing selected" needs -1 instead of the zero left by the clearing.
    m.selected_lobby = -1;
    copy_text(m.host_port, "7777");
    copy_text(m.host_address, "Detecting...");
    copy_text(m.direct_host, "127.0.0.1");
    copy_text(m.direct_port, "7777");
    m.input_delay = 6;
    m.input_prediction = 10;
    m.rollback = true;
}

// Finds the profile by system name, then by offered features, and returns a valid profile in every
// case, so m.profile can be used without a null test after choose_profile.
const LauncherSystemProfile* profile_by_name(const char* name, const RecompLauncherCGameConfig* p) {
    struct Row {
        const char* name;
        const LauncherSystemProfile* profile;
    };
    static const Row kRows[] = {
        {"PLAYSTATION", &kSystemProfilePsx},
        {"SUPER NINTENDO", &kSystemProfileSnes},
        {"NINTENDO 64", &kSystemProfileN64},
        {"SEGA GENESIS", &kSystemProfileGenesis},
        {"genesis", &kSystemProfileGenesis},
        {"GAME BOY ADVANCE", &kSystemProfileGba},
        {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
        {"nintendo", &kSystemProfileNes},
        {"GAME BOY COLOR", &kSystemProfileGbc},
        {"GAME BOY", &kSystemProfileGb},
        {"NINTENDO DS", &kSystemProfileNds},
        {"MASTER SYSTEM", &kSystemProfileSmsgg},
        {"VIRTUAL BOY", &kSystemProfileVb},
    };
    if (!p) return &kSystemProfileSnes;
    for (const Row& row : kRows) {
        if (name && lps_streq_ci(name, row.name)) return row.profile;
    }
    // An unknown or missing name is judged by features: one of these five is enough for the
    // PlayStation profile, and a product with none of them gets the Super Nintendo one.
    const bool psx_like = p->pad_mode_offered || p->window_size_offered || p->renderer_offered ||
                          p->supersampling_offered || p->bios_used;
    return psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
}

// Must run after copy_product, which supplies the system name and player count, and before the
// pad, display, input and label steps, which read the profile.
void choose_profile(LauncherModel& m, const RecompLauncherCGameConfig* p) {
    m.profile = profile_by_name(m.system_name, p);
    const char* id = m.profile->id;
    const bool single =
        !std::strcmp(id, "gba") || !std::strcmp(id, "gbc") || !std::strcmp(id, "gb") || !std::strcmp(id, "nds");
    // These four handheld profiles are held to one player whatever the product asks. Elsewhere the
    // smaller number counts: a product asking for 8 on a two-player profile gets 2.
    m.max_players = single ? 1 : std::min(m.profile->players, m.max_players > 0 ? m.max_players : 1);
    // A lobby has at least two seats, so a one-player handheld still gets two.
    m.lobby_seat_count = std::max(m.max_players, 2);
}

// Gives all eight player slots a usable pad mode. The source is the product default when the mode
// cannot be chosen, else the profile's list of pad types, else a plain rule based on the player's
// input source.
void normalise_pad_modes(LauncherModel& m) {
    if (!m.pad_mode_offered) return;
    RecompLauncherCSettings& s = m.settings;
    const LauncherSystemProfile& pr = *m.profile;
    for (int i = 0; i < kLauncherMaxPlayers; ++i) {
        if (!m.pad_mode_from_profile) {
            // The saved mode is overwritten here, because the player has no choice in this case.
            s.pad_mode[i] = m.default_pad_mode;
        } else if (pr.pad_types && pr.pad_type_count > 0) {
            bool known = false;
            for (int t = 0; t < pr.pad_type_count; ++t) known = known || s.pad_mode[i] == pr.pad_types[t].id;
            // A saved mode missing from the profile's list becomes the list's first entry.
            if (!known) s.pad_mode[i] = pr.pad_types[0].id;
        } else {
            if (s.pad_mode[i] == 0) s.pad_mode[i] = 1;
            // This test comes second so that it overrides the line above: source 1 ends with mode
            // 2 whatever was saved.
            if (s.player_source[i] == 1) s.pad_mode[i] = 2;
        }
    }
}

// Brings display settings into the ranges this product and profile support. Most rows are checked
// only when offered, so a setting that is not offered usually passes through as saved.
void clamp_display_settings(LauncherModel& m) {
    RecompLauncherCSettings& s = m.settings;
    const LauncherSystemProfile& pr = *m.profile;
    // A product list takes precedence over the mask; the mask counts only when there is no usable
    // list.
    if (m.aspect_list && m.aspect_count > 0) {
        s.aspect_index = std::clamp(s.aspect_index, 0, m.aspect_count - 1);
    } else if (m.aspect_mask) {
        if (s.aspect_index < 1) {
            s.aspect_index = 0;
        } else {
            const int32_t want = std::min(s.aspect_index, 2);
            // Takes the wanted ratio if its bit is set, else falls back to 1 if that is offered,
            // else to 0. With mask 2 and a saved index of 3, want is 2, bit 4 is clear and bit 2
            // is set, so the result is 1. With mask 4 and a saved 1 the result is 0.
            s.aspect_index = m.aspect_mask & (1 << want) ? want : (m.aspect_mask & 2) && want != 1 ? 1 : 0;
        }
    }
    const bool layouts = m.layout_list && m.layout_count > 0;
    // Without a layout list the index is forced to 0, so an old value cannot point into a list
    // that is absent.
    s.display_layout_index = layouts ? std::clamp(s.display_layout_index, 0, m.layout_count - 1) : 0;
    if (m.window_size_offered && !one_of(s.window_width, {960, 1280, 1600, 1920})) s.window_width = 960;
    if (m.supersampling_offered) s.supersampling = std::clamp(s.supersampling, 1, 4);
    if (m.screen_kind_offered) {
        // A profile without its own list is treated as having four kinds, 0 to 3.
        const int32_t kinds = pr.screen_kinds && pr.screen_kind_count > 0 ? pr.screen_kind_count : 4;
        s.screen_kind = std::clamp(s.screen_kind, 0, kinds - 1);
    }
    if (m.texture_filter_offered) s.texture_filter = s.texture_filter ? 1 : 0;
    if (m.fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    launcher_model_apply_renderer_settings(&m);
    if (m.interp_fps_offered && !one_of(s.interp_fps, {0, 90, 120, 144, 165, 240})) s.interp_fps = 0;
    if (m.vsync_offered && (s.vsync_mode < 1 || s.vsync_mode > 3)) s.vsync_mode = 1;
    if (m.language_count > 0) s.language_index = std::clamp(s.language_index, 0, m.language_count - 1);
    if (m.deadzone_offered) {
        // Integer division rounds down to a step of 5 before limiting: 17 gives 15, and 63 gives
        // 60 and then 50. Both entries take the value of the first, so a different second one is
        // lost.
        const int32_t dz = std::clamp(s.deadzone_pct[0] / 5 * 5, 0, 50);
        s.deadzone_pct[0] = s.deadzone_pct[1] = dz;
    }
}

void clamp_input_settings(LauncherModel& m) {
    RecompLauncherCSettings& s = m.settings;
    if (m.mouse_offered) {
        // A sensitivity that is not above zero marks mouse settings that were never filled in, so
        // the whole group is set together, including the input source of player 1. Written with a
        // negation, the test also catches NaN, which std::clamp would let through.
        if (!(s.mouse_sensitivity > 0.0f)) {
            s.player_source[0] = 1;
            s.mouse_source = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_bind[0] = 0;
            s.mouse_bind[1] = 2;
            s.mouse_bind[2] = -1;
        } else {
            s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    if (m.gyro_offered) {
        // Zero, negative and NaN values give 1.0, while a small positive one is raised to the
        // limit: 0.1 becomes 0.25.
        s.gyro_sensitivity = s.gyro_sensitivity > 0.0f ? std::clamp(s.gyro_sensitivity, 0.25f, 4.0f) : 1.0f;
    }
    // 0 counts as unset and gives 8; -3 becomes 1 and 40 becomes 16.
    if (m.profile->ws_cells_offered) s.ws_cells = s.ws_cells == 0 ? 8 : std::clamp(s.ws_cells, 1, 16);
}

// The image to preselect: the explicit path when it opens, else the remembered files.
void resolve_game_image(const LauncherModel& m, const char* rom_path, char (&out)[1024]) {
    std::error_code ec;
    // The error_code overload keeps a bad path from throwing; a failed test just moves on to the
    // remembered files.
    if (rom_path && *rom_path && fs::is_regular_file(rom_path, ec)) {
        copy_text(out, rom_path);
        return;
    }
    const char* name = m.rom_sidecar_name && *m.rom_sidecar_name ? m.rom_sidecar_name : "rom.cfg";
    if (lm_try_cached_rom_name(name, out, sizeof out)) return;
    // The two standard names are tried after the product's own, each skipped when it is the same
    // file that was already tried.
    if (!lm_same_cache_name(name, "rom.cfg") && lm_try_cached_rom_name("rom.cfg", out, sizeof out)) return;
    if (!lm_same_cache_name(name, "disc.cfg") && lm_try_cached_rom_name("disc.cfg", out, sizeof out)) return;
    // With nothing remembered, the path that failed the test is still handed on, so
    // launcher_model_set_rom receives what the caller asked for. A null path becomes empty text.
    copy_text(out, rom_path ? rom_path : "");
}

// Refreshes both card slots from the product's check. A slot without callback, path or successful
// check stays at zero, which differs from a card that was inspected but is not usable: there
// memcard_inspected is 1 and memcard_formatted is 0.
void inspect_memcards(LauncherModel& m) {
    for (int slot = 0; slot < 2; ++slot) {
        m.memcard_inspected[slot] = m.memcard_formatted[slot] = 0;
        m.memcard_used_mask[slot] = 0;
        if (!m.inspect_memcard || !m.settings.memcard_path[slot][0]) continue;
        MemcardInfo info{};
        if (!m.inspect_memcard(m.settings.memcard_path[slot], &info)) continue;
        m.memcard_inspected[slot] = 1;
        m.memcard_formatted[slot] = flag(info.valid);
        for (int b = 0; b < 15; ++b) {
            // One bit per block: blocks 0 and 3 in use give 1 | 8 = 9.
            if (info.block_used[b]) m.memcard_used_mask[slot] |= static_cast<uint16_t>(1u << b);
        }
    }
}

// Sets the state that starts over with each session. It has to precede start_in_netplay, which
// changes the view, and the setup decision in launcher_model_init, because it resets both fields.
void reset_session_state(LauncherModel& m) {
    m.view = kLauncherViewDashboard;
    m.exit_code = kLauncherRunning;
    m.selected_player = 0;
    m.setup_open = 0;
    m.toolchain_step_done = 1;
    m.toolchain_autodownload = true;
    // -1 means unknown; the 0 left by the clearing would read as a job at its very start.
    m.job_progress = -1.0f;
    m.build_done = 0;
    m.build_output_path[0] = '\0';
}

// Opens the lobby browser at start when the product asks for it and netplay is on. If the product
// is already in a lobby, its rollback and delay values replace the defaults from
// set_netplay_texts.
void start_in_netplay(LauncherModel& m, const RecompLauncherCGameConfig& p) {
    const RecompLauncherCNetplayCallbacks* np = m.netplay;
    if (!p.start_in_netplay || !m.netplay_on || !np) return;
    m.np_connect_on_open = true;
    m.view = kLauncherViewNetplay;
    if (np->in_lobby && np->in_lobby(np->user_data)) {
        // A non-empty label is what marks the lobby as a LAN lobby, and the same text is then kept
        // as its host address.
        m.lan_lobby = p.lan_lobby_label && *p.lan_lobby_label;
        copy_text(m.lan_host_address, m.lan_lobby ? p.lan_lobby_label : "");
        if (np->rollback_enabled) m.rollback = np->rollback_enabled(np->user_data) != 0;
        if (np->input_delay) {
            const int delay = np->input_delay(np->user_data);
            // A delay below 2 is not accepted and gives the default: 1 becomes 6, 2 stays 2.
            m.input_delay = delay < 2 ? 6 : delay;
        }
    } else {
        m.lan_lobby = false;
        m.lan_host_address[0] = '\0';
    }
}

// Default key names of player 1; every other label starts unbound until the bindings load.
void default_labels(LauncherModel& m) {
    static const char* const kKeys[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                          "S",  "A",    "D",    "C",     "Enter", "RShift"};
    // The label arrays hold 24 buttons per player, so a larger profile count must be cut before
    // the loops.
    const int n = std::clamp(m.profile->button_count, 0, kLauncherMaxButtons);
    // Only the first two players get texts here; the labels of the others stay empty from the
    // clearing.
    for (int player = 0; player < 2; ++player) {
        for (int b = 0; b < n; ++b) {
            copy_text(m.key_labels1[player][b], player == 0 && b < 12 ? kKeys[b] : "(unbound)");
            copy_text(m.pad_labels[player][b], "(unbound)");
        }
    }
    std::memset(m.hotkey_labels, 0, sizeof m.hotkey_labels);
}

}  // namespace

// Builds the model in dependent steps: product record, saved settings, repairs, profile,
// profile-based repairs, game image, cards, session state, then BIOS and setup. The repairs also
// turn a zeroed settings block into usable defaults, which is why a null saved is accepted. A null
// product gives a bare model with the Super Nintendo profile.
void launcher_model_init(LauncherModel* model, const RecompLauncherCSettings* saved,
                         const RecompLauncherCGameConfig* product, const char* rom_path) {
    if (!model) return;
    LauncherModel& m = *model;
    // Later steps rely on this clearing for null pointers and zero flags. It runs before saved is
    // read, so saved must not point into this model.
    std::memset(model, 0, sizeof *model);
    if (product) {
        copy_product(m, *product);
    } else {
        m.title = "Unknown Game";
        m.region = "";
        m.media_noun = "ROM";
        m.max_players = 2;
    }
    if (saved) m.settings = *saved;
    // With no servers the count is 0, so any index fails the test and becomes 0.
    if (m.settings.netplay_server_index < 0 || m.settings.netplay_server_index >= m.netplay_server_count) {
        m.settings.netplay_server_index = 0;
    }
    // disc_number counts from 1 and the selection from 0: with two discs, 2 selects row 1, while 0
    // and 5 are limited to rows 0 and 1.
    m.disc_selected = m.disc_count >= 1 ? std::clamp(m.settings.disc_number - 1, 0, m.disc_count - 1) : -1;
    clamp_general_settings(m);
    take_assist_defaults(m, product);
    clamp_filters(m);
    set_netplay_texts(m);
    if (product && product->default_settings) {
        m.defaults = *product->default_settings;
        m.has_defaults = 1;
    }
    m.settings.adaptive_view = m.adaptive_view_offered && m.settings.adaptive_view ? 1 : 0;
    // A slot is in use unless it was switched off (-1), so a fresh settings block has both in use.
    for (int32_t& enabled : m.settings.memcard_enabled) enabled = enabled < 0 ? -1 : 1;
    choose_profile(m, product);
    normalise_pad_modes(m);
    for (int port = 0; port < launcher_model_pak_ports(&m); ++port) lm_inspect_tpak(&m, port);
    clamp_display_settings(m);
    clamp_input_settings(m);
    char image[1024];
    resolve_game_image(m, rom_path, image);
    launcher_model_set_rom(&m, image);
    launcher_model_password_reload(&m);
    inspect_memcards(m);
    reset_session_state(m);
    // Comes before the setup decision below, which reads bios_ok and bios_needs_regen.
    launcher_model_refresh_bios_status(&m);
    if (product) start_in_netplay(m, *product);
    if (m.build_pipeline) {
        const bool bios_wanting = m.bios_used && !m.bios_ok && !m.bios_needs_regen;
        // Setup opens without a selected image, for an image whose size is unknown ("--"), for a
        // missing BIOS, or when the product forces it. A BIOS that only needs a regenerated game
        // does not open it.
        m.setup_open = flag(!m.rom_selected || !std::strcmp(m.rom_size_label, "--") || bios_wanting ||
                            (product && product->force_setup));
    }
    launcher_model_init_toolchain_state(&m, product);
    default_labels(m);
}

// Hands the whole settings block back and has the cartridge choice remembered. The second step
// also runs when out is null; a null model does nothing.
void launcher_model_commit(LauncherModel* model, RecompLauncherCSettings* out) {
    if (!model) return;
    if (out) *out = model->settings;
    lm_persist_cart_rom(model);
}
