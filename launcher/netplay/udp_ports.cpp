/*
 * Finds usable UDP ports by trying to bind them, and edits the port part of endpoint texts. A
 * probe socket is closed before its result is returned, so the answer describes that moment and
 * reserves nothing. Both port searches go upwards and take the first port that binds.
 */
#include "launcher/netplay/udp_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool started = false;

bool is_port(unsigned port) { return port >= 1 && port <= 65535; }

// Binds a throw-away UDP socket to 0.0.0.0:port (no socket options) and closes it at once.
bool probe(unsigned port) {
    kvt_net_startup();
    int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Any bind failure counts as unavailable, whether the port is taken or the process may not
    // bind it.
    bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    while (close(fd) != 0 && errno == EINTR) {
    }
    return bound;
}

// 0 when the formatted text fitted whole in size bytes, else -1.
int fitted(int len, size_t size) { return len > 0 && static_cast<size_t>(len) < size ? 0 : -1; }

}  // namespace

int kvt_net_startup() {
    if (started) return 1;
    started = true;
    return 0;
}

int launcher_udp_port_available(unsigned port) { return is_port(port) && probe(port) ? 1 : 0; }

int launcher_udp_find_free_port(unsigned start, int count) {
    unsigned first = is_port(start) ? start : kNetplayDefaultPort;
    unsigned tries = count > 0 ? static_cast<unsigned>(count) : kNetplayGuestPortCount;
    // Comparing the distance from first avoids overflow in first + tries. Starting at 65530 with
    // 32 tries, the loop ends after 65535.
    for (unsigned port = first; port - first < tries && port <= 65535; ++port)
        if (probe(port)) return static_cast<int>(port);
    return -1;
}

int launcher_udp_prepare_guest_bind(char* out, size_t size) {
    for (int port = kNetplayGuestFirstPort; port < kNetplayGuestFirstPort + kNetplayGuestPortCount; ++port) {
        if (!probe(static_cast<unsigned>(port))) continue;
        if (out == nullptr || size < 16) return -1;
        return fitted(std::snprintf(out, size, "0.0.0.0:%d", port), size);
    }
    return -1;
}

int launcher_endpoint_port(const char* text) {
    if (text == nullptr || text[0] == '\0') return kNetplayDefaultPort;
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon[1] == '\0') return kNetplayDefaultPort;
    // Reading stops at the first non-digit: "host:7780/x" gives 7780, while "host:abc" gives 0 and
    // so the default port.
    long port = std::strtol(colon + 1, nullptr, 10);
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : kNetplayDefaultPort;
}

int launcher_endpoint_set_port(char* text, size_t size, unsigned port) {
    if (text == nullptr || size < 4 || !is_port(port)) return -1;
    // The host is copied out first because text is both the source and the destination, and
    // snprintf must not read from the buffer it writes.
    char host[64];
    const char* colon = std::strrchr(text, ':');
    size_t host_len = colon != nullptr ? static_cast<size_t>(colon - text) : std::strlen(text);
    host_len = host_len < sizeof(host) ? host_len : sizeof(host) - 1;
    std::memcpy(host, text, host_len);
    host[host_len] = '\0';
    if (host_len == 0) std::snprintf(host, sizeof(host), "0.0.0.0");
    return fitted(std::snprintf(text, size, "%s:%u", host, port), size);
}
