// Operations not built yet: each does nothing and returns 0, false, an empty text or null. Whoever
// builds one moves it out of this file.
#include "launcher/model/model_ops.h"

namespace {
// Static storage starts as zero, so this single byte reads as an empty text.
// launcher_model_rom_path needs it because its return type is a plain char*, which a string
// literal cannot supply. It has room for the terminator and nothing else.
char g_empty[1];
}  // namespace

// Neither the settings nor the model is touched, so whatever the model held before the call is
// still there after it.
void launcher_model_init(LauncherModel*, const RecompLauncherCSettings*, const RecompLauncherCGameConfig*, const char*) {}
void launcher_model_commit(LauncherModel*, RecompLauncherCSettings*) {}
bool launcher_model_set_rom(LauncherModel*, const char*) { return false; }
char* launcher_model_rom_path(LauncherModel*) { return g_empty; }
const char* launcher_model_effective_rom_path(LauncherModel*) { return ""; }
bool launcher_model_rom_verified(const LauncherModel*) { return false; }
int launcher_model_disc_count(LauncherModel*) { return 0; }
// 0 is also the index of a first row, so read it together with the count above, which is 0 too.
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
int lm_persist_setup_sidecars(LauncherModel*) { return 0; }
