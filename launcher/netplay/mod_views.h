// The Mods view's two lists over the product's mod table: installed packages (draw_mod_packages)
// and the features of every package (draw_mod_features), both declared in launcher/gui/views.h.
// Everything is fetched from the table each frame; the model keeps only the selections, the
// shared search text and the status line. Text that comes from mod packages is drawn as plain
// text with control characters and the emoji sprite range made harmless.
#pragma once

#include <string>

#include "launcher/gui/theme.h"
#include "launcher/netplay/mod_options.h"
#include "launcher/netplay/mod_records.h"

struct LauncherModel;

// "by: " and the author text, the names of links with an address drawn as links (only http and
// https addresses open; others show as plain text).
void draw_linkified_mod_author(const char* text, const RecompLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme* theme);

// "Enable all" / "Disable all": every feature that is not concealed; a refusal undoes the
// changes already made and the status line tells why.
void set_all_mod_features(LauncherModel* model, bool enable);

// Pieces both lists share.
// Package text in display form: control characters become spaces (line feeds too unless
// keep_lines), the emoji sprite range and broken UTF-8 become U+FFFD.
std::string mod_display_text(const char* text, bool keep_lines = false);
// Sets the status line to the table's last error, or the general failure text.
void mod_report_failure(LauncherModel* model);
// Opens the package picker; a chosen file is handed to the table's install function.
void mod_install_package(LauncherModel* model);
// "Source: " and a link to the project page.
void draw_mod_source_link(const char* label, const char* url, const LauncherTheme* theme);
// A selectable row of the given height whose label lines are drawn over it as plain text (so
// no part of a package's text is read as an ImGui id). True when clicked.
bool mod_selectable_row(const char* id, const char* const* lines, int line_count, bool selected, float height);
// The text as tooltip while the last item is hovered.
void mod_hover_tooltip(const char* text);
// One option of a package or feature in display form: the group's heading when the group changes
// (`unnamed` for an option without a group; `group` keeps the last one), then its row, with the
// choices the table gives through `fetch`. True when the player changed the value, which is then
// in `value`.
bool draw_mod_option_in_group(const RecompLauncherCModOption& option, std::string& group, const char* unnamed,
                              const LauncherTheme* theme, const ModChoiceFetch& fetch, bool read_only,
                              char (&value)[kModValueSize]);
