// BIOS image loader, its reads, and SHA-1 against the standard test vectors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/testdata.h"
#include "gba/bios/bios.h"
#include "gba/bios/sha1.h"

namespace {

namespace fs = std::filesystem;

// Kept in lower case because the loader compares the digest text exactly.
constexpr const char* kFreeBiosSha1 = "2e41f9d30ecdf1c4540edf89ac16f49bf327edb7";

std::string sha1_text(const std::string& s) { return gba::sha1(s.data(), s.size()).hex(); }

TEST(BiosSha1, StandardVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The 64-byte message fills one block, so its padding needs a second block of its own. The
    // million bytes make 15625 whole blocks and exercise a long run of them.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 55 bytes: the padding still fits the last block.
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        // 56 and 63 bytes: the length spills into a second block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha1_text(c.message), c.digest) << c.message.size() << " bytes";
}

// Every byte must give two characters, 40 for the 20 bytes. Without zero padding, 0x0A would
// shrink to one character and shift all that follow.
TEST(BiosSha1, HexKeepsLeadingZerosInLowerCase) {
    gba::Sha1Digest d;
    d.bytes[0] = 0x0A;
    d.bytes[19] = 0xFF;
    const std::string h = d.hex();
    EXPECT_EQ(h.size(), 40u);
    EXPECT_EQ(h.substr(0, 2), "0a");
    EXPECT_EQ(h.substr(38), "ff");
}

class BiosLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep the folder separate for each test, so test
        // processes running at the same time do not overwrite each other's files.
        dir_ = fs::temp_directory_path() / ("bios_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The overload taking an error code does not throw on a file system error, so a failed
        // clean-up does not fail the test.
        fs::remove_all(dir_, ec);
    }
    std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the path is returned and loaded.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    // Neighbouring bytes differ and the values repeat only every 256 bytes, so a read from a
    // slightly wrong offset shows up. The first three are 3, 10 and 17.
    static std::vector<uint8_t> pattern(size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
        return v;
    }
    fs::path dir_;
};

TEST_F(BiosLoad, WrongSizeIsRefusedWithTheSize) {
    // An empty file and one byte either side of the 16384 that are required.
    for (size_t n : {size_t{0}, size_t{16383}, size_t{16385}}) {
        gba::GbaBios bios;
        std::string err;
        EXPECT_FALSE(bios.load_from_file(write_file("b.bin", pattern(n)), "", &err));
        EXPECT_EQ(err, "BIOS size mismatch: expected 16384 bytes, got " + std::to_string(n));
        EXPECT_FALSE(bios.loaded);
        EXPECT_TRUE(bios.sha1_text.empty());
    }
}

TEST_F(BiosLoad, MissingFileAndFolderAreOpenFailures) {
    gba::GbaBios bios;
    std::string err;
    const std::string missing = (dir_ / "none.bin").string();
    EXPECT_FALSE(bios.load_from_file(missing, "", &err));
    EXPECT_EQ(err, "open failed: " + missing);
    // The path exists here but is a folder, and it has to give the same message as an absent file.
    EXPECT_FALSE(bios.load_from_file(dir_.string(), "", &err));
    EXPECT_EQ(err, "open failed: " + dir_.string());
    // A null error pointer is allowed.
    EXPECT_FALSE(bios.load_from_file(missing, "", nullptr));
}

TEST_F(BiosLoad, EmptyExpectedDigestAcceptsAndStillFillsTheText) {
    const auto bytes = pattern(16384);
    gba::GbaBios bios;
    // The marker shows that a successful load leaves the caller's error text alone instead of
    // clearing it.
    std::string err = "untouched";
    ASSERT_TRUE(bios.load_from_file(write_file("b.bin", bytes), "", &err));
    EXPECT_EQ(err, "untouched");
    EXPECT_TRUE(bios.loaded);
    EXPECT_EQ(bios.sha1_text, gba::sha1(bytes.data(), bytes.size()).hex());
}

TEST_F(BiosLoad, DigestComparisonIsExact) {
    const auto bytes = pattern(16384);
    const std::string path = write_file("b.bin", bytes);
    const std::string digest = gba::sha1(bytes.data(), bytes.size()).hex();
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A digest made only of decimal digits would look the same in upper case, and the rejection
    // below would then test nothing.
    ASSERT_NE(upper, digest);

    // One holder goes through all three loads in order, rejected, accepted, then failed, so each
    // step also checks that the state of the one before is replaced.
    gba::GbaBios bios;
    std::string err;
    EXPECT_FALSE(bios.load_from_file(path, upper, &err));
    EXPECT_EQ(err, "BIOS SHA-1 mismatch: got " + digest + " expected " + upper);
    // The rejected bytes and digest stay, but nothing reads from them.
    EXPECT_FALSE(bios.loaded);
    EXPECT_EQ(bios.sha1_text, digest);
    EXPECT_EQ(bios.image[1], bytes[1]);
    EXPECT_EQ(bios.read8(1), 0);
    EXPECT_EQ(bios.read32(0), 0u);

    EXPECT_TRUE(bios.load_from_file(path, digest, &err));
    EXPECT_TRUE(bios.loaded);

    // A later failed load takes the holder back to unloaded.
    EXPECT_FALSE(bios.load_from_file(write_file("short.bin", pattern(100)), "", &err));
    EXPECT_FALSE(bios.loaded);
    // A wrong size also clears the digest text, unlike a digest mismatch, which leaves the
    // computed one in place.
    EXPECT_TRUE(bios.sha1_text.empty());
    EXPECT_EQ(bios.read8(1), 0);
}

TEST_F(BiosLoad, ReadsStayInsideTheImage) {
    const auto bytes = pattern(16384);
    gba::GbaBios bios;
    EXPECT_EQ(bios.read8(0), 0);  // nothing loaded yet
    ASSERT_TRUE(bios.load_from_file(write_file("b.bin", bytes), ""));

    // Builds the expected value low byte first at the exact offset, with no alignment: 16 bits at
    // offset 1 are 10 and 17, so 0x110A.
    auto le = [&](uint32_t off, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(bytes[off + i]) << (8 * i);
        return v;
    };
    struct Case {
        int width;
        uint32_t offset;
        bool inside;
    };
    // Each width is tried at its last fitting offset and just past it. The offsets near 0xFFFFFFFF
    // catch a check that adds the width first: 0xFFFFFFFE + 4 wraps to 2 and would seem to be
    // inside.
    const Case cases[] = {
        {8, 0, true},        {8, 0x3FFF, true},   {8, 0x4000, false},      {8, 0xFFFFFFFF, false}, {16, 1, true},
        {16, 0x3FFE, true},  {16, 0x3FFF, false}, {16, 0xFFFFFFFF, false}, {32, 1, true},          {32, 0x3FFC, true},
        {32, 0x3FFD, false}, {32, 0x3FFF, false}, {32, 0xFFFFFFFE, false},
    };
    for (const Case& c : cases) {
        uint32_t got = c.width == 8    ? bios.read8(c.offset)
                       : c.width == 16 ? bios.read16(c.offset)
                                       : bios.read32(c.offset);
        // le runs only for the inside cases, since it would index past the end of the vector for
        // the others.
        EXPECT_EQ(got, c.inside ? le(c.offset, c.width / 8) : 0u) << c.width << "-bit at " << std::hex << c.offset;
    }
}

TEST(BiosFree, LoadsWithItsOwnDigest) {
    PELMARINE_NEEDS_TESTDATA();
    const std::string path = std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin";
    gba::GbaBios bios;
    std::string err;
    ASSERT_TRUE(bios.load_from_file(path, kFreeBiosSha1, &err)) << err;
    EXPECT_EQ(bios.sha1_text, kFreeBiosSha1);
    // The reset vector is a branch.
    EXPECT_EQ(bios.read32(0) >> 24, 0xEAu);
}

}  // namespace
