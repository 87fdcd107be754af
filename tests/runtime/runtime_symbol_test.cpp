// Guest symbol look-ups.
#include <gtest/gtest.h>

#include "runtime/symbol_map.h"

namespace {

const GbaSymbolEntry kCart[] = {
    {0x03000C44, 0, "gf_afunc_03000C44"},
    {0x08000200, 0, "gf_tfunc_08000200"},
    {0x0871EA50, 0, "gf_tfunc_0871EA50"},
};
const GbaSymbolEntry kBios[] = {{0x0000, 0, "bios_reset_vector"}, {0x0100, 0, nullptr}};
const GbaDataSymbolEntry kData[] = {{0x02000000, 0, "table32"}, {0x02000100, 8, "pair"}};

class SymbolMapTest : public testing::Test {
protected:
    void SetUp() override { gba_symbol_register_cart(kCart, std::size(kCart)); }
    void TearDown() override {
        gba_symbol_register_cart(kGbaSymbolMap, kGbaSymbolMapLen);
        gba_symbol_register_bios(nullptr, 0);
        gba_data_symbol_register_cart(nullptr, 0);
    }
};

TEST_F(SymbolMapTest, CodeLookups) {
    struct Case {
        uint32_t addr;
        const char* name;
        uint32_t offset;
    } cases[] = {
        {0x03000C44, "gf_afunc_03000C44", 0},
        {0x03000C48, "gf_afunc_03000C44", 4},
        {0x03000C40, nullptr, 0},
        {0x0000, nullptr, 0},
        {0x080001FF, "gf_afunc_03000C44", 0x080001FFu - 0x03000C44u},
        {0x08000200, "gf_tfunc_08000200", 0},
        {0x09000000, "gf_tfunc_0871EA50", 0x09000000u - 0x0871EA50u},
    };
    for (const Case& c : cases) {
        uint32_t off = 0xDEAD;
        const char* name = gba_symbol_lookup(c.addr, &off);
        if (c.name) {
            ASSERT_NE(name, nullptr) << std::hex << c.addr;
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr) << std::hex << c.addr;
        }
        EXPECT_EQ(off, c.offset) << std::hex << c.addr;
    }
    EXPECT_STREQ(gba_symbol_lookup(0x03000C46, nullptr), "gf_afunc_03000C44");
}

TEST_F(SymbolMapTest, BiosTableServesLowAddresses) {
    gba_symbol_register_bios(kBios, std::size(kBios));
    uint32_t off = 0;
    EXPECT_STREQ(gba_symbol_lookup(0x0040, &off), "bios_reset_vector");
    EXPECT_EQ(off, 0x40u);
    // A BIOS row without a name falls through to the cartridge table (nothing below 0x4000 there).
    EXPECT_EQ(gba_symbol_lookup(0x0104, &off), nullptr);
    EXPECT_STREQ(gba_symbol_lookup(0x4000, &off), nullptr);
}

TEST_F(SymbolMapTest, DataLookups) {
    uint32_t off = 0;
    EXPECT_EQ(gba_data_symbol_lookup(0x02000000, &off), nullptr);  // nothing registered
    gba_data_symbol_register_cart(kData, std::size(kData));
    EXPECT_STREQ(gba_data_symbol_lookup(0x0200001F, &off), "table32");
    EXPECT_EQ(off, 0x1Fu);
    EXPECT_EQ(gba_data_symbol_lookup(0x02000020, &off), nullptr);
    EXPECT_EQ(off, 0u);
    EXPECT_STREQ(gba_data_symbol_lookup(0x02000107, &off), "pair");
    EXPECT_EQ(gba_data_symbol_lookup(0x02000108, &off), nullptr);
    EXPECT_EQ(gba_data_symbol_lookup(0x01FFFFFF, &off), nullptr);
}

TEST(SymbolMapGenerated, RegisteredBeforeMainAndEmptyInThisBuild) {
    EXPECT_EQ(kGbaSymbolMapLen, 0u);
    uint32_t off = 5;
    EXPECT_EQ(gba_symbol_lookup(0x08000000, &off), nullptr);
    EXPECT_EQ(off, 0u);
}

}  // namespace
