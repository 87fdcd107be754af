/*
 * Records the model operations and picker requests that panels issue in the tests, in place of
 * carrying them out. A recording wrapper ignores the model pointer and appends to one of two
 * process-wide lists, which tests read through op_called and recorded_picks. The lists grow until
 * someone clears them; PanelHarness's constructor does, so building a second harness within a test
 * drops what was recorded before.
 */
#include "op_recorder.h"

#include <string>

struct LauncherModel;

// The list is created on first use and handed out by reference, so tests can clear it. A reference
// to an element goes stale when another pick is pushed.
std::vector<PickRequest>& recorded_picks() {
    static std::vector<PickRequest> picks;
    return picks;
}

std::vector<RecordedOp>& recorded_ops() {
    static std::vector<RecordedOp> ops;
    return ops;
}

// Matches exactly and ignores order and count. A null `text` accepts whatever argument was
// recorded, while "" accepts only an empty one.
bool op_called(const std::string& name, const char* text) {
    for (const RecordedOp& op : recorded_ops())
        if (op.name == name && (!text || op.text == text)) return true;
    return false;
}

namespace {
void note(const char* name, std::string text = {}) { recorded_ops().push_back({name, std::move(text)}); }
// A null argument is noted as "(null)", which keeps it apart from an empty string.
std::string str(const char* s) { return s ? s : "(null)"; }
}  // namespace

// The linker sends the panels' calls of these operations here (see CMakeLists.txt).
extern "C" {
// The names are mangled signatures, so a changed parameter type changes the symbol and the wrapper
// must be renamed with it. In the next one, P13LauncherModelPKc stands for (LauncherModel*, const
// char*).
void __wrap__Z25launcher_model_clear_sramP13LauncherModel(LauncherModel*) { note("clear_sram"); }
void __wrap__Z26launcher_model_import_sramP13LauncherModelPKc(LauncherModel*, const char* p) {
    note("import_sram", str(p));
}
void __wrap__Z32launcher_model_request_bios_pathP13LauncherModelPKc(LauncherModel*, const char* p) {
    note("request_bios_path", str(p));
}
bool __wrap__Z22launcher_model_set_romP13LauncherModelPKc(LauncherModel*, const char* p) {
    note("set_rom", str(p));
    return false;
}
void __wrap__Z27launcher_model_volume_deltaP13LauncherModeli(LauncherModel*, int d) {
    note("volume_delta", std::to_string(d));
}
void __wrap__Z25launcher_model_cycle_freqP13LauncherModel(LauncherModel*) { note("cycle_freq"); }
void __wrap__Z31launcher_model_set_solar_sourceP13LauncherModeli(LauncherModel*, int s) {
    note("set_solar_source", std::to_string(s));
}
void __wrap__Z28launcher_model_set_solar_zipP13LauncherModelPKc(LauncherModel*, const char* t) {
    note("set_solar_zip", str(t));
}
void __wrap__Z24launcher_model_set_scaleP13LauncherModeli(LauncherModel*, int s) {
    note("set_scale", std::to_string(s));
}
void __wrap__Z29launcher_model_set_fullscreenP13LauncherModeli(LauncherModel*, int s) {
    note("set_fullscreen", std::to_string(s));
}
int __wrap__Z32launcher_model_cycle_screen_kindP13LauncherModel(LauncherModel*) {
    note("cycle_screen_kind");
    return 0;
}
void __wrap__Z28launcher_model_toggle_filterP13LauncherModel(LauncherModel*) { note("toggle_filter"); }
void __wrap__Z30launcher_model_set_shader_pathP13LauncherModelPKc(LauncherModel*, const char* p) {
    note("set_shader_path", str(p));
}
void __wrap__Z32launcher_model_clear_shader_pathP13LauncherModel(LauncherModel*) { note("clear_shader_path"); }
void __wrap__Z32launcher_model_poll_prepare_discP13LauncherModel(LauncherModel*) { note("poll_prepare_disc"); }
void __wrap__Z27launcher_model_finish_setupP13LauncherModel(LauncherModel*) { note("finish_setup"); }
// Answers true without leaving a record, so op_called cannot find it.
bool __wrap__Z31launcher_model_can_finish_setupP13LauncherModel(LauncherModel*) { return true; }
void __wrap__Z30launcher_model_password_commitP13LauncherModelPKc(LauncherModel*, const char* t) {
    note("password_commit", str(t));
}
}

// Values the watched queries answer with.
int g_recorded_memcard_mask = 0;

extern "C" {
// Gives the same answer whatever the second argument is, and records nothing.
int __wrap__Z34launcher_model_memcard_blocks_usedP13LauncherModelj(LauncherModel*, unsigned) {
    return g_recorded_memcard_mask;
}
}

extern "C" {
// The callback is stored with the request and not run; a test calls on_pick itself to play the
// user's choice.
void __wrap__Z7ui_pickP13LauncherModel11PickRequest(LauncherModel*, PickRequest request) {
    recorded_picks().push_back(std::move(request));
}
// The file and folder shorthands build their request in the pickers' own unit, so they are
// recorded here as the request they would make.
void __wrap__Z12ui_pick_fileP13LauncherModelPKcSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS9_EES2_St8functionIFvS2_EES9_(
    LauncherModel*, const char* title, std::vector<std::string> filters, const char* filter_desc, PickCallback on_pick,
    std::string start_path) {
    PickRequest request;
    request.kind = kPickOpenFile;
    request.start_path = std::move(start_path);
    // A std::string must not be built from a null pointer, so a null title becomes empty.
    request.title = title ? title : "";
    request.filters = std::move(filters);
    request.filter_desc = filter_desc ? filter_desc : "";
    request.on_pick = std::move(on_pick);
    recorded_picks().push_back(std::move(request));
}
void __wrap__Z14ui_pick_folderP13LauncherModelPKcSt8functionIFvS2_EE(LauncherModel*, const char* title,
                                                                     PickCallback on_pick) {
    PickRequest request;
    request.kind = kPickFolder;
    request.title = title ? title : "";
    request.on_pick = std::move(on_pick);
    recorded_picks().push_back(std::move(request));
}
}
