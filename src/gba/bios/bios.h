// Unit gba/bios: the console's BIOS. bios.h is the image and its checks (sha1.h the digest);
// hle_services.h the high-level services, written against the guest registers and a small
// guest-memory interface; the runtime's SWI hook (runtime/bios_hle.h) calls them.
//
// The console's 16 KB BIOS image as supplied by the player: loaded from a file, checked for size
// and SHA-1 digest, and read by the bus for guest addresses 0x00000000-0x00003FFF. A holder that
// has not passed both checks reads as zeros.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace gba {

class GbaBios {
public:
    static constexpr uint32_t kSize = 16384;

    GbaBios() = default;
    ~GbaBios() = default;

    // Loads `path`, checks that it holds exactly kSize bytes and that its SHA-1 text equals
    // `expected_sha1` (exact comparison; an empty expectation accepts any digest). On failure
    // returns false and, when `error` is not null, writes one message into it.
    bool load_from_file(const std::string& path, const std::string& expected_sha1, std::string* error = nullptr);

    // Little-endian reads at a byte offset, unaligned allowed. 0 when the image is not loaded
    // or when any byte of the access lies beyond offset 0x3FFF.
    uint8_t read8(uint32_t offset) const;
    uint16_t read16(uint32_t offset) const;
    uint32_t read32(uint32_t offset) const;

    // True only after a load that passed both checks.
    bool loaded = false;
    // The contents; all zero after construction. After a digest mismatch it holds the rejected
    // file's bytes, but reads still answer 0.
    std::array<uint8_t, kSize> image{};
    // 40-character lower-case SHA-1 of the image last read from a file; empty before that and at
    // the start of every load.
    std::string sha1_text;
};

}  // namespace gba
