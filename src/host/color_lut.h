// The screen colour table: maps every 15-bit console colour to the RGB888 colour a chosen kind of
// console screen would show, through one precomputed 32768-entry table.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace pelmarine::runtime {

enum class ScreenKind : int32_t { raw = 0, unlit = 1, frontlit = 2, backlit = 3, classic = 4 };

struct ColorSettings {
    ScreenKind kind = ScreenKind::raw;
    double darkness = -1.0;  // negative: the kind's default; only unlit and frontlit read it
    int32_t target = 0;      // 1: Display P3, anything else: sRGB
};

// Exact, case-sensitive names "raw", "unlit", "frontlit", "backlit", "classic"; on no match `out`
// stays as it was.
bool screen_kind_from_name(std::string_view name, ScreenKind& out);

class ColorLut {
public:
    explicit ColorLut(const ColorSettings& settings);
    ColorLut(const ColorLut&) = delete;
    ColorLut& operator=(const ColorLut&) = delete;

    // Packed RGB888 in and out; src and dst may be the same buffer.
    void map_rgb888(const uint8_t* src, uint8_t* dst, int width, int height) const;

    bool identity() const { return identity_; }
    // Entry of console colour c (bits 0-4 red, 5-9 green, 10-14 blue): red, green, blue; null for raw.
    const uint8_t* entry(uint16_t c) const { return table_ ? table_.get() + 3u * (c & 0x7FFFu) : nullptr; }

    static constexpr int kEntries = 32768;

private:
    std::unique_ptr<uint8_t[]> table_;
    bool identity_ = false;
};

}  // namespace pelmarine::runtime
