/*
 * Checks the PNG and BMP writers against their byte layouts and then against an independent
 * decoder, stb_image. Header fields and block boundaries are read at fixed offsets, so wrong sizes
 * show up there, while the decoded pixels must equal the generated picture.
 */
#include "session/frame_images.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <stb/stb_image.h>

using namespace pelmarine;
namespace fs = std::filesystem;

namespace {

// Reads the big-endian integers PNG uses. The first byte is widened to unsigned before the shift,
// since a value of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Fills the picture with varying bytes, so swapped channels or shifted rows change the result: the
// first pixel is 0, 7, 14 and the second 22, 29, 36.
std::vector<uint8_t> test_picture(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 3);
    return rgb;
}

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(FrameImages, PngLayoutOfANativeFrame) {
    const auto rgb = test_picture(240, 160);
    const auto png = encode_png(rgb.data(), 240, 160);
    // A fatal check, because the fixed offsets below index into this buffer.
    ASSERT_EQ(png.size(), 115433u);
    // IHDR right after the signature.
    EXPECT_EQ(be32(&png[8]), 13u);
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(&png[16]), 240u);
    EXPECT_EQ(be32(&png[20]), 160u);
    // IDAT: 2 + (115,360 + 2 block headers of 5) + 4 bytes, two stored blocks.
    const size_t idat = 8 + 25;
    // Each of the 160 rows is one filter byte plus 720 colour bytes, so 160 * 721 = 115,360.
    EXPECT_EQ(be32(&png[idat]), 2u + 115360 + 10 + 4);
    const uint8_t* z = &png[idat + 8];
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);
    EXPECT_EQ(z[2], 0);  // not final
    EXPECT_EQ(z[3] | (z[4] << 8), 65535);
    // Skips the zlib header, the first block's header and its full payload; 115,360 - 65,535
    // leaves 49,825 bytes for this block.
    const uint8_t* second = z + 2 + 5 + 65535;
    EXPECT_EQ(second[0], 1);  // final
    EXPECT_EQ(second[1] | (second[2] << 8), 49825);
    // A stored block repeats its length as a one's complement, so flipping the bits gives 49,825
    // again.
    EXPECT_EQ((second[3] | (second[4] << 8)) ^ 0xFFFF, 49825);
    EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
    EXPECT_EQ(be32(&png[png.size() - 4]), 0xAE426082u);  // the well-known CRC of an empty IEND

    int w = 0, h = 0, n = 0;
    uint8_t* decoded = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 3);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);
    EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), decoded));
    stbi_image_free(decoded);
}

TEST(FrameImages, PngBlockBoundaries) {
    // 65,535 bytes of filtered data exactly: one full final block, no empty block after it.
    // A row of width w holds 1 + 3w bytes: 5 rows of 4,369 pixels give 5 * 13,108 = 65,540; use
    // 15 rows of 1,456 pixels: 15 * 4,369 = 65,535.
    const auto rgb = test_picture(1456, 15);
    const auto png = encode_png(rgb.data(), 1456, 15);
    const size_t idat = 8 + 25;
    EXPECT_EQ(be32(&png[idat]), 2u + 5 + 65535 + 4);
    EXPECT_EQ(png[idat + 8 + 2], 1);

    // An empty picture needs no pixel pointer and still gets one final block of length zero, which
    // keeps the zlib stream valid.
    const auto empty = encode_png(nullptr, 0, 0);
    EXPECT_EQ(be32(&empty[idat]), 2u + 5 + 4);
    EXPECT_EQ(empty[idat + 8 + 2], 1);
}

TEST(FrameImages, BmpRowsArePaddedAndBottomUp) {
    const fs::path p = fs::temp_directory_path() / ("pelmarine_bmp_" + std::to_string(::getpid()) + ".bmp");
    const auto rgb = test_picture(241, 3);
    ASSERT_TRUE(write_bmp(p.string(), rgb.data(), 241, 3));
    const auto bmp = read_all(p);
    fs::remove(p);
    // A row of 241 * 3 = 723 bytes is padded to a multiple of four, 724, after 54 bytes of
    // headers.
    ASSERT_EQ(bmp.size(), 54u + 724 * 3);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(bmp[28], 24);
    // First stored row is the bottom picture row, in blue-green-red.
    const uint8_t* bottom = rgb.data() + 2 * 241 * 3;
    EXPECT_EQ(bmp[54], bottom[2]);
    EXPECT_EQ(bmp[55], bottom[1]);
    EXPECT_EQ(bmp[56], bottom[0]);
    EXPECT_EQ(bmp[54 + 723], 0);  // 723 bytes of pixels, one byte of padding

    int w = 0, h = 0, n = 0;
    uint8_t* decoded = stbi_load_from_memory(bmp.data(), static_cast<int>(bmp.size()), &w, &h, &n, 3);
    ASSERT_NE(decoded, nullptr);
    // The decoder undoes the row order, channel order and padding, so its output matches the
    // source directly.
    EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), decoded));
    stbi_image_free(decoded);
}

TEST(FrameImages, UnwritablePathFails) {
    const auto rgb = test_picture(2, 2);
    // The parent folder does not exist, so opening the file fails and the writer reports false.
    EXPECT_FALSE(write_png("/nonexistent-dir/x.png", rgb.data(), 2, 2));
    EXPECT_FALSE(write_bmp("/nonexistent-dir/x.bmp", rgb.data(), 2, 2));
}
