// The view router: one whole launcher frame with background, header, the body of the model's
// view, footer and the launcher's modals.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/automation/automation.h"
#include "launcher/gui/backend.h"
#include "launcher/gui/emoji_text.h"
#include "launcher/gui/frame_state.h"
#include "launcher/gui/modals.h"
#include "launcher/gui/registry.h"
#include "launcher/gui/views.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/np_connection.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

const LauncherSystemProfile* profile_of(const LauncherModel* m) { return m->profile; }

// Paints on the background list, behind every window, and puts the scanlines on the foreground
// list, above them all. The full-size window in draw_ui has no background of its own, or it would
// cover the gradient.
void draw_background(const LauncherTheme* t) {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float mid = size.y * 0.42f;
    const ImU32 bg = theme_color_u32(t->bg), bg2 = theme_color_u32(t->bg2);
    // Corner colours go clockwise from the top left. Both rectangles have bg2 at mid, so they join
    // without a seam: at height 1000 the peak is at 420.
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(size.x, mid), bg, bg, bg2, bg2);
    dl->AddRectFilledMultiColor(ImVec2(0, mid), size, bg2, bg2, bg, bg);
    const ImU32 band = theme_color_u32(t->accent, 0.1f), clear = theme_color_u32(t->accent, 0.0f);
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(size.x, 90.0f), band, band, clear, clear);
    if (t->scanlines) {
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImU32 line = theme_color_u32(t->scanline);
        for (float y = 0; y < size.y; y += 3.0f) fg->AddRectFilled(ImVec2(0, y), ImVec2(size.x, y + 1.0f), line);
    }
}

// The view "< Back" leads to.
int back_target(int view) { return view == 3 || view == 9 ? 8 : 0; }

void header_buttons(LauncherModel* m, const LauncherTheme* t, float top) {
    const float right = ImGui::GetWindowContentRegionMax().x;
    const ImVec2 size(110, 34);
    const int view = m->view;
    if (view == 0) {
        struct Entry {
            const char* label;
            int target;
        } entries[4];
        int n = 0;
        entries[n++] = {"Settings", 1};
        if (m->mods) entries[n++] = {"Mods", 4};
        if (m->assist_offered) entries[n++] = {"Assist Tools", 5};
        if (m->credits_text && *m->credits_text) entries[n++] = {"Credits", 6};
        // n buttons have n - 1 gaps, so four take 4 * 110 + 3 * 6 = 458 and the last one ends at
        // the right edge.
        float x = right - (float(n) * size.x + float(n - 1) * 6.0f);
        for (int i = 0; i < n; ++i) {
            ImGui::SetCursorPos(ImVec2(x, top + 6));
            if (ImGui::Button(tr(entries[i].label), size)) launcher_model_set_view(m, entries[i].target);
            x += size.x + 6.0f;
        }
        return;
    }
    if (view == 7) {
        const char* word = "LOBBY";
        const ImVec2 ts = ImGui::CalcTextSize(word);
        ImGui::SetCursorPos(ImVec2(right - ts.x, top + 6 + (34 - ts.y) * 0.5f));
        ImGui::TextColored(theme_color(t->highlight), "%s", word);
        return;
    }
    float x = right - size.x;
    if ((view == 3 || view == 8) && launcher_netplay_available(m)) {
        const char* name = np_effective_name(m);
        char shown[96];
        if (name && *name) {
            emoji_display(name, shown, sizeof shown);
        } else {
            std::snprintf(shown, sizeof shown, "%s", tr("Set player name"));
        }
        ImGui::SetCursorPos(ImVec2(x - 6 - 170, top + 6));
        // The label can be a player's own text, so an ID scope keeps a name such as "< Back" from
        // sharing the ID of the real Back button.
        ImGui::PushID("np_name");
        if (ImGui::Button(shown, ImVec2(170, 34))) np_open_name_modal(m);
        ImGui::PopID();
    }
    ImGui::SetCursorPos(ImVec2(x, top + 6));
    if (ImGui::Button(tr("< Back"), size)) launcher_model_set_view(m, back_target(view));
}

void draw_header(LauncherModel* m, const LauncherTheme* t) {
    const float top = ImGui::GetCursorPosY();
    const float left = ImGui::GetCursorPosX();
    // Expected height of the title plus the second line, used to centre the picture before the
    // text is drawn. With a font of 18 and a spacing of 8 it is 27.9 + 8 + 18 = 53.9.
    const float block_h = ImGui::GetFontSize() * 1.55f + ImGui::GetStyle().ItemSpacing.y + ImGui::GetTextLineHeight();
    float text_x = left;
    if (g_brand.id) {
        const LauncherSystemProfile* p = profile_of(m);
        const bool own = p && p->brand_picture && *p->brand_picture;
        // An own picture is scaled to a height of 32 and at most 130 wide: 200 by 50 gives 128,
        // while 400 by 50 would give 256 and is capped. The height test keeps the division from
        // zero.
        const float bw =
            own && g_brand.height > 0 ? std::min(130.0f, float(g_brand.width) * 32.0f / float(g_brand.height)) : 44.0f;
        const float bh = own ? 32.0f : 33.0f;
        ImGui::SetCursorPos(ImVec2(left, top + (block_h - bh) * 0.5f));
        image_fit(g_brand, bw, bh);
        text_x = left + bw + 12.0f;
    }
    ImGui::SetCursorPos(ImVec2(text_x, top));
    // The group keeps the second line at text_x; without it that line would return to the left
    // margin, under the picture.
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title ? m->title : "");
    // The scale belongs to the window and would enlarge all the text that follows, including the
    // header buttons.
    ImGui::SetWindowFontScale(1.0f);
    if (g_wordmark.id) {
        ImGui::Dummy(ImVec2(0, 2));
        image_fit(g_wordmark, 240, 20);
    } else if (m->system_name && *m->system_name) {
        ImGui::TextColored(theme_color(t->text_dim), "%s", m->system_name);
    }
    ImGui::EndGroup();
    // Read before header_buttons moves the cursor. The taller of text block and button row decides
    // where the separator goes.
    const float bottom = std::max(ImGui::GetCursorPosY(), top + 6 + 34 + ImGui::GetStyle().ItemSpacing.y);
    header_buttons(m, t, top);
    ImGui::SetCursorPos(ImVec2(left, bottom));
}

void draw_separator(const LauncherTheme* t) {
    // ImGui adds ItemSpacing.y after each item, so subtracting it leaves a true gap of 8.
    ImGui::Dummy(ImVec2(0, 8.0f - ImGui::GetStyle().ItemSpacing.y));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 l = theme_color_u32(t->highlight, 0.9f), r = theme_color_u32(t->highlight, 0.15f);
    // Widest first; where all three overlap the alphas add up to about 0.1. The glow covers just
    // the left half, where the line is strongest.
    const float glow[3][2] = {{6, 0.05f / 3}, {4, 0.10f / 3}, {2, 0.15f / 3}};
    for (const auto& g : glow) {
        dl->AddRectFilled(ImVec2(at.x - g[0], at.y - g[0]), ImVec2(at.x + w * 0.5f + g[0], at.y + 2 + g[0]),
                          theme_color_u32(t->highlight, g[1]), g[0]);
    }
    dl->AddRectFilledMultiColor(at, ImVec2(at.x + w, at.y + 2), l, r, r, l);
    ImGui::Dummy(ImVec2(w, 2));
    ImGui::Dummy(ImVec2(0, 12.0f - ImGui::GetStyle().ItemSpacing.y));
}

void draw_credits(LauncherModel* m, const LauncherTheme* t) {
    begin_child_fit("credits_page", 0.0f, true);
    eyebrow_tracked("CREDITS");
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t->text));
    const char* text =
        m->credits_text && *m->credits_text ? m->credits_text : "Credits have not been supplied for this title.";
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    end_child_fit();
}

void draw_controller_view(LauncherModel* m, const LauncherTheme* t) {
    const LauncherSystemProfile* p = profile_of(m);
    const LauncherPanel* panel = find_composed(p ? p->controller_panels : nullptr, "controller_config", m);
    if (panel && panel->draw) panel->draw(m, t);
}

// The same numbers are tested in header_buttons and back_target, so a renumbered view must change
// in all three. An unknown number leaves the body empty, but the header's Back still leads to 0.
void draw_body(LauncherModel* m, const LauncherTheme* t, float width) {
    switch (m->view) {
        case 0: draw_dashboard(m, t, width); break;
        case 1: draw_settings(m, t); break;
        case 2: draw_controller_view(m, t); break;
        case 3: draw_netplay(m, t); break;
        case 4: draw_mods_view(m, t); break;
        case 5: draw_assist_tools(m, t); break;
        case 6: draw_credits(m, t); break;
        case 7: draw_lobby(m, t); break;
        case 8: draw_netplay_mode_page(m, t); break;
        case 9: draw_sign_in(m, t); break;
        default: break;
    }
}

}  // namespace

// Expects an open window, which draw_ui provides. lobby_follow_up runs before the header and body,
// so what it changes in the model shows in this same frame.
void draw_ui_contents(LauncherModel* model, const LauncherTheme* theme, float width) {
    draw_background(theme);
    lobby_follow_up(model);
    draw_header(model, theme);
    draw_separator(theme);
    // Keeps 92 units for the footer: 500 left gives a body of 408. Below 172 the minimum of 80
    // wins and the footer is pushed down.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(0, body_h), false);
    draw_body(model, theme, width);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    draw_footer(model, theme);
    // Drawn after the body child has closed, so popup IDs made at this level belong to the main
    // window and not to the child.
    draw_setup_wizard_modal(model, theme);
    draw_modals(model, theme);
}

void draw_ui(LauncherModel* model, const LauncherTheme* theme, float width) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // Without NoBringToFrontOnFocus a click on this full-size window would raise it over other
    // windows.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##launcher", nullptr, flags);
    draw_ui_contents(model, theme, width);
    ImGui::End();
}
