// The dashboard's game panel: box art, the image's verification status and metadata, the
// browse buttons, the MSU-1 offer and the save row; the request builders through which every
// screen asks for a game image, a disc of a set or a BIOS image; the disc verdict block; and the
// ROM patch block of the Mods view.
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/gui/panels/panel_rows.h"
#include "launcher/gui/panels/panels.h"

using namespace panel_rows;

namespace {

// Red, green, blue and alpha as fractions of 1, roughly 241, 82, 82 in bytes. It is a four-float
// array like the theme colours, because VerdictLook keeps a plain pointer and text_colored reads
// four floats through it.
constexpr float kVerdictRed[4] = {0.945f, 0.322f, 0.322f, 1.0f};

// The size tests matter as much as the id: draw_box_art divides by the texture's height, and by
// its width when the art is too wide, so it must only run after this returns true.
bool texture_loaded(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// Accepts null and empty, so the result of getenv can be passed straight in. The error_code
// overload makes an unreadable path count as "no file" instead of throwing out of the frame.
bool is_regular_file(const char* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && !ec;
}

// Media kind 1 changes the panel in three places: art_height reserves more room, the verdict block
// replaces the status line, and the Region row leaves the metadata table. A model without a
// profile gets the plain layout.
bool verdict_profile(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }

// The profile's game-image filters, or none.
void profile_filters(const LauncherModel* m, const char* const** patterns, int* count, const char** desc) {
    // Both branches set all three outputs, since callers pass uninitialised locals. The null and 0
    // of the second branch make rom_pick_request add no filter.
    const LauncherSystemProfile* p = m->profile;
    if (p && p->file_patterns && p->file_pattern_count > 0) {
        *patterns = p->file_patterns;
        *count = p->file_pattern_count;
        *desc = p->file_filter_label;
    } else {
        *patterns = nullptr;
        *count = 0;
        *desc = nullptr;
    }
}

// Number of the selected disc of a set of more than one, else 0.
int numbered_disc(LauncherModel* m) {
    // A single image returns 0, which callers read as "leave the number out": the button then says
    // "Browse For ROM" instead of "Browse For ROM 2".
    if (launcher_model_disc_count(m) <= 1) return 0;
    return launcher_model_disc_number(m, launcher_model_disc_selected(m));
}

// Without a desktop file dialog the panel adds a line and the built-in browser's button.
bool offers_builtin_browser() { return g_native_picker_failed || !launcher_native_file_picker_available(); }

float art_height(LauncherModel* m, float available_h) {
    // The budget is the pixel height kept for everything under the art, so a row added to the
    // panel needs its share here. With 500 px available, a plain profile and a save row, it is 198
    // + 96 = 294 and the art gets 206. With a verdict profile and several discs it is 318 + 62 =
    // 380, and the remaining 120 is raised to the 140 minimum.
    float budget = verdict_profile(m) ? 318 : 198;
    if (offers_builtin_browser()) budget += 24;
    if (launcher_model_disc_count(m) > 1) budget += 62;
    if (m->save_offered) budget += 96;
    if (m->password_text_path) budget += 96;
    if (m->msu1_patch_pending) budget += 198;
    // The art gives way first: at the default window size on a 1280 x 800 screen the rows under it
    // (the save row last) must still fit the panel.
    return std::clamp(available_h - budget, 140.0f, 368.0f);
}

void draw_box_art(const LauncherTheme& theme, float w_avail, float art_h) {
    // Height leads and width follows from the aspect ratio; only art wider than the panel is
    // refitted by width. A 600 x 400 image at art_h 300 would be 450 wide, so in a 300 px panel it
    // becomes 300 x 200.
    float w = art_h * g_boxart.width / g_boxart.height;
    float h = art_h;
    if (w > w_avail) {
        w = w_avail;
        h = w_avail * g_boxart.height / g_boxart.width;
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w_avail - w) / 2);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_boxart.id)), p, ImVec2(p.x + w, p.y + h),
                        ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
    dl->AddRect(p, ImVec2(p.x + w, p.y + h), col32(theme.border), 4, 0, 1);
    // Draw list calls do not move the layout cursor, so this item reserves the area just painted.
    // Without it the next rows would be drawn over the art.
    ImGui::Dummy(ImVec2(w, h));
}

// Without box art: a cartridge drawn in a raised frame.
void draw_placeholder_art(const LauncherTheme& theme, float w_avail, float art_h) {
    // The frame is 0.72 as wide as it is high unless the panel is narrower; the height stays art_h
    // either way. At art_h 200 the frame is 144 wide and the cartridge body about 75 x 78.
    float f = std::min(w_avail, 0.72f * art_h);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w_avail - f) / 2);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + f, p.y + art_h), col32(theme.panel_raised), 6);
    dl->AddRect(p, ImVec2(p.x + f, p.y + art_h), col32(theme.border), 6, 0, 1);
    float cx = p.x + f / 2, cy = p.y + art_h / 2;
    float c = 0.52f * f, d = 1.04f * c;
    ImVec2 body_min(cx - c / 2, cy - d / 2), body_max(cx + c / 2, cy + d / 2);
    dl->AddRectFilled(body_min, body_max, col32(theme.accent_dim), 0.1f * c);
    for (int i = 0; i < 3; ++i) {
        // The three bars start at 0.2, 0.44 and 0.68 of the body's width and are 0.12 wide. The
        // last one ends at 0.8, which leaves equal margins on both sides.
        float x = body_min.x + (0.2f + 0.24f * i) * c;
        dl->AddRectFilled(ImVec2(x, body_min.y - 0.05f * d), ImVec2(x + 0.12f * c, body_min.y + 0.1f * d),
                          col32(theme.accent), 0.03f * c);
    }
    dl->AddRectFilled(ImVec2(body_min.x + 0.16f * c, body_min.y + 0.3f * d),
                      ImVec2(body_max.x - 0.16f * c, body_max.y - 0.16f * d), col32(theme.panel), 0.04f * c);
    ImGui::Dummy(ImVec2(f, art_h));
}

void draw_status_line(LauncherModel* m, const LauncherTheme& theme, float w_avail) {
    const char* noun = launcher_i18n_text(media_word(m));
    bool verified = launcher_model_rom_verified(m);
    std::string text;
    if (m->rom_selected) text = format_n(64, verified ? "%s verified" : "%s not recognized", noun);
    else text = format_n(64, "No %s loaded", noun);
    float line_h = ImGui::GetTextLineHeight();
    // The mark is counted as one line height wide, plus the 6 px gap that SameLine uses below. The
    // sum has to match what is drawn, or the line sits off centre.
    float width = line_h + 6 + ImGui::CalcTextSize(text.c_str()).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w_avail - width) / 2);
    state_mark(verified, &theme);
    ImGui::SameLine(0, 6);
    text_colored(verified ? theme.ok : theme.warn, text.c_str());
}

void draw_metadata(LauncherModel* m, const LauncherTheme& theme) {
    // The value column's width, known before the table has measured itself on its first frame: the
    // width left of the key column and the padding between the two.
    const float value_w = std::max(0.0f, ImGui::GetContentRegionAvail().x - 76 - 2 * ImGui::GetStyle().CellPadding.x);
    // A false return means the table was not opened, and EndTable must then not be called, hence
    // the early return.
    if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    auto row = [&](const char* key, const char* value) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        text_colored(theme.text_dim, launcher_i18n_text(key));
        ImGui::TableSetColumnIndex(1);
        // Sized from the model's own name buffer with 8 bytes to spare for the shortening mark.
        // The region text passes through the same buffer, so elide_left is given its size as the
        // limit.
        char shown[sizeof m->rom_display_name + 8];
        elide_left(value, value_w, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
    };
    // The region belongs to the product's own cartridge: it says which dump to look for, and it is
    // no claim about a chosen file the check did not recognise.
    const bool unrecognised = m->rom_selected && !launcher_model_rom_verified(m);
    // The Region row needs a plain profile and a non-empty region. It shows while nothing is
    // chosen or when the chosen file is verified, and disappears for a chosen file that is not.
    if (!verdict_profile(m) && m->region && *m->region && !unrecognised) row("Region", m->region);
    row("File", m->rom_display_name);
    ImGui::EndTable();
}

void draw_browse_buttons(LauncherModel* m, const LauncherTheme& theme, float w_avail) {
    const char* noun = launcher_i18n_text(media_word(m));
    const char* browse_for = launcher_i18n_text("Browse For");
    int disc = numbered_disc(m);
    std::string label =
        disc > 0 ? format_n(48, "%s %s %d", browse_for, noun, disc) : format_n(48, "%s %s", browse_for, noun);
    // format_n writes into its own buffer and returns a new string before label is assigned, so
    // label's old text may be used as an argument here.
    if (m->combine_sbi) label = format_n(48, "%s / SBI", label.c_str());
    if (ImGui::Button(label.c_str(), ImVec2(w_avail, 34))) {
        std::string title = disc > 0 ? format_n(64, "Select %s %d", noun, disc)
                                     : format_n(64, "Select %s%s", noun, m->combine_sbi ? " / SBI" : "");
        const char* const* patterns;
        int count;
        const char* desc;
        profile_filters(m, &patterns, &count, &desc);
        request_rom_picker(m, title.c_str(), patterns, count, desc, false);
    }

    // Everything below is the fallback. art_height uses the same test to reserve its 24 px, so the
    // two must stay in step.
    if (!offers_builtin_browser()) return;
    text_colored(theme.text_dim, g_native_picker_failed ? "The desktop file picker could not run."
                                                        : "No desktop file picker (zenity/kdialog) found.");
    std::string builtin = format_n(64, "%s %s (built-in)", browse_for, noun);
    if (ImGui::Button(builtin.c_str(), ImVec2(w_avail, 28))) {
        std::string title = format_n(64, "Select %s", noun);
        const char* const* patterns;
        int count;
        const char* desc;
        profile_filters(m, &patterns, &count, &desc);
        // Builds the same request as the button above but hands it to open_builtin_picker directly
        // instead of going through request_rom_picker and ui_pick. The callback therefore has to
        // be attached here.
        PickRequest request = rom_pick_request(m, title.c_str(), patterns, count, desc, false);
        request.on_pick = [m](const char* path) {
            if (path) launcher_model_set_rom(m, path);
        };
        open_builtin_picker(m, std::move(request));
    }
}

void draw_msu1_offer(LauncherModel* m, const LauncherTheme& theme, float w_avail) {
    ImGui::Dummy(ImVec2(0, 10));
    // Both colours are pushed before the child begins, because its background and border are
    // styled from them, and PopStyleColor(2) removes the pair after it has ended. Adding a push
    // means raising that count.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(theme.panel_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, col(theme.warn));
    // With this flag ImGui forwards the mouse wheel to the parent window, so the game panel still
    // scrolls while the pointer is over the offer.
    begin_child_fit("msu1_patch_block", w_avail, true, ImGuiWindowFlags_NoScrollWithMouse);
    text_colored(theme.warn, "MSU-1 patch available");
    const char* text = (m->msu1_offer_text && *m->msu1_offer_text)
                           ? m->msu1_offer_text
                           : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is "
                             "never modified)?";
    text_wrapped_colored(theme.text_dim, text);
    ImGui::Dummy(ImVec2(0, 8));
    float region_w = ImGui::GetContentRegionAvail().x;
    if (ImGui::Button(launcher_i18n_text("Patch ROM"), ImVec2(region_w, 32))) launcher_model_apply_msu1_patch(m);
    ImGui::Dummy(ImVec2(0, theme.gap_small));
    if (ImGui::Button(launcher_i18n_text("Skip (Play Unpatched)"), ImVec2(region_w, 32)))
        launcher_model_skip_msu1_patch(m);
    end_child_fit();
    ImGui::PopStyleColor(2);
}

// A verdict's untranslated text, colour and icon. It owns nothing: the pointers lead to literals,
// the theme and the global textures, so it is meant to be used within the frame that made it.
struct VerdictLook {
    const char* text;
    const float* colour;
    const LauncherTexture* icon;
};

VerdictLook verdict_look(const LauncherModel* m, const LauncherTheme& theme, bool chosen) {
    // This comes before the status test so that disc_info is not consulted while no disc is
    // chosen. Statuses 1 to 3 have their own look; every other value, 0 included, reads as not
    // recognized.
    if (!chosen) return {"No disc selected", theme.text_dim, &g_verdict_none};
    switch (m->disc_info.status) {
        case 1: return {"Disc verified", theme.ok, &g_verdict_ok};
        case 2: return {"Disc verified (warnings)", theme.warn, &g_verdict_warn};
        case 3: return {"Disc verification failed", kVerdictRed, &g_verdict_bad};
        default: return {"Disc not recognized", theme.warn, &g_verdict_none};
    }
}

void draw_disc_selection(LauncherModel* m, const LauncherTheme& theme) {
    text_colored(theme.text_dim, launcher_i18n_text("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    // Read once before the loop, so after a click the highlight stays on the old entry for the
    // rest of this frame and moves on the next. A negative index means no selection and gives an
    // empty preview.
    int selected = launcher_model_disc_selected(m);
    const char* preview = selected >= 0 ? launcher_model_disc_label(m, selected) : "";
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##disc_selection", preview)) {
        int count = launcher_model_disc_count(m);
        for (int i = 0; i < count; ++i) {
            // ImGui derives an item's id from its label, so the index is pushed to keep two discs
            // with the same label apart.
            ImGui::PushID(i);
            bool is_selected = i == selected;
            if (ImGui::Selectable(launcher_model_disc_label(m, i), is_selected)) launcher_model_select_disc(m, i);
            if (is_selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 10));
}

// Mark column: 1 passes, 0 fails, -1 no mark.
void checklist_row(const LauncherTheme& theme, const char* key, const char* value, int mark) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text_colored(theme.text_dim, launcher_i18n_text(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
    ImGui::TableSetColumnIndex(2);
    if (mark >= 0) state_mark(mark == 1, &theme);
}

void draw_checklist(LauncherModel* m, const LauncherTheme& theme, bool chosen) {
    if (!ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) return;
    // The column fits the translated "ISO header" plus 18 px but is at least 96 wide: a 70 px text
    // gives 96, a 100 px text gives 118.
    float key_w = std::max(96.0f, ImGui::CalcTextSize(launcher_i18n_text("ISO header")).x + 18);
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    const char* dash = "—";
    const RecompLauncherCDiscInfo& info = m->disc_info;
    // Until a disc is chosen each row shows a dash without a mark. Once one is, an empty serial
    // still shows the dash but with a failing mark, since the comparison turns into 0.
    checklist_row(theme, "Serial", chosen && info.serial[0] ? info.serial : dash, chosen ? info.serial[0] != 0 : -1);
    checklist_row(theme, "Region", chosen && info.region[0] ? info.region : dash, chosen ? info.region[0] != 0 : -1);
    checklist_row(theme, "ISO header", chosen ? launcher_i18n_text(m->disc_header_ok ? "OK" : "Mismatch") : dash,
                  chosen ? m->disc_header_ok != 0 : -1);
    const char* sbi = m->sbi_state == 2 ? "OK" : m->sbi_state == 1 ? "Missing" : "N/A";
    // State 2 passes and state 1 fails. State 0 shows N/A with no mark, so a disc for which the
    // file does not apply is not displayed as failing.
    int sbi_mark = m->sbi_state == 2 ? 1 : m->sbi_state == 0 ? -1 : 0;
    checklist_row(theme, "SBI File", chosen ? launcher_i18n_text(sbi) : dash, chosen ? sbi_mark : -1);
    if (m->netplay_on && chosen) {
        bool tracks_ok = info.netplay_ok != 0;
        // The track count is shown when there is one. With none, the row appears only if a detail
        // text exists, and the mark follows netplay_ok in both cases.
        if (m->disc_track_count > 0) {
            checklist_row(theme, "Tracks", format_n(16, "%d", m->disc_track_count).c_str(), tracks_ok);
        } else if (info.detail[0]) {
            checklist_row(theme, "Tracks", dash, tracks_ok);
        }
    }
    ImGui::EndTable();
}

}  // namespace

void draw_verdict_block(LauncherModel* m, const LauncherTheme& theme, float width) {
    bool chosen = m->rom_selected;
    VerdictLook look = verdict_look(m, theme, chosen);
    const char* text = launcher_i18n_text(look.text);
    // The icon is 1.35 text lines high and keeps its own proportions: with 20 px lines it is 27
    // high, and a 64 x 32 texture becomes 54 wide. Without a texture a square of that height is
    // assumed for centring.
    float icon_h = 1.35f * ImGui::GetTextLineHeight();
    bool icon_loaded = look.icon->id != 0 && look.icon->height > 0;
    float icon_w = icon_loaded ? icon_h * look.icon->width / look.icon->height : icon_h;
    float line_w = icon_w + 6 + ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - line_w) / 2));
    if (icon_loaded) {
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(look.icon->id)), ImVec2(icon_w, icon_h));
    } else if (chosen) {
        state_mark(m->disc_info.status == 1, &theme);
    } else {
        ImGui::Dummy(ImVec2(icon_w, icon_h));
    }
    ImGui::SameLine(0, 6);
    text_colored(look.colour, text);
    ImGui::Dummy(ImVec2(0, 8));
    if (launcher_model_disc_count(m) > 1) draw_disc_selection(m, theme);
    draw_checklist(m, theme, chosen);
    if (m->netplay_on && chosen && m->disc_info.detail[0] && !m->disc_info.netplay_ok) {
        ImGui::Dummy(ImVec2(0, 4));
        // The wrap position is a coordinate inside the window, not a width, so the cursor's x is
        // added to it.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        text_colored(theme.warn, m->disc_info.detail);
        ImGui::PopTextWrapPos();
    }
}

void draw_game_panel(LauncherModel* m, const LauncherTheme& theme, bool fill) {
    // The two ways of opening the child need their own way of closing it, so the test at the end
    // of the function must stay the same as this one. Filling takes all the space left; the other
    // variant fits its content.
    if (fill) ImGui::BeginChild("game", ImVec2(0, 0), true);
    else begin_child_fit("game", 0, true);
    float w_avail = ImGui::GetContentRegionAvail().x;
    // Measured before anything is drawn, because art_height expects the height of the whole panel
    // and subtracts the lower rows itself.
    float h_avail = ImGui::GetContentRegionAvail().y;
    float art_h = art_height(m, h_avail);
    if (texture_loaded(g_boxart)) draw_box_art(theme, w_avail, art_h);
    else draw_placeholder_art(theme, w_avail, art_h);
    ImGui::Dummy(ImVec2(0, 10));

    if (verdict_profile(m)) draw_verdict_block(m, theme, w_avail);
    else draw_status_line(m, theme, w_avail);
    ImGui::Dummy(ImVec2(0, 10));

    draw_metadata(m, theme);
    ImGui::Dummy(ImVec2(0, 12));
    draw_browse_buttons(m, theme, w_avail);
    if (m->error_text[0]) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w_avail);
        text_colored(theme.warn, m->error_text);
        ImGui::PopTextWrapPos();
    }
    if (m->msu1_patch_pending) draw_msu1_offer(m, theme, w_avail);
    if (m->save_offered || m->password_text_path || m->password_file_path) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Separator, col(theme.border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        draw_save_row(m, theme);
    }
    if (fill) ImGui::EndChild();
    else end_child_fit();
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    draw_game_panel(m, *theme, g_game_fill_h);
}

// Fills in everything but on_pick. Each caller attaches its own callback, which is how the same
// request serves the main image, one disc of a set and the built-in browser.
PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int pattern_count,
                             const char* pattern_desc, bool in_wizard) {
    PickRequest request;
    request.kind = 0;
    request.title = (title && *title) ? title : "Select game file";
    // A null pattern list ends the loop at once and null entries are skipped, so the output of
    // profile_filters can be passed on unchecked.
    for (int i = 0; patterns && i < pattern_count; ++i)
        if (patterns[i]) request.filters.emplace_back(patterns[i]);
    if (pattern_desc) request.filter_desc = pattern_desc;
    request.in_wizard = in_wizard;
    // The chosen image, else the hint; a chosen image that has gone still names its folder.
    const char* hint = std::getenv("RECOMP_DISC_HINT");
    if (m && is_regular_file(m->rom_path)) request.start_path = m->rom_path;
    else if (is_regular_file(hint)) request.start_path = hint;
    else if (m) request.start_path = m->rom_path;
    return request;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int pattern_count,
                        const char* pattern_desc, bool in_wizard) {
    PickRequest request = rom_pick_request(m, title, patterns, pattern_count, pattern_desc, in_wizard);
    // The callback keeps the bare model pointer, so the model must outlive the pick. A null path
    // leaves the current image as it is.
    request.on_pick = [m](const char* path) {
        if (path) launcher_model_set_rom(m, path);
    };
    ui_pick(m, std::move(request));
}

void request_disc_slot_picker(LauncherModel* m, int slot, const char* title, const char* const* patterns,
                              int pattern_count, const char* pattern_desc, bool in_wizard) {
    PickRequest request = rom_pick_request(m, title, patterns, pattern_count, pattern_desc, in_wizard);
    // The slot is captured by value, so the path goes to the disc the picker was opened for even
    // if another one is selected meanwhile. The start folder still comes from the model's current
    // image.
    request.on_pick = [m, slot](const char* path) {
        if (path) launcher_model_set_disc_path(m, slot, path);
    };
    ui_pick(m, std::move(request));
}

void request_bios_picker(LauncherModel* m, const char* title, bool in_wizard) {
    // Built by hand rather than through rom_pick_request, because it starts from the stored BIOS
    // path and should not fall back to the game image or its environment hint.
    PickRequest request;
    request.kind = 0;
    request.title = (title && *title) ? title : "Select BIOS file";
    request.filters = {"*.bin", "*.rom"};
    request.filter_desc = "BIOS image (.bin .rom)";
    if (m && m->settings.bios_path[0]) request.start_path = m->settings.bios_path;
    request.in_wizard = in_wizard;
    request.on_pick = [m](const char* path) {
        if (path) launcher_model_request_bios_path(m, path);
    };
    ui_pick(m, std::move(request));
}

void draw_rom_patch(LauncherModel* m, const LauncherTheme* theme_ptr) {
    if (!m || !theme_ptr) return;
    const LauncherTheme& theme = *theme_ptr;
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
    eyebrow_tracked(launcher_i18n_text("ROM PATCH"));
    // A local copy for ImGui to flip. The setting itself changes only through
    // launcher_model_toggle_rom_patch, and the box is read from it again on the next frame.
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    // Places Browse so that both buttons end at the right edge: 95 and 70 are their widths and 8
    // the gap. With the edge at 400, Browse covers 227 to 322 and Clear 330 to 400, so a changed
    // width must be changed here too.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 95 - 70 - 8);
    if (ImGui::Button(launcher_i18n_text("Browse..."), ImVec2(95, 28)))
        ui_pick_file(
            m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
            [m](const char* path) {
                if (path) launcher_model_set_rom_patch(m, path);
            },
            m->settings.rom_patch_path);
    ImGui::SameLine(0, 8);
    const char* patch = m->settings.rom_patch_path;
    ImGui::BeginDisabled(patch[0] == '\0');
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    elide_left(patch[0] ? patch : launcher_i18n_text("No patch selected"), ImGui::GetContentRegionAvail().x, shown,
               sizeof shown);
    text_colored(theme.text_dim, shown);
    // The line above may be shortened, so hovering gives the full path. It must directly follow
    // that text, as the tooltip belongs to the last item drawn.
    if (patch[0]) tooltip_on_hover(patch, true);
    // The note is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    if (m->rom_patch_note && *m->rom_patch_note) ImGui::TextWrapped("%s", m->rom_patch_note);
    if (m->rom_patch_status[0]) text_colored(theme.accent, m->rom_patch_status);
    ImGui::EndChild();
}
