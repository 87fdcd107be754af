// The rows both pages of the first-run setup wizard draw.
#include "launcher/gui/panels/setup_rows.h"

#include <imgui.h>

#include "launcher/gui/panels/panel_rows.h"
#include "launcher/gui/panels/panels.h"
#include "launcher/netplay/url_link.h"

using namespace panel_rows;

namespace setup_rows {

// Thin helpers that give both wizard pages the same colours and spacing: accent for titles, dim
// for explanations, OK or warning for states. They read the model without changing it and draw at
// the current cursor, so the order of calls is the layout. A null or empty title falls back to
// fixed words, so callers can format the result directly.
const char* game_title(const LauncherModel* m) { return (m->title && *m->title) ? m->title : "this game"; }

void page_title(const LauncherTheme& theme, const char* text) { text_colored(theme.accent, text); }
void explain(const LauncherTheme& theme, const char* text) { text_wrapped_colored(theme.text_dim, text); }

void link_to(const char* label, const char* url) {
    if (text_link(label)) launcher_open_url(url);
    tooltip_on_hover(url, true);
}

// The two lines are independent and can both appear, status first. The closing gap is added even
// when both are empty, which keeps the buttons apart from the content above.
void draw_messages(const LauncherModel* m, const LauncherTheme& theme) {
    if (m->job_status[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        text_wrapped_colored(theme.ok, m->job_status);
    }
    if (m->error_text[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        text_wrapped_colored(theme.warn, m->error_text);
    }
    ImGui::Dummy(ImVec2(0, 14));
}

// ok is separate from path, so an empty path can still read "OK" next to a dimmed placeholder. The
// final SameLine leaves the row open, and the next widget drawn joins it.
void status_path_row(const LauncherTheme& theme, bool ok, const char* path, const char* placeholder, float width) {
    ImGui::AlignTextToFramePadding();
    text_colored(ok ? theme.ok : theme.warn, ok ? "OK" : "Needed");
    ImGui::SameLine();
    char shown[220];
    elide_left(nonempty(path) ? path : placeholder, width, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    text_colored(nonempty(path) ? theme.text : theme.text_dim, shown);
    ImGui::SameLine();
}

}  // namespace setup_rows
