// Flash save chip: the unlock/command protocol at offsets 0x5555 and 0x2AAA, chip and sector
// erase, byte program, ID mode and 64 KB bank select.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gba/cart/save.h"

namespace gba {
namespace {

// While this is on, flash_read answers 0xFF and flash_write ignores everything, as if no chip were
// there. The variable is looked up once per process.
bool flash_dumb() {
    static const bool on = std::getenv("PELMARINE_FLASH_DUMB") != nullptr;
    return on;
}

bool flash_log_on() {
    static const bool on = std::getenv("PELMARINE_FLASH_LOG") != nullptr;
    return on;
}

// Shared by all GbaSave objects; logging stops after 32 lines in total.
unsigned s_flash_write_logs = 0;  // process-wide, never reset

}  // namespace

void GbaSave::configure_flash(uint64_t size) {
    flash_present = 1;
    dirty = 0;
    if (size == kFlashBankSize) {
        flash_size = kFlashBankSize;
        flash_bank_count = 1;
        flash_device_id = 0x1C;
    } else {
        flash_size = 2 * kFlashBankSize;
        flash_bank_count = 2;
        flash_device_id = 0x09;
    }
    flash_manufacturer_id = 0xC2;
    if (const char* ids = std::getenv("PELMARINE_FLASH_ID")) {
        unsigned mfr = 0, dev = 0;
        // Both hexadecimal numbers are needed, as in "C2/1C"; otherwise the IDs chosen by size
        // stay. The override changes only what ID mode reports, not size or bank count.
        if (std::sscanf(ids, "%x/%x", &mfr, &dev) == 2) {
            flash_manufacturer_id = static_cast<uint8_t>(mfr);
            flash_device_id = static_cast<uint8_t>(dev);
        }
    }
    flash_bank = 0;
    flash_state = 0;
    flash_id_mode = 0;
    flash.assign(flash_size, 0xFF);
}

bool GbaSave::load_flash_bytes(const uint8_t* data, size_t length) {
    if (!flash_present || (!data && length) || length > flash_size) return false;
    flash.assign(flash_size, 0xFF);
    if (length) std::copy(data, data + length, flash.begin());
    dirty = 0;
    // A new image also puts the command protocol back to its start, so a half-entered command or
    // ID mode cannot carry over into it.
    flash_bank = 0;
    flash_state = 0;
    flash_id_mode = 0;
    return true;
}

std::vector<uint8_t> GbaSave::flash_bytes() const {
    if (!flash_present) return {};
    return flash;
}

uint8_t GbaSave::flash_read(uint32_t offset) const {
    if (!flash_present || flash_dumb()) return 0xFF;
    const uint32_t off = offset & 0xFFFF;
    // In ID mode the contents are hidden: offsets 0 and 1 give the two IDs, in either bank.
    if (flash_id_mode) {
        if (off == 0) return flash_manufacturer_id;
        if (off == 1) return flash_device_id;
        return 0xFF;
    }
    // Only 64 KiB is visible at a time, so the bank selects the half: bank 1, offset 0x0010 is
    // byte 0x10010.
    const uint64_t idx = static_cast<uint64_t>(flash_bank) * kFlashBankSize + off;
    return idx < flash.size() ? flash[idx] : 0xFF;
}

// Advances the command state by one guest write. Each command opens with 0xAA at 0x5555 and 0x55
// at 0x2AAA. A byte program then runs through states 0, 1, 2, 6 and back to 0; an erase repeats
// the opening and runs 0, 1, 2, 3, 4, 5, 0.
void GbaSave::flash_write(uint32_t offset, uint8_t value) {
    if (!flash_present || flash_dumb()) return;
    const uint32_t off = offset & 0xFFFF;
    if (flash_log_on() && s_flash_write_logs < 32) {
        ++s_flash_write_logs;
        std::fprintf(stderr, "flash_write off=%04X val=%02X state=%d\n", off, value, flash_state);
    }
    // 0xF0 abandons a command and leaves ID mode. State 6 is exempt because the write there
    // carries the byte to program, and 0xF0 is valid data.
    if (value == 0xF0 && flash_state != 6) {
        flash_state = 0;
        flash_id_mode = 0;
        return;
    }
    const uint64_t bank_base = static_cast<uint64_t>(flash_bank) * kFlashBankSize;
    // Any write that does not fit the current state leaves this at 0, so a broken sequence must
    // start over from the first unlock write.
    uint8_t next = 0;
    switch (flash_state) {
        case 0:
            if (value == 0xAA && off == 0x5555) next = 1;
            break;
        case 1:
            if (value == 0x55 && off == 0x2AAA) next = 2;
            break;
        case 2:
            if (off == 0x5555) {
                if (value == 0x80) next = 3;
                else if (value == 0x90) flash_id_mode = 1;
                else if (value == 0xA0) next = 6;
                else if (value == 0xB0) next = 7;
            }
            break;
        case 3:
            if (value == 0xAA && off == 0x5555) next = 4;
            break;
        case 4:
            if (value == 0x55 && off == 0x2AAA) next = 5;
            break;
        case 5:
            if (value == 0x10 && off == 0x5555) {
                std::fill(flash.begin(), flash.end(), 0xFF);
                dirty = 1;
            } else if (value == 0x30) {
                // A sector is 4 KiB of the current bank, and any offset inside it will do: bank 1
                // with offset 0x3ABC erases 0x13000 to 0x13FFF. The chip erase above clears both
                // banks instead.
                const uint64_t start = std::min<uint64_t>(bank_base + (off & 0xF000), flash.size());
                const uint64_t end = std::min<uint64_t>(start + 0x1000, flash.size());
                std::fill(flash.begin() + start, flash.begin() + end, 0xFF);
                dirty = 1;
            }
            break;
        case 6: {
            const uint64_t idx = bank_base + off;
            if (idx < flash.size() && flash[idx] != value) {
                flash[idx] = value;
                dirty = 1;
            }
            break;
        }
        // With two banks only bit 0 of the value counts, so 3 selects bank 1. A one-bank chip
        // stays at bank 0.
        case 7: flash_bank = flash_bank_count > 1 ? static_cast<uint8_t>(value & (flash_bank_count - 1)) : 0; break;
        default: break;
    }
    flash_state = next;
}

}  // namespace gba
