/*
 * Computes the SHA-1 digest of a buffer held wholly in memory and renders it as text. sha1 feeds
 * whole 64-byte blocks to compress, then one or two padded blocks built in a local buffer. The
 * five chaining words live in sha1 and are updated in place, so blocks must be compressed in
 * message order.
 */
#include "gba/bios/sha1.h"

#include <cstdio>
#include <cstring>

namespace gba {

namespace {

// n has to lie between 1 and 31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void compress(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        // Message words are big-endian. Widening each byte before the shift keeps a value of 0x80
        // or more from overflowing a signed int.
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) | (uint32_t(block[4 * i + 2]) << 8) |
               uint32_t(block[4 * i + 3]);
    }
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    // Adding the working values to the previous state, instead of replacing it, chains the blocks.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

Sha1Digest sha1(const void* data, uint64_t size) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const auto* p = static_cast<const uint8_t*>(data);

    uint64_t left = size;
    while (left >= 64) {
        compress(h, p);
        p += 64;
        left -= 64;
    }

    // The tail, the 0x80 marker and the 64-bit big-endian bit length: one block when the tail
    // is at most 55 bytes, two otherwise.
    uint8_t tail[128] = {};
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (left) std::memcpy(tail, p, static_cast<size_t>(left));
    tail[left] = 0x80;
    const size_t blocks = left < 56 ? 1 : 2;
    const uint64_t bits = size * 8;
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t i = 0; i < blocks; ++i) compress(h, tail + 64 * i);

    Sha1Digest out;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) out.bytes[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
    }
    return out;
}

std::string Sha1Digest::hex() const {
    std::string s;
    s.reserve(40);
    // Room for two digits and the terminating zero that snprintf writes.
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

}  // namespace gba
