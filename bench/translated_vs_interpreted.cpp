// Translated versus interpreted guest code on the real machine: the endless CPU-heavy guest
// program rec_bench, translated at build time and linked into this program, runs natively and
// then under forced interpretation (the runtime's interpreter runs, as a session makes them, with
// the same bus, device ticking and cycle accounting). Prints guest instructions per second and emulated
// frames per second of each, and their ratio. The program counts its work units in memory;
// the interpreted run counts instructions, which gives the instructions of one unit. The program
// shows a text screen, so each figure has the share of host time spent drawing it beside it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../tests/recompiler/rec_test_util.h"
#include "gba/bios/bios.h"
#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/dispatch_miss.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"

namespace {

struct StopRun {};

struct Machine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    gba::GbaBios bios;
    std::vector<uint8_t> rom;

    bool load(const std::string& path) {
        rom = rec_test::read_file(path);
        if (rom.empty()) return false;
        bus->bios = &bios;
        bus->io.ppu = ppu.get();
        bus->io.bus = bus.get();
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->matrix.configure(rom.data(), rom.size());
        return true;
    }
    void start() {
        pelmarine::set_active_bus(bus.get());
        pelmarine::set_active_ppu(ppu.get());
        runtime_init(bus.get());
        runtime_trace_reset();
        g_runtime_vblank_starts = 0;
        std::memset(&g_cpu, 0, sizeof g_cpu);
        g_cpu.cpsr = 0xDF;
        g_cpu.R[15] = 0x08000000u;
        runtime_resync_horizon();
    }
    ~Machine() {
        runtime_set_vblank_input_hook(nullptr);
        pelmarine::set_active_bus(nullptr);
        pelmarine::set_active_ppu(nullptr);
        runtime_shutdown();
    }
};

struct Result {
    double seconds = 0;
    double drawing_seconds = 0;  // in the picture processor's line renderer
    uint64_t frames = 0;
    uint32_t units = 0;
    uint64_t instructions = 0;  // counted by the interpreted run only
};

// The line renderer's time from the runtime's phase clock, switched on while it exists.
struct DrawingClock {
    DrawingClock() {
        g_phase_prof = 1;
        g_prof_scanline_ns = 0;
    }
    ~DrawingClock() { g_phase_prof = 0; }
    double seconds() const { return static_cast<double>(g_prof_scanline_ns) / 1e9; }
};

Result run_native(const std::string& rom, uint32_t units_addr, uint64_t frames) {
    Machine m;
    Result r;
    if (!m.load(rom)) return r;
    m.start();
    runtime_set_vblank_input_hook([frames] {
        if (g_runtime_vblank_starts >= frames) throw StopRun{};
    });
    DrawingClock drawing;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        while (g_runtime_vblank_starts < frames) runtime_dispatch(g_cpu.R[15]);
    } catch (const StopRun&) {
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.drawing_seconds = drawing.seconds();
    runtime_init(m.bus.get());
    r.frames = g_runtime_vblank_starts;
    r.units = m.bus->read32(units_addr);
    return r;
}

Result run_interpreted(const std::string& rom, uint32_t units_addr, uint64_t frames) {
    Machine m;
    Result r;
    if (!m.load(rom)) return r;
    m.start();
    g_force_interp = 1;
    const uint64_t before = g_forced_interp_insns;
    DrawingClock drawing;
    const auto t0 = std::chrono::steady_clock::now();
    while (g_runtime_vblank_starts < frames) runtime_force_interp_run(UINT32_MAX);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.drawing_seconds = drawing.seconds();
    r.instructions = g_forced_interp_insns - before;
    g_force_interp = 0;
    r.frames = g_runtime_vblank_starts;
    r.units = m.bus->read32(units_addr);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // "interpreted" or "translated" runs only that part (for profiling).
    const bool only_interpreted = argc > 1 && std::strcmp(argv[1], "interpreted") == 0;
    const bool only_translated = argc > 1 && std::strcmp(argv[1], "translated") == 0;
    const std::string rom = rec_test::guest_path("rec_bench", ".gba");
    const auto sym = rec_test::elf_symbols(rec_test::guest_path("rec_bench", ".elf"));
    if (!sym.count("bench_units") || kDispatchTableLen == 0) {
        std::printf("rec_bench is not built or not translated into this program\n");
        return 1;
    }
    const uint32_t units_addr = sym.at("bench_units");
    const Result interp = only_translated ? Result{} : run_interpreted(rom, units_addr, 300);
    if (only_interpreted) {
        std::printf("interpreted  %8.2f M guest instructions/s  (goal: at least 80)\n",
                    interp.instructions / interp.seconds / 1e6);
        return 0;
    }
    // The translated part runs ten times the frames, so that its time is as steady as the other's.
    const Result native = run_native(rom, units_addr, 3000);
    if (only_translated) {
        std::printf("translated  %u units in %.2f s\n", native.units, native.seconds);
        return 0;
    }
    if (interp.units == 0 || native.units == 0) {
        std::printf("the guest program made no progress (interpreted %u, translated %u units)\n", interp.units,
                    native.units);
        return 1;
    }
    const double per_unit = static_cast<double>(interp.instructions) / interp.units;
    const double interp_ips = interp.instructions / interp.seconds;
    const double native_ips = native.units * per_unit / native.seconds;
    const double interp_fps = interp.frames / interp.seconds;
    const double native_fps = native.frames / native.seconds;
    std::printf("guest program rec_bench: %.0f instructions per work unit\n", per_unit);
    std::printf(
        "interpreted  %8.2f M guest instructions/s  %8.1f frames/s  (%llu frames, %u units, %.2f s; goal: at least 80 "
        "M/s)\n",
        interp_ips / 1e6, interp_fps, static_cast<unsigned long long>(interp.frames), interp.units, interp.seconds);
    std::printf("             drawing %4.1f %% of host time (%.1f us a frame)\n",
                100 * interp.drawing_seconds / interp.seconds,
                1e6 * interp.drawing_seconds / static_cast<double>(interp.frames));
    std::printf(
        "translated   %8.2f M guest instructions/s  %8.1f frames/s  (%llu frames, %u units, %.2f s; goal: at least "
        "1,000 M/s)\n",
        native_ips / 1e6, native_fps, static_cast<unsigned long long>(native.frames), native.units, native.seconds);
    std::printf("             drawing %4.1f %% of host time (%.1f us a frame; goal: at most 30 %%)\n",
                100 * native.drawing_seconds / native.seconds,
                1e6 * native.drawing_seconds / static_cast<double>(native.frames));
    std::printf("ratio translated/interpreted: %.1fx instructions/s, %.1fx frames/s\n", native_ips / interp_ips,
                native_fps / interp_fps);
    return 0;
}
