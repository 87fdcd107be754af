/*
 * Decodes the fixed fields at the start of a cartridge image, judges them, and searches the image
 * for a save-library string. parse_rom fills one RomHeader and calls detect_save_type for the save
 * fields. The verdict comes last, so a header rejected for its contents still carries its decoded
 * values; only an image that is too short returns with the defaults.
 */
#include "gba/cart/header.h"

#include <cstring>

namespace gba {
namespace {

struct SaveSignature {
    const char* text;
    SaveType type;
};

// Tried in this order at every word-aligned offset.
constexpr SaveSignature kSaveSignatures[] = {
    {"EEPROM_V", SaveType::eeprom},   {"SRAM_F_V", SaveType::sram},       {"SRAM_V", SaveType::sram},
    {"FLASH1M_V", SaveType::flash1m}, {"FLASH512_V", SaveType::flash512}, {"FLASH_V", SaveType::flash512},
};

}  // namespace

const char* save_type_name(SaveType type) {
    switch (type) {
        case SaveType::unknown: return "unknown";
        case SaveType::sram: return "SRAM";
        case SaveType::flash512: return "Flash 64KB (512 Kbit)";
        case SaveType::flash1m: return "Flash 128KB (1 Mbit)";
        case SaveType::eeprom: return "EEPROM";
    }
    return "?";
}

SaveType detect_save_type(const uint8_t* data, uint64_t size, uint32_t* signature_offset, std::string* signature) {
    if (!data || size < 17) return SaveType::unknown;
    // The lowest matching offset wins; table order matters only within one offset. The bound keeps
    // more than 16 bytes from i onwards, enough for each text in the table, so a text that starts
    // in the last 16 bytes is not found.
    for (uint64_t i = 0; i + 16 < size; i += 4) {
        for (const auto& sig : kSaveSignatures) {
            const uint64_t len = std::strlen(sig.text);
            if (i + len < size && std::memcmp(data + i, sig.text, len) == 0) {
                if (signature_offset) *signature_offset = static_cast<uint32_t>(i);
                if (signature) *signature = sig.text;
                return sig.type;
            }
        }
    }
    return SaveType::unknown;
}

RomHeader parse_rom(const uint8_t* data, uint64_t size) {
    RomHeader h;
    if (!data || size < 0xC0) {
        h.error = "rom smaller than header (need at least 0xC0 bytes)";
        return h;
    }
    h.entry_word = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                   (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    h.entry_is_branch = (h.entry_word >> 28) == 0xE && ((h.entry_word >> 25) & 7) == 5;
    if (h.entry_is_branch) {
        int32_t field = static_cast<int32_t>(h.entry_word << 8) >> 8;  // sign-extend 24 bits
        // An ARM branch counts words from its own address plus 8, and the image starts at
        // 0x08000000. Entry word 0xEA00002E has field 0x2E, giving 0xB8 + 0x08000008 = 0x080000C0.
        h.entry_target = static_cast<uint32_t>(field) * 4u + 0x08000008u;
    }

    size_t title_len = 0;
    for (size_t i = 0; i < 12; ++i) {
        uint8_t b = data[0xA0 + i];
        // Zeros and spaces inside the title stay; only the trailing run is cut.
        if (b != 0x00 && b != 0x20) title_len = i + 1;
    }
    h.title.assign(reinterpret_cast<const char*>(data + 0xA0), title_len);
    h.game_code.assign(reinterpret_cast<const char*>(data + 0xAC), 4);
    h.maker_code.assign(reinterpret_cast<const char*>(data + 0xB0), 2);
    h.fixed_byte = data[0xB2];
    h.main_unit_code = data[0xB3];
    h.software_version = data[0xBC];
    h.complement_check = data[0xBD];
    uint32_t sum = 0;
    for (size_t i = 0xA0; i <= 0xBC; ++i) sum += data[i];
    // Unsigned wrap-around leaves the right low byte: a sum of 0x100 gives 0xE7.
    h.complement_computed = static_cast<uint8_t>(0u - sum - 0x19u);
    h.complement_matches = h.complement_check == h.complement_computed;
    int zeros = 0, ones = 0;
    for (size_t i = 0x04; i < 0xA0; ++i) {
        zeros += data[i] == 0x00;
        ones += data[i] == 0xFF;
    }
    // Of these 156 bytes, 141 or more of one value, about 90%, count as blank.
    h.logo_not_blank = zeros < 141 && ones < 141;
    h.save_type = detect_save_type(data, size, &h.save_signature_offset, &h.save_signature);

    // The first failed test supplies the error text. The complement and logo results are only
    // recorded and do not affect valid.
    if (!h.entry_is_branch) {
        h.error = "entry word is not an ARM B/BL";
    } else if (h.fixed_byte != 0x96) {
        h.error = "fixed byte 0xB2 != 0x96";
    } else if (h.main_unit_code != 0) {
        h.error = "main unit code != 0";
    } else {
        h.valid = true;
    }
    return h;
}

}  // namespace gba
