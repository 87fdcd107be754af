// Unit gba/dma: the four DMA channels. Their registers live in the I/O register file
// (gba/bus/io.h), which holds the channels' state (`DmaState`) and runs immediate, timed and
// sound-FIFO transfers through dma.cpp.
//
// The four DMA channels: register layout, control bits and the state beside the registers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmarine::debug {
struct SnapshotWriter;
struct SnapshotReader;
}  // namespace pelmarine::debug

namespace gba {

// DMA start timings (CNT_H bits 12-13).
enum DmaTiming : int { kDmaImmediate = 0, kDmaVBlank = 1, kDmaHBlank = 2, kDmaSpecial = 3 };

// Special timing is the sound FIFO refill on channels 1 and 2 and the video capture on channel 3,
// which transfers once per line at the line's HBlank start on these lines, then switches itself
// off. On channel 0 it never starts.
inline constexpr uint32_t kDmaCaptureFirstLine = 2;
inline constexpr uint32_t kDmaCaptureLastLine = 161;

// Registers of channel n: SAD, DAD (32-bit), CNT_L (unit count), CNT_H (control).
inline constexpr uint32_t dma_sad_offset(int n) { return 0x0B0u + 12u * static_cast<uint32_t>(n); }
inline constexpr uint32_t dma_dad_offset(int n) { return 0x0B4u + 12u * static_cast<uint32_t>(n); }
inline constexpr uint32_t dma_cnt_l_offset(int n) { return 0x0B8u + 12u * static_cast<uint32_t>(n); }
inline constexpr uint32_t dma_cnt_h_offset(int n) { return 0x0BAu + 12u * static_cast<uint32_t>(n); }

enum : uint16_t {
    kDmaRepeat = 1u << 9,
    kDma32Bit = 1u << 10,
    kDmaIrq = 1u << 14,
    kDmaEnable = 1u << 15,
};

inline constexpr int dma_dst_control(uint16_t cnt_h) { return (cnt_h >> 5) & 3; }
inline constexpr int dma_src_control(uint16_t cnt_h) { return (cnt_h >> 7) & 3; }
inline constexpr int dma_timing(uint16_t cnt_h) { return (cnt_h >> 12) & 3; }

// Units of one transfer: a count of 0 means 0x4000 (0x10000 on channel 3).
inline constexpr uint32_t dma_unit_count(int n, uint16_t cnt_l) {
    return cnt_l ? cnt_l : (n == 3 ? 0x10000u : 0x4000u);
}

// What the channels keep beside their registers.
struct DmaState {
    uint32_t src[4] = {};  // internal address latches: where a timed or sound transfer goes on
    uint32_t dst[4] = {};
    uint64_t runs[4] = {};         // transfers run, per channel
    uint64_t units[4] = {};        // units moved, per channel
    uint32_t stall_cycles = 0;     // bus time of transfers not yet charged to the CPU
    uint32_t busy_cycles[4] = {};  // cycles until a timed transfer of the channel ends

    // Time passes for the running timed transfers.
    void advance(uint32_t cycles) {
        for (uint32_t& b : busy_cycles) b = b > cycles ? b - cycles : 0;
    }

    // The IO_0 payload carries the counters and the address latches apart (the timers sit
    // between them); stall and busy time are not saved.
    void serialize_counters(pelmarine::debug::SnapshotWriter& w) const;
    void deserialize_counters(pelmarine::debug::SnapshotReader& r);
    void serialize_latches(pelmarine::debug::SnapshotWriter& w) const;
    void deserialize_latches(pelmarine::debug::SnapshotReader& r);
    static constexpr size_t counter_bytes() { return sizeof(runs) + sizeof(units); }
    static constexpr size_t latch_bytes() { return sizeof(src) + sizeof(dst); }
};

}  // namespace gba
