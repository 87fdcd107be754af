#include "debug/tcp_debug_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmarine::debug {

namespace {

constexpr size_t kReceiveChunk = 4096;
constexpr char kLineTooLong[] = "{\"ok\":false,\"error\":\"line too long\"}\n";

void close_socket(int64_t fd) {
    if (fd >= 0) ::close(static_cast<int>(fd));
}

// Whole-buffer send without SIGPIPE; false when the peer is gone.
bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int open_listener(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        std::fprintf(stderr, "tcp_debug_server: socket() failed\n");
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "tcp_debug_server: bind 127.0.0.1:%d failed\n", port);
        ::close(fd);
        return -1;
    }
    if (::listen(fd, 1) != 0) {
        std::fprintf(stderr, "tcp_debug_server: listen failed\n");
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool TcpDebugServer::run(int port, const Context& context) {
    const int fd = open_listener(port);
    if (fd < 0) return false;
    std::printf("native: tcp_debug_server listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    listen_socket.exchange(fd);
    if (stop_requested.load()) close_socket(listen_socket.exchange(-1));

    while (!stop_requested.load()) {
        const int64_t listener = listen_socket.load();
        if (listener < 0) break;
        const int client = ::accept(static_cast<int>(listener), nullptr, nullptr);
        if (client < 0) {
            if (stop_requested.load()) break;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (listen_socket.load() < 0) break;
            continue;
        }
        client_socket.exchange(client);
        const bool quit = serve_client(client, context);
        close_socket(client_socket.exchange(-1));
        if (quit) break;
    }
    close_socket(listen_socket.exchange(-1));
    return true;
}

bool TcpDebugServer::serve_client(int fd, const Context& context) {
    std::string buffer;
    std::string reply;
    char chunk[kReceiveChunk];
    for (;;) {
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(got));

        size_t start = 0;
        bool close_now = false, quit = false;
        for (size_t nl; (nl = buffer.find('\n', start)) != std::string::npos;) {
            size_t end = nl;
            if (end > start && buffer[end - 1] == '\r') --end;
            in_request.store(true);
            dispatch(context, std::string_view(buffer).substr(start, end - start), reply, quit);
            reply.push_back('\n');
            const bool sent = send_all(fd, reply.data(), reply.size());
            in_request.store(false);
            if (!sent || quit) {
                close_now = true;
                break;
            }
            start = nl + 1;
        }
        buffer.erase(0, start);
        if (close_now) return quit;
        if (buffer.size() > kMaxBufferedBytes) {
            send_all(fd, kLineTooLong, sizeof kLineTooLong - 1);
            return false;
        }
    }
}

void TcpDebugServer::stop() {
    stop_requested.store(true);
    for (int i = 0; i < 100 && in_request.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int64_t client = client_socket.load();
    if (client >= 0) ::shutdown(static_cast<int>(client), SHUT_RDWR);
    const int64_t listener = listen_socket.exchange(-1);
    if (listener >= 0) {
        ::shutdown(static_cast<int>(listener), SHUT_RDWR);
        ::close(static_cast<int>(listener));
    }
}

bool extract_uint(std::string_view line, std::string_view key, uint64_t& out) {
    size_t at = 0;
    if (!key.empty()) {
        at = line.find(key);
        if (at == std::string_view::npos) return false;
    }
    at = line.find(':', at);
    if (at == std::string_view::npos) return false;
    ++at;
    while (at < line.size() && (line[at] == ' ' || line[at] == '"')) ++at;
    if (at >= line.size()) return false;
    unsigned base = 10;
    if (line[at] == '0' && at + 1 < line.size() && (line[at + 1] == 'x' || line[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    uint64_t value = 0;
    bool any = false;
    for (; at < line.size(); ++at) {
        const char c = line[at];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        value = value * base + digit;
        any = true;
    }
    if (any) out = value;
    return any;
}

bool extract_string(std::string_view line, std::string_view key, std::string& out) {
    size_t at = line.find(key);
    if (at == std::string_view::npos) return false;
    at = line.find(':', at);
    if (at == std::string_view::npos) return false;
    ++at;
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size() || line[at] != '"') return false;
    out.clear();
    for (++at; at < line.size(); ++at) {
        char c = line[at];
        if (c == '"') return true;
        if (c == '\\') {
            if (++at >= line.size()) return false;
            c = line[at];
        }
        out.push_back(c);
    }
    return false;
}

void json_emit_hex(std::string& out, const void* data, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    const auto* b = static_cast<const uint8_t*>(data);
    const size_t at = out.size();
    out.resize(at + 2 + 2 * n);
    char* p = out.data() + at;
    *p++ = '"';
    for (size_t i = 0; i < n; ++i) {
        *p++ = kDigits[b[i] >> 4];
        *p++ = kDigits[b[i] & 15];
    }
    *p = '"';
}

void json_escape_into(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out.push_back(c);
        }
    }
}

void emit_error(std::string& out, const char* msg) {
    out = "{\"ok\":false,\"error\":\"";
    json_escape_into(out, msg ? msg : "");
    out += "\"}";
}

}  // namespace pelmarine::debug
