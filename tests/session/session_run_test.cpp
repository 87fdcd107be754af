// End to end: the general runner in a subprocess, headless, on the public test cartridges.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image.h>

#include "fixture/test_folder.h"
#include "session/args.h"
#include "session/demo_input.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kTestData = PELMARINE_TESTDATA_DIR;
const std::string kRunner = std::string(PELMARINE_BINARY_DIR) + "/pelmarine_run";
const std::string kFreeBios = kTestData + "/bios/free_bios.bin";

struct Proc {
    pid_t pid = -1;
    std::string out_path, err_path;
};

// The runner is copied into each test's folder and runs there, so whatever it writes beside
// itself or into its working folder stays private to the test. argv0, when given, is the program
// as started (relative to the working folder: cwd when given, else the test's folder).
Proc spawn(const std::vector<std::string>& args, const fs::path& dir, const std::vector<std::string>& env = {},
           const char* program = "pelmarine_run", const std::string& argv0 = "", const fs::path& cwd = {}) {
    Proc p;
    const std::string runner = argv0.empty() ? (dir / program).string() : argv0;
    p.out_path = (dir / "stdout.txt").string();
    p.err_path = (dir / "stderr.txt").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.empty() ? dir.c_str() : cwd.c_str());
    std::vector<char*> argv;
    std::vector<std::string> all = {runner};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("PELMARINE_", 0) == 0) continue;  // no dialogs, no switches
        envs.push_back(kv);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&p.pid, runner.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return p;
}

// The largest resident size of the last child waited for, in KiB.
long g_child_max_rss_kib = 0;

int wait_exit(const Proc& p) {
    int status = 0;
    rusage usage{};
    if (p.pid < 0 || wait4(p.pid, &status, 0, &usage) < 0) return -1;
    g_child_max_rss_kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SessionRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = pelmarine::test::fresh_test_folder("pelmarine_run");
        fs::copy_file(kRunner, dir_ / "pelmarine_run");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    int run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const char* program = "pelmarine_run") {
        const Proc p = spawn(args, dir_, env, program);
        const int rc = wait_exit(p);
        out_ = slurp(p.out_path);
        err_ = slurp(p.err_path);
        return rc;
    }
    fs::path dir_;
    std::string out_, err_;
};

}  // namespace

#include "fixture/result_text.h"
#include "fixture/testdata.h"

namespace {

struct CartCase {
    const char* cart;
    bool hle;
};

std::vector<uint8_t> decode(const std::string& path, int* w, int* h) {
    int n = 0;
    uint8_t* px = stbi_load(path.c_str(), w, h, &n, 3);
    if (!px) return {};
    std::vector<uint8_t> v(px, px + static_cast<size_t>(*w) * *h * 3);
    stbi_image_free(px);
    return v;
}

}  // namespace

TEST_F(SessionRun, PublicCartridgesShowTheirResultText) {
    PELMARINE_NEEDS_TESTDATA();
    const CartCase cases[] = {
        {"arm", false},   {"thumb", false}, {"memory", false}, {"arm", true},     {"thumb", true},
        {"memory", true}, {"none", true},   {"sram", true},    {"flash64", true}, {"flash128", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cart) + (c.hle ? " hle" : " bios"));
        const std::string png = (dir_ / (std::string(c.cart) + ".png")).string();
        const std::string bmp = (dir_ / (std::string(c.cart) + ".bmp")).string();
        std::vector<std::string> args = {"--rom", kTestData + "/gba-tests/" + c.cart + ".gba", "--bios", kFreeBios,
                                         // The free BIOS intro takes about 100 frames.
                                         "--no-window", "--frames", c.hle ? "30" : "200", "--dump-png", png,
                                         "--dump-bmp", bmp, "--save", (dir_ / "unused.sav").string()};
        if (c.hle) args.push_back("--bios-hle");
        ASSERT_EQ(run(args), 0) << err_;
        EXPECT_NE(out_.find("ppu_frames="), std::string::npos);
        int w = 0, h = 0, bw = 0, bh = 0;
        const std::vector<uint8_t> picture = decode(png, &w, &h);
        ASSERT_EQ(w, 240);
        ASSERT_EQ(h, 160);
        EXPECT_EQ(decode(bmp, &bw, &bh), picture);
        const pelmarine::test::ResultText text = pelmarine::test::read_result_text(picture.data(), 240);
        EXPECT_TRUE(text.two_colours);
        EXPECT_EQ(text.rows, pelmarine::test::kAllTestsPassedGlyphs);
        if (text.rows != pelmarine::test::kAllTestsPassedGlyphs)
            for (const auto& r : text.rows) std::printf("%s\n", r.c_str());
    }
}

TEST_F(SessionRun, SaveFileIsWrittenAtExitAndLoadedNextRun) {
    PELMARINE_NEEDS_TESTDATA();
    const std::string sav = (dir_ / "saves" / "sram.sav").string();
    const std::vector<std::string> args = {
        "--rom", kTestData + "/gba-tests/sram.gba", "--bios", kFreeBios, "--no-window", "--frames", "200", "--save",
        sav};
    ASSERT_EQ(run(args), 0) << err_;
    ASSERT_TRUE(fs::is_regular_file(sav));
    EXPECT_EQ(fs::file_size(sav), 32768u);
    EXPECT_NE(out_.find("save_flushed path=\"" + sav + "\" size=32768"), std::string::npos) << out_;
    EXPECT_FALSE(fs::exists(sav + ".tmp"));

    ASSERT_EQ(run(args), 0) << err_;
    EXPECT_NE(out_.find("save_loaded path=\"" + sav + "\" size=32768/32768"), std::string::npos) << out_;
}

TEST_F(SessionRun, KilledRunsLeaveTheOldOrTheNewSaveWhole) {
    PELMARINE_NEEDS_TESTDATA();
    const std::string sav = (dir_ / "k.sav").string();
    // The loop runs slice by slice, so the periodic flush comes about 60 frames in, long before
    // the end: kills after it find the flushed file, kills before it the old one.
    const std::vector<std::string> env = {"PELMARINE_PRESENT_IN_PLACE=0"};
    const std::vector<std::string> args = {"--rom",      kTestData + "/gba-tests/sram.gba",
                                           "--bios",     kFreeBios,
                                           "--bios-hle", "--no-window",
                                           "--frames",   "120",
                                           "--save",     sav};
    // The old save: a blank chip, which the cartridge accepts (it then writes its results).
    const std::string old(32768, '\xFF');
    std::ofstream(sav, std::ios::binary | std::ios::trunc) << old;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(args, env), 0) << err_;
    const auto full = std::chrono::steady_clock::now() - started;
    const std::string fresh = slurp(sav);
    ASSERT_EQ(fresh.size(), 32768u);
    ASSERT_NE(fresh, old);
    EXPECT_NE(out_.find("save_flushed path=\"" + sav + "\" size=32768\n"), std::string::npos) << out_;

    int flushed_then_killed = 0;
    for (int i = 0; i < 8; ++i) {
        std::ofstream(sav, std::ios::binary | std::ios::trunc) << old;
        const Proc p = spawn(args, dir_, env);
        std::this_thread::sleep_for(full * (i + 1) / 9);
        ::kill(p.pid, SIGKILL);
        const bool killed = wait_exit(p) == 128 + SIGKILL;
        const std::string now = slurp(sav);
        EXPECT_TRUE(now == old || now == fresh) << "attempt " << i << ": " << now.size() << " bytes";
        if (killed && now == fresh) ++flushed_then_killed;
    }
    // One more run is killed as soon as its periodic flush shows, so a slow start on a busy
    // machine cannot leave every kill before the flush.
    std::ofstream(sav, std::ios::binary | std::ios::trunc) << old;
    const Proc p = spawn(args, dir_, env);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string now = slurp(sav);
    while (now != fresh && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        now = slurp(sav);
    }
    ::kill(p.pid, SIGKILL);
    const bool killed = wait_exit(p) == 128 + SIGKILL;
    now = slurp(sav);
    EXPECT_TRUE(now == old || now == fresh) << "last attempt: " << now.size() << " bytes";
    if (killed && now == fresh) ++flushed_then_killed;
    // Flushes did happen in runs that were then killed.
    EXPECT_GT(flushed_then_killed, 0);
}

TEST_F(SessionRun, RefusedInputsExitWithOne) {
    PELMARINE_NEEDS_TESTDATA();
    const std::string cart = kTestData + "/gba-tests/none.gba";
    const std::string sram = kTestData + "/gba-tests/sram.gba";
    // Huge files are sparse: each is refused on its size, never read.
    auto sparse = [&](const char* name, uint64_t size) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << 'x';
        fs::resize_file(p, size);
        return p.string();
    };
    const std::string huge_save = sparse("huge.sav", 3ull << 30);
    const std::string huge_cart = sparse("huge.gba", 3ull << 30);
    const std::string huge_bios = sparse("huge.bin", 16ull << 30);
    const std::string missing = (dir_ / "missing.gba").string();
    const std::string empty = (dir_ / "empty.gba").string();
    const std::string tiny = (dir_ / "tiny.gba").string();
    std::ofstream(empty, std::ios::binary).flush();
    std::ofstream(tiny, std::ios::binary) << std::string(191, 'x');
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool remembered_bios;  // a valid BIOS is remembered beside the runner
    };
    const Case cases[] = {
        {{"--rom", sram, "--bios", kFreeBios, "--no-window", "--frames", "2", "--save", dir_.string()},
         "[pelmarine:runtime] could not open " + dir_.string() + "\n",
         false},
        {{"--rom", cart, "--bios", kFreeBios, "--volume", "101"},
         "[pelmarine:runtime] invalid --volume value (expected 0..100)\n",
         false},
        // An explicit BIOS that fails its checks is the error, remembered BIOS or not.
        {{"--rom", cart, "--bios", cart, "--no-window"},
         "pelmarine_run: GBA BIOS size mismatch: got 1628 bytes, expected 16384 bytes.\n",
         false},
        {{"--remember-paths", "--rom", cart, "--bios", cart, "--no-window"},
         "pelmarine_run: GBA BIOS size mismatch: got 1628 bytes, expected 16384 bytes.\n",
         true},
        {{"--rom", sram, "--bios", kFreeBios, "--no-window", "--frames", "2", "--save", huge_save},
         "[pelmarine:runtime] save file too large: " + huge_save + " (3221225472 bytes, SRAM is 32768 bytes)\n",
         false},
        {{"--rom", huge_cart, "--bios", kFreeBios, "--no-window"},
         "pelmarine_run: file too large: " + huge_cart + " (3221225472 bytes, at most 67108864)\n",
         false},
        {{"--rom", cart, "--bios", huge_bios, "--no-window"},
         "pelmarine_run: GBA BIOS size mismatch: got 17179869184 bytes, expected 16384 bytes.\n",
         false},
        {{"--rom", missing, "--bios", kFreeBios},
         "pelmarine_run: cartridge: file is missing or is not a regular file.\n",
         false},
        {{"--rom", empty, "--bios", kFreeBios, "--no-window"},
         "[pelmarine:runtime] invalid ROM size: 0 bytes\n",
         false},
        {{"--rom", tiny, "--bios", kFreeBios, "--no-window"},
         "[pelmarine:runtime] invalid ROM size: 191 bytes\n",
         false},
        // Options are checked before any file is opened.
        {{"--rom", missing, "--bios", kFreeBios, "--no-window", "--frames", "-1"},
         "[pelmarine:runtime] invalid --frames value (expected a frame count >= 0)\n",
         false},
        {{"--rom", missing, "--bios", kFreeBios, "--frames", "ten"},
         "[pelmarine:runtime] invalid --frames value (expected a frame count >= 0)\n",
         false},
        {{"--rom", missing, "--bios", kFreeBios, "--turbo"}, "[pelmarine:runtime] unknown argument --turbo\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove(dir_ / "bios.cfg");
        if (c.remembered_bios) std::ofstream(dir_ / "bios.cfg") << kFreeBios << "\n";
        EXPECT_EQ(run(c.args), 1);
        EXPECT_EQ(err_.find(c.message), err_.size() - c.message.size()) << err_;  // the last line
        EXPECT_EQ(out_.find("final_pc="), std::string::npos) << out_;
        EXPECT_LT(g_child_max_rss_kib, 512 * 1024);
    }
}

TEST_F(SessionRun, SaveNeverReplacesTheCartridgeOrTheBios) {
    PELMARINE_NEEDS_TESTDATA();
    const fs::path cart = dir_ / "game.sav";  // a cartridge image that carries the save's name
    const fs::path bios = dir_ / "bios.bin";
    fs::copy_file(kTestData + "/gba-tests/sram.gba", cart);
    fs::copy_file(kFreeBios, bios);
    const std::string cart_bytes = slurp(cart);
    const std::string bios_bytes = slurp(bios);
    struct Case {
        std::vector<std::string> save;  // the save options
        std::string named;              // what the message names
    };
    const Case cases[] = {
        {{}, "cartridge image " + cart.string()},
        {{"--save", cart.string()}, "cartridge image " + cart.string()},
        {{"--save", (dir_ / "." / "game.sav").string()}, "cartridge image " + cart.string()},
        {{"--save", bios.string()}, "BIOS image " + bios.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<std::string> args = {"--rom",      cart.string(), "--bios",   bios.string(),
                                         "--bios-hle", "--no-window", "--frames", "30"};
        args.insert(args.end(), c.save.begin(), c.save.end());
        EXPECT_EQ(run(args), 1);
        EXPECT_NE(err_.find(" is the " + c.named + "; choose another save path\n"), std::string::npos) << err_;
        EXPECT_EQ(out_.find("final_pc="), std::string::npos) << out_;
        EXPECT_EQ(slurp(cart), cart_bytes);
        EXPECT_EQ(slurp(bios), bios_bytes);
        EXPECT_FALSE(fs::exists(cart.string() + ".tmp"));
        EXPECT_FALSE(fs::exists(dir_ / "rom.cfg"));
    }
}

namespace {

const std::string kKeysCart = std::string(PELMARINE_GUEST_DIR) + "/session_keys.gba";

std::vector<std::string> headless(const std::string& cart, const fs::path& dir, std::vector<std::string> more) {
    std::vector<std::string> args = {"--rom",      cart,          "--bios", kFreeBios,
                                     "--bios-hle", "--no-window", "--save", (dir / "unused.sav").string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace

TEST_F(SessionRun, ExitLinesAndExitStatus) {
    PELMARINE_NEEDS_TESTDATA();
    // A pending suspend marker beside the cartridge is cleared at shut-down.
    const fs::path cart = dir_ / "c.gba";
    fs::copy_file(kTestData + "/gba-tests/none.gba", cart);
    std::ofstream(dir_ / "c.suspend.pending") << "1";

    ASSERT_EQ(
        run(headless(cart.string(), dir_, {"--steps", "0", "missing.toml"}),
            {"PELMARINE_WS_PROBE_DRAWMETATILE=0x08000100", "PELMARINE_WS_PROBE_DUMP=" + (dir_ / "probe.txt").string()}),
        0)
        << err_;
    // No guest code ran, and the exit summary still prints.
    EXPECT_NE(out_.find("\nfinal_pc=0x08000000 unmapped=0 io_unhandled=0 steps=0 cycles=0 ppu_vcount=0 ppu_frames=0 "
                        "frames_presented=0\npal_nonzero=0/1024 vram_nonzero=0/98304 oam_nonzero=0/1024\n"),
              std::string::npos)
        << out_;
    EXPECT_FALSE(fs::exists(dir_ / "c.suspend.pending"));
    // A configuration file named on the command line that does not exist is ignored, and said.
    EXPECT_NE(err_.find("[pelmarine:runtime] config file does not exist: missing.toml\n"), std::string::npos) << err_;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "probe.txt")) << err_;

    // A frame limit of 0 ends after the first slice; that slice counts.
    ASSERT_EQ(run(headless(cart.string(), dir_, {"--frames", "0"})), 0) << err_;
    EXPECT_NE(out_.find(" steps=1 cycles=0 ppu_vcount=0 ppu_frames=0 "), std::string::npos) << out_;

    // Everything ran, but the final save flush failed: exit status 1 after a complete shut-down.
    ASSERT_EQ(
        run(headless(kTestData + "/gba-tests/sram.gba", dir_, {"--frames", "30", "--save", "/dev/null/saves/s.sav"})),
        1);
    EXPECT_NE(err_.find("[pelmarine:runtime] could not create save directory /dev/null/saves: "), std::string::npos)
        << err_;
    EXPECT_NE(out_.find("\nfinal_pc="), std::string::npos) << out_;
    EXPECT_EQ(out_.find("save_flushed"), std::string::npos) << out_;
}

// A quiet run leaves out every start-up status line: what stays on standard output is the exit
// summary alone, the same lines a run that is not quiet ends with. A sram cartridge that flushes
// its save is played, so that the save's lines would show too.
TEST_F(SessionRun, QuietLeavesOnlyTheExitSummary) {
    PELMARINE_NEEDS_TESTDATA();
    const std::string cart = kTestData + "/gba-tests/sram.gba";
    ASSERT_EQ(run(headless(cart, dir_, {"--frames", "30"})), 0) << err_;
    const std::string loud = out_;
    const size_t summary = loud.find("\nfinal_pc=");
    ASSERT_NE(summary, std::string::npos) << loud;
    EXPECT_NE(loud.find("self_heal_recompile="), std::string::npos) << loud;
    EXPECT_NE(loud.find("save_flushed path="), std::string::npos) << loud;
    ASSERT_EQ(run(headless(cart, dir_, {"--frames", "30", "--quiet", "--save", (dir_ / "quiet.sav").string()})), 0)
        << err_;
    EXPECT_EQ(out_, loud.substr(summary)) << "only the exit summary";
    EXPECT_EQ(out_.find("self_heal_recompile="), std::string::npos) << out_;
}

// Without an X server a windowed start says so in one line, before anything else, and ends with 1.
TEST_F(SessionRun, WithoutADisplayAWindowedStartSaysSoInOneLine) {
    PELMARINE_NEEDS_TESTDATA();
    const std::string cart = kTestData + "/gba-tests/none.gba";
    for (const std::vector<std::string>& more :
         std::vector<std::vector<std::string>>{{}, {"--window"}, {"--scale", "3"}}) {
        std::vector<std::string> args = {"--rom", cart, "--bios", kFreeBios, "--bios-hle"};
        args.insert(args.end(), more.begin(), more.end());
        SCOPED_TRACE(args.back());
        EXPECT_EQ(run(args), 1);
        EXPECT_EQ(out_, "");
        EXPECT_EQ(err_,
                  "[pelmarine:runtime] no display to open a window on (DISPLAY is not set); run headless with "
                  "--no-window\n");
    }
}

// The general runner built without a translation says so: the BIOS and the cartridge run in the
// interpreter, and the coverage verdict does not claim a fully translated run.
TEST_F(SessionRun, StatusLinesSayWhatRanWithNothingTranslated) {
    PELMARINE_NEEDS_TESTDATA();
#ifdef PELMARINE_RUN_IS_TRANSLATED
    GTEST_SKIP() << "this build translates a cartridge into pelmarine_run (PELMARINE_RUN_CART)";
#endif
    struct Case {
        bool hle;
        const char* bios_line;
    } cases[] = {
        {true, "bios_backend=HLE (with interpreted LLE fallback: no BIOS is translated into this program)\n"},
        {false, "bios_backend=LLE (BIOS code interpreted: no BIOS is translated into this program)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = headless(kTestData + "/gba-tests/none.gba", dir_, {"--frames", "2"});
        if (!c.hle) args.erase(std::find(args.begin(), args.end(), "--bios-hle"));
        ASSERT_EQ(run(args), 0) << err_;
        EXPECT_NE(out_.find(c.bios_line), std::string::npos) << out_;
        EXPECT_NE(err_.find("cpu_backend=interpreter (no cartridge code is translated into this program)\n"),
                  std::string::npos)
            << err_;
        const size_t at = out_.find("self_heal_coverage=FORCED_INTERP dispatch_misses=0 interpreted_insns=");
        ASSERT_NE(at, std::string::npos) << out_;
        EXPECT_GT(std::stoull(out_.substr(at + std::strlen("self_heal_coverage=FORCED_INTERP dispatch_misses=0 "
                                                           "interpreted_insns="))),
                  1000u);
        EXPECT_EQ(out_.find("FULLY_STATIC"), std::string::npos) << out_;
    }
}

// A public test cartridge translated into the general runner, as PELMARINE_RUN_CART builds it:
// the translated code alone runs it to its result text, and another cartridge is refused.
TEST_F(SessionRun, TranslatedRunnerShowsTheResultText) {
    PELMARINE_NEEDS_TESTDATA();
#ifndef PELMARINE_HAVE_TRANSLATED_RUNNER
    GTEST_SKIP() << "no translated runner in this build (the public test cartridges are missing)";
#endif
    fs::copy_file(std::string(PELMARINE_BINARY_DIR) + "/pelmarine_run_arm", dir_ / "pelmarine_run_arm");
    const std::string png = (dir_ / "arm.png").string();
    ASSERT_EQ(run(headless(kTestData + "/gba-tests/arm.gba", dir_, {"--frames", "30", "--dump-png", png}), {},
                  "pelmarine_run_arm"),
              0)
        << err_;
    EXPECT_NE(err_.find("cpu_backend=static-recompiled\n"), std::string::npos) << err_;
    EXPECT_NE(out_.find("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find("bios_backend=HLE (with LLE fallback)\n"), std::string::npos) << out_;
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = decode(png, &w, &h);
    ASSERT_EQ(w, 240);
    ASSERT_EQ(h, 160);
    const pelmarine::test::ResultText text = pelmarine::test::read_result_text(picture.data(), 240);
    EXPECT_TRUE(text.two_colours);
    EXPECT_EQ(text.rows, pelmarine::test::kAllTestsPassedGlyphs);

    ASSERT_EQ(run(headless(kTestData + "/gba-tests/thumb.gba", dir_, {"--frames", "1"}), {}, "pelmarine_run_arm"), 1);
    EXPECT_NE(err_.find("pelmarine_run: this runner has the cartridge with SHA-1 "), std::string::npos) << err_;
    EXPECT_EQ(out_.find("ppu_frames="), std::string::npos) << out_;

    // The free BIOS is translated into it too; with another BIOS image the runner says so and
    // interprets that BIOS's code, and the cartridge still runs to its result.
    std::string other = slurp(kFreeBios);
    ASSERT_EQ(other.size(), 16384u);
    other[0x3F00] = static_cast<char>(other[0x3F00] ^ 0xFF);
    const fs::path other_bios = dir_ / "other_bios.bin";
    std::ofstream(other_bios, std::ios::binary) << other;
    std::vector<std::string> args = headless(kTestData + "/gba-tests/arm.gba", dir_, {"--frames", "30"});
    args[3] = other_bios.string();
    ASSERT_EQ(run(args, {}, "pelmarine_run_arm"), 0) << err_;
    EXPECT_NE(err_.find("pelmarine_run: the BIOS translated into this runner has SHA-1 "), std::string::npos) << err_;
    EXPECT_NE(err_.find(" so its code runs in the interpreter.\n"), std::string::npos) << err_;
    EXPECT_NE(out_.find("bios_backend=HLE (with interpreted LLE fallback: the BIOS translated into this program is "
                        "another image)\n"),
              std::string::npos)
        << out_;
}

TEST_F(SessionRun, DemoInputAndItsReplayGiveTheSameFrames) {
    PELMARINE_NEEDS_TESTDATA();
    // The guest draws the keys it reads at each VBlank as pixel n of frame n.
    constexpr int kFrames = 40;
    auto keys_at = [](uint64_t f) {
        return static_cast<uint16_t>(pelmarine::demo_keys_for_frame(pelmarine::DemoMode::menu, "", f) ^ 0x3FF);
    };
    const std::string demo_png = (dir_ / "demo.png").string();
    ASSERT_EQ(run(headless(kKeysCart, dir_, {"--frames", std::to_string(kFrames), "--dump-png", demo_png}),
                  {"PELMARINE_DEMO_INPUT=menu"}),
              0)
        << err_;
    // Demo input switches the headless present-in-place hook off.
    EXPECT_EQ(err_.find("headless present-in-place ON"), std::string::npos) << err_;

    // The same keys as a recorded trace: one line per change.
    const fs::path trace = dir_ / "keys.txt";
    {
        std::ofstream t(trace);
        t << "# pelmarine-keyinput-v1\n# frame,keyinput_active_low\n";
        for (uint64_t f = 0; f <= kFrames; ++f) {
            if (f == 0 || keys_at(f) != keys_at(f - 1)) {
                char line[32];
                std::snprintf(line, sizeof line, "%llu,0x%04X\n", static_cast<unsigned long long>(f), keys_at(f));
                t << line;
            }
        }
    }
    const std::string replay_png = (dir_ / "replay.png").string();
    ASSERT_EQ(run(headless(kKeysCart, dir_, {"--frames", std::to_string(kFrames), "--dump-png", replay_png}),
                  {"PELMARINE_INPUT_REPLAY=" + trace.string()}),
              0)
        << err_;
    EXPECT_NE(out_.find("input_replay=ENABLED path=\"" + trace.string() + "\" events="), std::string::npos) << out_;

    const std::string idle_png = (dir_ / "idle.png").string();
    ASSERT_EQ(run(headless(kKeysCart, dir_, {"--frames", std::to_string(kFrames), "--dump-png", idle_png})), 0) << err_;

    int w = 0, h = 0;
    const std::vector<uint8_t> demo = decode(demo_png, &w, &h);
    const std::vector<uint8_t> idle = decode(idle_png, &w, &h);
    ASSERT_EQ(demo.size(), 240u * 160 * 3);
    EXPECT_EQ(decode(replay_png, &w, &h), demo);
    // Each frame's pixel shows that frame's demo keys: nothing pressed exactly where the pattern
    // presses nothing, and equal colours exactly for equal keys.
    auto pixel = [](const std::vector<uint8_t>& img, int n) {
        return std::vector<uint8_t>(&img[n * 3], &img[n * 3 + 3]);
    };
    for (int n = 0; n < kFrames - 1; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(pixel(demo, n) == pixel(idle, n), keys_at(n) == 0x3FF);
        for (int m = 0; m < n; ++m) EXPECT_EQ(pixel(demo, n) == pixel(demo, m), keys_at(n) == keys_at(m));
    }
}

TEST_F(SessionRun, GameProgramHelpAndBareStart) {
    fs::copy_file(std::string(PELMARINE_BINARY_DIR) + "/TovikQuestRecomp", dir_ / "TovikQuestRecomp");
    const std::string usage =
        "TovikQuestRecomp [--rom <USA/EU ROM>] [--bios <GBA BIOS>] [game.toml]\n"
        "Options:\n"
        "  --launcher         Force GUI launcher\n"
        "  --window           Run in windowed mode\n"
        "  --fullscreen       Run in fullscreen mode\n"
        "  --scale <1..8>     Window scale factor\n"
        "  --volume <0..100>  Audio volume\n"
        "  --save <path>      Save file path (default: saves/tovik_quest_kqze.sav)\n"
        "  --no-window        Headless validation mode\n"
        "  --frames <count>   Stop after specified frame count\n"
        "  --dev              Developer diagnostics and on-the-fly compiler\n"
        "\n"
        "Native 240x160 presentation; cartridge and BIOS hashes are verified.\n";
    auto game = [&](const std::vector<std::string>& args) {
        const Proc p = spawn(args, dir_, {}, "TovikQuestRecomp");
        const int rc = wait_exit(p);
        out_ = slurp(p.out_path);
        err_ = slurp(p.err_path);
        return rc;
    };
    for (const auto& args : std::vector<std::vector<std::string>>{{"--dev", "--help"}, {"--frames", "5", "-h"}}) {
        EXPECT_EQ(game(args), 0);
        EXPECT_EQ(out_, usage);
        EXPECT_EQ(err_, "");
    }
    // A bare start resolves the save beside the program (creating its folder) before the launcher;
    // without a display to show the launcher on, the program says so and ends, also with
    // "--launcher".
    const std::string no_display =
        "[tovik] No display to show the launcher on (DISPLAY is not set); start the game from a desktop session, "
        "or run it headless with --no-window.\n";
    EXPECT_EQ(game({}), 1);
    EXPECT_EQ(err_, no_display);
    EXPECT_TRUE(fs::is_directory(dir_ / "saves"));
    EXPECT_EQ(game({"--launcher"}), 1);
    EXPECT_EQ(err_, no_display);

    // With the launcher switched off, validation finds no BIOS beside the program.
    const Proc off = spawn({}, dir_, {"PELMARINE_NO_LAUNCHER=1"}, "TovikQuestRecomp");
    EXPECT_EQ(wait_exit(off), 1);
    EXPECT_EQ(slurp(off.err_path), "[tovik] Retail GBA BIOS required: select it in the launcher or pass --bios.\n");

    // Refusals that come before any file is opened.
    struct Refusal {
        std::vector<std::string> args;
        const char* err;
    };
    const Refusal refusals[] = {
        {{"--turbo"}, "[pelmarine:runtime] unknown argument --turbo\n"},
        {{"--no-window", "--frames", "-1"},
         "[pelmarine:runtime] invalid --frames value (expected a frame count >= 0)\n"},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(game(r.args), 1);
        EXPECT_EQ(err_, r.err);
    }
}

TEST_F(SessionRun, GameProgramStartedBareByARelativePathLooksBesideItself) {
    // make run's start, with the launcher switched off: "./build/TovikQuestRecomp" from the source
    // folder, no arguments. The remembered BIOS beside the program is the one read, and nothing
    // lands in the working folder.
    const fs::path bin = dir_ / "build";
    fs::create_directories(bin);
    fs::copy_file(std::string(PELMARINE_BINARY_DIR) + "/TovikQuestRecomp", bin / "TovikQuestRecomp");
    const std::string remembered = (bin / "gone.bin").string();
    std::ofstream(bin / "bios.cfg") << remembered << "\n";
    const Proc p = spawn({}, dir_, {"PELMARINE_NO_LAUNCHER=1"}, "TovikQuestRecomp", "./build/TovikQuestRecomp");
    EXPECT_EQ(wait_exit(p), 1);
    EXPECT_EQ(slurp(p.err_path), "[tovik] BIOS identity rejected: cannot read " + remembered + "\n");
    EXPECT_TRUE(fs::is_directory(bin / "saves"));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"build", "pelmarine_run", "stderr.txt", "stdout.txt"}));
    EXPECT_FALSE(fs::exists(bin / "build"));
}

TEST_F(SessionRun, GameProgramSavesBesideItselfHoweverStarted) {
#ifndef PELMARINE_TEST_GAME
    GTEST_SKIP() << "the test build of the game program needs the shared test data";
#else
    const fs::path bin = dir_ / "build";
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(bin / "bios");
    fs::create_directories(elsewhere);
    const std::string program = (bin / "TovikQuestRecomp").string();
    fs::copy_file(PELMARINE_TEST_GAME, program);
    fs::copy_file(PELMARINE_TEST_GAME_CART, bin / "Tovik Quest (USA, Europe).gba");
    fs::copy_file(kFreeBios, bin / "bios" / "gba_bios.bin");
    // A desktop session: the bare starts play in a window (the check of the save ends them before
    // any window opens).
    const std::vector<std::string> env = {"PELMARINE_FORCE_INTERP=1", "PELMARINE_NO_LAUNCHER=1", "DISPLAY=:70"};
    // A save too large for the chip names, in its message, the save each start uses (the message
    // shows even in a windowed start, which is quiet).
    const fs::path save = bin / "saves" / "tovik_quest_kqze.sav";
    fs::create_directories(save.parent_path());
    std::ofstream(save, std::ios::binary) << std::string(40000, '\xFF');
    const std::string too_large =
        "[pelmarine:runtime] save file too large: " + save.string() + " (40000 bytes, SRAM is 32768 bytes)\n";
    struct Start {
        const char* name;
        std::string argv0;
        std::vector<std::string> args;
        fs::path cwd;
    };
    const Start starts[] = {
        {"bare, relative path", "./build/TovikQuestRecomp", {}, dir_},
        {"bare, absolute path", program, {}, elsewhere},
        {"relative path with arguments", "build/TovikQuestRecomp", {"--no-window", "--frames", "5"}, dir_},
        {"absolute path with arguments", program, {"--no-window", "--frames", "5"}, elsewhere},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.name);
        const Proc p = spawn(s.args, dir_, env, "TovikQuestRecomp", s.argv0, s.cwd);
        EXPECT_EQ(wait_exit(p), 1);
        const std::string err = slurp(p.err_path);
        EXPECT_NE(err.find(too_large), std::string::npos) << err;
    }

    // With a save the chip takes, a run with arguments flushes to that same file.
    fs::remove(save);
    const Proc p =
        spawn({"--bios-hle", "--no-window", "--frames", "30"}, dir_, env, "TovikQuestRecomp", program, elsewhere);
    ASSERT_EQ(wait_exit(p), 0) << slurp(p.err_path);
    EXPECT_NE(slurp(p.out_path).find("save_flushed path=\"" + save.string() + "\" size=32768\n"), std::string::npos)
        << slurp(p.out_path);
    EXPECT_EQ(fs::file_size(save), 32768u);
    EXPECT_FALSE(fs::exists(bin / "Tovik Quest (USA, Europe).sav"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
#endif
}

TEST_F(SessionRun, RunnerLeavesNoFilesUnlessAsked) {
    PELMARINE_NEEDS_TESTDATA();
    const std::string cart = kTestData + "/gba-tests/sram.gba";
    const std::string save = (dir_ / "s.sav").string();
    auto files = [&]() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> base = {"--rom",       cart,       "--bios", kFreeBios, "--bios-hle",
                                           "--no-window", "--frames", "5",      "--save",  save};
    ASSERT_EQ(run(base), 0) << err_;
    EXPECT_EQ(files(), (std::vector<std::string>{"pelmarine_run", "s.sav", "stderr.txt", "stdout.txt"}));

    // --dev: the miss and coverage reports, in the working folder, as in the game program.
    std::vector<std::string> dev = base;
    dev.push_back("--dev");
    ASSERT_EQ(run(dev), 0) << err_;
    EXPECT_TRUE(fs::exists(dir_ / "recomp_coverage_1337.json")) << err_;
    EXPECT_FALSE(fs::exists(dir_ / "bios.cfg"));

    // --remember-paths: the images' paths beside the runner, absolute.
    std::vector<std::string> remember = base;
    remember.push_back("--remember-paths");
    ASSERT_EQ(run(remember), 0) << err_;
    EXPECT_EQ(slurp(dir_ / "bios.cfg"), kFreeBios + "\n");
    EXPECT_EQ(slurp(dir_ / "rom.cfg"), cart + "\n");
    // ...and with them remembered, --bios may be left out.
    ASSERT_EQ(run({"--remember-paths", "--rom", cart, "--bios-hle", "--no-window", "--frames", "5", "--save", save}), 0)
        << err_;
    EXPECT_EQ(run({"--rom", cart, "--bios-hle", "--no-window", "--frames", "5", "--save", save}), 2);
}

TEST_F(SessionRun, RunnerHelpListsEveryOptionOnce) {
    ASSERT_EQ(run({"--help"}), 0);
    EXPECT_EQ(err_, "");
    std::vector<std::string> options = {"--remember-paths"};
    for (size_t i = 0; i < pelmarine::kCliOptionCount; ++i) options.push_back(pelmarine::kCliOptions[i].name);
    for (const auto& o : options) {
        SCOPED_TRACE(o);
        size_t lines = 0;
        for (size_t at = out_.find("\n  " + o); at != std::string::npos; at = out_.find("\n  " + o, at + 1)) {
            const char next = out_[at + 3 + o.size()];
            if (next == ' ' || o.back() == '=') ++lines;
        }
        EXPECT_EQ(lines, 1u) << out_;
    }
}

TEST_F(SessionRun, InputTraceAndScriptSetUp) {
    PELMARINE_NEEDS_TESTDATA();
    const std::string cart = kTestData + "/gba-tests/none.gba";
    const std::string rec = (dir_ / "rec.txt").string();
    const std::string bad = (dir_ / "bad.txt").string();
    const std::string empty = (dir_ / "empty.txt").string();
    std::ofstream(bad) << "# pelmarine-keyinput-v1\n5,0x1FF\n4,0x3FF\n";
    std::ofstream(empty) << "# pelmarine-keyinput-v1\n\n";
    struct Case {
        std::vector<std::string> env;
        int rc;
        const char* out;  // expected on standard output
        std::string err;  // expected on standard error
    };
    const Case cases[] = {
        // Headless: recording writes its header only; the script is parsed and never acts.
        {{"PELMARINE_INPUT_RECORD=" + rec, "PELMARINE_ASSIST_SCRIPT=60:fast_on;600:fast_off;900:save3;1200:load3;"},
         0,
         "assist_script=ENABLED events=4\n",
         ""},
        {{"PELMARINE_INPUT_RECORD=" + rec, "PELMARINE_INPUT_REPLAY=" + bad},
         1,
         nullptr,
         "[pelmarine:runtime] PELMARINE_INPUT_RECORD and PELMARINE_INPUT_REPLAY are mutually exclusive\n"},
        {{"PELMARINE_INPUT_REPLAY=" + bad}, 1, nullptr, "[pelmarine:runtime] invalid input trace line: 4,0x3FF\n"},
        {{"PELMARINE_INPUT_REPLAY=" + empty},
         1,
         nullptr,
         "[pelmarine:runtime] input trace has no events: " + empty + "\n"},
        {{"PELMARINE_INPUT_REPLAY=" + (dir_ / "none.txt").string()},
         1,
         nullptr,
         "[pelmarine:runtime] could not open input trace " + (dir_ / "none.txt").string() + "\n"},
        {{"PELMARINE_ASSIST_SCRIPT=60:fast_on;30:fast_off"},
         1,
         nullptr,
         "[pelmarine:runtime] invalid Assist script event: 30:fast_off\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(run(headless(cart, dir_, {"--steps", "0"}), c.env), c.rc);
        if (c.out) {
            EXPECT_NE(out_.find(c.out), std::string::npos) << out_;
        }
        EXPECT_NE(err_.find(c.err), std::string::npos) << err_;
        if (c.rc) {
            EXPECT_EQ(out_.find("final_pc="), std::string::npos) << out_;
        }
    }
    run(headless(cart, dir_, {"--steps", "0"}), {"PELMARINE_INPUT_RECORD=" + rec});
    EXPECT_NE(out_.find("input_record=ENABLED path=\"" + rec + "\"\ninput_replay=DISABLED\n"), std::string::npos)
        << out_;
    EXPECT_EQ(slurp(rec), "# pelmarine-keyinput-v1\n# frame,keyinput_active_low\n");
}

// The overlay loader starts with the session: off unless asked, and when asked it makes its cache
// folder under the working folder, named by the cartridge's digest, and stops with the session.
TEST_F(SessionRun, OverlayLoaderStartsAndStopsWithTheSession) {
    PELMARINE_NEEDS_TESTDATA();
    const std::string cart = kTestData + "/gba-tests/none.gba";
    ASSERT_EQ(run(headless(cart, dir_, {"--frames", "1"})), 0) << err_;
    EXPECT_NE(out_.find("self_heal_recompile=DISABLED ("), std::string::npos) << out_;
    EXPECT_FALSE(fs::exists(dir_ / "recomp_cache"));

    ASSERT_EQ(
        run(headless(cart, dir_, {"--frames", "1"}), {"PELMARINE_SELFHEAL_RECOMPILE=1", "PELMARINE_HEAL_BACKEND=tcc"}),
        0)
        << err_;
    const size_t at = out_.find("self_heal_recompile=ENABLED backend=tcc cache=\"recomp_cache/");
    ASSERT_NE(at, std::string::npos) << out_;
    const std::string sha1 =
        out_.substr(at + std::strlen("self_heal_recompile=ENABLED backend=tcc cache=\"recomp_cache/"), 40);
    EXPECT_EQ(sha1.find_first_not_of("0123456789abcdef"), std::string::npos) << sha1;
    EXPECT_NE(out_.find(sha1 + "/tcc/linux-x64/abi6-ram3\" warm_loaded=0\n"), std::string::npos) << out_;
    const fs::path cache = dir_ / "recomp_cache" / sha1 / "tcc" / "linux-x64" / "abi6-ram3";
    ASSERT_TRUE(fs::is_directory(cache));
    EXPECT_EQ(fs::status(cache).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}
