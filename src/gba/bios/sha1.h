// SHA-1 (FIPS 180-4) of a byte buffer, with the digest's lower-case hexadecimal text.
// Used for the BIOS and cartridge checks and to label snapshots.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace gba {

struct Sha1Digest {
    // The big-endian bytes of H0, then H1 ... H4: the order the digest is printed in.
    std::array<uint8_t, 20> bytes{};

    // 40 lower-case hexadecimal characters, two per byte.
    std::string hex() const;

    bool operator==(const Sha1Digest&) const = default;
};

Sha1Digest sha1(const void* data, uint64_t size);

}  // namespace gba
