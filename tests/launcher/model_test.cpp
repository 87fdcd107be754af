/*
 * Exercises the launcher's model: choosing and verifying an image, remembering paths in small
 * sidecar files, clamping settings, disc tables and stored passwords. Tests fill a product
 * description, call init to build the model from it, drive the model through the launcher_model_
 * and lm_ functions, and then compare both its fields and the files left on disk. The fixture owns
 * the state the tests share: the working directory and the program's folder, both process-wide,
 * plus one product and one model. Product fields are set before init, so a test that changes the
 * product runs init again before it checks the effect. Path helpers that need no model are tested
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture/test_folder.h"
#include "launcher/digest/digest.h"
#include "launcher/model/model_ops.h"
#include "launcher/model/remembered_paths.h"
#include "session/input_validation.h"
#include "session/run_options.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::test::read_text;
using pelmarine::test::write_text;

std::string bytes(size_t size, char fill = '\x5A') { return std::string(size, fill); }

// Gives the digest as 40 lower-case hex digits; the 41st element of the buffer holds the
// terminator. Returning std::string copies the text out before the local buffer goes away.
std::string sha1_hex(const std::string& data) {
    uint8_t digest[20];
    char hex[41];
    recompui_sha1_compute(data.data(), data.size(), digest);
    recompui_sha1_hex(digest, hex);
    return hex;
}

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // before the call.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Each test runs in a fresh working directory, with the program's folder pointed into it so that
// nothing is written beside the test program.
class LauncherModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = pelmarine::test::fresh_test_folder("model");
        program = dir / "program";
        fs::create_directories(program);
        // The old directory has to be read before the change below, since TearDown goes back to
        // it.
        old_cwd = fs::current_path();
        fs::current_path(dir);
        lm_set_program_folder(program.c_str());
        // The product is a plain C struct, so it is cleared by hand. A zero or null field then
        // means "not configured", and each test sets just the fields it is about.
        std::memset(&product, 0, sizeof product);
        product.system_name = "GAME BOY ADVANCE";
        product.bios_used = 1;
        model = std::make_unique<LauncherModel>();
    }
    void TearDown() override {
        // The program folder and the working directory belong to the whole process, not to the
        // fixture, so both are put back or they would leak into the next test.
        lm_set_program_folder(nullptr);
        fs::current_path(old_cwd);
    }
    // May be called several times in one test: it reruns init on the same model with the current
    // product. With no arguments there are neither saved settings nor an image on the command
    // line.
    void init(const RecompLauncherCSettings* saved = nullptr, const char* rom = nullptr) {
        launcher_model_init(model.get(), saved, &product, rom);
    }
    // Writes the content under the test's directory and returns the absolute path. Using the same
    // name again replaces the earlier content, which the table-driven tests rely on.
    std::string file(const std::string& name, const std::string& content) {
        write_text(dir / name, content);
        return (dir / name).string();
    }

    fs::path dir, program, old_cwd;
    // Holds raw pointers to strings and tables, so whatever a test assigns here must stay alive
    // until its last call on the model.
    RecompLauncherCGameConfig product;
    std::unique_ptr<LauncherModel> model;
};

// ---- Size label and verification ----

struct SizeCase {
    const char* name;
    size_t size;  // SIZE_MAX: no file
    const char* label;
};

// The two figures are shortened differently. 1000000 bytes are 0.954 MB, shown rounded as 0.95,
// while the 7.63 Mbit are cut down to 7. Empty and missing files both get "--" in place of a size.
TEST_F(LauncherModelTest, SizeLabelFollowsTheFileSize) {
    const SizeCase cases[] = {
        {"sixteen", 16u << 20, "16.00 MB (128 Mbit)"},
        {"million", 1000000, "0.95 MB (7 Mbit)"},
        {"empty", 0, "--"},
        {"missing", SIZE_MAX, "--"},
    };
    init();
    for (const SizeCase& c : cases) {
        const std::string path = (dir / c.name).string();
        if (c.size != SIZE_MAX) write_text(path, bytes(c.size));
        launcher_model_set_rom(model.get(), path.c_str());
        EXPECT_STREQ(model->rom_size_label, c.label) << c.name;
        // Selection follows the path, not the file: a missing or empty file still counts as
        // selected and keeps its name.
        EXPECT_TRUE(model->rom_selected) << c.name;
        EXPECT_STREQ(model->rom_display_name, c.name);
    }
    // An empty path is the way to clear the selection, and it brings back the placeholder texts.
    launcher_model_set_rom(model.get(), "");
    EXPECT_FALSE(model->rom_selected);
    EXPECT_STREQ(model->rom_display_name, "(none)");
    EXPECT_STREQ(model->rom_size_label, "--");
    launcher_model_set_rom(model.get(), dir.c_str());  // a folder is not an image
    EXPECT_STREQ(model->rom_size_label, "--");
}

struct HeaderCase {
    const char* name;
    std::string file;
    // Zero when the whole file is digested; otherwise the length of the header that is skipped.
    size_t hashed_from;  // the image starts here
};

// For a console whose files may carry them (here the NES).
TEST_F(LauncherModelTest, CopierAndNesHeadersAreLeftOutOfTheDigests) {
    product.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
    const std::string nes = std::string("NES\x1A", 4);
    // A copier header shows in the size: 512 + 2048 = 2560 bytes leaves 512 over a multiple of
    // 1024. An NES header shows in its first four bytes and takes 16. The fourth case has both
    // signs, as 16 + 1520 = 1536 also leaves 512, and must lose just the 16 bytes. In the last
    // case nothing follows the header, so the file is digested as it stands.
    const HeaderCase cases[] = {
        {"plain", bytes(4096), 0},
        {"copier", bytes(512, '\0') + bytes(2048), 512},
        {"nes", nes + bytes(12, '\1') + bytes(1000), 16},
        {"nes_and_copier_size", nes + bytes(12, '\1') + bytes(1024 + 512 - 16), 16},
        {"nes_only_header", nes + bytes(12, '\1'), 0},
    };
    for (const HeaderCase& c : cases) {
        // The expected CRC is taken over the part after the header, so a match proves exactly
        // which bytes the model digested.
        const std::string image = c.file.substr(c.hashed_from);
        product.rom_crc32 = recompui_crc32_compute(image.data(), image.size());
        product.rom_crc32_check = 1;
        init();
        const std::string path = file(c.name, c.file);
        launcher_model_set_rom(model.get(), path.c_str());
        EXPECT_TRUE(model->rom_crc32_ok) << c.name;
        EXPECT_TRUE(launcher_model_rom_verified(model.get())) << c.name;
    }
}

// A Game Boy Advance file is verified exactly when the game then starts with it: the launcher
// digests the whole file, as the game's own check does, whatever its size.
TEST_F(LauncherModelTest, CartridgeVerdictAgreesWithTheGame) {
    std::string plain(8u << 20, '\0');
    // Multiplying by 7 alone would repeat every 256 bytes. Adding i >> 12 shifts the pattern from
    // one 4 KB block to the next: byte 0 is 0, while byte 4096 is 28673 mod 256 = 1.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + (i >> 12));
    const std::string sha1 = sha1_hex(plain);
    const char* list[] = {sha1.c_str()};
    product.rom_sha1_list = list;
    product.rom_sha1_count = 1;
    const std::string bios = file("gba_bios.bin", bytes(16384, '\x11'));
    const std::string bios_sha1 = sha1_hex(bytes(16384, '\x11'));
    struct Case {
        const char* name;
        std::string image;
        bool accepted;
    };
    // The prefixed image has the size pattern of a copier header, which the NES test expects to be
    // skipped. For this console it must be refused, because the prefix is part of what gets
    // digested.
    const Case cases[] = {
        {"plain", plain, true},
        {"512-byte prefix", bytes(512, '\0') + plain, false},
        {"trailing bytes", plain + bytes(100), false},
        {"truncated", plain.substr(0, plain.size() - 1024), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("game.gba", c.image);
        init();
        launcher_model_set_rom(model.get(), path.c_str());
        const bool verified = launcher_model_rom_verified(model.get());

        // The same file goes through the game's own input check, with a BIOS whose digest matches,
        // so the cartridge is what decides the result.
        std::vector<std::string> args = {(program / "game").string(), "--rom", path, "--bios", bios};
        pelmarine::RunOptions options;
        options.rom_sha1 = sha1.c_str();
        // Refused images may print a message; it is captured and dropped to keep the test output
        // readable. The capture has to be ended before the next round starts another one.
        testing::internal::CaptureStderr();
        const int code = pelmarine::game_validate_inputs(args, options, bios_sha1);
        testing::internal::GetCapturedStderr();

        // Launcher and game are each compared with the expected answer, so a failure shows which
        // of the two went astray.
        EXPECT_EQ(verified, c.accepted);
        EXPECT_EQ(code == 0, c.accepted);
    }
}

// Within one list a single matching entry is enough, but the kinds of digest add up: a right
// SHA-256 does not make good a wrong SHA-1. With nothing configured the image stays unverified.
TEST_F(LauncherModelTest, VerificationNeedsEveryConfiguredDigest) {
    const std::string data = bytes(4096, '\x33');
    const std::string sha1 = sha1_hex(data);
    uint8_t sha256[1][32];
    recompui_sha256_compute(data.data(), data.size(), sha256[0]);
    const std::string upper_sha1 = upper(sha1);
    // The first 40 characters match, so a comparison that stopped there would wrongly accept this
    // entry.
    const std::string long_sha1 = sha1 + "0";
    const std::string wrong_sha1(40, '0');
    const char* upper_list[] = {upper_sha1.c_str()};
    const char* long_list[] = {long_sha1.c_str()};
    // The null entry must be stepped over rather than end the search, and the wrong one after it
    // must not decide the result: the match comes third.
    const char* two_list[] = {nullptr, wrong_sha1.c_str(), sha1.c_str()};
    const char* wrong_list[] = {wrong_sha1.c_str()};
    struct Case {
        const char* name;
        const char* const* sha1_list;
        uint64_t sha1_count;
        bool with_sha256;
        bool crc_right;
        bool verified;
    } cases[] = {
        {"nothing configured", nullptr, 0, false, false, false},
        {"upper-case sha1", upper_list, 1, false, false, true},
        {"sha1 with a 41st character", long_list, 1, false, false, false},
        {"second entry, null first", two_list, 3, false, false, true},
        {"sha256", nullptr, 0, true, false, true},
        {"sha1 right, sha256 right", upper_list, 1, true, false, true},
        {"sha1 wrong, sha256 right", wrong_list, 1, true, false, false},
    };
    const std::string path = file("game.gba", data);
    for (const Case& c : cases) {
        // Clears the lists of the previous case, which would otherwise still count in this one.
        std::memset(&product, 0, sizeof product);
        product.system_name = "GAME BOY ADVANCE";
        product.rom_sha1_list = c.sha1_list;
        product.rom_sha1_count = c.sha1_count;
        if (c.with_sha256) {
            product.rom_sha256_list = sha256;
            product.rom_sha256_count = 1;
        }
        init(nullptr, path.c_str());
        EXPECT_EQ(launcher_model_rom_verified(model.get()), c.verified) << c.name;
        // The model keeps the computed digest in lower case, whatever the spelling in the list and
        // whether or not the image was accepted.
        if (c.sha1_count) {
            EXPECT_EQ(model->rom_sha1, sha1) << c.name;
        }
    }
}

TEST_F(LauncherModelTest, CartridgeAboveTheSessionLimitIsMeasuredButNotRead) {
    const std::string path = (dir / "huge.gba").string();
    write_text(path, "");
    // The extra 1024 bytes put the file just over 64 MB, yet they add less than 0.001 MB, so the
    // label still reads 64.00.
    fs::resize_file(path, (64u << 20) + 1024);  // sparse
    // Zero is the value an uncomputed CRC might be left with. Expecting it here makes sure that
    // skipping the read is not mistaken for a match.
    product.rom_crc32 = 0;
    product.rom_crc32_check = 1;
    init(nullptr, path.c_str());
    EXPECT_STREQ(model->rom_size_label, "64.00 MB (512 Mbit)");
    EXPECT_FALSE(model->rom_crc32_ok);
    EXPECT_FALSE(launcher_model_rom_verified(model.get()));
}

// ---- Remembered paths ----

TEST_F(LauncherModelTest, RememberedImageIsTheFirstLineWithLfOrCrLf) {
    const std::string game = file("game.gba", bytes(1024));
    // The third form has no line end at all, so the end of the file must close the line too.
    for (const std::string& content : {game + "\nsecond line\n", game + "\r\nsecond\r\n", game}) {
        write_text(dir / "rom.cfg", content);
        char out[1024];
        ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", out, sizeof out)) << content;
        EXPECT_EQ(std::string(out), game);
    }
    // A remembered path is worth nothing once its image is gone, so the lookup reports failure.
    write_text(dir / "rom.cfg", (dir / "gone.gba").string() + "\n");
    char out[1024];
    EXPECT_FALSE(lm_try_cached_rom_name("rom.cfg", out, sizeof out));
    // With the file in the working directory removed, the lookup has to go on to the copy in the
    // program's folder.
    fs::remove(dir / "rom.cfg");
    write_text(program / "rom.cfg", game + "\r\n");  // beside the program
    EXPECT_TRUE(lm_try_cached_rom_name("rom.cfg", out, sizeof out));
    // A pipe in the working directory is passed over (never opened: that would wait for a writer).
    ASSERT_EQ(::mkfifo((dir / "rom.cfg").c_str(), 0600), 0);
    ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", out, sizeof out));
    EXPECT_EQ(std::string(out), game);
}

TEST_F(LauncherModelTest, InitFallsBackFromAMissingImageToRomCfgThenDiscCfg) {
    const std::string a = file("a.gba", bytes(1024));
    const std::string b = file("b.gba", bytes(2048));
    // Only disc.cfg exists at first, so it supplies the image. Once rom.cfg is written as well it
    // takes precedence, and b gives way to a.
    write_text(dir / "disc.cfg", b + "\n");
    init(nullptr, "missing.gba");
    EXPECT_EQ(std::string(model->rom_path), b);
    write_text(dir / "rom.cfg", a + "\r\n");
    init(nullptr, "missing.gba");
    EXPECT_EQ(std::string(model->rom_path), a);
    init(nullptr, b.c_str());  // an explicit image that exists wins
    EXPECT_EQ(std::string(model->rom_path), b);
    fs::remove(dir / "rom.cfg");
    fs::remove(dir / "disc.cfg");
    // With nothing to fall back on, the path that was asked for is kept, so the panel can name the
    // missing file.
    init(nullptr, "missing.gba");
    EXPECT_STREQ(model->rom_path, "missing.gba");
    EXPECT_STREQ(model->rom_size_label, "--");
}

TEST_F(LauncherModelTest, SetupSidecarsWriteLfLinesAndRemoveEmptyOnes) {
    const std::string data = bytes(1024);
    const std::string game = file("game.gba", data);
    const std::string bios = file("bios.bin", bytes(16384));
    // An outdated file with a CR LF ending, which must be replaced as a whole and not appended to.
    write_text(dir / "bios.cfg", "old\r\n");
    // The right CRC makes the image verified; the last part of this test shows that an unverified
    // cartridge is not written.
    product.rom_crc32 = recompui_crc32_compute(data.data(), data.size());
    product.rom_crc32_check = 1;
    init(nullptr, game.c_str());
    // Both folders name the game and the BIOS, one LF line each.
    auto expect_remembered = [&] {
        for (const fs::path& folder : {dir, program}) {
            EXPECT_EQ(read_text(folder / "rom.cfg"), game + "\n");
            EXPECT_EQ(read_text(folder / "disc.cfg"), game + "\n");
            EXPECT_EQ(read_text(folder / "bios.cfg"), bios + "\n");
        }
    };
    std::snprintf(model->settings.bios_path, sizeof model->settings.bios_path, "%s", bios.c_str());
    lm_persist_setup_sidecars(model.get());
    expect_remembered();
    // An empty BIOS path means "forget it": the file is deleted from both folders instead of being
    // left with a blank line.
    model->settings.bios_path[0] = '\0';
    lm_persist_setup_sidecars(model.get());
    EXPECT_FALSE(fs::exists(dir / "bios.cfg"));
    EXPECT_FALSE(fs::exists(program / "bios.cfg"));
    EXPECT_FALSE(fs::exists(dir / "rom.cfg.tmp"));

    // A cartridge the panel calls "not recognized" leaves the cartridge's files as they were.
    const std::string other = file("other.gba", bytes(2048));
    launcher_model_set_rom(model.get(), other.c_str());
    ASSERT_FALSE(launcher_model_rom_verified(model.get()));
    // The BIOS is remembered independently of the cartridge. Its files were deleted above, so the
    // check below needs them written again while rom.cfg and disc.cfg go on naming the earlier
    // game.
    std::snprintf(model->settings.bios_path, sizeof model->settings.bios_path, "%s", bios.c_str());
    lm_persist_setup_sidecars(model.get());
    expect_remembered();
}

// What the product is told about the remembered paths.
struct PersistCalls {
    int single = 0, discs = 0, disc_count = 0;
    std::string game, bios, first_disc, last_disc;
};

int persist_single(void* user, const char* game, const char* bios) {
    auto* calls = static_cast<PersistCalls*>(user);
    ++calls->single;
    calls->game = game;
    calls->bios = bios;
    // This callback returns 7 and the disc one 9, so the value handed back by
    // lm_persist_setup_sidecars shows which of them ran.
    return 7;
}

int persist_discs(void* user, const char* const* paths, int count, const char* bios) {
    auto* calls = static_cast<PersistCalls*>(user);
    ++calls->discs;
    calls->disc_count = count;
    // Reads the first and last entries without a check, so it needs a count of at least one.
    calls->first_disc = paths[0];
    calls->last_disc = paths[count - 1];
    calls->bios = bios;
    return 9;
}

// A disc set remembers every disc in table order while one of them exists, else the selected
// image alone; the product hears of it through its own callback.
TEST_F(LauncherModelTest, DiscSetIsRememberedDiscByDisc) {
    // Each row gives a number, an optional label and a default file name. None of these files
    // exists at the start.
    const RecompLauncherCDisc rows[] = {{1, nullptr, "one.cue"}, {2, nullptr, "two.cue"}, {3, nullptr, "three.cue"}};
    PersistCalls calls;
    product.system_name = "PLAYSTATION";
    product.bios_used = 0;
    product.discs = rows;
    product.disc_table_rows = 3;
    product.persist_paths = persist_single;
    product.persist_disc_paths = persist_discs;
    product.user_data = &calls;
    init();
    write_text(dir / "disc.cfg", "old\n");
    // No file of the set exists and no image is selected: the empty value removes the file.
    EXPECT_EQ(lm_persist_setup_sidecars(model.get()), 9);
    EXPECT_FALSE(fs::exists(dir / "disc.cfg"));
    // With an image selected but none of the set's files present, the image alone.
    launcher_model_set_rom(model.get(), "nowhere.cue");
    lm_persist_setup_sidecars(model.get());
    EXPECT_EQ(read_text(dir / "disc.cfg"), "nowhere.cue\n");
    // Starts over without the selected image, so what follows rests on the disc paths alone.
    init();

    const std::string chosen = file("Chosen Two.cue", "x");
    // Indexes count from zero, so 1 is the second row. Its file is the only one that exists, which
    // is enough for all three rows to be written, the other two under their default names.
    launcher_model_set_disc_path(model.get(), 1, chosen.c_str());
    EXPECT_EQ(lm_persist_setup_sidecars(model.get()), 9);
    for (const fs::path& folder : {dir, program}) {
        EXPECT_EQ(read_text(folder / "disc.cfg"), "one.cue\n" + chosen + "\nthree.cue\n") << folder;
    }
    // One call for each of the three times the sidecars were persisted above.
    EXPECT_EQ(calls.discs, 3);
    EXPECT_EQ(calls.disc_count, 3);
    EXPECT_EQ(calls.first_disc, "one.cue");
    EXPECT_EQ(calls.last_disc, "three.cue");
    EXPECT_EQ(calls.bios, "");  // this product uses no BIOS
    EXPECT_EQ(calls.single, 0);

    // A single image goes to the product's single-path callback.
    product.discs = nullptr;
    product.disc_table_rows = 0;
    const std::string game = file("game.gba", bytes(1024));
    init(nullptr, game.c_str());
    EXPECT_EQ(lm_persist_setup_sidecars(model.get()), 7);
    EXPECT_EQ(calls.game, game);
    EXPECT_EQ(read_text(dir / "disc.cfg"), game + "\n");
}

// A folder is put in front of a bare file name only. A name with a separator of either kind or a
// drive letter is used unchanged, and a null or empty folder adds nothing.
TEST(LauncherPathHelpers, CacheCandidateSidecarNameAndCaseRules) {
    struct Case {
        const char* folder;
        const char* name;
        size_t size;
        bool ok;
        const char* out;
    } cases[] = {
        {"/data", "rom.cfg", 64, true, "/data/rom.cfg"},
        {"/data", "C:rom.cfg", 64, true, "C:rom.cfg"},  // a drive letter stands alone
        {"/data", "sub/rom.cfg", 64, true, "sub/rom.cfg"},
        {"/data", "sub\\rom.cfg", 64, true, "sub\\rom.cfg"},
        {"", "rom.cfg", 64, true, "rom.cfg"},
        {nullptr, "rom.cfg", 64, true, "rom.cfg"},
        {"/data", "", 64, false, ""},
        {"/data", nullptr, 64, false, ""},
        {"/data", "rom.cfg", 13, false, ""},  // "/data/rom.cfg" needs 14 bytes
        {"/data", "rom.cfg", 14, true, "/data/rom.cfg"},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a failing call can be seen to empty the buffer instead of
        // leaving old text in it.
        char out[64] = "junk";
        EXPECT_EQ(lm_cache_candidate_path(c.folder, c.name, out, c.size), c.ok) << (c.name ? c.name : "(null)");
        EXPECT_STREQ(out, c.out) << (c.name ? c.name : "(null)");
    }
    // Only the last part of each path counts, either slash separates, and case is ignored. Two
    // empty names do not count as the same.
    EXPECT_TRUE(lm_same_cache_name("/a/ROM.CFG", "b\\rom.cfg"));
    EXPECT_FALSE(lm_same_cache_name("/a/rom.cfg", "/a/disc.cfg"));
    EXPECT_FALSE(lm_same_cache_name("", ""));
    EXPECT_TRUE(lps_streq_ci("GaMe", "gAmE"));
    EXPECT_FALSE(lps_streq_ci("game", "games"));
    // These bytes are the two cases of one letter in Latin-1; they must stay different whatever
    // the locale.
    EXPECT_FALSE(lps_streq_ci("\xC4", "\xE4"));  // only A-Z fold
}

TEST_F(LauncherModelTest, CommitRemembersOnlyAVerifiedCartridge) {
    const std::string data = bytes(4096);
    const std::string game = file("game.gba", data);
    RecompLauncherCSettings out{};
    // Flipping the lowest bit guarantees a CRC that differs from the real one; flipping it again
    // further down restores the right value.
    product.rom_crc32 = recompui_crc32_compute(data.data(), data.size()) ^ 1;  // wrong
    product.rom_crc32_check = 1;
    init(nullptr, game.c_str());
    launcher_model_commit(model.get(), &out);
    EXPECT_FALSE(fs::exists(dir / "rom.cfg"));

    // Nothing to check it against: the panel says "not recognized", so it is not remembered either.
    product.rom_crc32_check = 0;
    init(nullptr, game.c_str());
    launcher_model_commit(model.get(), &out);
    EXPECT_FALSE(fs::exists(dir / "rom.cfg"));

    product.rom_crc32 ^= 1;  // the right digest
    product.rom_crc32_check = 1;
    init(nullptr, game.c_str());
    launcher_model_commit(model.get(), &out);
    EXPECT_EQ(read_text(dir / "rom.cfg"), game + "\n");
    EXPECT_EQ(read_text(program / "rom.cfg"), game + "\n");

    // A file that already names the image keeps its bytes.
    write_text(dir / "rom.cfg", "game.gba\r\n");
    // The relative name means the same image, since the test runs in its folder. A rewrite would
    // have left the absolute path with a plain LF, so unchanged text shows that the file was left
    // alone.
    launcher_model_commit(model.get(), &out);
    EXPECT_EQ(read_text(dir / "rom.cfg"), "game.gba\r\n");
}

// ---- Init and commit ----

TEST_F(LauncherModelTest, InitCommitRoundTripKeepsTheSettings) {
    // Values that init accepts as they are, so whatever differs after the commit was changed on
    // the way. The fast-forward speed of 4 lies within the product's range of 2 to 10 set below.
    RecompLauncherCSettings saved{};
    saved.window_scale = 3;
    saved.volume = 65;
    saved.rewind_depth = 150;
    saved.rewind_interval = 30;
    saved.ff_speed = 4;
    saved.screen_kind = 2;
    std::snprintf(saved.bios_path, sizeof saved.bios_path, "%s", "/nowhere/bios.bin");
    saved.netplay_start[0] = 7;
    product.screen_kind_offered = 1;
    product.ff_speed_min = 2;
    product.ff_speed_max = 10;
    init(&saved);
    RecompLauncherCSettings out{};
    launcher_model_commit(model.get(), &out);
    RecompLauncherCSettings expected = saved;
    expected.netplay_start[0] = 0;  // a match start never outlives the launcher session
    // Zero in a saved card slot means "never set" and is turned into 1, switched on. An explicit
    // "off" is -1.
    expected.memcard_enabled[0] = expected.memcard_enabled[1] = 1;
    // Comparing the whole struct also catches a change in a setting that this test does not name.
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
    EXPECT_EQ(model->profile, &kSystemProfileGba);
    EXPECT_EQ(model->max_players, 1);
    EXPECT_STREQ(model->title, "Unknown Game");
    EXPECT_EQ(model->job_progress, -1.0f);
    EXPECT_STREQ(model->key_labels1[0][0], "Up");
    EXPECT_STREQ(model->key_labels1[0][9], "C");
    EXPECT_STREQ(model->pad_labels[1][9], "(unbound)");
}

TEST_F(LauncherModelTest, InitClampsSavedValues) {
    // The product has to offer these features for their saved values to be looked at here.
    product.interp_fps_offered = product.fmv_filter_offered = product.deadzone_offered = 1;
    product.mouse_offered = product.gyro_offered = 1;
    // Each case spoils one setting and checks the repaired value. Some are brought to a permitted
    // step or limit (depth 75 to 50, dead zone 47 to 45 and 80 to 50), others go to a default
    // (interval 7 to 15, interpolation 100 to 0). The second dead zone was saved as 0 and still
    // ends up equal to the first.
    struct Case {
        const char* name;
        void (*set)(RecompLauncherCSettings&);
        bool (*check)(const RecompLauncherCSettings&);
    } cases[] = {
        {"depth 75", [](RecompLauncherCSettings& s) { s.rewind_depth = 75; },
         [](const RecompLauncherCSettings& s) { return s.rewind_depth == 50; }},
        {"interval 30 stays", [](RecompLauncherCSettings& s) { s.rewind_interval = 30; },
         [](const RecompLauncherCSettings& s) { return s.rewind_interval == 30; }},
        {"interval 7", [](RecompLauncherCSettings& s) { s.rewind_interval = 7; },
         [](const RecompLauncherCSettings& s) { return s.rewind_interval == 15; }},
        {"interp 100", [](RecompLauncherCSettings& s) { s.interp_fps = 100; },
         [](const RecompLauncherCSettings& s) { return s.interp_fps == 0; }},
        {"fmv filter 0", [](RecompLauncherCSettings& s) { s.fmv_filter = 0; },
         [](const RecompLauncherCSettings& s) { return s.fmv_filter == 4; }},
        {"deadzone 47", [](RecompLauncherCSettings& s) { s.deadzone_pct[0] = 47; },
         [](const RecompLauncherCSettings& s) { return s.deadzone_pct[0] == 45 && s.deadzone_pct[1] == 45; }},
        {"deadzone 80", [](RecompLauncherCSettings& s) { s.deadzone_pct[0] = 80; },
         [](const RecompLauncherCSettings& s) { return s.deadzone_pct[0] == 50 && s.deadzone_pct[1] == 50; }},
        {"mouse unset", [](RecompLauncherCSettings& s) { s.mouse_sensitivity = 0; },
         [](const RecompLauncherCSettings& s) {
             // A sensitivity of zero marks mouse settings that were never saved, so the whole
             // group takes its defaults, not just the sensitivity.
             return s.mouse_sensitivity == 0.06f && s.mouse_invert_y == 1 && s.player_source[0] == 1 &&
                    s.mouse_source == 1 && s.mouse_bind[2] == -1;
         }},
        {"mouse 0.9", [](RecompLauncherCSettings& s) { s.mouse_sensitivity = 0.9f; },
         [](const RecompLauncherCSettings& s) { return s.mouse_sensitivity == 0.5f; }},
        {"gyro 0", [](RecompLauncherCSettings& s) { s.gyro_sensitivity = 0; },
         [](const RecompLauncherCSettings& s) { return s.gyro_sensitivity == 1.0f; }},
        {"patch without path", [](RecompLauncherCSettings& s) { s.rom_patch_enabled = 1; },
         [](const RecompLauncherCSettings& s) { return s.rom_patch_enabled == 0; }},
        {"card switched off stays off", [](RecompLauncherCSettings& s) { s.memcard_enabled[1] = -1; },
         [](const RecompLauncherCSettings& s) { return s.memcard_enabled[0] == 1 && s.memcard_enabled[1] == -1; }},
    };
    for (const Case& c : cases) {
        RecompLauncherCSettings saved{};
        // Non-zero starting values keep the other cases out of the "never saved" path.
        saved.mouse_sensitivity = 0.2f;
        saved.gyro_sensitivity = 1.0f;
        c.set(saved);
        init(&saved);
        EXPECT_TRUE(c.check(model->settings)) << c.name;
    }
}

TEST_F(LauncherModelTest, ProfileFollowsTheConsoleName) {
    // Even without a product init must leave a usable model, with the SNES profile and two
    // players.
    launcher_model_init(model.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(model->profile, &kSystemProfileSnes);
    EXPECT_EQ(model->max_players, 2);
    EXPECT_STREQ(model->media_noun, "ROM");
    EXPECT_EQ(model->disc_count, 0);

    // The console name is matched without regard to case. The four players asked for are cut to
    // the one this profile allows.
    product.system_name = "Game Boy Advance";
    product.max_players = 4;
    init();
    EXPECT_EQ(model->profile, &kSystemProfileGba);
    EXPECT_EQ(model->max_players, 1);

    // For an unknown name the use of a BIOS decides: the PlayStation profile with one, the SNES
    // profile without.
    product.system_name = "MYSTERY";
    init();
    EXPECT_EQ(model->profile, &kSystemProfilePsx);  // the product uses a BIOS
    product.bios_used = 0;
    init();
    EXPECT_EQ(model->profile, &kSystemProfileSnes);
}

// ---- Discs ----

TEST_F(LauncherModelTest, DiscTableStopsAtTheFirstRowWithoutDefault) {
    // The second row is complete but lies behind one without a default file, so it is not reached
    // and the table counts as empty.
    const RecompLauncherCDisc rows[] = {{0, nullptr, nullptr}, {2, "Second", "b.cue"}};
    product.discs = rows;
    product.disc_table_rows = 2;
    init();
    EXPECT_EQ(model->disc_count, 0);
    EXPECT_EQ(model->discs, nullptr);
    EXPECT_EQ(launcher_model_disc_selected(model.get()), -1);
}

TEST_F(LauncherModelTest, DiscLabelsPathsAndSiblings) {
    const std::string d1 = file("Game (Disc 1).cue", "x");
    const std::string d2 = file("Game (Disc 2).cue", "x");
    // Number 0 stands for "by position": the third row is labelled "Disc 3" and yields disc number
    // 3, although its index is 2.
    const RecompLauncherCDisc rows[] = {{0, nullptr, "one.cue"}, {0, "", "two.cue"}, {0, nullptr, "dir/B.CUE"}};
    product.system_name = "PLAYSTATION";
    product.discs = rows;
    product.disc_table_rows = 3;
    init();
    EXPECT_EQ(model->disc_count, 3);
    EXPECT_STREQ(launcher_model_disc_label(model.get(), 2), "Disc 3");
    EXPECT_STREQ(launcher_model_disc_suggested_name(model.get(), 2), "B.CUE");
    // An index past the end gives an empty label, not a null pointer.
    EXPECT_STREQ(launcher_model_disc_label(model.get(), 3), "");

    // Neither folder nor case takes part in the match, and the file need not exist:
    // "elsewhere/b.cue" finds "dir/B.CUE".
    launcher_model_set_rom(model.get(), "elsewhere/b.cue");  // same stem as row 3
    EXPECT_EQ(model->disc_selected, 2);
    EXPECT_EQ(model->settings.disc_number, 3);

    // From the path of disc 2 the names of its siblings are worked out. Disc 1 is on disk and gets
    // filled in; there is no file for disc 3, so the count is 1.
    launcher_model_set_disc_path(model.get(), 1, d2.c_str());
    EXPECT_EQ(launcher_model_autofill_sibling_discs(model.get()), 1);
    EXPECT_EQ(std::string(launcher_model_disc_path(model.get(), 0)), d1);

    launcher_model_set_disc_path(model.get(), 0, "x.sbi");  // no SBI combiner in this product
    EXPECT_STREQ(model->error_text, "Select a supported disc first, then select its matching SBI file.");
}

TEST_F(LauncherModelTest, SbiWithoutDiscChangesNothing) {
    const std::string game = file("game.gba", bytes(1024));
    init(nullptr, game.c_str());
    // The extension is recognized in upper case too. The call fails with a message, and the image
    // selected before stays in place.
    EXPECT_FALSE(launcher_model_set_rom(model.get(), "subchannel.SBI"));
    EXPECT_STREQ(model->error_text, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_EQ(std::string(model->rom_path), game);
}

// ---- Game password ----

class PasswordTest : public LauncherModelTest {
protected:
    void SetUp() override {
        // The base fixture clears the product, so it has to run first, and init comes last so that
        // the model sees the password path.
        LauncherModelTest::SetUp();
        path = (dir / "game.sav").string();
        product.password_file_path = path.c_str();
        init();
    }
    // A member and not a local, because the product keeps a pointer to its characters for the
    // whole test.
    std::string path;
};

TEST_F(PasswordTest, TwelveDigitsAreStoredInANewFileOfTheMinimumSize) {
    // Blanks, tabs, line ends and dashes in the typed text are dropped, and the twelve digits are
    // shown again in groups of four.
    launcher_model_password_commit(model.get(), " 1234-5678\t8765\n");
    EXPECT_STREQ(model->password_text, "1234-5678-8765");
    const std::string stored = read_text(path);
    // No minimum size is configured, so the default of 2048 bytes applies, though the record
    // itself is far shorter.
    ASSERT_EQ(stored.size(), 2048u);
    // The record opens with seven letters, a zero byte and a 1, followed by one byte per digit
    // holding its value, not its character. The lengths are given explicitly because the zero byte
    // would otherwise end the string.
    EXPECT_EQ(stored.substr(0, 9), std::string("QRZPASS\0\1", 9));
    EXPECT_EQ(stored.substr(9, 12), std::string("\1\2\3\4\5\6\7\x08\x08\7\6\5", 12));
    init();  // read back at the next start
    EXPECT_STREQ(model->password_text, "1234-5678-8765");
}

TEST_F(PasswordTest, MalformedPasswordsLeaveTheFileAlone) {
    write_text(path, "keep");
    // In turn: eleven digits, a 9, a 0, a foreign separator, thirteen digits, nothing at all, and
    // a letter. Only the digits 1 to 8 are valid.
    for (const char* typed : {"1234-5678-123", "1234-5678-1239", "1234-5678-1230", "1234/5678/1234", "1234-5678-12345",
                              "", "1234-5678-123x"}) {
        launcher_model_password_commit(model.get(), typed);
        EXPECT_EQ(read_text(path), "keep") << typed;
    }
    EXPECT_STREQ(model->password_text, "");
}

TEST_F(PasswordTest, ShortFileIsExtendedAroundTheRecord) {
    // The record takes 22 bytes: 9 in front, 12 digits and a check byte. At offset 60 it ends at
    // 82, beyond the minimum of 64, so the file grows to 82. The ten bytes already there are kept,
    // and the 50 between them and the record become zeros.
    product.password_file_min_size = 64;
    product.password_record_offset = 60;
    init();
    write_text(path, "0123456789");
    launcher_model_password_commit(model.get(), "888888888888");
    const std::string stored = read_text(path);
    ASSERT_EQ(stored.size(), 82u);
    EXPECT_EQ(stored.substr(0, 10), "0123456789");
    EXPECT_EQ(stored.substr(10, 50), std::string(50, '\0'));
    EXPECT_STREQ(model->password_text, "8888-8888-8888");

    std::string broken = stored;
    // One flipped bit in the last byte must make the whole record invalid, so that reloading shows
    // no password.
    broken[81] = static_cast<char>(broken[81] ^ 1);  // check byte
    write_text(path, broken);
    launcher_model_password_reload(model.get());
    EXPECT_STREQ(model->password_text, "");
}

// A password file that exists but cannot be read whole is never replaced by a blank one.
TEST_F(PasswordTest, FileThatCannotBeReadIsLeftAlone) {
    // A pipe exists but is not a file that can be read whole, and this holds even for root, whom
    // cleared permission bits would not stop.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    launcher_model_password_commit(model.get(), "1234-5678-8765");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be read"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_STREQ(model->password_text, "");
}

// A stored password is readable by its owner only: a new file is 0600, and one left 0644 by an
// older build becomes 0600 when the password is stored again.
TEST_F(LauncherModelTest, PasswordFilesAreTheOwnersOnly) {
    const std::string record = (dir / "pass.sav").string();
    const std::string text = (dir / "password.txt").string();
    struct Case {
        const char* name;
        const std::string& path;
        bool text_form;
        int old_mode;  // -1: no file yet
    };
    const Case cases[] = {
        {"new record file", record, false, -1},
        {"record file once written 0644", record, false, 0644},
        {"new text file", text, true, -1},
        {"text file once written 0644", text, true, 0644},
    };
    // Under this mask a file created in the ordinary way would come out as 0644, so a result of
    // 0600 has to come from the password code itself.
    const mode_t saved = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(c.path);
        if (c.old_mode >= 0) {
            // The binary form starts out at full size but without a valid record, so an existing
            // file is updated rather than created.
            write_text(c.path, c.text_form ? "OLD\n" : std::string(2048, '\0'));
            // Sets the mode explicitly, so the starting point does not depend on how the file was
            // written.
            ASSERT_EQ(::chmod(c.path.c_str(), static_cast<mode_t>(c.old_mode)), 0);
        }
        // One form at a time: the path of the other is null, so the model has just one place to
        // store the password.
        product.password_file_path = c.text_form ? nullptr : record.c_str();
        product.password_text_path = c.text_form ? text.c_str() : nullptr;
        init();
        launcher_model_password_commit(model.get(), c.text_form ? "OTHER" : "1234-5678-8765");
        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
        // The mask removes the file type and keeps all the permission bits, including set-user-ID
        // and its like.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    ::umask(saved);
}

TEST_F(LauncherModelTest, TextPasswordIsItsFirstLine) {
    const std::string path = (dir / "password.txt").string();
    product.password_text_path = path.c_str();
    write_text(path, "SECRET\r\nsecond\n");
    init();
    EXPECT_STREQ(model->password_text, "SECRET");
    // Free text is accepted in this form, without the digit rules. The file is replaced as a
    // whole: the second line goes, and the new line ends in a plain LF.
    launcher_model_password_commit(model.get(), "OTHER");
    EXPECT_EQ(read_text(path), "OTHER\n");
    EXPECT_STREQ(model->password_text, "OTHER");
}

}  // namespace
