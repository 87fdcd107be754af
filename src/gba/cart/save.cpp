// Save chip configuration, save images, SRAM access and the SAV0 snapshot payload. The EEPROM and
// Flash protocols live in save_eeprom.cpp and save_flash.cpp.
#include "gba/cart/save.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gba {
namespace {

// The variable is looked up on the first call and the answer kept, so setting it later in the run
// has no effect. Its presence alone turns the log on, whatever its value.
bool save_log_on() {
    static const bool on = std::getenv("PELMARINE_SAVE_LOG") != nullptr;
    return on;
}

// Shared by all GbaSave objects, so the limit of 40 lines holds for the whole process and not for
// each chip.
unsigned s_sram_write_logs = 0;  // process-wide, never reset

}  // namespace

// The array has no initializer in the class, so without this fill its bytes would be indeterminate
// until the EEPROM is configured.
GbaSave::GbaSave() { eeprom.fill(0xFF); }

void GbaSave::configure_sram(uint64_t size) {
    sram_present = 1;
    sram_size = (size == 32768 || size == 65536) ? size : 32768;
    sram.assign(sram_size, 0xFF);
    // The flag is shared by all kinds, so configuring SRAM also forgets a change recorded for
    // EEPROM or Flash.
    dirty = 0;
    if (save_log_on()) std::fprintf(stderr, "configure_sram bytes=%zu\n", static_cast<size_t>(sram_size));
}

bool GbaSave::load_sram_bytes(const uint8_t* data, size_t length) {
    // All refusals come before the first change, so a rejected image leaves contents and dirty as
    // they were. Null data with length 0 passes and gives a chip full of 0xFF.
    if (!sram_present || (!data && length) || length > sram_size) return false;
    sram.assign(sram_size, 0xFF);
    if (length) std::memcpy(sram.data(), data, length);
    dirty = 0;
    return true;
}

std::vector<uint8_t> GbaSave::sram_bytes() const {
    if (!sram_present) return {};
    return sram;
}

uint8_t GbaSave::sram_read(uint32_t offset) const {
    if (sram.empty()) return 0xFF;
    // Offsets past the end wrap around: on a 32,768-byte chip offset 0x8005 reads byte 5, while on
    // a 65,536-byte chip it is a byte of its own. The empty test above also keeps the modulo from
    // dividing by zero.
    return sram[offset % sram.size()];
}

void GbaSave::sram_write(uint32_t offset, uint8_t value) {
    if (save_log_on() && s_sram_write_logs < 40) {
        ++s_sram_write_logs;
        std::fprintf(stderr, "sram_write off=%06X val=%02X\n", offset, value);
    }
    if (sram.empty()) return;
    uint8_t& b = sram[offset % sram.size()];
    // Only a real change marks the save dirty, so a game that rewrites the same bytes causes no
    // flush.
    if (b != value) {
        b = value;
        dirty = 1;
    }
}

// ---------------------------------------------------------------------------------------------
// SAV0 payload

namespace {

// A decoded SAV0 payload, checked before anything of the chip changes.
struct Sav0 {
    uint8_t eeprom_present = 0;
    uint8_t dirty = 0;
    uint64_t eeprom_size = 0;
    uint32_t eeprom_addr_bits = 0;
    uint32_t eeprom_block_mask = 0;
    std::array<uint8_t, GbaSave::kEepromCapacity> eeprom{};
    // Its length stands for eeprom_bit_count, which has no field of its own in the payload.
    std::vector<uint8_t> bits;
    uint8_t read_pending = 0;
    uint32_t read_byte_addr = 0;
    uint32_t read_bit_index = 0;

    // Stays false when the payload ends after the EEPROM fields; deserialize then leaves the Flash
    // members alone. has_sram works the same way for the last section.
    bool has_flash = false;
    uint8_t flash_present = 0;
    uint64_t flash_size = 0;
    uint32_t flash_bank_count = 0;
    uint8_t manufacturer = 0;
    uint8_t device = 0;
    uint8_t state = 0;
    uint8_t id_mode = 0;
    uint8_t bank = 0;
    std::vector<uint8_t> flash;

    bool has_sram = false;
    uint8_t sram_present = 0;
    uint64_t sram_size = 0;
    std::vector<uint8_t> sram;
};

// Returns false in every case, so a check can record its reason and leave in one statement. A null
// error just drops the text.
bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// Reads the fields in exactly the order serialize writes them, in three sections: EEPROM, Flash,
// SRAM. A payload may stop after any section, but not inside one. Only s and the reader are
// touched, so a refusal at any point costs the chip nothing.
bool parse_sav0(pelmarine::debug::SnapshotReader& r, Sav0& s, std::string* error) {
    s.eeprom_present = r.flag();
    s.dirty = r.flag();
    s.eeprom_size = r.u64();
    s.eeprom_addr_bits = r.u32();
    s.eeprom_block_mask = r.u32();
    r.bytes(s.eeprom.data(), s.eeprom.size());
    if (!r.block(s.bits, GbaSave::kEepromMaxBits)) return fail(error, "SAV0: EEPROM bit buffer too long or cut short");
    s.read_pending = r.flag();
    s.read_byte_addr = r.u32();
    s.read_bit_index = r.u32();
    // The fixed-size reads above are not tested one by one; this test covers them all and has to
    // come before any of their values is judged.
    if (!r.ok) return fail(error, "SAV0: payload cut short in the EEPROM fields");

    if (s.eeprom_size > GbaSave::kEepromCapacity) return fail(error, "SAV0: EEPROM size above 8192");
    // A read answer has 68 bits, so the index of the next bit runs from 0 to 67.
    if (s.read_bit_index > 67) return fail(error, "SAV0: EEPROM read bit index above 67");
    // A chip that is not present legitimately has size 0 and address width 0, so these limits
    // apply only to a present one.
    if (s.eeprom_present) {
        if (s.eeprom_size < 1) return fail(error, "SAV0: EEPROM size outside 1..8192");
        if (s.eeprom_addr_bits != 6 && s.eeprom_addr_bits != 14)
            return fail(error, "SAV0: EEPROM address width not 6 or 14");
        // The longest request is a write: 73 bits with 6-bit addresses, 81 with 14-bit ones.
        if (s.bits.size() > s.eeprom_addr_bits + 67u) return fail(error, "SAV0: EEPROM bit buffer too long");
        if (s.read_byte_addr >= s.eeprom_size) return fail(error, "SAV0: EEPROM read address outside the chip");
    }
    // command_address and finish_eeprom_write OR each element into a shifted value, so an element
    // above 1 would spill into neighbouring bits.
    for (uint8_t b : s.bits) {
        if (b > 1) return fail(error, "SAV0: EEPROM bit buffer holds a value other than 0 or 1");
    }

    if (r.at_end()) return true;
    s.has_flash = true;
    s.flash_present = r.flag();
    s.flash_size = r.u64();
    s.flash_bank_count = r.u32();
    s.manufacturer = r.u8();
    s.device = r.u8();
    s.state = r.u8();
    s.id_mode = r.flag();
    s.bank = r.u8();
    if (!r.block(s.flash, 2 * GbaSave::kFlashBankSize))
        return fail(error, "SAV0: Flash contents too long or cut short");
    if (!r.ok) return fail(error, "SAV0: payload cut short in the Flash fields");
    if (s.flash_present) {
        if (s.flash_size != GbaSave::kFlashBankSize && s.flash_size != 2 * GbaSave::kFlashBankSize)
            return fail(error, "SAV0: Flash size not 64 or 128 KiB");
        // Together with the bank check below this keeps bank * 64 KiB + offset inside the contents
        // for a 128 KiB chip with two banks.
        if (s.flash.size() != s.flash_size) return fail(error, "SAV0: Flash contents length differs from its size");
        if (s.flash_bank_count != 1 && s.flash_bank_count != 2) return fail(error, "SAV0: Flash bank count not 1 or 2");
        if (s.bank >= s.flash_bank_count) return fail(error, "SAV0: Flash bank not below the bank count");
    }

    if (r.at_end()) return true;
    s.has_sram = true;
    s.sram_present = r.flag();
    s.sram_size = r.u64();
    if (!r.block(s.sram, 65536)) return fail(error, "SAV0: SRAM contents too long or cut short");
    if (!r.ok) return fail(error, "SAV0: payload cut short in the SRAM fields");
    // Tested even when SRAM is absent, which works because an unconfigured chip has size 0 and no
    // contents.
    if (s.sram.size() != s.sram_size) return fail(error, "SAV0: SRAM size differs from its contents length");
    return true;
}

}  // namespace

// The order of these calls is the payload format. A change here needs the same change in
// parse_sav0, or snapshots no longer load.
void GbaSave::serialize(pelmarine::debug::SnapshotWriter& w) const {
    w.u8(eeprom_present);
    w.u8(dirty);
    w.u64(eeprom_size);
    w.u32(eeprom_addr_bits);
    w.u32(eeprom_block_mask);
    w.bytes(eeprom.data(), eeprom.size());
    // Only the bits received so far are written, so a request interrupted halfway resumes at the
    // same bit after a restore.
    w.block(eeprom_bits.data(), std::min<size_t>(eeprom_bit_count, eeprom_bits.size()));
    w.u8(read_pending);
    w.u32(read_byte_addr);
    w.u32(read_bit_index);
    w.u8(flash_present);
    w.u64(flash_size);
    w.u32(flash_bank_count);
    w.u8(flash_manufacturer_id);
    w.u8(flash_device_id);
    w.u8(flash_state);
    w.u8(flash_id_mode);
    w.u8(flash_bank);
    w.block(flash);
    w.u8(sram_present);
    w.u64(sram_size);
    w.block(sram);
}

// The reader is taken by value, so the caller's position stays where it was and the same payload
// can be restored afterwards.
bool GbaSave::check_payload(pelmarine::debug::SnapshotReader r, std::string* error) {
    Sav0 s;
    return parse_sav0(r, s, error);
}

bool GbaSave::deserialize(pelmarine::debug::SnapshotReader& r) {
    // Everything is decoded and checked in this temporary first; members are assigned only after
    // the whole payload has passed.
    Sav0 s;
    if (!parse_sav0(r, s, nullptr)) {
        r.ok = false;
        return false;
    }
    eeprom_present = s.eeprom_present;
    dirty = s.dirty;
    eeprom_size = s.eeprom_size;
    eeprom_addr_bits = s.eeprom_addr_bits;
    eeprom_block_mask = s.eeprom_block_mask;
    eeprom = s.eeprom;
    eeprom_bit_count = static_cast<uint32_t>(s.bits.size());
    // Fits because parse_sav0 caps the block at kEepromMaxBits, the length of this array. Older
    // elements past the new count stay behind, but the count keeps them from being read.
    std::copy(s.bits.begin(), s.bits.end(), eeprom_bits.begin());
    read_pending = s.read_pending;
    read_byte_addr = s.read_byte_addr;
    read_bit_index = s.read_bit_index;
    if (s.has_flash) {
        flash_present = s.flash_present;
        flash_size = s.flash_size;
        flash_bank_count = s.flash_bank_count;
        flash_manufacturer_id = s.manufacturer;
        flash_device_id = s.device;
        flash_state = s.state;
        flash_id_mode = s.id_mode;
        flash_bank = s.bank;
        flash = std::move(s.flash);
    }
    if (s.has_sram) {
        sram_present = s.sram_present;
        sram_size = s.sram_size;
        sram = std::move(s.sram);
    }
    return true;
}

}  // namespace gba
