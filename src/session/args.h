// The session's merged per-run argument record and the command-line parser, with the small text
// rules shared with the configuration-file reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmarine {

struct RunOptions;

// SHA-1 of the console's retail BIOS image: the BIOS digest expected unless configured otherwise.
inline constexpr const char kRetailBiosSha1[] = "300c20df6731a33952ded8c436f7f186d25d3492";

struct Args {
    std::string config_path = "game.toml";
    std::string short_name;
    std::string bios_path;
    std::string bios_sha1 = kRetailBiosSha1;
    uint32_t bios_crc32 = 0;
    std::string rom_path;
    std::string rom_sha1;
    uint32_t rom_crc32 = 0;
    std::string save_path;
    uint32_t save_type = 0;  // a gba::SaveType, valid when save_type_set
    bool save_type_set = false;
    uint64_t save_size = 0;
    int32_t steps = 16;
    int32_t frames = -1;
    int32_t scale = 3;
    int32_t tcp_port = 0;
    bool steps_set = false;
    bool frames_set = false;
    bool window_set = false;
    bool quiet = false;
    bool window = false;
    std::string dump_bmp;
    std::string dump_png;
    std::string load_state;
    std::string screen;
    int32_t fullscreen = 0;
    int32_t volume = 100;
    bool linear_filter = false;
    bool sharp_filter = false;
    bool affine_filter = false;
    float gyro_sensitivity = 0.25f;
    bool audio_shadow = false;
    bool bios_hle = false;
    bool bios_hle_keep_intro = false;
    int32_t bios_skip_intro = -1;
    int32_t view_width = 240;
    bool resize_view = false;
    bool touch_emulation = false;
    bool view_density = false;
    float view_zoom = 1.0f;
    int32_t tcp_observe_port = 0;
};

struct CliValueFlag {
    size_t length;
    const char* text;
};

// The options that take a value, in table order.
extern const CliValueFlag kCliValueFlags[24];

// Every option the session takes, one row each: its name, the value it takes (empty: none) and
// one line of help. An option that is not here is an unknown argument.
struct CliOption {
    const char* name;
    const char* value;
    const char* help;
};
extern const CliOption kCliOptions[];
extern const size_t kCliOptionCount;

// Help lines for a table of options, one line each.
std::string cli_option_lines(const CliOption* options, size_t count);

// Text rules shared by the parser and the configuration-file reader.
std::string trim(std::string_view text);
std::string lower_ascii(std::string_view text);
bool parse_int(std::string_view text, int32_t& out);
uint32_t parse_hex_u32(std::string_view text);

// Steps 1-3 of the order of sources: defaults, the run options, the positional pre-scan (the
// last positional argument, or the value of "--config", names the configuration file).
void apply_run_option_defaults(const RunOptions& options, Args& args);
void prescan_positional(int argc, const char* const* argv, Args& args);

// Applies the command line (the first argument, the program path, is skipped). False with the
// error filled on the first bad argument; fields written before it stay written.
bool parse_cli(int argc, const char* const* argv, Args& args, std::string* error);

}  // namespace pelmarine
