/*
 * Gets a path from the player and hands it to the request's callback. ui_pick tries the desktop
 * dialog and runs the callback before it returns; when that dialog is absent or reports neither a
 * choice nor a cancel, open_builtin_picker fills g_picker, and the browser is then drawn frame by
 * frame until confirm or Cancel ends in builtin_picker_finish. The browser functions share the
 * single g_picker, so the pattern check and the listing depend on the request that is open.
 * File-system errors are taken as error codes and turn into a message line or a fallback folder.
 */
#include "launcher/gui/pickers/pickers.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "launcher/automation/automation.h"
#include "launcher/gui/theme.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/remembered_paths.h"
#include "launcher/platform/pickers.h"

namespace fs = std::filesystem;

BuiltinPickerState g_picker;
char g_pick_buf[512];
bool g_native_picker_failed = false;

namespace {

// Copies text into a fixed field when it fits whole; a cut path would name another place.
template <size_t N>
bool set_field(char (&field)[N], const std::string& text) {
    // The terminator needs a byte too: a 1024-byte field takes 1023 bytes of text and refuses
    // 1024. On false the field keeps its old text.
    if (text.size() >= N) return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

// Copies text cut back to a UTF-8 character boundary.
template <size_t N>
void set_text_cut(char (&field)[N], const std::string& text) {
    size_t n = std::min(text.size(), N - 1);
    // Only a text that was cut needs the step back; text[n] is the first byte dropped. If a
    // 96-byte field gets 100 bytes and a two-byte character sits at 94 and 95, byte 95 is a
    // continuation byte, so n goes from 95 to 94 and the whole character is left out.
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

template <size_t N>
void set_message(char (&field)[N], const char* text) {
    // Passing the text through "%s" keeps a percent sign in it from being read as a format; what
    // does not fit is cut.
    std::snprintf(field, N, "%s", text);
}

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool is_dir(const fs::path& p) {
    // The error_code form does not throw: a path that is missing or cannot be examined counts as
    // no folder. Links are followed, so a link to a folder passes.
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

fs::path working_folder() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? fs::path() : cwd;
}

ImVec4 colour(const float (&rgba)[4]) { return ImVec4(rgba[0], rgba[1], rgba[2], rgba[3]); }

const char* default_title(int32_t kind) {
    if (kind == kPickFolder) return "Select folder";
    if (kind == kPickSaveFile) return "Save file";
    return "Select file";
}

// Where the browser opens: at the request's own start (the current choice for this kind of file,
// or its folder when the file has gone), else in the program's folder (for an AppImage, the
// folder the AppImage is in), else the working folder. Another kind's choice is never a start:
// a BIOS browser that opened on the cartridge would list nothing it could take.
fs::path start_path_for(const PickRequest& request) {
    if (!request.start_path.empty()) {
        const fs::path start = request.start_path;
        // A file is returned as it is, and open_builtin_picker splits it into folder and name.
        // When "roms/gone.gba" is missing, "roms" is tried next; a bare "gone.gba" has no parent
        // and falls through to the choices below.
        if (is_file(start) || is_dir(start)) return start;
        if (start.has_parent_path() && is_dir(start.parent_path())) return start.parent_path();
    }
    if (const char* appimage = std::getenv("RECOMP_APPIMAGE_PATH")) {
        const fs::path parent = fs::path(appimage).parent_path();
        std::error_code ec;
        if (!parent.empty() && fs::exists(parent, ec)) return parent;
    }
    const char* program = lm_program_folder();
    if (program && *program && is_dir(program)) return program;
    return working_folder();
}

// The File field changed: a pending overwrite confirmation no longer applies to it.
void set_name(const std::string& text) {
    // A text too long for the field changes nothing, so the confirmation still belongs to the name
    // that stays shown.
    if (set_field(g_picker.name, text)) g_picker.overwrite_armed = false;
}

// Moves the browser to another folder. The File text normally holds a full path in the old folder,
// so it is emptied together with the message and the overwrite confirmation. A path too long for
// the Folder field leaves the browser where it was, with nothing cleared.
void enter_folder(const fs::path& folder) {
    if (!set_field(g_picker.dir, folder.string())) return;
    g_picker.name[0] = '\0';
    g_picker.message[0] = '\0';
    g_picker.overwrite_armed = false;
}

// Ends the browser from inside its own drawing code. path must not point into g_picker, because
// builtin_picker_finish resets g_picker before the callback reads the path; the std::string
// parameter ensures this by copying the Folder field when confirm passes it. The popup is closed
// first, while it is still the current one.
void finish_from_host(bool in_popup, const std::string& path) {
    if (in_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(path.c_str());
}

void draw_heading(const LauncherTheme* theme) {
    ImGui::TextColored(colour(theme->accent), "%s", g_picker.title);
    ImGui::TextColored(colour(theme->text_dim), "Built-in browser (no desktop file-picker service required)");
    if (!g_picker.filter_desc.empty())
        ImGui::TextColored(colour(theme->text_dim), "Showing: %s", g_picker.filter_desc.c_str());
    ImGui::Dummy(ImVec2(0, 6));
}

void draw_folder_row() {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    // The field edits g_picker.dir in place, so the listing follows the text as it is typed. Enter
    // only checks the folder and sets the message: a half-typed path may have left "Unable to open
    // this folder." there, and a valid folder clears it.
    if (ImGui::InputText("##builtin_picker_directory", g_picker.dir, sizeof g_picker.dir,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_dir(g_picker.dir)) {
            g_picker.message[0] = '\0';
        } else {
            set_message(g_picker.message, "That folder does not exist or cannot be opened.");
        }
    }
    if (ImGui::Button("Up", ImVec2(82, 30))) {
        // parent_path works on the text alone: "/home/p/roms" gives "/home/p" and the root gives
        // itself. A single relative name gives an empty path, which leaves the browser where it
        // is.
        const fs::path parent = fs::path(g_picker.dir).parent_path();
        if (!parent.empty()) enter_folder(parent);
    }
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) {
        if (const char* home = std::getenv("HOME")) enter_folder(home);
    }
}

void draw_listing() {
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
    std::vector<PickerEntry> entries;
    // The folder is read in any case, but its message is set only when the line is free, so a more
    // exact one, such as the answer to Enter in the Folder field, stays.
    if (!builtin_picker_list(g_picker.dir, &entries) && !g_picker.message[0]) {
        set_message(g_picker.message, "Unable to open this folder.");
    }
    for (const PickerEntry& entry : entries) {
        const std::string full = entry.path.string();
        const std::string file_name = entry.path.filename().string();
        // A name wider than the list is shortened on the left, so its end (the extension) stays.
        const char* prefix = entry.is_dir ? "[Folder] " : "";
        char shown[512];
        elide_left(file_name.c_str(), ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(prefix).x, shown,
                   sizeof shown);
        const std::string label = prefix + std::string(shown);
        // A row looks selected when the File field holds its full path; a bare file name typed by
        // hand marks no row, though chosen_file resolves it.
        const bool selected = !entry.is_dir && full == g_picker.name;
        // The full path is the row's id, so two long names that look the same once shortened still
        // act as separate rows.
        ImGui::PushID(full.c_str());
        if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            if (entry.is_dir) {
                // This changes g_picker.dir in the middle of the loop. The loop runs over its own
                // copy of the old rows, so it can go on; the new folder is listed on the next
                // frame.
                enter_folder(entry.path);
            } else {
                set_name(full);
                g_picker.message[0] = '\0';
            }
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void draw_name_row() {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(g_picker.kind == kPickSaveFile ? "Save as" : "File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Focus is asked for once. Left set, the flag would pull the keyboard back from the Folder
    // field on every frame.
    if (g_picker.focus_name) {
        ImGui::SetKeyboardFocusHere();
        g_picker.focus_name = false;
    }
    if (ImGui::InputText("##builtin_picker_selected", g_picker.name, sizeof g_picker.name)) {
        // A confirmation given for one name must not replace the file of another.
        g_picker.overwrite_armed = false;
    }
}

// A relative File text counts under the Folder field, in both file modes.
fs::path chosen_file() {
    fs::path path(g_picker.name);
    // With "/roms" in the Folder field, "a.gba" becomes "/roms/a.gba", while "/saves/a.gba" is
    // kept as typed.
    if (!path.is_absolute()) path = fs::path(g_picker.dir) / path;
    return path;
}

// The confirm button. True when the browser finished.
bool confirm(bool in_popup) {
    if (g_picker.kind == kPickFolder) {
        // The Folder field can be edited without pressing Enter, so it is checked again here.
        if (!is_dir(g_picker.dir)) {
            set_message(g_picker.message, "Open an existing folder first.");
            return false;
        }
        finish_from_host(in_popup, g_picker.dir);
        return true;
    }
    if (g_picker.kind == kPickSaveFile) {
        // A text that ends in a separator, such as "/saves/", names a folder and has no file name,
        // so it is refused too.
        if (!g_picker.name[0] || !fs::path(g_picker.name).has_filename()) {
            set_message(g_picker.message, "Type a file name to save as.");
            return false;
        }
        const fs::path path = chosen_file();
        // The name may carry folders of its own: "slot/a.sav" under "/saves" needs "/saves/slot"
        // to exist already, since nothing here creates it.
        fs::path target = path.parent_path();
        if (target.empty()) target = g_picker.dir;
        if (!is_dir(target)) {
            set_message(g_picker.message, "That folder does not exist.");
            return false;
        }
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // taken. A status that cannot be read is not not_found either, and asks for the
        // confirmation as well.
        const bool taken = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
        if (!taken || g_picker.overwrite_armed) {
            finish_from_host(in_popup, path.string());
            return true;
        }
        // The first press only arms the overwrite, and confirm_label shows "Overwrite" from the
        // next frame; a second press passes the test above.
        g_picker.overwrite_armed = true;
        set_message(g_picker.message, "That file already exists. Press Overwrite to replace it.");
        return false;
    }
    const fs::path path = chosen_file();
    // The patterns are checked again because a typed name has not passed through the listing.
    if (g_picker.name[0] && is_file(path) && builtin_picker_matches(path)) {
        finish_from_host(in_popup, path.string());
        return true;
    }
    if (!g_picker.filter_desc.empty()) {
        std::snprintf(g_picker.message, sizeof g_picker.message, "Select an existing file matching: %s",
                      g_picker.filter_desc.c_str());
    } else {
        set_message(g_picker.message, "Select an existing file of the right type.");
    }
    return false;
}

const char* confirm_label() {
    if (g_picker.kind == kPickFolder) return "Use this folder";
    if (g_picker.kind == kPickSaveFile) return g_picker.overwrite_armed ? "Overwrite" : "Save here";
    return "Use selected file";
}

}  // namespace

// Only a star at the start of a pattern is a wildcard, and the rest must then be the end of the
// name: "*.GBA" takes "Game.gba" because both are lowered and ".gba" is its tail. A pattern
// without a leading star must equal the whole name, and a star further in is an ordinary
// character.
bool builtin_picker_matches(const fs::path& path) {
    if (g_picker.filters.empty()) return true;
    const std::string name = lower_ascii(path.filename().string());
    for (const std::string& filter : g_picker.filters) {
        const std::string pattern = lower_ascii(filter);
        if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
        if (pattern[0] == '*') {
            const std::string tail = pattern.substr(1);
            // The size test comes first because the subtraction is unsigned: for "gba" against
            // ".gba" it would wrap round and compare would throw.
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        } else if (pattern == name) {
            return true;
        }
    }
    return false;
}

bool builtin_picker_list(const fs::path& dir, std::vector<PickerEntry>* entries) {
    entries->clear();
    std::error_code ec;
    // With this option a folder that denies access yields no entries and no error, so it is listed
    // as empty; other failures return false.
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;  // a folder that fails mid-way shows what was read so far
        const fs::directory_entry& entry = *it;
        std::error_code sec;
        fs::file_status st = entry.symlink_status(sec);
        // Links and entries of unclear type are looked up again with status, which follows them: a
        // link to a folder is listed as a folder, and one whose target is gone is left out.
        if (sec || st.type() == fs::file_type::symlink || st.type() == fs::file_type::unknown ||
            st.type() == fs::file_type::none) {
            st = fs::status(entry.path(), sec);
            if (sec || st.type() == fs::file_type::not_found) continue;
        }
        const bool folder = st.type() == fs::file_type::directory;
        // When picking a folder, files are dropped. Otherwise folders stay whatever the patterns
        // are, so that the player can walk through them: with "*.gba", "notes.txt" goes and a
        // folder "saves" stays.
        if (g_picker.kind == kPickFolder ? !folder : !folder && !builtin_picker_matches(entry.path())) continue;
        entries->push_back({entry.path(), folder});
    }
    std::sort(entries->begin(), entries->end(), [](const PickerEntry& a, const PickerEntry& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return lower_ascii(a.path.filename().string()) < lower_ascii(b.path.filename().string());
    });
    return true;
}

void open_builtin_picker(LauncherModel*, PickRequest&& request) {
    // A full reset comes first, so no message, name or overwrite confirmation of an earlier
    // browser reaches this one.
    g_picker = BuiltinPickerState{};
    g_picker.open = true;
    g_picker.kind = request.kind;
    g_picker.in_wizard = request.in_wizard;
    g_picker.filters = std::move(request.filters);
    g_picker.filter_desc = std::move(request.filter_desc);
    g_picker.on_pick = std::move(request.on_pick);
    set_text_cut(g_picker.title, request.title.empty() ? default_title(request.kind) : request.title);

    fs::path start = start_path_for(request);
    if (is_file(start)) {
        std::error_code ec;
        // The path is made absolute before it is split, since a bare "a.gba" has no parent to
        // open. From "/home/p", "roms/a.gba" puts "/home/p/roms/a.gba" in the File field and
        // "/home/p/roms" in the Folder field, and the matching row shows as selected.
        const fs::path full = fs::absolute(start, ec);
        if (g_picker.kind != kPickFolder) set_field(g_picker.name, (ec ? start : full).string());
        start = (ec ? start : full).parent_path();
    }
    if (start.empty() || !is_dir(start)) start = working_folder();
    set_field(g_picker.dir, start.string());
    g_picker.focus_name = true;
    // Scripted runs read where the browser opened.
    if (launcher_debug_active()) {
        std::fprintf(stderr, "[dbg] browser \"%s\" opens in %s with File \"%s\"\n", g_picker.title, g_picker.dir,
                     g_picker.name);
    }
}

void builtin_picker_finish(const char* path) {
    // The callback is taken out and the state reset before the call, so a callback that asks for
    // another path can open a new browser; a reset after the call would wipe it.
    PickCallback callback = std::move(g_picker.on_pick);
    g_picker = BuiltinPickerState{};
    if (callback) callback(path);
}

bool ui_builtin_picker_open_outside_wizard() { return g_picker.open && !g_picker.in_wizard; }

void draw_builtin_rom_picker_contents(const LauncherTheme* theme, bool in_popup) {
    if (!g_picker.open || !theme) return;
    draw_heading(theme);
    draw_folder_row();
    draw_listing();
    if (g_picker.kind != kPickFolder) draw_name_row();
    if (g_picker.message[0]) ImGui::TextColored(colour(theme->warn), "%s", g_picker.message);
    ImGui::Dummy(ImVec2(0, 6));
    // 180 wide, or wider where the font would cut the label.
    const char* label = confirm_label();
    const float width = std::max(180.0f, ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2.0f);
    // After a finish g_picker is reset and may already hold a browser opened by the callback, so
    // nothing more is drawn this frame. A refused press goes on, and its message shows on the next
    // frame.
    if (ImGui::Button(label, ImVec2(width, 34)) && confirm(in_popup)) return;
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) {
        if (in_popup) ImGui::CloseCurrentPopup();
        builtin_picker_finish(nullptr);
    }
}

void ui_pick(LauncherModel* model, PickRequest request) {
    if (launcher_native_file_picker_available()) {
        std::vector<const char*> patterns;
        // These pointers lead into request.filters, so the request may be moved only after the
        // dialog calls.
        for (const std::string& f : request.filters) patterns.push_back(f.c_str());
        const char* title = request.title.empty() ? nullptr : request.title.c_str();
        const char* desc = request.filter_desc.empty() ? nullptr : request.filter_desc.c_str();
        const char* const* list = patterns.empty() ? nullptr : patterns.data();
        const int count = int(patterns.size());
        // A kind that matches no branch keeps -1 and so goes to the built-in browser.
        int result = -1;
        if (request.kind == kPickOpenFile) {
            result = launcher_try_pick_file(title, list, count, desc, g_pick_buf, sizeof g_pick_buf);
        } else if (request.kind == kPickSaveFile) {
            result = launcher_try_pick_save_file(title, list, count, desc, g_pick_buf, sizeof g_pick_buf);
        } else if (request.kind == kPickFolder) {
            result = launcher_try_pick_folder(title, g_pick_buf, sizeof g_pick_buf);
        }
        // 1 is a choice and 0 a cancel, and both end the request here. Any other result means that
        // the dialog gave no answer, so the player is asked again in the browser.
        if (result == 1 || result == 0) {
            if (request.on_pick) request.on_pick(result == 1 ? g_pick_buf : nullptr);
            return;
        }
        g_native_picker_failed = true;
    }
    open_builtin_picker(model, std::move(request));
}

// Null texts are left as empty strings, because a std::string cannot be built from null. in_wizard
// stays false, so a caller that wants the wizard to draw the browser has to fill a PickRequest and
// call ui_pick itself.
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> filters, const char* filter_desc,
                  PickCallback on_pick, std::string start_path) {
    PickRequest request;
    request.kind = kPickOpenFile;
    request.start_path = std::move(start_path);
    if (title) request.title = title;
    request.filters = std::move(filters);
    if (filter_desc) request.filter_desc = filter_desc;
    request.on_pick = std::move(on_pick);
    ui_pick(model, std::move(request));
}

// No start path is set, so the built-in browser begins at the program's folder or its fallbacks.
void ui_pick_folder(LauncherModel* model, const char* title, PickCallback on_pick) {
    PickRequest request;
    request.kind = kPickFolder;
    if (title) request.title = title;
    request.on_pick = std::move(on_pick);
    ui_pick(model, std::move(request));
}
