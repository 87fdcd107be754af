/*
 * Formats a memory card image on disk, reads the file back and checks its size, chosen bytes and
 * frame checksums. A second test passes paths that cannot be written and expects -1 where success
 * gives 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fixture/test_folder.h"
#include "launcher/memcard/memcard.h"

namespace {

TEST(Memcard, BlankImageBytes) {
    const auto dir = pelmarine::test::fresh_test_folder("memcard");
    const auto path = (dir / "card.mcd").string();
    ASSERT_EQ(recompui_memcard_format_file(path.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(b.size(), 131072u);
    struct Byte {
        size_t offset;
        uint8_t value;
    } expect[] = {{0, 'M'},     {1, 'C'},     {2, 0},       {127, 0x0E},  {128, 0xA0},   {136, 0xFF}, {137, 0xFF},
                  {255, 0xA0},  {2048, 0xFF}, {2051, 0xFF}, {2052, 0},    {2175, 0x00},  {0x1200, 0}, {0x1F7F, 0},
                  {8064, 0x4D}, {8065, 0x43}, {8191, 0x0E}, {8192, 0xFF}, {131071, 0xFF}};
    for (const auto& e : expect) EXPECT_EQ(b[e.offset], e.value) << "offset " << e.offset;
    // The last byte of each 128-byte frame is the XOR of the 127 before it, so the XOR over the
    // whole frame is 0. In frame 0, 'M' 0x4D ^ 'C' 0x43 gives 0x0E, the byte expected at offset
    // 127.
    for (int frame = 0; frame < 64; ++frame) {
        uint8_t x = 0;
        for (int i = 0; i < 128; ++i) x ^= b[frame * 128 + i];
        EXPECT_EQ(x, 0) << "frame " << frame << " checksum";
    }
}

TEST(Memcard, RefusesEmptyPathAndUnwritableFolder) {
    EXPECT_EQ(recompui_memcard_format_file(""), -1);
    EXPECT_EQ(recompui_memcard_format_file(nullptr), -1);
    const auto dir = pelmarine::test::fresh_test_folder("memcard");
    EXPECT_EQ(recompui_memcard_format_file((dir / "missing" / "card.mcd").c_str()), -1);
    // On Linux this device opens normally but refuses the data with "no space left", so it
    // exercises a failed write and not a failed open.
    EXPECT_EQ(recompui_memcard_format_file("/dev/full"), -1);
}

}  // namespace
