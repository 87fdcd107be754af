/*
 * Decides, before the game's images are checked, whether the launcher window runs, and turns its
 * outcome into command-line arguments. The main path scans the arguments, loads config.ini, looks
 * for the cartridge and BIOS files, lends all of it to the window function, and acts on the
 * result. One Launch value carries the state through these steps, and the order matters: the save
 * path and the product description are built from paths found earlier. PLAY saves the settings and
 * appends flags, quitting saves the settings only, and a window that failed saves nothing. The
 * exported wrappers at the end only narrow the result or supply the real window.
 */
#include "launcher/preboot/preboot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "launcher/ini/ini_text.h"
#include "launcher/seam/seam_config.h"
#include "launcher/window/run_window.h"
#include "platform/atomic_file.h"
#include "session/input_validation.h"

namespace fs = std::filesystem;

namespace {

// Index 0 is rewind and index 1 is fast-forward in this table and in the two default tables below.
// fill_settings and copy_settings_back use the same order for assist_keys and assist_pads, so a
// change of order has to be made in all of them.
constexpr const char* kAssistBindings[] = {"Rewind", "Fast-forward"};
constexpr int32_t kAssistDefaultKeys[8] = {30, 31, 0, 0, 0, 0, 0, 0};
constexpr int32_t kAssistDefaultPads[8] = {109, 111, 0, 0, 0, 0, 0, 0};
constexpr const char kAssistNote[] =
    "Rewind returns to a recent point kept in memory. Fast-forward runs without the normal frame limiter. "
    "Keyboard and controller controls can be changed below.";

// What the command line says about the launcher. The three flags are independent and may all be
// set; pelmarine_launcher_preboot_end ranks them: explicit_run wins over forced, and forced wins
// over suppressed.
struct ArgumentScan {
    bool forced = false;
    bool suppressed = false;
    bool explicit_run = false;
};

// Removes the two launcher switches and notes whether explicit run arguments are present.
ArgumentScan scan_arguments(std::vector<std::string>& args) {
    // Any of these means the caller already knows what to run, so no window is shown. They are
    // compared as whole words: "--rom" matches, "--rom=x.gba" does not.
    static const char* const kExplicit[] = {"--tcp",      "--steps",    "--frames", "--no-window", "--load-state",
                                            "--dump-bmp", "--dump-png", "--rom",    "--help",      "-h"};
    ArgumentScan scan;
    std::vector<std::string> kept;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Index 0 is the program's own name, which base_folder needs later, so it is kept whatever
        // it says.
        if (i > 0 && a == "--launcher") {
            scan.forced = true;
            continue;
        }
        if (i > 0 && a == "--no-launcher") {
            scan.suppressed = true;
            continue;
        }
        if (i > 0 && std::find_if(std::begin(kExplicit), std::end(kExplicit), [&](const char* e) { return a == e; }) !=
                         std::end(kExplicit)) {
            // Only noted, not removed: the argument still belongs to the session. "game --launcher
            // --rom x.gba" becomes "game --rom x.gba" with both forced and explicit_run set.
            scan.explicit_run = true;
        }
        kept.push_back(a);
    }
    args.swap(kept);
    return scan;
}

// The same test the launcher window makes before it opens: an X or Wayland display, or a video
// driver chosen on purpose.
bool display_present() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as absent.
        if (v && *v) return true;
    }
    return false;
}

// Only the first character decides: "1" or "yes" suppresses the launcher, while an empty value,
// "0" or "0x" does not. "--launcher" on the command line still overrides it.
bool env_suppresses() {
    const char* v = std::getenv("PELMARINE_NO_LAUNCHER");
    return v && v[0] && v[0] != '0';
}

// The folder part of the program's name as it was started: "bin/game" gives "bin". A bare "game",
// or no arguments at all, gives ".", the working folder.
fs::path base_folder(const std::vector<std::string>& args) {
    if (!args.empty() && !args[0].empty()) {
        fs::path parent = fs::path(args[0]).parent_path();
        if (!parent.empty()) return parent;
    }
    return ".";
}

// A null or empty override falls back to the default name. Relative names are taken against the
// program's folder, not the working folder: with base "bin", "config.ini" becomes
// "bin/config.ini".
std::string resolve_file(const fs::path& base, const char* override_path, const char* default_name) {
    fs::path p = override_path && *override_path ? fs::path(override_path) : fs::path(default_name);
    return p.is_absolute() ? p.string() : (base / p).string();
}

// The configuration file named by config_name: as written, beside the program, or one folder up.
std::string find_config_file(const fs::path& base, const char* name) {
    // The error_code form keeps exists from throwing; a candidate that cannot be examined counts
    // as absent and the next one is tried.
    std::error_code ec;
    for (const fs::path& candidate : {fs::path(name), base / name, base.parent_path() / name}) {
        if (fs::exists(candidate, ec)) return candidate.string();
    }
    return {};
}

// Relative values are taken against the folder of the file that named them. The cleaning works on
// the text alone, so "cfg/../roms/a.gba" becomes "roms/a.gba" whether or not the file exists.
std::string normalise_toml_path(const std::string& file, const std::string& value) {
    if (value.empty()) return {};
    fs::path p(value);
    if (!p.is_absolute()) p = fs::path(file).parent_path() / p;
    return p.lexically_normal().string();
}

// The state of one launcher run. fill_product hands the window plain pointers into these strings
// and into sha1_list, so the value must stay in place, and those strings unchanged, until the
// window function returns.
struct Launch {
    fs::path base;
    std::string config_ini, keybinds, rom_cfg, bios_cfg;
    pelmarine_seam::SeamConfig config;
    pelmarine_seam::SeamSolar solar;
    // An empty string means none was found or, for the cache folder, that it could not be made.
    std::string rom_path, bios_path, save_path, patch_cache_dir;
    const char* rom_sha1 = nullptr;
    // A list of one, because the product description takes an array. A null entry means no digest
    // is known, which after_play reads as "do not remember the cartridge".
    const char* sha1_list[1] = {};
};

// Fills the gaps the settings file leaves with the game's own defaults. A negative filter or
// assist value stands for "not chosen", which is why these tests must follow seam_config_load.
void load_settings(Launch& l, const pelmarine::RunOptions& o) {
    pelmarine_seam::seam_config_load(l.config_ini, &l.config);
    if (l.config.sharp_filter < 0) l.config.sharp_filter = o.sharp_filter_default;
    if (l.config.affine_filter < 0) l.config.affine_filter = o.affine_filter_default;
    if (l.config.assist_tools < 0) l.config.assist_tools = o.assist_default;
    // An out-of-range speed is replaced by the default rather than moved to the nearest end, and
    // the default itself is held to 2 to 10. With 20 in the file and a default of 4 the result is
    // 4; with a default of 0 it is 2.
    if (l.config.assist_fast_forward_multiplier < 2 || l.config.assist_fast_forward_multiplier > 10) {
        l.config.assist_fast_forward_multiplier = std::clamp<int32_t>(o.fast_forward_default, 2, 10);
    }
    if (o.solar_sensor) pelmarine_seam::seam_solar_load(l.config_ini, &l.solar);
}

// The launcher keeps paths in 512-byte fields. A longer path would be cut there and then played
// and remembered as the cut text, which names another file: such a path counts as none.
constexpr size_t kLauncherPathMax = 511;

// 511 bytes still fit beside the terminating zero; 512 give an empty string, so the caller goes on
// to its next source.
std::string fitting(std::string path) { return path.size() > kLauncherPathMax ? std::string() : path; }

// The ".cfg" files come first and the configuration file only fills what they leave empty. Each
// image is settled on its own, so the cartridge may come from rom.cfg and the BIOS from the
// configuration file.
void find_remembered_files(Launch& l, const pelmarine::RunOptions& o) {
    l.rom_path = fitting(launcher_remembered_path(l.rom_cfg));
    l.bios_path = fitting(launcher_remembered_path(l.bios_cfg));
    if ((l.rom_path.empty() || l.bios_path.empty()) && o.config_name && *o.config_name) {
        const std::string file = find_config_file(l.base, o.config_name);
        if (!file.empty()) {
            if (l.rom_path.empty()) {
                l.rom_path = fitting(normalise_toml_path(file, pelmarine_seam::toml_path_value(file, "rom", "path")));
            }
            if (l.bios_path.empty()) {
                l.bios_path = fitting(normalise_toml_path(file, pelmarine_seam::toml_path_value(file, "bios", "path")));
            }
        }
    }
}

// Images at the names the game itself looks for (beside the program, then in the working folder)
// when nothing is remembered: the launcher shows what a start without it would play.
void find_default_files(Launch& l) {
    // Returns the first candidate that is a regular file, as an absolute path with links resolved.
    // If resolving fails, the absolute path cleaned as text is used, so a file that was found is
    // not lost.
    auto first_file = [](const std::vector<fs::path>& candidates) -> std::string {
        std::error_code ec;
        for (const fs::path& c : candidates) {
            if (!fs::is_regular_file(c, ec)) continue;
            const fs::path canonical = fs::canonical(c, ec);
            return ec ? fs::absolute(c, ec).lexically_normal().string() : canonical.string();
        }
        return {};
    };
    // Only blanks are filled: a remembered or configured path is kept even when a default file
    // exists.
    if (l.bios_path.empty()) l.bios_path = first_file(pelmarine::game_bios_candidates(l.base));
    if (l.rom_path.empty()) l.rom_path = first_file(pelmarine::game_rom_candidates(l.base));
}

// Expects a zeroed structure, since fields not set here must read as zero or empty text. The
// cartridge path is not among them; the window gets it as a separate argument.
void fill_settings(RecompLauncherCSettings& s, const Launch& l, const pelmarine::RunOptions& o) {
    const pelmarine_seam::SeamConfig& c = l.config;
    s.output_method = 2;
    s.window_scale = c.scale;
    s.fullscreen_mode = c.fullscreen;
    s.linear_filtering = c.linear_filter;
    s.widescreen_fixed = c.widescreen;
    // Sound and player source are fixed here rather than loaded, and copy_settings_back does not
    // read them back.
    s.audio_enabled = 1;
    s.audio_rate_hz = 32768;
    s.volume = c.volume;
    s.player_source[0] = 1;
    s.skip_launcher = c.skip_launcher;
    s.adaptive_view = c.adaptive_view;
    // Without the sensor the solar fields stay zero, and keep_settings skips the [Solar] section
    // under the same condition.
    if (o.solar_sensor) {
        launcher_copy_text(s.solar_zip, l.solar.zip.c_str());
        launcher_copy_text(s.solar_country, l.solar.country.c_str());
        s.solar_source = l.solar.source;
        s.solar_manual_step = l.solar.manual_step;
        s.solar_full_sun = l.solar.full_sun;
    }
    s.screen_kind = c.screen;
    s.aspect_index = c.aspect_index;
    s.assist_enabled = c.assist_tools;
    s.ff_speed = c.assist_fast_forward_multiplier;
    s.assist_keys[0] = c.assist_rewind_key;
    s.assist_keys[1] = c.assist_fast_key;
    s.assist_pads[0] = c.assist_rewind_pad;
    s.assist_pads[1] = c.assist_fast_pad;
    s.rom_patch_enabled = c.rom_patch_enabled;
    launcher_copy_text(s.rom_patch_path, c.rom_patch_path.c_str());
    s.gyro_sensitivity = c.gyro_sensitivity;
    s.sharp_fractional = c.sharp_filter ? 1 : 0;
    s.affine_filter = c.affine_filter ? 1 : 0;
    launcher_copy_text(s.bios_path, l.bios_path.c_str());
}

// Has to run before fill_product. If the folder cannot be made, patch_cache_dir stays empty and
// the patch row is not offered, but the launcher still opens.
void prepare_patch_cache(Launch& l, const pelmarine::RunOptions& o) {
    if (!o.rom_patch_supported) return;
    const fs::path dir = l.base / "mods" / "rom-patches";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "[pelmarine:launcher] patch cache unavailable: %s\n", ec.message().c_str());
        return;
    }
    l.patch_cache_dir = dir.string();
}

// Describes the game to the window. Most text is lent, not copied: the pointers lead into l, into
// o or to constants. g must arrive zeroed, because some fields are set only when there is
// something to put in them.
void fill_product(RecompLauncherCGameConfig& g, Launch& l, const pelmarine::RunOptions& o) {
    launcher_profile_apply(&g, "GAME BOY ADVANCE");
    g.title = o.title ? o.title : "GBA cartridge";
    g.region = o.region_label;
    // A digest meant for the launcher takes precedence over the session's own. When neither is
    // present the list stays null with a count of zero.
    l.rom_sha1 = o.launcher_rom_sha1 ? o.launcher_rom_sha1 : o.rom_sha1;
    if (l.rom_sha1 && *l.rom_sha1) {
        l.sha1_list[0] = l.rom_sha1;
        g.rom_sha1_list = l.sha1_list;
        g.rom_sha1_count = 1;
    }
    // 240 pixels is the handheld's normal width, so a widescreen width of 240 offers nothing and
    // 241 is the first that does.
    g.widescreen_offered = o.widescreen_supported && o.widescreen_width > 240 ? 1 : 0;
    if (!l.save_path.empty()) g.save_path = l.save_path.c_str();
    g.config_ini_path = l.config_ini.c_str();
    g.keybinds_path = l.keybinds.c_str();
    g.boxart_path = o.boxart_path;
    if (o.widescreen_supported && o.aspect_count > 0 && o.aspect_labels) {
        g.aspect_list = o.aspect_labels;
        g.aspect_count = o.aspect_count;
        g.has_aspect_list = 1;
        // The list of aspects takes the place of the plain widescreen switch; the two are not
        // offered together.
        g.widescreen_offered = 0;
    }
    g.solar_offered = o.solar_sensor ? 1 : 0;
    g.adaptive_view_offered = o.adaptive_view_supported && o.resize_view_supported && o.resize_width_max > 240 ? 1 : 0;
    g.verify_bios = pelmarine_seam::verify_retail_gba_bios;
    g.gyro_offered = o.gyro_supported ? 1 : 0;
    g.filter_offered = o.sharp_filter_supported ? 1 : 0;
    g.affine_filter_offered = o.affine_filter_supported ? 1 : 0;
    g.assist_offered = o.assist_in_launcher ? 1 : 0;
    g.assist_note = kAssistNote;
    g.assist_action_names = kAssistBindings;
    // The names and default tables are set in any case; a count of zero is what says there are no
    // assist actions.
    g.assist_action_count = o.assist_in_launcher ? 2 : 0;
    g.assist_default_keys = &kAssistDefaultKeys;
    g.assist_default_pads = &kAssistDefaultPads;
    // The same 2 to 10 limits stand in load_settings and copy_settings_back. Change them together,
    // or a speed picked in the window would be altered on the way back.
    g.ff_speed_min = 2;
    g.ff_speed_max = 10;
    g.rom_patch_offered = o.rom_patch_supported && !l.patch_cache_dir.empty() ? 1 : 0;
    g.rom_patch_note = o.rom_patch_note;
    g.rom_patch_cache_dir = l.patch_cache_dir.c_str();
    g.rom_patch_expected_sha1 = o.rom_patch_check;
}

// The save the launcher imports into and clears: the one the game uses.
std::string launcher_save_path(const Launch& l, const pelmarine::RunOptions& o) {
    if (o.save_path && *o.save_path) return o.save_path;
    if (l.rom_path.empty()) return {};
    // Only the last extension is exchanged: "roms/game.v1.gba" gives "roms/game.v1.sav".
    return fs::path(l.rom_path).replace_extension(".sav").string();
}

// Writes the path as a single line, the form launcher_remembered_path reads. A failure is only
// reported, since the game can start without it and merely has nothing new to remember next time.
void write_remembered(const std::string& cfg, const std::string& value) {
    std::string error;
    if (!launcher_ini::writable_value(value) || !pelmarine::platform::write_file_atomic(cfg, value + "\n", &error)) {
        std::fprintf(stderr, "[pelmarine:launcher] could not write %s\n", cfg.c_str());
    }
}

// Brings the window's values into the configuration, with ranges checked again because they came
// from outside. Fields not touched here, such as netplay_view, keep what was loaded and so survive
// the next save.
void copy_settings_back(pelmarine_seam::SeamConfig& c, const RecompLauncherCSettings& s,
                        const pelmarine::RunOptions& o) {
    auto flag = [](int32_t v) { return v ? 1 : 0; };
    // Zero or less is not a usable scale, so the earlier one stays.
    if (s.window_scale > 0) c.scale = s.window_scale;
    c.fullscreen = s.fullscreen_mode >= 0 && s.fullscreen_mode <= 2 ? s.fullscreen_mode : 0;
    c.linear_filter = flag(s.linear_filtering);
    c.sharp_filter = flag(s.sharp_fractional);
    c.affine_filter = flag(s.affine_filter);
    c.widescreen = flag(s.widescreen_fixed);
    c.skip_launcher = flag(s.skip_launcher);
    c.adaptive_view = flag(s.adaptive_view);
    c.assist_tools = flag(s.assist_enabled);
    c.rom_patch_enabled = flag(s.rom_patch_enabled);
    c.screen = s.screen_kind >= 0 && s.screen_kind <= 4 ? s.screen_kind : 0;
    c.volume = s.volume;
    // The index must point into the game's own list; with no list, or an index past its end, the
    // first entry is taken. With three aspects, 2 is kept and 3 becomes 0.
    c.aspect_index = o.aspect_count > 0 && s.aspect_index >= 0 && s.aspect_index < o.aspect_count ? s.aspect_index : 0;
    // NaN is tested first because its comparisons are all false, so clamp would let it through.
    if (!std::isnan(s.gyro_sensitivity)) c.gyro_sensitivity = std::clamp(s.gyro_sensitivity, 0.25f, 4.0f);
    c.assist_fast_forward_multiplier = std::clamp(s.ff_speed, 2, 10);
    c.assist_rewind_key = s.assist_keys[0];
    c.assist_fast_key = s.assist_keys[1];
    c.assist_rewind_pad = s.assist_pads[0];
    c.assist_fast_pad = s.assist_pads[1];
    c.rom_patch_path = s.rom_patch_path;
    // A patch path with a line break cannot be kept in the settings file: the patch goes off.
    if (!launcher_ini::writable_value(c.rom_patch_path)) {
        c.rom_patch_path.clear();
        c.rom_patch_enabled = 0;
    }
}

// The player's settings into config.ini, whether the launcher closed with PLAY or without it.
void keep_settings(Launch& l, const RecompLauncherCSettings& s, const pelmarine::RunOptions& o) {
    copy_settings_back(l.config, s, o);
    // Each save says on its own line why it failed; when [Launcher] could not be saved, [Solar]
    // would fail on the same file and only repeat it.
    const bool saved = pelmarine_seam::seam_config_save(l.config_ini, l.config);
    if (saved && o.solar_sensor) {
        l.solar.zip = s.solar_zip;
        // An emptied country or a full-sun value of zero or less is stored as its default, "us" or
        // 900.
        l.solar.country = s.solar_country[0] ? s.solar_country : "us";
        l.solar.source = s.solar_source ? 1 : 0;
        l.solar.manual_step = s.solar_manual_step;
        l.solar.full_sun = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
        pelmarine_seam::seam_solar_save(l.config_ini, l.solar);
    }
}

// Turns a PLAY into saved settings, remembered files and session flags. keep_settings has to come
// first, because the flags appended at the end are made from l.config, which it updates.
void after_play(std::vector<std::string>& args, Launch& l, const RecompLauncherCSettings& s, const char* out_rom,
                const pelmarine::RunOptions& o) {
    keep_settings(l, s, o);
    // An empty result adds no "--rom", and the cartridge remembered earlier is left as it was.
    if (out_rom[0]) {
        args.push_back("--rom");
        args.push_back(out_rom);
        // A patched image has another digest than the original, so the session is told which one
        // to expect. The CRC is passed only together with the SHA-1.
        if (s.rom_patch_enabled && s.patched_rom_sha1[0]) {
            args.push_back("--rom-sha1");
            args.push_back(s.patched_rom_sha1);
            if (s.patched_rom_crc32[0]) {
                args.push_back("--rom-crc32");
                args.push_back(s.patched_rom_crc32);
            }
        }
        // Without a digest the launcher verifies no cartridge ("ROM not recognized"): nothing
        // unverified is remembered for the next start.
        if (l.sha1_list[0]) write_remembered(l.rom_cfg, s.patch_source_rom[0] ? s.patch_source_rom : out_rom);
    }
    if (s.bios_path[0]) {
        args.push_back("--bios");
        args.push_back(s.bios_path);
        write_remembered(l.bios_cfg, s.bios_path);
    }
    pelmarine_seam::seam_append_setting_args(args, l.config, o);
}

}  // namespace

std::string launcher_remembered_path(const std::string& cfg_path) {
    std::error_code ec;
    // A missing file or a folder in its place means nothing is remembered; it is not reported as
    // an error.
    if (!fs::is_regular_file(cfg_path, ec)) return {};
    std::ifstream in(cfg_path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    // The file is read in binary mode, so a carriage return before the line end is still there and
    // is cut here with trailing blanks. In "bin/rom.cfg", the line "roms/a.gba \r" comes to mean
    // "bin/roms/a.gba".
    size_t end = line.find_last_not_of(" \t\r\n");
    line = end == std::string::npos ? std::string() : line.substr(0, end + 1);
    if (line.empty()) return {};
    fs::path p(line);
    if (!p.is_absolute()) p = fs::path(cfg_path).parent_path() / p;
    // A remembered file that has since been moved or deleted counts as none, which lets the caller
    // look elsewhere.
    if (!fs::exists(p, ec)) return {};
    fs::path canonical = fs::canonical(p, ec);
    return ec ? p.lexically_normal().string() : canonical.string();
}

LauncherPrebootEnd pelmarine_launcher_preboot_end(std::vector<std::string>& args, const pelmarine::RunOptions& options,
                                                  LauncherRunWindowFn window) {
    using End = LauncherPrebootEnd;
    // Scanned before any early return, so the launcher switches are gone from args on every path
    // out of here.
    const ArgumentScan scan = scan_arguments(args);
    const bool suppressed = scan.suppressed || env_suppresses();
    // Explicit run arguments win even over "--launcher".
    if (scan.explicit_run) return End::go_on;
    if (suppressed && !scan.forced) return End::go_on;
    if (options.netplay_session && options.netplay_session->active) return End::go_on;

    Launch l;
    l.base = base_folder(args);
    l.config_ini = resolve_file(l.base, options.config_ini_path, "config.ini");
    l.keybinds = resolve_file(l.base, options.keybinds_path, "keybinds.ini");
    l.rom_cfg = resolve_file(l.base, options.rom_cfg_path, "rom.cfg");
    l.bios_cfg = resolve_file(l.base, options.bios_cfg_path, "bios.cfg");
    load_settings(l, options);

    // The player's choice to skip the window still sends the saved settings along. An enabled
    // patch brings the window back: the settings flags carry no patch, so skipping would start the
    // game without it.
    if (l.config.skip_launcher && !scan.forced && !(options.rom_patch_supported && l.config.rom_patch_enabled)) {
        pelmarine_seam::seam_append_setting_args(args, l.config, options);
        return End::go_on;
    }

    // Remembered files go before default ones, and both before launcher_save_path, which derives
    // its name from the cartridge. The patch cache must likewise be settled before fill_product
    // reads it.
    find_remembered_files(l, options);
    find_default_files(l);
    auto settings = std::make_unique<RecompLauncherCSettings>();
    std::memset(settings.get(), 0, sizeof *settings);
    fill_settings(*settings, l, options);
    prepare_patch_cache(l, options);
    l.save_path = launcher_save_path(l, options);
    RecompLauncherCGameConfig product;
    std::memset(&product, 0, sizeof product);
    fill_product(product, l, options);

    const std::string title = std::string(product.title) + " \u2014 Launcher";
    char out_rom[1024] = {};
    const std::string base_text = l.base.string();
    const int result = window(title.c_str(), settings.get(), &product, const_cast<char*>(base_text.c_str()),
                              l.rom_path.c_str(), out_rom, sizeof out_rom);
    // Quitting keeps changed settings, but no flags are appended and no cartridge or BIOS path is
    // remembered.
    if (result == kLauncherWindowQuit) {
        keep_settings(l, *settings, options);
        return End::quit;
    }
    // A failed window is reported as no_display only when no display is set up. With one present,
    // start-up goes on without the launcher and nothing is saved or appended.
    if (result == kLauncherWindowFailed && !display_present()) return End::no_display;
    if (result != kLauncherWindowPlay) return End::go_on;
    // Ends the text even if the window filled the whole buffer, since after_play reads it as a C
    // string.
    out_rom[sizeof out_rom - 1] = '\0';
    after_play(args, l, *settings, out_rom, options);
    return End::go_on;
}

// Reduces three outcomes to two: no_display becomes false, just like go_on, so a caller that must
// tell them apart has to use the function above.
bool pelmarine_launcher_preboot_with(std::vector<std::string>& args, const pelmarine::RunOptions& options,
                                     LauncherRunWindowFn window) {
    return pelmarine_launcher_preboot_end(args, options, window) == LauncherPrebootEnd::quit;
}

bool pelmarine_launcher_preboot(std::vector<std::string>& args, const pelmarine::RunOptions& options) {
    return pelmarine_launcher_preboot_with(args, options, recomp_launcher_run_window);
}

bool game_launcher_preboot(std::vector<std::string>& args, const pelmarine::RunOptions& options) {
    return pelmarine_launcher_preboot(args, options);
}
