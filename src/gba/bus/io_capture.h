// Capture of guest writes to the I/O registers: a process-wide ring of the last 262,144 writes,
// switched on through PELMARINE_MMIO_CAP or PELMARINE_MMIO_DUMP and read back by the debug
// server and the exit dump.
#pragma once

#include <cstdint>
#include <memory>

namespace gba {

struct MmioCapEntry {
    uint64_t cycle;    // guest_position().cycle at the write
    uint32_t address;  // 0x04000000 + register offset
    uint32_t value;    // zero-extended from its width
    uint32_t size;     // 1, 2 or 4
    uint32_t pc;       // guest pc of the writing instruction
};
static_assert(sizeof(MmioCapEntry) == 24);

bool gba_mmio_cap_enabled();
uint64_t gba_mmio_cap_total();
uint64_t gba_mmio_cap_oldest();
// Copies up to `max` consecutive records from sequence number `start` on (raised to the oldest
// record held) and returns how many; `actual_start` gets the first sequence number copied.
uint64_t gba_mmio_cap_query(uint64_t start, uint64_t max, MmioCapEntry* out, uint64_t& actual_start);

// The enable rule over the two variables' values (null when unset).
bool mmio_cap_enable_rule(const char* cap_value, const char* dump_value);

// Records one write when capture is on; called by the I/O register file.
void mmio_cap_record(uint32_t offset, uint32_t value, uint32_t size);

// The ring itself; the process keeps one instance behind the functions above.
class MmioCaptureRing {
public:
    static constexpr uint64_t kCapacity = 0x40000;

    // Allocates on the first record; a failed allocation drops the write.
    void record(const MmioCapEntry& entry);
    uint64_t total() const { return write_; }
    uint64_t oldest() const { return write_ >= kCapacity ? write_ - kCapacity : 0; }
    bool allocated() const { return ring_ != nullptr; }
    uint64_t query(uint64_t start, uint64_t max, MmioCapEntry* out, uint64_t& actual_start) const;

private:
    std::unique_ptr<MmioCapEntry[]> ring_;
    uint64_t write_ = 0;
};

}  // namespace gba
