// The Mods view package by package: install from a file, the installed packages with a search,
// and the selected package's details with its controls (enable, version, removal, options).
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/automation/automation.h"
#include "launcher/gui/views.h"
#include "launcher/model/model.h"
#include "launcher/netplay/mod_list.h"
#include "launcher/netplay/mod_options.h"
#include "launcher/netplay/mod_views.h"
#include "launcher/netplay/np_draw.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Serves as both title and popup id, so OpenPopup and BeginPopupModal must use this same text in
// the same id scope.
constexpr const char* kRemoveModal = "Remove mod package?";

// Only negative indexes are refused here; the upper end is left to package_at. The record may be
// used only when this returns true, as termination comes after a successful fill.
bool fetch_package(const RecompLauncherCModCallbacks* t, int index, RecompLauncherCModPackage* out) {
    std::memset(out, 0, sizeof *out);
    if (index < 0 || !t->package_at(t->user_data, index, out)) return false;
    mod_record_terminate(*out);
    return true;
}

void dim(const LauncherTheme* t, const char* text) { np_text(t->text_dim, text); }

void toolbar(LauncherModel* m, const LauncherTheme* t) {
    char install[96];
    std::snprintf(install, sizeof install, "%s %s", tr("Install"), mod_package_extension(m->mods));
    if (ImGui::Button(install)) mod_install_package(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    // The same search text filters the package list and, in the details, the options of the
    // selected package.
    ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), m->mod_search, sizeof m->mod_search);
    if (m->status_text[0]) {
        ImGui::SameLine();
        np_text(t->warn, mod_display_text(m->status_text));
    }
}

// Draws the listed packages that pass the search and keeps the selection on a listed one. With the
// feature interface present, the package's own enabled state is left out.
void package_list(LauncherModel* m, const LauncherTheme* t, bool features) {
    const RecompLauncherCModCallbacks* mods = m->mods;
    int n = mods->package_count(mods->user_data);
    if (n < 1) {
        dim(t, tr("No matching packages."));
        return;
    }
    int first_listed = -1;
    bool selection_listed = false;
    bool drawn = false;
    RecompLauncherCModPackage p;
    for (int i = 0; i < n; ++i) {
        if (!fetch_package(mods, i, &p) || !launcher_mod_package_listed(mods, &p)) continue;
        // Both selection checks come before the search test, so typing a search that hides the
        // selected package does not move the selection.
        if (first_listed < 0) first_listed = i;
        if (i == m->selected_package) selection_listed = true;
        if (!mod_text_matches(m->mod_search, p)) continue;
        drawn = true;
        std::string name = mod_display_text(p.name);
        std::string second = mod_display_text(p.version);
        if (!features) second += std::string("  ") + tr(p.enabled ? "[enabled]" : "[disabled]");
        // These pointers refer to the two strings above, which must stay alive and unchanged until
        // the row is drawn.
        const char* lines[] = {name.c_str(), second.c_str()};
        ImGui::PushID(i);
        if (mod_selectable_row("##package", lines, 2, i == m->selected_package, 52)) m->selected_package = i;
        ImGui::PopID();
        if (p.has_notice) np_text_wrapped(t->warn, mod_display_text(p.notice).c_str());
    }
    if (!drawn) dim(t, tr("No matching packages."));
    // If package 0 is selected but not listed and package 1 is the first listed one, the selection
    // becomes 1, even when the search hides it. The list is drawn before the details, so they
    // already show the new selection in this frame.
    if (first_listed >= 0 && !selection_listed) m->selected_package = first_listed;
}

void version_combo(LauncherModel* m, const RecompLauncherCModPackage& p) {
    const RecompLauncherCModCallbacks* mods = m->mods;
    // All three functions are needed to offer a choice, and with one version or none there is
    // nothing to choose.
    if (!mods->version_count || !mods->version_at || !mods->select_version) return;
    int count = mods->version_count(mods->user_data, &p);
    if (count <= 1) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    std::string closed = mod_display_text(p.version);
    // A closed combo returns false and must not get an EndCombo; it is then still the last item,
    // so the tooltip belongs to it.
    if (!ImGui::BeginCombo("##mod_version", closed.c_str())) {
        mod_hover_tooltip(tr("Select an installed version (rollback)"));
        return;
    }
    RecompLauncherCModVersion v;
    for (int j = 0; j < count; ++j) {
        std::memset(&v, 0, sizeof v);
        if (!mods->version_at(mods->user_data, &p, j, &v)) continue;
        mod_record_terminate(v);
        std::string text = mod_display_text(v.version);
        const char* lines[] = {text.c_str()};
        ImGui::PushID(j);
        if (mod_selectable_row("##version", lines, 1, v.current != 0, 0)) {
            // The record p keeps the old version for the rest of this frame; package_detail
            // fetches it anew in the next one.
            if (!mods->select_version(mods->user_data, &p, &v)) mod_report_failure(m);
        }
        if (v.current) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// Called in each frame and draws nothing until the Remove button has opened the popup.
void remove_modal(LauncherModel* m, const RecompLauncherCModPackage& p) {
    if (!ImGui::BeginPopupModal(kRemoveModal, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    std::string question =
        "Remove " + mod_display_text(p.name) + " " + mod_display_text(p.version) + " from this installation?";
    // The window sizes itself to its content, so without a wrap position a long name would stretch
    // it into one wide line.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
    ImGui::TextUnformatted(question.c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::Button(tr("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button(tr("Remove"), ImVec2(110, 0))) {
        const RecompLauncherCModCallbacks* mods = m->mods;
        // A table without remove_package is treated like a failed removal.
        if (mods->remove_package && mods->remove_package(mods->user_data, &p, p.version)) {
            // Selects the package before the removed one: 3 becomes 2, while 0 stays. If that one
            // is not listed, package_list picks another in the next frame.
            if (m->selected_package > 0) --m->selected_package;
        } else {
            mod_report_failure(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Whether an option passes the search: by its label, description and group, and by the
// package's id and author.
bool option_matches(const char* query, const RecompLauncherCModPackage& p, const RecompLauncherCModOption& o) {
    if (!query[0]) return true;
    // mod_text_matches judges packages, so the option's texts are put into a copy of its package.
    // Description and group share one field of 511 characters: a description of 500 leaves, after
    // the space, 10 for the group.
    RecompLauncherCModPackage probe = p;
    std::snprintf(probe.name, sizeof probe.name, "%.127s", o.label);
    std::snprintf(probe.description, sizeof probe.description, "%.511s",
                  (std::string(o.description) + " " + o.group).c_str());
    return mod_text_matches(query, probe);
}

void package_options(LauncherModel* m, const LauncherTheme* t, const RecompLauncherCModPackage& p) {
    const RecompLauncherCModCallbacks* mods = m->mods;
    if (!mods->package_option_at) return;
    // Carries the current group from option to option, so that a heading is drawn only when the
    // group changes.
    std::string group;
    for (int i = 0; i < p.option_count; ++i) {
        RecompLauncherCModOption o{};
        if (!mods->package_option_at(mods->user_data, &p, i, &o)) continue;
        mod_record_terminate(o);
        if (!option_matches(m->mod_search, p, o)) continue;
        // Holds p and o by reference and is valid only within this pass of the loop. The product
        // gets its own option record back, not the copy made for display.
        const ModChoiceFetch fetch = [mods, &p, &o](int index, RecompLauncherCModChoice* out) {
            return mods->package_choice_at && mods->package_choice_at(mods->user_data, &p, &o, index, out);
        };
        char value[kModValueSize];
        // Read-only is not looked at here: every package option is editable.
        const bool changed = draw_mod_option_in_group(o, group, tr("General"), t, fetch, false, value);
        // The row only writes the new text to value; it is stored here. A missing setter counts as
        // a failure.
        if (changed && !(mods->set_package_option && mods->set_package_option(mods->user_data, &p, &o, value)))
            mod_report_failure(m);
    }
}

void package_detail(LauncherModel* m, const LauncherTheme* t, bool features) {
    const RecompLauncherCModCallbacks* mods = m->mods;
    RecompLauncherCModPackage p;
    // The selected index can be out of date or point to an unlisted package, so it is checked
    // again instead of relying on the list.
    if (!fetch_package(mods, m->selected_package, &p) || !launcher_mod_package_listed(mods, &p)) {
        dim(t, tr("Install or select a package to configure it."));
        return;
    }
    np_text(t->highlight, mod_display_text(p.name));
    ImGui::SameLine();
    dim(t, mod_display_text(p.version).c_str());
    if (p.author[0]) draw_linkified_mod_author(p.author, p.links, p.link_count, t);
    if (p.description[0]) np_text_wrapped(t->text, mod_display_text(p.description, true).c_str());
    if (p.source_url[0]) draw_mod_source_link(p.source_label, p.source_url, t);
    if (p.license[0]) dim(t, (std::string(tr("License: ")) + mod_display_text(p.license)).c_str());
    ImGui::Spacing();
    if (!features) {
        // A local copy for the checkbox: if the product refuses the change, the next fetch shows
        // its real state again.
        bool on = p.enabled != 0;
        if (ImGui::Checkbox(tr("Enabled"), &on) &&
            !(mods->set_package_enabled && mods->set_package_enabled(mods->user_data, &p, on ? 1 : 0)))
            mod_report_failure(m);
    }
    version_combo(m, p);
    if (p.removable) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Remove"))) ImGui::OpenPopup(kRemoveModal);
    }
    // Stands outside the button's condition because an open dialog must be drawn in each frame,
    // not only in the one with the click.
    remove_modal(m, p);
    ImGui::Separator();
    if (!features) package_options(m, t, p);
}

}  // namespace

void draw_mod_packages(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    const RecompLauncherCModCallbacks* mods = m->mods;
    // The list and the details call these two functions without testing them; the other package
    // functions are tested where they are used.
    if (!mods || !mods->package_count || !mods->package_at) return;
    const bool features = mod_feature_interface(mods);
    toolbar(m, t);
    ImGui::Spacing();
    ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
    package_list(m, t, features);
    // ImGui wants EndChild after each BeginChild, whatever BeginChild returned.
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
    package_detail(m, t, features);
    ImGui::EndChild();
}
