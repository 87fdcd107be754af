/*
 * Drives the connection helpers against a fake network table and checks the order of the logged
 * calls together with the model fields they change. The fake's members (connected, connecting,
 * error, cooldown, addresses) play the server's side, and each test changes them between calls to
 * step through a session. Some state lives outside the model: the moderation list, the record of
 * pushed blocks and the working directory are shared by the process, so the tests that use them
 * reset, reload or restore them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fixture/test_folder.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/np_connection.h"
#include "netplay_fake.h"

namespace {

// Value-initialised first, so whatever is not filled in here stays zero.
NetplayLocalAddress address(const char* a, const char* label) {
    NetplayLocalAddress r{};
    put(r.address, a);
    put(r.label, label);
    return r;
}

TEST(NetplayConnection, HostAddressListDropsDuplicatesAndKeepsThePreferredRow) {
    NetplayWorld w;
    w.net.addresses = {address("10.0.0.2", "Wi-Fi"), address("10.0.0.2", "Again"), address("192.168.1.4", "LAN")};
    put(w.m()->preferred_address, "192.168.1.4");
    np_refresh_host_ip(w.m());
    ASSERT_EQ(w.m()->local_address_count, 2);
    EXPECT_STREQ(w.m()->local_addresses[1].label, "LAN");
    EXPECT_STREQ(w.m()->host_address, "192.168.1.4");

    put(w.m()->preferred_address, "172.16.0.9");  // no longer listed: the first row
    np_refresh_host_ip(w.m());
    EXPECT_STREQ(w.m()->host_address, "10.0.0.2");
    // The fallback also overwrites the preference, so the stale address is not looked for again on
    // the next refresh.
    EXPECT_STREQ(w.m()->preferred_address, "10.0.0.2");

    w.net.addresses.clear();
    // With no listed addresses, the default address becomes a single row with a generic label;
    // only when that is empty too does the list end up empty.
    w.net.default_address = "10.1.1.1";
    np_refresh_host_ip(w.m());
    ASSERT_EQ(w.m()->local_address_count, 1);
    EXPECT_STREQ(w.m()->local_addresses[0].label, "Local network");

    w.net.default_address.clear();
    np_refresh_host_ip(w.m());
    EXPECT_EQ(w.m()->local_address_count, 0);
    EXPECT_STREQ(w.m()->host_address, "Unavailable");
}

TEST(NetplayConnection, ConnectAndListConnectsOnlyWhenNeededAndLeavesAConnectedStatusAlone) {
    NetplayWorld w;
    put(w.m()->settings.player_name, "Ann");
    np_connect_and_list(w.m());
    // The order matters here: the name goes out before the connection is opened, and the list
    // request comes last.
    EXPECT_EQ(w.net.log, (std::vector<std::string>{"set_player_name Ann", "connect", "request_lobby_list"}));
    EXPECT_STREQ(w.m()->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
    EXPECT_EQ(w.m()->np_browser_listing, 1);

    w.net.log.clear();
    // An attempt already under way must not be started a second time.
    w.net.connecting = true;
    np_connect_and_list(w.m());
    EXPECT_FALSE(w.net.logged("connect"));

    w.net.log.clear();
    w.net.connected = true;
    put(w.m()->netplay_status, "kept");
    // An empty name is not sent, so the list request is the only call left in the log.
    w.m()->settings.player_name[0] = '\0';
    np_connect_and_list(w.m());
    EXPECT_EQ(w.net.log, (std::vector<std::string>{"request_lobby_list"}));
    EXPECT_STREQ(w.m()->netplay_status, "kept");

    w.m()->netplay_on = 0;  // not offered: nothing runs
    w.net.log.clear();
    np_connect_and_list(w.m());
    EXPECT_TRUE(w.net.log.empty());
}

TEST(NetplayConnection, ErrorCodesReachTheirLinesAndAreCleared) {
    NetplayWorld w;
    struct Case {
        const char* code;
        // Server text that, when present, replaces the fixed wording after "Matchmaking: "; an
        // empty string selects that wording.
        const char* cooldown;
        const char* status;
    } cases[] = {
        {"need_players", "", "Need two players before starting."},
        {"cooldown", "", "Matchmaking: Cooldown For Declining"},
        {"cooldown", "2 minutes", "Matchmaking: 2 minutes"},
        {"%s%n weird", "", "Lobby error: %s%n weird"},
    };
    for (const Case& c : cases) {
        w.net.error = c.code;
        w.net.cooldown = c.cooldown;
        np_ingest_last_error(w.m(), &w.net.table);
        EXPECT_STREQ(w.m()->netplay_status, c.status) << c.code;
        // The code is cleared in the network layer once shown, so the same error is not reported
        // again by the next call.
        EXPECT_TRUE(w.net.error.empty());
    }
    put(w.m()->settings.player_name, "Rude");
    w.net.error = "name_rejected";
    np_ingest_last_error(w.m(), &w.net.table);
    EXPECT_STREQ(w.m()->name_error, "That name can't be used. Please pick another one.");
    // The refused name is dropped from the settings and the name modal opens to ask for another.
    EXPECT_STREQ(w.m()->settings.player_name, "");
    EXPECT_TRUE(w.m()->name_modal_open && w.m()->name_prompted);
    w.net.error = "lobby_name_rejected";
    np_ingest_last_error(w.m(), &w.net.table);
    EXPECT_TRUE(w.m()->host_modal_open);
    EXPECT_STREQ(w.m()->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    // Emptied so that a stray clear call would show up as a log entry.
    w.net.log.clear();
    np_ingest_last_error(w.m(), &w.net.table);  // no code: nothing cleared
    EXPECT_TRUE(w.net.log.empty());
}

TEST(NetplayConnection, BlockedListGoesOncePerConnectionWholeAndAgainOnChange) {
    auto dir = pelmarine::test::fresh_test_folder("np_blocks");
    recomp_moderation_load(dir.c_str());
    // What was last pushed is remembered outside the model, so an earlier test could otherwise
    // suppress the first push.
    np_reset_pushed_blocks();
    // 300 ids of 39 bytes: more than a 10,496-byte buffer holds.
    for (int i = 0; i < 300; ++i) {
        // 39 digits plus the terminator fill the array exactly.
        char id[40];
        std::snprintf(id, sizeof id, "%039d", i);
        recomp_moderation_set(id, "x", 2);
    }
    NetplayWorld w;
    np_push_blocks(w.m());
    EXPECT_TRUE(w.net.log.empty()) << "not connected: nothing pushed";
    w.net.connected = true;
    np_push_blocks(w.m());
    np_push_blocks(w.m());
    ASSERT_EQ(w.net.log.size(), 1u);
    // 300 ids of 39 bytes plus 299 separators make 11,999 bytes, so nothing was cut off.
    EXPECT_EQ(w.net.blocked.size(), 300u * 40 - 1);
    recomp_moderation_set("newcomer", "y", 2);
    np_push_blocks(w.m());
    EXPECT_EQ(w.net.log.size(), 2u);
    // The push made while disconnected sends nothing but forgets the earlier one, which is why the
    // unchanged list goes out again after reconnecting.
    w.net.connected = false;
    np_push_blocks(w.m());
    w.net.connected = true;
    np_push_blocks(w.m());
    EXPECT_EQ(w.net.log.size(), 3u) << "a new connection gets the list again";
    recomp_moderation_load(dir.c_str());
}

TEST(NetplayConnection, AutomatchJoinAndNameModalOpener) {
    NetplayWorld w;
    put(w.m()->netplay_status, "old");
    EXPECT_EQ(np_automatch_queue(w.m(), "ranked"), 0);
    EXPECT_STREQ(w.m()->netplay_status, "");
    // A nonzero result is a failure; the generic line appears only while the fake has no cooldown
    // text, which takes precedence once set.
    w.net.automatch_rc = 3;
    np_automatch_queue(w.m(), "");
    EXPECT_STREQ(w.m()->netplay_status, "Could not join the automatch queue.");
    w.net.cooldown = "Wait 30 s";
    np_automatch_queue(w.m(), "");
    EXPECT_STREQ(w.m()->netplay_status, "Wait 30 s");
    EXPECT_TRUE(w.net.logged("join_automatch ranked"));

    put(w.m()->settings.player_name, "Typed");
    put(w.m()->name_error, "old error");
    np_open_name_modal(w.m());
    EXPECT_STREQ(w.m()->name_edit, "Typed");
    EXPECT_STREQ(w.m()->name_error, "");
    EXPECT_TRUE(w.m()->name_modal_open);
    // In this signed-in state the account name wins over the typed one, unless the account name is
    // empty.
    w.net.auth = 2;
    w.net.account = "Signed Name";
    EXPECT_STREQ(np_effective_name(w.m()), "Signed Name");
    w.net.account.clear();
    EXPECT_STREQ(np_effective_name(w.m()), "Typed");
}

TEST(NetplayConnection, NetworkSettingsFileRoundTripsThroughTheModel) {
    auto dir = pelmarine::test::fresh_test_folder("np_netset");
    auto old = std::filesystem::current_path();
    // The settings path is relative, so the working directory decides where the file lands; it
    // applies to the whole process and is put back at the end.
    std::filesystem::current_path(dir);
    NetplayWorld w;
    EXPECT_FALSE(np_load_network_settings(w.m()));
    put(w.m()->lobby_server_url, "wss://lobby.example");
    put(w.m()->host_address, "10.0.0.2");
    put(w.m()->host_port, "7777");
    np_save_network_settings(w.m());
    // The preferred_ip value is taken from host_address, but loading puts it into
    // preferred_address, as the second world shows.
    EXPECT_EQ(pelmarine::test::read_text(dir / "saves/netplay/network settings"),
              "lobby_url=wss://lobby.example\npreferred_ip=10.0.0.2\npreferred_port=7777\n");
    // A second model starts without these values, so what it holds after loading must come from
    // the file.
    NetplayWorld v;
    EXPECT_TRUE(np_load_network_settings(v.m()));
    EXPECT_STREQ(v.m()->preferred_address, "10.0.0.2");
    EXPECT_STREQ(v.m()->host_port, "7777");
    std::filesystem::current_path(old);
}

}  // namespace
