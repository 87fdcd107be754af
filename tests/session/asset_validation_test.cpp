/*
 * Checks how a BIOS or cartridge file is chosen, measured, hashed and remembered, and how the
 * game's start-up check turns the outcome into an exit code, a message and extra arguments. Each
 * test works in its own scratch folder through the AssetTest fixture, where bios.cfg beside the
 * program path holds the remembered BIOS. resolve_asset tries the requested file, then the
 * remembered one, then a dialog, while validate_asset_path judges a single path. The last two
 * tests cover files too large to read and files that may not be read.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixture/test_folder.h"
#include "fixture/testdata.h"
#include "gba/bios/sha1.h"
#include "session/asset_resolution.h"
#include "session/bytes_read.h"
#include "session/game_config.h"
#include "session/input_validation.h"
#include "session/run_options.h"

using namespace pelmarine;
namespace fs = std::filesystem;

namespace {

// Passed as the expected BIOS digest so that the free BIOS from the test data is accepted.
const char kFreeBiosSha1[] = "2e41f9d30ecdf1c4540edf89ac16f49bf327edb7";

// program_ names a file that is never created; only its folder matters, because bios.cfg is looked
// up there.
class AssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No display: the file dialog counts as cancelled and no message box blocks.
        if (const char* d = std::getenv("DISPLAY")) saved_display_ = d;
        ::unsetenv("DISPLAY");
        // A fresh folder means no bios.cfg left by an earlier test can answer for a missing file.
        dir_ = pelmarine::test::fresh_test_folder("pelmarine_asset");
        program_ = (dir_ / "prog").string();
    }
    // The environment belongs to the whole process, so DISPLAY is put back for the tests that
    // follow.
    void TearDown() override {
        fs::remove_all(dir_);
        if (!saved_display_.empty()) ::setenv("DISPLAY", saved_display_.c_str(), 1);
    }
    // Creates missing parent folders, so names such as "sub/b.bin" work. The temporary stream
    // closes at the end of its statement, so the bytes are in the file before the path is
    // returned.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    void write_text(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // A missing file reads as an empty string.
    std::string read_text(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Sixteen bytes keep the sample files tiny. No digest is set, so size alone decides until a
    // test adds one to its own copy.
    static AssetSpec bios_spec() {
        AssetSpec s;
        s.display_name = "GBA BIOS";
        s.remember_file = "bios.cfg";
        s.expected_size = 16;
        s.remember = true;
        return s;
    }
    fs::path dir_;
    std::string program_;
    std::string saved_display_;
};

}  // namespace

// The request is one byte short, 15 instead of 16, so the remembered file is used, with the CR cut
// from its line. The surviving second line shows that bios.cfg was left alone.
TEST_F(AssetTest, WrongSizedRequestFallsBackToRememberedPathSilently) {
    const std::string good = write("good.bin", std::vector<uint8_t>(16, 1));
    const std::string bad = write("bad.bin", std::vector<uint8_t>(15, 1));
    write_text("bios.cfg", good + "\r\nsecond line\n");
    AssetResult r = resolve_asset(bad, bios_spec(), program_);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, good);
    EXPECT_EQ(read_text("bios.cfg"), good + "\r\nsecond line\n");  // not rewritten
}

TEST_F(AssetTest, RememberedPathFileIsOneBoundedLine) {
    const std::string good = write("good.bin", std::vector<uint8_t>(16, 1));
    struct Case {
        std::string text;
        std::string want;
    };
    // The listed characters are stripped from the end only, so leading blanks stay part of the
    // path. A line of 5000 characters gives an empty result, not a shortened path that could name
    // another file.
    const Case cases[] = {
        {good + "\r\nsecond\n", good}, {good, good}, {"  " + good + " \t\r\n", "  " + good},
        {std::string(5000, 'a'), ""},  {"", ""},
    };
    for (const auto& c : cases) {
        write_text("bios.cfg", c.text);
        EXPECT_EQ(read_first_line((dir_ / "bios.cfg").string(), "\t\n\r "), c.want);
    }
    // A folder in place of the file must also read as empty.
    fs::remove(dir_ / "bios.cfg");
    fs::create_directories(dir_ / "bios.cfg");
    EXPECT_EQ(read_first_line((dir_ / "bios.cfg").string(), "\r\n"), "");
}

// The result keeps the path as requested, but the remembered one is made absolute so that it still
// works when the program starts from another folder.
TEST_F(AssetTest, ValidRequestIsRememberedAbsolute) {
    write("sub/b.bin", std::vector<uint8_t>(16, 2));
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    AssetResult r = resolve_asset("sub/b.bin", bios_spec(), program_);
    // Restored before any check can end the test, since TearDown deletes the folder that is
    // current until now.
    fs::current_path(old);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.path, "sub/b.bin");
    EXPECT_EQ(read_text("bios.cfg"), (dir_ / "sub" / "b.bin").string() + "\n");
}

TEST_F(AssetTest, ChecksAndMessages) {
    const std::vector<uint8_t> bytes(16, 3);
    const std::string path = write("x.bin", bytes);
    const std::string sha = gba::sha1(bytes.data(), bytes.size()).hex();
    std::string upper = sha;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    AssetSpec s = bios_spec();
    // The spec keeps a bare pointer into upper, so that string must outlive it.
    s.expected_sha1 = upper.c_str();
    s.strict = true;
    EXPECT_TRUE(validate_asset_path(path, s).ok);  // upper-case expectation matches

    s.expected_crc32 = 1;  // a matching SHA-1 with a non-matching CRC is a mismatch
    AssetResult r = validate_asset_path(path, s);
    EXPECT_FALSE(r.ok);
    // The message prints the computed digest in lower case and the expected one exactly as the
    // spec gave it.
    EXPECT_EQ(r.error.rfind("GBA BIOS hash mismatch:\n  SHA-1 got " + sha + "\n        expected " + upper, 0), 0u);
    EXPECT_NE(r.error.find("\n        expected 00000001"), std::string::npos);

    // The same mismatch without strict is accepted, and the text moves from error to warning.
    s.strict = false;
    r = validate_asset_path(path, s);
    EXPECT_TRUE(r.ok);
    EXPECT_NE(r.warning.find("proceeding anyway."), std::string::npos);

    AssetSpec size_spec = bios_spec();
    size_spec.expected_size = 16384;
    r = validate_asset_path(path, size_spec);
    EXPECT_EQ(r.error, "GBA BIOS size mismatch: got 16 bytes, expected 16384 bytes.");

    // An empty file is reported as a failed read, not as a size of 0 against 16.
    EXPECT_EQ(validate_asset_path(write("e.bin", {}), bios_spec()).error, "read failed: " + (dir_ / "e.bin").string());
    EXPECT_EQ(validate_asset_path("", bios_spec()).error, "GBA BIOS: no file selected.");
    EXPECT_EQ(validate_asset_path(dir_.string(), bios_spec()).error,
              "GBA BIOS: file is missing or is not a regular file.");
    // With no request and no bios.cfg, only the dialog is left. This relies on the
    // validate_asset_path calls above not having remembered x.bin.
    EXPECT_EQ(resolve_asset("", bios_spec(), program_).error, "GBA BIOS: no file selected (dialog cancelled).");
}

TEST_F(AssetTest, ValidationMessages) {
    PELMARINE_NEEDS_TESTDATA();
    const std::string bios = std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin";
    std::vector<uint8_t> rom(8 * 1024 * 1024, 0x5A);
    const std::string rom_path = write("game.gba", rom);
    const std::string sha = gba::sha1(rom.data(), rom.size()).hex();
    RunOptions options;
    options.rom_sha1 = sha.c_str();

    struct Case {
        std::vector<std::string> args;
        const char* expect_stderr;
        int rc;
    };
    // Two near misses: one flipped bit keeps the size and changes the digest, and one added byte,
    // 8388609 in all, fails on size.
    std::vector<uint8_t> changed = rom;
    changed[100] ^= 1;
    const std::string changed_path = write("changed.gba", changed);
    std::vector<uint8_t> big = rom;
    big.push_back(0);
    const std::string big_path = write("big.gba", big);
    // The BIOS is judged before the cartridge, and the last --rom counts. A null message stands
    // for the full SHA-1 mismatch text; the others are compared as the start of stderr.
    const Case cases[] = {
        {{program_}, "[tovik] Retail GBA BIOS required: select it in the launcher or pass --bios.\n", 1},
        {{program_, "--bios", rom_path, "--rom", rom_path}, "[tovik] BIOS identity rejected: ", 1},
        {{program_, "--bios", bios, "--rom", big_path},
         "[tovik] Expected the 8 MiB USA/Europe KQZE ROM; select it in the launcher or pass --rom.\n",
         1},
        {{program_, "--bios", bios},
         "[tovik] Expected the 8 MiB USA/Europe KQZE ROM; select it in the launcher or pass --rom.\n",
         1},
        {{program_, "--bios", bios, "--rom", changed_path}, nullptr, 1},
        {{program_, "--bios", bios, "--rom", rom_path, "--rom", changed_path}, nullptr, 1},
        {{program_, "--bios", bios, "--rom", changed_path, "--rom", rom_path}, "", 0},
        {{program_, "--help"}, "", 0},
    };
    for (const auto& c : cases) {
        // Worked on as a copy, because validation appends to the list it is given.
        std::vector<std::string> args = c.args;
        ::testing::internal::CaptureStderr();
        const int rc = game_validate_inputs(args, options, kFreeBiosSha1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.rc) << err;
        if (c.expect_stderr) EXPECT_EQ(err.rfind(c.expect_stderr, 0), 0u) << err;
        else EXPECT_EQ(err, "[tovik] ROM SHA-1 mismatch; expected " + sha + ".\n");
        // Success adds six entries: seven arguments become thirteen, with the cartridge path at
        // index 8 and its digest at 12. The size test leaves out --help, which passes without
        // adding any. A refused list must come back unchanged.
        if (rc == 0 && c.args.size() > 2) {
            ASSERT_EQ(args.size(), c.args.size() + 6);
            EXPECT_EQ(args[args.size() - 5], rom_path);
            EXPECT_EQ(args.back(), sha);
        } else {
            EXPECT_EQ(args, c.args);
        }
    }

    // A remembered BIOS path written with CR LF line ends.
    write_text("bios.cfg", bios + "\r\n");
    std::vector<std::string> args = {program_, "--rom", rom_path};
    EXPECT_EQ(game_validate_inputs(args, options, kFreeBiosSha1), 0);
    // Three arguments plus six make nine, and the BIOS path is third from the end.
    EXPECT_EQ(args[6], bios);

    // A remembered BIOS path that no longer exists is not replaced by the fallbacks beside the program.
    fs::copy_file(bios, dir_ / "gba_bios.bin");
    write_text("bios.cfg", (dir_ / "gone.bin").string() + "\n");
    std::vector<std::string> args3 = {program_, "--rom", rom_path};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(game_validate_inputs(args3, options, kFreeBiosSha1), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("[tovik] BIOS identity rejected: ", 0), 0u);
    // With bios.cfg gone, the gba_bios.bin that was ignored a moment ago is picked up, so the
    // fallback applies only when nothing is remembered.
    fs::remove(dir_ / "bios.cfg");
    std::vector<std::string> args4 = {program_, "--rom", rom_path};
    EXPECT_EQ(game_validate_inputs(args4, options, kFreeBiosSha1), 0);
    EXPECT_EQ(args4[6], (dir_ / "gba_bios.bin").string());

    // Good files are still refused when the options carry no cartridge digest to compare with.
    RunOptions none;
    std::vector<std::string> args2 = {program_, "--bios", bios, "--rom", rom_path};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(game_validate_inputs(args2, none, kFreeBiosSha1), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[tovik] This build has no expected cartridge digest; build it from your cartridge (see README).\n");
}

TEST_F(AssetTest, HugeFilesAreRefusedOnTheirSizeWithoutBeingRead) {
    // Writes one byte and then stretches the file, so on file systems with sparse files the
    // gigabytes take almost no disk space.
    auto sparse = [&](const std::string& name, uint64_t size) {
        const std::string p = write(name, {1});
        fs::resize_file(p, size);
        return p;
    };
    const std::string cart = sparse("huge.gba", 3ull << 30);
    // 16 GiB is 2^34, which would wrap to 0 in a 32-bit size; the full number in the message shows
    // that it is kept in 64 bits.
    const std::string bios = sparse("huge.bin", 16ull << 30);
    AssetSpec bios16k = bios_spec();
    bios16k.expected_size = 16384;
    AssetSpec any_size = bios_spec();
    any_size.display_name = "game ROM";
    // An expected size of 0 accepts any length, so only the reader's own limit of 67108864 bytes
    // (64 MiB) stops this one.
    any_size.expected_size = 0;

    // The counter keeps growing, so only the difference counts. It must stay under 1 MiB across
    // all the calls below.
    const uint64_t read_before = bytes_read_so_far();
    std::string error;
    EXPECT_TRUE(read_file(cart, &error).empty());
    EXPECT_EQ(error, "file too large: " + cart + " (3221225472 bytes, at most 67108864)");
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(read_file(cart, bytes, error));
    EXPECT_EQ(error, "file too large: " + cart + " (3221225472 bytes, at most 67108864)");
    EXPECT_EQ(validate_asset_path(bios, bios16k).error,
              "GBA BIOS size mismatch: got 17179869184 bytes, expected 16384 bytes.");
    EXPECT_EQ(validate_asset_path(cart, any_size).error,
              "file too large: " + cart + " (3221225472 bytes, at most 67108864)");
    EXPECT_FALSE(resolve_asset(bios, bios16k, program_).ok);
    EXPECT_LT(bytes_read_so_far() - read_before, 1u << 20);
}

TEST_F(AssetTest, UnreadableCartridgeGetsTheSizeMessage) {
    PELMARINE_NEEDS_TESTDATA();
    const std::string bios = std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin";
    const std::vector<uint8_t> rom(8 * 1024 * 1024, 0x5A);
    const std::string rom_path = write("locked.gba", rom);
    const std::string sha = gba::sha1(rom.data(), rom.size()).hex();
    // The length is still the right 8 MiB; only reading is denied.
    ASSERT_EQ(::chmod(rom_path.c_str(), 0), 0);

    // Validation runs in a child that cannot read the file (root gives up its rights first).
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it never runs the fixture's TearDown, which would delete
    // the folder under the parent.
    if (pid == 0) {
        ::dup2(pipe_fds[1], 2);
        // Root ignores permission bits, so it must be given up. The group goes first, because
        // after setuid the process may no longer change it. Exit code 99 keeps this failure apart
        // from a validation result.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        RunOptions options;
        options.rom_sha1 = sha.c_str();
        std::vector<std::string> args = {program_, "--bios", bios, "--rom", rom_path};
        ::_exit(game_validate_inputs(args, options, kFreeBiosSha1));
    }
    ::close(pipe_fds[1]);
    std::string err;
    char buf[512];
    // The loop ends only when every write end is closed, which is why the parent has just closed
    // its own. Reading before waitpid keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "could not give up root rights";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // An unreadable cartridge is reported like one of the wrong size, not as a digest mismatch.
    EXPECT_EQ(err, "[tovik] Expected the 8 MiB USA/Europe KQZE ROM; select it in the launcher or pass --rom.\n");
}
