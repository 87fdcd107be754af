#include "session/session.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "debug/widescreen_probes.h"
#include "gba/apu/mp2k.h"
#include "gba/bios/bios.h"
#include "gba/bios/sha1.h"
#include "gba/bus/bus.h"
#include "gba/cart/header.h"
#include "gba/ppu/ppu.h"
#include "gba/ppu/wide.h"
#include "platform/atomic_file.h"
#include "runtime/bios_hle.h"
#include "recompiler/overlay_loader.h"
#include "runtime/coverage_report.h"
#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"
#include "runtime/trace.h"
#include "session/args.h"
#include "session/asset_resolution.h"
#include "session/demo_input.h"
#include "session/frame_pacer.h"
#include "session/game_config.h"
#include "session/input_trace.h"
#include "session/save_config.h"
#include "session/save_file.h"
#include "session/session_exit.h"
#include "session/debug_session.h"
#include "session/memory_trace.h"
#include "session/session_diagnostics.h"
#include "session/session_steps.h"
#include "session/session_touch.h"
#include "session/suspend.h"
#include "session/windowed_play.h"
#include "session/view_geometry.h"

namespace pelmarine {

namespace fs = std::filesystem;

namespace {

// Scope guards: no runtime hook outlives the session.
struct ClearSessionHooks {
    ~ClearSessionHooks() {
        runtime_set_frame_present_hook({});
        runtime_set_host_service_hook({});
        runtime_set_vblank_input_hook({});
        runtime_set_frame_start_hook({});
        runtime_set_fatal_hook({});
    }
};

void clear_outside_hooks() {
    g_rom_read16_override = nullptr;
    g_rom_read32_override = nullptr;
    g_ws_tilemap_provider = nullptr;
    g_ws_obj_x_provider = nullptr;
    g_ws_obj_attr_x_provider = nullptr;
    g_ws_obj_margin_provider = nullptr;
    g_ws_bg_x_provider = nullptr;
    g_ws_bg_xy_provider = nullptr;
    g_ws_bg_x_provider_layers = 15;
    g_ws_bg_xy_provider_layers = 15;
    g_ws_obj_native_clip = 0;
    g_ws_affine_filter_enabled = 0;
    g_ws_affine_filter_provider = nullptr;
    g_ws_authored_margin_layers = 0;
    g_ws_pillarbox = 0;
    g_ws_pillarbox_left = 0;
    g_ws_pillarbox_right = 0;
    g_runtime_fn_entry_hook = nullptr;
    g_runtime_thumb_alu_imm_override = nullptr;
    g_runtime_bus_read_override = nullptr;
}

void reset_cpu() {
    g_cpu = ArmCpuState{};
    g_cpu.R[13] = 0x03007FE0;
    g_cpu.cpsr = 0xD3;
    g_cpu.banked_r13[0] = 0x03007F00;
    g_cpu.banked_r13[2] = 0x03007FA0;
    g_cpu.banked_r13[3] = 0x03007FE0;
}

size_t count_nonzero(const uint8_t* p, size_t n) {
    return static_cast<size_t>(std::count_if(p, p + n, [](uint8_t b) { return b != 0; }));
}

// What runs the BIOS's code: its translation, or the interpreter when no BIOS is translated
// into this program or the one translated is not the image given (its table is set aside then).
const char* bios_backend_text(gba::BiosHleMode mode) {
    if (runtime_bios_dispatch_len() != 0) return gba::bios_hle_mode_name(mode);
    const bool set_aside = kBiosDispatchTableLen != 0;
    switch (mode) {
        case gba::BiosHleMode::LLE:
            return set_aside ? "LLE (BIOS code interpreted: the BIOS translated into this program is another image)"
                             : "LLE (BIOS code interpreted: no BIOS is translated into this program)";
        case gba::BiosHleMode::HLE:
            return set_aside
                       ? "HLE (with interpreted LLE fallback: the BIOS translated into this program is another image)"
                       : "HLE (with interpreted LLE fallback: no BIOS is translated into this program)";
        default: return gba::bios_hle_mode_name(mode);
    }
}

// What runs the cartridge's code.
const char* cpu_backend_text() {
    if (g_force_interp) {
        return kDispatchTableLen != 0 ? "interpreter (PELMARINE_FORCE_INTERP)"
                                      : "interpreter (no cartridge code is translated into this program)";
    }
    return kDispatchTableLen != 0 ? "static-recompiled"
                                  : "static-recompiled with no cartridge code translated (every routine runs "
                                    "through the interpreter bridge)";
}

// Hands the loaded game to an external netplay session; its result is the exit code.
int run_netplay(const RunOptions& options, const Args& args, const gba::GbaBios& bios, const std::vector<uint8_t>& rom,
                const std::string& rom_sha1, const gba::RomHeader& header, const std::string& program) {
    auto fail = [](const std::string& text) {
        std::fprintf(stderr, "[pelmarine:netplay] %s\n", text.c_str());
        return 1;
    };
    GbaNetplaySession& session = *options.netplay_session;
    if (!session.run || !options.rom_sha1 || lower_ascii(options.rom_sha1) != rom_sha1 ||
        bios.sha1_text != kRetailBiosSha1)
        return fail("netplay requires this build's original ROM and retail BIOS");
    if (args.frames_set && args.frames <= 0) return fail("invalid netplay frame limit");

    GbaNetplayBoot boot;
    std::optional<gba::SaveType> configured;
    if (args.save_type_set) configured = static_cast<gba::SaveType>(args.save_type);
    std::string error;
    if (!resolve_save_configuration(header.save_type, configured, args.save_size, std::getenv("PELMARINE_SAVE_TYPE"),
                                    &boot.save_config, &error))
        return fail(error);
    boot.bios = &bios;
    boot.rom_bytes = &rom;
    boot.rom_sha1 = options.rom_sha1;
    boot.title = options.title ? options.title : "GBA";
    boot.screen = args.screen;
    boot.save_path =
        args.save_path.empty() ? fs::path(args.rom_path).replace_extension(".sav") : fs::path(args.save_path);
    std::error_code ec;
    const fs::path exe = fs::absolute(fs::path(program), ec);
    boot.base_dir = (ec ? fs::path(program) : exe).parent_path();
    boot.rom_path = args.rom_path;
    boot.bios_path = args.bios_path;
    boot.scale = static_cast<uint32_t>(args.scale);
    boot.fullscreen = static_cast<uint32_t>(args.fullscreen);
    boot.volume = static_cast<uint32_t>(args.volume);
    boot.frame_limit = args.frames_set ? static_cast<uint32_t>(args.frames) : 0;
    boot.display_flags[0] = args.linear_filter ? 1 : 0;
    boot.display_flags[1] = args.sharp_filter ? 1 : 0;
    boot.display_flags[2] = options.fps_readout ? 1 : 0;
    boot.display_flags[3] = args.affine_filter ? 1 : 0;
    return session.run(&session, boot);
}

}  // namespace

void report_runtime_error(const std::string& text) { std::fprintf(stderr, "[pelmarine:runtime] %s\n", text.c_str()); }

// Arguments: defaults, run options, the configuration file, the command line.
bool read_arguments(int argc, const char* const* argv, const RunOptions& options, Args& args) {
    apply_run_option_defaults(options, args);
    prescan_positional(argc, argv, args);
    std::string error;
    if (!load_config(args, error)) {
        std::error_code ec;
        const bool exists = fs::exists(fs::path(args.config_path), ec);
        if (exists && !ec) {
            report_runtime_error(error);
            return false;
        }
        // A configuration path given on the command line that does not exist is ignored, but said.
        if (args.config_path != "game.toml") report_runtime_error(error);
    }
    if (!parse_cli(argc, argv, args, &error)) {
        report_runtime_error(error);
        return false;
    }
    return true;
}

// Configuration the arguments settle before any asset is read: the gyro calibration line and the
// affine filter, which netplay keeps off. True when the session hands off to netplay.
bool apply_configuration(const RunOptions& options, const Args& args) {
    const float calibration =
        (std::isfinite(options.gyro_calibration) && options.gyro_calibration > 0) ? options.gyro_calibration : 1.0f;
    if (options.gyro_supported && calibration != 1.0f) {
        std::fprintf(stderr, "gyro_sensitivity: user=%.2fx calibration=%.2f effective=%.2fx\n", args.gyro_sensitivity,
                     calibration, args.gyro_sensitivity * calibration);
    }
    const bool netplay = options.netplay_session && options.netplay_session->active;
    g_ws_affine_filter_enabled = netplay ? 0 : (args.affine_filter ? 1 : 0);
    return netplay;
}

// Assets: finds the BIOS and the cartridge files (asking the player where needed); an expected
// cartridge digest is required. The save file must never be one of the images: that is checked
// before anything is written, and again on the files found.
bool resolve_assets(Args& args, const std::string& program, bool remember) {
    if (!save_path_is_safe(effective_save_path(args.save_path, args.rom_path), args.rom_path, args.bios_path))
        return false;
    {
        AssetSpec wanted;
        wanted.display_name = "GBA BIOS";
        wanted.dialog_filter = "GBA BIOS (*.bin;*.BIN)\0*.bin;*.BIN\0All Files (*.*)\0*.*\0";
        wanted.dialog_title = "Select your GBA BIOS dump (gba_bios.bin)";
        wanted.remember_file = "bios.cfg";
        wanted.expected_size = gba::GbaBios::kSize;
        wanted.expected_sha1 = args.bios_sha1.empty() ? kRetailBiosSha1 : args.bios_sha1.c_str();
        wanted.expected_crc32 = args.bios_crc32;
        wanted.remember = remember;
        AssetResult r = resolve_asset(args.bios_path, wanted, program);
        if (!r.ok) {
            report_runtime_error("BIOS resolution failed: " + r.error);
            return false;
        }
        args.bios_path = r.path;
    }
    if (args.rom_sha1.empty()) {
        report_runtime_error("missing expected ROM SHA-1; refusing to launch (per-game TOML must set [rom].sha1)");
        return false;
    }
    AssetSpec wanted;
    wanted.display_name = args.short_name.empty() ? "game ROM" : args.short_name.c_str();
    wanted.dialog_filter = "GBA ROM (*.gba;*.GBA)\0*.gba;*.GBA\0All Files (*.*)\0*.*\0";
    wanted.dialog_title = "Select the game ROM (.gba)";
    wanted.remember_file = "rom.cfg";
    wanted.expected_sha1 = args.rom_sha1.c_str();
    wanted.expected_crc32 = args.rom_crc32;
    wanted.remember = remember;
    AssetResult r = resolve_asset(args.rom_path, wanted, program);
    if (!r.ok) {
        report_runtime_error("ROM resolution failed: " + r.error);
        return false;
    }
    args.rom_path = r.path;
    return save_path_is_safe(effective_save_path(args.save_path, args.rom_path), args.rom_path, args.bios_path);
}

// Without a step, frame or debug-server limit the session plays in a window; --no-window alone
// runs one frame.
void choose_run_mode(Args& args, bool netplay) {
    if (netplay || args.steps_set || args.frames_set || args.tcp_port > 0) return;
    if (!args.window_set) {
        args.quiet = true;
        args.window = true;
    } else if (!args.window) {
        args.frames = 1;
        args.frames_set = true;
    }
}

// Reads the BIOS image and the cartridge bytes, checks the cartridge's size and digest, and parses
// its header.
bool load_game(const Args& args, LoadedGame& game) {
    std::string error;
    game.bios = std::make_unique<gba::GbaBios>();
    if (!game.bios->load_from_file(args.bios_path, "", &error)) {
        report_runtime_error(error);
        return false;
    }
    if (!read_file(args.rom_path, game.rom, error)) {
        report_runtime_error(error);
        return false;
    }
    if (!cartridge_size_valid(game.rom.size())) {
        std::fprintf(stderr, "[pelmarine:runtime] invalid ROM size: %zu bytes\n", game.rom.size());
        return false;
    }
    game.rom_sha1 = gba::sha1(game.rom.data(), game.rom.size()).hex();
    if (game.rom_sha1 != lower_ascii(args.rom_sha1)) {
        std::fprintf(stderr, "[pelmarine:runtime] ROM SHA-1 mismatch: got %s expected %s\n", game.rom_sha1.c_str(),
                     args.rom_sha1.c_str());
        return false;
    }
    game.header = gba::parse_rom(game.rom.data(), game.rom.size());
    if (!game.header.valid) {
        report_runtime_error("invalid ROM header: " + game.header.error);
        return false;
    }
    return true;
}

void report_loaded_game(const Args& args, const LoadedGame& game) {
    if (args.quiet) return;
    std::printf("bios_loaded sha1=%s size=%zu\n", game.bios->sha1_text.c_str(),
                static_cast<size_t>(gba::GbaBios::kSize));
    std::printf("rom_loaded sha1=%s size=%zu title=\"%s\" code=%s entry=0x%08x save=%s signature=%s\n",
                game.rom_sha1.c_str(), game.rom.size(), game.header.title.c_str(), game.header.game_code.c_str(),
                game.header.entry_target, gba::save_type_name(game.header.save_type),
                game.header.save_signature.c_str());
}

// The BIOS-call mode: high-level calls or the recompiled BIOS, from the arguments and environment.
void choose_bios_call_mode(Args& args) {
    env_bool("PELMARINE_BIOS_HLE", args.bios_hle);
    env_bool("PELMARINE_BIOS_HLE_KEEP_INTRO", args.bios_hle_keep_intro);
    if (const char* v = std::getenv("PELMARINE_BIOS_SKIP_INTRO")) args.bios_skip_intro = (v[0] && v[0] != '0') ? 1 : 0;
    gba::bios_hle_set_mode(args.bios_hle ? gba::BiosHleMode::HLE : gba::BiosHleMode::LLE);
    if (!args.quiet) std::printf("bios_backend=%s\n", bios_backend_text(gba::bios_hle_mode()));
}

// The CPU back end: translated code, or the interpreter when forced (refused in strict static mode).
bool choose_cpu_backend(const Args& args) {
    g_force_interp = env_bool_or("PELMARINE_FORCE_INTERP", false) ? 1 : 0;
    std::fprintf(stderr, "cpu_backend=%s\n", cpu_backend_text());
    if (g_force_interp && env_bool_or("PELMARINE_STRICT_STATIC", false)) {
        std::fprintf(stderr, "force_interp=REJECTED strict static mode requires the generated native backend\n");
        return false;
    }
    if (!args.quiet) {
        std::printf("force_interp=%s\n", g_force_interp ? "ENABLED" : "DISABLED");
        if (g_force_interp)
            std::printf("force-interp: main-thread instructions interpreted (recomp backend disabled)\n");
    }
    return true;
}

// View and debug settings the environment may override.
void apply_environment_overrides(Args& args) {
    env_bool("PELMARINE_RESIZE_VIEW", args.resize_view);
    env_bool("PELMARINE_TOUCH_EMULATION", args.touch_emulation);
    env_bool("PELMARINE_VIEW_DENSITY", args.view_density);
    env_port("PELMARINE_TCP_OBSERVE", args.tcp_observe_port);
    if (const char* z = std::getenv("PELMARINE_VIEW_ZOOM")) {
        char* end = nullptr;
        const float v = std::strtof(z, &end);
        if (*z && *end == '\0' && v >= 0.25f && v <= 4.0f) args.view_zoom = v;
    }
}

// Machine: the bus and the picture processor, the BIOS-call mode, the CPU back end and the view.
bool build_machine(const RunOptions& options, Args& args, const LoadedGame& game, Machine& machine) {
    machine.bus = std::make_unique<gba::GbaBus>();
    machine.ppu = std::make_unique<gba::GbaPpu>();
    machine.bus->bios = game.bios.get();
    machine.bus->shadow_switch = args.audio_shadow ? 1 : 0;
    choose_bios_call_mode(args);
    if (!choose_cpu_backend(args)) return false;
    apply_environment_overrides(args);
    setup_view(options, args, *machine.ppu, machine.view);
    return true;
}

// The cartridge on the bus: its image, the mapper, the GPIO devices and the music-driver shadow.
void attach_cartridge(const RunOptions& options, const Args& args, const LoadedGame& game, gba::GbaBus& bus) {
    const std::vector<uint8_t>& rom = game.rom;
    const bool solar_enabled = options.solar_sensor || env_bool_or("PELMARINE_SOLAR", false);
    bus.rom = rom.data();
    bus.rom_size = rom.size();
    bus.matrix.configure(rom.data(), rom.size());
    bus.rtc.configure(rom.data(), rom.size());
    bus.gpio.attach(&bus.rtc);
    bus.gyro.configure(rom.data(), rom.size());
    bus.gpio.attach(&bus.gyro);
    bus.solar.configure(solar_enabled);
    reset_solar_override(bus.solar.enabled != 0, options.solar_provider);
    if (bus.solar.enabled) bus.solar.light_provider = solar_host_brightness;
    bus.gpio.attach(&bus.solar);
    const std::vector<gba::Mp2kSig> drivers = gba::mp2k_detect(rom.data(), rom.size());
    bus.audio.configure_shadow(drivers, rom.data(), rom.size(), bus.ewram, sizeof bus.ewram, bus.iwram,
                               sizeof bus.iwram, args.audio_shadow);
    if (!args.quiet && bus.matrix.active) {
        std::printf("matrix_mapper=active physical_size=%zu aperture=%zu page_size=%zu\n", rom.size(),
                    static_cast<size_t>(gba::GbaMatrixMemory::kAperture),
                    static_cast<size_t>(gba::GbaMatrixMemory::kPageSize));
    }
}

// Scratch files that an earlier run left beside the files a session writes (it was killed in the
// middle of a write) are removed before this run writes any of them.
void remove_stale_scratch(const std::string& rom_path, const std::string& save_path) {
    std::vector<std::string> written = {save_path};
    if (!rom_path.empty()) {
        written.push_back(suspend_state_path(rom_path));
        written.push_back(suspend_pending_path(rom_path));
        for (int slot = 1; slot <= 10; ++slot) written.push_back(slot_state_path(rom_path, slot));
    }
    for (const std::string& path : written)
        if (!path.empty()) platform::remove_stale_scratch_files(path);
}

// Save: the save configuration and the save file read into the chip; the path it is written to.
bool load_save(Args& args, LoadedGame& game, gba::GbaBus& bus, std::string* save_path) {
    SaveConfiguration save_config;
    if (!load_save_at_start(bus.save, game.header, args, args.rom_path, &save_config)) {
        runtime_shutdown();
        return false;
    }
    args.save_size = save_config.size;
    *save_path = effective_save_path(args.save_path, args.rom_path);
    remove_stale_scratch(args.rom_path, *save_path);
    return true;
}

// Runtime: wires the machine together and starts the runtime on it with a reset CPU.
void start_runtime(Machine& machine) {
    machine.bus->io.ppu = machine.ppu.get();
    machine.bus->io.bus = machine.bus.get();
    set_active_bus(machine.bus.get());
    set_active_ppu(machine.ppu.get());
    runtime_init(machine.bus.get());
    runtime_trace_reset();
    reset_cpu();
    self_heal_reset();
}

// Boot: with no state to load, the BIOS intro runs or is skipped.
void boot(const Args& args) {
    if (!args.load_state.empty()) return;
    const bool skip =
        args.bios_skip_intro == 1 || (args.bios_hle && !args.bios_hle_keep_intro && args.bios_skip_intro == -1);
    if (skip) gba::bios_hle_boot_skip(0x08000000);
    if (!args.quiet) {
        std::printf("bios_boot=%s (%s)\n", args.bios_hle ? "HLE" : "LLE", skip ? "intro skipped" : "real intro");
    }
}

// Hooks: the program identity and report paths for the coverage reports, the overlay loader (its
// cache folder is named by the cartridge's digest), the widescreen probes and the frame start hook
// of the run options.
void install_hooks(const RunOptions& options, const Args& args, const LoadedGame& game, const Machine& machine) {
    self_heal_set_program_identity(game.header.title.c_str(), game.header.game_code.c_str(), game.rom_sha1.c_str());
    set_coverage_report_paths(game.header);
    overlay_loader_init("recomp_cache", game.rom_sha1, game.bios.get(), args.quiet);
    ws_provenance_init_from_env();
    if (machine.view.ws_wip) ws_sidecar_init_from_env();
    std::function<void()> notify = frame_start_notice(options, machine.bus.get(), machine.ppu.get());
    if (!notify) return;
    runtime_set_frame_start_hook(notify);
    notify();
}

std::function<void()> frame_start_notice(const RunOptions& options, gba::GbaBus* bus, gba::GbaPpu* ppu) {
    if (!options.frame_start) return {};
    return [&options, bus, ppu]() {
        FrameStartInfo info{};
        info.frame = ppu->frame_count;
        info.view_width = ppu->frame_width();
        info.view_height = ppu->frame_height();
        info.margin_left = ppu->margin_left;
        info.margin_right = ppu->margin_right;
        info.margin_top = ppu->margin_top;
        info.margin_bottom = ppu->margin_bottom;
        info.io_regs = bus->io.regs;
        info.io_regs_len = sizeof bus->io.regs;
        info.state_epoch = g_runtime_state_epoch;
        options.frame_start(&info);
    };
}

// Detaches the machine from the runtime and stops the runtime.
void stop_runtime() {
    set_active_bus(nullptr);
    set_active_ppu(nullptr);
    runtime_shutdown();
}

void leave_runtime() {
    overlay_loader_shutdown();
    stop_runtime();
}

// Shut-down, in this order: the hooks, the frame-phase and I/O capture dumps, the observing
// server and the window, the last save flush, the suspend marker, diagnostics, the exit images and
// lines, the widescreen dumps, the overlay loader (its last compiles installed), then the exit
// reports and dumps, which therefore count those compiles, and the runtime stopped. The exit code
// says whether the save reached its file.
int shut_down(const Args& args, const LoadedGame& game, const Loop& loop, LoopPlan& plan, const std::string& save_path,
              std::string* flush_error) {
    const gba::GbaBus& bus = loop.bus;
    const gba::GbaPpu& ppu = loop.ppu;
    runtime_freeze_end_of_play();
    runtime_set_frame_present_hook({});
    runtime_set_host_service_hook({});
    plan.phase.dump();
    write_mmio_capture_dump();
    if (loop.observer) loop.observer->stop();
    if (loop.window) loop.window->close();
    const bool flushed = flush_save(loop.bus.save, save_path, args.quiet, flush_error);
    // A suspend written when the program was terminated is resumed by the next start.
    if (!loop.suspended_at_termination) clear_suspend_pending(args.rom_path);
    write_session_diagnostics(loop.options, "exit", ppu.frame_count);
    write_exit_images(bus, ppu, args.dump_bmp, args.dump_png);
    std::printf(
        "\nfinal_pc=0x%08x unmapped=%zu io_unhandled=%zu steps=%llu cycles=%llu ppu_vcount=%u ppu_frames=%llu "
        "frames_presented=%d\n",
        g_cpu.R[15], static_cast<size_t>(bus.unmapped_count), static_cast<size_t>(bus.io.io_unhandled),
        static_cast<unsigned long long>(loop.slices_run), static_cast<unsigned long long>(loop.halted_cycles), ppu.line,
        static_cast<unsigned long long>(ppu.frame_count), loop.frames_presented);
    std::printf("pal_nonzero=%zu/1024 vram_nonzero=%zu/98304 oam_nonzero=%zu/1024\n",
                count_nonzero(bus.palette, sizeof bus.palette), count_nonzero(bus.vram, sizeof bus.vram),
                count_nonzero(bus.oam, sizeof bus.oam));
    if (bus.matrix.active) {
        std::printf("matrix_maps=%u matrix_highest_physical_end=0x%08x\n", static_cast<unsigned>(bus.matrix.commands),
                    bus.matrix.highest_physical_end);
    }
    if (ws_provenance_armed()) {
        if (const char* p = std::getenv("PELMARINE_WS_PROBE_DUMP"); p && *p) ws_provenance_dump(p, g_ws_extra);
    }
    if (ws_sidecar_enabled()) {
        if (const char* p = std::getenv("PELMARINE_WS_SC_DUMP"); p && *p) ws_sidecar_dump(p, g_ws_extra);
    }
    overlay_loader_shutdown();
    write_exit_dumps(bus, game.header);
    stop_runtime();
    std::fflush(stdout);
    return flushed ? 0 : 1;
}

// The headless debug session's port, save-state context, and the touch commands ahead of the
// game's own command hook.
DebugSessionSetup debug_session_setup(const RunOptions& options, const Args& args, Loop& loop) {
    DebugSessionSetup setup;
    setup.port = args.tcp_port;
    setup.snapshots = loop.snapshot_context();
    if (options.tcp_command) {
        auto hook = options.tcp_command;
        setup.game_command = [hook](const std::string& line, std::string& reply) {
            std::string text;
            auto append = [](void* context, const char* bytes, size_t n) {
                if (bytes && n) static_cast<std::string*>(context)->append(bytes, n);
            };
            if (hook(line.c_str(), append, &text) == 0) return false;
            reply = std::move(text);
            return true;
        };
    }
    setup.game_command = touch_commands_then(std::move(setup.game_command));
    return setup;
}

// The observing server beside windowed play, with the same commands as the headless one.
void start_observing(const RunOptions& options, const Args& args, Loop& loop) {
    DebugSessionSetup setup = debug_session_setup(options, args, loop);
    ObservingServer::Setup observe;
    observe.port = args.tcp_observe_port;
    observe.bus = &loop.bus;
    observe.ppu = &loop.ppu;
    observe.snapshots = setup.snapshots;
    observe.game_command = std::move(setup.game_command);
    observe.set_keys = [&loop](uint16_t keys) { loop.scripted_keys = keys; };
    loop.observer = std::make_unique<ObservingServer>();
    loop.observer->start(observe);
}

int run_game(int argc, const char* const* argv, const RunOptions& options) {
    clear_outside_hooks();
    Args args;
    if (!read_arguments(argc, argv, options, args)) return 1;
    const bool netplay = apply_configuration(options, args);
    const std::string program = argc > 0 && argv[0] ? argv[0] : "";
    if (!resolve_assets(args, program, !options.forget_asset_paths)) return 1;
    choose_run_mode(args, netplay);
    // Without a display, windowed play ends before anything else is said or done.
    if (args.window && !netplay && !display_for_window()) return 1;
    LoadedGame game;
    if (!load_game(args, game)) return 1;
    if (netplay) return run_netplay(options, args, *game.bios, game.rom, game.rom_sha1, game.header, program);
    report_loaded_game(args, game);

    Machine machine;
    if (!build_machine(options, args, game, machine)) return 1;
    attach_cartridge(options, args, game, *machine.bus);
    std::string save_path;
    if (!load_save(args, game, *machine.bus, &save_path)) return 1;
    start_runtime(machine);
    ClearSessionHooks clear_hooks;
    // A fatal guest condition ends the program: the save reaches its file first.
    runtime_set_fatal_hook([&machine, &save_path, quiet = args.quiet]() {
        std::string error;
        flush_save(machine.bus->save, save_path, quiet, &error);
    });
    boot(args);
    install_hooks(options, args, game, machine);

    Loop loop(options, args, *machine.bus, *machine.ppu);
    loop.program = program;
    loop.save_path = save_path;
    loop.rom_sha1 = game.rom_sha1;
    loop.view = &machine.view;
    loop.frame_start = frame_start_notice(options, machine.bus.get(), machine.ppu.get());
    LoopPlan plan;
    if (!prepare_frame_loop(args, loop, plan)) {
        leave_runtime();
        return 1;
    }
    install_session_touch(loop);
    std::string flush_error;
    if (args.tcp_port > 0) {
        const bool served = run_debug_session(loop, debug_session_setup(options, args, loop));
        const int code = shut_down(args, game, loop, plan, save_path, &flush_error);
        return served ? code : 1;
    }
    if (loop.window && args.tcp_observe_port > 0) start_observing(options, args, loop);
    run_frame_loop(loop, plan);
    return shut_down(args, game, loop, plan, save_path, &flush_error);
}

}  // namespace pelmarine
