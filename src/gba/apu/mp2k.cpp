// Music-driver detection, the guest memory view and the live dump.
#include "gba/apu/mp2k.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace gba {

namespace {

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool ram_top(uint32_t a) { return (a >> 24) == 2 || (a >> 24) == 3; }
bool readable_top(uint32_t a) {
    const uint32_t t = a >> 24;
    return t == 2 || t == 3 || (t >= 8 && t <= 13);
}

const std::array<uint32_t, 256>& crc_table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

constexpr uint32_t kSoundInfoPtr = 0x03007FF0;
constexpr uint32_t kFallbackCrc = 0xD8158030;

}  // namespace

const uint8_t* MemView::slice(uint32_t address, size_t length) const {
    const uint8_t* base;
    size_t size;
    uint32_t off;
    const uint32_t top = address >> 24;
    if (top == 0x02) {
        base = ewram, size = ewram_size, off = address & 0x3FFFF;
    } else if (top == 0x03) {
        base = iwram, size = iwram_size, off = address & 0x7FFF;
    } else if (top >= 0x08 && top <= 0x0D) {
        base = rom, size = rom_size, off = address & 0x1FFFFFF;
    } else {
        return nullptr;
    }
    if (!base || size == 0 || off >= size || size - off < length) return nullptr;
    return base + off;
}

bool MemView::u8(uint32_t address, uint8_t& out) const {
    const uint8_t* p = slice(address, 1);
    if (!p) return false;
    out = *p;
    return true;
}

bool MemView::u16(uint32_t address, uint16_t& out) const {
    const uint8_t* p = slice(address, 2);
    if (!p) return false;
    out = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return true;
}

bool MemView::u32(uint32_t address, uint32_t& out) const {
    const uint8_t* p = slice(address, 4);
    if (!p) return false;
    out = le32(p);
    return true;
}

namespace {

// The fallback's CRC over a 48-byte window, rolled one byte at a time: the register after the
// window [j + 1, j + 49) follows from the one after [j, j + 48) by taking the new byte in and the
// outgoing byte's share (and that of the start value) out. Both are linear in the register, so
// one table of the outgoing byte's share after 48 more bytes and one constant do it.
constexpr size_t kFallbackWindow = 48;

struct RollingCrc {
    std::array<uint32_t, 256> out{};  // the share of a byte that left the window
    uint32_t start_share = 0;         // the start value's share, before and after one more byte

    RollingCrc() {
        const auto& t = crc_table();
        auto zeros = [&](uint32_t reg, size_t n) {
            for (size_t k = 0; k < n; ++k) reg = (reg >> 8) ^ t[reg & 0xFF];
            return reg;
        };
        for (uint32_t b = 0; b < 256; ++b) out[b] = zeros(t[b], kFallbackWindow);
        const uint32_t after_window = zeros(0xFFFFFFFFu, kFallbackWindow);
        start_share = after_window ^ zeros(after_window, 1);
    }
};

}  // namespace

std::vector<Mp2kSig> mp2k_detect(const uint8_t* image, size_t size) {
    std::vector<Mp2kSig> found;
    if (!image || size < 20) return found;

    // One pass over the image: the signature at every word, and the CRC of the 48-byte window at
    // every even offset for the fallback (a stretch of the driver's code), which counts only when
    // no signature is found.
    static const RollingCrc rolling;
    const auto& table = crc_table();
    const bool fallback = size >= 52;
    size_t fallback_at = SIZE_MAX;
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t k = 0; fallback && k < kFallbackWindow; ++k) reg = (reg >> 8) ^ table[(reg ^ image[k]) & 0xFF];
    for (size_t off = 0; off + 20 <= size; ++off) {
        // reg: the window [off, off + 48)
        if (fallback && fallback_at == SIZE_MAX && off + 52 <= size) {
            if ((off & 1) == 0 && reg == kFallbackCrc) fallback_at = off;
            const uint8_t next = image[off + kFallbackWindow];
            reg = ((reg >> 8) ^ table[(reg ^ next) & 0xFF]) ^ rolling.out[image[off]] ^ rolling.start_share;
        }
        if ((off & 3) != 0 || found.size() >= 4) {
            if (found.size() >= 4) break;
            continue;
        }
        const uint8_t* p = image + off;
        if (le32(p) != kSoundInfoPtr || le32(p + 4) != 0x68736D53 || le32(p + 12) != 0x04000006 ||
            le32(p + 16) != 0x00000350)
            continue;
        const uint32_t w2 = le32(p + 8);
        if (!ram_top(w2) || (w2 & 3) == 2) continue;
        bool seen = false;
        for (const Mp2kSig& s : found) seen = seen || s.param == w2;
        if (!seen) found.push_back(Mp2kSig{off, w2, 0});
    }
    if (!found.empty() || fallback_at == SIZE_MAX) return found;
    if (fallback_at + 120 <= size) {
        const uint32_t param = le32(image + fallback_at + 116);
        if (ram_top(param)) found.push_back(Mp2kSig{fallback_at, param, 0});
    }
    return found;
}

namespace {

// Reads that fail give zero; the dump does not validate beyond the pointer's top byte.
struct Reader {
    const MemView& v;
    uint32_t b(uint32_t a) const {
        uint8_t x = 0;
        v.u8(a, x);
        return x;
    }
    uint32_t h(uint32_t a) const {
        uint16_t x = 0;
        v.u16(a, x);
        return x;
    }
    uint32_t w(uint32_t a) const {
        uint32_t x = 0;
        v.u32(a, x);
        return x;
    }
};

const char* tf(bool v) { return v ? "true" : "false"; }

}  // namespace

void mp2k_dump_live(const MemView& view, std::string& out) {
    const Reader rd{view};
    char buf[384];  // ample for every piece
    const uint32_t p = rd.w(kSoundInfoPtr);
    if (!ram_top(p)) {
        std::snprintf(buf, sizeof buf,
                      "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x%08x out of RAM\",\"sound_info\":%u}",
                      p, p);
        out += buf;
        return;
    }
    const uint32_t ident = rd.w(p);
    uint32_t chans = rd.b(p + 6);
    chans = chans == 0 ? 1 : (chans > 12 ? 12 : chans);
    std::snprintf(buf, sizeof buf,
                  "{\"ok\":true,\"sound_info\":%u,\"ident\":%u,\"live\":%s,\"master_vol\":%u,"
                  "\"reverb\":%u,\"max_chans\":%u,\"pcm_freq\":%u,\"spv\":%u,\"channels\":[",
                  p, ident, tf(ident == 0x68736D54), rd.b(p + 7) & 15, rd.b(p + 5) & 0x7F, chans, rd.w(p + 20),
                  rd.w(p + 16));
    out += buf;

    bool any_corrupt = false;
    for (uint32_t i = 0; i < 12; ++i) {
        const uint32_t c = p + 80 + 64 * i;
        const uint32_t status = rd.b(c), type = rd.b(c + 1), count = rd.w(c + 24), w = rd.w(c + 36);
        const bool active = (status & 0xC7) != 0;
        const bool direct = (type & 7) == 0;
        const bool region_ok = readable_top(w);
        uint32_t loop_start = 0, size = 0;
        bool loop = false, header_ok = false;
        if (region_ok) {
            loop_start = rd.w(w + 8);
            size = rd.w(w + 12);
            header_ok = size >= 1 && size <= 0x1000000 && size >= loop_start;
            loop = rd.h(w + 2) >= 0x4000;
        }
        const bool corrupt = active && direct && !(region_ok && header_ok && readable_top(w + count));
        any_corrupt = any_corrupt || corrupt;
        std::snprintf(buf, sizeof buf,
                      "%s{\"ch\":%u,\"active\":%s,\"status\":%u,\"type\":%u,\"vol_r\":%u,\"vol_l\":%u,"
                      "\"env\":%u,\"count\":%u,\"freq\":%u,\"wav\":%u,\"wav_region_ok\":%s,"
                      "\"wav_hdr_ok\":%s,\"wav_size\":%u,\"wav_loop\":%u,\"loop\":%s,\"corrupt\":%s}",
                      i ? "," : "", i, tf(active), status, type, rd.b(c + 2), rd.b(c + 3), rd.b(c + 9), count,
                      rd.w(c + 32), w, tf(region_ok), tf(header_ok), size, loop_start, tf(loop), tf(corrupt));
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "],\"any_corrupt\":%s}", tf(any_corrupt));
    out += buf;
}

}  // namespace gba
