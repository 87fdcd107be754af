// The debug server's transport over real loopback sockets, in this process: how long a request
// line may be, and how clients that connect at once are queued and served.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debug/tcp_debug_server.h"
#include "fixture/debug_client.h"
#include "fixture/loopback.h"

namespace {

using pelmarine::debug::TcpDebugServer;
using pelmarine::test::DebugClient;

constexpr char kPong[] = R"({"ok":true,"who":"pelmarine_native"})";
constexpr char kBye[] = R"({"ok":true,"bye":true})";
constexpr char kTooLong[] = R"({"ok":false,"error":"line too long"})";

// A server on a thread of its own with an empty Context: the built-in commands that need nothing
// ("ping", "quit") answer as in a session.
class LiveServer {
public:
    LiveServer() {
        // A port another test took in the meantime: the server cannot bind; try another.
        for (int attempt = 0; attempt < 5; ++attempt) {
            server_ = std::make_unique<TcpDebugServer>();
            port_ = pelmarine::test::pick_loopback_port();
            result_ = std::async(std::launch::async, [this] { return server_->run(port_, context_); });
            while (server_->listen_socket.load() < 0 &&
                   result_.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            }
            if (server_->listen_socket.load() >= 0) return;
            result_.get();
        }
        ADD_FAILURE() << "no port to listen on";
    }
    ~LiveServer() {
        server_->stop();
        if (result_.valid()) result_.wait();
    }
    int port() const { return port_; }
    // True once run has returned (with its result in *ok); waits up to 20 seconds for it.
    bool ended(bool* ok) {
        if (result_.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return false;
        *ok = result_.get();
        return true;
    }

private:
    TcpDebugServer::Context context_;
    std::unique_ptr<TcpDebugServer> server_;
    int port_ = 0;
    std::future<bool> result_;
};

// A request of exactly `length` bytes before its newline: a ping padded with a member of x's.
std::string ping_of_length(size_t length) {
    const std::string head = R"({"cmd":"ping","pad":")", tail = "\"}";
    return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

// A line may hold 262,144 bytes before its newline, whatever pieces it arrives in; a longer one
// is never handed on: it gets the fixed reply and the connection ends, also when it follows
// "quit" (which still ends the server).
TEST(DebugServerTransport, RequestLinesUpToTheLimitAreServedAndLongerOnesRefused) {
    struct Case {
        size_t length;
        bool served;
    };
    const Case cases[] = {
        {TcpDebugServer::kMaxBufferedBytes - 1, true},
        {TcpDebugServer::kMaxBufferedBytes, true},
        {TcpDebugServer::kMaxBufferedBytes + 1, false},
        {size_t{1} << 20, false},
    };
    LiveServer alone;
    for (const Case& k : cases) {
        SCOPED_TRACE("alone, " + std::to_string(k.length) + " bytes");
        const std::string line = ping_of_length(k.length);
        ASSERT_EQ(line.size(), k.length);
        DebugClient c(alone.port());
        ASSERT_TRUE(c.connected());
        c.send_raw(line + "\n" + R"({"cmd":"ping"})" + "\n");
        if (k.served) {
            EXPECT_EQ(c.line(), kPong);
            EXPECT_EQ(c.line(), kPong) << "the next line is served too";
        } else {
            EXPECT_EQ(c.line(), kTooLong);
            EXPECT_TRUE(c.closed_by_server()) << "nothing after the refusal";
        }
    }
    DebugClient next(alone.port());
    ASSERT_TRUE(next.connected());
    EXPECT_EQ(next.ask("ping"), kPong) << "the server goes on after a refused line";

    for (const Case& k : cases) {
        SCOPED_TRACE("after quit, " + std::to_string(k.length) + " bytes");
        LiveServer server;
        DebugClient c(server.port());
        ASSERT_TRUE(c.connected());
        c.send_raw(std::string(R"({"cmd":"quit"})") + "\n" + ping_of_length(k.length) + "\n");
        EXPECT_EQ(c.line(), kBye);
        if (!k.served) {
            EXPECT_EQ(c.line(), kTooLong);
        }
        EXPECT_TRUE(c.closed_by_server()) << "a line after quit is never answered";
        bool ok = false;
        ASSERT_TRUE(server.ended(&ok)) << "quit ends the server";
        EXPECT_TRUE(ok);
    }
}

// Twenty clients that connect at the same moment are all let in by the system at once (none waits
// to be let in or is refused), and the server answers them one after another.
TEST(DebugServerTransport, TwentyClientsConnectingAtOnceAreAllServedInTurn) {
    LiveServer server;
    constexpr int kClients = 20;
    std::latch all_connected(kClients);
    std::vector<int> connected(kClients, 0);
    std::vector<std::string> replies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            // Nobody asks before all have connected: the server holds the first, the rest wait
            // in the queue. A connection the queue had no room for would time out here.
            DebugClient c(server.port(), std::chrono::seconds(10));
            connected[i] = c.connected();
            all_connected.arrive_and_wait();
            if (connected[i]) replies[i] = c.ask("ping");
        });
    }
    for (auto& t : clients) t.join();
    for (int i = 0; i < kClients; ++i) {
        EXPECT_TRUE(connected[i]) << "client " << i;
        EXPECT_EQ(replies[i], kPong) << "client " << i;
    }
}

}  // namespace
