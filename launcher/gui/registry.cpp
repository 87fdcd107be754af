/*
 * Ties panel ids to their draw functions and lays out the dashboard and the settings page from
 * them. A console's profile supplies lists of ids; find_composed turns an id into a table row if
 * the console lists it and the model makes it available, and the two page functions place the rows
 * found in ImGui child windows. Panels get the model and theme as arguments, but layout facts
 * reach them through the global flags, so a flag has to be set before the panel that reads it is
 * drawn.
 */
#include "launcher/gui/registry.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/gui/panels.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"

// The search stops at the row with the null id, so that row must stay last. The dashboard places
// panels by id, while draw_settings uses the column value to choose its side panels.
// avail_identity returns false, so "identity" in kPanelsDashboardNds is found here but then
// dropped by find_composed and takes no space.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The order inside a dashboard list has no effect, because draw_dashboard looks up each id by name
// and places it itself.
const char* const kPanelsDashboardCommon[] = {"game", "controller", nullptr};
const char* const kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
const char* const kPanelsDashboardN64[] = {"game", "controller", "tpak", nullptr};
const char* const kPanelsDashboardNds[] = {"game", "controller", "identity", nullptr};
// In the settings lists the order counts for the side panels, which are stacked as listed: here
// "system" comes above "solar". Video and audio have fixed places.
const char* const kPanelsSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPanelsSettingsN64[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsNds[] = {"video", "audio", "input", nullptr};
const char* const kPanelsSettingsSnes[] = {"video", "audio", "hotkeys", nullptr};
const char* const kPanelsSettingsNes[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsGenesis[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsGb[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsStub[] = {"video", "audio", "hotkeys", nullptr};
const char* const kPanelsControllerCommon[] = {"controller_config", nullptr};

bool g_game_fill_h = false;
bool g_save_fill_h = false;
bool g_settings_two_col = false;

const char* launcher_backend_name() { return "Dear ImGui"; }

const LauncherPanel* launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* id) {
    if (!id) return nullptr;
    for (const LauncherPanel* p = kPanelRegistry; p->id; ++p) {
        if (std::strcmp(p->id, id) == 0) return p;
    }
    return nullptr;
}

// Gives exactly 0 or 1. A null panel counts as unavailable, so the result of a failed search can
// be passed in directly.
int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model) {
    if (!panel) return 0;
    if (!panel->available) return 1;
    return panel->available(model) ? 1 : 0;
}

const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* model) {
    if (!list || !id) return nullptr;
    bool listed = false;
    for (const char* const* l = list; *l; ++l) {
        if (std::strcmp(*l, id) == 0) {
            listed = true;
            break;
        }
    }
    // An id the console does not list is dropped even when its panel exists: "save" with
    // kPanelsDashboardCommon gives null whatever the model says.
    if (!listed) return nullptr;
    const LauncherPanel* p = launcher_panel_find(id);
    return p && launcher_panel_available(p, model) ? p : nullptr;
}

namespace {

// Null is accepted, so the page functions can pass on a panel that find_composed did not return.
void draw_panel(const LauncherPanel* p, LauncherModel* model, const LauncherTheme* theme) {
    if (p && p->draw) p->draw(model, theme);
}

// The gap belongs to the panel: a missing one leaves no empty space behind.
void gap_then(const LauncherPanel* p, LauncherModel* model, const LauncherTheme* theme) {
    if (!p) return;
    ImGui::Dummy(ImVec2(0, theme->pad_x));
    draw_panel(p, model, theme);
}

const LauncherSystemProfile* profile_of(const LauncherModel* model) { return model ? model->profile : nullptr; }

// Narrow windows: every dashboard panel in one column.
void dashboard_one_column(LauncherModel* model, const LauncherTheme* theme, const LauncherPanel* const (&order)[5]) {
    bool first = true;
    for (const LauncherPanel* p : order) {
        if (!p) continue;
        // Spacing goes in front of every drawn panel but the first, so missing panels at the start
        // leave no gap at the top.
        if (!first) ImGui::Spacing();
        draw_panel(p, model, theme);
        first = false;
    }
}

}  // namespace

void draw_dashboard(LauncherModel* model, const LauncherTheme* theme, float width) {
    const LauncherSystemProfile* profile = profile_of(model);
    g_save_fill_h = false;
    if (!profile || !profile->dashboard_panels) {
        // The flags outlive the frame, so they are cleared on this exit too and do not keep the
        // layout of an earlier page.
        g_game_fill_h = false;
        return;
    }
    const char* const* list = profile->dashboard_panels;
    const LauncherPanel* game = find_composed(list, "game", model);
    const LauncherPanel* controller = find_composed(list, "controller", model);
    const LauncherPanel* save = find_composed(list, "save", model);
    const LauncherPanel* tpak = find_composed(list, "tpak", model);
    const LauncherPanel* identity = find_composed(list, "identity", model);

    // A width of 819 still gives one column. The panels are then stacked, so the game panel must
    // not claim the full height.
    if (width <= 819.0f) {
        g_game_fill_h = false;
        dashboard_one_column(model, theme, {game, controller, tpak, identity, save});
        return;
    }
    const float gap = theme->pad_x;
    // Each way out below has to pop this colour, the two early returns included; ImGui expects
    // pushes and pops to balance.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (save) {
        const int players = launcher_model_visible_player_count(model);
        g_game_fill_h = false;
        if (game) {
            begin_child_fit("dash_l", 400.0f);
            draw_panel(game, model, theme);
            end_child_fit();
            if (!controller) {
                ImGui::PopStyleColor();
                return;
            }
            ImGui::SameLine(0, gap);
        }
        // Up to two players, the right column grows with its content. With more, the controllers
        // scroll in a child of their own, so that the panels below them keep their place.
        if (players <= 2) {
            begin_child_fit("dash_r", 0.0f);
            draw_panel(controller, model, theme);
            gap_then(tpak, model, theme);
            gap_then(identity, model, theme);
            gap_then(save, model, theme);
            end_child_fit();
        } else {
            const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y);
            ImGui::BeginChild("dash_r", ImVec2(0, h), false, ImGuiWindowFlags_NoScrollbar);
            // Leaves 300 and one gap for what comes below: with 700 available and a gap of 16 the
            // controllers get 384. With 350 only 34 would be left, so the minimum of 100 applies.
            const float ctrl_h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap);
            ImGui::BeginChild("dash_ctrl", ImVec2(0, ctrl_h), false);
            draw_panel(controller, model, theme);
            ImGui::EndChild();
            gap_then(tpak, model, theme);
            gap_then(identity, model, theme);
            // Set just for this one draw call, since the save panel may fill the height only in
            // this layout.
            g_save_fill_h = true;
            gap_then(save, model, theme);
            g_save_fill_h = false;
            ImGui::EndChild();
        }
    } else {
        if (game) {
            // Without a save panel the left column runs to the bottom of the window, which a
            // height of 0 asks for, and the game panel learns it before it is drawn.
            g_game_fill_h = true;
            ImGui::BeginChild("dash_l", ImVec2(400.0f, 0.0f), false);
            draw_panel(game, model, theme);
            ImGui::EndChild();
            if (!controller) {
                ImGui::PopStyleColor();
                return;
            }
            ImGui::SameLine(0, gap);
        } else {
            g_game_fill_h = false;
        }
        ImGui::BeginChild("dash_r", ImVec2(0, 0), false);
        draw_panel(controller, model, theme);
        gap_then(tpak, model, theme);
        gap_then(identity, model, theme);
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
}

namespace {

// True when the model offers at least one of these video options. draw_settings then lets the
// video column grow with its rows instead of holding it at 240, so a new optional row needs its
// flag in this test. m must not be null, which draw_settings has checked.
bool video_panel_tall(LauncherModel* m) {
    return m->window_size_offered || launcher_model_renderer_offered(m) || m->supersampling_offered || m->aa_offered ||
           m->texture_filter_offered || m->screen_kind_offered || m->scanlines_offered || m->fmv_filter_offered ||
           m->interp_fps_offered || m->offers_skip_fmv || m->offers_perspective || m->rewind_offered ||
           (m->aspect_list && m->aspect_count > 0) || m->aspect_mask != 0 || m->shader_offered || m->filter_offered ||
           m->affine_filter_offered || m->frame_blend_offered || m->vsync_offered || m->run_ahead_offered ||
           m->integer_scale_offered || m->hdpack_offered || m->layout_count > 0;
}

}  // namespace

void draw_settings(LauncherModel* model, const LauncherTheme* theme) {
    if (!model) return;
    if (model->profile && model->profile->id && std::strcmp(model->profile->id, "snes") == 0) {
        ImGui::TextDisabled("Changes are saved when you press Play or close the launcher.");
        ImGui::Spacing();
    }
    const float gap = theme->pad_x;
    const float avail_w = ImGui::GetContentRegionAvail().x;
    // The width a column needs is measured with the current font, so a larger font turns to one
    // column sooner. If the label is 200 wide and the gap 16, a column needs 398, and two columns
    // start at an available width of 812, as (812 - 16) / 2 is 398.
    const float needed = ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap;
    const bool two = (avail_w - gap) / 2.0f >= needed;
    g_settings_two_col = two;
    const float col_w = two ? (avail_w - gap) / 2.0f : avail_w;

    const LauncherSystemProfile* profile = profile_of(model);
    const char* const* list = profile ? profile->settings_panels : nullptr;
    const bool psx = profile && profile->id && std::strcmp(profile->id, "psx") == 0;
    const LauncherPanel* video = find_composed(list, "video", model);
    const LauncherPanel* audio = find_composed(list, "audio", model);
    const LauncherPanel* hotkeys = find_composed(list, "hotkeys", model);

    const float left_x = ImGui::GetCursorPosX();
    const float top_y = ImGui::GetCursorPosY();
    float video_bottom = top_y;
    if (video) {
        // In one column the video panel takes its natural height; the fixed height applies only
        // beside another column and with no optional row.
        const bool fit = !two || video_panel_tall(model);
        if (fit) {
            begin_child_fit("set_l", col_w);
            draw_panel(video, model, theme);
            end_child_fit();
        } else {
            ImGui::BeginChild("set_l", ImVec2(col_w, 240.0f), false);
            draw_panel(video, model, theme);
            ImGui::EndChild();
        }
        // The item's rectangle is in screen coordinates, while SetCursorPos further down works
        // inside the window and counts scrolling. A bottom of 500 in a window at 100, scrolled by
        // 40, becomes 440. The value must be read right after the child ends, while the child is
        // still the last item.
        video_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }
    float right_x = left_x, right_bottom = top_y;
    bool has_audio_child = false;
    if (audio) {
        if (two && video) {
            ImGui::SameLine(0, gap);
        } else if (video) {
            ImGui::Dummy(ImVec2(0, gap));
        }
        // Read after SameLine or the gap, so it is the right column's edge with two columns and
        // the left edge with one.
        right_x = ImGui::GetCursorPosX();
        // The audio column is as tall as its rows: the panels under it (the BIOS row with a
        // refusal's reason) and the hotkeys below both columns then stay on a window of the
        // default size.
        begin_child_fit("set_r", col_w);
        draw_panel(audio, model, theme);
        end_child_fit();
        right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
        has_audio_child = true;
    }
    bool side_drawn = false;
    for (const char* const* l = list; l && *l; ++l) {
        const char* id = *l;
        if (!*id || !std::strcmp(id, "video") || !std::strcmp(id, "audio")) continue;
        // Hotkeys go below both columns at the end of the page, except for "psx", where they join
        // the side column.
        if (!psx && !std::strcmp(id, "hotkeys")) continue;
        const LauncherPanel* p = launcher_panel_find(id);
        if (!p || !launcher_panel_available(p, model)) continue;
        // A listed panel of another column is skipped here; "psx" hotkeys are let through although
        // their row says column 2.
        if (p->column != 1 && !(psx && !std::strcmp(id, "hotkeys"))) continue;
        if (has_audio_child) {
            char child_id[64];
            // Each panel needs a child id of its own, such as "set_r_system", because ImGui would
            // append to the same child if two shared one.
            std::snprintf(child_id, sizeof child_id, "set_r_%s", id);
            ImGui::SetCursorPos(ImVec2(right_x, right_bottom + gap));
            begin_child_fit(child_id, col_w);
            draw_panel(p, model, theme);
            end_child_fit();
            // Moves the bottom edge down, so the next side panel lands under this one.
            right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
            side_drawn = true;
        } else {
            draw_panel(p, model, theme);
        }
    }
    // The side panels were placed by hand, so the cursor is put back at the left edge below the
    // taller column: with bottoms at 420 and 560 and a gap of 16, the hotkeys start at 576.
    // Without side panels the normal flow already ends below both columns.
    if (side_drawn) ImGui::SetCursorPos(ImVec2(left_x, std::max(video_bottom, right_bottom) + gap));
    if (!psx && hotkeys) draw_panel(hotkeys, model, theme);
}
