// End to end: the general runner as a headless debug session ("--tcp <port>") in a subprocess,
// driven over loopback the way tools drive it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture/loopback.h"
#include "fixture/test_folder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kRunner = std::string(PELMARINE_BINARY_DIR) + "/pelmarine_run";
const std::string kScene = std::string(PELMARINE_GUEST_DIR) + "/debug_scene.gba";

using pelmarine::test::read_text;

// One connection with a receive limit, so that a silent server fails the test instead of hanging.
class Client {
public:
    explicit Client(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool connected() const { return connected_; }
    void send_raw(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }
    // The next reply line without its newline; "" when the connection ended first.
    std::string line() {
        for (;;) {
            const size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                std::string l = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return l;
            }
            char buf[65536];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return "";
            pending_.append(buf, static_cast<size_t>(n));
        }
    }
    std::string ask(const std::string& request) {
        send_raw(request + "\n");
        return line();
    }
    // True when the server closed the connection (and sent nothing more).
    bool closed_by_server() {
        char c;
        return pending_.empty() && ::recv(fd_, &c, 1, 0) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string pending_;
};

std::string member(const std::string& json, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const size_t at = json.find(k);
    if (at == std::string::npos) return "";
    size_t start = at + k.size(), end = start;
    if (json[start] == '"') end = json.find('"', ++start);
    else end = json.find_first_of(",}", start);
    return json.substr(start, end - start);
}

class DebugServerTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pelmarine_tcp_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Any 16 KiB image serves as the BIOS: the high-level BIOS calls stand in for it.
        std::ofstream(dir_ / "bios.bin", std::ios::binary) << std::string(16384, '\0');
        // A port another test took in the meantime: the server cannot bind; try another.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = pelmarine::test::pick_loopback_port();
            if (start()) return;
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        FAIL() << "no listening line; stderr: " << read_text(dir_ / "stderr.txt");
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    // Starts the program; true once it listens.
    bool start() {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, (dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, (dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
        std::vector<std::string> args = {kRunner, "--rom", kScene, "--bios", "bios.bin", "--bios-hle",
                                         "--tcp", std::to_string(port_)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, kRunner.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (spawned != 0) return false;
        const std::string listening = "native: tcp_debug_server listening on 127.0.0.1:" + std::to_string(port_) + "\n";
        for (int i = 0; i < 400; ++i) {
            if (read_text(dir_ / "stdout.txt").find(listening) != std::string::npos) return true;
            if (read_text(dir_ / "stderr.txt").find("tcp_debug_server: bind") != std::string::npos) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Waits for the program to end; its exit status, or -1 after 20 seconds.
    int wait_exit() {
        for (int i = 0; i < 800; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return -1;
    }

    fs::path dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

TEST_F(DebugServerTest, CommandsOverOneConnection) {
    Client c(port_);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
    EXPECT_EQ(c.ask(R"({"cmd":"ping"})" "\r"), R"({"ok":true,"who":"pelmarine_native"})") << "CR LF ends a line too";
    EXPECT_EQ(c.ask(R"({"cmd":"no_such_thing"})"), R"({"ok":false,"error":"unknown command"})");
    EXPECT_EQ(c.ask(""), R"({"ok":false,"error":"unknown command"})");

    EXPECT_EQ(c.ask(R"({"cmd":"run_frames","n":0})"), R"({"ok":true,"frames":0,"frame":0})");
    EXPECT_EQ(c.ask(R"({"cmd":"run_frames","n":1000001})"), R"({"ok":false,"error":"n too large"})");
    EXPECT_EQ(c.ask(R"({"cmd":"run_frames"})"), R"({"ok":false,"error":"missing n"})");
    const std::string ran = c.ask(R"({"cmd":"run_frames","n":3})");
    EXPECT_EQ(member(ran, "ok"), "true");
    EXPECT_EQ(member(ran, "frames"), "3");
    const std::string one_more = c.ask(R"({"cmd":"step"})");
    EXPECT_EQ(std::stoull(member(one_more, "frame")), std::stoull(member(ran, "frame")) + 1);

    const std::string shot = c.ask(R"({"cmd":"screenshot"})");
    EXPECT_EQ(member(shot, "w"), "240");
    EXPECT_EQ(member(shot, "h"), "160");
    EXPECT_EQ(member(shot, "data").size(), 240u * 160 * 3 * 2);

    const std::string tail = c.ask(R"({"cmd":"read_iwram","addr":"0x03007FF0","len":16})");
    EXPECT_EQ(member(tail, "base"), "50364400");
    EXPECT_EQ(member(tail, "data").size(), 32u);
    EXPECT_EQ(c.ask(R"({"cmd":"read_iwram","addr":"0x03007FF0","len":17})"), R"({"ok":false,"error":"out of range"})");
    EXPECT_EQ(member(c.ask(R"({"cmd":"read_iwram","addr":16,"len":4})"), "base"), "50331664");
    EXPECT_EQ(c.ask(R"({"cmd":"read_iwram","addr":16})"), R"({"ok":false,"error":"missing addr/len"})");

    const std::string regs = c.ask(R"({"cmd":"registers"})");
    EXPECT_EQ(member(regs, "ok"), "true");
    EXPECT_GE(std::stoull(member(regs, "r15")), 0x08000000u);
    EXPECT_EQ(member(c.ask(R"({"cmd":"read_io","addr":"0x04000000","len":2})"), "data"), "0304") << "DISPCNT mode 3, BG2";
}

TEST_F(DebugServerTest, TouchCommandsComeFirst) {
    Client c(port_);
    ASSERT_TRUE(c.connected());
    const std::string status = c.ask(R"({"cmd":"touch_status"})");
    EXPECT_EQ(status.rfind(R"({"ok":true,"claims":0,"active_pointers":0,"script_pending":0,)", 0), 0u) << status;
    EXPECT_EQ(c.ask(R"({"cmd":"touch_down","pointer":3,"x":10,"y":20})"), R"({"ok":true})");
    const std::string events = c.ask(R"({"cmd":"touch_events","since":0})");
    EXPECT_EQ(member(events, "total"), "1");
    EXPECT_NE(events.find(R"("pointer":3,"phase":"down","source":"tcp","dx":40.0,"dy":80.0)"), std::string::npos) << events;
    EXPECT_EQ(c.ask(R"({"cmd":"touch_tap","x":1,"y":2})"), R"({"ok":true,"queued_steps":2})");
    EXPECT_EQ(member(c.ask(R"({"cmd":"touch_status"})"), "script_pending"), "2");
    EXPECT_EQ(c.ask(R"({"cmd":"touch_nothing"})"), R"({"ok":false,"error":"unknown touch command"})");
    // A malformed touch line is left to the server's own commands.
    EXPECT_EQ(c.ask(R"({"cmd":"touch_tap")"), R"({"ok":false,"error":"unknown command"})");
    EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
}

TEST_F(DebugServerTest, SaveStatesWithPathsAndRefusedPaths) {
    Client c(port_);
    ASSERT_TRUE(c.connected());
    c.ask(R"({"cmd":"run_frames","n":4})");
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"states/a.state"})"),
              R"({"ok":false,"error":"snapshot: cannot open for write: states/a.state"})");
    fs::create_directories(dir_ / "states");
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"states/a.state"})"), R"({"ok":true,"saved":"states/a.state"})");
    EXPECT_TRUE(fs::exists(dir_ / "states" / "a.state"));
    const std::string at_save = c.ask(R"({"cmd":"state_hash"})");
    const std::string frame_at_save = member(c.ask(R"({"cmd":"frame"})"), "frame");
    c.ask(R"({"cmd":"run_frames","n":6})");
    const std::string later = c.ask(R"({"cmd":"state_hash"})");
    EXPECT_NE(member(later, "iwram"), member(at_save, "iwram"));

    const std::string loaded = c.ask(R"({"cmd":"savestate_load","path":"states/a.state"})");
    EXPECT_EQ(member(loaded, "ok"), "true");
    EXPECT_EQ(member(loaded, "frame"), frame_at_save);
    const std::string back = c.ask(R"({"cmd":"state_hash"})");
    for (const char* region : {"iwram", "ewram", "vram", "pal", "oam"}) EXPECT_EQ(member(back, region), member(at_save, region)) << region;
    c.ask(R"({"cmd":"run_frames","n":6})");
    const std::string again = c.ask(R"({"cmd":"state_hash"})");
    for (const char* region : {"iwram", "ewram", "vram", "pal", "oam"}) EXPECT_EQ(member(again, region), member(later, region)) << region;

    for (const char* refused : {R"("/tmp/x.state")", R"("../x.state")", R"("states/../../x.state")"}) {
        EXPECT_EQ(c.ask(std::string(R"({"cmd":"savestate_save","path":)") + refused + "}"),
                  R"({"ok":false,"error":"path not allowed"})") << refused;
        EXPECT_EQ(c.ask(std::string(R"({"cmd":"savestate_load","path":)") + refused + "}"),
                  R"({"ok":false,"error":"path not allowed"})") << refused;
    }
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_load"})"), R"({"ok":false,"error":"missing path"})");
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_load","path":"states/none.state"})"),
              R"({"ok":false,"error":"snapshot: cannot open for read: states/none.state"})");
    std::ofstream(dir_ / "states" / "bad.state") << "GBAS";
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_load","path":"states/bad.state"})"),
              R"j({"ok":false,"error":"snapshot: version mismatch (file v0, runtime v2)"})j");
    EXPECT_EQ(member(c.ask(R"({"cmd":"state_hash"})"), "iwram"), member(again, "iwram")) << "a refused load changes nothing";
}

TEST_F(DebugServerTest, RunningCoreParksForCommands) {
    Client c(port_);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
    // Machine reads run on the core thread between slices while it runs.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(member(c.ask(R"({"cmd":"registers"})"), "ok"), "true");
    const std::string paused = c.ask(R"({"cmd":"pause"})");
    EXPECT_EQ(member(paused, "run"), "paused");
    EXPECT_EQ(member(paused, "parked"), "true");
    const std::string step = c.ask(R"({"cmd":"step_inst"})");
    EXPECT_EQ(member(step, "ok"), "true");
    EXPECT_NE(member(step, "r14"), "");
    c.ask(R"({"cmd":"continue"})");
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"run.state"})"), R"({"ok":true,"saved":"run.state"})")
        << "a save parks a running core first";
    EXPECT_EQ(member(c.ask(R"({"cmd":"run_status"})"), "run"), "paused");
}

TEST_F(DebugServerTest, HostileClientsDoNotEndTheServer) {
    {
        // A line longer than the cap: the fixed reply, then the connection closes.
        Client c(port_);
        ASSERT_TRUE(c.connected());
        c.send_raw(std::string(262144, 'x'));
        c.send_raw("y");
        EXPECT_EQ(c.line(), R"({"ok":false,"error":"line too long"})");
        EXPECT_TRUE(c.closed_by_server());
    }
    {
        // Thousands of malformed lines, each answered with one line.
        Client c(port_);
        ASSERT_TRUE(c.connected());
        std::mt19937 rng(7);
        std::string batch;
        const int kLines = 3000;
        for (int i = 0; i < kLines; ++i) {
            std::string l;
            const int len = static_cast<int>(rng() % 80);
            for (int k = 0; k < len; ++k) {
                char ch = static_cast<char>(rng() % 256);
                if (ch == '\n') ch = ' ';
                l.push_back(ch);
            }
            // Fragments of real requests with broken arguments.
            static const char* const kBits[] = {R"("read_vram","addr":-1,"len":"0x)", R"("savestate_load","path":")",
                                                R"("read_ewram","addr":99999999999999999999,"len":1)",
                                                R"("symbol")", R"("audio_cap","count":1e9)", R"("mmio_cap","start":)"};
            if (i % 3 == 0) l += kBits[i % 6];
            batch += l + "\n";
        }
        c.send_raw(batch);
        int replies = 0;
        for (int i = 0; i < kLines; ++i) {
            const std::string r = c.line();
            if (r.rfind("{\"ok\":", 0) != 0) break;
            ++replies;
        }
        EXPECT_EQ(replies, kLines);
        EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
    }
    {
        // A client that asks for a large reply and leaves before reading it.
        Client c(port_);
        ASSERT_TRUE(c.connected());
        c.send_raw("{\"cmd\":\"screenshot\"}\n{\"cmd\":\"read_ewram\",\"addr\":0,\"len\":262144}\n");
        c.close();
    }
    Client next(port_);
    ASSERT_TRUE(next.connected());
    EXPECT_EQ(next.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})") << "clients are served in turn";
    EXPECT_EQ(next.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_FALSE(Client(port_).connected()) << "after quit nobody listens";
}

TEST_F(DebugServerTest, TwoClientsInTurnThenQuit) {
    {
        Client first(port_);
        ASSERT_TRUE(first.connected());
        const std::string frame = member(first.ask(R"({"cmd":"run_frames","n":2})"), "frame");
        Client second(port_);  // waits in the backlog while the first is served
        first.close();
        ASSERT_TRUE(second.connected());
        EXPECT_EQ(member(second.ask(R"({"cmd":"frame"})"), "frame"), frame) << "the machine stays between clients";
        EXPECT_EQ(second.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
    }
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_NE(read_text(dir_ / "stdout.txt").find("final_pc="), std::string::npos) << "the session shut down in order";
}

}  // namespace
