/*
 * Hashes a buffer that is wholly in memory and turns digests into hex text. Both SHA functions
 * take the same path: set the starting state, feed the whole 64-byte blocks straight from the
 * caller's buffer to the block function, let hash_tail pad and feed the rest, then store the state
 * words high byte first. The state lives on the caller's stack, so calls share nothing and may run
 * side by side. CRC-32 is handed on to the cartridge code's routine.
 */
#include "launcher/digest/digest.h"

#include <cstring>

#include "gba/cart/crc32.h"

namespace {

constexpr uint32_t kSha256Round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// For both rotations n must stay within 1 to 31: at 0 the opposite shift would be by 32, which is
// undefined for a 32-bit value.
inline uint32_t rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }
inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Assembles the word from single bytes, so neither the host's byte order nor the alignment of p
// matters: 12 34 56 78 gives 0x12345678.
uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// One SHA-1 round group: twenty rounds with the same mixing function and constant, kept apart
// so that the compiler sees no branch inside the rounds.
template <typename Mix>
inline void sha1_rounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, const uint32_t* w, uint32_t k,
                        Mix mix) {
    for (int i = 0; i < 20; ++i) {
        // t needs the old values of all five variables, so it is computed before they move along.
        const uint32_t t = rotl(a, 5) + mix(b, c, d) + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
}

void sha1_block(uint32_t state[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    // Each word depends on four earlier ones, so the loop must run upwards: w[16] comes from
    // w[13], w[8], w[2] and w[0].
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // The five variables are passed by reference and carry over from group to group; only the
    // schedule window moves on by twenty words.
    sha1_rounds(a, b, c, d, e, w, 0x5A827999u, [](uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); });
    sha1_rounds(a, b, c, d, e, w + 20, 0x6ED9EBA1u, [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; });
    sha1_rounds(a, b, c, d, e, w + 40, 0x8F1BBCDCu,
                [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); });
    sha1_rounds(a, b, c, d, e, w + 60, 0xCA62C1D6u, [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; });
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// The padded tail of a message of `size` bytes whose whole blocks are done: the bytes left, 0x80,
// zeros, then the length in bits (big-endian); one block, or two when the length does not fit.
template <typename Block, typename State>
void hash_tail(State* state, const uint8_t* rest, size_t left, uint64_t size, Block block) {
    uint8_t tail[128] = {};
    // For an empty message rest may be null, which memcpy must not be given even for zero bytes.
    if (left) std::memcpy(tail, rest, left);
    tail[left] = 0x80;
    // The 9 is the 0x80 byte plus eight length bytes: 55 bytes left still fit one block, 56 need
    // two.
    const size_t tail_size = left + 9 <= 64 ? 64 : 128;
    // size is 64 bits wide here, so the product does not wrap at 4 GiB where size_t is narrower.
    const uint64_t bits = size * 8;
    for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t off = 0; off < tail_size; off += 64) block(state, tail + off);
}

void sha256_block(uint32_t state[8], const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        // The last term of s0 and s1 is a plain shift, not a rotation.
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256Round[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        // The moves run from h down to a, so each variable is read before it is overwritten; e
        // takes the old d here.
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

}  // namespace

uint32_t recompui_crc32_compute(const void* data, size_t size) {
    // Returns before the pointer is touched, so data may be null when size is 0.
    if (size == 0) return 0;
    return gba::crc32(static_cast<const uint8_t*>(data), size);
}

void recompui_sha1_compute(const void* data, size_t size, uint8_t digest[20]) {
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Rounds down to full blocks: 150 bytes give 128 here and leave 22 for hash_tail.
    const size_t whole = size / 64 * 64;
    for (size_t off = 0; off < whole; off += 64) sha1_block(state, bytes + off);
    hash_tail(state, bytes + whole, size - whole, size, sha1_block);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = uint8_t(state[i] >> 24);
        digest[4 * i + 1] = uint8_t(state[i] >> 16);
        digest[4 * i + 2] = uint8_t(state[i] >> 8);
        digest[4 * i + 3] = uint8_t(state[i]);
    }
}

void recompui_sha256_compute(const void* data, size_t size, uint8_t digest[32]) {
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t whole = size / 64 * 64;
    for (size_t off = 0; off < whole; off += 64) sha256_block(state, bytes + off);
    hash_tail(state, bytes + whole, size - whole, size, sha256_block);

    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = uint8_t(state[i] >> 24);
        digest[4 * i + 1] = uint8_t(state[i] >> 16);
        digest[4 * i + 2] = uint8_t(state[i] >> 8);
        digest[4 * i + 3] = uint8_t(state[i]);
    }
}

void recompui_digest_hex(const uint8_t* digest, size_t size, char* text) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        // High half first: 0xA5 becomes "a5".
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    // Written for size 0 too, so text needs room for at least one character.
    text[2 * size] = '\0';
}

void recompui_sha1_hex(const uint8_t digest[20], char text[41]) { recompui_digest_hex(digest, 20, text); }
