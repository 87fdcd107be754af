// The high-level BIOS services behind the SWI hook, written against a small guest-memory
// interface so that one code path serves the runtime (through its bus entry points) and the
// unit tests. The machine only offers them; the runtime's SWI hook (runtime/bios_hle.h), which
// owns the guest registers and the bus entry points, calls them.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

namespace gba::hle {

// Guest memory as the services see it: 8-, 16- and 32-bit accesses at addresses passed exactly
// as computed (unaligned ones included); reads are zero-extended.
class GuestMemory {
public:
    virtual ~GuestMemory() = default;
    virtual uint32_t read8(uint32_t address) = 0;
    virtual uint32_t read16(uint32_t address) = 0;
    virtual uint32_t read32(uint32_t address) = 0;
    virtual void write8(uint32_t address, uint32_t value) = 0;
    virtual void write16(uint32_t address, uint32_t value) = 0;
    virtual void write32(uint32_t address, uint32_t value) = 0;
    // Long services call this every few elements with the cycles owed so far. The runtime's
    // memory charges them (leaving 0 owed) and answers false once play has ended, so that an
    // absurd count ends with the frame limit; by default nothing is charged and the service
    // reports every cycle in its result.
    virtual bool pay(uint64_t& owed) {
        (void)owed;
        return true;
    }
};

// Performs SWI `swi` on r0-r3 of `cpu` and memory `mem`. Returns false, with nothing changed,
// for a number this layer does not serve; otherwise true with the cycles the call costs.
bool run_service(uint32_t swi, ArmCpuState& cpu, GuestMemory& mem, uint32_t& cycles);

// A service whose cost reaches this many cycles (a frame's worth) pays what it owes and goes on
// paying in such chunks, so that play can end within it; shorter calls pay once, at the end.
inline constexpr uint64_t kPayChunkCycles = 280896;

// Cycles handed to runtime_tick are 32-bit; a larger cost (only from absurd counts) saturates.
inline uint32_t saturate_cycles(uint64_t cycles) {
    return cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(cycles);
}

// The checksum the retail BIOS reports for itself (SWI 0x0D).
inline constexpr uint32_t kRetailBiosChecksum = 0xBAAE187Fu;

// Decompressors and unpackers (hle_decompress.cpp), called by run_service. Each returns
// its cycle cost.
uint32_t bit_unpack(ArmCpuState& cpu, GuestMemory& mem);
uint32_t lz77(ArmCpuState& cpu, GuestMemory& mem, bool halfwords);
uint32_t huffman(ArmCpuState& cpu, GuestMemory& mem);
uint32_t run_length(ArmCpuState& cpu, GuestMemory& mem, bool halfwords);
uint32_t diff8(ArmCpuState& cpu, GuestMemory& mem, bool halfwords);
uint32_t diff16(ArmCpuState& cpu, GuestMemory& mem);

}  // namespace gba::hle
