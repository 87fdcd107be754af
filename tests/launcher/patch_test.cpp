/*
 * Checks how ROM patches are recognised and applied, for the IPS, IPS32 and BPS formats. The
 * patches are built in memory by two small chained builders, so each test can state a record or
 * action directly and also produce broken ones. The bytes then go through one helper that calls
 * rom_patch_apply, copies the result and frees it, and the tests compare that with a target worked
 * out by hand. A BPS patch ends in checksums over everything before them, so its footer has to be
 * added last.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/digest/digest.h"
#include "launcher/patch/rom_patch.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The two vectors must be different objects, because insert may not read from the vector it is
// growing.
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Writes the low width bytes, highest first: 0x800 with width 3 becomes 00 08 00. Higher bits are
// dropped silently.
void append_be(Bytes& b, uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// Lowest byte first, the order the BPS footer uses: 0x12345678 becomes 78 56 34 12.
void append_le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Hand-built IPS / IPS32 patches.
struct Ips {
    // Bytes per record offset, 3 for IPS and 4 for IPS32. It also picks the magic and the
    // terminator.
    int width;
    Bytes bytes;
    explicit Ips(int w) : width(w), bytes(text(w == 3 ? "PATCH" : "IPS32")) {}
    // The size field has two bytes, so d must hold 1 to 65535 bytes; a size of 0 would turn the
    // record into a run.
    Ips& data(uint64_t offset, const Bytes& d) {
        append_be(bytes, offset, width);
        append_be(bytes, d.size(), 2);
        append(bytes, d);
        return *this;
    }
    // A size of 0 marks a run, followed by its length and the fill byte. run(5, 3, 0xAA) with
    // width 3 gives 00 00 05, 00 00, 00 03, AA.
    Ips& run(uint64_t offset, uint16_t length, uint8_t fill) {
        append_be(bytes, offset, width);
        append_be(bytes, 0, 2);
        append_be(bytes, length, 2);
        bytes.push_back(fill);
        return *this;
    }
    // The terminator goes onto a copy, so bytes stays open and can serve as a patch without one.
    Bytes end() const {
        Bytes b = bytes;
        append(b, text(width == 3 ? "EOF" : "EEOF"));
        return b;
    }
};

// Hand-built BPS patches.
void bps_number(Bytes& b, uint64_t v) {
    // Seven bits go out per byte, lowest group first, and the high bit marks the last byte. So 127
    // is the single byte FF, and 128 becomes 00 80.
    for (;;) {
        uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            b.push_back(0x80 | x);
            return;
        }
        b.push_back(x);
        // A further byte already implies a value of at least 1 here, so that 1 is taken off; the
        // reader adds it back. Without this step 128 would come out as 00 81.
        --v;
    }
}

// The header is written on construction, and each action is appended in call order. The declared
// sizes are not compared with the actions, which lets tests build patches that contradict
// themselves.
struct Bps {
    Bytes bytes = text("BPS1");
    Bps(size_t source_size, size_t target_size, const std::string& metadata = "") {
        bps_number(bytes, source_size);
        bps_number(bytes, target_size);
        bps_number(bytes, metadata.size());
        append(bytes, text(metadata));
    }
    Bps& source_read(size_t length) { return action(0, length); }
    Bps& target_read(const Bytes& d) {
        action(1, d.size());
        append(bytes, d);
        return *this;
    }
    // Deltas are relative. Source copies and target copies each have their own cursor, which
    // starts at 0 and ends up just past the last copied range.
    Bps& source_copy(size_t length, int64_t delta) { return copy(2, length, delta); }
    Bps& target_copy(size_t length, int64_t delta) { return copy(3, length, delta); }
    // The third checksum covers the first two as well, so the order is fixed. The builder itself
    // is not changed.
    Bytes finish(const Bytes& source, const Bytes& target) const {
        Bytes b = bytes;
        append_le32(b, recompui_crc32_compute(source.data(), source.size()));
        append_le32(b, recompui_crc32_compute(target.data(), target.size()));
        append_le32(b, recompui_crc32_compute(b.data(), b.size()));
        return b;
    }

private:
    Bps& action(uint64_t command, size_t length) {
        // The length is stored less one, with the command in the low two bits, so length must be
        // at least 1. A source read of 8 gives 7 * 4 + 0 = 28.
        bps_number(bytes, ((length - 1) << 2) | command);
        return *this;
    }
    Bps& copy(uint64_t command, size_t length, int64_t delta) {
        action(command, length);
        // The sign sits in the lowest bit with the magnitude above it: +20 is stored as 40 and -1
        // as 3.
        bps_number(bytes, (uint64_t(delta < 0 ? -delta : delta) << 1) | (delta < 0 ? 1 : 0));
        return *this;
    }
};

// Applies a patch; on failure checks that the outputs were left alone.
bool apply(const Bytes& source, const Bytes& patch, Bytes* result) {
    // Recognisable start values show whether a failing call wrote to its outputs.
    uint8_t sentinel = 0;
    uint8_t* out = &sentinel;
    size_t out_size = 12345;
    bool ok = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &out_size);
    if (!ok) {
        EXPECT_EQ(out, &sentinel);
        EXPECT_EQ(out_size, 12345u);
        return false;
    }
    result->assign(out, out + out_size);
    // On success the caller owns the buffer and releases it with free, so the bytes are copied out
    // first.
    std::free(out);
    return true;
}

Bytes counting(size_t n) {
    Bytes b(n);
    // The step of 7 makes 256 neighbouring bytes all different, so data copied from a slightly
    // wrong offset shows up.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
    return b;
}

TEST(RomPatch, DetectsFormatByMagic) {
    struct Case {
        std::string bytes;
        int format;
    } cases[] = {{"PATCH", kRomPatchIps},    {"IPS32", kRomPatchIps32}, {"BPS1", kRomPatchBps},
                 {"PATC", kRomPatchUnknown}, {"BPS", kRomPatchUnknown}, {"UPS1xx", kRomPatchUnknown}};
    for (const auto& c : cases) {
        Bytes b = text(c.bytes);
        EXPECT_EQ(ips_detect_format(b.data(), b.size()), c.format) << c.bytes;
    }
    EXPECT_EQ(ips_detect_format(nullptr, 8), kRomPatchUnknown);
    // The magic alone is enough to be detected as BPS, but not to be applied.
    Bytes bps4 = text("BPS1"), result;
    EXPECT_FALSE(apply({}, bps4, &result));
}

TEST(RomPatch, IpsRecords) {
    const Bytes source = counting(1024);
    Bytes out;

    // A patch with no records gives back the source unchanged, and an empty source gives an empty
    // result.
    ASSERT_TRUE(apply(source, Ips(3).end(), &out));
    EXPECT_EQ(out, source);
    ASSERT_TRUE(apply({}, Ips(3).end(), &out));
    EXPECT_TRUE(out.empty());

    ASSERT_TRUE(apply(source, Ips(3).data(0x10, {1, 2, 3, 4}).end(), &out));
    Bytes expect = source;
    for (int i = 0; i < 4; ++i) expect[16 + i] = uint8_t(i + 1);
    EXPECT_EQ(out, expect);

    // The record starts at 2048, beyond the 1024 source bytes. The output grows to 2048 + 2 =
    // 2050, and the gap is filled with zeros.
    ASSERT_TRUE(apply(source, Ips(3).data(0x800, {9, 9}).end(), &out));
    ASSERT_EQ(out.size(), 2050u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1024, source.begin()));
    for (size_t i = 1024; i < 2048; ++i) ASSERT_EQ(out[i], 0) << i;

    // The run covers bytes 5 to 7, so its neighbours 4 and 8 must keep their source values.
    ASSERT_TRUE(apply(source, Ips(3).run(5, 3, 0xAA).end(), &out));
    EXPECT_EQ(out[4], source[4]);
    EXPECT_EQ(out[5], 0xAA);
    EXPECT_EQ(out[7], 0xAA);
    EXPECT_EQ(out[8], source[8]);

    // A zero-length run past the end still extends with zeros up to its offset.
    ASSERT_TRUE(apply(source, Ips(3).run(1500, 0, 0xAA).end(), &out));
    EXPECT_EQ(out.size(), 1500u);

    // A complete record without terminator is accepted; bytes after the terminator are ignored.
    ASSERT_TRUE(apply(source, Ips(3).data(0, {7}).bytes, &out));
    EXPECT_EQ(out[0], 7);
    Bytes trailing = Ips(3).data(0, {7}).end();
    append(trailing, {1, 2, 3});
    ASSERT_TRUE(apply(source, trailing, &out));
    EXPECT_EQ(out.size(), 1024u);
}

TEST(RomPatch, Ips32ReachesPastSixteenMiB) {
    Bytes out;
    // This is the first offset that no longer fits in three bytes.
    ASSERT_TRUE(apply({}, Ips(4).data(0x01000000, {0x5A}).end(), &out));
    ASSERT_EQ(out.size(), 0x01000001u);
    EXPECT_EQ(out[0x01000000], 0x5A);
    EXPECT_EQ(out[0x00FFFFFF], 0);
}

TEST(RomPatch, MalformedIpsIsRefused) {
    const Bytes source = counting(64);
    Bytes cut = Ips(3).data(0x10, {1, 2, 3, 4}).bytes;
    // The record promises four bytes but now holds three.
    cut.pop_back();
    Bytes cut_size = text("PATCH");
    // A full three-byte offset followed by only one of the two size bytes.
    append(cut_size, {0, 0, 1, 0});
    Bytes cut_run = Ips(3).run(0, 4, 1).bytes;
    // Drops the fill byte, leaving a run with a length but no value.
    cut_run.pop_back();
    const Bytes cases[] = {
        cut,
        cut_size,
        cut_run,
        text("PATCH"),
        Ips(4).data(kRomPatchOutputMax, {1}).end(),           // ends one byte past the cap
        Ips(4).run(kRomPatchOutputMax - 4, 0xFFFF, 0).end(),  // run past the cap
        Ips(4).data(0xFFFFFFF0, {1}).end(),
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes out;
        EXPECT_FALSE(apply(source, cases[i], &out)) << "case " << i;
    }
    // A record that ends exactly at the cap is still allowed.
    Bytes out;
    // Offset cap - 1 plus one byte makes exactly the cap.
    EXPECT_TRUE(apply({}, Ips(4).data(kRomPatchOutputMax - 1, {1}).end(), &out));
    EXPECT_EQ(out.size(), kRomPatchOutputMax);
}

TEST(RomPatch, BpsActions) {
    const Bytes source = counting(32);
    Bytes target(source.begin(), source.begin() + 8);                 // source read 8
    append(target, {0xDE, 0xAD});                                     // target read
    append(target, Bytes(source.begin() + 20, source.begin() + 24));  // source copy +20, 4
    target.push_back(0x42);                                           // target read
    append(target, Bytes(8, 0x42));                                   // target copy repeating one byte
    Bps bps(source.size(), target.size(), "meta");
    // The output reaches 8, 10, 14 and 15 bytes, and the last copy starts at 14, the single 0x42.
    // It reads bytes it has just written, so it must go byte by byte, ending at 23.
    bps.source_read(8).target_read({0xDE, 0xAD}).source_copy(4, 20).target_read({0x42}).target_copy(8, 14);
    Bytes out;
    ASSERT_TRUE(apply(source, bps.finish(source, target), &out));
    EXPECT_EQ(out, target);
}

TEST(RomPatch, BpsChecksAreEnforced) {
    const Bytes source = counting(16);
    Bytes target = source;
    target[3] ^= 0xFF;
    Bps bps(source.size(), target.size());
    // A source read uses the output position and leaves the copy cursor at 0, so the copy needs a
    // delta of 4 to skip the changed byte. The lengths add up to 3 + 1 + 12 = 16.
    bps.source_read(3).target_read({target[3]}).source_copy(12, 4);
    const Bytes good = bps.finish(source, target);
    Bytes out;
    ASSERT_TRUE(apply(source, good, &out));
    EXPECT_EQ(out, target);

    // Any changed byte breaks the patch checksum.
    for (size_t i = 0; i < good.size(); ++i) {
        Bytes bad = good;
        bad[i] ^= 0x01;
        EXPECT_FALSE(apply(source, bad, &out)) << "byte " << i;
    }
    // Same size but different content, so only the source checksum can tell it apart.
    Bytes other = source;
    other[0] ^= 1;
    EXPECT_FALSE(apply(other, good, &out));  // source checksum
    Bytes longer = source;
    longer.push_back(0);
    EXPECT_FALSE(apply(longer, good, &out));  // size

    struct Case {
        const char* what;
        Bytes patch;
    };
    // finish computes matching checksums for the patches it closes, so those get past the patch
    // checksum and have to be refused for their sizes or actions.
    std::vector<Case> cases;
    // The target is declared as 17 bytes so that the read fits there and overruns only the 16-byte
    // source.
    cases.push_back({"source read past the source", Bps(16, 17).source_read(17).finish(source, Bytes(17))});
    cases.push_back({"target copy of unwritten bytes", Bps(16, 4).target_copy(4, 0).finish(source, Bytes(4))});
    cases.push_back({"negative cursor", Bps(16, 4).source_copy(4, -1).finish(source, Bytes(4))});
    cases.push_back({"action longer than the target", Bps(16, 4).source_read(8).finish(source, Bytes(4))});
    Bytes extra = Bps(16, 4).source_read(4).bytes;
    // 0x80 encodes 0, a source read of one byte, placed after the four target bytes are already
    // complete.
    extra.push_back(0x80);
    Bps trailing(16, 4);
    trailing.bytes = extra;
    cases.push_back({"bytes before the footer", trailing.finish(source, Bytes(source.begin(), source.begin() + 4))});
    cases.push_back({"target above the cap", Bps(16, kRomPatchOutputMax + 1).source_read(1).finish(source, Bytes(1))});
    Bytes truncated = good;
    // Removes an action byte from inside the patch; the footer stays as it was and no longer
    // matches.
    truncated.erase(truncated.begin() + 8);
    cases.push_back({"truncated", truncated});
    for (const auto& c : cases) EXPECT_FALSE(apply(source, c.patch, &out)) << c.what;
}

TEST(RomPatch, BpsFromEmptySource) {
    const Bytes target = {1, 2, 3};
    // With no source there is nothing to read or copy from, so the whole target travels inside the
    // patch.
    Bps bps(0, target.size());
    bps.target_read(target);
    Bytes out;
    ASSERT_TRUE(apply({}, bps.finish({}, target), &out));
    EXPECT_EQ(out, target);
}

}  // namespace
