// Two diagnostics of the guest's memory activity: the memory change trace, which compares the
// guest's memories with a shadow copy once per frame and writes one JSON line per changed byte
// (PELMARINE_WRAM_TRACE, with the address window PELMARINE_WRAM_TRACE_LO/_HI), and the dump of
// the I/O write capture ring as CSV at shut-down (PELMARINE_MMIO_DUMP).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gba {
class GbaBus;
}

namespace pelmarine {

class MemoryTrace {
public:
    MemoryTrace() = default;
    ~MemoryTrace();
    MemoryTrace(const MemoryTrace&) = delete;
    MemoryTrace& operator=(const MemoryTrace&) = delete;

    // Opens the trace file and watches the bus's memories that overlap the window; does nothing
    // when PELMARINE_WRAM_TRACE is unset.
    void setup_from_env(const gba::GbaBus& bus);
    // Opens `path` with the given window (tests; the environment set-up ends here).
    bool open(const std::string& path, uint32_t low, uint32_t high, const gba::GbaBus& bus);
    // Watches one memory when it overlaps the window.
    void add_region(uint32_t base, const uint8_t* live, uint64_t length);
    // One step: a line per byte changed since the last step (none on the first), then flushed.
    void step();
    bool active() const { return file_ != nullptr; }

private:
    struct Region {
        uint32_t base;
        const uint8_t* live;
        uint64_t length;
        std::vector<uint8_t> shadow;
    };
    std::FILE* file_ = nullptr;
    uint32_t low_ = 0, high_ = 0xFFFFFFFFu;
    std::vector<Region> regions_;
    bool primed_ = false;
    uint64_t frame_ = 0;
};

// Writes the I/O write capture ring to the PELMARINE_MMIO_DUMP file as CSV (nothing when unset).
void write_mmio_capture_dump();
// The same into `path`; false when the file cannot be opened.
bool write_mmio_capture_csv(const std::string& path);

}  // namespace pelmarine
