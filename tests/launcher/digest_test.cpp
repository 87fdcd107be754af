/*
 * Checks the launcher's SHA-1, SHA-256 and CRC-32 functions against known results. Two helpers
 * hash a whole message and turn the raw digest into hex text, so the tests can compare readable
 * strings. One test covers general messages, one the lengths where padding spills into another
 * block, and one the exact extent of the hex output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/digest/digest.h"

namespace {

std::string sha1_text(const std::string& message) {
    uint8_t d[20];
    recompui_sha1_compute(message.data(), message.size(), d);
    // Two characters for each of the 20 bytes, plus the terminator that the conversion to
    // std::string relies on.
    char text[41];
    recompui_sha1_hex(d, text);
    return text;
}

std::string sha256_text(const std::string& message) {
    uint8_t d[32];
    recompui_sha256_compute(message.data(), message.size(), d);
    char text[65];
    recompui_digest_hex(d, 32, text);
    return text;
}

struct DigestVector {
    std::string message;
    const char* sha1;
    const char* sha256;
    uint32_t crc32;
};

TEST(LauncherDigest, PublishedVectors) {
    const std::vector<DigestVector> cases = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 0x352441C2},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", 0x171A3F5F},
        {"123456789", "f7c3bc1d808e04732adf679965ccc34ca7ae3441",
         "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225", 0xCBF43926},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", 0xDC25BFBC},
    };
    for (const auto& c : cases) {
        // Cut to 20 characters so that a failure on the million-character message doesn't flood
        // the log.
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(sha1_text(c.message), c.sha1);
        EXPECT_EQ(sha256_text(c.message), c.sha256);
        EXPECT_EQ(recompui_crc32_compute(c.message.data(), c.message.size()), c.crc32);
    }
}

// Messages around the point where the padding needs a second block (55, 56 and 64 bytes) against
// digests computed with the system's sha1sum and sha256sum.
TEST(LauncherDigest, PaddingAtBlockBoundaries) {
    // Padding takes at least 9 bytes, a marker and an 8-byte length, in blocks of 64: 55 + 9 = 64
    // just fits, 56 + 9 = 65 needs a second block, and 64 bytes leave the padding a block of its
    // own.
    EXPECT_EQ(sha256_text(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    EXPECT_EQ(sha256_text(std::string(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    EXPECT_EQ(sha256_text(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
    EXPECT_EQ(sha1_text(std::string(55, 'a')), "c1c8bbdc22796e28c0e15163d20899b65621d65a");
    EXPECT_EQ(sha1_text(std::string(56, 'a')), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
    EXPECT_EQ(sha1_text(std::string(64, 'a')), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
}

TEST(LauncherDigest, HexIsFortyLowerCaseDigitsAndNul) {
    uint8_t d[20];
    for (int i = 0; i < 20; ++i) d[i] = uint8_t(0xA0 + i);
    char text[42];
    // The output fills indices 0 to 40, terminator included. The mark at 41 would be lost if the
    // function wrote one byte too many.
    text[41] = 'X';
    recompui_sha1_hex(d, text);
    EXPECT_STREQ(text, "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
    EXPECT_EQ(text[41], 'X');
}

}  // namespace
