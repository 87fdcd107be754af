// Draws the launcher's pictures (box art, controller, brand mark, verdict icons, memory card)
// and writes them as 32-bit TGA files with straight alpha.
//
//   make_pictures <output folder> [<title font .ttf>]
//
// Every picture is built from a few shapes given by signed distance (in pixels, negative inside),
// which gives clean antialiased edges at any size. The title on the box art is set in the given
// font; without one the box art carries no lettering.

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Rgba {
    float r, g, b, a;
};

constexpr Rgba rgb(int hex, float a = 1.0f) {
    return {float((hex >> 16) & 255) / 255.0f, float((hex >> 8) & 255) / 255.0f, float(hex & 255) / 255.0f, a};
}

// The launcher's colours: a dark violet ground with a violet accent.
constexpr Rgba kInk = rgb(0x14121f);
constexpr Rgba kPanel = rgb(0x25223a);
constexpr Rgba kBody = rgb(0x3a3558);
constexpr Rgba kBodyEdge = rgb(0x5a5388);
constexpr Rgba kAccent = rgb(0x6c5ce7);
constexpr Rgba kAccentLight = rgb(0xa79cff);
constexpr Rgba kScreen = rgb(0x1b2b2a);
constexpr Rgba kScreenGlow = rgb(0x3fd69b);
constexpr Rgba kWhite = rgb(0xf4f2ff);
constexpr Rgba kOk = rgb(0x46e39b);
constexpr Rgba kWarn = rgb(0xf5b23c);
constexpr Rgba kBad = rgb(0xeb5050);
constexpr Rgba kNone = rgb(0x7c7896);
constexpr Rgba kGold = rgb(0xf2c14e);

using Sdf = std::function<float(float, float)>;

float length(float x, float y) { return std::sqrt(x * x + y * y); }

Sdf circle(float cx, float cy, float r) {
    return [=](float x, float y) { return length(x - cx, y - cy) - r; };
}

// Axis-aligned box from (x0, y0) to (x1, y1) with rounded corners.
Sdf rbox(float x0, float y0, float x1, float y1, float radius) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    return [=](float x, float y) {
        const float qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
        return length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
    };
}

// A stroke from (ax, ay) to (bx, by) with round ends, half-width w.
Sdf line(float ax, float ay, float bx, float by, float w) {
    return [=](float x, float y) {
        const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
        const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        return length(px - dx * t, py - dy * t) - w;
    };
}

// A closed polygon (either winding).
Sdf polygon(std::vector<std::pair<float, float>> v) {
    return [v = std::move(v)](float x, float y) {
        float d = 1e9f, s = 1.0f;
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
            const float ex = v[j].first - v[i].first, ey = v[j].second - v[i].second;
            const float wx = x - v[i].first, wy = y - v[i].second;
            const float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
            d = std::min(d, length(wx - ex * t, wy - ey * t));
            const bool c1 = y >= v[i].second, c2 = y<v[j].second, c3 = ex * wy> ey * wx;
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
        }
        return s * d;
    };
}

Sdf ring(Sdf shape, float half_width) {
    return [=](float x, float y) { return std::abs(shape(x, y)) - half_width; };
}

Sdf unite(Sdf a, Sdf b) {
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Sdf cut(Sdf a, Sdf b) {
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

struct Canvas {
    int w, h;
    std::vector<Rgba> px;

    Canvas(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), Rgba{0, 0, 0, 0}) {}

    // Source-over in straight alpha.
    void blend(int x, int y, Rgba c, float coverage) {
        const float a = c.a * coverage;
        if (a <= 0) return;
        Rgba& d = px[size_t(y) * size_t(w) + size_t(x)];
        const float out = a + d.a * (1 - a);
        d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
        d.a = out;
    }

    void fill(const Sdf& shape, Rgba c) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) blend(x, y, c, std::clamp(0.5f - shape(x + 0.5f, y + 0.5f), 0.0f, 1.0f));
        }
    }

    // Fills with a colour that runs from top to bottom between y0 and y1.
    void fill_gradient(const Sdf& shape, Rgba top, Rgba bottom, float y0, float y1) {
        for (int y = 0; y < h; ++y) {
            const float t = std::clamp((y + 0.5f - y0) / (y1 - y0), 0.0f, 1.0f);
            const Rgba c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t,
                         top.a + (bottom.a - top.a) * t};
            for (int x = 0; x < w; ++x) blend(x, y, c, std::clamp(0.5f - shape(x + 0.5f, y + 0.5f), 0.0f, 1.0f));
        }
    }

    bool write_tga(const std::string& path) const {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        uint8_t header[18] = {};
        header[2] = 2;  // uncompressed true colour
        header[12] = uint8_t(w & 255);
        header[13] = uint8_t(w >> 8);
        header[14] = uint8_t(h & 255);
        header[15] = uint8_t(h >> 8);
        header[16] = 32;
        header[17] = 0x28;  // 8 alpha bits, first row at the top
        std::vector<uint8_t> body;
        body.reserve(px.size() * 4);
        auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        for (const Rgba& p : px) {
            body.push_back(byte(p.b));
            body.push_back(byte(p.g));
            body.push_back(byte(p.r));
            body.push_back(byte(p.a));
        }
        bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header &&
                  std::fwrite(body.data(), 1, body.size(), f) == body.size();
        ok = std::fclose(f) == 0 && ok;
        return ok;
    }
};

// Text set with a TrueType font, centred on (cx, baseline).
struct Font {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    bool ok = false;

    explicit Font(const char* path) {
        if (!path) return;
        FILE* f = std::fopen(path, "rb");
        if (!f) return;
        unsigned char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
        ok = !data.empty() && stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)) != 0;
    }

    float width(const std::string& text, float scale) const {
        float x = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            int advance = 0, bearing = 0;
            stbtt_GetCodepointHMetrics(&info, text[i], &advance, &bearing);
            x += advance * scale;
            if (i + 1 < text.size()) x += stbtt_GetCodepointKernAdvance(&info, text[i], text[i + 1]) * scale;
        }
        return x;
    }

    void draw(Canvas& c, const std::string& text, float cx, float baseline, float pixel_height, Rgba colour) const {
        if (!ok) return;
        const float scale = stbtt_ScaleForPixelHeight(&info, pixel_height);
        float x = cx - width(text, scale) / 2;
        for (size_t i = 0; i < text.size(); ++i) {
            int advance = 0, bearing = 0, gw = 0, gh = 0, ox = 0, oy = 0;
            stbtt_GetCodepointHMetrics(&info, text[i], &advance, &bearing);
            const float shift = x - std::floor(x);
            unsigned char* g =
                stbtt_GetCodepointBitmapSubpixel(&info, scale, scale, shift, 0, text[i], &gw, &gh, &ox, &oy);
            const int left = int(std::floor(x)) + ox, top = int(std::lround(baseline)) + oy;
            for (int y = 0; y < gh; ++y) {
                for (int xx = 0; xx < gw; ++xx) {
                    const int px = left + xx, py = top + y;
                    if (px >= 0 && py >= 0 && px < c.w && py < c.h) c.blend(px, py, colour, g[y * gw + xx] / 255.0f);
                }
            }
            stbtt_FreeBitmap(g, nullptr);
            x += advance * scale;
            if (i + 1 < text.size()) x += stbtt_GetCodepointKernAdvance(&info, text[i], text[i + 1]) * scale;
        }
    }
};

// A five-pointed star around (cx, cy).
Sdf star(float cx, float cy, float outer, float inner) {
    std::vector<std::pair<float, float>> v;
    for (int i = 0; i < 10; ++i) {
        const float r = i % 2 ? inner : outer, a = -1.5707963f + float(i) * 0.6283185f;
        v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return polygon(std::move(v));
}

// Box art: a cartridge with its label (a night landscape and the title) on a violet ground.
Canvas boxart(const Font& font) {
    Canvas c(256, 360);
    c.fill_gradient(rbox(0, 0, 256, 360, 6), rgb(0x2d2750), kInk, 0, 360);
    c.fill(circle(128, 150, 118), rgb(0x6c5ce7, 0.10f));
    // Cartridge: a body with the notched top of a handheld cartridge and a ridge at the top.
    const Sdf body = polygon({{40, 70}, {196, 70}, {216, 90}, {216, 310}, {40, 310}});
    c.fill(body, kBodyEdge);
    c.fill(polygon({{44, 74}, {194, 74}, {212, 92}, {212, 306}, {44, 306}}), kBody);
    for (int i = 0; i < 5; ++i) c.fill(rbox(70 + i * 24.0f, 80, 84 + i * 24.0f, 86, 2), kBodyEdge);
    // Label: sky, moon, stars, hills and a winding path.
    const Sdf label = rbox(56, 100, 200, 262, 6);
    c.fill_gradient(label, rgb(0x3b2f7a), rgb(0x8f6fd6), 100, 210);
    c.fill(cut(circle(160, 134, 14), circle(166, 129, 12)), kGold);
    c.fill(star(84, 126, 5, 2), kWhite);
    c.fill(star(112, 116, 3.5f, 1.5f), kWhite);
    c.fill(star(134, 146, 3, 1.3f), kWhite);
    c.fill(polygon({{56, 206}, {98, 158}, {124, 184}, {150, 150}, {200, 204}, {200, 262}, {56, 262}}), rgb(0x2a2352));
    c.fill(polygon({{56, 226}, {92, 198}, {140, 216}, {200, 192}, {200, 262}, {56, 262}}), rgb(0x1d1838));
    c.fill(line(124, 232, 116, 220, 4), rgb(0xc9b8ff, 0.8f));
    c.fill(line(116, 220, 130, 208, 3), rgb(0xc9b8ff, 0.7f));
    c.fill(line(130, 208, 124, 200, 2), rgb(0xc9b8ff, 0.6f));
    // Title band over the label.
    c.fill(rbox(56, 232, 200, 262, 0), rgb(0x14121f, 0.55f));
    font.draw(c, "Tovik Quest", 128, 253, 24, kWhite);
    // Grip lines at the bottom of the cartridge.
    for (int i = 0; i < 4; ++i) c.fill(rbox(96, 276 + i * 7.0f, 160, 279 + i * 7.0f, 1.5f), kBodyEdge);
    return c;
}

// The handheld console seen from the front: a wide body, the screen in the middle, the cross pad
// at the left, A and B at the right, the shoulder buttons on top.
Canvas handheld() {
    Canvas c(240, 156);
    c.fill(rbox(16, 14, 76, 34, 8), kBodyEdge);
    c.fill(rbox(164, 14, 224, 34, 8), kBodyEdge);
    const Sdf body = unite(rbox(6, 24, 234, 146, 30), rbox(44, 22, 196, 150, 12));
    c.fill(body, kBodyEdge);
    c.fill(unite(rbox(9, 27, 231, 143, 27), rbox(47, 25, 193, 147, 10)), kBody);
    c.fill(rbox(58, 34, 182, 118, 8), kInk);
    c.fill_gradient(rbox(70, 42, 170, 108, 2), rgb(0x264a40), kScreen, 42, 108);
    c.fill(circle(120, 75, 14), rgb(0x3fd69b, 0.25f));
    c.fill(star(120, 75, 9, 4), kScreenGlow);
    c.fill(circle(64, 40, 2.2f), kBad);
    // Cross pad.
    c.fill(unite(rbox(24, 70, 54, 82, 3), rbox(33, 61, 45, 91, 3)), kInk);
    c.fill(circle(39, 76, 3), kPanel);
    // A and B.
    c.fill(circle(206, 68, 10), kAccent);
    c.fill(circle(184, 84, 10), kAccent);
    c.fill(circle(204, 66, 4), rgb(0xffffff, 0.25f));
    c.fill(circle(182, 82, 4), rgb(0xffffff, 0.25f));
    // Start and select.
    c.fill(circle(36, 118, 3.5f), kInk);
    c.fill(circle(36, 131, 3.5f), kInk);
    // Speaker.
    for (int i = 0; i < 3; ++i) c.fill(line(196 + i * 8.0f, 112, 188 + i * 8.0f, 132, 1.5f), kInk);
    return c;
}

// The brand mark: a compass star in a ring.
Canvas brand_mark() {
    Canvas c(128, 96);
    c.fill(ring(circle(64, 48, 38), 4), kAccent);
    c.fill(polygon({{64, 8}, {74, 38}, {104, 48}, {74, 58}, {64, 88}, {54, 58}, {24, 48}, {54, 38}}), kAccentLight);
    c.fill(polygon({{64, 22}, {70, 42}, {64, 48}, {58, 42}}), kWhite);
    c.fill(circle(64, 48, 5), kInk);
    return c;
}

// A verdict icon: a coloured disc with a white mark.
Canvas verdict(Rgba colour, const std::vector<Sdf>& marks) {
    Canvas c(64, 64);
    c.fill(circle(32, 32, 29), colour);
    for (const Sdf& m : marks) c.fill(m, kWhite);
    return c;
}

// A memory card: a rounded card with a cut corner, a label and contacts at the bottom.
Canvas memcard() {
    Canvas c(64, 80);
    c.fill(polygon({{6, 4}, {46, 4}, {58, 16}, {58, 76}, {6, 76}}), kBodyEdge);
    c.fill(polygon({{9, 7}, {45, 7}, {55, 17}, {55, 73}, {9, 73}}), kBody);
    c.fill(rbox(14, 14, 44, 44, 3), kAccent);
    c.fill(star(29, 29, 9, 4), kWhite);
    for (int i = 0; i < 6; ++i) c.fill(rbox(13 + i * 7.0f, 58, 17 + i * 7.0f, 70, 1), kGold);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [<title font .ttf>]\n", argv[0]);
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/";
    const Font font(argc > 2 ? argv[2] : nullptr);
    const std::vector<std::pair<const char*, Canvas>> pictures = {
        {"boxart.tga", boxart(font)},
        {"pad_gba.tga", handheld()},
        {"brand_mark.tga", brand_mark()},
        {"verdict_ok.tga", verdict(kOk, {line(18, 33, 28, 43, 4.5f), line(28, 43, 46, 22, 4.5f)})},
        {"verdict_warn.tga", verdict(kWarn, {line(32, 15, 32, 37, 4.5f), circle(32, 48, 4.5f)})},
        {"verdict_bad.tga", verdict(kBad, {line(21, 21, 43, 43, 4.5f), line(43, 21, 21, 43, 4.5f)})},
        {"verdict_none.tga", verdict(kNone, {line(20, 32, 44, 32, 4.5f)})},
        {"memcard.tga", memcard()},
    };
    for (const auto& [name, canvas] : pictures) {
        if (!canvas.write_tga(out + name)) {
            std::fprintf(stderr, "make_pictures: could not write %s%s\n", out.c_str(), name);
            return 1;
        }
    }
    return 0;
}
