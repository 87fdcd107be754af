// The translation configuration reader, image checks and the pelmarine_recompile tool: good
// configurations in the proposal's shape, every kind of bad line with its file:line message,
// unreadable and truncated images, and the files a translation writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixture/planted_files.h"
#include "rec_test_util.h"
#include "recompiler/image_translator.h"
#include "recompiler/recomp_config.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::CpuMode;
using pelmarine::RecompConfig;

// Checks the configuration reader, the image loader and the command line tool, mostly by comparing
// complete error messages. A configuration passes two stages: parsing, which needs only the text,
// and then a check of its addresses against the image's base and size. The image and tool tests
// work in a temporary folder of their own, and the tool runs as a child process whose output and
// exit status are examined.
TEST(RecompConfigReader, ProposalShapeAndGameToml) {
    // Mixes the accepted spellings in one text: digits grouped with underscores, comments after a
    // value, a table written on its header line, and keys such as note that are accepted without
    // being checked below. The [game] table is skipped, because a game's own settings may share
    // the file.
    const std::string text =
        "# header comment\n"
        "[game]\ntitle = \"Tovik\"\n"
        "[[extra_func]]\naddr = 0x0800_1000\nmode = \"thumb\"\n"
        "note = \"proposed from self-heal miss-log; bridged x3\"\n\n"
        "[[extra_func]]\naddr = 0x03000100\nmode = \"arm\"\nname = \"iwram_irq\"  # named\n"
        "[[jump_table]] addr=0x08002000 stride=4 count=5 format=\"abs32\" entries_mode=\"auto\"\n"
        "[[jump_table]]\naddr = 0x08003000\ncount = 2\nentries_mode = \"thumb\"\n"
        "[[data_range]]\nstart = 0x08004000\nend = 0x08004100\nlabel = \"font\"\n"
        "[[code_copy]]\nrun = 0x03000000\nsource = 0x08010000\nsize = 0x400\n"
        "[[exclude]]\naddr = 0x08005000\nreason = \"data\"\n";
    RecompConfig c;
    std::string err;
    ASSERT_TRUE(pelmarine::parse_recomp_config(text, "game.toml", &c, &err)) << err;
    ASSERT_EQ(c.extra_funcs.size(), 2u);
    EXPECT_EQ(c.extra_funcs[0].addr, 0x08001000u);
    EXPECT_EQ(c.extra_funcs[0].mode, CpuMode::Thumb);
    EXPECT_EQ(c.extra_funcs[1].name, "iwram_irq");
    ASSERT_EQ(c.jump_tables.size(), 2u);
    EXPECT_EQ(c.jump_tables[0].count, 5u);
    EXPECT_EQ(c.jump_tables[0].entries_mode, "auto");
    // This table leaves out stride and format, so both are optional.
    EXPECT_EQ(c.jump_tables[1].entries_mode, "thumb");
    ASSERT_EQ(c.data_ranges.size(), 1u);
    EXPECT_EQ(c.data_ranges[0].label, "font");
    ASSERT_EQ(c.code_copies.size(), 1u);
    EXPECT_EQ(c.code_copies[0].size, 0x400u);
    ASSERT_EQ(c.excludes.size(), 1u);
}

TEST(RecompConfigReader, BadLinesNameFileLineAndProblem) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[[extra_func]]\naddr = 0x08000001\nmode = \"arm\"\n", "cfg.toml:1: addr is not aligned for its mode"},
        {"[[extra_func]]\nmode = \"thumb\"\n", "cfg.toml:1: missing key \"addr\""},
        {"[[extra_func]]\naddr = 0x08000000\nmode = \"mips\"\n",
         "cfg.toml:1: mode must be \"thumb\" or \"arm\", not \"mips\""},
        {"[[extra_func]]\naddr = 0x08000000\nmode = \"arm\"\nsize = 4\n",
         "cfg.toml:4: unknown key \"size\" in [[extra_func]]"},
        {"[[extra_func]]\naddr = 0x08000000\naddr = 0x08000004\nmode = \"arm\"\n",
         "cfg.toml:3: key \"addr\" given twice"},
        {"[[extra_func]]\naddr = 0x1_0000_0000\n", "cfg.toml:2: number \"0x1_0000_0000\" does not fit in 32 bits"},
        {"[[extra_func]]\naddr = 08zz\n",
         "cfg.toml:2: bad value \"08zz\" (expected a number, a quoted string or a boolean)"},
        {"[[extra_func]]\naddr = \"0x08000000\"\nmode = \"arm\"\n", "cfg.toml:1: key \"addr\" needs a number"},
        {"[[extra_func]]\naddr 0x08000000\n", "cfg.toml:2: expected key = value"},
        {"[[extra_func]]\nname = \"unterminated\n", "cfg.toml:2: unterminated string"},
        {"[[jump_table]]\naddr = 0x08000000\ncount = 4\nstride = 2\n", "cfg.toml:1: stride must be 4"},
        {"[[jump_table]]\naddr = 0x08000000\ncount = 4\nformat = \"rel16\"\n",
         "cfg.toml:1: format must be \"abs32\", not \"rel16\""},
        {"[[jump_table]]\naddr = 0x08000000\ncount = 0\n", "cfg.toml:1: count must be between 1 and 4096"},
        {"[[jump_table]]\naddr = 0x08000000\ncount = 3\nentries_mode = \"both\"\n",
         "cfg.toml:1: entries_mode must be \"auto\", \"thumb\" or \"arm\", not \"both\""},
        {"[[data_range]]\nstart = 0x10\nend = 0x10\n", "cfg.toml:1: end must be above start"},
        {"addr = 0x08000000\n", "cfg.toml:1: key outside any table (expected [[extra_func]], [[jump_table]], ...)"},
        {"[[extra_func\n", "cfg.toml:1: unterminated table header"},
        {"[[extra_fun]]\naddr = 0x08000000\nmode = \"arm\"\n",
         "cfg.toml:1: unknown table [[extra_fun]] (did you mean [[extra_func]]?)"},
        {"[game]\n[[codecopy]]\n", "cfg.toml:2: unknown table [[codecopy]] (did you mean [[code_copy]]?)"},
        {"[[functions]]\n",
         "cfg.toml:1: unknown table [[functions]] (expected [[extra_func]], [[jump_table]], [[data_range]], "
         "[[code_copy]] or [[exclude]])"},
        {"[extra_func]\naddr = 0x08000000\nmode = \"arm\"\n",
         "cfg.toml:1: [extra_func] is not read: translation entries are arrays of tables, write [[extra_func]]"},
        {"[ jump_tabel ]\n",
         "cfg.toml:1: [jump_tabel] is not read: translation entries are arrays of tables, write [[jump_table]]"},
        {"[[extra_func]]\naddr = 0x08000000\nmode = \"arm\"\nname = \"main_loop\"\n\n"
         "[[extra_func]]\naddr = 0x08000100\nmode = \"arm\"\nname = \"main_loop\"\n",
         "cfg.toml:6: name \"main_loop\" is already given to the [[extra_func]] at line 1"},
    };
    for (const auto& c : cases) {
        RecompConfig cfg;
        // A fresh configuration and message for each case, so nothing carries over from the one
        // before.
        std::string err;
        EXPECT_FALSE(pelmarine::parse_recomp_config(c.text, "cfg.toml", &cfg, &err)) << c.text;
        EXPECT_EQ(err, c.error);
    }
}

// Entries checked against the image they translate: a cartridge of 0x1000 bytes.
TEST(RecompConfigReader, EntriesOutsideTheImageNameFileAndLine) {
    // The cases sit on the edges. The image's last byte is 0x08000FFF, so an ARM entry at
    // 0x08000FFC is the last that fits. A copy of 0x100 bytes to 0x03000000 covers 0x030000FC but
    // not 0x03000100. A source at 0x08000F00 with size 0x101 ends at 0x08001000, one byte too far;
    // the ranges in messages include their last byte.
    struct Case {
        const char* text;
        const char* error;  // empty: accepted
    } cases[] = {
        {"[[extra_func]]\naddr = 0x08000FFC\nmode = \"arm\"\n", ""},
        {"[[extra_func]]\naddr = 0x08001000\nmode = \"arm\"\n",
         "cfg.toml:1: [[extra_func]] at 0x08001000 lies outside the image (0x08000000-0x08000FFF)"},
        {"[[extra_func]]\naddr = 0x00000100\nmode = \"thumb\"\n",
         "cfg.toml:1: [[extra_func]] at 0x00000100 lies outside the image (0x08000000-0x08000FFF)"},
        {"[game]\n[[extra_func]]\naddr = 0x03000100\nmode = \"arm\"\n",
         "cfg.toml:2: [[extra_func]] at 0x03000100 lies in IWRAM but no [[code_copy]] covers it; add a "
         "[[code_copy]] (run, source, size) for the code the program copies there"},
        {"[[extra_func]]\naddr = 0x02000000\nmode = \"thumb\"\n",
         "cfg.toml:1: [[extra_func]] at 0x02000000 lies in EWRAM but no [[code_copy]] covers it; add a "
         "[[code_copy]] (run, source, size) for the code the program copies there"},
        {"[[code_copy]]\nrun = 0x03000000\nsource = 0x08000800\nsize = 0x100\n"
         "[[extra_func]]\naddr = 0x030000FC\nmode = \"arm\"\n",
         ""},
        {"[[code_copy]]\nrun = 0x03000000\nsource = 0x08000800\nsize = 0x100\n"
         "[[extra_func]]\naddr = 0x03000100\nmode = \"arm\"\n",
         "cfg.toml:5: [[extra_func]] at 0x03000100 lies in IWRAM but no [[code_copy]] covers it; add a "
         "[[code_copy]] (run, source, size) for the code the program copies there"},
        {"[[code_copy]]\nrun = 0x03000000\nsource = 0x08000F00\nsize = 0x101\n",
         "cfg.toml:1: [[code_copy]] source 0x08000F00-0x08001000 lies outside the image (0x08000000-0x08000FFF)"},
        {"\n[[code_copy]]\nrun = 0x03000000\nsource = 0x02000000\nsize = 0x10\n",
         "cfg.toml:2: [[code_copy]] source 0x02000000-0x0200000F lies outside the image (0x08000000-0x08000FFF)"},
    };
    for (const auto& c : cases) {
        RecompConfig cfg;
        std::string err;
        // Parsing must succeed even for the entries that are refused later, since the parser does
        // not know the image.
        ASSERT_TRUE(pelmarine::parse_recomp_config(c.text, "cfg.toml", &cfg, &err)) << err;
        // !*c.error is true for an empty string, so a case without a message expects the check to
        // succeed.
        EXPECT_EQ(pelmarine::check_recomp_config_against_image(cfg, 0x08000000u, 0x1000u, &err), !*c.error) << c.text;
        if (*c.error) {
            EXPECT_EQ(err, c.error);
        }
    }
}

// Gives each test an empty folder and removes it afterwards. The process id and the test name are
// both part of the path, so tests running in parallel do not share files. The two aliases below
// only give the test groups different names.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("rec_tool_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run may have left under the same process id and test name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& content) {
        const fs::path p = dir / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned. The length comes from the string, so zero bytes
        // are written too.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    fs::path dir;
};

using ImageChecks = TempDir;

TEST_F(ImageChecks, UnreadableTruncatedAndOversized) {
    std::vector<uint8_t> img;
    std::string err;
    // The flag after the path selects the kind of image: false for a cartridge, true for a BIOS.
    EXPECT_FALSE(pelmarine::read_guest_image((dir / "missing.gba").string(), false, &img, &err));
    EXPECT_EQ(err, "cannot read image " + (dir / "missing.gba").string() + ": no such file");
    EXPECT_FALSE(pelmarine::read_guest_image(dir.string(), false, &img, &err));
    EXPECT_EQ(err, "cannot read image " + dir.string() + ": not a regular file");
    const std::string small = write("small.gba", std::string(100, '\0'));
    EXPECT_FALSE(pelmarine::read_guest_image(small, false, &img, &err));
    EXPECT_EQ(err, "truncated cartridge image " + small + ": 100 bytes, shorter than the 192-byte cartridge header");
    const std::string bios = write("bios.bin", std::string(16000, '\0'));
    EXPECT_FALSE(pelmarine::read_guest_image(bios, true, &img, &err));
    EXPECT_EQ(err, "truncated BIOS image " + bios + ": 16000 bytes, a BIOS image holds 16384");
    // A BIOS image must have exactly 16384 bytes, so one byte too many is refused just like 16000.
    // A cartridge only has to reach its 192-byte header.
    const std::string big = write("big.bin", std::string(16385, '\0'));
    EXPECT_FALSE(pelmarine::read_guest_image(big, true, &img, &err));
    const std::string ok = write("ok.bin", std::string(16384, '\0'));
    EXPECT_TRUE(pelmarine::read_guest_image(ok, true, &img, &err));
    EXPECT_EQ(img.size(), 16384u);
}

using Tool = TempDir;

// Runs the tool through the shell and returns what it printed. popen() delivers standard output
// only, so standard error is merged into it. The prefix goes in front of the command, for instance
// to limit its running time. The status is the exit code, or -1 if the process could not be
// started or did not exit normally.
std::string run(const std::string& args, int* status, const std::string& prefix = "") {
    const std::string cmd = prefix + std::string(PELMARINE_BINARY_DIR) + "/pelmarine_recompile " + args + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    // The output has been read to its end by now, so the child cannot be stuck on a full pipe
    // while pclose() waits for it.
    const int rc = p ? ::pclose(p) : -1;
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

TEST_F(Tool, TranslatesAGuestProgram) {
    if (!fs::exists(std::string(PELMARINE_BINARY_DIR) + "/pelmarine_recompile"))
        GTEST_SKIP() << "pelmarine_recompile not built";
    int status = 0;
    std::string out = run(
        "--image " + rec_test::guest_path("rec_discovery", ".gba") + " --out " + (dir / "out").string() + " --files 3",
        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("pelmarine_recompile: routines="), std::string::npos) << out;
    // The spaces on both sides make this match the whole field; jump_tables=20 would not pass.
    EXPECT_NE(out.find(" jump_tables=2 "), std::string::npos) << out;
    for (const char* f :
         {"routines.h", "routines_00.c", "routines_01.c", "routines_02.c", "cart_tables.c", "symbol_map.cpp"})
        EXPECT_TRUE(fs::exists(dir / "out" / f)) << f;
    // Three files are numbered 00 to 02, so a file 03 would mean that the requested count was
    // exceeded.
    EXPECT_FALSE(fs::exists(dir / "out" / "routines_03.c"));
    std::ifstream t(dir / "out" / "cart_tables.c");
    std::string tables((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
    // The row for the cartridge's first address, which ties it to the routine generated for the
    // start vector.
    EXPECT_NE(tables.find("    {0x08000000u, 0, 0, 0, gf_start_vector},\n"), std::string::npos);

    // A second run with an unchanged image leaves the files alone.
    const auto stamp = fs::last_write_time(dir / "out" / "routines_00.c");
    run("--image " + rec_test::guest_path("rec_discovery", ".gba") + " --out " + (dir / "out").string() + " --files 3",
        &status);
    EXPECT_EQ(fs::last_write_time(dir / "out" / "routines_00.c"), stamp);

    // Without --files the tool chooses a file per 1000 instructions: one for this small program.
    out =
        run("--image " + rec_test::guest_path("rec_discovery", ".gba") + " --out " + (dir / "auto").string(), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(" files=1 "), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "auto" / "routines_00.c"));
    EXPECT_FALSE(fs::exists(dir / "auto" / "routines_01.c"));

    // With --max-files (the build's automatic split) every named file is written; those the
    // chosen count leaves over hold no routine.
    out = run("--image " + rec_test::guest_path("rec_discovery", ".gba") + " --out " + (dir / "capped").string() +
                  " --max-files 3",
              &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(" files=1 "), std::string::npos) << out;
    // Reads one generated file of the capped run as a whole, so it can be searched for function
    // definitions.
    auto text = [&](const char* f) {
        std::ifstream in(dir / "capped" / f);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_NE(text("routines_00.c").find("void gf_start_vector(void) {"), std::string::npos);
    for (const char* f : {"routines_01.c", "routines_02.c"}) EXPECT_EQ(text(f).find("void "), std::string::npos) << f;
    EXPECT_FALSE(fs::exists(dir / "capped" / "routines_03.c"));
    // An image of more than 2,000 instructions would take three files or more; the cap makes it two.
    std::string big(0xC0, '\0');
    const uint32_t b0 = 0xEA00002Eu;  // b 0x080000C0
    big.replace(0, 4, reinterpret_cast<const char*>(&b0), 4);
    // The closing instruction branches to itself, so the code does not run off the end of the
    // image.
    const uint32_t nop = 0xE1A00000u, self = 0xEAFFFFFEu;
    for (int i = 0; i < 6000; ++i) big.append(reinterpret_cast<const char*>(&nop), 4);
    big.append(reinterpret_cast<const char*>(&self), 4);
    out = run("--image " + write("big.gba", big) + " --out " + (dir / "big").string() + " --max-files 2", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(" files=2 "), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir / "big" / "routines_01.c"));
    EXPECT_FALSE(fs::exists(dir / "big" / "routines_02.c"));
}

// Whatever stands at a generated file's old fixed scratch name ("<file>.tmp": a file, a link to a
// file elsewhere, a FIFO, a folder) is left alone, and the translation is written.
TEST_F(Tool, ThingsAtTheOldScratchNamesAreLeftAlone) {
    if (!fs::exists(std::string(PELMARINE_BINARY_DIR) + "/pelmarine_recompile"))
        GTEST_SKIP() << "pelmarine_recompile not built";
    using namespace pelmarine::test;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // Each output file is paired by index with one kind of planted thing, so kPlantedKinds needs
    // at least as many entries as this list.
    const char* files[] = {"routines.h", "routines_00.c", "cart_tables.c", "symbol_map.cpp"};
    for (size_t i = 0; i < std::size(files); ++i) {
        // outside.bin lies beside the output folder and not in it, so a write that followed a
        // planted link would show up there.
        plant(kPlantedKinds[i], out / (std::string(files[i]) + ".tmp"), dir / "outside.bin");
    }
    int status = 0;
    // Opening a FIFO that nobody reads can block forever. The time limit turns that into a
    // non-zero status and a failed test instead of a hang.
    const std::string log =
        run("--image " + rec_test::guest_path("rec_discovery", ".gba") + " --out " + out.string() + " --files 1",
            &status, "timeout 60 ");
    EXPECT_EQ(status, 0) << log;
    for (size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(planted_name(kPlantedKinds[i]));
        EXPECT_TRUE(planted_unchanged(kPlantedKinds[i], out / (std::string(files[i]) + ".tmp"), dir / "outside.bin"));
        // symlink_status() does not follow links, so an output that is itself a link fails here
        // even when it leads to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / files[i])));
        EXPECT_GT(fs::file_size(out / files[i]), 0u);
    }
}

TEST_F(Tool, ClearErrors) {
    if (!fs::exists(std::string(PELMARINE_BINARY_DIR) + "/pelmarine_recompile"))
        GTEST_SKIP() << "pelmarine_recompile not built";
    int status = 0;
    const std::string cfg = write("bad.toml", "[[extra_func]]\naddr = 0x08000000\nmode = \"x86\"\n");
    std::string out = run("--image " + rec_test::guest_path("rec_discovery", ".gba") + " --out " +
                              (dir / "o").string() + " --config " + cfg,
                          &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(
        out, "pelmarine_recompile: bad configuration: " + cfg + ":1: mode must be \"thumb\" or \"arm\", not \"x86\"\n");
    // An entry outside the image stops the translation before anything is written.
    const std::string outside = write("outside.toml", "[[extra_func]]\naddr = 0x09000000\nmode = \"thumb\"\n");
    out = run("--image " + rec_test::guest_path("rec_discovery", ".gba") + " --out " + (dir / "o").string() +
                  " --config " + outside,
              &status);
    EXPECT_EQ(status, 1);
    // Only the beginning is compared, because the end address in the message depends on the size
    // of the guest program.
    EXPECT_EQ(out.rfind("pelmarine_recompile: bad configuration: " + outside +
                            ":1: [[extra_func]] at 0x09000000 lies outside the image (0x08000000-0x",
                        0),
              0u)
        << out;
    const std::string trunc = write("t.gba", std::string(64, '\x01'));
    out = run("--image " + trunc + " --out " + (dir / "o").string(), &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "pelmarine_recompile: truncated cartridge image " + trunc +
                       ": 64 bytes, shorter than the 192-byte cartridge header\n");
    // The same 64 bytes read as a BIOS fail with the other message, so the option reaches the size
    // check.
    out = run("--image " + trunc + " --out " + (dir / "o").string() + " --bios", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("truncated BIOS image"), std::string::npos);
    // None of the four failed runs has created the output folder: configuration and image are
    // checked before anything is written.
    EXPECT_FALSE(fs::exists(dir / "o"));
}

}  // namespace
