/*
 * Keeps the latest I/O register writes in one process-wide ring for debugging. Each recorded write
 * is stamped with the guest's cycle and pc, and the running count of stored writes doubles as the
 * sequence number by which queries address them. The enable switch gates recording, so with
 * capture off the ring is never allocated and its total stays 0.
 */
#include "gba/bus/io_capture.h"

#include <cstdlib>
#include <new>

#include "gba/bus/guest_position.h"

namespace gba {

namespace {

MmioCaptureRing g_mmio_ring;

bool compute_enabled() {
    return mmio_cap_enable_rule(std::getenv("PELMARINE_MMIO_CAP"), std::getenv("PELMARINE_MMIO_DUMP"));
}

}  // namespace

bool mmio_cap_enable_rule(const char* cap_value, const char* dump_value) {
    // A value such as "01" counts as off here because just the first character is tested; a
    // non-empty dump value still enables capture.
    if (cap_value && cap_value[0] != '\0' && cap_value[0] != '0') return true;
    return dump_value && dump_value[0] != '\0';
}

bool gba_mmio_cap_enabled() {
    // The environment is read on the first call, so later changes to the variables have no effect.
    static const bool enabled = compute_enabled();
    return enabled;
}

void MmioCaptureRing::record(const MmioCapEntry& entry) {
    if (!ring_) {
        ring_.reset(new (std::nothrow) MmioCapEntry[kCapacity]());
        if (!ring_) return;
    }
    // The mask acts as a modulo because the capacity is a power of two: sequence number 0x40001
    // lands in slot 1, replacing record 1.
    ring_[write_ & (kCapacity - 1)] = entry;
    ++write_;
}

uint64_t MmioCaptureRing::query(uint64_t start, uint64_t max, MmioCapEntry* out, uint64_t& actual_start) const {
    actual_start = start;
    if (!ring_ || max == 0 || out == nullptr) return 0;
    const uint64_t total = write_;
    const uint64_t first = start < oldest() ? oldest() : start;
    actual_start = first;
    if (first >= total) return 0;
    // Comparing against the remainder avoids computing first + max, which could overflow for a
    // huge max.
    const uint64_t n = max < total - first ? max : total - first;
    for (uint64_t i = 0; i < n; ++i) out[i] = ring_[(first + i) & (kCapacity - 1)];
    return n;
}

void mmio_cap_record(uint32_t offset, uint32_t value, uint32_t size) {
    if (!gba_mmio_cap_enabled()) return;
    const GuestPosition at = guest_position();
    g_mmio_ring.record(MmioCapEntry{at.cycle, 0x04000000u + offset, value, size, at.pc});
}

uint64_t gba_mmio_cap_total() { return g_mmio_ring.total(); }

uint64_t gba_mmio_cap_oldest() { return gba_mmio_cap_enabled() ? g_mmio_ring.oldest() : 0; }

uint64_t gba_mmio_cap_query(uint64_t start, uint64_t max, MmioCapEntry* out, uint64_t& actual_start) {
    if (!gba_mmio_cap_enabled()) {
        actual_start = start;
        return 0;
    }
    return g_mmio_ring.query(start, max, out, actual_start);
}

}  // namespace gba
