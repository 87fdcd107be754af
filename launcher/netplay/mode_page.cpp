// The netplay mode page: two cards, LAN and direct IP or online, and the sign-in state under them.

#include <imgui.h>

#include <algorithm>
#include <string>

#include "launcher/gui/views.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/emoji.h"
#include "launcher/netplay/netplay_browser.h"
#include "launcher/netplay/netplay_records.h"
#include "launcher/netplay/np_connection.h"
#include "launcher/netplay/np_draw.h"
#include "launcher/netplay/view_common.h"

// Draws the choice between local and online play and turns a click into a mode number, a status
// text and a change of view. draw_netplay_mode_page pumps the transport before anything is drawn,
// so the sign-in state that online_card reads is up to date in the same frame. Both cards are
// drawn by np_mode_card, and both ways into the browser go through enter_browser, with mode 1 for
// LAN and 2 for online. The start time kept here outlives the frame, because the wait for the
// sign-in check is measured over many frames.
double quiet_signin_since = 0;

namespace {

constexpr float kCardHeight = 150.0f;
// How long the online card stays disabled while the check runs: a check first seen at 12.0 s
// blocks the card until 17.0 s, after which the player may go on without its result.
constexpr double kQuietSignInSeconds = 5.0;

constexpr const char* kChecking = "Checking your saved sign-in\xE2\x80\xA6";
constexpr const char* kGuestText =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
constexpr const char* kSignInText =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";

void enter_browser(LauncherModel* m, int mode, const char* status) {
    // With the flag cleared, draw_netplay connects and lists again on its next frame and drops the
    // old lobby selection; otherwise a change of mode would keep the earlier listing.
    m->np_browser_listing = 0;
    m->netplay_mode = mode;
    // connection_line in the browser knows the waiting text by its first word, "Connecting", and
    // clears or replaces it. A new waiting text must keep that word.
    np_set_text(m->netplay_status, status);
    launcher_model_set_view(m, kLauncherViewNetplay);
}

// The online card and the line under the cards, by the transport's sign-in state.
void online_card(LauncherModel* m, const LauncherTheme* t, float width) {
    const RecompLauncherCNetplayCallbacks* np = np_transport(m);
    void* u = np ? np->user_data : nullptr;
    // The sign-in card needs these three callbacks and an offer from the server; otherwise the
    // guest card is drawn. account_name and auth_error_text are optional and are tested where they
    // are used.
    const bool sign_in =
        np && np->auth_state && np->sign_in_offered && np->start_sign_in && np->sign_in_offered(u) != 0;
    if (!sign_in) {
        quiet_signin_since = 0;
        if (np_mode_card(t, "online", "Online Netplay", kGuestText, width, true))
            enter_browser(m, 2, "Connecting to lobby server\xE2\x80\xA6");
        return;
    }
    const int state = np->auth_state(u);
    bool enabled = true;
    const char* description = kSignInText;
    const char* checking_line = nullptr;
    if (state == 1) {
        const double now = ImGui::GetTime();
        // The time is taken on the first frame of the check alone; setting it on later frames
        // would restart the wait and the card would stay disabled.
        if (quiet_signin_since <= 0) quiet_signin_since = now;
        if (now - quiet_signin_since < kQuietSignInSeconds) {
            enabled = false;
            description = kChecking;
            checking_line = kChecking;
        } else {
            checking_line = "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.";
        }
    } else {
        quiet_signin_since = 0;
    }
    ImGui::BeginDisabled(!enabled);
    const bool clicked = np_mode_card(t, "online", "Online Netplay", description, width, true);
    ImGui::EndDisabled();
    if (clicked && enabled) {
        // State 2 goes straight to the browser. Any other state, including a check that outlasted
        // the wait, goes to the sign-in view.
        if (np->auth_state(u) == 2) enter_browser(m, 2, "Connecting to lobby server\xE2\x80\xA6");
        else launcher_model_set_view(m, kLauncherViewSignIn);
    }
    if (checking_line) {
        np_text(t->text_dim, checking_line);
    } else if (state == 2) {
        np_text(t->text_dim, "Signed in as");
        ImGui::SameLine(0, 6);
        const char* name = np->account_name ? np->account_name(u) : nullptr;
        np_peer_text(t->ok, name ? name : "", 128);
    } else if (state == 3) {
        const char* why = np->auth_error_text ? np->auth_error_text(u) : nullptr;
        std::string line = "Not signed in";
        // The dash is added only with a reason after it, so an empty reason leaves plain "Not
        // signed in".
        if (why && *why) line += std::string(" \xE2\x80\x94 ") + why;
        np_text_wrapped(t->warn, netplay_peer_text(line).c_str(), 760);
    }
}

}  // namespace

bool np_mode_card(const LauncherTheme* t, const char* id, const char* title, const char* description, float width,
                  bool primary) {
    ImGui::PushID(id);
    // Two positions are kept because SetCursorPos works in window coordinates and the draw list in
    // screen coordinates. The button moves the cursor, so the texts are placed from the saved one.
    const ImVec2 local = ImGui::GetCursorPos();
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    const ImVec2 bottom_right(top_left.x + width, top_left.y + kCardHeight);
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, kCardHeight));
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(top_left, bottom_right, theme_color_u32(hot ? t->panel_raised : t->panel), 10.0f);
    const float(&edge)[4] = !hot ? t->border : primary ? t->accent : t->focus;
    dl->AddRect(top_left, bottom_right, theme_color_u32(edge), 10.0f, 0, hot ? 2.0f : 1.0f);

    ImGui::SetCursorPos(ImVec2(local.x + 20, local.y + 18));
    np_text(primary ? t->highlight : t->text, title);
    ImGui::SetCursorPos(ImVec2(local.x + 20, local.y + 50));
    // The wrap position is a window coordinate, not a width: a 420 wide card wraps 392 from its
    // left edge, which leaves 372 for text starting at 20.
    ImGui::PushTextWrapPos(local.x + width - 28);
    np_text(t->text_dim, description);
    ImGui::PopTextWrapPos();
    ImGui::SetCursorPos(ImVec2(local.x, local.y + 164));
    ImGui::PopID();
    return clicked;
}

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    np_display_choice(m);
    if (const RecompLauncherCNetplayCallbacks* np = np_transport(m); np && np->pump) np->pump(np->user_data);

    const float avail = ImGui::GetContentRegionAvail().x;
    np_text(t->highlight, "NETPLAY");
    ImGui::Spacing();
    np_text_wrapped(t->text_dim, "How do you want to play? You can change this any time by coming back here.",
                    std::min(760.0f, avail));
    ImGui::Dummy(ImVec2(0, 18));

    // Two cards and the 24 between them must fit: 800 available gives 385 each, 794 in all.
    const float card_w = avail > 900 ? 420.0f : (avail - 30) / 2;
    const ImVec2 top = ImGui::GetCursorPos();
    if (np_mode_card(t, "lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they give you. No "
                     "account, no lobby server.",
                     card_w, false))
        enter_browser(m, 1, "");
    ImGui::SetCursorPos(ImVec2(top.x + card_w + 24, top.y));
    online_card(m, t, card_w);
    // The line under the online card starts 164 below the top, so 26 are left for it before the
    // content that follows.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 190));
}
