// Live music-driver dump over the bus's memory arrays (no bus accesses, so no side effects).
#include "gba/bus/bus.h"
#include "gba/apu/mp2k.h"

namespace gba {

void mp2k_dump_live(const GbaBus& bus, std::string& out) {
    const MemView view{bus.rom,         static_cast<size_t>(bus.rom_size), bus.ewram, sizeof bus.ewram, bus.iwram,
                       sizeof bus.iwram};
    mp2k_dump_live(view, out);
}

}  // namespace gba
