// The cartridge save memory: battery-backed SRAM, serial EEPROM and Flash. One object holds all
// three kinds; each kind is switched on only by its configure operation. Unwritten memory reads
// 0xFF. The chips answer at once: no busy time after an EEPROM write or a Flash program/erase.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "debug/snapshot_io.h"
#include "gba/cart/save_type.h"

namespace gba {

class GbaSave {
public:
    static constexpr size_t kEepromCapacity = 8192;
    // Longest EEPROM request: two request bits, 14 address bits, 64 data bits, one stop bit.
    static constexpr size_t kEepromMaxBits = 14 + 67;
    static constexpr uint64_t kFlashBankSize = 0x10000;

    GbaSave();

    // --- Configuration and save images (session driver) ---
    void configure_sram(uint64_t size);    // 32,768 or 65,536; anything else becomes 32,768
    void configure_eeprom(uint64_t size);  // 1..8,192 kept; anything else becomes 8,192
    void configure_flash(uint64_t size);   // exactly 65,536 gives 64 KB; anything else 128 KB
    // An EEPROM whose size no configuration names: it starts as an 8 KiB chip and takes its
    // address width from the first request stream the game sends by DMA (see
    // eeprom_request_stream). Configuring a size with configure_eeprom ends the wait.
    void configure_eeprom_sized_by_game();
    // A DMA transfer of `units` units to the EEPROM window is about to run. While the size is
    // still unknown, a read request of 9 bits or a write of 73 bits makes the chip 512 bytes with
    // 6-bit addresses, 17 or 81 bits an 8 KiB chip with 14-bit addresses (one line on standard
    // error says which); other lengths decide nothing. The stored bytes are kept.
    void eeprom_request_stream(uint32_t units);

    // Load a raw ".sav" image into the chip. Refused (false, nothing changed) when the kind is
    // not present, data is null with a non-zero length, or the image is larger than the chip. A
    // shorter image is accepted; the rest of the chip reads 0xFF.
    bool load_sram_bytes(const uint8_t* data, size_t length);
    bool load_eeprom_bytes(const uint8_t* data, size_t length);
    bool load_flash_bytes(const uint8_t* data, size_t length);

    // The image to write to the save file; empty when that kind is not present.
    std::vector<uint8_t> sram_bytes() const;
    std::vector<uint8_t> eeprom_bytes() const;
    std::vector<uint8_t> flash_bytes() const;

    // --- Guest accesses (bus). SRAM/Flash offsets are relative to 0x0E000000. ---
    uint8_t sram_read(uint32_t offset) const;
    void sram_write(uint32_t offset, uint8_t value);
    uint8_t flash_read(uint32_t offset) const;
    void flash_write(uint32_t offset, uint8_t value);
    void eeprom_write_bit(uint32_t value);  // bit 0 of value is clocked in
    uint16_t eeprom_read_bit();             // 0 or 1

    // EEPROM request steps, usable on their own.
    uint32_t command_address() const;  // masked block number held in the bit buffer
    uint32_t finish_eeprom_read();     // accepts the read request; returns the byte address
    void finish_eeprom_write();        // stores the 64 data bits of a write request

    // --- Snapshot payload "SAV0" ---
    void serialize(pelmarine::debug::SnapshotWriter& w) const;
    // Restores the payload. A payload with short fields or out-of-range chip fields is refused:
    // the reader's ok flag is cleared, false is returned and nothing changes.
    bool deserialize(pelmarine::debug::SnapshotReader& r);
    // Checks a SAV0 payload without changing anything (snapshot preflight). On refusal fills
    // error (when not null) with the reason.
    static bool check_payload(pelmarine::debug::SnapshotReader r, std::string* error = nullptr);

    // --- State (read by the bus and the session driver; the session clears dirty after a flush) ---
    uint8_t sram_present = 0;
    uint64_t sram_size = 0;
    std::vector<uint8_t> sram;

    uint8_t eeprom_present = 0;
    uint8_t dirty = 0;  // one flag for all kinds
    uint64_t eeprom_size = 0;
    uint32_t eeprom_addr_bits = 0;  // 6 or 14
    uint32_t eeprom_block_mask = 0;
    std::array<uint8_t, kEepromCapacity> eeprom;
    std::array<uint8_t, kEepromMaxBits> eeprom_bits{};  // one bit per element, first bit first
    uint32_t eeprom_bit_count = 0;
    uint8_t read_pending = 0;
    uint32_t read_byte_addr = 0;
    uint32_t read_bit_index = 0;
    // The size waits for the game's first request (configure_eeprom_sized_by_game). Session
    // configuration, not chip state: snapshots neither carry nor change it.
    uint8_t eeprom_size_from_game = 0;

    uint8_t flash_present = 0;
    uint64_t flash_size = 0;
    uint32_t flash_bank_count = 1;
    uint8_t flash_manufacturer_id = 0xC2;
    uint8_t flash_device_id = 0x09;
    uint8_t flash_state = 0;  // command state 0..7
    uint8_t flash_id_mode = 0;
    uint8_t flash_bank = 0;
    std::vector<uint8_t> flash;  // bank 0 then bank 1

private:
    void eeprom_reset_protocol();
};

}  // namespace gba
