/*
 * Builds a zenity command line, runs it and turns its exit status and output into the results 1, 0
 * and -1. The three try_ functions empty buf, settle the title and hand the vector from
 * launcher_picker_argv to run_dialog, which writes buf only on success. The open dialog then
 * checks the chosen name against the patterns itself, while save and folder results are taken as
 * they come. The other pick functions fold 0 and -1 together, so a caller that must tell a
 * cancelled dialog from one that could not run needs the try_ form.
 */
#include "launcher/platform/pickers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_dialog.h"

namespace {

constexpr const char* kWrongTypeText =
    "That file type is not allowed for this picker.\n"
    "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).";

// A variable set to an empty text counts as unset. No connection is attempted, so a DISPLAY naming
// a dead server passes here and the failure shows only when zenity runs.
bool display_present() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

// Folds only A to Z, so the result does not depend on the locale. The last comparison holds only
// when both texts end together: ".cu" against ".cue" stops with the terminator facing 'e' and
// fails.
bool ascii_iequal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z') ca = char(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = char(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return *a == *b;
}

// zenity's filter: "name | pattern pattern ..."; the name must not hold the separator itself.
std::string zenity_filter(const char* const* patterns, int pattern_count, const char* description) {
    // Patterns "*.gba" and "*.zip" with the description "GBA|ZIP" give "GBA/ZIP | *.gba *.zip".
    // Without a description the pattern list serves as its own name, and with no usable pattern
    // the result is empty and the caller adds no filter.
    std::string list;
    for (int i = 0; i < pattern_count; ++i) {
        if (!patterns[i] || !*patterns[i]) continue;
        if (!list.empty()) list += ' ';
        list += patterns[i];
    }
    if (list.empty()) return {};
    std::string name = description && *description ? description : list;
    for (char& c : name)
        if (c == '|') c = '/';
    return name + " | " + list;
}

// Runs one dialog. 1 with the path in buf, 0 cancelled or empty, -1 could not run or too long.
int run_dialog(const std::vector<std::string>& argv, char* buf, size_t size) {
    if (!launcher_native_file_picker_available()) return -1;
    std::string out;
    const int status = pelmarine::platform::run_capture(argv, &out);
    if (status < 0) return -1;
    if (status != 0) return status == 1 || status == 5 ? 0 : -1;  // 1 cancel/close, 5 time-out
    // zenity ends the path with a newline. Only one is taken off, so a file name that itself ends
    // in a newline stays whole.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (out.empty()) return 0;
    if (out.size() >= size) return -1;  // a cut path would name another file
    // The extra byte is the terminator, which is why a path exactly size bytes long was already
    // refused.
    std::memcpy(buf, out.c_str(), out.size() + 1);
    return 1;
}

void warn_wrong_type(const char* title) {
    const std::string caption = title && *title ? title : "Select file";
    // Title and option form one argument, so a title beginning with dashes cannot be read as an
    // option of its own.
    const std::vector<std::string> argv = {"zenity", "--warning", "--no-markup", "--title=" + caption,
                                           "--text=" + std::string(kWrongTypeText)};
    if (pelmarine::platform::run_capture(argv, nullptr) < 0) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), kWrongTypeText);
    }
}

}  // namespace

std::vector<std::string> launcher_picker_argv(int kind, const char* title, const char* const* patterns,
                                              int pattern_count, const char* description) {
    std::vector<std::string> argv = {"zenity", "--file-selection", std::string("--title=") + (title ? title : "")};
    if (kind == kLauncherPickSave) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
    } else if (kind == kLauncherPickFolder) {
        argv.push_back("--directory");
    }
    // Folders have no extension to match, so patterns passed with that kind are ignored.
    if (kind != kLauncherPickFolder && patterns && pattern_count > 0) {
        const std::string filter = zenity_filter(patterns, pattern_count, description);
        if (!filter.empty()) argv.push_back("--file-filter=" + filter);
    }
    return argv;
}

bool launcher_picker_filter_accepts(const char* path, const char* const* patterns, int pattern_count) {
    if (!patterns || pattern_count <= 0) return true;
    if (!path || !*path) return false;
    // Only the last path component is searched for a dot; otherwise "/roms.v2/game" would get the
    // extension ".v2/game".
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    const char* ext = std::strrchr(base, '.');
    for (int i = 0; i < pattern_count; ++i) {
        const char* pat = patterns[i];
        if (!pat || !*pat) continue;
        if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return true;
        // pat + 1 drops the asterisk but keeps the dot, so "*.cue" accepts ".CUE". ext starts at
        // the last dot: "a.tar.gz" has ".gz", which matches "*.gz" but not "*.tar.gz".
        if (pat[0] == '*' && pat[1] == '.' && pat[2] && ext && ascii_iequal(pat + 1, ext)) return true;
    }
    return false;
}

int launcher_native_file_picker_available() {
    return display_present() && pelmarine::platform::on_path("zenity") ? 1 : 0;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count, const char* description,
                           char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    buf[0] = '\0';
    if (pattern_count < 0) pattern_count = 0;
    const char* shown = title ? title : "Select file";
    const int r =
        run_dialog(launcher_picker_argv(kLauncherPickOpen, shown, patterns, pattern_count, description), buf, size);
    if (r != 1) return r;
    // A refused file gives 0, not -1, because the dialog did run. buf has to be emptied again
    // since run_dialog already copied the path into it.
    if (pattern_count > 0 && patterns && !launcher_picker_filter_accepts(buf, patterns, pattern_count)) {
        warn_wrong_type(title);
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

bool launcher_pick_file(const char* title, const char* const* patterns, int pattern_count, const char* description,
                        char* buf, size_t size) {
    return launcher_try_pick_file(title, patterns, pattern_count, description, buf, size) == 1;
}

int launcher_pick_rom(char* buf, size_t size) {
    return launcher_try_pick_file("Select game file", nullptr, 0, nullptr, buf, size) == 1 ? 1 : 0;
}

int launcher_try_pick_folder(const char* title, char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    buf[0] = '\0';
    const char* shown = title ? title : "Select folder";
    return run_dialog(launcher_picker_argv(kLauncherPickFolder, shown, nullptr, 0, nullptr), buf, size);
}

bool launcher_pick_folder(const char* title, char* buf, size_t size) {
    return launcher_try_pick_folder(title, buf, size) == 1;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                                const char* description, char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    buf[0] = '\0';
    if (pattern_count < 0) pattern_count = 0;
    const char* shown = title ? title : "Save file";
    return run_dialog(launcher_picker_argv(kLauncherPickSave, shown, patterns, pattern_count, description), buf, size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count, const char* description,
                            char* buf, size_t size) {
    return launcher_try_pick_save_file(title, patterns, pattern_count, description, buf, size) == 1 ? 1 : 0;
}

int launcher_file_picker_selftest() {
    const char* v = std::getenv("RECOMP_UI_PICKER_SELFTEST");
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
    const int native = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", native);
    static char path[4096];
    // A dialog that fails to run (-1) is printed as result 0, like a cancelled one. When the
    // native picker is unavailable no dialog is tried and the fallback line says yes.
    const int r = native ? launcher_try_pick_file("Select game file", nullptr, 0, nullptr, path, sizeof path) : 0;
    std::printf("[picker-selftest] result=%d path=[%s]\n", r == 1 ? 1 : 0, r == 1 ? path : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", native ? "no" : "yes");
    std::fflush(stdout);
    return 1;
}
