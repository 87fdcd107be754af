#include "debug/snapshot_io.h"

#include <gtest/gtest.h>

using pelmarine::debug::SnapshotReader;
using pelmarine::debug::SnapshotWriter;

TEST(SnapshotIo, RoundTripLittleEndian) {
    SnapshotWriter w;
    w.u8(0xAB);
    w.u16(0x1234);
    w.u32(0xDEADBEEF);
    w.u64(0x0102030405060708ull);
    const uint8_t raw[3] = {7, 8, 9};
    w.bytes(raw, 3);
    w.block(raw, 2);
    ASSERT_EQ(w.buf.size(), 1u + 2 + 4 + 8 + 3 + 4 + 2);
    EXPECT_EQ(w.buf[1], 0x34);
    EXPECT_EQ(w.buf[2], 0x12);

    SnapshotReader r(w.buf);
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0xDEADBEEFu);
    EXPECT_EQ(r.u64(), 0x0102030405060708ull);
    uint8_t back[3] = {};
    EXPECT_TRUE(r.bytes(back, 3));
    EXPECT_EQ(back[2], 9);
    std::vector<uint8_t> blk;
    EXPECT_TRUE(r.block(blk));
    EXPECT_EQ(blk, (std::vector<uint8_t>{7, 8}));
    EXPECT_TRUE(r.at_end());
    EXPECT_TRUE(r.ok);
}

TEST(SnapshotIo, ShortReadsKeepLowBytesAndFail) {
    const uint8_t data[3] = {0x11, 0x22, 0x33};
    SnapshotReader r(data, 3);
    EXPECT_EQ(r.u32(), 0x332211u);  // the missing high byte reads as zero
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(r.u8(), 0);
}

TEST(SnapshotIo, FailedBytesZeroFillsAndKeepsCursor) {
    const uint8_t data[2] = {5, 6};
    SnapshotReader r(data, 2);
    uint8_t dst[4] = {1, 1, 1, 1};
    EXPECT_FALSE(r.bytes(dst, 4));
    EXPECT_EQ(dst[0] | dst[1] | dst[2] | dst[3], 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.u16(), 0x0605);  // a shorter read still succeeds at the unchanged cursor
}

TEST(SnapshotIo, BlockCountBeyondPayloadAllocatesNothing) {
    SnapshotWriter w;
    w.u32(0xFFFFFFF0u);  // a count far larger than the bytes that follow
    w.u8(1);
    SnapshotReader r(w.buf);
    std::vector<uint8_t> dst{1, 2, 3};
    EXPECT_FALSE(r.block(dst));
    EXPECT_TRUE(dst.empty());
    EXPECT_FALSE(r.ok);
}

TEST(SnapshotIo, BlockReadsAfterAnEarlierFailure) {
    // A failed bulk read leaves the cursor in place; the block behind it still reads, and a
    // count cut short fails.
    SnapshotWriter w;
    w.block(std::vector<uint8_t>{7, 8, 9});
    SnapshotReader r(w.buf);
    uint8_t big[64];
    EXPECT_FALSE(r.bytes(big, sizeof big));
    std::vector<uint8_t> dst;
    EXPECT_TRUE(r.block(dst));
    EXPECT_EQ(dst, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.at_end());

    const uint8_t cut[3] = {0, 0, 0};
    SnapshotReader short_count(cut, sizeof cut);
    dst = {1};
    EXPECT_FALSE(short_count.block(dst));
    EXPECT_TRUE(dst.empty());
    EXPECT_FALSE(short_count.ok);
}
