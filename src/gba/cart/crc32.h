// CRC-32 (ISO-HDLC / IEEE 802.3, reflected polynomial 0xEDB88320).
#pragma once

#include <cstdint>

namespace gba {

// CRC of size bytes at data; 0 for an empty buffer. "123456789" gives 0xCBF43926.
uint32_t crc32(const uint8_t* data, uint64_t size);

}  // namespace gba
