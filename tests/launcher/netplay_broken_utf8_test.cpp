// Broken UTF-8 from other players: every kind of sequence no encoder writes is shown, and stored
// in moderation.ini, as one U+FFFD, in every place that shows or keeps a peer's text.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fixture/imgui_frame.h"
#include "fixture/test_folder.h"
#include "launcher/gui/modals.h"
#include "launcher/gui/views.h"
#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/emoji.h"
#include "launcher/netplay/lobby_view.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_browser.h"
#include "launcher/netplay/netplay_modals.h"
#include "netplay_fake.h"

namespace {

namespace fs = std::filesystem;

struct Kind {
    const char* what;
    std::string bytes;
};

// Each entry is one malformed sequence whatever its length, so it must turn into one U+FFFD and
// not one per byte. C0 AF spells 0x2F in two bytes where one is enough; F4 90 80 80 is the first
// value above the limit of U+10FFFF.
const Kind kKinds[] = {
    {"overlong form of '/'", "\xC0\xAF"},
    {"surrogate U+D800", "\xED\xA0\x80"},
    {"code point U+110000", "\xF4\x90\x80\x80"},
    {"lead byte F5", "\xF5\x80\x80\x80"},
    {"lead byte FF", "\xFF"},
};

const std::string kReplacement = "\xEF\xBF\xBD";

// A netplay world with an empty moderation list.
struct Screen : NetplayWorld {
    ImGuiFrameFixture fx;
    // The moderation list is process-wide. Without this load, the entry that moderation_list()
    // stores for acc-peer would still be there when chat() draws a line from the same account.
    Screen() { recomp_moderation_load(pelmarine::test::fresh_test_folder("broken_utf8").c_str()); }
    // Two frames: modals open on the first and draw on the second.
    std::string frames(const std::function<void()>& draw) {
        fx.frame_with_popups(draw);
        return fx.frame_with_popups(draw);
    }
};

// What one place shows (or keeps) of a peer whose name or text is `peer`.
using View = std::function<std::string(const std::string& peer)>;

std::string lobby_seat(const std::string& peer) {
    Screen w;
    w.net.members = {member(0, "Hostess", true, true), member(1, peer.c_str(), false, false)};
    return w.frames([&] { draw_lobby(w.m(), &w.theme); });
}

// The peer's name sits inside a longer sentence here, so the cleaning has to cover the whole
// status line and not only the fields that hold names.
std::string lobby_status_line(const std::string& peer) {
    Screen w;
    w.net.members = {member(0, "Me", true, true)};
    put(w.model->netplay_status, ("Could not ask " + peer + " to swap seats.").c_str());
    return w.frames([&] { draw_lobby(w.m(), &w.theme); });
}

std::string swap_request(const std::string& peer) {
    Screen w;
    w.net.members = {member(0, "Me", true, true)};
    w.net.swap_pending = true;
    w.net.pending_swap_name = peer;
    return w.frames([&] { draw_lobby(w.m(), &w.theme); });
}

std::string chat(const std::string& name, const std::string& text) {
    Screen w;
    w.net.lobby_chat = {chat_line(name.c_str(), text.c_str(), 1, "acc-peer")};
    char input[256] = "";
    // Starts below the serial of the one chat line, which is 1, so the panel has not seen that
    // line yet. It lives outside the lambda so that both frames share it.
    int serial = -1;
    bool refocus = false;
    ChatPanelIo io{&w.net, w.net.table.lobby_chat_send, w.net.table.lobby_chat_count, w.net.table.lobby_chat_line_at};
    return w.frames([&] {
        draw_chat_panel(w.m(), &w.theme, io, "lobby_chat", "CHAT", "Say hello", "Message", "Chat is off.", input,
                        &serial, &refocus);
    });
}

std::string browser(const NetplayLobbyEntry& lobby, const NetplayOnlinePlayer& player) {
    Screen w;
    // This flag is process-wide; clearing it makes the browser take its first-frame path again,
    // whatever an earlier view left behind.
    network_settings_loaded = false;
    w.net.connected = true;
    w.net.lobbies = {lobby};
    w.net.online = {player};
    return w.frames([&] { draw_netplay(w.m(), &w.theme); });
}

std::string browser_lobby(const std::string& peer) {
    NetplayLobbyEntry lobby{};
    put(lobby.id, "l-1");
    put(lobby.name, peer.c_str());
    lobby.players = 1;
    lobby.max_players = 2;
    return browser(lobby, NetplayOnlinePlayer{});
}

std::string browser_player(const std::string& peer) {
    NetplayOnlinePlayer player{};
    put(player.name, peer.c_str());
    put(player.account_id, "acc-peer");
    return browser(NetplayLobbyEntry{}, player);
}

std::string match_found(const std::string& peer) {
    Screen w;
    w.net.automatch_state = 2;
    w.net.opponent = true;
    put(w.net.opponent_record.name, peer.c_str());
    return w.frames([&] { draw_netplay_automatch_modal(w.m(), &w.theme); });
}

std::string report(const std::string& peer) {
    Screen w;
    w.m()->report_modal_open = true;
    put(w.m()->report_message_id, "m-1");
    put(w.m()->report_target_name, peer.c_str());
    return w.frames([&] { draw_netplay_report_modal(w.m(), &w.theme); });
}

std::string moderation_list(const std::string& peer) {
    Screen w;
    // Has to come after the Screen, whose constructor loads an empty list and would drop this
    // entry.
    recomp_moderation_set("acc-peer", peer.c_str(), 1);
    w.m()->moderation_open = true;
    return w.frames([&] { moderation_modal(w.m(), &w.theme); });
}

// Reads the file straight after the set call with nothing drawn, so it also requires the list to
// reach the disk at once. The signature matches the drawing helpers, so it can share their loop.
std::string moderation_file(const std::string& peer) {
    const fs::path dir = pelmarine::test::fresh_test_folder("broken_utf8_file");
    recomp_moderation_load(dir.c_str());
    recomp_moderation_set("acc-peer", peer.c_str(), 2);
    return pelmarine::test::read_text(dir / "moderation.ini");
}

TEST(PeerTextBrokenUtf8, EveryKindBecomesOneReplacementEverywhere) {
    const std::pair<const char*, View> views[] = {
        {"lobby seat", lobby_seat},
        {"lobby status line", lobby_status_line},
        {"swap request", swap_request},
        {"chat name", [](const std::string& p) { return chat(p, "hello"); }},
        {"chat text", [](const std::string& p) { return chat("Bob", p); }},
        {"browser lobby name", browser_lobby},
        {"browser player name", browser_player},
        {"match found", match_found},
        {"report", report},
        {"moderation list", moderation_list},
        {"moderation.ini", moderation_file},
    };
    for (const Kind& kind : kKinds) {
        const std::string peer = "A" + kind.bytes + "B";
        EXPECT_EQ(netplay_peer_text(peer), "A" + kReplacement + "B") << kind.what;
        for (const auto& [where, view] : views) {
            const std::string text = view(peer);
            // The plain A and B on both sides prove that one mark replaced the whole sequence and
            // no neighbour was swallowed: A C0 AF B has to give A EF BF BD B.
            EXPECT_NE(text.find("A" + kReplacement + "B"), std::string::npos) << kind.what << " in " << where << "\n"
                                                                              << text;
            EXPECT_EQ(text.find(kind.bytes), std::string::npos) << kind.what << " in " << where;
        }
    }
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_NE(moderation_file("A\xC0\xAF"
                              "B")
                  .find("acc-peer = A" + kReplacement + "B\n"),
              std::string::npos);
}

// The decoder rejects only what no encoder writes: the characters on either side of each
// boundary pass unchanged.
TEST(PeerTextBrokenUtf8, WellFormedBoundariesAreKept) {
    // In order: U+00A0, U+07FF (last of two bytes), U+0800 (first of three), U+D7FF (last before
    // the surrogates), U+E400, U+FFFF, U+10000 (first of four) and U+10FFFF (the highest). U+E400
    // is used above the surrogates because lower private-use characters such as U+E001 are
    // themselves shown as U+FFFD.
    for (const char* good : {"\xC2\xA0", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x90\x80", "\xEF\xBF\xBF",
                             "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
        const std::string text = std::string("x") + good + "y";
        EXPECT_EQ(netplay_peer_text(text), text) << text;
    }
}

// A label is cut to the list's 63 bytes between characters, never inside one.
TEST(PeerTextBrokenUtf8, ModerationLabelsAreCutBetweenCharacters) {
    recomp_moderation_load(pelmarine::test::fresh_test_folder("broken_utf8_cut").c_str());
    // 62 letters and the two bytes of the accented letter make 64. Cutting at 63 would keep a lone
    // C3, so the whole character goes and 62 bytes are left.
    const std::string label = std::string(62, 'a') +
                              "\xC3\xA9"
                              "tail";  // é straddles byte 63
    recomp_moderation_set("acc-long", label.c_str(), 1);
    char id[40], kept[64];
    int32_t level = 0;
    ASSERT_EQ(recomp_moderation_get(0, id, sizeof id, kept, sizeof kept, &level), 1);
    EXPECT_EQ(std::string(kept), std::string(62, 'a'));
}

}  // namespace
