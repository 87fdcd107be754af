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
