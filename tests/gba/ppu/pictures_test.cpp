// Whole pictures of busy, varied scenes against fingerprints taken from a renderer known to be
// right: every display mode, with and without windows, mosaic and each colour effect, sprites of
// every kind and both tile mappings, drawn natively and with widescreen margins. A change to how
// lines are drawn must leave every one of these pictures as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "gba/ppu/ppu.h"
#include "gba/ppu/render.h"
#include "scene.h"

namespace {

using ppu_test::Scene;

struct Case {
    uint16_t mode;
    bool windows;
    bool mosaic;
    uint16_t effect;  // BLDCNT bits 6-7
    uint64_t native;  // fingerprint of the native picture
    uint64_t wide;    // fingerprint of the picture with 64-pixel side margins
};

uint64_t fingerprint(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325u;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3u;
    return h;
}

// A scene as a game builds it: tiles with transparent pixels, maps with flips and palette banks,
// layers at mixed priorities and scrolls, 128 sprites of every size, shape and mode spread over the
// screen (some affine, double-size, semi-transparent, OBJ-window or hidden), in the given mode.
Scene busy_scene(const Case& c, uint32_t seed) {
    std::mt19937 rng(seed);
    Scene s;
    s.random_backgrounds(rng, c.mosaic);
    // A scale of 0.5-1.5 (PA, PD) and a shear of at most 0.25 (PB, PC), in 1/256.
    auto scale = [&] { return static_cast<int16_t>(0x80 + rng() % 0x100); };
    auto shear = [&] { return static_cast<int16_t>(static_cast<int>(rng() % 0x80) - 0x40); };
    for (uint32_t p : {0x20u, 0x30u}) {
        s.reg16(p, static_cast<uint16_t>(scale()));
        s.reg16(p + 2, static_cast<uint16_t>(shear()));
        s.reg16(p + 4, static_cast<uint16_t>(shear()));
        s.reg16(p + 6, static_cast<uint16_t>(scale()));
        s.reg32(p + 8, (rng() % 0x8000) - 0x2000);
        s.reg32(p + 12, (rng() % 0x8000) - 0x2000);
    }
    s.reg16(0x4C, static_cast<uint16_t>(rng()));  // mosaic sizes
    s.reg16(0x50, static_cast<uint16_t>((rng() & 0x3F3F) | c.effect << 6));
    s.reg16(0x52, static_cast<uint16_t>(rng() & 0x1F1F));
    s.reg16(0x54, static_cast<uint16_t>(rng() & 0x1F));
    if (c.windows) s.random_windows(rng);
    for (int n = 0; n < 128; ++n) {
        uint16_t a0 = static_cast<uint16_t>(rng() % 228);
        a0 |= static_cast<uint16_t>((rng() & 3) << 14);
        if ((a0 >> 14) == 3) a0 &= 0x3FFF;
        const uint32_t kind = rng() % 16;
        if (kind < 4) a0 |= 0x100;                // affine
        if (kind == 4) a0 |= 0x300;               // affine, double size
        if (kind == 5) a0 |= 0x200;               // hidden
        if (kind == 6 || kind == 7) a0 |= 0x400;  // semi-transparent
        if (kind == 8) a0 |= 0x800;               // OBJ window
        if (rng() % 4 == 0) a0 |= 0x2000;         // 256 colours
        if (c.mosaic && (rng() & 1)) a0 |= 0x1000;
        uint16_t a1 = static_cast<uint16_t>(rng() % 512);
        a1 |= static_cast<uint16_t>((rng() & 3) << 14);
        if (a0 & 0x100) a1 |= static_cast<uint16_t>((rng() % 32) << 9);
        else a1 |= static_cast<uint16_t>(rng() & 0x3000);  // flips
        const uint16_t a2 = static_cast<uint16_t>(rng());
        s.sprite(n, a0, a1, a2);
    }
    for (int g = 0; g < 32; ++g) {
        const int16_t pa = scale(), pb = shear(), pc = shear(), pd = scale();
        s.obj_affine(g, pa, pb, pc, pd);
    }
    s.dispcnt = static_cast<uint16_t>(c.mode | (rng() & 0x50) | 0x1F00);  // frame select, 1D mapping
    if (c.windows) s.dispcnt |= static_cast<uint16_t>((rng() % 7 + 1) << 13);
    return s;
}

TEST(PpuPictures, BusyScenesKeepTheirPictures) {
    // mode, windows, mosaic, effect; native and widescreen fingerprints.
    const Case cases[] = {
        {0, false, false, 0, 0xD444A6E31A9A4C66u, 0x95304755D3C5C78Au},
        {0, false, true, 1, 0x73DE72D171FC47F6u, 0x91ADB152E15DA2CFu},
        {0, true, false, 2, 0xDBBA4E349F1AA046u, 0x6130EE414989F487u},
        {0, true, true, 3, 0xA9A74A5C599DE929u, 0xBBC37372D30CC08Du},
        {1, false, false, 0, 0x96D28FF14C357F5Eu, 0x0CD57A312406BBF4u},
        {1, false, true, 1, 0x9D612FF0BAD21141u, 0x580E1A4DD92E3042u},
        {1, true, false, 2, 0x814BB01907B00C39u, 0x5F16F739BFCF9384u},
        {1, true, true, 3, 0x9AC6A62A44EA2819u, 0xD90E5254D74494E3u},
        {2, false, false, 0, 0xAB7CE59B2C1A356Fu, 0x931C809B34369FC4u},
        {2, false, true, 1, 0xFD094490925C7DDCu, 0xA68445AB55999D87u},
        {2, true, false, 2, 0x6E04728A834530A9u, 0x0777F9055035DAA9u},
        {2, true, true, 3, 0x7359A64B5E1CFF5Eu, 0x84CDE9C22AA59874u},
        {3, false, false, 0, 0x17FE070EBF53F94Eu, 0x85CC5EA97CFA4BFFu},
        {3, false, true, 1, 0x45AB5364F77A2D77u, 0xEF337F7395B943F9u},
        {3, true, false, 2, 0xFA5FD2D500748ED0u, 0x80F558A9EF462D0Bu},
        {3, true, true, 3, 0x85E2DCEEEE830999u, 0xC27715955778CE15u},
        {4, false, false, 0, 0x96585305C75F8981u, 0x2A22A015D51C2919u},
        {4, false, true, 1, 0xBE3B4CA6D50CE452u, 0xBE8080D897352C00u},
        {4, true, false, 2, 0x0D6CE5A4052FA95Du, 0x469AD0F9AA74ED5Du},
        {4, true, true, 3, 0x4BC9E61B059D3B49u, 0x07CA9373B21559B8u},
        {5, false, false, 0, 0xA11E74B7479514BEu, 0x3C7FABF140FBC7E0u},
        {5, false, true, 1, 0x8B334E53E9C65B49u, 0x20EE2EE5EABEB576u},
        {5, true, false, 2, 0xEAC76ED661A5DC86u, 0x34E6FDE3888937BFu},
        {5, true, true, 3, 0x91C397B83CCFF1E4u, 0x424416C90E6870D2u},
        {0, false, false, 0, 0xB1154A24D0BBCAE8u, 0x8BAE8BCA5B574CF1u},
        {1, false, false, 0, 0x8B2B67CDC4AB767Fu, 0xED5777D1EA24A4DEu},
        {0, false, false, 1, 0x4418B2A639CCF92Du, 0x01809449C2007F1Cu},
        {1, false, false, 1, 0xC13EFD8D8EFBBD5Bu, 0xA60F42FE62A63316u},
        {0, false, false, 2, 0xADC01ED416C5B038u, 0xB058D0AE765D6FCEu},
        {1, false, false, 2, 0x7048465540B9053Fu, 0x082A575413DDA9BEu},
        {0, false, false, 3, 0xA17C405AAFC4E954u, 0xEFE383A1D72E1909u},
        {1, false, false, 3, 0x744E1713F86CD3BFu, 0xE4BA199D7B1AEF7Bu},
    };
    // PPU_PICTURES_PRINT=1 prints the table with the fingerprints of the current renderer.
    const bool print = std::getenv("PPU_PICTURES_PRINT") != nullptr;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        Scene s = busy_scene(c, seed++);
        s.frame();
        gba::GbaPpu ppu;
        ppu.set_view_margins(64, 64, 0, 0);
        std::vector<uint8_t> wide(ppu.frame_bytes());
        ppu.render(wide.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        const uint64_t native = fingerprint(s.out), widescreen = fingerprint(wide);
        if (print)
            std::printf("        {%u, %s, %s, %u, 0x%016llXu, 0x%016llXu},\n", c.mode, c.windows ? "true" : "false",
                        c.mosaic ? "true" : "false", c.effect, static_cast<unsigned long long>(native),
                        static_cast<unsigned long long>(widescreen));
        EXPECT_EQ(native, c.native) << "mode " << c.mode << " windows " << c.windows << " mosaic " << c.mosaic
                                    << " effect " << c.effect;
        EXPECT_EQ(widescreen, c.wide) << "mode " << c.mode << " windows " << c.windows << " mosaic " << c.mosaic
                                      << " effect " << c.effect << " (widescreen)";
    }
}

}  // namespace
