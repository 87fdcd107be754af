// Music-driver detection, the guest memory view and the live dump.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <cctype>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gba/apu/mp2k.h"

namespace {

using gba::MemView;
using gba::Mp2kSig;

// Stores the value lowest byte first, so 0x11223344 at 0x10 becomes the bytes 44 33 22 11. Nothing
// checks the range: off + 4 must not pass the end of the vector.
void put32(std::vector<uint8_t>& m, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The same little-endian store for plain array members, which the bus test needs because its
// memories are not vectors. N is deduced from the argument and does not bound the write.
template <size_t N>
void put32_array(uint8_t (&m)[N], size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes five consecutive words, 20 bytes in all, of which just the third varies. The caller must
// leave room for all 20.
void put_signature(std::vector<uint8_t>& img, size_t off, uint32_t param) {
    put32(img, off, 0x03007FF0);
    put32(img, off + 4, 0x68736D53);
    put32(img, off + 8, param);
    put32(img, off + 12, 0x04000006);
    put32(img, off + 16, 0x00000350);
}

TEST(Mp2kDetect, SignatureScan) {
    struct Sig {
        size_t off;
        uint32_t param;
    };
    struct Case {
        const char* name;
        std::vector<Sig> placed;
        std::vector<Sig> found;
    };
    // Each row lists what is planted and what must come back, in ascending offset order. A
    // repeated parameter is reported once, at its first offset, and the result stops at four
    // entries. In the bit rows, 0x03001232 ends in binary 10 and is refused, while 0x03001233 ends
    // in 11 and passes.
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{0x100, 0x03001234}}, {{0x100, 0x03001234}}},
        {"at the very end", {{0x1000 - 20, 0x02000001}}, {{0x1000 - 20, 0x02000001}}},
        {"same parameter twice", {{0x40, 0x03000F00}, {0x200, 0x03000F00}}, {{0x40, 0x03000F00}}},
        {"five parameters keep four",
         {{0x000, 0x03000010}, {0x100, 0x03000020}, {0x200, 0x03000030}, {0x300, 0x03000040}, {0x400, 0x03000050}},
         {{0x000, 0x03000010}, {0x100, 0x03000020}, {0x200, 0x03000030}, {0x300, 0x03000040}}},
        {"bit 1 without bit 0 refused", {{0x80, 0x03001232}}, {}},
        {"bit 0 and bit 1", {{0x80, 0x03001233}}, {{0x80, 0x03001233}}},
        {"parameter outside RAM", {{0x80, 0x04001230}}, {}},
        {"unaligned", {{0x102, 0x03001230}}, {}},
    };
    for (const Case& c : cases) {
        // The filler byte occurs in none of the fixed signature words, so the background cannot
        // complete a signature by chance.
        std::vector<uint8_t> img(0x1000, 0xA5);
        for (const Sig& s : c.placed) put_signature(img, s.off, s.param);
        std::vector<Mp2kSig> got = gba::mp2k_detect(img.data(), img.size());
        // This has to stop the test on a mismatch, because the loop below indexes c.found with
        // positions taken from got.
        ASSERT_EQ(got.size(), c.found.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rom_offset, c.found[i].off) << c.name;
            EXPECT_EQ(got[i].param, c.found[i].param) << c.name;
        }
    }
    EXPECT_TRUE(gba::mp2k_detect(nullptr, 100).empty());
    // One byte less than the 20 a signature occupies, so a scan must give up before reading a full
    // one.
    std::vector<uint8_t> tiny(19);
    EXPECT_TRUE(gba::mp2k_detect(tiny.data(), tiny.size()).empty());
}

// The CRC register (reflected 0xEDB88320, initial all ones, no final inversion).
struct Crc {
    // One entry per low byte of the register, holding the effect of eight single-bit steps.
    std::array<uint32_t, 256> t{};
    Crc() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // For i = 128 the first seven steps only shift the set bit down to bit 0, and the
            // eighth applies the polynomial, so t[128] is 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
    }
    // Takes the starting register and returns the raw one, so a run can be split: forge() covers
    // the first 44 bytes here and continues by hand.
    uint32_t run(uint32_t reg, const uint8_t* p, size_t n) const {
        for (size_t i = 0; i < n; ++i) reg = (reg >> 8) ^ t[(reg ^ p[i]) & 0xFF];
        return reg;
    }
    // Sets the last 4 bytes of the 48-byte window so that its register ends at `target`.
    void forge(uint8_t* window, uint32_t target) const {
        // The table indices the last four steps must use, found from the last step back to the
        // first.
        uint8_t idx[4];
        uint32_t r = target;
        for (int k = 3; k >= 0; --k) {
            for (uint32_t i = 0; i < 256; ++i) {
                // A step shifts zeros into the register's top byte, so after it that byte comes
                // from the table entry alone. The 256 entries have distinct top bytes, hence
                // exactly one index matches and idx[k] is always set.
                if ((t[i] >> 24) == (r >> 24)) {
                    idx[k] = static_cast<uint8_t>(i);
                    break;
                }
            }
            // Undoes one step. The low byte of the earlier register is still unknown and left as
            // zero, but each of the four rounds looks only at the top byte, which is still known.
            r = (r ^ t[idx[k]]) << 8;
        }
        // The first 44 bytes stay as the caller left them; they affect which four bytes are
        // needed, not whether the target can be reached.
        uint32_t reg = run(0xFFFFFFFFu, window, 44);
        for (int k = 0; k < 4; ++k) {
            // Chosen so that (reg ^ byte) & 0xFF equals idx[k], the index run() will then look up.
            // After four such steps the bits of the old register are all shifted out and the
            // target remains.
            window[44 + k] = static_cast<uint8_t>((reg ^ idx[k]) & 0xFF);
            reg = (reg >> 8) ^ t[idx[k]];
        }
    }
};

TEST(Mp2kDetect, CodeWindowFallback) {
    const Crc crc;
    struct Case {
        const char* name;
        size_t at;
        size_t size;
        uint32_t param;
        bool found;
    };
    // The parameter is the word 116 bytes after the window start, so a match needs 120 bytes from
    // there. The two end rows stand on either side of that limit, with 119 and 120 bytes left.
    const Case cases[] = {
        {"even offset", 0x202, 0x400, 0x03007F00, true},
        {"odd offset", 0x203, 0x400, 0x03007F00, false},
        {"parameter outside RAM", 0x202, 0x400, 0x08000000, false},
        {"too close to the end", 0x202, 0x202 + 119, 0x03007F00, false},
        {"just far enough from the end", 0x202, 0x202 + 120, 0x02000010, true},
        {"far into a large image", 0xF1236, 0x100000, 0x03001230, true},
        {"at the very start", 0, 0x400, 0x03007F00, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> img(c.size);
        // A varied background that repeats every 256 bytes. forge() then changes just bytes 44 to
        // 47 of the window.
        for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 + 3);
        crc.forge(img.data() + c.at, 0xD8158030);
        // Checks the forged window on its own, so that a later mismatch points to the detector and
        // not to this helper.
        ASSERT_EQ(crc.run(0xFFFFFFFFu, img.data() + c.at, 48), 0xD8158030u);
        // With only 119 bytes left the word would run past the vector, so that row goes without a
        // parameter.
        if (c.at + 120 <= img.size()) put32(img, c.at + 116, c.param);
        std::vector<Mp2kSig> got = gba::mp2k_detect(img.data(), img.size());
        ASSERT_EQ(got.size(), c.found ? 1u : 0u) << c.name;
        if (c.found) {
            EXPECT_EQ(got[0].rom_offset, c.at) << c.name;
            EXPECT_EQ(got[0].param, c.param) << c.name;
        }
    }
}

TEST(Mp2kMemView, ReadsStayInsideTheirArea) {
    std::vector<uint8_t> rom(0x100), ew(0x40000), iw(0x8000);
    put32(rom, 0x10, 0x11223344);
    put32(ew, 0, 0x55667788);
    put32(iw, 0x7FF0, 0x03001000);
    // The view is given raw pointers into the three vectors, which must therefore neither be
    // resized nor destroyed while it is in use.
    const MemView v{rom.data(), rom.size(), ew.data(), ew.size(), iw.data(), iw.size()};
    struct Case {
        uint32_t addr;
        bool ok;
        uint32_t value;
    };
    // Mirrors come from masking: 0x0D000010 keeps offset 0x1000010, far beyond this 0x100-byte
    // image, while 0x03FF7FF0 masked with 0x7FFF gives 0x7FF0. A word that would cross the end of
    // an area fails instead of wrapping, as at 0x0203FFFE, where two bytes remain.
    const Case cases[] = {
        {0x08000010, true, 0x11223344}, {0x0A000010, true, 0x11223344},  // cartridge mirrors by the low 25 bits
        {0x0C000010, true, 0x11223344}, {0x0D000010, false, 0},  // the upper half of the window is beyond this image
        {0x0E000010, false, 0},         {0x080000FC, true, 0},
        {0x080000FD, false, 0},                                          // fewer than four bytes left
        {0x09000000, false, 0},                                          // beyond the image
        {0x02000000, true, 0x55667788}, {0x02040000, true, 0x55667788},  // EWRAM mirror
        {0x0203FFFE, false, 0},         {0x03007FF0, true, 0x03001000},
        {0x03FF7FF0, true, 0x03001000}, {0x03007FFD, false, 0},
        {0x04000000, false, 0},         {0x00000000, false, 0},
    };
    for (const Case& c : cases) {
        // A value no row expects, so a read that reports success without storing anything is
        // noticed.
        uint32_t got = 0xDEADBEEF;
        EXPECT_EQ(v.u32(c.addr, got), c.ok) << std::hex << c.addr;
        if (c.ok) {
            EXPECT_EQ(got, c.value) << std::hex << c.addr;
        }
    }
    uint8_t b = 0;
    // The last IWRAM byte can be read singly, although a word starting two bytes earlier is
    // refused.
    EXPECT_TRUE(v.u8(0x03007FFF, b));
    EXPECT_EQ(v.slice(0x08000000, 0x100), rom.data());
    // A slice is all or nothing: one byte too many gives null, not a shortened range.
    EXPECT_EQ(v.slice(0x08000000, 0x101), nullptr);
    // An area counts as absent if its pointer is null or its size is zero. The three areas cover
    // both together, size zero alone and null alone.
    const MemView empty{nullptr, 0, ew.data(), 0, nullptr, 0x8000};
    EXPECT_FALSE(empty.u8(0x08000000, b));
    EXPECT_FALSE(empty.u8(0x02000000, b));
    EXPECT_FALSE(empty.u8(0x03000000, b));
}

// A small JSON reader that keeps object keys in order.
struct Json {
    // The accessors below select alternatives by position, so this order must match their indices.
    // A default-constructed Json holds the null alternative.
    std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>,
                 std::vector<std::pair<std::string, Json>>>
        v;
    // As with the other accessors, std::get throws if the value is of another kind, so a wrongly
    // typed field fails the test.
    const std::vector<std::pair<std::string, Json>>& obj() const { return std::get<5>(v); }
    const std::vector<Json>& arr() const { return std::get<4>(v); }
    // Returns the first match. A missing key gives a shared null value, and the typed accessor
    // called on it then throws.
    const Json& operator[](const std::string& k) const {
        for (const auto& kv : obj())
            if (kv.first == k) return kv.second;
        static const Json none;
        return none;
    }
    double num() const { return std::get<2>(v); }
    bool boolean() const { return std::get<1>(v); }
    const std::string& str() const { return std::get<3>(v); }
    // Keeps document order and duplicates, which lets the dump test compare the exact key
    // sequence.
    std::vector<std::string> keys() const {
        std::vector<std::string> k;
        for (const auto& kv : obj()) k.push_back(kv.first);
        return k;
    }
};

// A recursive-descent reader with one cursor, i. Once ok turns false nothing sets it back. No
// whitespace is skipped, so only compact JSON is accepted.
struct Parser {
    // A reference, so the text must outlive the parser.
    const std::string& s;
    size_t i = 0;
    bool ok = true;
    // The zero returned at the end of input matches no expected character, which spares the
    // callers a bounds check.
    char peek() const { return i < s.size() ? s[i] : '\0'; }
    bool eat(char c) {
        if (peek() != c) return ok = false;
        ++i;
        return true;
    }
    std::string string() {
        std::string out;
        eat('"');
        while (ok && peek() != '"') {
            // Stops at the end of the text or at a raw control character. The cast keeps bytes
            // from 0x80 up from looking negative and being refused.
            if (peek() == '\0' || static_cast<unsigned char>(peek()) < 0x20) return ok = false, out;
            // Drops the backslash and takes the next character as it is, so an escaped quote does
            // not end the string; other escapes are not translated.
            if (peek() == '\\') ++i;
            out += s[i++];
        }
        eat('"');
        return out;
    }
    Json value() {
        Json j;
        const char c = peek();
        if (c == '{') {
            ++i;
            std::vector<std::pair<std::string, Json>> o;
            // Empty objects are handled apart because the loop reads a member before it looks for
            // a comma.
            if (peek() != '}') {
                do {
                    std::string k = string();
                    eat(':');
                    // The comma is consumed by the loop condition, so after a trailing comma
                    // string() meets the closing brace and fails.
                    o.emplace_back(k, value());
                } while (ok && peek() == ',' && ++i);
            }
            eat('}');
            j.v = std::move(o);
        } else if (c == '[') {
            ++i;
            std::vector<Json> a;
            if (peek() != ']') {
                do a.push_back(value());
                while (ok && peek() == ',' && ++i);
            }
            eat(']');
            j.v = std::move(a);
        } else if (c == '"') {
            j.v = string();
        } else if (s.compare(i, 4, "true") == 0) {
            i += 4, j.v = true;
        } else if (s.compare(i, 5, "false") == 0) {
            i += 5, j.v = false;
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            size_t n = 0;
            // stod reports through n how many characters it used, which moves the cursor past the
            // number.
            j.v = std::stod(s.substr(i), &n);
            i += n;
        } else {
            // Anything else, the literal null included, is an error.
            ok = false;
        }
        return j;
    }
};

bool parse(const std::string& s, Json& out) {
    Parser p{s};
    out = p.value();
    // Text left over after the first complete value also counts as failure.
    return p.ok && p.i == s.size();
}

TEST(Mp2kDump, PointerOutsideRam) {
    std::vector<uint8_t> iw(0x8000);
    // The dump finds the driver through the word at 0x03007FF0. Here it points into the cartridge
    // range; the expected sound_info is 0x08001234 in decimal.
    put32(iw, 0x7FF0, 0x08001234);
    const MemView v{nullptr, 0, nullptr, 0, iw.data(), iw.size()};
    // The text already present must survive, since the dump appends to its argument.
    std::string out = "prefix:";
    gba::mp2k_dump_live(v, out);
    EXPECT_EQ(out,
              "prefix:{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x08001234 out of RAM\","
              "\"sound_info\":134222388}");
}

TEST(Mp2kDump, LiveStateOfAFixtureRam) {
    std::vector<uint8_t> rom(0x1000), ew(0x40000), iw(0x8000);
    const uint32_t p = 0x03001000;
    // The offset of the structure within IWRAM, 0x1000.
    const size_t o = p & 0x7FFF;
    put32(iw, 0x7FF0, p);
    // One more than the signature's second word; this value makes the dump report "live" as true.
    put32(iw, o, 0x68736D54);
    // Only the low seven bits count: 0xC5 & 0x7F is 0x45.
    iw[o + 5] = 0xC5;  // reverb 0x45
    iw[o + 6] = 0;     // channel count 0 counts as 1
    // Only the low four bits count: 0x3A & 0x0F is 10.
    iw[o + 7] = 0x3A;  // master volume 10
    put32(iw, o + 16, 224);
    put32(iw, o + 20, 13379);
    // Channel records are 64 bytes each and start 80 bytes into the structure, so channel 2 is at
    // 0x1000 + 80 + 128 = 0x10D0.
    auto chan = [&](int i) { return o + 80 + 64 * i; };
    // 0: started direct-sound channel with no wave: corrupt. 1: the same on a tone channel.
    iw[chan(0)] = 0x80;
    iw[chan(1)] = 0x80;
    iw[chan(1) + 1] = 1;
    // 2: a looping wave in the cartridge, playing.
    const size_t c2 = chan(2);
    iw[c2] = 0x83;
    iw[c2 + 2] = 200;
    iw[c2 + 3] = 100;
    iw[c2 + 9] = 77;
    put32(iw, c2 + 24, 50);
    put32(iw, c2 + 32, 22050);
    // Refers to the header at cartridge offset 0x100, whose flags, loop start and size follow at
    // +2, +8 and +12.
    put32(iw, c2 + 36, 0x08000100);
    rom[0x102] = 0x00;
    rom[0x103] = 0x40;  // flags 0x4000: loops
    put32(rom, 0x108, 10);
    put32(rom, 0x10C, 100);
    // 3: an EWRAM wave whose header has loop start beyond its size.
    iw[chan(3)] = 0x02;
    put32(iw, chan(3) + 36, 0x02000000);
    put32(ew, 8, 20);
    put32(ew, 12, 10);
    const MemView v{rom.data(), rom.size(), ew.data(), ew.size(), iw.data(), iw.size()};
    std::string out;
    gba::mp2k_dump_live(v, out);
    // The parser would reject spaces anyway; checking first gives a clearer failure.
    EXPECT_EQ(out.find(' '), std::string::npos);

    Json j;
    ASSERT_TRUE(parse(out, j)) << out;
    const std::vector<std::string> top = {"ok",        "sound_info", "ident", "live",     "master_vol", "reverb",
                                          "max_chans", "pcm_freq",   "spv",   "channels", "any_corrupt"};
    EXPECT_EQ(j.keys(), top);
    EXPECT_TRUE(j["ok"].boolean());
    EXPECT_EQ(j["sound_info"].num(), p);
    EXPECT_EQ(j["ident"].num(), 0x68736D54);
    EXPECT_TRUE(j["live"].boolean());
    EXPECT_EQ(j["master_vol"].num(), 10);
    EXPECT_EQ(j["reverb"].num(), 0x45);
    // The zero count is reported as 1, yet the channels array still lists all twelve records.
    EXPECT_EQ(j["max_chans"].num(), 1);
    EXPECT_EQ(j["pcm_freq"].num(), 13379);
    EXPECT_EQ(j["spv"].num(), 224);
    EXPECT_TRUE(j["any_corrupt"].boolean());
    const auto& ch = j["channels"].arr();
    ASSERT_EQ(ch.size(), 12u);
    const std::vector<std::string> keys = {"ch",       "active",   "status", "type",   "vol_r",         "vol_l",
                                           "env",      "count",    "freq",   "wav",    "wav_region_ok", "wav_hdr_ok",
                                           "wav_size", "wav_loop", "loop",   "corrupt"};
    for (size_t i = 0; i < ch.size(); ++i) {
        EXPECT_EQ(ch[i].keys(), keys);
        EXPECT_EQ(ch[i]["ch"].num(), i);
    }
    EXPECT_FALSE(ch[0]["wav_region_ok"].boolean());
    EXPECT_TRUE(ch[0]["corrupt"].boolean());
    // Channel 1 differs from channel 0 only in its type byte, so the missing wave counts as
    // corruption only for direct sound.
    EXPECT_FALSE(ch[1]["corrupt"].boolean());
    EXPECT_TRUE(ch[2]["active"].boolean());
    EXPECT_EQ(ch[2]["status"].num(), 0x83);
    EXPECT_EQ(ch[2]["vol_r"].num(), 200);
    EXPECT_EQ(ch[2]["vol_l"].num(), 100);
    EXPECT_EQ(ch[2]["env"].num(), 77);
    EXPECT_EQ(ch[2]["count"].num(), 50);
    EXPECT_EQ(ch[2]["freq"].num(), 22050);
    EXPECT_EQ(ch[2]["wav"].num(), 0x08000100);
    EXPECT_TRUE(ch[2]["wav_region_ok"].boolean());
    EXPECT_TRUE(ch[2]["wav_hdr_ok"].boolean());
    EXPECT_EQ(ch[2]["wav_size"].num(), 100);
    EXPECT_EQ(ch[2]["wav_loop"].num(), 10);
    EXPECT_TRUE(ch[2]["loop"].boolean());
    EXPECT_FALSE(ch[2]["corrupt"].boolean());
    EXPECT_TRUE(ch[3]["wav_region_ok"].boolean());
    EXPECT_FALSE(ch[3]["wav_hdr_ok"].boolean());
    EXPECT_TRUE(ch[3]["corrupt"].boolean());
    // An untouched, all-zero record is idle, and its null wave pointer is no corruption.
    EXPECT_FALSE(ch[4]["active"].boolean());
    EXPECT_FALSE(ch[4]["corrupt"].boolean());

    // Not inside the driver's frame routine: "live" false, the rest as before.
    put32(iw, o, 0x68736D53);
    out.clear();
    gba::mp2k_dump_live(v, out);
    ASSERT_TRUE(parse(out, j));
    EXPECT_FALSE(j["live"].boolean());
}

}  // namespace

#include "gba/bus/bus.h"

namespace {

TEST(Mp2kDump, ReadsTheBusArrays) {
    auto bus = std::make_unique<gba::GbaBus>();
    // Points to EWRAM offset 0x10, where the next line puts the ident, so both bus arrays must be
    // read for the dump to succeed.
    put32_array(bus->iwram, 0x7FF0, 0x02000010);
    put32_array(bus->ewram, 0x10, 0x68736D54);
    std::string out;
    gba::mp2k_dump_live(*bus, out);
    // rfind with position 0 tests for a prefix, leaving the remaining fields open. The numbers are
    // 0x02000010 and 0x68736D54 in decimal.
    EXPECT_EQ(out.rfind("{\"ok\":true,\"sound_info\":33554448,\"ident\":1752395092,\"live\":true,", 0), 0u) << out;
}

}  // namespace
