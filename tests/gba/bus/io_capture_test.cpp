// Capture of I/O register writes: the enable rule, the ring's wrap and queries, and what the
// register file records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "gba/bus/io.h"
#include "gba/bus/io_capture.h"

namespace {

using gba::MmioCapEntry;
using gba::MmioCaptureRing;

// The capture setting is not read as a number: "01" leaves recording off just as "0" does, while
// "yes" turns it on. A dump path turns it on by itself, even when the capture setting says "0".
TEST(CaptureMmio, EnableRule) {
    struct Case {
        const char* cap;
        const char* dump;
        bool on;
    } cases[] = {
        {nullptr, nullptr, false}, {"1", nullptr, true},   {"0", nullptr, false},
        {"", nullptr, false},      {"0", "out.txt", true}, {nullptr, "", false},
        {"yes", nullptr, true},    {"01", nullptr, false}, {nullptr, "x", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gba::mmio_cap_enable_rule(c.cap, c.dump), c.on)
            << (c.cap ? c.cap : "unset") << " / " << (c.dump ? c.dump : "unset");
    }
}

TEST(CaptureMmio, EmptyRingAnswersNothing) {
    MmioCaptureRing ring;
    MmioCapEntry out[4];
    // The start value 99 matters: the query must overwrite it with the requested start, 7, even
    // though it finds nothing.
    uint64_t first = 99;
    EXPECT_EQ(ring.query(7, 4, out, first), 0u);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(ring.total(), 0u);
    EXPECT_EQ(ring.oldest(), 0u);
}

TEST(CaptureMmio, RingKeepsTheLatestWrites) {
    auto ring = std::make_unique<MmioCaptureRing>();
    // The ring holds 262,144 records, so six more push out records 0 to 5 and leave number 6 as
    // the oldest.
    const uint64_t n = MmioCaptureRing::kCapacity + 6;  // 262,150 writes
    for (uint64_t s = 0; s < n; ++s) {
        // The sequence number goes into value, and twice the number into cycle, so a record read
        // back later tells which write it came from.
        ring->record(MmioCapEntry{s * 2, 0x04000000u + static_cast<uint32_t>(s & 0x3FF), static_cast<uint32_t>(s), 2,
                                  0x08000000});
    }
    EXPECT_EQ(ring->total(), n);
    EXPECT_EQ(ring->oldest(), 6u);
    std::vector<MmioCapEntry> out(10);
    uint64_t first = 0;
    // Record 0 is gone, so the query moves up to the oldest one left and reports that through
    // first. The ten values are then 6 to 15.
    EXPECT_EQ(ring->query(0, 10, out.data(), first), 10u);
    EXPECT_EQ(first, 6u);
    for (uint64_t i = 0; i < 10; ++i) EXPECT_EQ(out[i].value, 6 + i);
    EXPECT_EQ(ring->query(n, 10, out.data(), first), 0u);
    EXPECT_EQ(first, n);
    EXPECT_EQ(ring->query(n + 1000, 10, out.data(), first), 0u);  // beyond the newest record
    EXPECT_EQ(first, n + 1000);
    // Three records are left from here on, so three come back although there is room for ten. The
    // last has value 262,149 and cycle 524,298.
    EXPECT_EQ(ring->query(n - 3, 10, out.data(), first), 3u);
    EXPECT_EQ(out[2].value, n - 1);
    EXPECT_EQ(out[2].cycle, (n - 1) * 2);
    // No room and no buffer both answer 0, even though records exist at that position.
    EXPECT_EQ(ring->query(n - 3, 0, out.data(), first), 0u);
    EXPECT_EQ(ring->query(n - 3, 5, nullptr, first), 0u);
}

TEST(CaptureMmio, OffByDefault) {
    // With either variable set in the environment the recording would be on and the checks below
    // would not apply.
    if (std::getenv("PELMARINE_MMIO_CAP") || std::getenv("PELMARINE_MMIO_DUMP")) GTEST_SKIP();
    gba::GbaIo io;
    io.write16(0x000, 0x0403);
    EXPECT_FALSE(gba::gba_mmio_cap_enabled());
    EXPECT_EQ(gba::gba_mmio_cap_total(), 0u);
    EXPECT_EQ(gba::gba_mmio_cap_oldest(), 0u);
    MmioCapEntry out[1];
    uint64_t first = 0;
    EXPECT_EQ(gba::gba_mmio_cap_query(5, 1, out, first), 0u);
    EXPECT_EQ(first, 5u);
}

// The switch is decided once per process, so the recording runs in a fresh process.
TEST(CaptureMmioDeathTest, RegisterFileRecordsWhatItShould) {
    // In this style the child starts the test binary afresh, so no earlier test in the process can
    // have settled the switch before setenv runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's findings come back through its exit code, since expectations that fail inside
    // the child do not reach the parent. The variable is set before the first GbaIo exists.
    EXPECT_EXIT(
        {
            setenv("PELMARINE_MMIO_CAP", "1", 1);
            auto io = std::make_unique<gba::GbaIo>();
            io->write32(0x100, 0x00C0'1234);  // one record of the whole word
            io->write16(0x200, 0x0001);
            io->write8(0x410, 0xFF);  // the debug byte
            io->write8(0x411, 0xFF);  // beyond the file: not recorded
            io->write16(0x400, 1);    // beyond the file: not recorded
            (void)io->read16(0x004);  // reads are never recorded
            MmioCapEntry out[8] = {};
            uint64_t first = 0;
            const uint64_t n = gba::gba_mmio_cap_query(0, 8, out, first);
            const bool good = gba::gba_mmio_cap_enabled() && n == 3 && first == 0 && out[0].address == 0x04000100 &&
                              out[0].value == 0x00C01234 && out[0].size == 4 && out[1].address == 0x04000200 &&
                              out[1].size == 2 && out[2].address == 0x04000410 && out[2].value == 0xFF &&
                              out[2].size == 1 && gba::gba_mmio_cap_total() == 3;
            std::exit(good ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
