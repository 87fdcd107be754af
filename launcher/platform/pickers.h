// The desktop's own file dialogs for the launcher: zenity, run from an argument vector (never a
// shell) when it is on PATH and a display is there. Without it every dialog reports that it
// could not run (-1), and the launcher serves the request with its built-in browser.
//
// Results of the try_ functions: 1 a path was chosen and copied into buf; 0 nothing was chosen
// (cancelled, or a file refused by the filter check); -1 the dialog could not run, buf is
// missing, or the chosen path does not fit buf. buf is emptied first whenever it is given.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum LauncherPickerKind : int { kLauncherPickOpen = 0, kLauncherPickSave = 1, kLauncherPickFolder = 2 };

// 1 when the desktop dialogs can be shown (zenity found and a display present), else 0.
int launcher_native_file_picker_available();

// Open dialog "Select game file" without filter; 1 when a path was chosen, else 0.
int launcher_pick_rom(char* buf, size_t size);

// Open dialog (single file). patterns are texts like "*.gba"; with a positive count the chosen
// file must match one of them by extension, or a warning is shown and 0 returned.
int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count, const char* description,
                           char* buf, size_t size);
bool launcher_pick_file(const char* title, const char* const* patterns, int pattern_count, const char* description,
                        char* buf, size_t size);

int launcher_try_pick_folder(const char* title, char* buf, size_t size);
bool launcher_pick_folder(const char* title, char* buf, size_t size);

// Save dialog: the patterns only guide the dialog; the chosen name is not checked against them.
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                                const char* description, char* buf, size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count, const char* description,
                            char* buf, size_t size);

// With RECOMP_UI_PICKER_SELFTEST on: shows the open dialog once, prints the "[picker-selftest]"
// lines and returns 1 (the launcher window then does not open); 0 otherwise.
int launcher_file_picker_selftest();

// The pieces the dialogs are made of, for tests.
// The zenity argument vector of a dialog (title defaults applied by the caller).
std::vector<std::string> launcher_picker_argv(int kind, const char* title, const char* const* patterns,
                                              int pattern_count, const char* description);
// Whether the open dialog's filter check accepts the chosen path.
bool launcher_picker_filter_accepts(const char* path, const char* const* patterns, int pattern_count);
