// Serial EEPROM: requests are clocked in one bit per access (normally by DMA to 0x0D000000), the
// 68-bit answer of a read is clocked out the same way.
#include <algorithm>
#include <cstdio>

#include "gba/cart/save.h"

namespace gba {

void GbaSave::configure_eeprom(uint64_t size) {
    eeprom_present = 1;
    eeprom_size_from_game = 0;
    dirty = 0;
    const bool in_range = size >= 1 && size <= kEepromCapacity;
    eeprom_size = in_range ? size : kEepromCapacity;
    // The address width follows from the requested size: 512 bytes gives 6 bits and mask 63 (64
    // blocks of 8 bytes), 8,192 bytes gives 14 bits and mask 1023. A size of 0 or above 8,192 ends
    // up with the same settings as 8,192.
    eeprom_addr_bits = (size >= 1 && size <= 512) ? 6 : 14;
    eeprom_block_mask = in_range ? static_cast<uint32_t>(size) / 8u - 1u : 1023u;
    eeprom.fill(0xFF);
    eeprom_reset_protocol();
    // Done separately because eeprom_reset_protocol leaves the read address alone.
    read_byte_addr = 0;
}

void GbaSave::configure_eeprom_sized_by_game() {
    configure_eeprom(kEepromCapacity);
    // Must follow the call above, which clears this flag.
    eeprom_size_from_game = 1;
}

void GbaSave::eeprom_request_stream(uint32_t units) {
    if (!eeprom_present || !eeprom_size_from_game) return;
    uint32_t width = 0;
    // A read request is two request bits, the address and a stop bit; a write adds 64 data bits.
    // So 9 or 73 units mean 6-bit addresses, 17 or 81 mean 14-bit ones.
    if (units == 6 + 3 || units == 6 + 67) width = 6;
    else if (units == 14 + 3 || units == 14 + 67) width = 14;
    if (!width) return;
    // Cleared once a width is found, so later transfers of any length cannot resize the chip.
    eeprom_size_from_game = 0;
    eeprom_size = width == 6 ? 512 : kEepromCapacity;
    eeprom_addr_bits = width;
    eeprom_block_mask = width == 6 ? 63u : 1023u;
    std::fprintf(
        stderr,
        "[gba:bus] EEPROM size not configured: the game's first request of %u bits means %u bytes (%u-bit addresses)\n",
        units, static_cast<unsigned>(eeprom_size), width);
}

bool GbaSave::load_eeprom_bytes(const uint8_t* data, size_t length) {
    if (!eeprom_present || (!data && length) || length > eeprom_size || length > kEepromCapacity) return false;
    eeprom.fill(0xFF);
    if (length) std::copy(data, data + length, eeprom.begin());
    dirty = 0;
    eeprom_reset_protocol();
    read_byte_addr = 0;
    return true;
}

std::vector<uint8_t> GbaSave::eeprom_bytes() const {
    if (!eeprom_present) return {};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(eeprom_size, kEepromCapacity));
    return std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + n);
}

void GbaSave::eeprom_reset_protocol() {
    eeprom_bit_count = 0;
    read_pending = 0;
    read_bit_index = 0;
}

// Collects the address bits from position 2 on, highest first; bits not yet received count as 0.
// With 6-bit addresses, 000101 gives block 5, byte address 40. With 14-bit addresses and mask 1023
// the top four bits drop out, so block 1029 also becomes 5.
uint32_t GbaSave::command_address() const {
    uint32_t block = 0;
    for (uint32_t i = 0; i < eeprom_addr_bits; ++i) {
        const uint32_t pos = 2 + i;
        const uint32_t bit = pos < eeprom_bit_count ? eeprom_bits[pos] : 0;
        block = (block << 1) | bit;
    }
    return block & eeprom_block_mask;
}

uint32_t GbaSave::finish_eeprom_read() {
    // Has to be taken before the bit count is zeroed below, since command_address treats bits past
    // the count as 0.
    const uint32_t addr = command_address() * 8u;
    read_pending = 1;
    read_bit_index = 0;
    read_byte_addr = addr;
    eeprom_bit_count = 0;
    return addr;
}

void GbaSave::finish_eeprom_write() {
    const uint64_t addr = static_cast<uint64_t>(command_address()) * 8u;
    // Data begins right after the address: position 8 with 6-bit addresses, 16 with 14-bit ones.
    // Each byte is assembled highest bit first.
    const uint32_t data_start = 2 + eeprom_addr_bits;
    const uint64_t limit = std::min<uint64_t>(eeprom_size, kEepromCapacity);
    for (uint32_t k = 0; k < 8; ++k) {
        uint8_t byte = 0;
        for (uint32_t b = 0; b < 8; ++b) {
            const uint32_t pos = data_start + k * 8 + b;
            byte = static_cast<uint8_t>((byte << 1) | (pos < eeprom_bit_count ? eeprom_bits[pos] : 0));
        }
        // Bytes beyond the end of the chip are dropped one by one, without refusing the rest of
        // the block.
        if (addr + k < limit) {
            uint8_t& stored = eeprom[addr + k];
            if (stored != byte) {
                stored = byte;
                dirty = 1;
            }
        }
    }
    eeprom_reset_protocol();
}

void GbaSave::eeprom_write_bit(uint32_t value) {
    if (!eeprom_present) return;
    if (eeprom_bit_count >= eeprom_bits.size()) eeprom_bit_count = 0;  // cannot happen with width 6 or 14
    eeprom_bits[eeprom_bit_count++] = static_cast<uint8_t>(value & 1);
    const uint32_t n = eeprom_bit_count;
    if (n < 2) return;
    // A request starts with a 1. A leading 0 is noticed when the second bit arrives, and both bits
    // are then discarded.
    if (eeprom_bits[0] == 0) {
        eeprom_reset_protocol();
        return;
    }
    const uint32_t w = eeprom_addr_bits;
    if (eeprom_bits[1] == 1) {
        // The request is acted on the moment its stop bit arrives; the stop bit's value is not
        // examined.
        if (n == w + 3) finish_eeprom_read();
    } else {
        if (n == w + 67) finish_eeprom_write();
    }
    if (eeprom_bit_count >= eeprom_bits.size()) eeprom_reset_protocol();
}

uint16_t GbaSave::eeprom_read_bit() {
    // With no answer waiting the line reads 1.
    if (!eeprom_present || !read_pending) return 1;
    const uint32_t i = read_bit_index;
    if (i > 67) {
        read_pending = 0;
        read_bit_index = 0;
        return 1;
    }
    uint16_t bit = 0;
    // The answer opens with four 0 bits, then 64 data bits, highest bit first. Index 4 is bit 7 of
    // the first byte, index 12 is bit 7 of the second, index 67 is bit 0 of the eighth.
    if (i >= 4) {
        const uint32_t j = i - 4;
        const uint64_t addr = static_cast<uint64_t>(read_byte_addr) + j / 8;
        if (addr < eeprom_size && addr < kEepromCapacity) bit = (eeprom[addr] >> (7 - j % 8)) & 1;
    }
    read_bit_index = i + 1;
    // The last bit ends the answer here, so the following read returns the idle 1.
    if (read_bit_index > 67) {
        read_pending = 0;
        read_bit_index = 0;
    }
    return bit;
}

}  // namespace gba
