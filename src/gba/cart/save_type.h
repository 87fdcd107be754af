// The kinds of cartridge save chip, as detected from the cartridge image or named by configuration.
#pragma once

#include <cstdint>

namespace gba {

enum class SaveType : uint32_t {
    unknown = 0,   // none detected
    sram = 1,      // battery-backed SRAM
    flash512 = 2,  // Flash 64 KB (512 Kbit)
    flash1m = 3,   // Flash 128 KB (1 Mbit)
    eeprom = 4,    // serial EEPROM
};

// "unknown", "SRAM", "Flash 64KB (512 Kbit)", "Flash 128KB (1 Mbit)", "EEPROM"; "?" otherwise.
const char* save_type_name(SaveType type);

}  // namespace gba
