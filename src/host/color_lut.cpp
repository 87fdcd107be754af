/*
 * Fills a table of 32768 RGB triples once, when a ColorLut is constructed, and from then on
 * recolours RGB888 frames by lookup alone. The constructor picks one of two fillers: a fixed
 * channel mix for classic, or a path through XYZ driven by a screen profile. For raw it builds no
 * table, and frames pass through unchanged. The fillers and the mapper share one index layout,
 * five bits a channel with red lowest and three bytes an entry, so a change to it must reach all
 * of them.
 */
#include "host/color_lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelmarine::runtime {

namespace {

struct Primaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
};

struct Mat3 {
    double m[9];
};

constexpr Primaries kSrgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
constexpr Primaries kDisplayP3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.3290};

struct ScreenProfile {
    Primaries primaries;
    double gamma;
    double black_lift;
    double brightness;
};

constexpr Primaries kReflective{0.4925, 0.31, 0.315, 0.4825, 0.1625, 0.1925, 0.3127, 0.3290};
constexpr Primaries kBacklit{0.6191, 0.3454, 0.3269, 0.6003, 0.1436, 0.0893, 0.3127, 0.3290};

// Inverts a row-major matrix through its cofactors. The determinant is divided by, so the matrix
// must be invertible; three primaries that do not lie on one line give such a matrix.
Mat3 mat_inverse(const Mat3& a) {
    const double* m = a.m;
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    const double inv = 1.0 / det;
    Mat3 r;
    r.m[0] = c00 * inv;
    r.m[1] = (m[2] * m[7] - m[1] * m[8]) * inv;
    r.m[2] = (m[1] * m[5] - m[2] * m[4]) * inv;
    r.m[3] = c01 * inv;
    r.m[4] = (m[0] * m[8] - m[2] * m[6]) * inv;
    r.m[5] = (m[2] * m[3] - m[0] * m[5]) * inv;
    r.m[6] = c02 * inv;
    r.m[7] = (m[1] * m[6] - m[0] * m[7]) * inv;
    r.m[8] = (m[0] * m[4] - m[1] * m[3]) * inv;
    return r;
}

Mat3 mat_mul(const Mat3& a, const Mat3& b) {
    // The braces zero the nine sums that the loop adds to.
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i * 3 + j] += a.m[i * 3 + k] * b.m[k * 3 + j];
    return r;
}

// Each column starts as one primary's XYZ at Y = 1 (sRGB red: 1.939, 1, 0.091). The columns are
// then scaled by S so that RGB (1, 1, 1) lands exactly on the white point.
Mat3 rgb_to_xyz(const Primaries& p) {
    const double xs[3] = {p.rx, p.gx, p.bx};
    const double ys[3] = {p.ry, p.gy, p.by};
    Mat3 P;
    for (int k = 0; k < 3; ++k) {
        P.m[0 * 3 + k] = xs[k] / ys[k];
        P.m[1 * 3 + k] = 1.0;
        P.m[2 * 3 + k] = (1.0 - xs[k] - ys[k]) / ys[k];
    }
    const double W[3] = {p.wx / p.wy, 1.0, (1.0 - p.wx - p.wy) / p.wy};
    const Mat3 Pi = mat_inverse(P);
    double S[3];
    for (int i = 0; i < 3; ++i) S[i] = Pi.m[i * 3] * W[0] + Pi.m[i * 3 + 1] * W[1] + Pi.m[i * 3 + 2] * W[2];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) P.m[r * 3 + k] *= S[k];
    return P;
}

// Rounds to nearest and clamps: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, truncated to
// 255.
uint8_t to_byte(double v) {
    if (v < 0.0) return 0;
    return static_cast<uint8_t>(std::trunc(std::min(1.0, v) * 255.0 + 0.5));
}

double srgb_encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055; }

void build_classic(uint8_t* table) {
    for (int j = 0; j < ColorLut::kEntries; ++j) {
        const double lr = std::pow((j & 31) / 31.0, 4.0);
        const double lg = std::pow(((j >> 5) & 31) / 31.0, 4.0);
        const double lb = std::pow((j >> 10) / 31.0, 4.0);
        const double e = 0.45454545454545453;
        const double scale = 0.9107142857142857;
        // The rows sum to 305, 270 and 280, so bright inputs pass 1.0 before scale pulls them
        // back: full white comes out as 252, 238, 242.
        const double out[3] = {std::pow((0 * lb + 50 * lg + 255 * lr) / 255.0, e) * scale,
                               std::pow((30 * lb + 230 * lg + 10 * lr) / 255.0, e) * scale,
                               std::pow((220 * lb + 10 * lg + 50 * lr) / 255.0, e) * scale};
        for (int k = 0; k < 3; ++k) table[3 * j + k] = to_byte(out[k]);
    }
}

ScreenProfile profile_for(const ColorSettings& s) {
    // Darkness only steepens the gamma: unlit defaults to 2.2 + 1.6 * 0.7 = 3.32, frontlit to
    // 2.44, and the steepest possible is 3.8.
    auto darkness_or = [&](double fallback) { return s.darkness < 0.0 ? fallback : std::min(s.darkness, 1.0); };
    switch (s.kind) {
        case ScreenKind::unlit: return {kReflective, 2.2 + 1.6 * darkness_or(0.7), 0.055, 0.91};
        case ScreenKind::frontlit: return {kReflective, 2.2 + 1.6 * darkness_or(0.15), 0.03, 0.91};
        default: return {kBacklit, 2.2, 0.002, 0.935};
    }
}

void build_profiled(uint8_t* table, const ColorSettings& s) {
    const ScreenProfile prof = profile_for(s);
    const Mat3 source = rgb_to_xyz(prof.primaries);
    const Mat3 target = rgb_to_xyz(s.target == 1 ? kDisplayP3 : kSrgb);
    // Read right to left: screen RGB to XYZ, then XYZ to the target's RGB.
    const Mat3 M = mat_mul(mat_inverse(target), source);
    for (int j = 0; j < ColorLut::kEntries; ++j) {
        const int ch[3] = {j & 31, (j >> 5) & 31, j >> 10};
        double lin[3];
        for (int k = 0; k < 3; ++k) lin[k] = std::min(1.0, std::pow(ch[k] / 31.0, prof.gamma) * prof.brightness);
        for (int k = 0; k < 3; ++k) {
            double v = M.m[k * 3] * lin[0] + M.m[k * 3 + 1] * lin[1] + M.m[k * 3 + 2] * lin[2];
            // A colour outside the target's gamut gives channels below 0 or above 1; they are
            // clipped before the lift so that the result stays within black_lift to 1.
            v = std::clamp(v, 0.0, 1.0);
            // Raises black while keeping 1.0 at 1.0. Unlit black becomes 0.055, which encodes to
            // byte 66.
            v = v * (1.0 - prof.black_lift) + prof.black_lift;
            table[3 * j + k] = to_byte(srgb_encode(v));
        }
    }
}

}  // namespace

bool screen_kind_from_name(std::string_view name, ScreenKind& out) {
    // The position is cast to ScreenKind, so the order must match the enum's values.
    static constexpr std::string_view kNames[] = {"raw", "unlit", "frontlit", "backlit", "classic"};
    for (int i = 0; i < 5; ++i) {
        if (name == kNames[i]) {
            out = static_cast<ScreenKind>(i);
            return true;
        }
    }
    return false;
}

ColorLut::ColorLut(const ColorSettings& settings) {
    // A null table_ is what map_rgb888 and entry() test for raw.
    if (settings.kind == ScreenKind::raw) {
        identity_ = true;
        return;
    }
    table_ = std::make_unique<uint8_t[]>(3u * kEntries);  // zero-filled
    if (settings.kind == ScreenKind::classic) {
        build_classic(table_.get());
    } else {
        build_profiled(table_.get(), settings);
    }
}

void ColorLut::map_rgb888(const uint8_t* src, uint8_t* dst, int width, int height) const {
    if (width <= 0 || height <= 0) return;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!table_) {
        if (src != dst) std::memmove(dst, src, pixels * 3);
        return;
    }
    const uint8_t* t = table_.get();
    // Eight pixels a step: 24 bytes read as three words, their eight table entries written as
    // three words (the whole step is read before any of it is written, so src may be dst).
    auto index = [](uint32_t rgb) { return ((rgb & 0xF8u) >> 3) | ((rgb & 0xF800u) >> 6) | ((rgb & 0xF80000u) >> 9); };
    auto entry = [&](uint32_t i) {
        uint32_t v = 0;
        // Copies three bytes, not four, since a wider read of the last entry would run past the
        // table. The top byte stays zero, so neighbours can be ORed together.
        std::memcpy(&v, t + 3 * i, 3);
        return uint64_t{v};
    };
    size_t i = 0;
    for (; i + 8 <= pixels; i += 8, src += 24, dst += 24) {
        uint64_t w[3];
        std::memcpy(w, src, 24);
        const uint64_t p0 = entry(index(static_cast<uint32_t>(w[0]))),
                       p1 = entry(index(static_cast<uint32_t>(w[0] >> 24)));
        // Pixel 2 straddles two words: red and green end the first, blue starts the second. The
        // index masks drop the stray higher bits. The shifts take the first byte in memory as the
        // lowest, as on a little-endian host.
        const uint64_t p2 = entry(index(static_cast<uint32_t>(w[0] >> 48 | w[1] << 16)));
        const uint64_t p3 = entry(index(static_cast<uint32_t>(w[1] >> 8))),
                       p4 = entry(index(static_cast<uint32_t>(w[1] >> 32)));
        const uint64_t p5 = entry(index(static_cast<uint32_t>(w[1] >> 56 | w[2] << 8)));
        const uint64_t p6 = entry(index(static_cast<uint32_t>(w[2] >> 16))),
                       p7 = entry(index(static_cast<uint32_t>(w[2] >> 40)));
        const uint64_t out[3] = {p0 | p1 << 24 | p2 << 48, p2 >> 16 | p3 << 8 | p4 << 32 | p5 << 56,
                                 p5 >> 8 | p6 << 16 | p7 << 40};
        std::memcpy(dst, out, 24);
    }
    // Handles the last 0 to 7 pixels. For example 255, 128, 0 gives 31 | 16 << 5 = entry 543.
    for (; i < pixels; ++i) {
        const uint32_t index = (src[0] >> 3) | (uint32_t(src[1] >> 3) << 5) | (uint32_t(src[2] >> 3) << 10);
        const uint8_t* e = t + 3 * index;
        dst[0] = e[0];
        dst[1] = e[1];
        dst[2] = e[2];
        src += 3;
        dst += 3;
    }
}

}  // namespace pelmarine::runtime
