// Save-state features of windowed play, end to end: the session runs in a forked child with SDL's
// dummy video driver, so the host services run as they do in a real window. Rewind with its key,
// the suspend marker after background and termination events pushed into SDL's queue, and the
// observing debug server answering while the window plays.
#include <SDL.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture/loopback.h"
#include "gba/bios/sha1.h"
#include "session/run_options.h"
#include "session/session.h"

namespace {

namespace fs = std::filesystem;

const std::string kScene = std::string(PELMARINE_GUEST_DIR) + "/debug_scene.gba";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string sha1_of(const fs::path& p) {
    const std::string bytes = slurp(p);
    return gba::sha1(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).hex();
}

// Events the child pushes into SDL's queue when a frame starts (0: never).
struct PushPlan {
    uint64_t terminate_at = 0;
    uint64_t background_at = 0;
    uint64_t rewind_at = 0;  // the rewind key goes down at this frame, up at the next frame start,
    int rewind_presses = 0;  // and is pressed again at the following ones until these are done
};
PushPlan g_push;
bool g_rewind_key_down = false;
// Held rewind keys step back again every half second of wall-clock time: the child measures how
// long its presses stayed down, as the window's clock counts them.
uint32_t g_rewind_down_ticks = 0;
uint32_t g_longest_press_ms = 0;
std::string g_marker;  // the child's pending marker path

void push_app_event(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
}

// While the window is in the background the marker must exist; the foreground comes back once
// it was seen (or after five seconds, so that a missing marker fails instead of hanging).
void come_back_to_foreground() {
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {
        seen = fs::exists(g_marker);
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("marker_in_background=%d\n", seen ? 1 : 0);
    std::fflush(stdout);
    push_app_event(SDL_APP_DIDENTERFOREGROUND);
}

void push_rewind_key(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_1;  // the assist tools' rewind key by default
    e.key.keysym.sym = SDLK_1;
    SDL_PushEvent(&e);
}

void paused_load_frame_start(uint64_t frame);

void on_frame_start(const pelmarine::FrameStartInfo* info) {
    paused_load_frame_start(info->frame);
    if (g_rewind_key_down) {
        push_rewind_key(false);
        g_rewind_key_down = false;
        g_longest_press_ms = std::max(g_longest_press_ms, SDL_GetTicks() - g_rewind_down_ticks);
        --g_push.rewind_presses;
    } else if (g_push.rewind_presses > 0 && (info->frame == g_push.rewind_at || g_push.rewind_at == 0)) {
        g_rewind_down_ticks = SDL_GetTicks();
        push_rewind_key(true);
        g_rewind_key_down = true;
        g_push.rewind_at = 0;
    }
    if (g_push.terminate_at != 0 && info->frame == g_push.terminate_at) push_app_event(SDL_APP_TERMINATING);
    if (g_push.background_at != 0 && info->frame == g_push.background_at) {
        push_app_event(SDL_APP_WILLENTERBACKGROUND);
        std::thread(come_back_to_foreground).detach();
    }
}

// ---- A state loaded while paused ----
//
// The child saves slot 1 at one frame, pauses at a later one, and then, while the window waits
// paused, a thread of its own loads slot 1 and closes the window. Every presentation reads back
// what the window shows (the overlay hook runs after the picture is drawn, before it is shown).

struct PausedLoadPlan {
    uint64_t save_at = 0;   // Shift+F1 at this frame (0: never)
    uint64_t pause_at = 0;  // Shift+P at this frame, then the thread below
};
PausedLoadPlan g_paused_load;
std::atomic<uint64_t> g_shown_digest{0};  // the picture of the last presentation
std::atomic<uint64_t> g_presentations{0};
std::vector<uint64_t> g_digests_near_save;  // the game thread's own record around the save

void push_key(SDL_Keycode key, uint16_t mods) {
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        e.key.keysym.mod = mods;
        SDL_PushEvent(&e);
    }
}

// What the window's renderer holds: every pixel of the drawable, digested.
void read_back_presentation(void*) {
    SDL_Renderer* renderer = nullptr;
    for (Uint32 id = 1; id < 64 && !renderer; ++id) {
        if (SDL_Window* w = SDL_GetWindowFromID(id)) renderer = SDL_GetRenderer(w);
    }
    int w = 0, h = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) != 0) return;
    uint64_t digest = 1469598103934665603ull;
    for (uint32_t p : pixels) digest = (digest ^ (p & 0xFFFFFFu)) * 1099511628211ull;
    g_shown_digest = digest;
    ++g_presentations;
}

// Runs while the window waits paused: what it shows, a load of slot 1, what it shows then.
void load_while_paused() {
    auto settle = [] {
        const uint64_t seen = g_presentations;
        for (int i = 0; i < 400 && g_presentations < seen + 20; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    settle();
    const uint64_t before = g_shown_digest;
    push_key(SDLK_F1, 0);
    settle();
    const uint64_t after = g_shown_digest;
    std::printf("paused_before=%016llx paused_after=%016llx\n", static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(after));
    std::fflush(stdout);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void paused_load_frame_start(uint64_t frame) {
    const PausedLoadPlan& plan = g_paused_load;
    if (plan.save_at == 0) return;
    // The pictures shown from shortly before the save until shortly after it.
    if (frame + 3 >= plan.save_at && frame <= plan.save_at + 3) g_digests_near_save.push_back(g_shown_digest);
    if (frame == plan.save_at) push_key(SDLK_F1, KMOD_LSHIFT);
    if (frame == plan.pause_at) {
        push_key(SDLK_p, KMOD_LSHIFT);
        std::thread(load_while_paused).detach();
    }
}

struct Outcome {
    int code = -1;
    std::string out, err;
};

class WindowedStateTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pelmarine_winstate_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(kScene, dir_ / "game.gba");
        // Any 16 KiB image serves as the BIOS: the high-level BIOS calls stand in for it.
        std::ofstream(dir_ / "bios.bin", std::ios::binary) << std::string(16384, '\0');
        rom_sha1_ = sha1_of(dir_ / "game.gba");
        bios_sha1_ = sha1_of(dir_ / "bios.bin");
        options_.title = "windowed state test";
        options_.rom_sha1 = rom_sha1_.c_str();
        options_.rewind_interval = 15;
        options_.frame_start = on_frame_start;
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    // Starts the session in a window in a child process.
    void start(const std::vector<std::string>& extra) {
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ != 0) return;
        if (::chdir(dir_.c_str()) != 0) ::_exit(120);
        const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("PELMARINE_FORCE_INTERP", "1", 1);
        ::unsetenv("PELMARINE_TCP_OBSERVE");
        ::unsetenv("PELMARINE_ASSIST_SCRIPT");
        g_marker = (dir_ / "game.suspend.pending").string();
        ::alarm(300);
        std::vector<std::string> args = {"prog",       "--rom",       "game.gba", "--bios",  "bios.bin",
                                         "--bios-hle", "--bios-sha1", bios_sha1_, "--window"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        const int code = pelmarine::run_game(static_cast<int>(argv.size()), argv.data(), options_);
        std::printf("longest_rewind_press_ms=%u\n", static_cast<unsigned>(g_longest_press_ms));
        for (uint64_t d : g_digests_near_save) std::printf("near_save=%016llx\n", static_cast<unsigned long long>(d));
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }

    Outcome finish() {
        Outcome o;
        int status = 0;
        // A sanitizer build interprets the guest several times slower than real time: the wait
        // is long enough for that, and the child's alarm ends it after that in any case.
        for (int i = 0; i < 4 * 60 * 40 && pid_ > 0; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        o.out = slurp(dir_ / "stdout.txt");
        o.err = slurp(dir_ / "stderr.txt");
        return o;
    }

    Outcome play(const std::vector<std::string>& extra) {
        start(extra);
        return finish();
    }

    fs::path dir_;
    std::string rom_sha1_, bios_sha1_;
    pelmarine::RunOptions options_;
    pid_t pid_ = -1;
};

std::vector<uint64_t> numbers_after(const std::string& text, const std::string& prefix) {
    std::vector<uint64_t> found;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        found.push_back(std::stoull(text.substr(at + prefix.size())));
    }
    return found;
}

struct RewindCase {
    const char* name;
    uint8_t seconds;
    int presses;
    std::vector<uint64_t> restored;  // captures every 15 frames from frame 0; the key at frame 80
};

const RewindCase kRewindCases[] = {
    {"NoDepthTheGamesDefault", 0, 1, {}},
    {"TwoSecondsOnePress", 2, 1, {15}},
    {"TwoSecondsTwoPressesInARow", 2, 2, {15, 0}},
};

// Each case is a windowed run of its own; as separate tests they run side by side.
class WindowedRewindTest : public WindowedStateTest, public testing::WithParamInterface<RewindCase> {};

TEST_P(WindowedRewindTest, RewindKeyStepsBackAtLeastOneSecond) {
    const RewindCase& c = GetParam();
    options_.rewind_seconds = c.seconds;
    // Each press lasts one frame. On a loaded machine one frame can take longer than the half second
    // after which a held key steps back again; such a run shows the repeat, not the press, so it is
    // played again with fresh history (and fails after several tries).
    constexpr uint32_t kRepeatMs = 500;
    Outcome o;
    for (int attempt = 0; attempt < 8; ++attempt) {
        g_push = {};
        g_push.rewind_at = 80;
        g_push.rewind_presses = c.presses;
        o = play({"--frames", "200"});
        ASSERT_EQ(o.code, 0) << o.err;
        const std::vector<uint64_t> longest = numbers_after(o.out, "longest_rewind_press_ms=");
        ASSERT_EQ(longest.size(), 1u) << o.out;
        if (longest[0] < kRepeatMs) break;
        std::printf("attempt %d: a press stayed down %llu ms; playing again\n", attempt,
                    static_cast<unsigned long long>(longest[0]));
        ASSERT_LT(attempt, 7) << "every run held a press for at least " << kRepeatMs << " ms\n" << o.out;
    }
    EXPECT_EQ(numbers_after(o.out, "rewind_loaded frame="), c.restored) << o.out;
    const std::vector<uint64_t> frames = numbers_after(o.out, "ppu_frames=");
    const std::vector<uint64_t> presented = numbers_after(o.out, "frames_presented=");
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(presented.size(), 1u);
    if (c.restored.empty()) {
        EXPECT_NE(o.err.find("[pelmarine:runtime] rewind history is not ready yet\n"), std::string::npos);
        EXPECT_LE(presented[0], frames[0] + 1) << "play ran on without going back";
    } else {
        EXPECT_EQ(o.err.find("not ready"), std::string::npos) << o.err;
        // Play went on from the restored state: fewer frames on the counter than presented.
        EXPECT_GE(presented[0], frames[0] + 60) << o.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowedRewindTest, testing::ValuesIn(kRewindCases),
                         [](const testing::TestParamInfo<RewindCase>& info) { return std::string(info.param.name); });

TEST_F(WindowedStateTest, SuspendMarkerAfterBackgroundAndTermination) {
    const fs::path marker = dir_ / "game.suspend.pending";
    const fs::path state = dir_ / "game.suspend.state";
    struct Case {
        const char* name;
        PushPlan push;
        bool stale_marker;  // a marker from an earlier run exists at the start
        bool marker_after;
        const char* status;
    };
    const Case cases[] = {
        {"terminated: the suspend is kept for the next start", {30, 0}, false, true, "terminating: save="},
        {"background and back: play goes on, the marker goes", {0, 30}, false, false, "entering background: save="},
        {"normal end removes an earlier marker", {0, 0}, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(marker);
        fs::remove(state);
        if (c.stale_marker) std::ofstream(marker) << "7\n";
        g_push = c.push;
        const Outcome o = play({"--frames", "60"});
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(fs::exists(marker), c.marker_after) << o.err;
        if (c.status) {
            EXPECT_NE(o.err.find(std::string("[pelmarine:runtime] ") + c.status), std::string::npos) << o.err;
            EXPECT_NE(o.err.find("suspend_state=" + std::string("game.suspend.state")), std::string::npos) << o.err;
            EXPECT_TRUE(fs::exists(state));
        } else {
            EXPECT_FALSE(fs::exists(state));
        }
        if (c.push.background_at != 0) {
            EXPECT_NE(o.out.find("marker_in_background=1"), std::string::npos) << o.out;
            EXPECT_NE(o.out.find("frames_presented=60"), std::string::npos) << "play went on after the foreground";
        }
        if (c.push.terminate_at != 0) {
            EXPECT_EQ(slurp(marker), "30\n");
            // The next start with resume allowed takes up the suspend and removes the marker.
            g_push = {};
            options_.resume_suspended = true;
            const Outcome next = play({"--frames", "5"});
            options_.resume_suspended = false;
            EXPECT_EQ(next.code, 0) << next.err;
            EXPECT_NE(next.out.find("suspend_resumed path=\"game.suspend.state\" frame=30"), std::string::npos)
                << next.out << next.err;
            EXPECT_FALSE(fs::exists(marker));
        }
    }
}

// A player pauses, loads the state saved a second earlier and sees it at once: the paused window
// shows the loaded state's picture, not the frame from before the load until play goes on.
TEST_F(WindowedStateTest, StateLoadedWhilePausedIsShownAtOnce) {
    g_paused_load = {20, 80};
    options_.overlay_draw = read_back_presentation;
    const Outcome o = play({"--frames", "100000"});
    g_paused_load = {};
    options_.overlay_draw = nullptr;
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("savestate_saved slot=1"), std::string::npos) << o.out << o.err;
    EXPECT_NE(o.out.find("savestate_loaded slot=1"), std::string::npos) << o.out << o.err;
    const size_t at = o.out.find("paused_before=");
    ASSERT_NE(at, std::string::npos) << o.out;
    const std::string before = o.out.substr(at + 14, 16), after = o.out.substr(at + 14 + 16 + 14, 16);
    EXPECT_NE(before, after) << "the paused window kept the picture from before the load\n" << o.out;
    // The picture shown is the one the state was saved with (the guest draws a new pixel each frame).
    EXPECT_NE(o.out.find("near_save=" + after), std::string::npos) << o.out;
}

// One connection with a receive limit, so that a silent server fails the test instead of hanging.
class Client {
public:
    explicit Client(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // The listening line comes as the server thread starts: give it a moment to bind.
        for (int i = 0; i < 80 && !connected_; ++i) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            timeval tv{20, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            if (!connected_) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    std::string ask(const std::string& request) {
        const std::string line = request + "\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "";
        std::string reply;
        char c = 0;
        while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') reply += c;
        return reply;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

TEST_F(WindowedStateTest, ObservingServerAnswersWhileTheWindowPlays) {
    int port = 0;
    bool listening = false;
    // A port another test took in the meantime: the server cannot bind; try another.
    for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
        port = pelmarine::test::pick_loopback_port();
        start({"--tcp-observe", std::to_string(port)});
        const std::string line = "windowed observe TCP on 127.0.0.1:" + std::to_string(port);
        for (int i = 0; i < 400 && !listening; ++i) {
            const std::string err = slurp(dir_ / "stderr.txt");
            if (err.find("tcp_debug_server: bind") != std::string::npos) break;
            listening = err.find(line) != std::string::npos;
            if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (!listening) {
            ::kill(pid_, SIGKILL);
            finish();
        }
    }
    ASSERT_TRUE(listening) << slurp(dir_ / "stderr.txt");
    {
        Client c(port);
        ASSERT_TRUE(c.connected());
        EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
        const std::string tail = c.ask(R"({"cmd":"read_iwram","addr":"0x03007FF0","len":16})");
        EXPECT_NE(tail.find(R"("base":50364400)"), std::string::npos) << tail;
        EXPECT_NE(c.ask(R"({"cmd":"read_io","addr":"0x04000000","len":2})").find(R"("data":"0304")"), std::string::npos)
            << "DISPCNT mode 3, BG2, read between frames";
        EXPECT_NE(c.ask(R"({"cmd":"run_status"})").find(R"("run":"windowed")"), std::string::npos);
        // A client's keys reach KEYINPUT at the next frame start and stay pressed beside the
        // window's own (none here) until the client gives others: the window's keys, applied at
        // every host service, do not replace them.
        const std::string keyinput = R"({"cmd":"read_io","addr":"0x04000130","len":2})";
        EXPECT_EQ(c.ask(R"({"cmd":"set_keyinput","value":1022})"), R"({"ok":true})");
        std::string keys;
        for (int i = 0; i < 400 && keys.find(R"("data":"fe03")") == std::string::npos; ++i) keys = c.ask(keyinput);
        EXPECT_NE(keys.find(R"("data":"fe03")"), std::string::npos) << keys;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // frames and host services pass
        EXPECT_NE(c.ask(keyinput).find(R"("data":"fe03")"), std::string::npos) << "A is still held";
        EXPECT_EQ(c.ask(R"({"cmd":"set_keyinput","value":1023})"), R"({"ok":true})");
        for (int i = 0; i < 400 && keys.find(R"("data":"ff03")") == std::string::npos; ++i) keys = c.ask(keyinput);
        EXPECT_NE(keys.find(R"("data":"ff03")"), std::string::npos) << keys;
        EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"seen.state"})"), R"({"ok":true,"saved":"seen.state"})");
        EXPECT_NE(c.ask(R"({"cmd":"savestate_load","path":"seen.state"})").find(R"("ok":true)"), std::string::npos);
    }
    // The window's end (SIGTERM reaches SDL as a quit) stops the server and joins its thread.
    ::kill(pid_, SIGTERM);
    const Outcome o = finish();
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("observer_savestate_saved path=\"seen.state\" ok=1\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("observer_savestate_loaded path=\"seen.state\" ok=1\n"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("windowed observe TCP"), std::string::npos);
}

}  // namespace
