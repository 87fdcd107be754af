/*
 * Draws a netplay chat panel with ImGui, the context menu on a player's name, and a small country
 * flag. Each frame draw_chat_panel() pulls the lines through the ChatPanelIo callbacks, leaves out
 * those of ignored players and passes an entered line to send_chat(). The edit buffer, last serial
 * and refocus flag belong to the caller and must survive between frames. The menu changes
 * moderation levels and fills the model's report fields.
 */
#include "launcher/netplay/chat_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/automation/automation.h"
#include "launcher/gui/emoji_text.h"
#include "launcher/gui/theme.h"
#include "launcher/model/model.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_records.h"
#include "launcher/netplay/np_draw.h"

namespace {

// The caller's input buffer must hold at least this many bytes, since ImGui is told this size.
constexpr size_t kChatInputSize = 256;

// Clears the edit field only when send returns 0. On failure, or without a send callback, the text
// stays for another try and failure_text goes to the status. A field of blanks sends nothing, but
// the trim has already emptied it.
void send_chat(LauncherModel* m, const ChatPanelIo& io, char* input, const char* failure_text) {
    const char* text = np_chat_trim(input);
    if (!*text) return;
    char stored[kEmojiRestoreSize];
    emoji_restore(text, stored);
    if (io.send && io.send(io.user_data, stored) == 0) {
        input[0] = '\0';
    } else {
        std::snprintf(m->netplay_status, sizeof m->netplay_status, "%s", failure_text);
    }
}

}  // namespace

// Trailing spaces are cut off in the buffer itself, leading ones are only skipped by the returned
// pointer: "  hi  " leaves "  hi" in input and returns "hit" without its last letter, that is
// "hi". Tabs are kept.
const char* np_chat_trim(char* input) {
    size_t len = std::strlen(input);
    while (len > 0 && input[len - 1] == ' ') input[--len] = '\0';
    const char* text = input;
    while (*text == ' ') ++text;
    return text;
}

void draw_chat_panel(LauncherModel* m, const LauncherTheme* theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text, char* input,
                     int* last_serial, bool* refocus) {
    ImGui::PushID(id);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme->highlight));
    ImGui::TextUnformatted(title);
    ImGui::PopStyleColor();
    ImGui::Spacing();

    float height = std::max(80.0f, ImGui::GetContentRegionAvail().y - 10 - ImGui::GetFrameHeight());
    ImGui::BeginChild("##chat_log", ImVec2(0, height), true);
    ImGui::PushTextWrapPos(0.0f);
    int n = io.count ? io.count(io.user_data) : 0;
    int serial = 0;
    if (n <= 0) np_text(theme->text_dim, empty_text);
    for (int i = 0; i < n && io.line_at; ++i) {
        NetplayChatLine line{};
        if (!io.line_at(io.user_data, i, &line)) continue;
        // Forces an end on each text, so a field the callback filled without a NUL cannot make
        // later reads run on.
        line.name[63] = line.message_id[39] = line.account_id[39] = line.text[255] = '\0';
        // Taken before the ignore test, so a hidden line also counts as new and scrolls the log.
        serial = line.serial;
        ImGui::PushID(i);
        if (line.is_system) {
            np_peer_text(theme->text_dim, line.text, 640);
        } else if (line.is_self || !recomp_moderation_is_ignored(line.account_id)) {
            np_peer_text(line.is_self ? theme->ok : theme->accent, line.name[0] ? line.name : "?", 128);
            // Must directly follow the name, because the menu attaches to the last item drawn.
            // PushID(i) keeps the menus of different lines apart.
            if (!line.is_self) np_player_menu(m, theme, line.account_id, line.name, line.message_id);
            ImGui::SameLine(0, 6);
            np_peer_text(theme->text, line.text, 640);
        }
        ImGui::PopID();
    }
    // Scrolling only when the last serial changes lets the user read back between messages. It has
    // to happen before EndChild(), while the log is the current window.
    if (serial != *last_serial) {
        ImGui::SetScrollHereY(1.0f);
        *last_serial = serial;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();

    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
    if (*refocus) {
        // Acts on the next widget, so it must precede the input field. Enter makes the field drop
        // focus, hence the flag set below for the following frame.
        ImGui::SetKeyboardFocusHere();
        *refocus = false;
    }
    bool entered = ImGui::InputTextWithHint("##chat_edit", hint, input, kChatInputSize,
                                            ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                            emoji_input_callback);
    if (entered) *refocus = true;
    ImGui::SameLine(0, 8);
    bool clicked = ImGui::Button(launcher_i18n_text("Send"), ImVec2(72, 0));
    if (entered || clicked) send_chat(m, io, input, failure_text);
    ImGui::PopID();
}

void np_player_menu(LauncherModel* m, const LauncherTheme* theme, const char* account_id, const char* name,
                    const char* message_id) {
    if (!m || m->netplay_mode != 2) return;
    if (!ImGui::BeginPopupContextItem("##player_menu")) return;
    np_peer_text(theme->text_dim, name && *name ? name : "Player", 96);
    ImGui::Separator();
    if (account_id && *account_id) {
        int level = recomp_moderation_level(account_id);
        // Level 0 is none, 1 ignored, 2 blocked. Without the disabling, a click here at level 2
        // would set 0 and lift the block.
        ImGui::BeginDisabled(level == 2);
        if (ImGui::MenuItem("Ignore Player", nullptr, level != 0))
            recomp_moderation_set(account_id, name, level == 0 ? 1 : 0);
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", level == 2 ? "Already blocked, which includes this"
                                               : "Hide their chat. They can still be in your lobby.");
        // Unblocking goes to 0 even for a player who was ignored before the block: 1, then 2, then
        // 0.
        if (ImGui::MenuItem("Block Player", nullptr, level == 2))
            recomp_moderation_set(account_id, name, level == 2 ? 0 : 2);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
        const RecompLauncherCNetplayCallbacks* np = m->netplay_on ? m->netplay : nullptr;
        if (message_id && *message_id && np && np->send_report) {
            ImGui::Separator();
            if (ImGui::MenuItem("Report Message...")) {
                // Copied into the model because the pointers may refer to the chat line being
                // drawn, which lasts only for one pass of the loop.
                std::snprintf(m->report_message_id, sizeof m->report_message_id, "%s", message_id);
                std::snprintf(m->report_target_name, sizeof m->report_target_name, "%s",
                              name && *name ? name : "Player");
                m->report_note[0] = '\0';
                m->report_error[0] = '\0';
                m->report_reason = 0;
                m->report_modal_open = true;
            }
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip(
                    "Send this line to the server's moderation queue. The server records what IT "
                    "relayed, not text from here.");
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Moderation list...")) m->moderation_open = true;
    } else {
        np_text(theme->text_dim, "Signed-out players cannot be ignored:");
        np_text(theme->text_dim, "there is no account to remember.");
    }
    ImGui::EndPopup();
}

void np_draw_country_flag(const LauncherTheme* theme, const char* code) {
    if (!code) return;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Rejects empty and one-letter codes; for an empty one the || stops before code[1] is read.
    if (!letter(code[0]) || !letter(code[1])) return;
    char a = static_cast<char>(code[0] & ~0x20);
    char b = static_cast<char>(code[1] & ~0x20);
    // With the directwrite backend a flag is drawn only if recomp_emoji_flags_has() knows the
    // pair; otherwise the letters appear, as in [US].
    bool backend = recomp_emoji_backend_available() && std::strcmp(recomp_emoji_backend_name(), "directwrite") != 0;
    if (backend || recomp_emoji_flags_has(a, b)) {
        // The two regional indicator symbols of the letters.
        char pair[9];
        for (int i = 0; i < 2; ++i) {
            // For U, 20 after A, this gives 0x1F1FA and the UTF-8 bytes F0 9F 87 BA. Each symbol
            // takes four bytes, so two and the NUL fill pair exactly.
            uint32_t cp = 0x1F1E6 + static_cast<uint32_t>((i ? b : a) - 'A');
            pair[i * 4 + 0] = static_cast<char>(0xF0 | (cp >> 18));
            pair[i * 4 + 1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            pair[i * 4 + 2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            pair[i * 4 + 3] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        pair[8] = '\0';
        char shown[32];
        emoji_display(pair, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme->text_dim));
        ImGui::Text("[%c%c]", a, b);
        ImGui::PopStyleColor();
    }
    // Keeps the caller's next widget on this line; the early returns skip it, so a missing flag
    // leaves no gap.
    ImGui::SameLine(0, 6);
}
