// Small drawing pieces the launcher's views share, and the path resolver for launcher files.
// They draw with Dear ImGui into the current window and read the theme in use (g_th).
#pragma once

#include <cstddef>
#include <string>

#include "launcher/gui/theme.h"
#include "launcher/platform/pictures.h"

struct ImVec2;

// The theme of the running launcher, for widgets that take no theme argument. Set by the frame
// loop (and by tests) before anything is drawn.
extern const LauncherTheme* g_th;

// A launcher file path ("assets/img/pad.tga") resolved against the program's folder; absolute
// and drive paths come back unchanged. Backslashes become slashes. asset("") is the folder.
std::string asset(const char* path);

// A small section heading ("ROM PATCH") with a bar at its left, letters spaced out.
void eyebrow_tracked(const char* text);

// A tick (ok) or a cross the size of a text line.
void state_mark(bool ok, const LauncherTheme* theme);

// The glowing call-to-action button; true on the frame an enabled button is pressed.
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool primary);

// text shortened from the left with "…" to fit width pixels, written to out (out_size bytes),
// never cutting a UTF-8 character.
void elide_left(const char* text, float width, char* out, size_t out_size);

// Draws the picture scaled to fit max_width x max_height; a missing picture keeps the space.
void image_fit(const LauncherTexture& texture, float max_width, float max_height);

// ImGui 1.86 adaptation: 1.91.9b has TextLinkOpenURL. This is underlined text in the highlight
// colour with a hand cursor; true when clicked (the caller opens the link).
bool text_link(const char* label);

// ImGui 1.86 adaptation: 1.91.9b delays tooltips with ImGuiHoveredFlags_DelayNormal. This shows
// text as a tooltip when the last item has been hovered for about half a second (at_once: at
// once). Works on disabled items too.
void tooltip_on_hover(const char* text, bool at_once = false);

// ImGui 1.86 adaptation: 1.91.9b grows a child to its content with ImGuiChildFlags_AutoResizeY.
// Here the child takes the content height it measured on the previous frame (kept per id).
// Always pair with end_child_fit().
bool begin_child_fit(const char* id, float width, bool border = false, int window_flags = 0);
void end_child_fit();

// Where a UTF-8 text of n bytes may be cut: the largest length <= n that ends on a whole character.
size_t utf8_cut(const char* text, size_t n);
