// The operations on the launcher model. The GUI, the bindings layer and the run window change the
// model only through these and through its fields, always on the launcher's thread. An operation
// given a null model does nothing and returns 0, false, an empty text or null, unless its line says
// otherwise. Label functions return constants, model-owned texts, or one static buffer per function
// that the next call of the same function overwrites.
#pragma once

#include <cstddef>

#include "launcher/model/model.h"

// ---- Initialisation and commit ----

// Builds the model from the saved settings and the product record (both may be null) and preselects
// rom_path (may be null or empty), else the remembered image.
void launcher_model_init(LauncherModel* model, const RecompLauncherCSettings* saved,
                         const RecompLauncherCGameConfig* product, const char* rom_path);
// Copies the settings block to out (when given) and remembers a verified cartridge image.
void launcher_model_commit(LauncherModel* model, RecompLauncherCSettings* out);

// ---- Game image and discs ----

// Selects the game image (null or empty deselects); returns the new msu1_patch_pending.
bool launcher_model_set_rom(LauncherModel* model, const char* path);
// The returned pointer is writable, unlike the other texts handed out here. Characters written
// through it bypass launcher_model_set_rom, the operation that selects an image and reports
// msu1_patch_pending, so use that call for a real change of image.
char* launcher_model_rom_path(LauncherModel* model);                  // never null for a model
// Since null is ruled out, a caller finds out that there is no image by testing for an empty text,
// not by testing the pointer.
const char* launcher_model_effective_rom_path(LauncherModel* model);  // never null
// This query takes a const model, so code that holds a const pointer can call it; the others need
// a mutable one. False is also the answer for a null model, so it does not by itself mean that an
// image was looked at and refused.
bool launcher_model_rom_verified(const LauncherModel* model);
// A null model gives 0, so a loop over the discs that is bounded by this count simply does not
// run.
int launcher_model_disc_count(LauncherModel* model);
// Test for a negative result before passing it on as the index of another disc function, because
// -1 is not a position in the list.
int launcher_model_disc_selected(LauncherModel* model);  // -1 without discs
// The index is a position in the disc list, while the result is a separate number; do not use one
// in place of the other.
int launcher_model_disc_number(LauncherModel* model, int index);
// The text may sit in a buffer that the next call reuses. If the label of disc 0 is fetched and
// then the label of disc 1, the first pointer may show disc 1's text, so copy or draw each label
// before asking for another.
const char* launcher_model_disc_label(LauncherModel* model, int index);
const char* launcher_model_disc_path(LauncherModel* model, int index);
const char* launcher_model_disc_suggested_name(LauncherModel* model, int index);
bool launcher_model_disc_ready(LauncherModel* model, int index);
// Compare this with launcher_model_disc_count to see whether the set is complete, but check that
// the count is above 0 as well: for a null model both are 0, and a bare equality test would report
// a complete set.
int launcher_model_discs_ready_count(LauncherModel* model);
void launcher_model_select_disc(LauncherModel* model, int index);
void launcher_model_set_disc_path(LauncherModel* model, int index, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* model);

// ---- Remembered paths and game password ----

void launcher_model_password_reload(LauncherModel* model);
// The text arrives as an argument, while the reload above takes nothing but the model. An edit
// still held in a GUI field therefore has to be passed in here.
void launcher_model_password_commit(LauncherModel* model, const char* text);
// Writes the remembered-path files (rom.cfg, disc.cfg, bios.cfg) for the current choices and tells
// the product's persist callback; non-zero when they were written.
int lm_persist_setup_sidecars(LauncherModel* model);

// ---- BIOS, setup jobs and the Play gate ----

void launcher_model_refresh_bios_status(LauncherModel* model);
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
// A change in two steps, unlike launcher_model_set_bios_path. The accept and cancel calls below
// take no path, so the model itself has to hold the requested one until the question is answered.
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
// This answer makes sense where launcher_model_open_bios_offered is true. A product whose BIOS
// check refuses the empty choice cannot play on the replacement.
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
// Here true is the refusal, the reverse of launcher_model_can_launch. A null model gives false,
// which reads as not blocked, so do not take false from this call alone as permission to start the
// game.
bool launcher_model_bios_blocks_play(LauncherModel* model);
bool launcher_model_setup_needs_bios_regen(LauncherModel* model);
// The sense is inverted compared with the bool queries: a null pointer is the go-ahead, and a text
// is the obstacle to show. Test the pointer before displaying it.
const char* launcher_model_setup_bios_regen_blocker(LauncherModel* model);  // null: nothing blocks
bool launcher_model_can_start_bios_regen(LauncherModel* model);
// Nothing is returned, so the call itself cannot tell the caller whether a job began. Ask
// launcher_model_can_start_bios_regen beforehand to decide whether the action is available.
void launcher_model_setup_start_bios_regen(LauncherModel* model);
bool launcher_model_setup_media_confirm_only(LauncherModel* model);
bool launcher_model_can_finish_setup(LauncherModel* model);
// This reports no result either; launcher_model_can_finish_setup is the matching question to ask
// first.
void launcher_model_finish_setup(LauncherModel* model);
// A null model gives false, so a Play button tied to this result stays off when there is no model.
bool launcher_model_can_launch(LauncherModel* model);
// The game image is chosen, readable and accepted by the product's checks (disc verdict or the
// cartridge's digests).
bool launcher_model_medium_accepted(LauncherModel* model);
// The product can play without a BIOS file, on its built-in replacement (OpenBIOS): it needs a BIOS
// and either has no BIOS check or its check accepts the empty choice.
bool launcher_model_open_bios_offered(LauncherModel* model);
bool launcher_model_netplay_disc_ok(LauncherModel* model);
// The void result says nothing about the outcome of the job. Its progress is followed through
// launcher_model_poll_prepare_disc, so the wizard has to keep polling after this call.
void launcher_model_start_prepare_disc(LauncherModel* model, const char* image);
void launcher_model_start_rebuild(LauncherModel* model);
// The question and its answer are separate calls that carry nothing but the model, so the GUI can
// draw the question over many frames and report the choice later through accept or cancel.
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
// This question has its own accept and cancel calls. Answer it with those and not with the pgo
// pair above, which belongs to a different request.
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
bool launcher_model_can_advance_toolchain(LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
// Like the other operations it runs on the launcher's thread, so anything slow added to it would
// hold up the frame being drawn.
void launcher_model_poll_prepare_disc(LauncherModel* model);  // once a frame while the wizard shows

// ---- Views, restore defaults, skip launcher ----

void launcher_model_set_view(LauncherModel* model, unsigned view);
void launcher_model_open_config(LauncherModel* model, int player);
// No model is needed, so the name cannot depend on the product or the settings. The index is
// unsigned: a negative int passed by mistake turns into a very large value.
const char* launcher_view_name(unsigned index);
bool launcher_model_can_restore_defaults(LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
// This carries out the restore, whereas launcher_model_request_restore_defaults and its cancel
// call deal with the question before it. Connect it to the confirming button, not to the one that
// opens the question.
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);

// ---- Picture settings ----

void launcher_model_cycle_scale(LauncherModel* model);
void launcher_model_set_scale(LauncherModel* model, int scale);
const char* launcher_model_scale_label(LauncherModel* model);
// The toggles take no target value, so the result depends on the current state and handling one
// click twice undoes it. This one returns nothing; read the new state back from the model.
void launcher_model_toggle_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
const char* launcher_model_scaling_filter_label(LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_set_run_ahead(LauncherModel* model, int frames);
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
void launcher_model_cycle_view_mode(LauncherModel* model);
const char* launcher_model_view_mode_label(LauncherModel* model);
// The answer covers a single kind, so a GUI that lists the choices has to ask once for each kind
// it knows.
bool launcher_model_aspect_offered(LauncherModel* model, int kind);
void launcher_model_cycle_aspect(LauncherModel* model);
const char* launcher_model_aspect_label(LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
const char* launcher_model_display_layout_label(LauncherModel* model);
// The change is relative and signed: a minus button passes a negative delta and a plus button a
// positive one.
void launcher_model_ws_cells_delta(LauncherModel* model, int delta);
const char* launcher_model_ws_cells_label(LauncherModel* model);
void launcher_model_cycle_window_size(LauncherModel* model);
const char* launcher_model_window_size_label(LauncherModel* model);
void launcher_model_apply_renderer_settings(LauncherModel* model);
void launcher_model_toggle_renderer(LauncherModel* model);
// The index is a position in the current renderer list, whereas launcher_model_set_renderer_id
// names the entry by text. Use the id where the order or length of the list may differ from when
// the choice was made.
void launcher_model_set_renderer(LauncherModel* model, int index);
void launcher_model_set_renderer_id(LauncherModel* model, const char* id);
const char* launcher_model_renderer_id(LauncherModel* model);
// Check for null before formatting this as text, because printing a null pointer as a string is
// undefined behaviour.
const char* launcher_model_renderer_note(LauncherModel* model);  // may be null
int launcher_model_renderer_count(LauncherModel* model);
bool launcher_model_renderer_offered(LauncherModel* model);
// The index is unsigned but launcher_model_renderer_count returns an int, so a loop needs a
// deliberate conversion. Do not pass -1 for no renderer: it would arrive as the largest unsigned
// value.
const char* launcher_model_renderer_label_at(LauncherModel* model, unsigned index);
const char* launcher_model_renderer_label(LauncherModel* model);
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
void launcher_model_cycle_supersampling(LauncherModel* model);
const char* launcher_model_supersampling_label(LauncherModel* model);
void launcher_model_cycle_aa(LauncherModel* model);
const char* launcher_model_aa_label(LauncherModel* model);
void launcher_model_toggle_texture_filter(LauncherModel* model);
const char* launcher_model_texture_filter_label(LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
const char* launcher_model_fmv_filter_label(LauncherModel* model);
void launcher_model_toggle_geometry_correction(LauncherModel* model);
void launcher_model_toggle_perspective_texturing(LauncherModel* model);
bool launcher_model_geometry_correction_inert(LauncherModel* model);
// The result signals the wrap and is not the new kind. If the last kind were 2, the step from 1 to
// 2 would return 0 and the step from 2 to 0 would return 1. A null model also returns 0, just like
// an ordinary step.
int launcher_model_cycle_screen_kind(LauncherModel* model);  // 1 when it wrapped to 0
const char* launcher_model_screen_kind_label(LauncherModel* model);
void launcher_model_toggle_scanlines(LauncherModel* model);
// The strength is passed in whole percent, so 50 means half; a fraction such as 0.5 would be cut
// to 0 when converted to int.
void launcher_model_set_scanline_strength_pct(LauncherModel* model, int pct);
int launcher_model_scanline_strength_pct(LauncherModel* model);
// Unlike launcher_model_cycle_screen_kind, the int here is the state after the call, so the caller
// can act on it without reading the model again.
int launcher_model_toggle_frame_interp(LauncherModel* model);  // the new value
void launcher_model_cycle_interp_fps(LauncherModel* model);
const char* launcher_model_interp_fps_label(LauncherModel* model);
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* dir);
void launcher_model_set_vsync(LauncherModel* model, unsigned mode);
void launcher_model_cycle_vsync(LauncherModel* model);
void launcher_model_toggle_vsync(LauncherModel* model);
const char* launcher_model_vsync_label(LauncherModel* model);
void launcher_model_cycle_fullscreen(LauncherModel* model);
void launcher_model_set_fullscreen(LauncherModel* model, int mode);
void launcher_model_toggle_fullscreen(LauncherModel* model);
const char* launcher_model_fullscreen_label(LauncherModel* model);

// ---- Audio and general settings ----

void launcher_model_cycle_freq(LauncherModel* model);
const char* launcher_model_freq_label(LauncherModel* model);
void launcher_model_volume_delta(LauncherModel* model, int delta);
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(LauncherModel* model);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* dir);
void launcher_model_toggle_spu_hq(LauncherModel* model);
int launcher_model_toggle_skip_fmv(LauncherModel* model);  // the new value
void launcher_model_toggle_turbo_loads(LauncherModel* model);
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
const char* launcher_model_rewind_depth_label(LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
const char* launcher_model_rewind_interval_label(LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_language_label(LauncherModel* model);
void launcher_model_cycle_deadzone_pct(LauncherModel* model);
const char* launcher_model_deadzone_pct_label(LauncherModel* model);

// ---- Input sources and capture ----

void launcher_model_set_source(LauncherModel* model, int player, int src, int device_id, const char* name,
                               const char* guid);
void launcher_model_cycle_player_src(LauncherModel* model, int player);
// This returns a model pointer where the neighbouring setters return nothing. For a null model the
// result is null, which the other operations accept and ignore, but test it before reading a field
// through it.
LauncherModel* launcher_model_set_pad_mode(LauncherModel* model, int player, int mode);
int launcher_model_active_button_count(LauncherModel* model, int player);
const char* launcher_model_player_src_label(LauncherModel* model, int player);
void launcher_model_deadzone_delta(LauncherModel* model, int player, int delta);
// An absolute value in whole percent, whereas launcher_model_deadzone_delta moves the current one.
// A slider fits this call, and step buttons fit the other.
void launcher_model_set_deadzone(LauncherModel* model, int player, int percent);
void launcher_model_set_mouse_source(LauncherModel* model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, unsigned row, int button);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value);
int launcher_model_begin_capture(LauncherModel* model, int button);
// The slot is an extra choice next to the button, which launcher_model_begin_capture does not let
// the caller make.
int launcher_model_begin_capture_slot(LauncherModel* model, int button, int slot);
int launcher_model_begin_pad_capture(LauncherModel* model, int button);
// The from_pad flag selects the device at the start, where the button captures have separate
// functions for it. Nothing is returned, so the caller gets no sign of whether the capture began.
void launcher_model_begin_assist_capture(LauncherModel* model, int action, int from_pad);
// The code comes without the control it is meant for, so a begin call has to come first and the
// model has to remember the target until the key arrives.
void launcher_model_set_captured_key(LauncherModel* model, int code);
// Pad codes have their own entry because a bare int does not show which device it came from.
// Sending a pad code to launcher_model_set_captured_key would present it as a key.
void launcher_model_set_captured_pad(LauncherModel* model, int code);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, unsigned index);
// Hotkey and camera captures each have their own cancel call. Use the one that matches the begin
// call, not launcher_model_cancel_capture.
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, unsigned action);
void launcher_model_cancel_camera_capture(LauncherModel* model);
void launcher_model_begin_map_all(LauncherModel* model);
// The walk through the controls is driven from outside: launcher_model_begin_map_all starts it,
// and this call moves it on.
void launcher_model_map_all_advance(LauncherModel* model);
void launcher_model_reset_player_bindings(LauncherModel* model, int player);
void launcher_model_reset_assist_bindings(LauncherModel* model);
// Valid indexes run from 0 to 11, which makes twelve names. A negative int converts to a huge
// unsigned value and so also gives the question mark.
const char* launcher_button_name(unsigned index);  // "?" beyond 11
// This table is longer than the button table, with 0 to 17 as valid indexes, so do not share one
// loop bound between the two.
const char* launcher_hotkey_name(unsigned index);  // "?" beyond 17

// ---- Devices, saves and the ROM patch ----

int launcher_model_memcard_blocks_used(LauncherModel* model, unsigned slot);
void launcher_model_set_memcard_path(LauncherModel* model, unsigned slot, const char* path);
void launcher_model_new_memcard(LauncherModel* model, unsigned slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, unsigned slot);
// Whether the feature is offered and whether it is on are separate questions. False from
// launcher_model_multitap_enabled does not show which one failed, so ask this first when deciding
// whether to draw the switch. The analog and stylus groups below are split in the same way.
bool launcher_model_multitap_available(LauncherModel* model);
bool launcher_model_multitap_enabled(LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int launcher_model_visible_player_count(LauncherModel* model);
bool launcher_model_multitap_analog_available(LauncherModel* model);
bool launcher_model_multitap_analog_enabled(LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);
bool launcher_model_virtual_stylus_available(LauncherModel* model);
bool launcher_model_virtual_stylus_enabled(LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);
// A null model gives 0, so a loop over the ports draws nothing.
int launcher_model_pak_ports(LauncherModel* model);
void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int port);
void launcher_model_toggle_tpak(LauncherModel* model, int port);
bool launcher_model_tpak_enabled(LauncherModel* model, int port);
void launcher_model_import_sram(LauncherModel* model, const char* src);
void launcher_model_clear_sram(LauncherModel* model);
void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int source);
void launcher_model_set_solar_manual_step(LauncherModel* model, int step);
void launcher_model_set_solar_full_sun(LauncherModel* model, int watts);
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);
void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
// Start the game when this returns 1 and hold it back on 0. A null model gives 0 as well, so play
// does not go on without a model.
int launcher_model_prepare_rom_patch(LauncherModel* model);  // 1: play may go on
// When launcher_model_set_rom returns true a patch decision is pending, and this call and
// launcher_model_skip_msu1_patch are the two answers to it.
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);

// Texts: launcher_i18n_text and launcher_i18n_language are in launcher/automation/automation.h.
