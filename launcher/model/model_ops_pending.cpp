// Operations not built yet: each does nothing and returns 0, false, an empty text or null. Whoever
// builds one moves it out of this file.
#include "launcher/model/model_ops.h"

namespace {
char g_empty[1];
}  // namespace

void launcher_model_init(LauncherModel*, const RecompLauncherCSettings*, const RecompLauncherCGameConfig*, const char*) {}
void launcher_model_commit(LauncherModel*, RecompLauncherCSettings*) {}
bool launcher_model_set_rom(LauncherModel*, const char*) { return false; }
char* launcher_model_rom_path(LauncherModel*) { return g_empty; }
const char* launcher_model_effective_rom_path(LauncherModel*) { return ""; }
bool launcher_model_rom_verified(const LauncherModel*) { return false; }
int launcher_model_disc_count(LauncherModel*) { return 0; }
int launcher_model_disc_selected(LauncherModel*) { return 0; }
int launcher_model_disc_number(LauncherModel*, int) { return 0; }
const char* launcher_model_disc_label(LauncherModel*, int) { return ""; }
const char* launcher_model_disc_path(LauncherModel*, int) { return ""; }
const char* launcher_model_disc_suggested_name(LauncherModel*, int) { return ""; }
bool launcher_model_disc_ready(LauncherModel*, int) { return false; }
int launcher_model_discs_ready_count(LauncherModel*) { return 0; }
void launcher_model_select_disc(LauncherModel*, int) {}
void launcher_model_set_disc_path(LauncherModel*, int, const char*) {}
int launcher_model_autofill_sibling_discs(LauncherModel*) { return 0; }
void launcher_model_password_reload(LauncherModel*) {}
void launcher_model_password_commit(LauncherModel*, const char*) {}
void launcher_model_refresh_bios_status(LauncherModel*) {}
void launcher_model_set_bios_path(LauncherModel*, const char*) {}
void launcher_model_request_bios_path(LauncherModel*, const char*) {}
void launcher_model_bios_confirm_accept(LauncherModel*) {}
void launcher_model_bios_confirm_cancel(LauncherModel*) {}
void launcher_model_bios_play_prompt(LauncherModel*) {}
void launcher_model_bios_play_cancel(LauncherModel*) {}
void launcher_model_bios_play_use_openbios(LauncherModel*) {}
void launcher_model_bios_play_generate(LauncherModel*) {}
bool launcher_model_bios_blocks_play(LauncherModel*) { return false; }
bool launcher_model_setup_needs_bios_regen(LauncherModel*) { return false; }
const char* launcher_model_setup_bios_regen_blocker(LauncherModel*) { return ""; }
bool launcher_model_can_start_bios_regen(LauncherModel*) { return false; }
void launcher_model_setup_start_bios_regen(LauncherModel*) {}
bool launcher_model_setup_media_confirm_only(LauncherModel*) { return false; }
bool launcher_model_can_finish_setup(LauncherModel*) { return false; }
void launcher_model_finish_setup(LauncherModel*) {}
bool launcher_model_can_launch(LauncherModel*) { return false; }
bool launcher_model_netplay_disc_ok(LauncherModel*) { return false; }
void launcher_model_start_prepare_disc(LauncherModel*, const char*) {}
void launcher_model_start_rebuild(LauncherModel*) {}
void launcher_model_request_pgo_optimize(LauncherModel*) {}
void launcher_model_pgo_confirm_accept(LauncherModel*) {}
void launcher_model_pgo_confirm_cancel(LauncherModel*) {}
void launcher_model_request_fmv_timing_optimize(LauncherModel*) {}
void launcher_model_fmv_timing_confirm_accept(LauncherModel*) {}
void launcher_model_fmv_timing_confirm_cancel(LauncherModel*) {}
bool launcher_model_can_advance_toolchain(LauncherModel*) { return false; }
void launcher_model_skip_toolchain_update(LauncherModel*) {}
void launcher_model_start_ensure_toolchain(LauncherModel*) {}
void launcher_model_poll_prepare_disc(LauncherModel*) {}
void launcher_model_set_view(LauncherModel*, unsigned) {}
void launcher_model_open_config(LauncherModel*, int) {}
const char* launcher_view_name(unsigned) { return ""; }
bool launcher_model_can_restore_defaults(LauncherModel*) { return false; }
void launcher_model_request_restore_defaults(LauncherModel*) {}
void launcher_model_cancel_restore_defaults(LauncherModel*) {}
void launcher_model_restore_defaults(LauncherModel*) {}
void launcher_model_request_skip_toggle(LauncherModel*) {}
void launcher_model_skip_confirm(LauncherModel*) {}
void launcher_model_skip_cancel(LauncherModel*) {}
void launcher_model_cycle_scale(LauncherModel*) {}
void launcher_model_set_scale(LauncherModel*, int) {}
const char* launcher_model_scale_label(LauncherModel*) { return ""; }
void launcher_model_toggle_filter(LauncherModel*) {}
void launcher_model_cycle_scaling_filter(LauncherModel*) {}
const char* launcher_model_scaling_filter_label(LauncherModel*) { return ""; }
void launcher_model_toggle_affine_filter(LauncherModel*) {}
void launcher_model_toggle_frame_blend(LauncherModel*) {}
void launcher_model_set_run_ahead(LauncherModel*, int) {}
void launcher_model_toggle_widescreen(LauncherModel*) {}
void launcher_model_toggle_adaptive_view(LauncherModel*) {}
void launcher_model_cycle_view_mode(LauncherModel*) {}
const char* launcher_model_view_mode_label(LauncherModel*) { return ""; }
bool launcher_model_aspect_offered(LauncherModel*, int) { return false; }
void launcher_model_cycle_aspect(LauncherModel*) {}
const char* launcher_model_aspect_label(LauncherModel*) { return ""; }
void launcher_model_cycle_display_layout(LauncherModel*) {}
const char* launcher_model_display_layout_label(LauncherModel*) { return ""; }
void launcher_model_ws_cells_delta(LauncherModel*, int) {}
const char* launcher_model_ws_cells_label(LauncherModel*) { return ""; }
void launcher_model_cycle_window_size(LauncherModel*) {}
const char* launcher_model_window_size_label(LauncherModel*) { return ""; }
void launcher_model_apply_renderer_settings(LauncherModel*) {}
void launcher_model_toggle_renderer(LauncherModel*) {}
void launcher_model_set_renderer(LauncherModel*, int) {}
void launcher_model_set_renderer_id(LauncherModel*, const char*) {}
const char* launcher_model_renderer_id(LauncherModel*) { return ""; }
const char* launcher_model_renderer_note(LauncherModel*) { return ""; }
int launcher_model_renderer_count(LauncherModel*) { return 0; }
bool launcher_model_renderer_offered(LauncherModel*) { return false; }
const char* launcher_model_renderer_label_at(LauncherModel*, unsigned) { return ""; }
const char* launcher_model_renderer_label(LauncherModel*) { return ""; }
void launcher_model_set_shader_path(LauncherModel*, const char*) {}
void launcher_model_clear_shader_path(LauncherModel*) {}
void launcher_model_cycle_supersampling(LauncherModel*) {}
const char* launcher_model_supersampling_label(LauncherModel*) { return ""; }
void launcher_model_cycle_aa(LauncherModel*) {}
const char* launcher_model_aa_label(LauncherModel*) { return ""; }
void launcher_model_toggle_texture_filter(LauncherModel*) {}
const char* launcher_model_texture_filter_label(LauncherModel*) { return ""; }
void launcher_model_cycle_fmv_filter(LauncherModel*) {}
const char* launcher_model_fmv_filter_label(LauncherModel*) { return ""; }
void launcher_model_toggle_geometry_correction(LauncherModel*) {}
void launcher_model_toggle_perspective_texturing(LauncherModel*) {}
bool launcher_model_geometry_correction_inert(LauncherModel*) { return false; }
int launcher_model_cycle_screen_kind(LauncherModel*) { return 0; }
const char* launcher_model_screen_kind_label(LauncherModel*) { return ""; }
void launcher_model_toggle_scanlines(LauncherModel*) {}
void launcher_model_set_scanline_strength_pct(LauncherModel*, int) {}
int launcher_model_scanline_strength_pct(LauncherModel*) { return 0; }
int launcher_model_toggle_frame_interp(LauncherModel*) { return 0; }
void launcher_model_cycle_interp_fps(LauncherModel*) {}
const char* launcher_model_interp_fps_label(LauncherModel*) { return ""; }
void launcher_model_toggle_integer_scale(LauncherModel*) {}
void launcher_model_toggle_hdpack(LauncherModel*) {}
void launcher_model_set_hdpack_dir(LauncherModel*, const char*) {}
void launcher_model_set_vsync(LauncherModel*, unsigned) {}
void launcher_model_cycle_vsync(LauncherModel*) {}
void launcher_model_toggle_vsync(LauncherModel*) {}
const char* launcher_model_vsync_label(LauncherModel*) { return ""; }
void launcher_model_cycle_fullscreen(LauncherModel*) {}
void launcher_model_set_fullscreen(LauncherModel*, int) {}
void launcher_model_toggle_fullscreen(LauncherModel*) {}
const char* launcher_model_fullscreen_label(LauncherModel*) { return ""; }
void launcher_model_cycle_freq(LauncherModel*) {}
const char* launcher_model_freq_label(LauncherModel*) { return ""; }
void launcher_model_volume_delta(LauncherModel*, int) {}
void launcher_model_set_audio_device(LauncherModel*, const char*) {}
const char* launcher_model_audio_device_label(LauncherModel*) { return ""; }
void launcher_model_toggle_msu1(LauncherModel*) {}
void launcher_model_set_msu1_dir(LauncherModel*, const char*) {}
void launcher_model_toggle_spu_hq(LauncherModel*) {}
int launcher_model_toggle_skip_fmv(LauncherModel*) { return 0; }
void launcher_model_toggle_turbo_loads(LauncherModel*) {}
void launcher_model_toggle_rewind_enabled(LauncherModel*) {}
void launcher_model_cycle_rewind_depth(LauncherModel*) {}
const char* launcher_model_rewind_depth_label(LauncherModel*) { return ""; }
void launcher_model_cycle_rewind_interval(LauncherModel*) {}
const char* launcher_model_rewind_interval_label(LauncherModel*) { return ""; }
void launcher_model_cycle_language(LauncherModel*) {}
const char* launcher_model_language_label(LauncherModel*) { return ""; }
void launcher_model_cycle_deadzone_pct(LauncherModel*) {}
const char* launcher_model_deadzone_pct_label(LauncherModel*) { return ""; }
void launcher_model_set_source(LauncherModel*, int, int, int, const char*, const char*) {}
void launcher_model_cycle_player_src(LauncherModel*, int) {}
LauncherModel* launcher_model_set_pad_mode(LauncherModel*, int, int) { return nullptr; }
int launcher_model_active_button_count(LauncherModel*, int) { return 0; }
const char* launcher_model_player_src_label(LauncherModel*, int) { return ""; }
void launcher_model_deadzone_delta(LauncherModel*, int, int) {}
void launcher_model_set_deadzone(LauncherModel*, int, int) {}
void launcher_model_set_mouse_source(LauncherModel*, int) {}
void launcher_model_set_mouse_sensitivity(LauncherModel*, float) {}
void launcher_model_toggle_mouse_invert_x(LauncherModel*) {}
void launcher_model_toggle_mouse_invert_y(LauncherModel*) {}
void launcher_model_set_mouse_bind(LauncherModel*, unsigned, int) {}
void launcher_model_set_gyro_sensitivity(LauncherModel*, float) {}
int launcher_model_begin_capture(LauncherModel*, int) { return 0; }
int launcher_model_begin_capture_slot(LauncherModel*, int, int) { return 0; }
int launcher_model_begin_pad_capture(LauncherModel*, int) { return 0; }
void launcher_model_begin_assist_capture(LauncherModel*, int, int) {}
void launcher_model_set_captured_key(LauncherModel*, int) {}
void launcher_model_set_captured_pad(LauncherModel*, int) {}
void launcher_model_cancel_capture(LauncherModel*) {}
void launcher_model_begin_hk_capture(LauncherModel*, unsigned) {}
void launcher_model_cancel_hk_capture(LauncherModel*) {}
void launcher_model_begin_camera_capture(LauncherModel*, unsigned) {}
void launcher_model_cancel_camera_capture(LauncherModel*) {}
void launcher_model_begin_map_all(LauncherModel*) {}
void launcher_model_map_all_advance(LauncherModel*) {}
void launcher_model_reset_player_bindings(LauncherModel*, int) {}
void launcher_model_reset_assist_bindings(LauncherModel*) {}
const char* launcher_button_name(unsigned) { return ""; }
const char* launcher_hotkey_name(unsigned) { return ""; }
int launcher_model_memcard_blocks_used(LauncherModel*, unsigned) { return 0; }
void launcher_model_set_memcard_path(LauncherModel*, unsigned, const char*) {}
void launcher_model_new_memcard(LauncherModel*, unsigned, const char*) {}
void launcher_model_toggle_memcard(LauncherModel*, unsigned) {}
bool launcher_model_multitap_available(LauncherModel*) { return false; }
bool launcher_model_multitap_enabled(LauncherModel*) { return false; }
void launcher_model_toggle_multitap(LauncherModel*) {}
int launcher_model_visible_player_count(LauncherModel*) { return 0; }
bool launcher_model_multitap_analog_available(LauncherModel*) { return false; }
bool launcher_model_multitap_analog_enabled(LauncherModel*) { return false; }
void launcher_model_toggle_multitap_analog(LauncherModel*) {}
bool launcher_model_virtual_stylus_available(LauncherModel*) { return false; }
bool launcher_model_virtual_stylus_enabled(LauncherModel*) { return false; }
void launcher_model_toggle_virtual_stylus(LauncherModel*) {}
int launcher_model_pak_ports(LauncherModel*) { return 0; }
void launcher_model_set_tpak_rom(LauncherModel*, int, const char*) {}
void launcher_model_set_tpak_save(LauncherModel*, int, const char*) {}
void launcher_model_clear_tpak(LauncherModel*, int) {}
void launcher_model_toggle_tpak(LauncherModel*, int) {}
bool launcher_model_tpak_enabled(LauncherModel*, int) { return false; }
void launcher_model_import_sram(LauncherModel*, const char*) {}
void launcher_model_clear_sram(LauncherModel*) {}
void launcher_model_set_solar_zip(LauncherModel*, const char*) {}
void launcher_model_set_solar_country(LauncherModel*, const char*) {}
void launcher_model_set_solar_source(LauncherModel*, int) {}
void launcher_model_set_solar_manual_step(LauncherModel*, int) {}
void launcher_model_set_solar_full_sun(LauncherModel*, int) {}
void launcher_model_toggle_zapper_mouse(LauncherModel*) {}
void launcher_model_toggle_zapper_crosshair(LauncherModel*) {}
void launcher_model_set_rom_patch(LauncherModel*, const char*) {}
void launcher_model_clear_rom_patch(LauncherModel*) {}
void launcher_model_toggle_rom_patch(LauncherModel*) {}
int launcher_model_prepare_rom_patch(LauncherModel*) { return 0; }
void launcher_model_apply_msu1_patch(LauncherModel*) {}
void launcher_model_skip_msu1_patch(LauncherModel*) {}
