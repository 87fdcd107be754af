// Unit gba/cart: the cartridge and its devices. header.h reads the image's header and finds its
// save chip kind (save_type.h); save.h is the save memory (SRAM, EEPROM, Flash); gpio.h the GPIO
// port with its devices rtc.h (clock), solar.h and gyro.h; mapper.h the large-cartridge mapper;
// crc32.h the image checksum.
//
// The cartridge header (first 0xC0 bytes of the image) and the save-library signature scan.
#pragma once

#include <cstdint>
#include <string>

#include "gba/cart/save_type.h"

namespace gba {

struct RomHeader {
    uint32_t entry_word = 0;          // bytes 0x00-0x03, little-endian
    uint32_t entry_target = 0;        // where the entry branch jumps; 0 when it is no branch
    bool entry_is_branch = false;     // unconditional ARM B or BL
    std::string title;                // 0xA0-0xAB up to the last byte that is neither 0x00 nor 0x20
    std::string game_code;            // 0xAC-0xAF, raw
    std::string maker_code;           // 0xB0-0xB1, raw
    uint8_t fixed_byte = 0;           // 0xB2, must be 0x96
    uint8_t main_unit_code = 0;       // 0xB3, must be 0
    uint8_t software_version = 0;     // 0xBC
    uint8_t complement_check = 0;     // 0xBD as stored
    uint8_t complement_computed = 0;  // -(sum of 0xA0-0xBC) - 0x19
    bool complement_matches = false;
    bool logo_not_blank = false;  // 0x04-0x9F neither (nearly) all 0x00 nor all 0xFF
    SaveType save_type = SaveType::unknown;
    uint32_t save_signature_offset = 0;
    std::string save_signature;  // the library signature found ("EEPROM_V", ...)
    bool valid = false;
    std::string error;  // why the header is not valid; empty when valid
};

// Parses and checks the header of an image held in memory. Never fails otherwise: the outcome is
// the record's valid flag and error text.
RomHeader parse_rom(const uint8_t* data, uint64_t size);

// Scans the image (word-aligned offsets) for a save-library signature. On a find, stores the
// offset and the signature text through the non-null out-parameters; otherwise leaves them alone
// and answers SaveType::unknown.
SaveType detect_save_type(const uint8_t* data, uint64_t size, uint32_t* signature_offset = nullptr,
                          std::string* signature = nullptr);

}  // namespace gba
