// Dot clock, render driver, framebuffer latch and the PPU0 payload of the picture processor.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "debug/snapshot_io.h"
#include "gba/ppu/ppu.h"
#include "gba/ppu/foreign.h"
#include "gba/ppu/wide.h"

namespace {

using gba::GbaPpu;

// Each test builds its own object, so clock position, margins and latch flag start fresh. Globals
// such as g_foreign_background and g_ws_pillarbox are not part of it and outlive the test that
// changes them.
std::unique_ptr<GbaPpu> make_ppu() { return std::make_unique<GbaPpu>(); }

// Four cycles make one dot. Three stay in dot_cycles as a remainder, and the fourth carries into
// dot and empties it. The second argument of tick is the VCount setting; 0xFFFF is no line number,
// so it keeps match events out of the result.
TEST(PpuTiming, SubDotTicksOnlyAccumulate) {
    auto p = make_ppu();
    EXPECT_EQ(p->tick(3, 0xFFFF), 0u);
    EXPECT_EQ(p->dot, 0u);
    EXPECT_EQ(p->dot_cycles, 3u);
    EXPECT_EQ(p->tick(1, 0xFFFF), 0u);
    EXPECT_EQ(p->dot, 1u);
    EXPECT_EQ(p->dot_cycles, 0u);
}

// HBlank falls at 252 x 4 = 1008 cycles and the line ends at 308 x 4 = 1232, hence the 224 left
// between them. The end of an ordinary line is a stop for cycles_until_next_event but reports no
// event bit.
TEST(PpuTiming, HBlankAtDot252AndLineEnd) {
    auto p = make_ppu();
    EXPECT_EQ(p->cycles_until_next_event(), 1008u);
    EXPECT_EQ(p->tick(1007, 0xFFFF), 0u);
    EXPECT_EQ(p->dot, 251u);
    EXPECT_EQ(p->tick(1, 0xFFFF), gba::kPpuEventHBlank);
    EXPECT_EQ(p->dot, 252u);
    EXPECT_EQ(p->cycles_until_next_event(), 224u);
    EXPECT_EQ(p->tick(224, 0xFFFF), 0u);
    EXPECT_EQ(p->dot, 0u);
    EXPECT_EQ(p->line, 1u);
    EXPECT_EQ(p->vcount, 1u);
}

// A driver that steps by this value would stand still on a zero, so the remainder in dot_cycles
// has to be taken off without reaching the event: 307 x 4 + 3 = 1231 leaves 1 of 1232, and 251 x 4
// + 3 = 1007 leaves 1 of 1008.
TEST(PpuTiming, NextEventNeverZero) {
    auto p = make_ppu();
    p->dot = 307;
    p->dot_cycles = 3;
    EXPECT_EQ(p->cycles_until_next_event(), 1u);
    p->dot = 251;
    p->dot_cycles = 3;
    EXPECT_EQ(p->cycles_until_next_event(), 1u);
    p->dot = 100;
    p->dot_cycles = 2;
    EXPECT_EQ(p->cycles_until_next_event(), 1008u - 400u - 2u);
}

// One large tick ORs together the bits of the events it crosses, so the 228 HBlanks of the frame
// come back as a single bit. Counting them takes smaller steps, as in EventsStepByStepOverAFrame.
TEST(PpuTiming, WholeFrameEvents) {
    auto p = make_ppu();
    const uint32_t ev = p->tick(gba::kCyclesPerFrame, 0xFFFF);
    EXPECT_EQ(ev, gba::kPpuEventVBlank | gba::kPpuEventHBlank | gba::kPpuEventFrameWrap);
    EXPECT_EQ(p->line, 0u);
    EXPECT_EQ(p->dot, 0u);
    EXPECT_EQ(p->frame_count, 1u);
}

// The dot clock jumps from event to event; it must land where a dot-by-dot walk lands, with the
// same event bits, for any step size (sub-dot steps, steps across an event, several frames).
TEST(PpuTiming, EventStepsMatchADotByDotWalk) {
    // Reference model that moves one dot at a time, slow but simple enough to check by eye. It
    // carries leftover cycles from call to call just as GbaPpu does, so the two can be compared
    // after every step.
    struct DotWalk {
        uint32_t line = 0, dot = 0, dot_cycles = 0;
        uint16_t vcount = 0;
        uint64_t frames = 0;
        uint32_t tick(uint32_t cycles, uint16_t setting) {
            dot_cycles += cycles;
            uint32_t ev = 0;
            for (; dot_cycles >= 4; dot_cycles -= 4) {
                if (++dot == 252) {
                    ev |= gba::kPpuEventHBlank;
                } else if (dot == 308) {
                    dot = 0;
                    if (++line == 228) {
                        line = 0;
                        ++frames;
                        ev |= gba::kPpuEventFrameWrap;
                    } else if (line == 160) {
                        ev |= gba::kPpuEventVBlank;
                    }
                    vcount = static_cast<uint16_t>(line);
                    if (vcount == setting) ev |= gba::kPpuEventVCountMatch;
                }
            }
            return ev;
        }
    };
    auto p = make_ppu();
    DotWalk ref;
    uint32_t seed = 12345;
    // A linear congruential generator on uint32_t: the multiplication wraps modulo 2^32, which is
    // defined for unsigned types, and the fixed seed makes failures repeatable.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    // Exclusive upper limits for a step: 3 gives 0 to 2 cycles (zero included), 1232 stays under
    // one line, and 600000 can cross two whole frames of 280896 cycles.
    const uint32_t limits[] = {3, 17, 1232, 5000, 600000};
    for (int i = 0; i < 20000; ++i) {
        const uint32_t cycles = next() % limits[(next() >> 16) % 5];
        // Settings run from 0 to 239, so those from 228 up name lines that do not exist and must
        // not match in either walk.
        const uint16_t setting = static_cast<uint16_t>((next() >> 8) % 240);
        // ASSERT rather than EXPECT: both clocks keep their state between steps, so after one
        // difference the later steps would fail as well and hide the first cause.
        ASSERT_EQ(p->tick(cycles, setting), ref.tick(cycles, setting)) << "step " << i;
        ASSERT_EQ(p->line, ref.line);
        ASSERT_EQ(p->dot, ref.dot);
        ASSERT_EQ(p->dot_cycles, ref.dot_cycles);
        ASSERT_EQ(p->vcount, ref.vcount);
        ASSERT_EQ(p->frame_count, ref.frames);
    }
}

TEST(PpuTiming, EventsStepByStepOverAFrame) {
    // Drive the clock the way the device ticker does and record where each event falls.
    auto p = make_ppu();
    int hblanks = 0, vblanks = 0, wraps = 0, matches = 0;
    uint32_t vblank_line = 999, match_line = 999;
    uint64_t cycles = 0;
    // Stepping exactly to the next event means each tick ends on the event itself, which lets the
    // body check the dot and the cycle total at that moment. The loop ends because the step is at
    // least 1 cycle.
    while (wraps == 0) {
        const uint32_t step = p->cycles_until_next_event();
        const uint32_t ev = p->tick(step, 100);
        cycles += step;
        if (ev & gba::kPpuEventHBlank) {
            ++hblanks;
            EXPECT_EQ(p->dot, 252u);
        }
        if (ev & gba::kPpuEventVBlank) {
            ++vblanks;
            vblank_line = p->line;
            EXPECT_EQ(cycles, 160u * gba::kCyclesPerLine);
        }
        if (ev & gba::kPpuEventVCountMatch) {
            ++matches;
            match_line = p->line;
            EXPECT_EQ(p->dot, 0u);
        }
        if (ev & gba::kPpuEventFrameWrap) ++wraps;
    }
    EXPECT_EQ(cycles, gba::kCyclesPerFrame);
    // HBlank is also reported on the 68 lines of the vertical blank, so the count is 228 and not
    // 160.
    EXPECT_EQ(hblanks, 228);
    EXPECT_EQ(vblanks, 1);
    EXPECT_EQ(vblank_line, 160u);
    EXPECT_EQ(matches, 1);
    EXPECT_EQ(match_line, 100u);
}

TEST(PpuTiming, WrapToLineZeroAlsoMatchesVCount) {
    auto p = make_ppu();
    // line and vcount are separate fields, so both are placed on the last line by hand. With dot
    // 307, one more dot (4 cycles) ends the frame.
    p->line = 227;
    p->vcount = 227;
    p->dot = 307;
    const uint32_t ev = p->tick(4, 0);
    EXPECT_EQ(ev, gba::kPpuEventFrameWrap | gba::kPpuEventVCountMatch);
    EXPECT_EQ(p->vcount, 0u);
}

TEST(PpuFramebuffers, ConstructionAndReset) {
    auto p = make_ppu();
    ASSERT_EQ(p->back_buffer.size(), gba::kFramebufferBytes);
    // 1492992 is 576 x 864 x 3, room for the largest margins: 240 + 2 x 168 columns by 160 + 2 x
    // 352 lines at three bytes a pixel. MarginsClampAndClearLatch shows the limits 168 and 352.
    ASSERT_EQ(p->front_buffer.size(), 1492992u);
    EXPECT_EQ(p->front_buffer[12345], 0);
    // The test only compares this pointer with null after the reset, so the address of the object
    // serves as a non-null value.
    gba::foreign_presentation_internal::set_background(reinterpret_cast<const uint16_t*>(p.get()));
    p->line = 5;
    p->frame_count = 9;
    p->latched = 1;
    p->set_view_margins(8, 8, 0, 0);
    p->reset();
    EXPECT_EQ(gba::g_foreign_background, nullptr);
    EXPECT_EQ(p->line, 0u);
    EXPECT_EQ(p->frame_count, 0u);
    EXPECT_EQ(p->latched, 0);
    // Margins are a display setting and survive reset, unlike the clock. The buffers go to 0xFF,
    // where a newly built object holds 0.
    EXPECT_EQ(p->margin_left, 8u);
    EXPECT_EQ(p->back_buffer.back(), 0xFF);
    EXPECT_EQ(p->front_buffer.front(), 0xFF);
}

// A change of margins changes the row stride, so a picture latched under the old layout no longer
// fits and the flag drops. The comparison uses the clamped values: asking for 200 again gives the
// stored 168, counts as no change and keeps the latch.
TEST(PpuFramebuffers, MarginsClampAndClearLatch) {
    auto p = make_ppu();
    p->latched = 1;
    p->set_view_margins(200, 0, 400, 7);
    EXPECT_EQ(p->margin_left, 168u);
    EXPECT_EQ(p->margin_right, 0u);
    EXPECT_EQ(p->margin_top, 352u);
    EXPECT_EQ(p->margin_bottom, 7u);
    EXPECT_EQ(p->latched, 0);
    p->latched = 1;
    p->set_view_margins(200, 0, 400, 7);  // same values after clamping
    EXPECT_EQ(p->latched, 1);
}

// Counts the two notifications separately, so a test can tell a line drawn by render_scanline from
// a frame being latched.
struct CountingObserver : gba::ScanlineObserver {
    int lines = 0, latches = 0;
    void on_scanline(GbaPpu&, uint32_t, uint16_t, const uint8_t*, const uint8_t*, const uint8_t*,
                     const uint8_t*) override {
        ++lines;
    }
    void on_frame_latched() override { ++latches; }
};

TEST(PpuFramebuffers, LatchHandsTheFrameInUseToTheFront) {
    auto p = make_ppu();
    CountingObserver obs;
    p->observer = &obs;
    p->set_view_margins(4, 4, 2, 0);
    // The frame in use is (4 + 240 + 4) x (2 + 160 + 0) pixels of three bytes, 120528 bytes at the
    // start of a much larger buffer.
    const size_t used = size_t{248} * 162 * 3;
    EXPECT_EQ(p->frame_bytes(), used);
    std::fill(p->back_buffer.begin(), p->back_buffer.begin() + used, uint8_t{7});
    p->mark_framebuffer_latched();
    EXPECT_EQ(p->latched, 1);
    EXPECT_EQ(obs.latches, 1);
    EXPECT_EQ(p->front_buffer[0], 7);
    EXPECT_EQ(p->front_buffer[used - 1], 7);
    EXPECT_EQ(p->front_buffer[used], 0);  // beyond the frame in use: as it was drawn
    // The buffers trade places: the next frame is drawn over the one shown before.
    EXPECT_EQ(p->back_buffer[0], 0);
    EXPECT_EQ(p->back_buffer.size(), gba::kFramebufferBytes);
    EXPECT_EQ(p->front_buffer.size(), gba::kFramebufferBytes);
}

// Affine reference latching, observed through the register block handed to the line renderer:
// with an observer we cannot see the local copy, so check the latch records directly.
TEST(PpuAffineLatch, ReferenceWalksAndReloadsOnWrite) {
    auto p = make_ppu();
    std::vector<uint8_t> io(0x400, 0), vram(0x18000, 0), oam(0x400, 0), pal(0x400, 0);
    auto put32 = [&](size_t off, uint32_t v) { std::memcpy(&io[off], &v, 4); };
    auto put16 = [&](size_t off, uint16_t v) { std::memcpy(&io[off], &v, 2); };
    put16(0x22, 0x0010);      // BG2PB
    put16(0x26, 0xFFF0);      // BG2PD = -16
    // The reference is a signed 28-bit value with 8 fraction bits. Bit 27 is the sign, so
    // 0x0FFFFF00 is 0x100 below 2^28 and must be extended to -256.
    put32(0x28, 0x0FFFFF00);  // BG2X = -256 (28-bit negative)
    put32(0x2C, 0x00000400);  // BG2Y = 4 px
    for (uint32_t l = 0; l <= 10; ++l) p->render_scanline(l, 0x0400, io.data(), vram.data(), oam.data(), pal.data());
    // After 11 drawn lines the references have advanced 11 steps.
    EXPECT_EQ(p->bg2_ref.ref_x, -256 + 11 * 16);
    EXPECT_EQ(p->bg2_ref.ref_y, 0x400 - 11 * 16);
    put32(0x28, 0x00000100);
    // The flag picks the axis: false reports a write to X, true a write to Y. Each axis reloads on
    // its own, so Y keeps its walked value.
    p->note_affine_reference_write(2, false);
    p->note_affine_reference_write(7, true);  // ignored
    p->render_scanline(11, 0x0400, io.data(), vram.data(), oam.data(), pal.data());
    EXPECT_EQ(p->bg2_ref.ref_x, 0x100 + 16);       // reloaded, then stepped
    EXPECT_EQ(p->bg2_ref.ref_y, 0x400 - 12 * 16);  // kept walking
    // The mark is used up by the line that reloads; left set, it would reload x on every later
    // line and stop the walk.
    EXPECT_EQ(p->bg2_ref.x_dirty, 0);
    // Line 0 always reloads.
    p->render_scanline(0, 0x0400, io.data(), vram.data(), oam.data(), pal.data());
    EXPECT_EQ(p->bg2_ref.ref_x, 0x100 + 16);
    EXPECT_EQ(p->bg2_ref.ref_y, 0x400 - 16);
}

std::vector<uint8_t> payload_of(const GbaPpu& p) {
    pelmarine::debug::SnapshotWriter w;
    p.serialize(w);
    return w.buf;
}

TEST(PpuSnapshot, RoundTripNative) {
    auto a = make_ppu();
    a->tick(12345 * 4 + 3, 0xFFFF);
    // Wider than 32 bits, so a counter cut to a u32 on either side would fail the comparison.
    a->frame_count = 0x1122334455ull;
    for (size_t i = 0; i < gba::kNativeFrameBytes; ++i) a->back_buffer[i] = static_cast<uint8_t>(i * 7);
    a->mark_framebuffer_latched();
    const auto bytes = payload_of(*a);
    ASSERT_EQ(bytes.size(), gba::kPpuPayloadBytes);
    // Byte 22 holds the latch flag; the picture follows from byte 23.
    EXPECT_EQ(bytes[22], 1);

    auto b = make_ppu();
    pelmarine::debug::SnapshotReader r(bytes);
    ASSERT_TRUE(b->deserialize(r));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(b->line, a->line);
    EXPECT_EQ(b->dot, a->dot);
    EXPECT_EQ(b->dot_cycles, 3u);
    EXPECT_EQ(b->frame_count, a->frame_count);
    EXPECT_EQ(b->latched, 1);
    // Writing the restored object again must give identical bytes, which also covers fields not
    // compared one by one.
    EXPECT_EQ(payload_of(*b), bytes);
    EXPECT_EQ(b->back_buffer[1000], a->front_buffer[1000]);
}

TEST(PpuSnapshot, MarginsCutAndPlaceTheNativePicture) {
    auto a = make_ppu();
    a->set_view_margins(48, 48, 0, 0);
    // Rows are 48 + 240 + 48 = 336 pixels wide. The first byte of each pixel holds the row number
    // inside the native picture and 0xEE in the margins; rows stop at 159, below 0xEE, so the two
    // cannot be confused.
    const size_t stride = 336 * 3;
    for (uint32_t y = 0; y < 160; ++y)
        for (uint32_t x = 0; x < 336; ++x)
            a->back_buffer[y * stride + x * 3] = (x >= 48 && x < 288) ? static_cast<uint8_t>(y) : 0xEE;
    a->mark_framebuffer_latched();
    const auto bytes = payload_of(*a);
    // Saved rows are 240 x 3 = 720 bytes whatever the margins, so a snapshot can be restored under
    // a different layout.
    for (size_t i = 0; i < 160; ++i) EXPECT_EQ(bytes[23 + i * 720], i);
    for (size_t i = 0; i < gba::kNativeFrameBytes; i += 3) ASSERT_NE(bytes[23 + i], 0xEE);

    // Restored without margins: the front buffer holds the picture with the saved flag.
    auto b = make_ppu();
    pelmarine::debug::SnapshotReader rb(bytes);
    ASSERT_TRUE(b->deserialize(rb));
    EXPECT_EQ(b->latched, 1);
    EXPECT_EQ(b->front_buffer[77 * 720], 77);

    // Restored with margins: the picture lands in the centre of the back buffer, latch cleared,
    // the margins blacked until authored margins say otherwise.
    auto c = make_ppu();
    c->set_view_margins(10, 20, 5, 0);
    // Set after the margins, because changing them clears the flag; the zero checked below then
    // comes from deserialize.
    c->latched = 1;
    // Both flags start at the opposite of the expected values, so the checks below prove that
    // deserialize wrote them.
    g_ws_pillarbox = 0;
    g_ws_pillarbox_left = 1;
    pelmarine::debug::SnapshotReader rc(bytes);
    ASSERT_TRUE(c->deserialize(rc));
    EXPECT_EQ(c->latched, 0);
    // The stride is 10 + 240 + 20 = 270 pixels. Native row 77 lies 5 rows down and 10 pixels in,
    // at byte 82 x 810 + 30 = 66450.
    EXPECT_EQ(c->back_buffer[(5 + 77) * 270 * 3 + 10 * 3], 77);
    EXPECT_EQ(g_ws_pillarbox, 1);
    EXPECT_EQ(g_ws_pillarbox_left, 0);
    // The pillarbox flags are globals, so the hooks are reset before another test runs in the same
    // process.
    gba::ws_reset_hooks();
}

TEST(PpuSnapshot, RefusesDamagedPayloads) {
    auto a = make_ppu();
    const auto good = payload_of(*a);
    struct Case {
        const char* name;
        size_t offset;  // u32 field to overwrite
        uint32_t value;
        size_t length;  // payload bytes kept
    };
    const Case cases[] = {
        {"line 228", 0, 228, good.size()},   {"dot 308", 4, 308, good.size()},
        {"dot_cycles 4", 8, 4, good.size()}, {"picture cut short", 0, 0, good.size() - 1},
        {"header cut short", 0, 0, 10},      {"empty", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(good.begin(), good.begin() + c.length);
        // The guard keeps the overwrite inside a shortened payload: the empty one is left alone.
        // For the two cut payloads the value 0 equals the saved line, so the length is their sole
        // defect.
        if (c.length >= c.offset + 4) std::memcpy(&bytes[c.offset], &c.value, 4);
        auto b = make_ppu();
        // These differ from the zeros in the payload, so a load that stored some fields before
        // finding the damage would show.
        b->line = 42;
        b->frame_count = 3;
        pelmarine::debug::SnapshotReader r(bytes);
        EXPECT_FALSE(b->deserialize(r));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(b->line, 42u);
        EXPECT_EQ(b->frame_count, 3u);
    }
    // The largest valid position is accepted.
    std::vector<uint8_t> edge = good;
    const uint32_t l = 227, d = 307, dc = 3;
    std::memcpy(&edge[0], &l, 4);
    std::memcpy(&edge[4], &d, 4);
    std::memcpy(&edge[8], &dc, 4);
    auto b = make_ppu();
    pelmarine::debug::SnapshotReader r(edge);
    EXPECT_TRUE(b->deserialize(r));
}

}  // namespace

namespace {

// The line renderer sees the latched reference, not the register: a mode-3 picture whose row r is
// coloured r, sampled with the identity walk.
TEST(PpuAffineLatch, LinesDrawFromTheLatchedReference) {
    auto p = make_ppu();
    std::vector<uint8_t> io(0x400, 0), vram(0x18000, 0), oam(0x400, 0), pal(0x400, 0);
    for (uint32_t r = 0; r < 160; ++r)
        for (uint32_t c = 0; c < 240; ++c) {
            // Five bits of red repeat every 32 rows. The rows checked here are all below 32, so
            // each colour names one row.
            const uint16_t colour = static_cast<uint16_t>(r & 31);
            std::memcpy(&vram[(r * 240 + c) * 2], &colour, 2);
        }
    auto put16 = [&](size_t off, uint16_t v) { std::memcpy(&io[off], &v, 2); };
    auto put32 = [&](size_t off, uint32_t v) { std::memcpy(&io[off], &v, 4); };
    put16(0x20, 0x100);
    put16(0x26, 0x100);
    // Nothing is latched in this test, so lines are read from the back buffer; without margins a
    // row is 720 bytes and its first byte is the red of column 0.
    auto red_at = [&](uint32_t line) { return p->back_buffer[line * 720]; };
    auto expand = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
    for (uint32_t l = 0; l < 10; ++l) p->render_scanline(l, 0x0403, io.data(), vram.data(), oam.data(), pal.data());
    EXPECT_EQ(red_at(9), expand(9));
    // BG2Y rewritten without the write being reported: the walk goes on from the latch.
    put32(0x2C, 20 << 8);
    p->render_scanline(10, 0x0403, io.data(), vram.data(), oam.data(), pal.data());
    EXPECT_EQ(red_at(10), expand(10));
    // Reported: the next line reloads from the register (row 20) and walks from there.
    p->note_affine_reference_write(2, true);
    p->render_scanline(11, 0x0403, io.data(), vram.data(), oam.data(), pal.data());
    p->render_scanline(12, 0x0403, io.data(), vram.data(), oam.data(), pal.data());
    EXPECT_EQ(red_at(11), expand(20));
    EXPECT_EQ(red_at(12), expand(21));
    // A whole-frame render has no latching: line L samples register + L x PD.
    std::vector<uint8_t> frame(gba::kNativeFrameBytes);
    p->render(frame.data(), 0x0403, io.data(), vram.data(), oam.data(), pal.data());
    EXPECT_EQ(frame[5 * 720], expand(25));
}

TEST(PpuFramebuffers, LatchFramebufferRendersAndNotifies) {
    auto p = make_ppu();
    CountingObserver obs;
    p->observer = &obs;
    std::vector<uint8_t> io(0x400, 0), vram(0x18000, 0), oam(0x400, 0), pal(0x400, 0);
    // The low byte of palette entry 0 makes the colour 0x001F. DISPCNT 0 enables no layer, so the
    // backdrop fills the picture, and red 31 expands to 0xFF.
    pal[0] = 0x1F;  // backdrop red
    p->set_view_margins(0, 8, 0, 0);
    p->latch_framebuffer(0, io.data(), vram.data(), oam.data(), pal.data());
    EXPECT_EQ(p->latched, 1);
    EXPECT_EQ(obs.latches, 1);
    EXPECT_EQ(obs.lines, 0);  // whole-frame renders do not report lines
    const size_t stride = 248 * 3;
    // Column 100 of the last line, found with the stride of 240 + 8 pixels, shows that the render
    // reached the bottom row before the buffers were swapped.
    EXPECT_EQ(p->front_buffer[159 * stride + 100 * 3], 0xFF);
    EXPECT_EQ(p->front_buffer[159 * stride + 100 * 3 + 1], 0);
    p->render_scanline(3, 0, io.data(), vram.data(), oam.data(), pal.data());
    EXPECT_EQ(obs.lines, 1);
}

}  // namespace
