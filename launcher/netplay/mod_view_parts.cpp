/*
 * Holds the pieces from which mod views are built: text conversion, failure messages, the install
 * dialog, links, selectable rows and grouped option rows. Product text goes through
 * mod_display_text for display, while the raw values stay as they are for the calls back to the
 * product. Actions leave their outcome in the model's status text, which the packages toolbar
 * shows. Option rows work on a display copy and leave drawing and edit state to
 * draw_mod_option_row.
 */
#include <imgui.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "launcher/automation/automation.h"
#include "launcher/gui/emoji_text.h"
#include "launcher/gui/pickers/pickers.h"
#include "launcher/model/model.h"
#include "launcher/netplay/mod_list.h"
#include "launcher/netplay/mod_views.h"
#include "launcher/netplay/np_draw.h"
#include "launcher/netplay/url_link.h"

namespace {

std::string display_line(std::string_view line) {
    // A line cut from a longer text has no terminator at its end, so it is copied before its C
    // string is passed on.
    std::string raw(line);
    // Broken bytes may triple in size as U+FFFD; emoji only shrink.
    return emoji_display_peer(raw.c_str(), raw.size() * 3 + 4);
}

}  // namespace

std::string mod_display_text(const char* text, bool keep_lines) {
    if (!text || !*text) return {};
    std::string_view all(text);
    if (!keep_lines) return display_line(all);
    std::string out;
    size_t start = 0;
    // Each line is converted alone and the breaks are put back here, so they do not depend on the
    // conversion. "a\n\nb" gives the pieces "a", "" and "b" with two breaks between them.
    for (;;) {
        size_t end = all.find('\n', start);
        out += display_line(all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// Replaces the previous status text, so only the latest result is seen.
void mod_report_failure(LauncherModel* m) {
    if (!m) return;
    np_set_text(m->status_text, mod_failure_text(m->mods).c_str());
}

void mod_install_package(LauncherModel* m) {
    if (!m || !m->mods) return;
    std::string pattern = std::string("*") + mod_package_extension(m->mods);
    // The callback keeps the bare model pointer, so the model must still exist when it runs. It
    // reads the table again because that may have changed since the dialog was opened.
    ui_pick_file(m, "Install Mod Package", {pattern}, mod_package_description(m->mods), [m](const char* path) {
        // Without a path nothing is installed and the status text stays as it was.
        if (!path) return;
        const RecompLauncherCModCallbacks* mods = m->mods;
        if (mods && mods->install_package && mods->install_package(mods->user_data, path)) {
            np_set_text(m->status_text, "Package installed. Changes apply when you press PLAY.");
        } else {
            mod_report_failure(m);
        }
    });
}

void draw_mod_source_link(const char* label, const char* url, const LauncherTheme* t) {
    np_text(t->text_dim, launcher_i18n_text("Source: "));
    ImGui::SameLine(0, 0);
    std::string shown = label && *label ? mod_display_text(label) : launcher_i18n_text("Project page");
    launcher_text_link(shown.c_str(), url, theme_color(t->highlight));
}

void draw_linkified_mod_author(const char* text, const RecompLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme* t) {
    if (!text || !*text) return;
    np_text(t->text_dim, launcher_i18n_text("by: "));
    ImGui::SameLine(0, 0);
    // Without a link array the count is passed as 0, so that no entry is read through a null
    // pointer.
    std::vector<ModAuthorPiece> pieces = mod_author_pieces(text, links, links ? link_count : 0);
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Zero spacing joins the pieces into one line, leaving just the blanks that are in the
        // text itself.
        if (i > 0) ImGui::SameLine(0, 0);
        std::string shown = mod_display_text(pieces[i].text.c_str());
        if (pieces[i].url.empty()) {
            np_text(t->text_dim, shown);
        } else {
            launcher_text_link(shown.c_str(), pieces[i].url.c_str(), theme_color(t->highlight));
        }
    }
}

void set_all_mod_features(LauncherModel* m, bool enable) {
    if (!m) return;
    mod_set_all_features(m->mods, enable, m->status_text, sizeof m->status_text);
}

// Draws the clickable area first, then goes back and puts the text lines over it. The group keeps
// further lines at the same left edge as the first.
bool mod_selectable_row(const char* id, const char* const* lines, int line_count, bool selected, float height) {
    ImVec2 top = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::Selectable(id, selected, ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, height));
    ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(top);
    ImGui::BeginGroup();
    for (int i = 0; i < line_count; ++i) ImGui::TextUnformatted(lines[i]);
    ImGui::EndGroup();
    // The next item starts below the Selectable, not below the text, so the given height must hold
    // all lines.
    ImGui::SetCursorScreenPos(after);
    return clicked;
}

// Refers to the item drawn last. The wrap width follows the font: at size 16 it is 480.
void mod_hover_tooltip(const char* text) {
    if (!text || !*text || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool draw_mod_option_in_group(const RecompLauncherCModOption& o, std::string& group, const char* unnamed,
                              const LauncherTheme* t, const ModChoiceFetch& fetch, bool read_only,
                              char (&value)[kModValueSize]) {
    // Compares with the previous option only: groups in the order A, A, B, A draw three headings,
    // so options of a group should come one after another.
    if (group != o.group) {
        group = o.group;
        ImGui::Spacing();
        np_text(t->accent, group.empty() ? std::string(unnamed) : mod_display_text(o.group));
        ImGui::Separator();
    }
    std::snprintf(value, sizeof value, "%.127s", o.value);
    // Only label and description are replaced by display text. Key and value stay raw, so ids,
    // comparisons and stored values use the product's own bytes.
    RecompLauncherCModOption shown = o;
    np_set_text(shown.label, mod_display_text(o.label).c_str());
    np_set_text(shown.description, mod_display_text(o.description, true).c_str());
    // Converts the label alone; the choice's value must stay exact, as it is compared with the
    // option's and stored when picked.
    const ModChoiceFetch shown_choice = [&fetch](int index, RecompLauncherCModChoice* out) {
        if (!fetch(index, out)) return false;
        mod_record_terminate(*out);
        np_set_text(out->label, mod_display_text(out->label).c_str());
        return true;
    };
    // The text and integer rows use fixed ids, so this scope is what keeps their edits apart from
    // those of other options.
    ImGui::PushID(o.key);
    const bool changed = draw_mod_option_row(shown, value, shown_choice, read_only);
    ImGui::PopID();
    return changed;
}
