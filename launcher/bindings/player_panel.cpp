// The dashboard's player cards.
#include "launcher/bindings/player_panel.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/automation/automation.h"
#include "launcher/bindings/bridge_model.h"
#include "launcher/bindings/controller_view.h"
#include "launcher/bindings/pad_labels.h"
#include "launcher/gui/frame_state.h"
#include "launcher/gui/panels.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/netplay_records.h"
#include "launcher/platform/gamepads.h"

namespace {

using namespace bridge;
using namespace view_model;

// Draws the dashboard's grid of player cards with Dear ImGui. panel_controller_draw works out the
// columns and calls draw_player_panel for each visible player, which stacks title, picture, pad
// type row, source list, Configure button and status from top to bottom. Everything is read from
// the model anew on each draw, and clicks change it through model operations. Each pushed id,
// colour and child window has to be closed again before the next card, or the following cards
// would inherit it.
bool picture_usable(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// The seat shown in player 1's title while netplay is offered.
int netplay_seat(const LauncherModel* model) {
    const RecompLauncherCNetplayCallbacks* np = model->netplay;
    // Without callbacks or their user data there is nobody to ask, so the title shows seat 1.
    if (!np || !np->user_data) return 1;
    if (np->start_info) {
        NetplayMatchStart start{};
        if (np->start_info(np->user_data, &start) && start.pending) {
            // The seat comes from the first four bytes of rest, copied out because that field need
            // not be aligned for an integer. Positions count from 0, so 2 is shown as seat 3, and
            // a negative one falls through to the search by name.
            int32_t position = -1;
            std::memcpy(&position, start.rest, sizeof position);
            if (position >= 0) return position + 1;
        }
    }
    // The name in the model is preferred; the callback is asked only when that is empty, and a
    // null answer counts as no name.
    std::string name = netplay_name(model);
    if (name.empty() && np->get_player_name) {
        const char* n = np->get_player_name(np->user_data);
        name = n ? n : "";
    }
    if (!name.empty() && np->member_count && np->member_at) {
        const int count = np->member_count(np->user_data);
        for (int i = 0; i < count; ++i) {
            NetplayMember member{};
            // A member without a position takes its place in the list: at index 2 with position -1
            // the seat is 3. When two members share the name, the first one wins.
            if (np->member_at(np->user_data, i, &member) && name == member.name)
                return (member.position >= 0 ? member.position : i) + 1;
        }
    }
    if (np->is_host) np->is_host(np->user_data);  // asked, but seat 1 stands either way
    return 1;
}

const LauncherTexture& card_picture(LauncherModel* model, int i) {
    const LauncherSystemProfile* profile = model->profile;
    if (!profile || !profile->pad_picture_analog) return g_pad;
    // Without a table of pad types a keyboard player cannot choose Analog, so the card shows the
    // digital pad for it. Mode 2 is the "D-Pad" choice of the type row.
    const bool no_types = !profile->pad_types || profile->pad_type_count < 1;
    if ((source_kind(model, i) == kSourceKeyboard && no_types) || pad_mode(model, i) == 2) return g_pad_digital;
    return g_pad_analog;
}

void draw_picture(const LauncherTexture& picture, float width) {
    constexpr float kBoxW = 120.0f;
    constexpr float kBoxH = 78.0f;
    if (!picture_usable(picture)) {
        // The empty box keeps the picture's place in the card while no texture is usable.
        if (width > kBoxW) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - kBoxW) * 0.5f);
        ImGui::Dummy(ImVec2(kBoxW, kBoxH));
        return;
    }
    // The smaller ratio keeps the shape and fits both sides: a 240 by 100 picture is scaled by 0.5
    // to 120 by 50. A picture smaller than the box is enlarged the same way.
    const float scale = std::min(kBoxW / picture.width, kBoxH / picture.height);
    const ImVec2 size(picture.width * scale, picture.height * scale);
    if (width > size.x) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - size.x) * 0.5f);
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(picture.id)), size);
}

struct PadChoice {
    int id;
    const char* label;
};

void draw_pad_type_row(LauncherModel* model, const LauncherTheme& t, int i, float width) {
    // Holds at most 8 types; the loop below stops there, so a longer table from the profile cannot
    // overrun it.
    PadChoice choices[8];
    int k = 0;
    const LauncherSystemProfile* profile = model->profile;
    const bool table = profile && profile->pad_types && profile->pad_type_count >= 1;
    if (table) {
        for (; k < std::min(profile->pad_type_count, 8); ++k)
            choices[k] = {profile->pad_types[k].id, profile->pad_types[k].label};
    } else {
        choices[k++] = {1, "Analog"};
        choices[k++] = {2, "D-Pad"};
    }
    // The gaps of 4 are taken off first, so the buttons fill the row exactly: two buttons in 204
    // units are 100 wide each. There is at least one choice on both paths, so the division is
    // valid.
    const float w = (width - (k - 1) * 4.0f) / k;
    for (int c = 0; c < k; ++c) {
        if (c) ImGui::SameLine(0.0f, 4.0f);
        // The index as id keeps the buttons apart even if two types have the same label.
        ImGui::PushID(c);
        const bool chosen = choices[c].id == pad_mode(model, i);
        // Applies only to the built-in pair: a keyboard has no analog sticks, so Analog is greyed
        // out. It is not highlighted either, even when the model still has it as the mode.
        const bool locked = !table && source_kind(model, i) == kSourceKeyboard && choices[c].id == 1;
        // Each of the three branches pushes exactly four colours, matching the single pop of four
        // after the button.
        if (chosen && !locked) {
            ImGui::PushStyleColor(ImGuiCol_Button, theme_color(t.accent));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(t.accent));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color(t.accent));
            ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t.on_accent));
        } else if (locked) {
            ImGui::PushStyleColor(ImGuiCol_Button, theme_color(t.control));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(t.control));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color(t.control));
            ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t.text_dim));
        } else {
            ImGui::PushStyleColor(ImGuiCol_Button, theme_color(t.control));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(t.control_hover));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color(t.accent));
            ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t.text));
        }
        if (locked) ImGui::BeginDisabled();
        if (ImGui::Button(choices[c].label, ImVec2(w, 28.0f)) && !locked)
            launcher_model_set_pad_mode(model, i, choices[c].id);
        if (locked) ImGui::EndDisabled();
        ImGui::PopStyleColor(4);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

void draw_status(LauncherModel* model, const LauncherTheme& t, int i, float half) {
    // Tells whether a source is chosen, not whether a device is attached: a gamepad player whose
    // controller is unplugged still reads "connected".
    const bool assigned = source_kind(model, i) != kSourceNone;
    const char* text = launcher_i18n_text(assigned ? "connected" : "not assigned");
    const float text_w = ImGui::CalcTextSize(text).x;
    const ImVec2 start = ImGui::GetCursorPos();
    // Centres dot and text in the space beside the button; 18 is the dot's 10 plus the gap of 8,
    // and 32 is the height of the Configure button on the same row.
    ImGui::SetCursorPos(ImVec2(start.x + std::max(0.0f, (half - (text_w + 18.0f)) * 0.5f),
                               start.y + (32.0f - ImGui::GetTextLineHeight()) * 0.5f));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 centre(at.x + 5.0f, at.y + ImGui::GetTextLineHeight() * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float* colour = assigned ? t.ok : t.text_dim;
    if (assigned) {
        dl->AddCircleFilled(centre, 5.0f, theme_color_u32(t.ok));
    } else {
        dl->AddCircle(centre, 5.0f, theme_color_u32(t.text_dim), 0, 1.5f);
    }
    // Drawing through the draw list does not move the cursor, so this reserves the dot's width
    // before the text follows.
    ImGui::Dummy(ImVec2(10.0f, ImGui::GetTextLineHeight()));
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::TextColored(ImVec4(colour[0], colour[1], colour[2], colour[3]), "%s", text);
}

}  // namespace

void draw_player_panel(LauncherModel* model, const LauncherTheme* theme, int i, float width) {
    if (!model || !theme) return;
    const LauncherTheme& t = *theme;
    char id[32];
    std::snprintf(id, sizeof id, "player%d", i);
    // The cards repeat the same widget labels, such as "##src" and "Configure", so the player
    // index has to be part of their ids.
    ImGui::PushID(i);
    begin_child_fit(id, width, true);
    // Measured inside the child window, so its padding is already taken off; the rows below use
    // this width and not the one passed in.
    const float w = ImGui::GetContentRegionAvail().x;

    char title[96];
    if (i == 0 && netplay_enabled(model)) {
        std::snprintf(title, sizeof title, "%s %d / %s", launcher_i18n_text("PLAYER"), netplay_seat(model),
                      launcher_i18n_text("NETPLAY"));
    } else {
        std::snprintf(title, sizeof title, "%s %d", launcher_i18n_text("PLAYER"), i + 1);
    }
    eyebrow_tracked(title);
    draw_picture(card_picture(model, i), w);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    if (pad_mode_row_offered(model)) draw_pad_type_row(model, t, i, w);

    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##src", launcher_i18n_text(launcher_model_player_src_label(model, i)))) {
        draw_source_selectables(model, i);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // Button, gap and status together fill the row, as the gap is the same pad_y that is
    // subtracted here.
    const float half = (w - t.pad_y) / 2.0f;
    if (ImGui::Button(launcher_i18n_text("Configure"), ImVec2(half, 32.0f))) launcher_model_open_config(model, i);
    ImGui::SameLine(0.0f, t.pad_y);
    draw_status(model, t, i, half);
    // Pak ports are counted from the first player, so with 2 ports only the first two cards get a
    // picker.
    if (i < launcher_model_pak_ports(model)) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        pak_kind_picker(model, i, w);
    }
    end_child_fit();
    ImGui::PopID();
}

void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme) {
    if (!model || !theme || model->controller_panel_hidden) return;
    const int n = std::clamp(launcher_model_visible_player_count(model), 1, 8);
    const float g = theme->pad_x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Each card wants 300 plus a gap, and adding one gap to the total makes up for the last card
    // needing none. With 1000 available and a gap of 20, 1020 / 320 gives 3 columns of 320; with
    // two players the limit n gives 2 columns of 490.
    const int columns = std::clamp(static_cast<int>((avail + g) / (300.0f + g)), 1, n);
    float w = (avail - (columns - 1) * g) / columns;
    // In a very narrow window the gap arithmetic can leave almost nothing or a negative width, so
    // the card takes what is available.
    if (w < 1.0f) w = avail;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            // The first card of a row starts on a new line after a vertical gap; the others
            // continue on the same line.
            if (i % columns == 0) {
                ImGui::Dummy(ImVec2(0.0f, g));
            } else {
                ImGui::SameLine(0.0f, g);
            }
        }
        char id[16];
        std::snprintf(id, sizeof id, "pc%d", i);
        // The outer child only groups the card for the layout, so its background is made
        // transparent.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        begin_child_fit(id, w, false);
        draw_player_panel(model, theme, i, w);
        end_child_fit();
        ImGui::PopStyleColor();
    }
}
