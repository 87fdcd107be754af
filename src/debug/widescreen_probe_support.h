// What the two widescreen probes share: environment numbers and switches, side-effect-free guest
// reads of work RAM, video memory and the I/O registers, report closing, and each probe's reset.
// Internal to the probes (widescreen_provenance.cpp, widescreen_sidecar.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gba/bus/bus.h"

namespace pelmarine::ws_probe {

using gba::GbaBus;

inline uint32_t env_number(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return 0;
    return static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
}

// A switch: on when the variable's first character exists and is not '0'.
inline bool env_switch(const char* name, bool* present) {
    const char* v = std::getenv(name);
    *present = v != nullptr;
    return v && v[0] != '\0' && v[0] != '0';
}

// Side-effect-free guest reads from EWRAM, IWRAM and VRAM; anything else reads as 0.
inline uint8_t* ram_span(GbaBus* bus, uint32_t address, uint32_t size) {
    struct Region {
        uint32_t base, size;
        uint8_t* data;
    } regions[] = {{0x02000000, GbaBus::kEwramSize, bus->ewram},
                   {0x03000000, GbaBus::kIwramSize, bus->iwram},
                   {0x06000000, GbaBus::kVramSize, bus->vram}};
    for (const Region& r : regions)
        if (address >= r.base && address - r.base <= r.size - size) return r.data + (address - r.base);
    return nullptr;
}

inline uint16_t rd16(GbaBus* bus, uint32_t address) {
    const uint8_t* p = ram_span(bus, address, 2);
    return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
}

inline uint32_t rd32(GbaBus* bus, uint32_t address) {
    return uint32_t{rd16(bus, address)} | uint32_t{rd16(bus, address + 2)} << 16;
}

inline bool in_iwram(uint32_t address, uint32_t size) {
    return address >= 0x03000000 && address - 0x03000000 <= GbaBus::kIwramSize - size;
}

inline uint32_t iwram32(GbaBus* bus, uint32_t address) { return in_iwram(address, 4) ? rd32(bus, address) : 0; }
inline uint16_t iwram16(GbaBus* bus, uint32_t address) { return in_iwram(address, 2) ? rd16(bus, address) : 0; }

inline uint16_t io16(GbaBus* bus, uint32_t off) {
    return static_cast<uint16_t>(bus->io.regs[off] | bus->io.regs[off + 1] << 8);
}

inline int floor_div8(int64_t v) { return static_cast<int>(v >= 0 ? v / 8 : -((-v + 7) / 8)); }

// Closes a report; a write or close error is reported and makes the report fail.
bool finish_report(FILE* f, const char* path, const char* who);

// Disarm a probe and clear its state.
void reset_provenance();
void reset_sidecar();

}  // namespace pelmarine::ws_probe
