// Unit gba/dma: the four DMA channels. Their registers live in the I/O register file
// (gba/bus/io.h), which runs immediate, timed and sound-FIFO transfers through dma.cpp.
//
// The four DMA channels of the I/O register file: register layout and control bits.
#pragma once

#include <cstdint>

namespace gba {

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

}  // namespace gba
