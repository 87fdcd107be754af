// Windowed play end to end: the general runner plays a cartridge in a window on a private X
// server, with its sound written by SDL's disk audio driver.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixture/testdata.h"
#include "fixture/tone_analysis.h"
#include "xvfb.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kRunner = std::string(PELMARINE_BINARY_DIR) + "/pelmarine_run";
const std::string kBios = std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class WindowedSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A session that stops answering must not hold the whole test run.
        ::alarm(120);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        std::string why;
        if (!xvfb_.start(&why)) GTEST_SKIP() << why;
        dpy_ = XOpenDisplay(xvfb_.display().c_str());
        ASSERT_NE(dpy_, nullptr);
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');  // a case of a table of cases
        dir_ = fs::temp_directory_path() / ("pelmarine_windowed_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (dpy_) XCloseDisplay(dpy_);
        xvfb_.stop();
        ::alarm(0);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
        // The runner opens the display libraries too: in a sanitizer build their allocations kept
        // to exit must not count as leaks (memory errors are still caught).
        std::vector<std::string> env = extra_env;
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        std::vector<std::string> env_text = env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& mine : env) replaced = replaced || mine.rfind(name, 0) == 0;
            if (!replaced) env_text.push_back(entry);
        }
        std::vector<char*> envp, argv;
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> all = {kRunner};
        all.insert(all.end(), args.begin(), args.end());
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(posix_spawn(&pid_, kRunner.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The exit status, or -1 when the program is still running after the time given.
    int wait_exit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    // The program's window once it is mapped, 0 when none appears.
    Window find_window() {
        for (int i = 0; i < 1000; ++i) {
            Window root = DefaultRootWindow(dpy_), parent, *children = nullptr;
            unsigned count = 0;
            Window found = 0;
            if (XQueryTree(dpy_, root, &root, &parent, &children, &count)) {
                for (unsigned k = 0; k < count; ++k) {
                    XWindowAttributes a;
                    if (XGetWindowAttributes(dpy_, children[k], &a) && a.map_state == IsViewable) found = children[k];
                }
                if (children) XFree(children);
            }
            if (found) return found;
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }
    bool wait_for(const std::function<bool()>& what) {
        for (int i = 0; i < 1000; ++i) {
            if (what()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    pelmarine::test::Xvfb xvfb_;
    Display* dpy_ = nullptr;
    fs::path dir_;
    pid_t pid_ = -1;
};

}  // namespace

// Slot requests save slot 2 through a temporary file and load it back; a termination request (what
// SDL makes of SIGTERM, as of the window's close button) ends play with the save written.
TEST_F(WindowedSessionTest, SlotsAndQuitWithTheSaveFlushed) {
    PELMARINE_NEEDS_TESTDATA();
    fs::copy_file(std::string(PELMARINE_TESTDATA_DIR) + "/gba-tests/sram.gba", dir_ / "game.gba");
    start({"--rom", (dir_ / "game.gba").string(), "--bios", kBios, "--save", (dir_ / "game.sav").string(), "--window",
           "--scale", "2"},
          {"SDL_AUDIODRIVER=dummy", "PELMARINE_ASSIST_SCRIPT=200:save2;230:load2"});
    ASSERT_NE(find_window(), 0u) << slurp(dir_ / "err.txt");
    EXPECT_TRUE(wait_for([&] { return slurp(dir_ / "out.txt").find("savestate_loaded slot=2") != std::string::npos; }))
        << slurp(dir_ / "out.txt") << slurp(dir_ / "err.txt");
    const std::string out = slurp(dir_ / "out.txt");
    EXPECT_NE(out.find("savestate_saved slot=2 path=\"" + (dir_ / "game.state2").string() + "\""), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "game.state2"));
    EXPECT_FALSE(fs::exists(dir_ / "game.state2.tmp"));
    // The cartridge writes its save memory early; the loop flushes it within a second.
    EXPECT_TRUE(wait_for([&] { return fs::is_regular_file(dir_ / "game.sav"); }));
    ::kill(pid_, SIGTERM);
    EXPECT_EQ(wait_exit(10s), 0) << slurp(dir_ / "err.txt");
    EXPECT_TRUE(fs::is_regular_file(dir_ / "game.sav"));
    EXPECT_NE(slurp(dir_ / "out.txt").find("frames_presented="), std::string::npos);
}

struct ToneCase {
    const char* name;
    const char* cartridge;
    double hz;
    bool direct_queue = false;  // the device's own queue instead of the bridge
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class WindowedToneTest : public WindowedSessionTest, public ::testing::WithParamInterface<ToneCase> {};

// A guest's tone reaches the audio device at its pitch, resampled from the rate the game set to the
// device's: SOUNDBIAS as the BIOS left it (homebrew and games without the common music driver), the
// music driver's 0x4200, and the two faster settings; and through the device's own queue.
TEST_P(WindowedToneTest, ToneThroughTheDiskAudioDriver) {
    PELMARINE_NEEDS_TESTDATA();
    const ToneCase& c = GetParam();
    const fs::path raw = dir_ / "audio.raw";
    const auto t0 = std::chrono::steady_clock::now();
    start({"--rom", std::string(PELMARINE_GUEST_DIR) + "/" + c.cartridge, "--bios", kBios, "--save",
           (dir_ / "tone.sav").string(), "--window", "--frames", "150"},
          {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string(),
           std::string("PELMARINE_AUDIO_DIRECT=") + (c.direct_queue ? "1" : "0")});
    ASSERT_EQ(wait_exit(20s), 0) << slurp(dir_ / "err.txt");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string bytes = slurp(raw);
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    const std::string err = slurp(dir_ / "err.txt");
    const std::string opened = std::string("host_window: audio=") + (c.direct_queue ? "direct-queue" : "bridge") +
                               " driver=disk device=(default) format=";
    const size_t at = err.find(opened);
    ASSERT_NE(at, std::string::npos) << err;
    const double rate = std::atof(err.c_str() + at + opened.size());
    ASSERT_GT(rate, 8000.0);
    // The device ran for most of the program's life at its rate: 150 frames are 2.5 s of play.
    EXPECT_GT(double(s.size()), rate * 2.0);
    EXPECT_LT(double(s.size()), rate * (seconds + 0.5));
    // The sounding part, past the fade-in; played in real time, so the rate controller's stretch
    // and the host's scheduling may move the pitch by more than in emulated time.
    const auto [first, last] = pelmarine::test::span_above(s, 3000);
    ASSERT_GT(last, first + size_t(rate * 0.5)) << c.name;
    const double hz = pelmarine::test::dominant_hz(s, first + size_t(rate * 0.05), last, rate);
    EXPECT_NEAR(hz, c.hz, c.hz * 0.015) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Soundbias, WindowedToneTest,
                         ::testing::Values(ToneCase{"reset_as_the_bios_left_it", "host_tone_reset.gba", 1024.0},
                                           ToneCase{"soundbias_0x4200_music_driver", "host_tone.gba", 512.0},
                                           ToneCase{"soundbias_0x8200", "host_tone_8200.gba", 1024.0},
                                           ToneCase{"soundbias_0xC200", "host_tone_c200.gba", 1024.0},
                                           ToneCase{"reset_direct_queue", "host_tone_reset.gba", 1024.0, true}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

// The diagnostics a player can switch on: the audio probe reports every 120th push in either
// audio mode, and the present-cadence recorder dumps every present when the window closes.
TEST_F(WindowedSessionTest, AudioProbeAndPresentCadenceReports) {
    PELMARINE_NEEDS_TESTDATA();
    struct Case {
        const char* mode;
        const char* probe_line;
        const char* counted;  // what the line also counts
    };
    const Case cases[] = {
        {"PELMARINE_AUDIO_DIRECT=0", "[gba-audio-probe] pushes=120 audio=", " device_stall="},
        {"PELMARINE_AUDIO_DIRECT=1", "[gba-audio-probe] direct pushes=120 audio=", " underrun="},
    };
    for (const Case& c : cases) {
        const fs::path csv = dir_ / "cadence.csv";
        fs::remove(csv);
        start({"--rom", std::string(PELMARINE_GUEST_DIR) + "/host_tone.gba", "--bios", kBios, "--save",
               (dir_ / "tone.sav").string(), "--window", "--frames", "150"},
              {"SDL_AUDIODRIVER=dummy", c.mode, "PELMARINE_AUDIO_PROBE=1", "PELMARINE_PRESENT_CADENCE=1",
               "PELMARINE_PRESENT_CADENCE_DUMP=" + csv.string()});
        ASSERT_EQ(wait_exit(30s), 0) << slurp(dir_ / "err.txt");
        const std::string err = slurp(dir_ / "err.txt");
        const size_t at = err.find(c.probe_line);
        ASSERT_NE(at, std::string::npos) << c.mode << "\n" << err;
        const std::string line = err.substr(at, err.find('\n', at) - at);
        EXPECT_NE(line.find(c.counted), std::string::npos) << line;
        EXPECT_NE(err.find("[present-cadence] dumped "), std::string::npos) << err;
        const std::string text = slurp(csv);
        EXPECT_EQ(text.rfind("idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n0,0.000,0,", 0), 0u)
            << text.substr(0, 120);
        EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 100) << c.mode;
    }
}
