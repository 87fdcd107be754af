// Saves on the dashboard: the game password and battery save row, the memory card slots and the
// Transfer Pak ports.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/gui/panels/panel_rows.h"
#include "launcher/gui/panels/panels.h"

using namespace panel_rows;

namespace {

// The password edit state lives outside the model and lasts across frames. Edit copies the stored
// text into the buffer, Save commits the buffer to the model, and Cancel only drops the flag, so
// the model's text stays as it was until Save.
bool s_pw_editing = false;
char s_pw_buf[128];

// A kind of pak a port can hold. The body draws the contents of the port's panel, and a null body
// means that the port gets no panel at all.
struct PakKind {
    int kind;
    const char* label;
    void (*body)(LauncherModel*, const LauncherTheme&, int);
};

// The shown code maps a port to kind 1 when its Transfer Pak is enabled and to kind 0 otherwise,
// so both rows have to stay. The kind is matched by value, not by position in the table.
const PakKind kPakKinds[] = {
    {0, "None", nullptr},
    {1, "Transfer Pak", pak_body_transfer},
};

// Returns null for a kind that is not in the table, so the callers test the row before they look
// at its body.
const PakKind* pak_kind_row(int kind) {
    for (const PakKind& k : kPakKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// The product's reading of a Transfer Pak cartridge, as its inspection callback lays out the
// 152-byte record.
struct TpakReading {
    char title[64];
    char save_label[64];
    char game_id[20];
    int32_t colour_kind;  // 1..4: red, blue, yellow, green cartridge
};
// The reading is copied byte for byte, so the two sizes must agree: 64 + 64 + 20 + 4 = 152. A
// field added or resized on one side alone stops the build here.
static_assert(sizeof(TpakReading) == sizeof(TpakInfo));

// Copies the raw bytes into a properly typed local, then ends each text field by force. A field
// that fills its whole array would otherwise run on into the next one when it is read as a string.
TpakReading tpak_reading(const TpakInfo& info) {
    TpakReading r;
    std::memcpy(&r, info.bytes, sizeof r);
    r.title[sizeof r.title - 1] = '\0';
    r.save_label[sizeof r.save_label - 1] = '\0';
    r.game_id[sizeof r.game_id - 1] = '\0';
    return r;
}

// The sizes are tested along with the id because the callers divide by width and height to keep
// the picture's proportions.
bool texture_loaded(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

ImTextureID texture_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

// Size of the save file, or -1 when there is none. Only a regular file counts: a folder at the
// save path opens on Linux and reports a huge size, and is no save to import over or clear.
long save_file_size(const char* path) {
    // A null or empty path counts as no save, as do a failed lookup and a file that cannot be
    // opened. An existing empty file gives 0, which the battery row still treats as a save.
    if (!path || !*path) return -1;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || ec) return -1;
    FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
    return size;
}

// The save's file name shortened from the right with "…" until it fits `room` pixels.
std::string fit_name_right(const char* name, float room) {
    // Non-positive room returns the full name, the same as a name that already fits.
    if (room <= 0 || ImGui::CalcTextSize(name).x <= room) return name;
    size_t len = std::strlen(name);
    while (len > 0) {
        --len;
        // One byte is dropped per pass and the result is measured again with the ellipsis
        // attached, so the longest prefix that fits wins. If even the bare ellipsis is too wide,
        // it is returned anyway.
        std::string candidate = format_n(len + 8, "%.*s…", static_cast<int>(len), name);
        if (ImGui::CalcTextSize(candidate.c_str()).x <= room) return candidate;
    }
    return "…";
}

// Continues the current line at a point the given distance from the content's right edge. In a
// window narrower than that the offset becomes 0, which ImGui takes as "right after the previous
// item".
void right_aligned_at(float width_from_right) {
    ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - width_from_right));
}

void draw_password_row(LauncherModel* m, const LauncherTheme& theme) {
    const char* label = "Password";
    // The label is chosen in order: the model's password label, then its password name, then the
    // plain word. Null and empty both fall through to the next choice.
    if (m->password_label && *m->password_label) label = m->password_label;
    else if (m->password_name && *m->password_name) label = m->password_name;
    ImGui::AlignTextToFramePadding();
    text_colored(theme.text_dim, label);
    ImGui::SameLine(0, theme.pad_window);
    if (s_pw_editing) {
        // The field takes what is left after two 84-pixel buttons (168) and the two gaps before
        // them, but never less than 80 pixels.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * theme.pad_y));
        ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
        ImGui::SameLine(0, theme.pad_y);
        if (ImGui::Button(launcher_i18n_text("Save"), ImVec2(84, 30))) {
            launcher_model_password_commit(m, s_pw_buf);
            s_pw_editing = false;
        }
        ImGui::SameLine(0, theme.pad_y);
        if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
        return;
    }
    if (m->password_text[0]) ImGui::TextUnformatted(m->password_text);
    else text_colored(theme.text_dim, "(Not set)");
    right_aligned_at(84);
    if (ImGui::Button(launcher_i18n_text("Edit"), ImVec2(84, 30))) {
        // A stored password longer than the buffer is cut to 127 characters plus the terminator.
        std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
        s_pw_editing = true;
    }
}

// Clearing asks first: one ".bak" level would otherwise lose the save after an import.
void draw_clear_confirmation(LauncherModel* m, const char* save_name) {
    // The popup name must match the one given to OpenPopup, and both calls must run at the same
    // ImGui ID level, which is why the battery row makes both. This call returns false while the
    // popup is closed, and EndPopup may be called only when it returned true.
    if (!ImGui::BeginPopupModal("Clear save?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("Delete this save? A copy is kept as %s.bak.", save_name);
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button(launcher_i18n_text("Delete"), ImVec2(120, 30))) {
        launcher_model_clear_sram(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 30))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_battery_row(LauncherModel* m, const LauncherTheme& theme) {
    // The file is looked up again on each draw, so the row follows an import, a clear or a change
    // made outside the launcher without any cached state.
    long size = save_file_size(m->save_path);
    bool has_save = size >= 0;
    float row_right = ImGui::GetWindowContentRegionMax().x;
    ImGui::AlignTextToFramePadding();
    text_colored(theme.text_dim, launcher_i18n_text("Save"));
    ImGui::SameLine(76);
    const char* name = file_name_part(m->save_path);
    if (!has_save) {
        text_colored(theme.text_dim, "no save yet");
    } else {
        // The name may use the space up to the two buttons: 168 pixels for the pair, the gap
        // between them, and pad_x to keep the text off Import.
        float room = ImGui::GetContentRegionAvail().x - (theme.pad_y + 168) - theme.pad_x;
        ImGui::TextUnformatted(fit_name_right(name, room).c_str());
    }
    ImGui::SameLine(std::max(0.0f, row_right - 168 - theme.pad_y));
    if (ImGui::Button(launcher_i18n_text("Import"), ImVec2(84, 30)))
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* path) {
            // A null path leaves the save alone. The callback holds the model pointer by value, so
            // it does not depend on this function's locals.
            if (path) launcher_model_import_sram(m, path);
        });
    ImGui::SameLine(0, theme.pad_y);
    // Import stays usable without a save, but Clear needs a file to act on.
    ImGui::BeginDisabled(!has_save);
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(84, 30))) ImGui::OpenPopup("Clear save?");
    ImGui::EndDisabled();
    // Called on each draw, not just after the click, because an open modal has to be submitted
    // every frame.
    draw_clear_confirmation(m, name);
}

// Changes only the bytes a to z. The bytes of accented or non-Latin letters in a translated UTF-8
// label pass through untouched, and the locale plays no part.
std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void draw_picture_fitted(const LauncherTexture& t, float max_w, float max_h) {
    if (!texture_loaded(t)) {
        // A missing picture still takes up its full box, so what follows keeps its place.
        ImGui::Dummy(ImVec2(max_w, max_h));
        return;
    }
    // The smaller ratio wins, so the picture fits both ways without distortion. A 200 x 400
    // picture in an 88 x 112 box has ratios 0.44 and 0.28 and is drawn 56 x 112.
    float scale = std::min(max_w / t.width, max_h / t.height);
    ImGui::Image(texture_id(t), ImVec2(t.width * scale, t.height * scale));
}

}  // namespace

void draw_save_row(LauncherModel* m, const LauncherTheme& theme) {
    // Either password path brings up the password row. The battery row is a separate matter and
    // follows only when a save is offered, with a small gap between the two.
    if (m->password_text_path || m->password_file_path) {
        draw_password_row(m, theme);
        if (!m->save_offered) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (m->save_offered) draw_battery_row(m, theme);
}

// Save kind 2, the memory card layout, is available as it stands, while kind 1 also needs a save
// on offer. Any other kind has no save panel.
bool avail_save(const LauncherModel* m) {
    if (!m || !m->profile) return false;
    return m->profile->save_kind == 2 || (m->profile->save_kind == 1 && m->save_offered);
}

// Draws one slot from the cursor down: picture and labels side by side, then the block strip, then
// the buttons. The slot index goes straight into the settings arrays, so the caller must keep it
// in range.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& theme, int s) {
    bool fill = g_save_fill_h;
    bool enabled = m->settings.memcard_enabled[s] != 0;
    ImVec2 top = ImGui::GetCursorPos();
    float h = 108;
    if (fill) {
        // The picture may take half the width, at a height to width ratio of 41 to 37, and must
        // leave 110 pixels for what is below it. With 260 by 300 free, that is the lesser of 144
        // and 190, so 144 high and 130 wide. The clamp comes last, so 92 holds even when space is
        // short.
        h = std::min(ImGui::GetContentRegionAvail().x * 0.5f * 41 / 37, ImGui::GetContentRegionAvail().y - 110);
        h = std::clamp(h, 92.0f, 200.0f);
    }
    float box_w = h * 37 / 41;
    if (texture_loaded(g_memcard)) {
        box_w = h * g_memcard.width / g_memcard.height;
        ImGui::Image(texture_id(g_memcard), ImVec2(box_w, h));
    } else {
        ImGui::Dummy(ImVec2(box_w, h));
    }
    float right_x = top.x + box_w + 14;
    ImGui::SetCursorPos(ImVec2(right_x, top.y));
    // The checkbox writes to a copy and the model does the toggle. The rest of this frame still
    // draws with the state read at the top, and the new one shows on the next draw.
    bool checked = enabled;
    if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &checked)) launcher_model_toggle_memcard(m, s);
    const float name_y = top.y + ImGui::GetFrameHeight() + 10;
    ImGui::SetCursorPos(ImVec2(right_x, name_y));
    const char* path = m->settings.memcard_path[s];
    size_t len = std::strlen(path);
    // An empty path or one ending in a slash names no file, so the slot number stands in: slot
    // index 0 reads "Memory Card 1".
    bool unnamed = len == 0 || path[len - 1] == '/' || path[len - 1] == '\\';
    std::string name =
        unnamed ? format_n(40, "%s %d", launcher_i18n_text("Memory Card"), s + 1) : std::string(file_name_part(path));
    text_colored(enabled ? theme.accent : theme.text_dim, name.c_str());
    ImGui::SetCursorPos(ImVec2(right_x, name_y + ImGui::GetTextLineHeight() + 6));
    // Each of the low 15 bits stands for one block of the card, and the mask drops anything above
    // them. A value of 0x13 has bits 0, 1 and 4 set, so the label reads "3 / 15" and boxes 1, 2
    // and 5 are lit.
    unsigned mask = static_cast<unsigned>(launcher_model_memcard_blocks_used(m, s)) & 0x7FFFu;
    int used = 0;
    for (int i = 0; i < 15; ++i) used += (mask >> i) & 1u;
    text_colored(theme.text_dim, format_n(16, "%d / 15", used).c_str());

    // Placed from the saved top and picture height, because the cursor currently sits beside the
    // picture.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + h + 14));
    // A disabled slot is only faded to 40 percent; its buttons still work, so a card can be chosen
    // before the slot is enabled.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    // Fifteen boxes have fourteen gaps of 4 pixels, 56 in all. With 260 pixels free each box is
    // (260 - 56) / 15 = 13.6 wide, and it stops growing at 18.
    float b = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
    ImVec2 strip = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 15; ++i) {
        ImVec2 a(strip.x + i * (b + 4), strip.y);
        ImVec2 z(a.x + b, a.y + b);
        dl->AddRectFilled(a, z, ImGui::GetColorU32(col((mask >> i) & 1u ? theme.accent : theme.control)), 3);
        dl->AddRect(a, z, ImGui::GetColorU32(col(theme.border)), 3, 0, 1);
    }
    // Drawing on the draw list does not move the cursor, so this reserves the strip's area. The
    // lower limit of 1 covers windows so narrow that the box size drops to zero or below.
    ImGui::Dummy(ImVec2(std::max(1.0f, 15 * b + 56), std::max(1.0f, b)));
    // In fill mode the spacer takes the remaining height less the 32 pixels of the button row,
    // which pushes the buttons toward the bottom.
    ImGui::Dummy(ImVec2(0, fill ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16));
    float button_w = (ImGui::GetContentRegionAvail().x - theme.pad_y) / 2;
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(button_w, 32)))
        ui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                     [m, s](const char* chosen) {
                         if (chosen) launcher_model_set_memcard_path(m, s, chosen);
                     });
    ImGui::SameLine(0, theme.pad_y);
    if (ImGui::Button(launcher_i18n_text("New"), ImVec2(button_w, 32))) {
        PickRequest request;
        request.kind = 1;
        request.title = "Create new memory card";
        request.filters = {"*.mcd", "*.mcr", "*.mc"};
        request.filter_desc = "PS1 memory card (.mcd)";
        request.on_pick = [m, s](const char* chosen) {
            if (chosen) launcher_model_new_memcard(m, s, chosen);
        };
        ui_pick(m, std::move(request));
    }
    ImGui::PopStyleVar();
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    const LauncherSystemProfile* profile = m->profile;
    if (!profile || profile->save_kind != 2) {
        begin_child_fit("save", 0, true);
        eyebrow_tracked(launcher_i18n_text("SAVES"));
        draw_save_row(m, *theme);
        end_child_fit();
        return;
    }
    // A profile that states neither 1 nor 2 slots gets two.
    int n = (profile->memcard_slots == 1 || profile->memcard_slots == 2) ? profile->memcard_slots : 2;
    float g = theme->pad_y;
    float w = ImGui::GetContentRegionAvail().x;
    // Counts the 300-pixel columns that fit, adding one gap to the width because the last column
    // has none after it. With a gap of 10, a width of 610 gives 620 / 310 = 2, and 609 gives 1.
    int fit_300 = std::max(1, static_cast<int>(std::floor((g + w) / (g + 300))));
    float slot_w;
    int columns;
    if (fit_300 >= 2) {
        slot_w = 300;
        columns = 2;
    } else {
        slot_w = std::min(w, 300.0f);
        columns = std::max(1, std::min(n, static_cast<int>(std::floor((g + w) / (g + slot_w)))));
    }
    // Filling needs more than 180 pixels of height. The result goes back into the shared flag
    // because draw_memcard_slot reads it from there, and the flag is cleared after the loop so
    // that it holds for this draw only.
    bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180;
    g_save_fill_h = fill;
    for (int s = 0; s < n; ++s) {
        if (s > 0) {
            if (columns >= 2) ImGui::SameLine(0, g);
            else ImGui::Dummy(ImVec2(0, g));
        }
        // Only the outer child is transparent. The colour is popped as soon as that child has
        // begun, so the inner bordered one gets the normal background.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        std::string outer = format_n(16, "mcc%d", s), inner = format_n(16, "mcp%d", s);
        if (fill) {
            ImGui::BeginChild(outer.c_str(), ImVec2(slot_w, ImGui::GetContentRegionAvail().y), false);
            ImGui::PopStyleColor();
            ImGui::BeginChild(inner.c_str(), ImVec2(0, ImGui::GetContentRegionAvail().y), true,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            draw_memcard_slot(m, *theme, s);
            ImGui::EndChild();
            ImGui::EndChild();
        } else {
            begin_child_fit(outer.c_str(), slot_w, false);
            ImGui::PopStyleColor();
            begin_child_fit(inner.c_str(), 0, true);
            draw_memcard_slot(m, *theme, s);
            end_child_fit();
            end_child_fit();
        }
    }
    g_save_fill_h = false;
}

bool avail_tpak(const LauncherModel* m) {
    if (!m) return false;
    int ports = launcher_model_pak_ports(const_cast<LauncherModel*>(m));
    for (int p = 0; p < ports; ++p) {
        // Availability uses the same test as panel_tpak_draw: the port's kind must have a body.
        // Change the two together, or the page offers an empty panel.
        const PakKind* k = pak_kind_row(launcher_model_tpak_enabled(const_cast<LauncherModel*>(m), p) ? 1 : 0);
        if (k && k->body) return true;
    }
    return false;
}

void pak_body_transfer(LauncherModel* m, const LauncherTheme& theme, int p) {
    ImVec2 top = ImGui::GetCursorPos();
    float x0 = top.x + 88 + 12, y0 = top.y;
    draw_picture_fitted(g_tpak, 88, 112);
    const char* rom = m->settings.tpak_rom_path[p];
    bool has_cart = rom[0] != '\0';
    const TpakReading info = tpak_reading(m->tpak_info[p]);
    bool info_ok = m->tpak_info_ok[p] != 0;
    // Picks the cartridge picture. Index 0 stands for an empty port, a failed reading or a colour
    // outside 1 to 4, so the index stays within 0 to 4.
    int kind = (has_cart && info_ok && info.colour_kind >= 1 && info.colour_kind <= 4) ? info.colour_kind : 0;
    ImGui::SetCursorPos(ImVec2(x0, y0));
    draw_picture_fitted(g_cart[kind], 28, 28);

    // The row is at most 420 wide, and the picture column with its gap takes 100 of that. With 500
    // free, the buttons are 320 wide and the text 288, after 32 for the cartridge icon and its
    // gap.
    float d = std::min(ImGui::GetContentRegionAvail().x, 420.0f);
    float a = std::max(80.0f, d - 100);
    float text_w = a - 32;
    std::string first, second;
    const float* first_colour = theme.text_dim;
    if (has_cart) {
        first_colour = theme.text;
        // Without a good reading, or with a blank title, the ROM's file name stands in for the
        // title.
        first = (info_ok && info.title[0]) ? info.title : file_name_part(rom);
        if (info_ok && info.save_label[0] && info.game_id[0])
            second = format_n(160, "%s  ·  ID %s", info.save_label, info.game_id);
        else if (info_ok && info.save_label[0]) second = info.save_label;
        else second = "No save data";
    } else {
        first = "Empty";
        second = "No cartridge";
    }
    char shown[128];
    ImGui::SetCursorPos(ImVec2(x0 + 32, y0 + 2));
    elide_left(first.c_str(), text_w, shown, sizeof shown);
    text_colored(first_colour, shown);
    ImGui::SetCursorPos(ImVec2(x0 + 32, y0 + 2 + ImGui::GetTextLineHeight() + 4));
    elide_left(second.c_str(), text_w, shown, sizeof shown);
    text_colored(theme.text_dim, shown);

    ImGui::SetCursorPos(ImVec2(x0, y0 + 48));
    // The ports share button labels, so the port number keeps their ImGui IDs apart. Both ways out
    // of this function must pop it.
    ImGui::PushID(p);
    if (ImGui::Button(launcher_i18n_text(has_cart ? "Change cartridge..." : "Insert cartridge..."), ImVec2(a, 28)))
        ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                     [m, p](const char* path) {
                         if (path) launcher_model_set_tpak_rom(m, p, path);
                     });
    if (!has_cart) {
        ImGui::SetCursorPos(ImVec2(top.x, y0 + 122));
        ImGui::PopID();
        return;
    }
    ImGui::SetCursorPos(ImVec2(x0, y0 + 80));
    if (ImGui::Button(launcher_i18n_text("Remove"), ImVec2(a, 26))) {
        launcher_model_clear_tpak(m, p);
        // If the port reads as disabled after the clear, it is toggled back on. Removing the
        // cartridge thus leaves an empty Transfer Pak in the port, and the panel stays to take
        // another.
        if (!launcher_model_tpak_enabled(m, p)) launcher_model_toggle_tpak(m, p);
    }
    ImGui::SetCursorPos(ImVec2(top.x, y0 + 122));
    text_colored(theme.text_dim, launcher_i18n_text("Battery save"));
    const char* save = m->settings.tpak_save_path[p];
    char save_shown[160];
    elide_left(save[0] ? file_name_part(save) : "Default (runtime chooses)", d, save_shown, sizeof save_shown);
    ImGui::TextUnformatted(save_shown);
    float half = (d - theme.pad_y) / 2;
    if (ImGui::Button(launcher_i18n_text("Browse save..."), ImVec2(half, 26)))
        ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)", [m, p](const char* path) {
            if (path) launcher_model_set_tpak_save(m, p, path);
        });
    ImGui::SameLine(0, theme.pad_y);
    // An empty path stands for the default save, which is also how the line above recognises it.
    if (ImGui::Button(launcher_i18n_text("Use default"), ImVec2(half, 26))) launcher_model_set_tpak_save(m, p, "");
    ImGui::PopID();
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme) return;
    int ports[4];
    int count = 0;
    int port_count = launcher_model_pak_ports(m);
    for (int p = 0; p < port_count && count < 4; ++p) {
        const PakKind* k = pak_kind_row(launcher_model_tpak_enabled(m, p) ? 1 : 0);
        if (k && k->body) ports[count++] = p;
    }
    // Besides having nothing to draw, a count of 0 would give the clamp below an upper limit under
    // its lower one, which std::clamp does not allow.
    if (count == 0) return;
    float pad = theme->pad_x;
    float w = ImGui::GetContentRegionAvail().x;
    // Columns are at least 300 wide when there is room, and never more than there are ports. With
    // a width of 640 and a pad of 16, 656 / 316 gives 2 columns of 312 each.
    int c = std::clamp(static_cast<int>(std::floor((pad + w) / (300 + pad))), 1, count);
    float col_w = (w - (c - 1) * pad) / c;
    if (col_w < 1) col_w = w;
    for (int i = 0; i < count; ++i) {
        int p = ports[i];
        if (i > 0) {
            if (i % c == 0) ImGui::Dummy(ImVec2(0, pad));
            else ImGui::SameLine(0, pad);
        }
        const PakKind* k = pak_kind_row(launcher_model_tpak_enabled(m, p) ? 1 : 0);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        begin_child_fit(format_n(16, "pk%d", p).c_str(), col_w, false);
        ImGui::PopStyleColor();
        begin_child_fit(format_n(16, "pak%d", p).c_str(), 0, true);
        std::string head =
            format_n(96, "%s %d - %s", launcher_i18n_text("PLAYER"), p + 1, launcher_i18n_text(k->label));
        eyebrow_tracked(upper_ascii(head).c_str());
        k->body(m, *theme, p);
        end_child_fit();
        end_child_fit();
    }
}

// The ID pushed here does not contain the port, so a caller that draws several pickers in one
// window must give each its own ID scope.
void pak_kind_picker(LauncherModel* m, int port, float width) {
    int current = launcher_model_tpak_enabled(m, port) ? 1 : 0;
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", launcher_i18n_text(current ? "Transfer Pak" : "None"))) {
        for (const PakKind& k : kPakKinds)
            if (ImGui::Selectable(launcher_i18n_text(k.label), k.kind == current) && k.kind != current)
                launcher_model_toggle_tpak(m, port);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}
