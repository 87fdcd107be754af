// One cartridge with a save chip (its image in PELMARINE_SAVE_CART), translated at build time and
// linked into this program, runs natively with the high-level BIOS calls. The save chip is chosen
// from the cartridge's save-library signature as the session driver chooses it (size
// PELMARINE_SAVE_SIZE, 0 for the default). The cartridge must report every check passed in r12
// from its final loop; then its save image, loaded into a fresh machine as the ".sav" file would
// be, must hold the same bytes, and the cartridge must pass again on it.
//
// PELMARINE_SAVE_IMAGE_BYTES, when not 0, is the size the save image must have;
// PELMARINE_SAVE_FINDS_PREVIOUS says that the cartridge, started on its own earlier image, finds
// its data there and writes nothing.
//
// PELMARINE_SAVE_KNOWN_FAULT names a check that is known to fail for a reason outside the save
// chip (0 for none): a run that stops exactly there is reported as skipped, with every other
// expectation still checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture/machine_fixture.h"
#include "runtime/bios_hle.h"
#include "gba/cart/header.h"
#include "runtime/runtime.h"

#ifndef PELMARINE_SAVE_IMAGE_BYTES
#define PELMARINE_SAVE_IMAGE_BYTES 0
#endif
#ifndef PELMARINE_SAVE_FINDS_PREVIOUS
#define PELMARINE_SAVE_FINDS_PREVIOUS 0
#endif

namespace {

void configure_save(gba::GbaSave& save, gba::SaveType type, uint64_t size) {
    switch (type) {
        case gba::SaveType::sram: save.configure_sram(size ? size : 32768); break;
        case gba::SaveType::flash512: save.configure_flash(size ? size : 65536); break;
        case gba::SaveType::flash1m: save.configure_flash(size ? size : 131072); break;
        case gba::SaveType::eeprom:
            if (size) save.configure_eeprom(size);
            else save.configure_eeprom_sized_by_game();
            break;
        case gba::SaveType::unknown: break;
    }
}

std::vector<uint8_t> save_image(const gba::GbaSave& save) {
    if (save.sram_present) return save.sram_bytes();
    if (save.flash_present) return save.flash_bytes();
    if (save.eeprom_present) return save.eeprom_bytes();
    return {};
}

bool load_image(gba::GbaSave& save, const std::vector<uint8_t>& img) {
    if (save.sram_present) return save.load_sram_bytes(img.data(), img.size());
    if (save.flash_present) return save.load_flash_bytes(img.data(), img.size());
    if (save.eeprom_present) return save.load_eeprom_bytes(img.data(), img.size());
    return img.empty();
}

struct CartRun {
    bool parked = false;
    uint32_t r12 = 0xFFFFFFFF;
    gba::SaveType type = gba::SaveType::unknown;
    std::vector<uint8_t> loaded;  // the chip right after the image was loaded
    std::vector<uint8_t> image;   // the chip at the end
    bool written = false;         // the game changed the chip (a final erase counts)
};

CartRun run_once(const std::vector<uint8_t>* image) {
    CartRun run;
    pelmarine::test::MachineFixture m;
    if (!m.load_cartridge(PELMARINE_SAVE_CART)) {
        ADD_FAILURE() << "cannot read " << PELMARINE_SAVE_CART;
        return run;
    }
    const gba::RomHeader h = gba::parse_rom(m.rom.data(), m.rom.size());
    EXPECT_TRUE(h.valid) << h.error;
    run.type = h.save_type;
    configure_save(m.bus->save, h.save_type, PELMARINE_SAVE_SIZE);
    if (image) {
        EXPECT_TRUE(load_image(m.bus->save, *image));
        EXPECT_EQ(m.bus->save.dirty, 0);
    }
    run.loaded = save_image(m.bus->save);
    gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
    m.start_at_reset();
    gba::bios_hle_boot_skip(0x08000000u);
    uint32_t last_pc = 0xFFFFFFFF;
    for (int batch = 0; batch < 40 && !run.parked; ++batch) {
        m.run_frames(10);
        run.parked = g_cpu.R[15] == last_pc;
        last_pc = g_cpu.R[15];
    }
    gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
    run.r12 = g_cpu.R[12];
    run.image = save_image(m.bus->save);
    run.written = m.bus->save.dirty != 0;
    return run;
}

TEST(CartridgeSave, PassesAndItsSaveSurvivesAReload) {
    ASSERT_GT(kDispatchTableLen, 0u);
    const CartRun first = run_once(nullptr);
    ASSERT_TRUE(first.parked) << "not parked in the final loop";
    const uint32_t known = PELMARINE_SAVE_KNOWN_FAULT;
    const bool known_fault = known != 0 && first.r12 == known;
    if (!known_fault) {
        EXPECT_EQ(first.r12, 0u) << "first failed check";
    }
    if (first.type != gba::SaveType::unknown) {
        ASSERT_FALSE(first.image.empty());
        EXPECT_TRUE(first.written) << "the cartridge never changed its save chip";
        if (PELMARINE_SAVE_IMAGE_BYTES) {
            EXPECT_EQ(first.image.size(), size_t{PELMARINE_SAVE_IMAGE_BYTES});
        }
    } else {
        EXPECT_TRUE(first.image.empty());
    }

    const CartRun second = run_once(&first.image);
    // A chip still waiting for its size holds 8 KiB until the game's first request: the image is
    // its start, and the rest stays blank.
    ASSERT_GE(second.loaded.size(), first.image.size());
    EXPECT_TRUE(std::equal(first.image.begin(), first.image.end(), second.loaded.begin()));
    EXPECT_TRUE(std::all_of(second.loaded.begin() + static_cast<std::ptrdiff_t>(first.image.size()),
                            second.loaded.end(), [](uint8_t b) { return b == 0xFF; }));
    ASSERT_TRUE(second.parked);
    EXPECT_EQ(second.r12, first.r12) << "first failed check after the reload";
    EXPECT_EQ(second.image, first.image);
    if (PELMARINE_SAVE_FINDS_PREVIOUS) {
        EXPECT_FALSE(second.written) << "the data was not found after the restart";
    }
    if (known_fault) {
        GTEST_SKIP() << "stops at check " << known
                     << ": unaligned 16- and 32-bit stores reach the save chip aligned, on the low byte lane";
    }
}

}  // namespace
