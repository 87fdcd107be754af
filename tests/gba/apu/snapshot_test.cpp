// The sound unit's AUD0 snapshot payload.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "debug/snapshot_io.h"
#include "gba/apu/apu.h"

namespace {

using gba::GbaAudio;
using pelmarine::debug::SnapshotReader;
using pelmarine::debug::SnapshotWriter;

// Two units whose saves match agree in everything AUD0 carries, which is how the tests below
// compare them. Channels 3 and 4 and the output coupling are outside these bytes.
std::vector<uint8_t> save(const GbaAudio& a) {
    SnapshotWriter w;
    a.serialize(w);
    return w.buf;
}

// A unit in a busy state: all channels running, FIFOs part played, samples in the ring.
std::unique_ptr<GbaAudio> busy_unit() {
    auto a = std::make_unique<GbaAudio>();
    // Set before the first tick so that every pending sample has one rate: 0x4200 selects 65,536
    // Hz, a sample every 256 cycles.
    a->write_io16(0x088, 0x4200);
    // On the console the tone registers stay at zero while the master enable is off, so it comes
    // before them.
    a->write_io8(0x084, 0x80);
    a->write_io16(0x080, 0xFF75);
    // Bit 11 of this value resets FIFO A, so the FIFO words have to be written after it.
    a->write_io16(0x082, 0x0B0E);
    a->write_io8(0x060, 0x23);
    a->write_io16(0x062, 0xA785);
    a->write_io16(0x064, 0xC6A0);
    a->write_io16(0x068, 0x6340);
    a->write_io16(0x06C, 0x8700);
    a->write_io8(0x070, 0x80);
    a->write_io16(0x074, 0x8600);
    a->write_io16(0x078, 0xF700);
    a->write_io16(0x07C, 0x8021);
    for (uint32_t i = 0; i < 6; ++i) a->write_io32(0x0A0, 0x10203040u + i);
    for (uint32_t i = 0; i < 3; ++i) a->write_io32(0x0A4, 0x90A0B0C0u + i);
    // 40 ticks of 333 cycles are 13,320 cycles, about 52 samples at 256 cycles each; the overflows
    // alternate between timers 0 and 1, 20 each.
    for (int i = 0; i < 40; ++i) {
        a->tick(333);
        a->timer_overflow(i & 1);
    }
    return a;
}

// The ring length ends at byte 214, 16,384 samples of two bytes follow up to 32,982, and the
// four-byte next slot at 33,038 closes the payload.
constexpr size_t kPayloadSize = 33042;

TEST(AudioSnapshot, RoundTrip) {
    auto a = busy_unit();
    const std::vector<uint8_t> first = save(*a);
    ASSERT_EQ(first.size(), kPayloadSize);

    auto b = std::make_unique<GbaAudio>();
    SnapshotReader r(first);
    ASSERT_TRUE(b->deserialize(r));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(save(*b), first);
    SnapshotWriter coupling;
    a->serialize_coupling(coupling);
    SnapshotReader rc(coupling.buf);
    // This has to follow deserialize, which puts the coupling back to rest; in the other order the
    // restored values would be lost.
    ASSERT_TRUE(b->deserialize_coupling(rc));

    // The restored unit, its output coupling with it, continues exactly as the original
    // (channels 3 and 4 aside).
    for (GbaAudio* u : {a.get(), b.get()}) {
        // The load left these channels silent in b while they still run in a, where they would
        // enter the new samples and make the saves differ.
        u->ch3.active = 0;
        u->ch4.active = 0;
    }
    a->tick(5000);
    b->tick(5000);
    EXPECT_EQ(save(*a), save(*b));
}

// The payload keeps no rates: samples pending at the save are handed over at the restored rate,
// whatever rate the unit that loads them was making.
TEST(AudioSnapshot, PendingSamplesPlayAtTheRestoredRate) {
    auto a = busy_unit();  // 65,536 Hz
    const std::vector<uint8_t> payload = save(*a);
    auto b = std::make_unique<GbaAudio>();  // 32,768 Hz, with samples of its own pending
    // 4,096 cycles at 512 per sample leave 8 samples, which the load must discard.
    b->tick(1024 * 4);
    SnapshotReader r(payload);
    ASSERT_TRUE(b->deserialize(r));
    int16_t out[256];
    uint32_t rate = 0;
    const uint64_t pending = a->drain_samples(out, 256);
    ASSERT_GT(pending, 0u);
    // A run has a single rate, so getting the full count in one call shows that no sample kept b's
    // old rate.
    EXPECT_EQ(b->drain_run(out, 256, rate), pending);
    EXPECT_EQ(rate, 65536u);
}

TEST(AudioSnapshot, ChannelsThreeAndFourRestartSilentWithTheirEnablesKept) {
    auto a = busy_unit();
    const std::vector<uint8_t> bytes = save(*a);
    auto b = std::make_unique<GbaAudio>();
    b->write_io8(0x081, 0xCC);  // channel 3 and 4 enables on both sides
    // These values differ from the restart state, so the checks after the load fail if it leaves
    // either channel as it was.
    b->ch3.wave_ram[3] = 0x77;
    b->ch3.active = 1;
    b->ch4.lfsr = 0x0123;
    SnapshotReader r(bytes);
    ASSERT_TRUE(b->deserialize(r));
    EXPECT_EQ(b->ch3.active, 0);
    EXPECT_EQ(b->ch3.wave_ram[3], 0);
    EXPECT_EQ(b->ch3.length_counter, 256);
    EXPECT_EQ(b->ch4.active, 0);
    EXPECT_EQ(b->ch4.lfsr, 0x7FFF);
    EXPECT_EQ(b->ch4.length_counter, 64);
    EXPECT_EQ(b->enables[4] + b->enables[5] + b->enables[6] + b->enables[7], 4);
    // b had channel 1 switched off by the 0xCC write, so a match here can only come from the
    // payload.
    EXPECT_EQ(b->enables[0], a->enables[0]);
}

TEST(AudioSnapshot, FlagBytesReadAsOne) {
    auto a = busy_unit();
    std::vector<uint8_t> bytes = save(*a);
    // Any nonzero flag byte is accepted and stored as 1, unlike the ranged fields, whose bad
    // values cause a refusal.
    bytes[64] = 0x55;   // master enable
    bytes[192] = 0x80;  // FIFO A left
    GbaAudio b;
    SnapshotReader r(bytes);
    ASSERT_TRUE(b.deserialize(r));
    EXPECT_EQ(b.master_enable, 1);
    EXPECT_EQ(b.fifo_a_left, 1);
}

TEST(AudioSnapshot, DamagedPayloadsAreRefusedAndChangeNothing) {
    auto good = busy_unit();
    const std::vector<uint8_t> base = save(*good);
    struct Patch {
        const char* name;
        size_t offset;
        int width;
        uint64_t value;
    };
    // Each entry spoils one field of a good payload, often by the first value out of range: write
    // index 8 in an eight-word FIFO, duty 4 in a two-bit field, volume 16 in a four-bit one.
    const Patch patches[] = {
        {"ring length", 210, 4, 16383},
        {"ring length huge", 210, 4, 0xFFFFFFFF},
        {"period 0", 202, 4, 0},
        {"period 100", 202, 4, 100},
        {"accumulator", 206, 4, 5000},
        {"ring write index", 32982, 8, 16384},
        {"ring read index", 32990, 8, 1ull << 40},
        {"next slot", 33038, 4, 17},
        {"FIFO A write index", 104, 1, 8},
        {"FIFO A read index", 105, 1, 200},
        {"FIFO B count", 166, 1, 9},
        {"FIFO B bytes remaining", 172, 1, 5},
        {"channel 1 duty", 1, 1, 4},
        {"channel 1 duty step", 16, 1, 8},
        {"channel 1 sweep shift", 28, 1, 200},
        {"channel 2 duty", 37, 1, 9},
        {"channel 2 volume", 43, 1, 16},
        {"PSG ratio", 71, 1, 4},
        {"master volume", 65, 1, 8},
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> bytes = base;
        // Fields are little-endian: 16384 in the ring write index puts 0x40 in its second byte and
        // zero in the other seven.
        for (int i = 0; i < p.width; ++i) bytes[p.offset + i] = static_cast<uint8_t>(p.value >> (8 * i));
        GbaAudio b;
        const std::vector<uint8_t> before = save(b);
        SnapshotReader r(bytes);
        EXPECT_FALSE(GbaAudio::payload_valid(SnapshotReader(bytes))) << p.name;
        EXPECT_FALSE(b.deserialize(r)) << p.name;
        EXPECT_FALSE(r.ok) << p.name;
        // Holds only if every field is checked before the first one is stored, since the next slot
        // is the payload's last field.
        EXPECT_EQ(save(b), before) << p.name;
    }
    // Cut short anywhere, the payload is refused without touching the unit.
    for (size_t len : {size_t(0), size_t(1), size_t(63), size_t(213), size_t(20000), kPayloadSize - 1}) {
        GbaAudio b;
        const std::vector<uint8_t> before = save(b);
        // 63 stops just before the master enable, 213 inside the ring length, 20000 among the
        // samples, and the last length lacks a single byte.
        SnapshotReader r(base.data(), len);
        EXPECT_FALSE(b.deserialize(r)) << len;
        EXPECT_EQ(save(b), before) << len;
    }
    EXPECT_TRUE(GbaAudio::payload_valid(SnapshotReader(base)));
}

}  // namespace

namespace {

// Twelve bytes: the input as 32 bits, then the output as 64 bits with 16 of them fractional, so a
// level of 8991 is passed as 8991 << 16.
std::vector<uint8_t> coupling_payload(int32_t in, int64_t out) {
    SnapshotWriter w;
    w.u32(static_cast<uint32_t>(in));
    w.u64(static_cast<uint64_t>(out));
    return w.buf;
}

}  // namespace

// The output coupling's payload: a load restores it; one of another size or with values the mix
// cannot make is refused and changes nothing; a load of AUD0 alone leaves the coupling at rest.
TEST(AudioSnapshot, OutputCouplingPayload) {
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        bool valid;
    };
    std::vector<uint8_t> cut = coupling_payload(9000, 1);
    cut.pop_back();
    // The input may reach 36000 either way, 9000 for each of four channels, and the output twice
    // that, 72000.
    const Case cases[] = {
        {"a held note", coupling_payload(9000, int64_t{8991} << 16), true},
        {"the loudest mix", coupling_payload(-36000, -(int64_t{72000} << 16)), true},
        {"a mix beyond four channels", coupling_payload(36001, 0), false},
        {"an output beyond twice the mix", coupling_payload(0, int64_t{72002} << 16), false},
        {"cut short", cut, false},
    };
    for (const Case& c : cases) {
        GbaAudio a;
        // Neither the rest value 0 nor a value from the cases, so a refusal that overwrote or
        // reset the coupling would show.
        a.coupling_in = 5;
        a.coupling_out = 7;
        SnapshotReader r(c.payload);
        EXPECT_EQ(GbaAudio::coupling_valid(SnapshotReader(c.payload)), c.valid) << c.what;
        EXPECT_EQ(a.deserialize_coupling(r), c.valid) << c.what;
        if (c.valid) {
            SnapshotWriter w;
            a.serialize_coupling(w);
            EXPECT_EQ(w.buf, c.payload) << c.what;
        } else {
            EXPECT_EQ(a.coupling_in, 5) << c.what;
            EXPECT_EQ(a.coupling_out, 7) << c.what;
        }
    }
    auto held = busy_unit();
    // Without a nonzero output beforehand, the zero checks after the load would prove nothing.
    ASSERT_NE(held->coupling_out, 0);
    const std::vector<uint8_t> payload = save(*held);
    SnapshotReader r(payload);
    ASSERT_TRUE(held->deserialize(r));
    EXPECT_EQ(held->coupling_in, 0);
    EXPECT_EQ(held->coupling_out, 0);
}
