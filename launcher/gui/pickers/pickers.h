// How the launcher asks the player for a path: one request record and one entry point. The
// desktop's dialog answers at once when there is one; otherwise the built-in browser, drawn with
// Dear ImGui over later frames, answers through the request's callback. A null path means that
// nothing was chosen; the path given to a callback is valid only during the call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

using PickCallback = std::function<void(const char* path)>;

enum PickKind : int32_t { kPickOpenFile = 0, kPickSaveFile = 1, kPickFolder = 2 };

struct PickRequest {
    int32_t kind = kPickOpenFile;
    std::string title;                 // empty: the default of the kind
    std::vector<std::string> filters;  // patterns such as "*.gba"; empty: every file
    std::string filter_desc;           // e.g. "BIOS image (.bin .rom)"; may be empty
    std::string start_path;            // built-in browser only: the current choice of this kind (a
                                       // file to preselect, or a folder); empty: the program's folder
    bool in_wizard = false;            // the setup wizard draws the built-in browser
    PickCallback on_pick;              // may be empty
};

// The built-in browser's whole state; one browser exists at a time.
struct BuiltinPickerState {
    bool open = false;
    bool in_wizard = false;
    bool focus_name = false;  // focus the File field on the next frame
    int32_t kind = kPickOpenFile;
    char title[96] = "Select file";
    char dir[1024] = {};           // the Folder field
    char name[1024] = {};          // the File / Save as field, normally a full path
    char message[256] = {};        // status or error line
    bool overwrite_armed = false;  // the next "Overwrite" press replaces the existing file
    std::vector<std::string> filters;
    std::string filter_desc;
    PickCallback on_pick;
};

// One row of the browser's listing, rebuilt every frame.
struct PickerEntry {
    std::filesystem::path path;
    bool is_dir = false;
};

extern BuiltinPickerState g_picker;
extern char g_pick_buf[512];         // the desktop dialog's answer
extern bool g_native_picker_failed;  // a desktop dialog could not run (stays set)

// Serves a request: the desktop dialog when there is one, else the built-in browser.
void ui_pick(LauncherModel* model, PickRequest request);
// An open-file request (title and description may be null); start_path is the current choice
// for this kind of file, when there is one.
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> filters, const char* filter_desc,
                  PickCallback on_pick, std::string start_path = {});
void ui_pick_folder(LauncherModel* model, const char* title, PickCallback on_pick);

// Opens the built-in browser for the request, replacing any open one (whose callback is dropped).
// model may be null; its selected game image is a start path.
void open_builtin_picker(LauncherModel* model, PickRequest&& request);
// One frame of the open browser; in_popup: the host is a modal popup to close on finishing.
void draw_builtin_rom_picker_contents(const LauncherTheme* theme, bool in_popup);
// Whether the browser is open and drawn by the view router's modal (not by the setup wizard).
bool ui_builtin_picker_open_outside_wizard();
// Closes the browser, then hands the path (null: cancelled) to the request's callback.
void builtin_picker_finish(const char* path);
// Whether a file name passes the open browser's patterns (ASCII case ignored).
bool builtin_picker_matches(const std::filesystem::path& path);
// The folder's rows as the browser lists them: folders first, then by lower-cased name; kind 2
// lists folders only, other kinds the files that pass the patterns. False when it cannot be opened.
bool builtin_picker_list(const std::filesystem::path& dir, std::vector<PickerEntry>* entries);
