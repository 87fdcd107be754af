// Guest memory accesses through the console bus: nanoseconds per access by region and width.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "gba/bus/bus.h"

namespace {

template <typename F>
double ns_per_op(uint32_t ops, F&& body) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / ops;
}

}  // namespace

int main() {
    auto bus = std::make_unique<gba::GbaBus>();
    std::vector<uint8_t> rom(8u << 20, 0x5A);
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    bus->matrix.configure(rom.data(), rom.size());
    bus->io.bus = bus.get();

    constexpr uint32_t kOps = 20'000'000;
    struct Case {
        const char* name;
        uint32_t base, mask;
    } cases[] = {
        {"ewram", 0x02000000, 0x3FFFC}, {"iwram", 0x03000000, 0x7FFC}, {"vram", 0x06000000, 0xFFFC},
        {"rom", 0x08000000, 0x7FFFFC},  {"io", 0x04000000, 0x1FC},
    };
    volatile uint32_t sink = 0;
    for (const auto& c : cases) {
        uint32_t acc = 0;
        const double r32 = ns_per_op(kOps, [&] {
            for (uint32_t i = 0; i < kOps; ++i) acc += bus->read32(c.base + ((i * 4) & c.mask));
        });
        const double r16 = ns_per_op(kOps, [&] {
            for (uint32_t i = 0; i < kOps; ++i) acc += bus->read16(c.base + ((i * 2) & c.mask));
        });
        double w32 = 0;
        if (c.base != 0x08000000 && c.base != 0x04000000) {
            w32 = ns_per_op(kOps, [&] {
                for (uint32_t i = 0; i < kOps; ++i) bus->write32(c.base + ((i * 4) & c.mask), i);
            });
        }
        sink = sink + acc;
        std::printf("%-6s read32 %.2f ns  read16 %.2f ns  write32 %.2f ns\n", c.name, r32, r16, w32);
    }
    return static_cast<int>(sink & 0);
}
