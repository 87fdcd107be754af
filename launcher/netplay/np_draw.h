// Small drawing helpers the netplay and mod views share: coloured plain text (never a format),
// peer text in display form, and copying into fixed text fields.
#pragma once

#include <imgui.h>

#include <cstdio>
#include <string>

#include "launcher/gui/emoji_text.h"
#include "launcher/gui/theme.h"
#include "launcher/model/settings.h"

template <size_t N>
inline void np_set_text(char (&field)[N], const char* text) {
    launcher_copy_text(field, text);
}

inline void np_text(const float (&colour)[4], const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(colour));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

inline void np_text(const float (&colour)[4], const std::string& text) { np_text(colour, text.c_str()); }

// Wrapped at wrap_x (0: the region's right edge).
inline void np_text_wrapped(const float (&colour)[4], const char* text, float wrap_x = 0.0f) {
    ImGui::PushTextWrapPos(wrap_x > 0 ? ImGui::GetCursorPosX() + wrap_x : 0.0f);
    np_text(colour, text);
    ImGui::PopTextWrapPos();
}

// Text from other players: made safe and put in display form (at most capacity bytes).
inline void np_peer_text(const float (&colour)[4], const char* text, size_t capacity) {
    np_text(colour, emoji_display_peer(text, capacity));
}

// The netplay status line. Refusals quote other players' names in it, so it is shown as peer text.
inline void np_status_line(const float (&colour)[4], const char* status) {
    if (status && *status) np_text_wrapped(colour, netplay_peer_text(status).c_str());
}
