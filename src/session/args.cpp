/*
 * Turns the command line into the fields of Args, in two passes over the same arguments.
 * prescan_positional finds only the configuration file's path; parse_cli then checks each argument
 * against kCliOptions and offers it to a chain of readers until one claims it. The readers share
 * one CliReader, which holds the current position and moves it on when an option takes a value.
 * Both passes rely on kCliValueFlags to know which options use up the next argument, so the tables
 * and the readers have to agree. The text helpers at the top do the conversions and hold no state.
 */
#include "session/args.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "host/color_lut.h"
#include "session/run_options.h"

namespace pelmarine {

// sizeof counts the terminating null, hence the minus one: "--rom" gets length 5.
#define CLI_FLAG(text) \
    { sizeof(text) - 1, text }
// An option missing here has its value refused by fetch and mistaken for a configuration path by
// the pre-scan. The bound must match the number of rows: a spare one would be a zero-length entry,
// which equals an empty argument.
const CliValueFlag kCliValueFlags[24] = {
    CLI_FLAG("--config"),
    CLI_FLAG("--bios"),
    CLI_FLAG("--rom"),
    CLI_FLAG("--bios-sha1"),
    CLI_FLAG("--rom-sha1"),
    CLI_FLAG("--rom-crc32"),
    CLI_FLAG("--steps"),
    CLI_FLAG("--frames"),
    CLI_FLAG("--scale"),
    CLI_FLAG("--tcp"),
    CLI_FLAG("--tcp-observe"),
    CLI_FLAG("--dump-bmp"),
    CLI_FLAG("--dump-png"),
    CLI_FLAG("--load-state"),
    CLI_FLAG("--view-width"),
    CLI_FLAG("--widescreen"),
    CLI_FLAG("--save"),
    CLI_FLAG("--save-path"),
    CLI_FLAG("--gyro-sensitivity"),
    CLI_FLAG("--sharp-filter"),
    CLI_FLAG("--linear-filter"),
    CLI_FLAG("--affine-filter"),
    CLI_FLAG("--screen"),
    CLI_FLAG("--volume"),
};
#undef CLI_FLAG

// Serves both as the help text and as the list of accepted options. A row alone only makes an
// option accepted; to have an effect it also needs a reader or a switch row below, and an entry in
// kCliValueFlags if its value is a separate argument.
const CliOption kCliOptions[] = {
    {"--config", "<path>", "configuration file (the same as a positional game.toml)"},
    {"--bios", "<path>", "BIOS image"},
    {"--rom", "<path>", "cartridge image"},
    {"--bios-sha1", "<hex>", "expected SHA-1 of the BIOS image"},
    {"--rom-sha1", "<hex>", "expected SHA-1 of the cartridge image"},
    {"--rom-crc32", "<hex>", "expected CRC-32 of the cartridge image (0: no check)"},
    {"--steps", "<count>", "stop after this many guest slices"},
    {"--frames", "<count>", "stop after this many frames (0 or more)"},
    {"--scale", "<1..8>", "window scale factor"},
    {"--tcp", "<port>", "headless run driven by the debug server on this port"},
    {"--tcp-observe", "<port>", "debug server beside the window (1..65535)"},
    {"--dump-bmp", "<path>", "write the last frame as a BMP image at exit"},
    {"--dump-png", "<path>", "write the last frame as a PNG image at exit"},
    {"--load-state", "<path>", "load this save state at start"},
    {"--view-width", "<px>", "view width in pixels (240 or more)"},
    {"--widescreen", "<n>", "view width 240 + 2n"},
    {"--resize-view", "", "the view follows the window's size"},
    {"--touch-emulation", "", "the mouse acts as touch input"},
    {"--view-density", "", "view-density mode"},
    {"--save", "<path>", "save file"},
    {"--save-path", "<path>", "save file (the same as --save)"},
    {"--screen", "<name>", "screen colour kind"},
    {"--fullscreen", "", "fullscreen (mode 1)"},
    {"--fullscreen=", "<0..2>", "fullscreen mode"},
    {"--volume", "<0..100>", "audio volume"},
    {"--linear-filter", "<0|1>", "linear scaling filter"},
    {"--sharp-filter", "<0|1>", "sharp scaling filter"},
    {"--affine-filter", "<0|1>", "filter for the rotated and scaled layers"},
    {"--gyro-sensitivity", "<0.25..4>", "gyro sensitivity"},
    {"--quiet", "", "no start-up status lines on standard output"},
    {"--bios-hle", "", "BIOS calls run as built-in replacements"},
    {"--no-bios-hle", "", "BIOS calls run the BIOS image's code"},
    {"--bios-hle-keep-intro", "", "keep the BIOS intro with the replacements"},
    {"--bios-skip-intro", "", "skip the BIOS intro"},
    {"--no-bios-skip-intro", "", "show the BIOS intro"},
    {"--window", "", "play in a window"},
    {"--no-window", "", "run headless"},
    {"--dev", "", "developer outputs: miss and coverage reports, diagnostics, on-the-fly compiler"},
    {"--help", "", "this text"},
    {"-h", "", "this text"},
};
// Counted here because the header declares the array without a bound, so other files cannot take
// its size.
const size_t kCliOptionCount = sizeof kCliOptions / sizeof kCliOptions[0];

// Joins name and value with a space, except after a trailing "=": "--scale <1..8>" but
// "--fullscreen=<0..2>".
std::string cli_option_lines(const CliOption* options, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const std::string name =
            std::string(options[i].name) +
            (*options[i].value && options[i].name[std::strlen(options[i].name) - 1] != '=' ? " " : "") +
            options[i].value;
        char line[160];
        // Pads the name to 30 columns; a longer one pushes its help text to the right. A line is
        // cut at 159 characters, its newline included, so rows have to stay shorter than that.
        std::snprintf(line, sizeof line, "  %-30s %s\n", name.c_str(), options[i].help);
        text += line;
    }
    return text;
}

namespace {

// Fixed ASCII set that does not depend on the locale and, unlike std::isspace, takes a negative
// char without a cast.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_value_flag(std::string_view arg) {
    for (const auto& f : kCliValueFlags) {
        if (arg == std::string_view(f.text, f.length)) return true;
    }
    return false;
}

// Options are exactly the rows of kCliOptions ("--fullscreen=" as a prefix).
bool is_known_option(std::string_view arg) {
    for (const auto& o : kCliOptions) {
        const std::string_view name = o.name;
        // A row ending in "=" matches as a prefix, so "--fullscreen=2" is known while
        // "--volume=50" is not. back() requires every row to have a non-empty name.
        if (name.back() == '=' ? arg.substr(0, name.size()) == name : arg == name) return true;
    }
    return false;
}

}  // namespace

// Text made only of white space gives an empty string: the first loop moves b up to e, and the
// second then has nothing to do.
std::string trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && is_space(text[b])) ++b;
    while (e > b && is_space(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

// Changes A to Z only and leaves other bytes alone, whatever the locale. Digests pass through it
// so that the case they were typed in does not matter.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool parse_int(std::string_view text, int32_t& out) {
    // Whole text: optional leading white space and sign, then decimal, 0x hexadecimal or 0 octal.
    std::string s(text);
    // On a false return out is left as it was, so a caller's default survives bad text.
    if (s.empty()) return false;
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the radix: "16" is 16, "0x10" is 16 and "010" is 8.
    long long v = std::strtoll(begin, &end, 0);
    if (end == begin || *end != '\0') return false;
    // strtoll accepts leading white space but needs at least one digit; a bare sign fails above.
    if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) {
        // A number outside 32 bits is clamped and still accepted: "99999999999" becomes
        // 2147483647. Callers that need a narrower range test it afterwards, as ranged_value does.
        out = (v < 0) ? INT32_MIN : INT32_MAX;
        return true;
    }
    out = static_cast<int32_t>(v);
    return true;
}

// Accepts hex digits with an optional 0x and nothing else, neither sign nor white space. Empty,
// malformed and too large text all give 0, which the caller cannot tell from a real zero. "0x1F"
// gives 1 * 16 + 15 = 31.
uint32_t parse_hex_u32(std::string_view text) {
    if (text.empty()) return 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty()) return 0;
    uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 0;
        v = v * 16 + static_cast<uint64_t>(d);
        // Testing after each digit keeps v within 32 bits, so the next multiplication cannot
        // overflow 64. Leading zeros do no harm, since the value is limited and not the digit
        // count.
        if (v > 0xFFFFFFFFull) return 0;
    }
    return static_cast<uint32_t>(v);
}

// Copies only the options that are set, so empty ones keep the defaults in Args. It has to run
// before parse_cli, whose digests it would otherwise overwrite.
void apply_run_option_defaults(const RunOptions& options, Args& args) {
    if (options.title && *options.title) args.short_name = options.title;
    if (options.rom_sha1 && *options.rom_sha1) args.rom_sha1 = lower_ascii(options.rom_sha1);
    if (options.rom_crc32 != 0) args.rom_crc32 = options.rom_crc32;
}

// Reports no errors; parse_cli meets the same arguments later and refuses the bad ones. The last
// name found wins, so "a.toml --config b.toml" ends with b.toml.
void prescan_positional(int argc, const char* const* argv, Args& args) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i] ? argv[i] : "";
        if (a == "--config") {
            // "--config <path>" names the configuration file exactly as a positional argument does.
            if (i + 1 < argc && argv[i + 1]) args.config_path = argv[i + 1];
            ++i;
            continue;
        }
        // Skips the value along with its option. Without this, "--scale 3" would make "3" the
        // configuration path.
        if (is_value_flag(a)) {
            ++i;
            continue;
        }
        // A lone "-" counts as an option here too, and parse_cli then refuses it as unknown.
        if (a.empty() || a[0] == '-') continue;
        args.config_path = std::string(a);
    }
}

namespace {

// One argument of the command line being read, and the values it takes from the ones after it.
struct CliReader {
    int argc;
    const char* const* argv;
    // May be null when the caller wants no message; fail tests for it.
    std::string* error;
    // Starts after the program path. It is also the loop index of parse_cli, so a value taken by
    // fetch is not read again as an argument.
    int i = 1;
    std::string arg;
    std::string value;
    bool missing = false;  // the last fetch found no value after the option

    CliReader(int count, const char* const* values, std::string* err) : argc(count), argv(values), error(err) {}
    // Always returns false, so that a caller can store the message and leave in one statement. A
    // later call replaces the earlier text.
    bool fail(const std::string& text) {
        if (error) *error = text;
        return false;
    }
    // The value fetcher: the option must be one that takes a value.
    bool fetch(std::string* out) {
        // Catches a reader added without its kCliValueFlags entry, which would otherwise leave the
        // two passes disagreeing about what the next argument is.
        if (!is_value_flag(arg)) return fail("internal: value flag " + arg + " is missing from kCliValueFlags");
        if (i + 1 >= argc) {
            missing = true;
            return fail("missing value for " + arg);
        }
        // The next argument is taken whatever it looks like, so "--steps -5" reads -5 as the value
        // and not as an option.
        ++i;
        *out = argv[i] ? argv[i] : "";
        return true;
    }
    // A missing value keeps the message from fetch; `bad` is used only for text that is not an
    // integer.
    bool int_value(int32_t* out, const char* bad) {
        if (!fetch(&value)) return false;
        if (!parse_int(value, *out)) return fail(bad);
        return true;
    }
    // An integer in [lo, hi], any other value refused with `bad`.
    bool ranged_value(int32_t* out, int32_t lo, int32_t hi, const char* bad) {
        // Parsed into a local so that the setting changes only once the range test has passed.
        int32_t n = 0;
        if (!int_value(&n, bad)) return false;
        if (n < lo || n > hi) return fail(bad);
        *out = n;
        return true;
    }
    // A TCP port: 1..65535, any other value refused with the value named.
    bool port_value(int32_t* out) {
        if (!fetch(&value)) return false;
        int32_t port = 0;
        // Numbers too large for 32 bits arrive clamped to 2147483647 and so fail the upper limit
        // like any other.
        if (!parse_int(value, port) || port < 1 || port > 65535)
            return fail("invalid " + arg + " port " + value + " (expected 1..65535)");
        *out = port;
        return true;
    }
    // 0 or 1.
    bool switch_value(bool* out, const char* bad) {
        int32_t n = 0;
        if (!ranged_value(&n, 0, 1, bad)) return false;
        *out = n == 1;
        return true;
    }
};

// What an option reader made of the argument.
enum class CliParsed { NotMine, Done, Failed };

CliParsed done_if(bool ok) { return ok ? CliParsed::Done : CliParsed::Failed; }

// The options without a value that set one setting to one value.
const struct {
    // Rows hold a pointer to a member of Args, so a new on/off option needs a row and no code.
    // When two rows share a field, as "--bios-hle" and "--no-bios-hle" do, the later argument
    // wins.
    const char* name;
    bool Args::*field;
    bool value;
} kCliFlagSwitches[] = {
    {"--quiet", &Args::quiet, true},
    {"--bios-hle", &Args::bios_hle, true},
    {"--no-bios-hle", &Args::bios_hle, false},
    {"--bios-hle-keep-intro", &Args::bios_hle_keep_intro, true},
    {"--resize-view", &Args::resize_view, true},
    {"--touch-emulation", &Args::touch_emulation, true},
    {"--view-density", &Args::view_density, true},
};
// Same scheme for integer fields. The intro setting is an integer because it has three states: its
// default of -1 means that neither option was given.
const struct {
    const char* name;
    int32_t Args::*field;
    int32_t value;
} kCliNumberSwitches[] = {
    {"--fullscreen", &Args::fullscreen, 1},
    {"--bios-skip-intro", &Args::bios_skip_intro, 1},
    {"--no-bios-skip-intro", &Args::bios_skip_intro, 0},
};

// Names must match in full, so "--fullscreen" is handled here while "--fullscreen=2" goes on to
// parse_view_option. The reader is const because no switch takes a value.
CliParsed parse_switch(const CliReader& c, Args& args) {
    for (const auto& s : kCliFlagSwitches) {
        if (c.arg != s.name) continue;
        args.*s.field = s.value;
        return CliParsed::Done;
    }
    for (const auto& s : kCliNumberSwitches) {
        if (c.arg != s.name) continue;
        args.*s.field = s.value;
        return CliParsed::Done;
    }
    return CliParsed::NotMine;
}

// The files the run reads and writes, and the digests the images must have.
CliParsed parse_file_option(CliReader& c, Args& args) {
    const std::string& arg = c.arg;
    // The pre-scan has already stored this path. Fetching it again steps over the value and
    // reports one that is missing.
    if (arg == "--config") return done_if(c.fetch(&c.value));
    if (arg == "--bios") return done_if(c.fetch(&args.bios_path));
    if (arg == "--rom") return done_if(c.fetch(&args.rom_path));
    if (arg == "--dump-bmp") return done_if(c.fetch(&args.dump_bmp));
    if (arg == "--dump-png") return done_if(c.fetch(&args.dump_png));
    if (arg == "--load-state") return done_if(c.fetch(&args.load_state));
    if (arg == "--save" || arg == "--save-path") return done_if(c.fetch(&args.save_path));
    // These go through the scratch value because they are converted before being stored.
    if (arg == "--bios-sha1" || arg == "--rom-sha1" || arg == "--rom-crc32") {
        if (!c.fetch(&c.value)) return CliParsed::Failed;
        if (arg == "--bios-sha1") args.bios_sha1 = lower_ascii(c.value);
        else if (arg == "--rom-sha1") args.rom_sha1 = lower_ascii(c.value);
        else args.rom_crc32 = parse_hex_u32(c.value);
        return CliParsed::Done;
    }
    return CliParsed::NotMine;
}

// How long the run goes, how it is driven and what it prints.
CliParsed parse_run_option(CliReader& c, Args& args) {
    const std::string& arg = c.arg;
    if (arg == "--steps") {
        // Any 32-bit integer is accepted here, negative ones included; only text that is not a
        // number fails.
        if (!c.int_value(&args.steps, "invalid --steps value")) return CliParsed::Failed;
        // The flag tells an explicit "--steps 16" from the default, which is also 16.
        args.steps_set = true;
    } else if (arg == "--frames") {
        // A negative count would run without end, unpaced and silent.
        if (!c.ranged_value(&args.frames, 0, INT32_MAX, "invalid --frames value (expected a frame count >= 0)"))
            return CliParsed::Failed;
        args.frames_set = true;
    } else if (arg == "--tcp") {
        if (!c.port_value(&args.tcp_port)) return CliParsed::Failed;
        // Set as a side effect of the port; "--tcp-observe" below leaves quiet alone.
        args.quiet = true;
    } else if (arg == "--tcp-observe") {
        return done_if(c.port_value(&args.tcp_observe_port));
    } else if (arg == "--window") {
        args.window = true;
        // Records that the choice was explicit, since window is false by default and "--no-window"
        // would otherwise leave no trace.
        args.window_set = true;
        args.quiet = true;
    } else if (arg == "--no-window") {
        args.window = false;
        args.window_set = true;
    } else {
        return CliParsed::NotMine;
    }
    return CliParsed::Done;
}

// The view: its size and the window's scale and fullscreen mode.
CliParsed parse_view_option(CliReader& c, Args& args) {
    const std::string& arg = c.arg;
    int32_t n = 0;
    if (arg == "--scale") {
        return done_if(c.ranged_value(&args.scale, 1, 8, "invalid --scale value (expected 1..8)"));
    } else if (arg == "--view-width") {
        return done_if(
            c.ranged_value(&args.view_width, 240, INT32_MAX, "invalid --view-width value (expected >= 240)"));
    } else if (arg == "--widescreen") {
        // The upper limit keeps 240 + 2n within 32 bits: 1073741703 gives 2147483646, and one more
        // would overflow. "--widescreen 24" gives a width of 288, in the same field as
        // "--view-width", so the later of the two wins.
        if (!c.ranged_value(&n, 0, 1073741703, "invalid --widescreen value (expected >= 0)")) return CliParsed::Failed;
        args.view_width = 240 + 2 * n;
    } else if (arg.rfind("--fullscreen=", 0) == 0) {
        // 13 is the length of "--fullscreen=". The value is part of the argument itself, so
        // nothing is fetched, and an empty one fails in parse_int.
        if (!parse_int(std::string_view(arg).substr(13), n) || n < 0 || n > 2)
            return done_if(c.fail("invalid --fullscreen value (expected 0..2)"));
        args.fullscreen = n;
    } else {
        return CliParsed::NotMine;
    }
    return CliParsed::Done;
}

// Picture, sound and sensor settings.
CliParsed parse_setting_option(CliReader& c, Args& args) {
    const std::string& arg = c.arg;
    if (arg == "--screen") {
        if (!c.fetch(&args.screen)) return CliParsed::Failed;
        // Needed only for the check; what Args keeps is the name.
        runtime::ScreenKind kind;
        if (!runtime::screen_kind_from_name(args.screen, kind))
            return done_if(c.fail("invalid --screen value " + args.screen +
                                  " (expected raw, unlit, frontlit, backlit or classic)"));
        return CliParsed::Done;
    }
    if (arg == "--volume")
        return done_if(c.ranged_value(&args.volume, 0, 100, "invalid --volume value (expected 0..100)"));
    if (arg == "--linear-filter")
        return done_if(c.switch_value(&args.linear_filter, "invalid --linear-filter value (expected 0 or 1)"));
    if (arg == "--sharp-filter")
        return done_if(c.switch_value(&args.sharp_filter, "invalid --sharp-filter value (expected 0 or 1)"));
    if (arg == "--affine-filter")
        return done_if(c.switch_value(&args.affine_filter, "invalid --affine-filter value (expected 0 or 1)"));
    if (arg == "--gyro-sensitivity") {
        const char* bad = "invalid --gyro-sensitivity value (expected 0.25..4.00)";
        // Replaces the general message for a missing value with the one that gives the range; any
        // other fetch error keeps its own text.
        if (!c.fetch(&c.value)) return done_if(c.missing ? c.fail(bad) : false);
        const char* b = c.value.c_str();
        char* e = nullptr;
        errno = 0;
        float f = std::strtof(b, &e);
        // Refuses text without a number, trailing characters, "nan", "inf" and numbers too large
        // for a float, which strtof returns as infinity.
        if (c.value.empty() || e == b || *e != '\0' || !std::isfinite(f)) return done_if(c.fail(bad));
        args.gyro_sensitivity = f;
        if (f < 0.25f || f > 4.0f) return done_if(c.fail(bad));
        return CliParsed::Done;
    }
    return CliParsed::NotMine;
}

}  // namespace

bool parse_cli(int argc, const char* const* argv, Args& args, std::string* error) {
    // Without arguments there is nothing to apply, and args keeps what the earlier steps put
    // there.
    if (argc < 2) return true;
    CliReader c(argc, argv, error);
    // With "--scale 3 --quiet", fetch moves the index from 1 to 2 and this loop then moves it to
    // 3, the next option.
    for (; c.i < argc; ++c.i) {
        c.arg = argv[c.i] ? argv[c.i] : "";
        c.value.clear();
        c.missing = false;
        // Unknown options stop here, so a reader that does not recognise an argument can simply
        // pass it on. An empty argument is refused as well, though the pre-scan skips it.
        if (c.arg.empty() || (c.arg[0] == '-' && !is_known_option(c.arg))) return c.fail("unknown argument " + c.arg);
        // Each reader runs only while the argument is unclaimed, and a failure ends the parse with
        // the message already stored. An argument still unclaimed after the last reader is not an
        // error.
        CliParsed r = parse_switch(c, args);
        if (r == CliParsed::NotMine) r = parse_file_option(c, args);
        if (r == CliParsed::NotMine) r = parse_run_option(c, args);
        if (r == CliParsed::NotMine) r = parse_view_option(c, args);
        if (r == CliParsed::NotMine) r = parse_setting_option(c, args);
        if (r == CliParsed::Failed) return false;
        // "--help", "-h" and "--dev" are accepted and change nothing.
        // Anything else is positional: the pre-scan took it.
    }
    return true;
}

}  // namespace pelmarine
