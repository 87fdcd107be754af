/*
 * Draws the small pieces from which the panels build their rows, and formats their text. The row
 * functions put a dimmed label first, move the cursor with to_right_edge and then place the
 * control, so that order matters. They keep no values and only report a click; the caller updates
 * its model. The wrapped tooltip alone holds state between frames.
 */
#include "launcher/gui/panels/panel_rows.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace panel_rows {

void row_label(const char* label, const LauncherTheme& theme) {
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, col(theme.text_dim));
    ImGui::TextUnformatted(launcher_i18n_text(label));
    ImGui::PopStyleColor();
}

void to_right_edge(float width, const LauncherTheme& theme) {
    ImGui::SameLine();
    float avail = ImGui::GetContentRegionAvail().x;
    // With 300 px available and a 120 px control the cursor moves 180. If the control does not
    // fit, it still moves pad_x, keeping a gap after the label.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme.pad_x, avail - width));
}

bool button_row(const char* label, const char* value, float width, const LauncherTheme& theme, const char* id) {
    row_label(label, theme);
    to_right_edge(width, theme);
    if (id) ImGui::PushID(id);
    // The value may be any text (even empty), so the row's label names the button.
    std::string text = std::string(launcher_i18n_text(value)) + "##" + label;
    bool pressed = ImGui::Button(text.c_str(), ImVec2(width, 30));
    if (id) ImGui::PopID();
    return pressed;
}

bool checkbox_row(const char* label, const char* box_id, bool checked, const LauncherTheme& theme) {
    row_label(label, theme);
    to_right_edge(ImGui::GetFrameHeight(), theme);
    // ImGui flips this copy, which is then dropped; the caller must change its own setting or the
    // box shows the old state next frame.
    bool value = checked;
    return ImGui::Checkbox(box_id, &value);
}

// ImGui 1.86 adaptation: 1.91.9b delays tooltips with ImGuiHoveredFlags_DelayNormal; this keeps
// its own hover timer per item, as tooltip_on_hover does for unwrapped tooltips.
void tooltip_wrapped(const char* text, float wrap, bool at_once) {
    static ImGuiID s_item = 0;
    static double s_since = 0.0;
    if (!text || !*text || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    // The item's corner is hashed with the text, so equal tooltips on different rows are timed
    // separately. Moving to another item restarts the half second.
    ImVec2 corner = ImGui::GetItemRectMin();
    ImGuiID item = ImHashData(&corner, sizeof corner, ImGui::GetID(text));
    if (item != s_item) {
        s_item = item;
        s_since = ImGui::GetTime();
    }
    if (!at_once && ImGui::GetTime() - s_since < 0.5) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void text_colored(const float* c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void text_wrapped_colored(const float* c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

std::string format_n(size_t n, const char* fmt, ...) {
    // The size includes the terminator: n = 8 keeps 7 characters, so "Disc 12345" becomes "Disc
    // 12". A size of 0 gives an empty string.
    std::vector<char> buf(n ? n : 1);
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf.data(), buf.size(), fmt, args);
    va_end(args);
    return std::string(buf.data());
}

const char* media_word(const LauncherModel* model) {
    const char* noun = model ? model->media_noun : nullptr;
    return (noun && *noun) ? noun : "ROM";
}

const char* file_name_part(const char* path) {
    if (!path) return "";
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

}  // namespace panel_rows
