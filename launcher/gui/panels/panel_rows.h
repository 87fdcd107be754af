// Small drawing helpers the settings and media panels share: theme colours as ImGui colours,
// the "label left, control at the right edge" row, tooltips, and bounded text formatting.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>

#include "launcher/gui/panels/panel_support.h"

namespace panel_rows {

inline ImVec4 col(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }
inline ImU32 col32(const float* c) { return ImGui::ColorConvertFloat4ToU32(col(c)); }

// A row label in the dimmed text colour, vertically centred on a control of the frame height.
void row_label(const char* label, const LauncherTheme& theme);

// Moves the cursor, on the label's line, to where a control of `width` ends at the right edge:
// right by the larger of pad_x and (available width - width).
void to_right_edge(float width, const LauncherTheme& theme);

// A labelled row whose control is a button `width` x 30 at the right edge showing `value`; its
// id is "<value>##<label>". Returns true when pressed. `id` (may be null) pushes an id scope.
bool button_row(const char* label, const char* value, float width, const LauncherTheme& theme,
                const char* id = nullptr);

// A labelled row whose control is a checkbox with a hidden label ("##..." id). Returns true when
// the box was clicked this frame.
bool checkbox_row(const char* label, const char* box_id, bool checked, const LauncherTheme& theme);

// A tooltip wrapped at `wrap` pixels for the last item (also while it is disabled), at once or
// after the normal hover delay.
void tooltip_wrapped(const char* text, float wrap, bool at_once);

// Text in a theme colour; wrapped variants wrap at the window's content edge.
void text_colored(const float* c, const char* text);
void text_wrapped_colored(const float* c, const char* text);

// snprintf into a fixed buffer of N bytes, as a std::string (so callers never hold the buffer).
std::string format_n(size_t n, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The medium word of the model ("ROM" when the product gives none).
const char* media_word(const LauncherModel* model);

// File-name part of a path: the text after the last '/' or '\'.
const char* file_name_part(const char* path);

}  // namespace panel_rows
