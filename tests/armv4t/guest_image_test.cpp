// The cartridge images the build makes of guest programs carry a header the console accepts:
// the entry branch, the fixed byte, the title and the header checksum.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gba/cart/header.h"

namespace {

TEST(GuestImage, HeaderIsComplete) {
    for (const char* name : {"cpu_dataproc", "cpu_thumb", "cpu_loops_thumb"}) {
        const std::string path = std::string(PELMARINE_GUEST_DIR) + "/" + name + ".gba";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<uint8_t> img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(img.size(), 0xC0u) << name;
        EXPECT_EQ(img.size() % 4, 0u) << name;
        const gba::RomHeader h = gba::parse_rom(img.data(), img.size());
        EXPECT_TRUE(h.entry_is_branch) << name;
        EXPECT_EQ(h.entry_target, 0x080000C0u) << name;
        EXPECT_EQ(h.fixed_byte, 0x96) << name;
        EXPECT_EQ(h.main_unit_code, 0) << name;
        EXPECT_TRUE(h.complement_matches) << name << ": stored 0x" << std::hex << int(h.complement_check)
                                          << ", computed 0x" << int(h.complement_computed);
        std::string title = name;
        for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(h.title, title.substr(0, 12)) << name;
        EXPECT_EQ(h.game_code, "PELM") << name;
    }
}

}  // namespace
