#include "debug/tcp_debug_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pelmarine::debug {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReceiveChunk = 4096;
constexpr char kLineTooLong[] = "{\"ok\":false,\"error\":\"line too long\"}\n";
// A waiting server looks at stop_requested at least this often.
constexpr int kPollSliceMs = 100;
// A connection the server ends is read out until the client pauses this long or this limit passes.
constexpr std::chrono::milliseconds kDrainQuiet{500};
constexpr std::chrono::milliseconds kDrainLimit{2000};

void close_socket(int64_t fd) {
    if (fd >= 0) ::close(static_cast<int>(fd));
}

// Waits until fd is ready for events (POLLIN or POLLOUT). False at the deadline, on a socket
// error, or, when stop is given, once it is set.
bool wait_ready(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* stop) {
    for (;;) {
        if (stop && stop->load()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
        if (n < 0 && errno != EINTR) return false;
        if (n <= 0) continue;
        if (p.revents & POLLNVAL) return false;
        // A hang-up or error still reads (as the end of the connection); it never writes.
        if (events == POLLOUT && (p.revents & (POLLERR | POLLHUP))) return false;
        return true;
    }
}

// Whole-buffer send without SIGPIPE on a non-blocking socket. Every byte the peer takes moves
// the deadline on; false when the peer is gone or takes nothing for a whole timeout.
bool send_all(int fd, const char* data, size_t size, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            deadline = Clock::now() + timeout;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_ready(fd, POLLOUT, deadline, nullptr)) return false;
            continue;
        }
        return false;
    }
    return true;
}

int open_listener(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    if (port < 1 || port > 65535 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "tcp_debug_server: bind 127.0.0.1:%d failed\n", port);
        ::close(fd);
        return -1;
    }
    // Clients are served one at a time; the others wait in the system's usual queue, so that
    // many connecting at once are all accepted in turn instead of being refused or left retrying.
    if (::listen(fd, SOMAXCONN) != 0) {
        std::fprintf(stderr, "tcp_debug_server: listen failed\n");
        ::close(fd);
        return -1;
    }
    return fd;
}

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when the bytes there are not one.
size_t utf8_sequence(const unsigned char* p, size_t left) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;  // no overlong forms
        if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;  // no overlong forms
        if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (left < n || p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

std::chrono::milliseconds TcpDebugServer::default_client_timeout() {
    if (const char* v = std::getenv("PELMARINE_TCP_CLIENT_TIMEOUT_MS")) {
        char* end = nullptr;
        const long long ms = std::strtoll(v, &end, 10);
        if (end != v && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
    }
    return std::chrono::seconds(30);
}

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
        const int client = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (stop_requested.load()) break;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (listen_socket.load() < 0) break;
            continue;
        }
        {
            std::lock_guard lock(client_lock_);
            client_socket.exchange(client);
        }
        const bool quit = serve_client(client, context);
        {
            std::lock_guard lock(client_lock_);
            close_socket(client_socket.exchange(-1));
        }
        if (quit) break;
    }
    close_socket(listen_socket.exchange(-1));
    return true;
}

bool TcpDebugServer::serve_client(int fd, const Context& context) {
    std::string buffer;
    std::string reply;
    char chunk[kReceiveChunk];
    size_t scanned = 0;  // the front of buffer holds no newline up to here
    bool quit = false;
    // A line is measured whole, whatever pieces it arrived in: the bytes before its newline (a
    // carriage return among them) may number at most kMaxBufferedBytes. After "quit" the line that
    // follows is still measured, so that an over-long one gets its reply there too.
    auto too_long = [&] {
        send_all(fd, kLineTooLong, sizeof kLineTooLong - 1, client_timeout);
        close_gracefully(fd, true);  // the rest of the line is most likely on its way
        return quit;
    };
    for (;;) {
        // A client that sends nothing for a whole timeout is closed; stop() ends the wait too.
        // After "quit" the rest of a line gets only a short while.
        const auto wait = quit ? std::min<std::chrono::milliseconds>(client_timeout, kDrainLimit) : client_timeout;
        if (!wait_ready(fd, POLLIN, Clock::now() + wait, &stop_requested)) return quit;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return quit;
        buffer.append(chunk, static_cast<size_t>(got));

        size_t start = 0;
        for (size_t nl; (nl = buffer.find('\n', std::max(start, scanned))) != std::string::npos;) {
            if (nl - start > kMaxBufferedBytes) return too_long();
            if (quit) {
                // The line after "quit" fits: nothing more is answered.
                close_gracefully(fd, false);
                return true;
            }
            size_t end = nl;
            if (end > start && buffer[end - 1] == '\r') --end;
            in_request.store(true);
            dispatch(context, std::string_view(buffer).substr(start, end - start), reply, quit);
            // Replies of the extra-command hook are the game's text: they leave as UTF-8 too.
            make_valid_utf8(reply);
            reply.push_back('\n');
            const bool sent = send_all(fd, reply.data(), reply.size(), client_timeout);
            in_request.store(false);
            if (!sent) return quit;
            start = nl + 1;
            // Nothing after "quit" yet: the connection ends here.
            if (quit && start == buffer.size()) {
                close_gracefully(fd, false);
                return true;
            }
        }
        if (buffer.size() - start > kMaxBufferedBytes) return too_long();
        buffer.erase(0, start);
        scanned = buffer.size();
    }
}

void TcpDebugServer::close_gracefully(int fd, bool more_coming) const {
    // Closing a socket with unread bytes resets the connection, and a reset can take the last
    // reply with it before the client reads it. So the reply leaves with an orderly end, and what
    // the client still sends is read and dropped until it stops sending or ends too.
    char pending;
    const bool waiting = ::recv(fd, &pending, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    ::shutdown(fd, SHUT_WR);
    if (!waiting && !more_coming) return;
    const auto give_up = Clock::now() + std::min<std::chrono::milliseconds>(client_timeout, kDrainLimit);
    char chunk[kReceiveChunk];
    for (;;) {
        const auto quiet = std::min(give_up, Clock::now() + kDrainQuiet);
        if (!wait_ready(fd, POLLIN, quiet, &stop_requested)) return;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return;
    }
}

void TcpDebugServer::stop() {
    stop_requested.store(true);
    for (int i = 0; i < 100 && in_request.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::lock_guard lock(client_lock_);
        const int64_t client = client_socket.load();
        if (client >= 0) ::shutdown(static_cast<int>(client), SHUT_RDWR);
    }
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
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char u = p[i];
        if (u == '"' || u == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(u));
            ++i;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
            ++i;
        } else if (const size_t n = utf8_sequence(p + i, size - i)) {
            out.append(text.data() + i, n);
            i += n;
        } else {
            out += kReplacement;
            ++i;
        }
    }
}

void make_valid_utf8(std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size() && p[i] < 0x80) ++i;  // replies are almost always ASCII
    if (i == text.size()) return;
    std::string fixed = text.substr(0, i);
    while (i < text.size()) {
        if (const size_t n = utf8_sequence(p + i, text.size() - i)) {
            fixed.append(text, i, n);
            i += n;
        } else {
            fixed += kReplacement;
            ++i;
        }
    }
    text.swap(fixed);
}

void emit_error(std::string& out, const char* msg) {
    out = "{\"ok\":false,\"error\":\"";
    json_escape_into(out, msg ? msg : "");
    out += "\"}";
}

}  // namespace pelmarine::debug
