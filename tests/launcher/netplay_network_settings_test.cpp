/*
 * Checks how the network settings struct is written to a small text file of key=value lines and
 * read back. Writing checks the values first and replaces the file only if they fit on their
 * lines; reading overlays the struct it is given, so callers fill in defaults before loading. The
 * tests compare exact file bytes as well as the fields after a load.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixture/test_folder.h"
#include "launcher/netplay/network_settings.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Leaves preferred_address empty, so tests can tell a loaded address from the host address that is
// used in its place.
NpNetworkSettings defaults() {
    NpNetworkSettings s{};
    std::strcpy(s.lobby_server_url, "wss://default.example");
    std::strcpy(s.host_address, "10.0.0.1");
    std::strcpy(s.host_port, "7777");
    return s;
}

TEST(NetworkSettings, WritesThreeLinesIntoANewFolderAndReadsThemBack) {
    fs::path dir = pelmarine::test::fresh_test_folder("netsettings");
    fs::path file = dir / kNpNetworkSettingsPath;
    NpNetworkSettings s = defaults();
    ASSERT_TRUE(np_write_network_settings(file.string(), s));  // host address stands in
    EXPECT_EQ(read_text(file), "lobby_url=wss://default.example\npreferred_ip=10.0.0.1\npreferred_port=7777\n");
    // Once set, the preferred address is written instead of the host address.
    std::strcpy(s.preferred_address, "192.168.1.5");
    std::strcpy(s.host_port, "7790");
    ASSERT_TRUE(np_write_network_settings(file.string(), s));
    EXPECT_EQ(read_text(file), "lobby_url=wss://default.example\npreferred_ip=192.168.1.5\npreferred_port=7790\n");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    NpNetworkSettings back{};
    np_load_network_settings(file.string(), &back);
    EXPECT_STREQ(back.lobby_server_url, "wss://default.example");
    // The single preferred_ip line fills both address fields on loading.
    EXPECT_STREQ(back.host_address, "192.168.1.5");
    EXPECT_STREQ(back.preferred_address, "192.168.1.5");
    EXPECT_STREQ(back.host_port, "7790");
}

TEST(NetworkSettings, ReadingTakesOnlyNonEmptyKnownKeys) {
    fs::path dir = pelmarine::test::fresh_test_folder("netsettings_read");
    fs::path file = dir / "network settings";
    // The empty address is skipped, so the default stays. Keys must match in case and without a
    // leading space, and the URL splits at its first "=", which keeps "a=b" whole. The trailing
    // carriage return is not part of a value.
    std::ofstream(file, std::ios::binary) << "preferred_ip=\r\n"
                                             "lobby_url=wss://lobby.example:9000/a=b\r\n"
                                             "LOBBY_URL=wss://wrong\n"
                                             " preferred_port=1\n"
                                             "no equals sign\n"
                                             "preferred_port=123456789012345678901\n"
                                             "unknown=1\n";
    NpNetworkSettings s = defaults();
    np_load_network_settings(file.string(), &s);
    EXPECT_STREQ(s.lobby_server_url, "wss://lobby.example:9000/a=b");
    EXPECT_STREQ(s.host_address, "10.0.0.1");
    EXPECT_STREQ(s.preferred_address, "");
    // Of the 21 digits, 15 are kept, which leaves room for the terminator.
    EXPECT_STREQ(s.host_port, "123456789012345");  // cut to the field

    NpNetworkSettings untouched = defaults();
    np_load_network_settings((dir / "missing").string(), &untouched);
    np_load_network_settings(dir.string(), &untouched);  // a folder is no file
    EXPECT_STREQ(untouched.lobby_server_url, "wss://default.example");
}

TEST(NetworkSettings, ValuesThatWouldBreakALineAreNeverWritten) {
    fs::path dir = pelmarine::test::fresh_test_folder("netsettings_inject");
    fs::path file = dir / "network settings";
    ASSERT_TRUE(np_write_network_settings(file.string(), defaults()));
    const std::string before = read_text(file);
    // A line break inside a value would be read back as a separate setting, so the whole write is
    // refused and the existing file stays as it was.
    const char* bad[] = {"wss://x\nlobby_url=evil", "wss://x\rpreferred_port=1"};
    for (const char* value : bad) {
        NpNetworkSettings s = defaults();
        std::strcpy(s.lobby_server_url, value);
        EXPECT_FALSE(np_write_network_settings(file.string(), s)) << value;
        EXPECT_EQ(read_text(file), before);
    }
    NpNetworkSettings s = defaults();
    // The same rule holds for the address, even when the break is its last character.
    std::strcpy(s.preferred_address, "1.2.3.4\n");
    EXPECT_FALSE(np_write_network_settings(file.string(), s));
    // A folder that cannot be made: nothing written, reported.
    std::ofstream(dir / "blocker") << "x";
    EXPECT_FALSE(np_write_network_settings((dir / "blocker" / "network settings").string(), defaults()));
}

}  // namespace
