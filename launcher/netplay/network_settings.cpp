/*
 * Loads and saves netplay settings as key=value text lines, using fixed-size char fields in the
 * record. Loading overlays the file on whatever the caller's record already holds, so defaults
 * must be in place first. Saving checks the values, builds the whole text in memory and passes it
 * to the atomic file writer in one call.
 */
#include "launcher/netplay/network_settings.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/atomic_file.h"

namespace {

template <size_t N>
void copy_field(char (&dst)[N], std::string_view value) {
    // Keeps one byte for the NUL and cuts what does not fit: a 16-byte field takes at most 15
    // characters.
    size_t n = value.size() < N - 1 ? value.size() : N - 1;
    std::memcpy(dst, value.data(), n);
    dst[n] = '\0';
}

void apply_line(std::string_view line, NpNetworkSettings* s) {
    // Splits at the first '=', so a value may itself contain one: "lobby_url=a=b" yields "a=b".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view key = line.substr(0, eq);
    std::string_view value = line.substr(eq + 1);
    if (value.empty()) return;
    if (key == "lobby_url") {
        copy_field(s->lobby_server_url, value);
    } else if (key == "preferred_ip") {
        copy_field(s->host_address, value);
        copy_field(s->preferred_address, value);
    } else if (key == "preferred_port") {
        copy_field(s->host_port, value);
    }
}

bool writable(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n", 2)) == std::string_view::npos;
}

}  // namespace

void np_load_network_settings(const std::string& path, NpNetworkSettings* settings) {
    std::error_code ec;
    // Checked before opening because fopen on a FIFO could block; the error_code overload reports
    // failure without throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    char buf[320];
    while (std::fgets(buf, sizeof(buf), f) != nullptr) {
        buf[std::strcspn(buf, "\r\n")] = '\0';
        apply_line(buf, settings);
    }
    std::fclose(f);
}

bool np_write_network_settings(const std::string& path, const NpNetworkSettings& settings) {
    // Only one address is stored, and loading puts it in both address fields.
    const char* address = settings.preferred_address[0] != '\0' ? settings.preferred_address : settings.host_address;
    // The fields are NUL-terminated texts, so only CR and LF can break a line.
    if (!writable(settings.lobby_server_url) || !writable(address) || !writable(settings.host_port)) return false;
    std::string text = std::string("lobby_url=") + settings.lobby_server_url + "\npreferred_ip=" + address +
                       "\npreferred_port=" + settings.host_port + "\n";
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::string error;
    return pelmarine::platform::write_file_atomic(path, text, &error);
}
