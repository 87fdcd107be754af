/*
 * Checks the text helpers, the command-line parser, the positional prescan and the defaults taken
 * from RunOptions. The parser tests go through run_cli, which puts a program name in front of the
 * given arguments and returns the verdict, the error text and the filled Args together. Every run
 * starts from a fresh Args, so no test depends on another. The table of bad values compares whole
 * messages, so rewording one in the parser means changing it here too.
 */
#include "session/args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "session/run_options.h"

using namespace pelmarine;

namespace {

// When ok is false, args still holds what the parser wrote before it stopped, and error says why
// it stopped.
struct CliRun {
    bool ok;
    std::string error;
    Args args;
};

// parse_cli takes a main-style argv, so a program name must fill slot 0 or the first real argument
// would land there. The vector holds bare pointers, so the caller's strings must live until this
// returns.
CliRun run_cli(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "prog");
    CliRun r;
    r.ok = parse_cli(static_cast<int>(argv.size()), argv.data(), r.args, &r.error);
    return r;
}

}  // namespace

TEST(SessionText, TrimLowerAndHex) {
    EXPECT_EQ(trim(" \t\r\nabc \v\f"), "abc");
    EXPECT_EQ(trim("   "), "");
    // Lowering touches ASCII letters only: the two bytes of the UTF-8 letter come back unchanged.
    EXPECT_EQ(lower_ascii("AbC-\xC3\x89"), "abc-\xC3\x89");
    // The 0x prefix is optional and either case works. A bare prefix, a stray letter or a leading
    // space gives 0, so a caller cannot tell bad text from a real zero.
    struct {
        const char* text;
        uint32_t want;
    } hex[] = {
        {"0x1F", 0x1F}, {"0XfF", 0xFF}, {"deadBEEF", 0xDEADBEEF}, {"FFFFFFFF", 0xFFFFFFFF}, {"100000000", 0}, {"0x", 0},
        {"12g", 0},     {" 12", 0},
    };
    for (const auto& c : hex) EXPECT_EQ(parse_hex_u32(c.text), c.want) << c.text;
}

// The prefix picks the base, so "010" is octal 8 and "0x40" is 64. Leading blanks pass but
// trailing ones do not. A number too large for 32 bits is still accepted and clamped to the
// nearest limit, which leaves range checks to the caller.
TEST(SessionText, ParseInt) {
    struct {
        const char* text;
        bool ok;
        int32_t want;
    } cases[] = {
        {"42", true, 42},
        {"-7", true, -7},
        {"0x40", true, 64},
        {"010", true, 8},
        {"  5", true, 5},
        {"5 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"12abc", false, 0},
        {"99999999999", true, INT32_MAX},
        {"-99999999999", true, INT32_MIN},
    };
    for (const auto& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(parse_int(c.text, v), c.ok) << c.text;
        // The output is compared only on success; nothing here fixes what a refused text leaves in
        // it.
        if (c.ok) {
            EXPECT_EQ(v, c.want) << c.text;
        }
    }
}

TEST(SessionCli, ValuesAndErrors) {
    struct Case {
        std::vector<const char*> argv;
        const char* error;  // null: accepted
    };
    // The large --widescreen row sits just past an overflow: the view width is 240 plus twice the
    // value, and 240 + 2 * 1073741704 = 2147483648, one more than an int32_t holds. A
    // --gyro-sensitivity without a value reports its range instead of "missing value". The port,
    // --screen and unknown-argument messages repeat the text as typed, hence the double space when
    // --screen gets an empty one.
    const Case cases[] = {
        {{"--rom"}, "missing value for --rom"},
        {{"--fullscreen=x"}, "invalid --fullscreen value (expected 0..2)"},
        {{"--volume", "-1"}, "invalid --volume value (expected 0..100)"},
        {{"--volume", "101"}, "invalid --volume value (expected 0..100)"},
        {{"--fullscreen=3"}, "invalid --fullscreen value (expected 0..2)"},
        {{"--fullscreen=7"}, "invalid --fullscreen value (expected 0..2)"},
        {{"--fullscreen=-1"}, "invalid --fullscreen value (expected 0..2)"},
        {{"--fullscreen=99999999999"}, "invalid --fullscreen value (expected 0..2)"},
        {{"--fullscreen="}, "invalid --fullscreen value (expected 0..2)"},
        {{"--fullscreen=2"}, nullptr},
        {{"--fullscreen=0"}, nullptr},
        {{"--sharp-filter", "5"}, "invalid --sharp-filter value (expected 0 or 1)"},
        {{"--sharp-filter", "-1"}, "invalid --sharp-filter value (expected 0 or 1)"},
        {{"--affine-filter", "2"}, "invalid --affine-filter value (expected 0 or 1)"},
        {{"--linear-filter", "2"}, "invalid --linear-filter value (expected 0 or 1)"},
        {{"--linear-filter", "5"}, "invalid --linear-filter value (expected 0 or 1)"},
        {{"--linear-filter", "-1"}, "invalid --linear-filter value (expected 0 or 1)"},
        {{"--linear-filter", "abc"}, "invalid --linear-filter value (expected 0 or 1)"},
        {{"--linear-filter", "0x1"}, nullptr},
        {{"--linear-filter", "0"}, nullptr},
        {{"--widescreen", "1073741704"}, "invalid --widescreen value (expected >= 0)"},
        {{"--gyro-sensitivity", "4.5"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "0.2"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "1e40"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "1x"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--view-width", "239"}, "invalid --view-width value (expected >= 240)"},
        {{"--tcp-observe", "70000"}, "invalid --tcp-observe port 70000 (expected 1..65535)"},
        {{"--tcp-observe", "0"}, "invalid --tcp-observe port 0 (expected 1..65535)"},
        {{"--tcp", "0"}, "invalid --tcp port 0 (expected 1..65535)"},
        {{"--tcp", "-5"}, "invalid --tcp port -5 (expected 1..65535)"},
        {{"--tcp", "65536"}, "invalid --tcp port 65536 (expected 1..65535)"},
        {{"--tcp", "70000"}, "invalid --tcp port 70000 (expected 1..65535)"},
        {{"--tcp", "abc"}, "invalid --tcp port abc (expected 1..65535)"},
        {{"--tcp", "99999999999"}, "invalid --tcp port 99999999999 (expected 1..65535)"},
        {{"--tcp"}, "missing value for --tcp"},
        {{"--tcp", "1"}, nullptr},
        {{"--tcp", "0xFFFF"}, nullptr},
        {{"--widescreen", "-1"}, "invalid --widescreen value (expected >= 0)"},
        {{"--scale", "0"}, "invalid --scale value (expected 1..8)"},
        {{"--scale", "9"}, "invalid --scale value (expected 1..8)"},
        {{"--scale", "-3"}, "invalid --scale value (expected 1..8)"},
        {{"--scale", "8"}, nullptr},
        {{"--scale", "1"}, nullptr},
        {{"--screen", "bogus"}, "invalid --screen value bogus (expected raw, unlit, frontlit, backlit or classic)"},
        {{"--screen", ""}, "invalid --screen value  (expected raw, unlit, frontlit, backlit or classic)"},
        {{"--screen", "backlit"}, nullptr},
        {{"--frames", "ten"}, "invalid --frames value (expected a frame count >= 0)"},
        {{"--frames", "-1"}, "invalid --frames value (expected a frame count >= 0)"},
        {{"--launcher"}, "unknown argument --launcher"},
        {{"--Rom", "x"}, "unknown argument --Rom"},
        {{"--rom=x"}, "unknown argument --rom=x"},
        {{""}, "unknown argument "},
        {{"--dev", "--help", "-h", "game.toml"}, nullptr},
    };
    for (const auto& c : cases) {
        CliRun r = run_cli(c.argv);
        if (c.error) {
            EXPECT_FALSE(r.ok) << c.error;
            EXPECT_EQ(r.error, c.error);
        } else {
            EXPECT_TRUE(r.ok) << r.error;
        }
    }
}

// Keeps the help table and the parser in step from both sides, so an option added to only one of
// them fails here.
TEST(SessionCli, TheOptionTableIsEveryOptionTheParserTakes) {
    // Each listed option is one the parser knows (a bad value is its own error, never "unknown").
    for (size_t i = 0; i < kCliOptionCount; ++i) {
        const CliOption& o = kCliOptions[i];
        SCOPED_TRACE(o.name);
        // A name ending in '=' carries its value in the same argument, so "--fullscreen=" is tried
        // as "--fullscreen=1".
        const std::string joined = std::string(o.name) + (std::string_view(o.name).back() == '=' ? "1" : "");
        // An option with a separate value gets "1" as the next argument, and one with an empty
        // value text is passed alone.
        CliRun r = *o.value && joined == o.name ? run_cli({o.name, "1"}) : run_cli({joined.c_str()});
        EXPECT_EQ(r.error.rfind("unknown argument", 0), std::string::npos) << r.error;
    }
    // Every option that takes a value is listed with its value.
    for (const auto& f : kCliValueFlags) {
        SCOPED_TRACE(f.text);
        const auto row = std::find_if(kCliOptions, kCliOptions + kCliOptionCount,
                                      [&](const CliOption& o) { return std::string_view(o.name) == f.text; });
        // Must stop the test here: the next line would otherwise read past the end of the table.
        ASSERT_NE(row, kCliOptions + kCliOptionCount);
        EXPECT_NE(*row->value, '\0');
    }
    // One help line per option.
    const std::string help = cli_option_lines(kCliOptions, kCliOptionCount);
    // Equal counts also mean that no option's text may wrap onto a second line.
    EXPECT_EQ(static_cast<size_t>(std::count(help.begin(), help.end(), '\n')), kCliOptionCount);
    EXPECT_NE(help.find("\n  --frames <count> "), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --fullscreen=<0..2> "), std::string::npos) << help;
}

// Numbers may be decimal or hex here too, so --volume 0x40 stores 64.
TEST(SessionCli, FieldEffects) {
    CliRun r = run_cli({"--fullscreen=2",
                        "--volume",
                        "0x40",
                        "--linear-filter",
                        "1",
                        "--widescreen",
                        "40",
                        "--gyro-sensitivity",
                        "4",
                        "--rom",
                        "a.gba",
                        "--rom",
                        "b.gba",
                        "--rom-sha1",
                        "ABCDEF",
                        "--rom-crc32",
                        "0xDEADBEEF",
                        "--frames",
                        "10",
                        "--bios-skip-intro",
                        "--window"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.args.fullscreen, 2);
    EXPECT_EQ(r.args.volume, 64);
    EXPECT_TRUE(r.args.linear_filter);
    // --widescreen counts extra columns per side: 240 + 2 * 40 = 320. --view-width, used in the
    // second run, stores its number as it is.
    EXPECT_EQ(r.args.view_width, 320);
    EXPECT_FLOAT_EQ(r.args.gyro_sensitivity, 4.0f);
    EXPECT_EQ(r.args.rom_path, "b.gba");  // the last one wins
    // Digests are stored in lower case, whatever case was typed.
    EXPECT_EQ(r.args.rom_sha1, "abcdef");
    EXPECT_EQ(r.args.rom_crc32, 0xDEADBEEFu);
    EXPECT_TRUE(r.args.frames_set);
    EXPECT_EQ(r.args.frames, 10);
    EXPECT_EQ(r.args.bios_skip_intro, 1);
    EXPECT_TRUE(r.args.window && r.args.window_set && r.args.quiet);

    CliRun n = run_cli({"--fullscreen=0", "--view-width", "0x100", "--tcp", "65535", "--tcp-observe", "1"});
    ASSERT_TRUE(n.ok);
    EXPECT_EQ(n.args.fullscreen, 0);
    EXPECT_EQ(n.args.view_width, 256);
    EXPECT_TRUE(n.args.quiet);
    EXPECT_EQ(n.args.tcp_port, 65535);
    EXPECT_EQ(n.args.tcp_observe_port, 1);
}

// The parser writes each field as it goes and does not roll back, so Args must not be taken as
// untouched after a failure.
TEST(SessionCli, FieldsBeforeAnErrorStayWritten) {
    CliRun r = run_cli({"--rom", "x.gba", "--volume", "500"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.args.rom_path, "x.gba");
}

// The value after --rom is skipped even though it ends in .toml. Positional files and --config
// write the same path, and whichever comes last wins: last.toml in the first list, named.toml in
// the second.
TEST(SessionCli, PositionalPrescanAndRunOptions) {
    const char* argv[] = {"prog", "--rom", "skipped.toml", "first.toml", "--config", "cfg.toml", "last.toml", "-q"};
    Args a;
    prescan_positional(8, argv, a);
    EXPECT_EQ(a.config_path, "last.toml");
    const char* argv2[] = {"prog", "x.toml", "--config", "named.toml"};
    Args b;
    prescan_positional(4, argv2, b);
    EXPECT_EQ(b.config_path, "named.toml");

    // The title becomes the short name and the digest is lowered. Nothing is assigned to o for the
    // BIOS, yet its digest ends up as the retail one.
    RunOptions o;
    o.title = "Tovik Quest";
    o.rom_sha1 = "ABC";
    o.rom_crc32 = 0x1234;
    Args c;
    apply_run_option_defaults(o, c);
    EXPECT_EQ(c.short_name, "Tovik Quest");
    EXPECT_EQ(c.rom_sha1, "abc");
    EXPECT_EQ(c.rom_crc32, 0x1234u);
    EXPECT_EQ(c.bios_sha1, kRetailBiosSha1);
}
