// The small "network settings" file that remembers the lobby server and the address and port a
// host advertises between runs: "lobby_url=", "preferred_ip=" and "preferred_port=" lines.
#pragma once

#include <string>

inline constexpr const char* kNpNetworkSettingsPath = "saves/netplay/network settings";

// The launcher fields the file fills and is written from.
struct NpNetworkSettings {
    char lobby_server_url[256];
    char host_address[64];
    char preferred_address[64];
    char host_port[16];
};

// Reads the file into the fields its non-empty values name; a missing or unreadable file, empty
// values, unknown keys and lines without '=' change nothing.
void np_load_network_settings(const std::string& path, NpNetworkSettings* settings);

// Writes the three lines (the preferred address, or the host address when it is empty), creating
// the folder first. The file is replaced whole or not at all; a value holding CR, LF or NUL is
// never written. False when nothing was written; prints nothing.
bool np_write_network_settings(const std::string& path, const NpNetworkSettings& settings);
