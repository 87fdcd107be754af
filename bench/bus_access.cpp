// Guest memory accesses as translated code makes them: the inline loads and stores of the
// translated-code interface (runtime_arm.h) with a machine attached, by region and width, and the
// bus entry points they fall back to. Nanoseconds per access; a row or column that does not apply
// to a region (stores to the cartridge, byte stores to video memory) prints "-".
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <vector>

#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"

namespace {

uint32_t kOps = 20'000'000;  // bench_bus_access [accesses per figure]

// The fastest of three passes: other work on the machine only ever slows a pass down.
template <typename F>
double ns_per_op(F&& body) {
    double best = 0;
    for (int pass = 0; pass < 3; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        const auto t1 = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / kOps;
        if (pass == 0 || ns < best) best = ns;
    }
    return best;
}

struct Region {
    const char* name;
    uint32_t base, mask;
    bool fast_goal;    // reads held to the 2 ns goal
    bool stores;       // the region takes stores
    bool byte_stores;  // ... of single bytes (video memory drops or doubles them)
};

struct Row {
    double r8 = -1, r16 = -1, r32 = -1, w8 = -1, w16 = -1, w32 = -1;
};

volatile uint32_t g_sink;

// The loads and stores translated code makes (inline, with the entry point as fallback).
Row inline_row(const Region& c) {
    Row r;
    uint32_t acc = 0;
    // The loop's bounds in locals, so that each pass is the access and little else.
    const uint32_t n = kOps, base = c.base, mask = c.mask;
    r.r8 = ns_per_op([&] {
        for (uint32_t i = 0; i < n; ++i) acc += pm_rd8(base + ((i * 1) & mask));
    });
    r.r16 = ns_per_op([&] {
        for (uint32_t i = 0; i < n; ++i) acc += pm_ldrh(base + ((i * 2) & mask));
    });
    r.r32 = ns_per_op([&] {
        for (uint32_t i = 0; i < n; ++i) acc += pm_ldr(base + ((i * 4) & mask));
    });
    if (c.stores) {
        if (c.byte_stores)
            r.w8 = ns_per_op([&] {
                for (uint32_t i = 0; i < n; ++i) pm_strb(0x08000000u, base + (i & mask), i);
            });
        r.w16 = ns_per_op([&] {
            for (uint32_t i = 0; i < n; ++i) pm_strh(0x08000000u, base + ((i * 2) & mask), i);
        });
        r.w32 = ns_per_op([&] {
            for (uint32_t i = 0; i < n; ++i) pm_str(0x08000000u, base + ((i * 4) & mask), i);
        });
    }
    g_sink = g_sink + acc;
    return r;
}

// The out-of-line bus entry points.
Row entry_row(const Region& c) {
    Row r;
    uint32_t acc = 0;
    // The loop's bounds in locals, so that each pass is the access and little else.
    const uint32_t n = kOps, base = c.base, mask = c.mask;
    r.r8 = ns_per_op([&] {
        for (uint32_t i = 0; i < n; ++i) acc += bus_read_u8(base + ((i * 1) & mask));
    });
    r.r16 = ns_per_op([&] {
        for (uint32_t i = 0; i < n; ++i) acc += bus_read_u16(base + ((i * 2) & mask));
    });
    r.r32 = ns_per_op([&] {
        for (uint32_t i = 0; i < n; ++i) acc += bus_read_u32(base + ((i * 4) & mask));
    });
    if (c.stores) {
        if (c.byte_stores)
            r.w8 = ns_per_op([&] {
                for (uint32_t i = 0; i < n; ++i) bus_write_u8(base + (i & mask), i);
            });
        r.w16 = ns_per_op([&] {
            for (uint32_t i = 0; i < n; ++i) bus_write_u16(base + ((i * 2) & mask), i);
        });
        r.w32 = ns_per_op([&] {
            for (uint32_t i = 0; i < n; ++i) bus_write_u32(base + ((i * 4) & mask), i);
        });
    }
    g_sink = g_sink + acc;
    return r;
}

void cell(double v) {
    if (v < 0) std::printf("  %8s", "-");
    else std::printf("  %8.2f", v);
}

void print_row(const char* what, const Region& c, const Row& r) {
    std::printf("%-8s %-7s", what, c.name);
    for (double v : {r.r8, r.r16, r.r32, r.w8, r.w16, r.w32}) cell(v);
    if (c.fast_goal && what[0] == 'i') {
        const double worst = std::max({r.r8, r.r16, r.r32});
        std::printf("   reads %s 2 ns", worst <= 2.0 ? "<=" : "> ");
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) kOps = static_cast<uint32_t>(std::max(1L, std::atol(argv[1])));
    auto bus = std::make_unique<gba::GbaBus>();
    auto ppu = std::make_unique<gba::GbaPpu>();
    std::vector<uint8_t> rom(8u << 20, 0x5A);
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    bus->matrix.configure(rom.data(), rom.size());
    bus->io.bus = bus.get();
    bus->io.ppu = ppu.get();
    pelmarine::set_active_bus(bus.get());
    pelmarine::set_active_ppu(ppu.get());
    runtime_init(bus.get());

    const Region regions[] = {
        {"ewram", 0x02000000, 0x3FFFF, true, true, true},  {"iwram", 0x03000000, 0x7FFF, true, true, true},
        {"palette", 0x05000000, 0x3FF, true, true, false}, {"vram", 0x06000000, 0xFFFF, true, true, false},
        {"oam", 0x07000000, 0x3FF, true, true, false},     {"rom", 0x08001000, 0x7FFFF, true, false, false},
        {"io", 0x04000000, 0x1F, false, false, false},
    };
    std::printf("ns per access (goal: reads of RAM, palette, VRAM, OAM and cartridge at most 2 ns inline)\n");
    std::printf("%-8s %-7s  %8s  %8s  %8s  %8s  %8s  %8s\n", "path", "region", "read8", "read16", "read32", "write8",
                "write16", "write32");
    for (const Region& c : regions) print_row("inline", c, inline_row(c));
    for (const Region& c : regions) print_row("entry", c, entry_row(c));

    runtime_shutdown();
    pelmarine::set_active_bus(nullptr);
    pelmarine::set_active_ppu(nullptr);
    return static_cast<int>(g_sink & 0);
}
