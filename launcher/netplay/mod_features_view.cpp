// The Mods view feature by feature: every feature of every installed package, grouped and
// sorted, with switches, "Enable all" / "Disable all", and the selected feature's details, file
// slots, validation findings and options.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/automation/automation.h"
#include "launcher/gui/pickers/pickers.h"
#include "launcher/gui/views.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/mod_list.h"
#include "launcher/netplay/mod_options.h"
#include "launcher/netplay/mod_views.h"
#include "launcher/netplay/np_draw.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

void dim(const LauncherTheme* t, const char* text) { np_text(t->text_dim, text); }

// Returns a reference to the theme's own four floats, so nothing is copied and the theme must
// outlive its use. Each caller here first checks that the tier has a tag, name or explanation, so
// highlight ends up on tier 2 and untiered features never get here.
const float (&tier_colour(const LauncherTheme* t, int32_t tier))[4] { return tier == 1 ? t->warn : t->highlight; }

// Runs before the feature list is built, so "Enable all", "Disable all" and a changed search text
// already show in the list of the same frame.
void toolbar(LauncherModel* m, const LauncherTheme* t) {
    char install[96];
    std::snprintf(install, sizeof install, "%s %s", tr("Install"), mod_package_extension(m->mods));
    if (ImGui::Button(install)) mod_install_package(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Enable all"))) set_all_mod_features(m, true);
    mod_hover_tooltip(tr("Enable every installed mod feature"));
    ImGui::SameLine();
    if (ImGui::Button(tr("Disable all"))) set_all_mod_features(m, false);
    mod_hover_tooltip(tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    // The one status line carries both success and failure messages, all in the warn colour.
    if (m->status_text[0]) np_text_wrapped(t->warn, mod_display_text(m->status_text).c_str());
    ImGui::Spacing();
}

// Falls back to the package id, so that a package without a display name can still be told apart.
std::string package_title(const RecompLauncherCModFeature& f) {
    return mod_display_text(f.package_name[0] ? f.package_name : f.package_id);
}

// Draws from the list's copy of the record, while a click acts on the table. A refused switch
// therefore needs no undo here: the next frame fetches the record again and the box shows the
// table's state.
void feature_row(LauncherModel* m, const LauncherTheme* t, const ModFeatureListItem& item) {
    const RecompLauncherCModCallbacks* mods = m->mods;
    const RecompLauncherCModFeature& f = item.feature;
    std::string name = mod_display_text(f.name);
    // Both ids are pushed because a feature id alone may repeat in another package, and the widget
    // labels below are the same in every row.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on) &&
        !mods->set_feature_enabled(mods->user_data, f.package_id, f.id, on ? 1 : 0))
        mod_report_failure(m);
    // Uses the state after the click, so the tooltip names what the next click would do.
    mod_hover_tooltip((std::string(tr(on ? "Disable" : "Enable")) + " " + name).c_str());
    if (f.has_warning) {
        ImGui::SameLine();
        np_text(t->warn, "!");
        mod_hover_tooltip(mod_display_text(f.warning).c_str());
    }
    if (const char* tag = mod_tier_tag(f.tier)) {
        ImGui::SameLine();
        np_text(tier_colour(t, f.tier), tag);
        mod_hover_tooltip((std::string(tr(mod_tier_name(f.tier))) + "\n" + tr(mod_tier_explanation(f.tier))).c_str());
    }
    ImGui::SameLine();
    std::string second = package_title(f);
    if (f.package_version[0]) second += "  " + mod_display_text(f.package_version);
    // These pointers refer to the two local strings, which must stay alive and unmodified until
    // the row is drawn.
    const char* lines[] = {name.c_str(), second.c_str()};
    // Selection is held as the table index, not the position in the list, so sorting and searching
    // can move the row without changing what is selected.
    if (mod_selectable_row("##feature", lines, 2, item.index == m->selected_feature, 44))
        m->selected_feature = item.index;
    ImGui::PopID();
    ImGui::PopID();
}

// Cuts the sorted items into runs of equal group and draws one header per run. With groups "", "",
// "Video" the runs are [0,2) and [2,3). This relies on mod_feature_less comparing the group first;
// in another order one group would appear under several headers.
void feature_list(LauncherModel* m, const LauncherTheme* t, const ModFeatureList& list) {
    size_t i = 0;
    while (i < list.items.size()) {
        const char* group = list.items[i].feature.group;
        size_t end = i + 1;
        while (end < list.items.size() && std::strcmp(list.items[end].feature.group, group) == 0) ++end;
        ImGui::PushID(group[0] ? group : "##general");
        // While a search is active each group is forced open, so a match can't stay hidden under a
        // collapsed header.
        if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
        std::string heading = group[0] ? mod_display_text(group) : std::string(tr("General"));
        // ImGui takes the id from the part after "###", so the visible heading may change with the
        // language without losing the header's open state. The group pushed above keeps the
        // headers apart.
        bool open = ImGui::CollapsingHeader((heading + "###group").c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        ImGui::PopID();
        if (open)
            for (size_t k = i; k < end; ++k) feature_row(m, t, list.items[k]);
        i = end;
    }
    // listed counts features before the search is applied, which tells a search without matches
    // from a table with nothing to list.
    if (list.items.empty()) dim(t, tr(list.listed > 0 ? "No matching features." : "No mod features installed."));
}

void camera_section(LauncherModel* m, const LauncherTheme* t, const RecompLauncherCModFeature& f) {
    ImGui::Separator();
    ImGui::Spacing();
    np_text(t->accent, tr("3D camera controls"));
    if (f.enabled) {
        np_text_wrapped(t->text, tr("This mod adds live camera input. Review the current right-stick and keyboard "
                                    "bindings before playing."));
        if (ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    } else {
        np_text_wrapped(t->text, tr("Enable this feature to expose its camera bindings on the Controller page."));
    }
    ImGui::Spacing();
}

// Draws one slot from top to bottom: label, description, status, path, then the buttons. Choosing
// and clearing both go through set_file, and the table decides whether to accept; the slot shows
// the outcome once it is fetched again.
void file_slot(LauncherModel* m, const LauncherTheme* t, const RecompLauncherCModFeature& f,
               const RecompLauncherCModFile& slot) {
    const RecompLauncherCModCallbacks* mods = m->mods;
    std::string label = mod_display_text(slot.label);
    np_text(t->text, slot.required ? label : label + " " + tr("(optional)"));
    if (slot.description[0]) np_text_wrapped(t->text, mod_display_text(slot.description, true).c_str());
    // A verified slot is highlighted. Otherwise a required slot warns even when empty, an optional
    // one warns only if it has a path, and an empty optional slot is dimmed.
    const float(&status_colour)[4] = slot.verified                   ? t->highlight
                                     : slot.required || slot.path[0] ? t->warn
                                                                     : t->text_dim;
    np_text(status_colour, slot.display[0] ? mod_display_text(slot.display) : std::string(tr("Not selected")));
    if (slot.path[0]) {
        // Finds the text after the last separator of either style, so "roms/disc\a.bin" shows as
        // "a.bin"; the tooltip has the full path.
        const char* base = slot.path;
        for (const char* c = slot.path; *c; ++c)
            if (*c == '/' || *c == '\\') base = c + 1;
        dim(t, mod_display_text(base).c_str());
        mod_hover_tooltip(mod_display_text(slot.path).c_str());
    }
    // Either spelling selects the folder picker; any other kind is treated as a file.
    bool folder = std::strcmp(slot.kind, "directory") == 0 || std::strcmp(slot.kind, "folder") == 0;
    const char* button =
        folder ? (slot.path[0] ? "Change folder" : "Select folder") : (slot.path[0] ? "Change file" : "Select file");
    // The choice is handed back later (the built-in browser answers on a later frame), so the
    // completion keeps its own copies of the ids.
    std::string package_id = f.package_id, feature_id = f.id, slot_id = slot.id, slot_label = slot.label;
    if (ImGui::Button(tr(button))) {
        // A null path ends the completion with status and slot unchanged. The mod table is read
        // again from the model and checked again, because this may run after the frame that drew
        // the button. Inside, t is that table and not the theme. The model is captured as a
        // pointer, so it must still exist when the answer arrives.
        auto done = [m, package_id, feature_id, slot_id, slot_label](const char* path) {
            if (!path) return;
            const RecompLauncherCModCallbacks* t = m->mods;
            if (t && t->set_file &&
                t->set_file(t->user_data, package_id.c_str(), feature_id.c_str(), slot_id.c_str(), path)) {
                char text[256];
                std::snprintf(text, sizeof text, "%s verified. Changes apply on PLAY.", slot_label.c_str());
                np_set_text(m->status_text, text);
            } else {
                mod_report_failure(m);
            }
        };
        if (folder) {
            ui_pick_folder(m, slot.label, done);
        } else {
            ui_pick_file(m, slot.label, mod_file_patterns(slot.patterns),
                         slot.filter_description[0] ? slot.filter_description : nullptr, done);
        }
    }
    // A required slot can be changed but not cleared. Clearing happens at once within this frame,
    // so the records can be used directly, without the copies the picker needs.
    if (!slot.required && slot.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Clear selection"))) {
            if (mods->set_file(mods->user_data, f.package_id, f.id, slot.id, "")) {
                char text[256];
                std::snprintf(text, sizeof text, "%s selection cleared. Changes apply on PLAY.", slot.label);
                np_set_text(m->status_text, text);
            } else {
                mod_report_failure(m);
            }
        }
    }
    ImGui::Spacing();
}

// The file callbacks are optional: unless all three are present the whole section is left out,
// which lets file_slot call set_file for clearing without a check.
void file_slots(LauncherModel* m, const LauncherTheme* t, const RecompLauncherCModFeature& f) {
    const RecompLauncherCModCallbacks* mods = m->mods;
    if (!mods->file_count || !mods->file_at || !mods->set_file) return;
    int count = mods->file_count(mods->user_data, f.package_id, f.id);
    if (count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    np_text(t->accent, tr("Files"));
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModFile slot{};
        // An entry that can't be fetched is skipped, and the remaining slots are still drawn.
        if (!mods->file_at(mods->user_data, f.package_id, f.id, i, &slot)) continue;
        mod_record_terminate(slot);
        // The slots have buttons with the same labels, so the slot id keeps their ImGui ids apart.
        ImGui::PushID(slot.id);
        file_slot(m, t, f, slot);
        ImGui::PopID();
    }
}

void validation(const LauncherModel* m, const LauncherTheme* t, const RecompLauncherCModFeature& f) {
    const RecompLauncherCModCallbacks* mods = m->mods;
    if (!mods->validation_count || !mods->validation_at) return;
    int count = mods->validation_count(mods->user_data, f.package_id, f.id);
    if (count <= 0) return;
    ImGui::Spacing();
    np_text(t->accent, "Validation");
    ImGui::Separator();
    for (int i = 0; i < count; ++i) {
        RecompLauncherCModDiagnostic d{};
        if (!mods->validation_at(mods->user_data, f.package_id, f.id, i, &d)) continue;
        mod_record_terminate(d);
        ImGui::PushID(i);
        np_text_wrapped(d.severity == 2 ? t->warn : t->text_dim, mod_display_text(d.message, true).c_str());
        if (d.resource[0]) dim(t, (std::string(tr("Resource: ")) + mod_display_text(d.resource)).c_str());
        // With related_a "x" and related_b "y" this reads "Also involved: x / y"; with related_a
        // empty the separator goes too, leaving "Also involved: y".
        if (d.related_b[0]) {
            std::string also = std::string(tr("Also involved: ")) + mod_display_text(d.related_a) +
                               (d.related_a[0] ? " / " : "") + mod_display_text(d.related_b);
            dim(t, also.c_str());
        }
        ImGui::PopID();
    }
}

void feature_options(LauncherModel* m, const LauncherTheme* t, const RecompLauncherCModFeature& f) {
    const RecompLauncherCModCallbacks* mods = m->mods;
    if (f.option_count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    // Declared outside the loop so that consecutive options share one current group value.
    std::string group;
    for (int i = 0; i < f.option_count; ++i) {
        RecompLauncherCModOption o{};
        if (!mods->feature_option_at(mods->user_data, f.package_id, f.id, i, &o)) continue;
        mod_record_terminate(o);
        // Captures the feature and this iteration's option by reference, so it must not be kept
        // beyond the draw call below. Without a choice callback it reports failure for every
        // index.
        const ModChoiceFetch fetch = [mods, &f, &o](int index, RecompLauncherCModChoice* out) {
            return mods->feature_choice_at &&
                   mods->feature_choice_at(mods->user_data, f.package_id, f.id, &o, index, out);
        };
        char value[kModValueSize];
        const bool changed = draw_mod_option_in_group(o, group, tr("Configuration"), t, fetch, o.read_only != 0, value);
        // value has no initial content and is read only when a change was reported. Read-only
        // options are ruled out here as well as in the drawing call, so they are never written.
        if (changed && !o.read_only && !mods->set_feature_option(mods->user_data, f.package_id, f.id, &o, value))
            mod_report_failure(m);
    }
}

// Fetches the selected feature from the table rather than from list.items, because a selected
// feature that the search filters out keeps its details on screen.
void feature_detail(LauncherModel* m, const LauncherTheme* t, const ModFeatureList& list) {
    const RecompLauncherCModCallbacks* mods = m->mods;
    RecompLauncherCModFeature f{};
    bool shown =
        list.listed > 0 && m->selected_feature >= 0 && mods->feature_at(mods->user_data, m->selected_feature, &f);
    if (shown) {
        mod_record_terminate(f);
        // Checked again because a row drawn earlier in this frame may have switched the feature: a
        // developer-only feature that was just disabled is no longer listed, and the pane falls
        // back to the hint.
        shown = launcher_mod_feature_listed(mods, &f) != 0;
    }
    if (!shown) {
        dim(t, tr("Install or select a feature to configure it."));
        return;
    }
    np_text(t->highlight, mod_display_text(f.name));
    if (const char* tier = mod_tier_name(f.tier)) {
        ImGui::SameLine();
        np_text(tier_colour(t, f.tier), tr(tier));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        dim(t, mod_display_text(f.group).c_str());
    }
    std::string from = std::string(tr("From")) + " " + package_title(f);
    if (f.package_version[0]) from += " " + mod_display_text(f.package_version);
    dim(t, from.c_str());
    if (f.author[0]) draw_linkified_mod_author(f.author, f.links, f.link_count, t);
    if (f.source_url[0]) draw_mod_source_link(f.source_label, f.source_url, t);
    if (const char* explanation = mod_tier_explanation(f.tier)) {
        np_text_wrapped(tier_colour(t, f.tier), tr(explanation));
        ImGui::Spacing();
    }
    if (f.description[0]) {
        np_text_wrapped(t->text, mod_display_text(f.description, true).c_str());
        ImGui::Spacing();
    }
    if (f.camera_input) camera_section(m, t, f);
    file_slots(m, t, f);
    // The text is shown whenever there is one; has_warning only decides its colour here, while in
    // the list it decides whether the "!" appears.
    if (f.warning[0]) {
        ImGui::Spacing();
        np_text_wrapped(f.has_warning ? t->warn : t->text_dim, mod_display_text(f.warning, true).c_str());
    }
    validation(m, t, f);
    feature_options(m, t, f);
}

}  // namespace

void draw_mod_features(LauncherModel* m, const LauncherTheme* t) {
    // The code below calls feature_count, feature_at and set_feature_enabled without null checks
    // of its own, so it depends on this guard.
    if (!m || !t || !mod_feature_interface(m->mods)) return;
    toolbar(m, t);
    // The list holds copies of the records, so switching a feature while the rows are drawn can't
    // disturb the loop. The call may also move selected_feature, so it has to come before both
    // panes.
    ModFeatureList list = mod_feature_list(m->mods, m->mod_search, &m->selected_feature);
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
    feature_list(m, t, list);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
    // Drawn after the list, so a row clicked in this frame already shows its details.
    feature_detail(m, t, list);
    ImGui::EndChild();
}
