// Cartridge header parse and validation, save-library signature scan, CRC-32.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gba/cart/crc32.h"
#include "gba/cart/header.h"

namespace {

// A 0xC0-byte (or larger) image with a plausible header: entry "b 0x080000C0", fixed byte 0x96,
// main unit 0, correct complement.
std::vector<uint8_t> make_image(size_t size = 0xC0) {
    // Every header write below is unconditional, so size must be at least 0xC0. Anything past the
    // header stays zero, which leaves room for a test to plant a save signature.
    std::vector<uint8_t> img(size, 0);
    // An ARM branch holds a signed word offset relative to its own address plus 8: 0x2E * 4 + 8 =
    // 0xC0, the first byte after the header. The word is stored low byte first.
    const uint32_t entry = 0xEA00002Eu;
    for (int i = 0; i < 4; ++i) img[i] = static_cast<uint8_t>(entry >> (8 * i));
    // The low byte of i * 7 is zero only when i is a multiple of 256, so this filler has no zero
    // byte and the logo area does not count as blank.
    for (size_t i = 4; i < 0xA0; ++i) img[i] = static_cast<uint8_t>(i * 7);
    // Ten letters in a 12-byte field: the two bytes left at zero are what the parser has to trim.
    std::memcpy(&img[0xA0], "TOVIKQUEST", 10);
    std::memcpy(&img[0xAC], "KQZE", 4);
    std::memcpy(&img[0xB0], "01", 2);
    img[0xB2] = 0x96;
    img[0xBC] = 3;
    uint32_t sum = 0;
    // The sum runs over 0xA0 to 0xBC inclusive, so it must come after the title, codes, fixed byte
    // and version are in place. Changing one of those bytes later makes the stored complement
    // stale.
    for (size_t i = 0xA0; i <= 0xBC; ++i) sum += img[i];
    img[0xBD] = static_cast<uint8_t>(0u - sum - 0x19u);
    return img;
}

// The entry word lies outside the summed range 0xA0 to 0xBC, so replacing it leaves the complement
// correct.
void set_entry(std::vector<uint8_t>& img, uint32_t word) {
    for (int i = 0; i < 4; ++i) img[i] = static_cast<uint8_t>(word >> (8 * i));
}

TEST(CartHeader, GoodHeaderParsesAllFields) {
    auto img = make_image();
    const gba::RomHeader h = gba::parse_rom(img.data(), img.size());
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.error, "");
    EXPECT_TRUE(h.entry_is_branch);
    EXPECT_EQ(h.entry_word, 0xEA00002Eu);
    EXPECT_EQ(h.entry_target, 0x080000C0u);
    EXPECT_EQ(h.title, "TOVIKQUEST");
    EXPECT_EQ(h.game_code, "KQZE");
    EXPECT_EQ(h.maker_code, "01");
    EXPECT_EQ(h.fixed_byte, 0x96);
    EXPECT_EQ(h.software_version, 3);
    EXPECT_TRUE(h.complement_matches);
    EXPECT_EQ(h.complement_check, h.complement_computed);
    EXPECT_TRUE(h.logo_not_blank);
    EXPECT_EQ(h.save_type, gba::SaveType::unknown);
    EXPECT_EQ(h.save_signature, "");
}

TEST(CartHeader, SizeLimit) {
    auto img = make_image(0xC0);
    // 191 is one byte short of 0xC0. The buffer itself holds all 192 bytes, so the refusal comes
    // from the size argument alone, and the fields keep their empty values.
    const gba::RomHeader shortr = gba::parse_rom(img.data(), 191);
    EXPECT_FALSE(shortr.valid);
    EXPECT_EQ(shortr.error, "rom smaller than header (need at least 0xC0 bytes)");
    EXPECT_EQ(shortr.game_code, "");
    EXPECT_EQ(shortr.entry_word, 0u);
    EXPECT_FALSE(gba::parse_rom(nullptr, 4096).valid);
    EXPECT_TRUE(gba::parse_rom(img.data(), 192).valid);
}

// Some rows break several things at once to pin the order of the checks: "not a branch" also has a
// wrong fixed byte and unit code, yet only the entry error is reported. The condition field must
// be "always" (top nibble 0xE), which is why 0x0A00002E fails while 0xEB00002E, the linking form,
// passes.
TEST(CartHeader, ChecksInOrder) {
    struct Case {
        const char* name;
        uint32_t entry;
        uint8_t fixed, unit;
        const char* error;
    } cases[] = {
        {"conditional branch", 0x0A00002Eu, 0x96, 0, "entry word is not an ARM B/BL"},
        {"not a branch", 0xE3A00000u, 0x00, 1, "entry word is not an ARM B/BL"},
        {"fixed byte", 0xEA00002Eu, 0x00, 1, "fixed byte 0xB2 != 0x96"},
        {"unit code", 0xEA00002Eu, 0x96, 1, "main unit code != 0"},
        {"branch with link", 0xEB00002Eu, 0x96, 0, ""},
    };
    for (const auto& c : cases) {
        auto img = make_image();
        set_entry(img, c.entry);
        // These edits also spoil the complement in the rows that change them. That does not
        // disturb the expected errors, because a wrong complement does not make a header invalid.
        img[0xB2] = c.fixed;
        img[0xB3] = c.unit;
        const gba::RomHeader h = gba::parse_rom(img.data(), img.size());
        EXPECT_EQ(h.error, c.error) << c.name;
        EXPECT_EQ(h.valid, c.error[0] == 0) << c.name;
        EXPECT_EQ(h.game_code, "KQZE") << c.name;  // fields are filled even when not valid
    }
}

TEST(CartHeader, EntryTarget) {
    auto img = make_image();
    set_entry(img, 0xEAFFFFFEu);  // offset field -2: branch to itself
    EXPECT_EQ(gba::parse_rom(img.data(), img.size()).entry_target, 0x08000000u);
    // A conditional branch is not accepted as an entry, so the target stays 0 even though its
    // offset field could be decoded.
    set_entry(img, 0x1A00002Eu);
    const auto h = gba::parse_rom(img.data(), img.size());
    EXPECT_FALSE(h.entry_is_branch);
    EXPECT_EQ(h.entry_target, 0u);
}

// Zeros and spaces are cut from the end only, in whatever mix they come; those before the last
// other character stay. The expected strings with an inner zero need an explicit length, since
// building them from a plain literal would stop at that zero.
TEST(CartHeader, TitleTrimming) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string title;
    } cases[] = {
        {{'A', 'B'}, "AB"},
        {{'A', 0, 'B'}, std::string("A\0B", 3)},
        {{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, ""},
        {{'A', ' ', ' ', 0, 'C', ' '}, std::string("A  \0C", 5)},
        {{'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'Y'}, "XXXXXXXXXXXY"},
    };
    for (const auto& c : cases) {
        auto img = make_image();
        // Clears the default title first, or its later letters would show through behind a shorter
        // case. A case may hold at most 12 bytes, as the game code follows directly.
        std::memset(&img[0xA0], 0, 12);
        std::memcpy(&img[0xA0], c.bytes.data(), c.bytes.size());
        EXPECT_EQ(gba::parse_rom(img.data(), img.size()).title, c.title);
    }
}

TEST(CartHeader, ComplementAndLogoOnlyReported) {
    auto img = make_image();
    // XOR with a non-zero value is certain to change the byte, whatever complement was computed.
    img[0xBD] ^= 0x55;
    auto h = gba::parse_rom(img.data(), img.size());
    EXPECT_TRUE(h.valid);
    EXPECT_FALSE(h.complement_matches);

    // The logo area is 0x9C = 156 bytes, from 4 to 0x9F. Filled with 0xFF it counts as blank, just
    // as it does when nearly all zero.
    std::memset(&img[4], 0xFF, 0x9C);
    h = gba::parse_rom(img.data(), img.size());
    EXPECT_TRUE(h.valid);
    EXPECT_FALSE(h.logo_not_blank);
    std::memset(&img[4], 0x00, 0x9C);
    std::memset(&img[4], 0x11, 16);  // 140 zeros: not blank
    EXPECT_TRUE(gba::parse_rom(img.data(), img.size()).logo_not_blank);
    img[4] = 0;  // 141 zeros: blank
    EXPECT_FALSE(gba::parse_rom(img.data(), img.size()).logo_not_blank);
}

TEST(SaveTypeDetect, SignaturesOfEachLibrary) {
    struct Case {
        const char* text;
        gba::SaveType type;
        const char* signature;
    } cases[] = {
        {"EEPROM_V124", gba::SaveType::eeprom, "EEPROM_V"},
        {"SRAM_F_V102", gba::SaveType::sram, "SRAM_F_V"},
        {"SRAM_V113", gba::SaveType::sram, "SRAM_V"},
        {"FLASH1M_V103", gba::SaveType::flash1m, "FLASH1M_V"},
        {"FLASH512_V131", gba::SaveType::flash512, "FLASH512_V"},
        {"FLASH_V126", gba::SaveType::flash512, "FLASH_V"},
        {"FLASH_X126", gba::SaveType::unknown, ""},
    };
    for (const auto& c : cases) {
        auto img = make_image(0x400);
        std::memcpy(&img[0x300], c.text, std::strlen(c.text));
        // Sentinel values show that the output arguments are left alone when nothing is found, so
        // a caller must not read them without checking the returned type.
        uint32_t off = 0xDEAD;
        std::string sig = "untouched";
        EXPECT_EQ(gba::detect_save_type(img.data(), img.size(), &off, &sig), c.type) << c.text;
        if (c.type == gba::SaveType::unknown) {
            EXPECT_EQ(off, 0xDEADu);
            EXPECT_EQ(sig, "untouched");
        } else {
            EXPECT_EQ(off, 0x300u) << c.text;
            EXPECT_EQ(sig, c.signature) << c.text;
        }
        // Parsing the whole image has to agree with the direct scan, except that a failed search
        // gives an empty signature here.
        const auto h = gba::parse_rom(img.data(), img.size());
        EXPECT_EQ(h.save_type, c.type);
        EXPECT_EQ(h.save_signature, c.signature);
    }
}

TEST(SaveTypeDetect, ScanRules) {
    auto img = make_image(0x400);
    // With two signatures present the one at the lower offset decides. The null signature pointer
    // shows that this output is optional.
    std::memcpy(&img[0x100], "FLASH1M_V", 9);
    std::memcpy(&img[0x200], "SRAM_V", 6);
    uint32_t off = 0;
    EXPECT_EQ(gba::detect_save_type(img.data(), img.size(), &off, nullptr), gba::SaveType::flash1m);
    EXPECT_EQ(off, 0x100u);

    auto unaligned = make_image(0x400);
    // 0x102 is not a multiple of 4, and a signature there goes unnoticed.
    std::memcpy(&unaligned[0x102], "SRAM_V", 6);
    EXPECT_EQ(gba::detect_save_type(unaligned.data(), unaligned.size()), gba::SaveType::unknown);

    // The scan visits only offsets i with i + 16 < size.
    std::vector<uint8_t> tail(64, 0);
    // All eight characters fit in the buffer, so it is the scan bound that rejects them: 48 + 16
    // is not below 64. At 44 the sum is 60 and the signature is found.
    std::memcpy(&tail[48], "EEPROM_V", 8);  // 48 == size - 16
    EXPECT_EQ(gba::detect_save_type(tail.data(), tail.size()), gba::SaveType::unknown);
    std::memcpy(&tail[44], "EEPROM_V", 8);
    EXPECT_EQ(gba::detect_save_type(tail.data(), tail.size()), gba::SaveType::eeprom);

    std::vector<uint8_t> small(17, 0);
    std::memcpy(small.data(), "SRAM_V", 6);
    // With 16 bytes not even offset 0 qualifies, since 0 + 16 < 16 is false; one more byte admits
    // it.
    EXPECT_EQ(gba::detect_save_type(small.data(), 16), gba::SaveType::unknown);
    EXPECT_EQ(gba::detect_save_type(small.data(), 17), gba::SaveType::sram);
    EXPECT_EQ(gba::detect_save_type(nullptr, 1000), gba::SaveType::unknown);
}

TEST(SaveTypeDetect, Names) {
    EXPECT_STREQ(gba::save_type_name(gba::SaveType::unknown), "unknown");
    EXPECT_STREQ(gba::save_type_name(gba::SaveType::sram), "SRAM");
    EXPECT_STREQ(gba::save_type_name(gba::SaveType::flash512), "Flash 64KB (512 Kbit)");
    EXPECT_STREQ(gba::save_type_name(gba::SaveType::flash1m), "Flash 128KB (1 Mbit)");
    EXPECT_STREQ(gba::save_type_name(gba::SaveType::eeprom), "EEPROM");
    // A value outside the enumeration still yields a printable string.
    EXPECT_STREQ(gba::save_type_name(static_cast<gba::SaveType>(9)), "?");
}

TEST(Crc32, StandardVectors) {
    struct Case {
        std::string in;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
    };
    for (const auto& c : cases) {
        // The length comes from the string object, so the runs of 32 zero bytes are hashed in full
        // and not cut at the first zero.
        EXPECT_EQ(gba::crc32(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()), c.crc) << c.in;
    }
}

}  // namespace
