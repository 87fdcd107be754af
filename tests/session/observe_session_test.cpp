// The observing debug server beside a frame loop: reads and save-state requests wait for the
// loop's next host-service call, stepping is not offered, and stopping ends a waiting request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "fixture/loopback.h"
#include "fixture/machine_fixture.h"
#include "fixture/test_folder.h"
#include "runtime/runtime.h"
#include "session/args.h"
#include "session/observe_session.h"
#include "session/run_options.h"
#include "session/session_steps.h"

namespace {

namespace fs = std::filesystem;

// A connection that retries until the server listens; one request, one reply line.
struct Conn {
    explicit Conn(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        for (int i = 0; i < 400 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0; ++i) {
            ::close(fd);
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Conn() { ::close(fd); }
    std::string ask(const std::string& line) {
        const std::string out = line + "\n";
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        std::string reply;
        char c;
        while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply.push_back(c);
        return reply;
    }
    int fd;
};

// The test's relative paths resolve in a fresh folder of its own, never the folder ctest runs in.
struct InOwnFolder {
    InOwnFolder() : previous(fs::current_path()) { fs::current_path(pelmarine::test::fresh_test_folder("observe")); }
    ~InOwnFolder() {
        const fs::path own = fs::current_path();
        fs::current_path(previous);
        fs::remove_all(own);
    }
    fs::path previous;
};

TEST(ObservingServer, RequestsRunInTheFrameLoop) {
    InOwnFolder folder;
    pelmarine::test::MachineFixture m;
    m.start_with_hle_bios();
    const fs::path rel = "observe_" + std::to_string(getpid());
    fs::create_directories(rel);
    uint64_t frame = 0;
    pelmarine::ObservingServer server;
    pelmarine::ObservingServer::Setup setup;
    setup.port = pelmarine::test::pick_loopback_port();
    setup.bus = m.bus.get();
    setup.ppu = m.ppu.get();
    setup.snapshots.bus = m.bus.get();
    setup.snapshots.ppu = m.ppu.get();
    setup.snapshots.frame = &frame;
    server.start(setup);

    std::atomic<bool> looping{true};
    std::atomic<int> executed{0}, loads{0};
    std::thread frame_loop([&] {
        while (looping) {
            const auto r = server.execute_pending();
            executed += r.any;
            loads += r.state_loaded;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    {
        Conn c(setup.port);
        m.bus->iwram[0] = 0x5A;
        EXPECT_EQ(c.ask(R"({"cmd":"read_iwram","addr":0,"len":1})"),
                  R"({"ok":true,"base":50331648,"len":1,"data":"5a"})");
        const std::string path = (rel / "obs.state").string();
        EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":")" + path + "\"}"),
                  R"({"ok":true,"saved":")" + path + "\"}");
        m.bus->iwram[0] = 0;
        EXPECT_NE(c.ask(R"({"cmd":"savestate_load","path":")" + path + "\"}").find("\"ok\":true"), std::string::npos);
        EXPECT_EQ(m.bus->iwram[0], 0x5A);
        // The frame loop counts a request after its reply is out, so the count may trail the reply.
        for (int i = 0; i < 2000 && (executed < 3 || loads < 1); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(loads, 1);
        EXPECT_EQ(executed, 3);
        EXPECT_EQ(c.ask(R"({"cmd":"step"})"), R"({"ok":false,"error":"step callback not wired"})");
        EXPECT_EQ(c.ask(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
        EXPECT_NE(c.ask(R"({"cmd":"pause"})").find("\"run\":\"windowed\""), std::string::npos);
    }
    looping = false;
    frame_loop.join();

    // Nobody runs requests now: a waiting save ends with "shutting down" when the server stops.
    std::string waiting_reply;
    std::thread client([&] {
        Conn c(setup.port);
        waiting_reply = c.ask(R"({"cmd":"savestate_save","path":"never.state"})");
    });
    // Time for the client to connect and queue its request, generous for a busy machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    server.stop();
    client.join();
    EXPECT_EQ(waiting_reply, R"({"ok":false,"error":"shutting down"})");
    EXPECT_FALSE(fs::exists("never.state"));
    fs::remove_all(rel);
}

// A client's keys, sent while the window plays (the requests run at the VBlank start, from the
// host services of the frame presented there), land in KEYINPUT at the next frame start: a
// program that reads the keys at line 80 and again in the VBlank lines of each frame (kept per
// frame in internal work RAM) reads the same keys at both lines of every frame.
TEST(ObservingServer, KeysOfAClientLandAtTheNextFrameStart) {
    InOwnFolder folder;
    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(std::string(PELMARINE_GUEST_DIR) + "/hostile_key_poll.gba"));
    m.start_with_hle_bios();
    pelmarine::RunOptions options;
    pelmarine::Args args;
    args.quiet = true;
    pelmarine::Loop loop(options, args, *m.bus, *m.ppu);
    runtime_set_frame_start_hook([&loop] { loop.apply_frame_start_input(); });
    uint64_t frame = 0;
    pelmarine::ObservingServer server;
    pelmarine::ObservingServer::Setup setup;
    setup.port = pelmarine::test::pick_loopback_port();
    setup.bus = m.bus.get();
    setup.ppu = m.ppu.get();
    setup.snapshots.bus = m.bus.get();
    setup.snapshots.ppu = m.ppu.get();
    setup.snapshots.frame = &frame;
    setup.set_keys = [&loop](uint16_t keys) { loop.scripted_keys = keys; };
    server.start(setup);

    std::atomic<int> sent{0};
    std::atomic<uint64_t> frames_run{0};
    std::atomic<bool> connected{false}, loop_over{false};
    std::thread client([&] {
        Conn c(setup.port);
        connected = true;
        for (const char* keys : {"1022", "1023"}) {  // A pressed, then released three frames on
            EXPECT_EQ(c.ask(std::string(R"({"cmd":"set_keyinput","value":)") + keys + "}"), R"({"ok":true})");
            ++sent;
            const uint64_t from = frames_run;
            while (frames_run < from + 3 && !loop_over) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 5000 && !connected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The frame loop: one frame to the next VBlank start, then the requests waiting, as a window's
    // host services run them.
    auto one_frame = [&] {
        m.run_frames(1);
        server.execute_pending();
        ++frames_run;
    };
    for (int i = 0; i < 1500 && sent < 2; ++i) one_frame();
    for (int i = 0; i < 4; ++i) one_frame();
    loop_over = true;
    server.stop();
    client.join();
    runtime_set_frame_start_hook({});
    auto polled = [&m](uint32_t at) {
        uint16_t v;
        std::memcpy(&v, m.bus->iwram + at, 2);
        return v;
    };
    // The frames whose two reads are both done (the last one stopped at its VBlank start).
    const uint32_t frames = static_cast<uint32_t>(m.ppu->frame_count) - 1;
    ASSERT_LT(frames, 0x800u);
    int pressed = 0;
    for (uint32_t n = 0; n < frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        EXPECT_EQ(polled(0x1000 + 2 * n), polled(0x2000 + 2 * n));
        pressed += polled(0x1000 + 2 * n) == 0x3FE;
    }
    EXPECT_GE(pressed, 3) << "the program read the client's A";
    EXPECT_EQ(polled(0x1000 + 2 * (frames - 1)), 0x3FF) << "and its release";
}

}  // namespace
