/*
 * Keeps the picture clock, hands each screen line to the native or the widescreen renderer, and
 * owns the two frame buffers. Time and drawing are separate: tick_to_events only moves the dot and
 * line counters and reports events as bits, while render_scanline draws one line into back_buffer.
 * mark_framebuffer_latched then swaps the finished frame to the front. Lines must be drawn once
 * each and in rising order from 0, because every drawn line moves the affine reference points one
 * step on. Snapshots hold the clock and the native part of the front picture, without margins or
 * affine latches.
 */
#include "gba/ppu/ppu.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "debug/snapshot_io.h"
#include "gba/ppu/foreign.h"
#include "gba/ppu/render.h"
#include "gba/ppu/wide.h"

namespace gba {

namespace {

// Little-endian register words (the host is little-endian, as the bus assumes).
static_assert(std::endian::native == std::endian::little);
// Copied with memcpy, so p needs no 4-byte alignment.
uint32_t read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void write32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// A 28-bit two's complement reference register value, sign-extended from bit 27.
int32_t ref28(uint32_t v) {
    v &= 0x0FFFFFFFu;
    // For example 0x0FFFFF00 becomes 0xFFFFFF00, which is -256, or one pixel to the left with 8
    // fraction bits.
    if (v & 0x08000000u) v |= 0xF0000000u;
    return static_cast<int32_t>(v);
}

// Latches one affine layer's reference point and rewrites its BGxX/BGxY in the local register
// block so that register + line x PB (PD) lands on the latched point.
void latch_affine_reference(AffineRefLatch& ref, uint8_t* regs, uint32_t line, uint32_t param) {
    const int32_t reg_x = ref28(read32(regs + param + 8));
    const int32_t reg_y = ref28(read32(regs + param + 12));
    // Each axis reloads by itself: a write to BGxX in mid-frame restarts x from the register while
    // y goes on from its accumulated value.
    if (line == 0 || !ref.x_latched || ref.x_dirty) {
        ref.ref_x = reg_x;
        ref.x_latched = 1;
    }
    if (line == 0 || !ref.y_latched || ref.y_dirty) {
        ref.ref_y = reg_y;
        ref.y_latched = 1;
    }
    // A write counts for one line only; a flag left set would reload the register on each line and
    // stop the walk.
    ref.x_dirty = 0;
    ref.y_dirty = 0;
    // PB and PD are the upper halves of the words at param and param + 4, signed 16-bit steps per
    // line.
    const int32_t pb = static_cast<int16_t>(read32(regs + param) >> 16);
    const int32_t pd = static_cast<int16_t>(read32(regs + param + 4) >> 16);
    const uint32_t l = line;
    write32(regs + param + 8, (static_cast<uint32_t>(ref.ref_x) - l * static_cast<uint32_t>(pb)) & 0x0FFFFFFFu);
    write32(regs + param + 12, (static_cast<uint32_t>(ref.ref_y) - l * static_cast<uint32_t>(pd)) & 0x0FFFFFFFu);
    // Unsigned arithmetic: the walk wraps like the hardware's 32-bit adder, without overflow UB.
    ref.ref_x = static_cast<int32_t>(static_cast<uint32_t>(ref.ref_x) + static_cast<uint32_t>(pb));
    ref.ref_y = static_cast<int32_t>(static_cast<uint32_t>(ref.ref_y) + static_cast<uint32_t>(pd));
}

}  // namespace

GbaPpu::GbaPpu() : back_buffer(kFramebufferBytes, 0), front_buffer(kFramebufferBytes, 0) {}

GbaPpu::~GbaPpu() = default;

// The view margins survive a reset; both buffers turn white over their whole size.
void GbaPpu::reset() {
    foreign_presentation_internal::clear();
    line = 0;
    dot = 0;
    dot_cycles = 0;
    vcount = 0;
    frame_count = 0;
    latched = 0;
    bg2_ref = AffineRefLatch{};
    bg3_ref = AffineRefLatch{};
    std::fill(back_buffer.begin(), back_buffer.end(), uint8_t{0xFF});
    std::fill(front_buffer.begin(), front_buffer.end(), uint8_t{0xFF});
}

void GbaPpu::set_view_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
    // The buffers keep the size the constructor gave them, so the margins are limited here rather
    // than the buffers grown.
    left = std::min(left, kMaxMarginX);
    right = std::min(right, kMaxMarginX);
    top = std::min(top, kMaxMarginY);
    bottom = std::min(bottom, kMaxMarginY);
    // The finished frame is laid out with the old row length and offsets, so it no longer counts
    // as latched. The comparison uses the limited values: asking again for the same oversized
    // margin changes nothing.
    if (left != margin_left || right != margin_right || top != margin_top || bottom != margin_bottom) latched = 0;
    margin_left = left;
    margin_right = right;
    margin_top = top;
    margin_bottom = bottom;
}

uint32_t GbaPpu::tick_to_events(uint32_t cycles, uint16_t vcount_setting) {
    // Saturate rather than wrap: a caller never passes anywhere near 2^32 cycles, but a wrapped sum
    // would silently lose time.
    dot_cycles = (cycles > UINT32_MAX - dot_cycles) ? UINT32_MAX : dot_cycles + cycles;
    // Cycles short of a whole dot stay in dot_cycles for the next call.
    if (dot_cycles < kCyclesPerDot) return 0;
    uint32_t dots = dot_cycles / kCyclesPerDot;
    dot_cycles %= kCyclesPerDot;
    // The clock moves from event to event: the HBlank start of the line, then its end.
    uint32_t events = 0;
    while (dots != 0) {
        // A step never crosses an event. With dot 10 short of kHBlankDot and 15 dots to spend, the
        // first step takes 10 and raises HBlank, the second takes 5 towards the line's end. A
        // clock already standing on kHBlankDot heads for the line's end, so HBlank is not raised
        // twice.
        const uint32_t next = dot < kHBlankDot ? kHBlankDot : kDotsPerLine;
        const uint32_t step = std::min(dots, next - dot);
        dot += step;
        dots -= step;
        if (dot == kHBlankDot) {
            events |= kPpuEventHBlank;
        } else if (dot == kDotsPerLine) {
            events |= end_line(vcount_setting);
        }
    }
    // One bit per kind of event: a call that spans several lines reports each kind once, however
    // often it happened.
    return events;
}

uint32_t GbaPpu::end_line(uint16_t vcount_setting) {
    uint32_t events = 0;
    dot = 0;
    ++line;
    if (line == kLinesPerFrame) {
        line = 0;
        ++frame_count;
        events |= kPpuEventFrameWrap;
    } else if (line == kVBlankLine) {
        events |= kPpuEventVBlank;
    }
    vcount = static_cast<uint16_t>(line);
    // Tested after the wrap, so a setting of 0 matches together with the frame wrap.
    if (vcount == vcount_setting) events |= kPpuEventVCountMatch;
    return events;
}

// Draws a whole frame from one state of the registers and memories. The affine latches are neither
// used nor moved, so the reference registers apply as they stand in io.
void GbaPpu::render(uint8_t* out, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                    const uint8_t* palette) const {
    if (margin_left == 0 && margin_right == 0 && margin_top == 0 && margin_bottom == 0) {
        for (uint32_t y = 0; y < kScreenHeight; ++y) render_scanline_internal(out, y, dispcnt, io, vram, oam, palette);
        return;
    }
    // Rows are counted from the native top: margins of 10 above and 5 below give rows -10 to 164.
    const int32_t first = -static_cast<int32_t>(margin_top);
    const int32_t last = static_cast<int32_t>(kScreenHeight - 1 + margin_bottom);
    for (int32_t y = first; y <= last; ++y)
        render_scanline_wide(out, y, dispcnt, io, vram, oam, palette, frame_width(), margin_left, margin_top);
}

void GbaPpu::render_scanline(uint32_t l, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                             const uint8_t* palette) {
    // Called before the latches move, so bg2_ref and bg3_ref still belong to line l and io is
    // unchanged.
    if (observer) observer->on_scanline(*this, l, dispcnt, io, vram, oam, palette);
    // The adjusted reference points go into a copy, as io is the caller's and must keep what was
    // written to it.
    uint8_t regs[kPpuRegisterBlock];
    std::memcpy(regs, io, sizeof regs);
    latch_affine_reference(bg2_ref, regs, l, 0x20);
    latch_affine_reference(bg3_ref, regs, l, 0x30);

    if (margin_left == 0 && margin_right == 0 && margin_top == 0 && margin_bottom == 0) {
        render_scanline_internal(back_buffer.data(), l, dispcnt, regs, vram, oam, palette);
        return;
    }
    const uint32_t w = frame_width();
    if (l == 0 && (margin_top != 0 || margin_bottom != 0)) {
        // Every margin row of the frame is drawn now, from the live registers.
        const int32_t first = -static_cast<int32_t>(margin_top);
        const int32_t last = static_cast<int32_t>(kScreenHeight - 1 + margin_bottom);
        for (int32_t y = first; y <= last; ++y) {
            if (y >= 0 && y < static_cast<int32_t>(kScreenHeight)) continue;
            render_scanline_wide(back_buffer.data(), y, dispcnt, io, vram, oam, palette, w, margin_left, margin_top);
        }
    }
    if (l < kScreenHeight)
        render_scanline_wide(back_buffer.data(), static_cast<int32_t>(l), dispcnt, regs, vram, oam, palette, w,
                             margin_left, margin_top);
}

// The mark takes effect at the next drawn line; backgrounds other than 2 and 3 have no reference
// point and are ignored.
void GbaPpu::note_affine_reference_write(uint32_t bg, bool is_y) {
    AffineRefLatch* ref = bg == 2 ? &bg2_ref : bg == 3 ? &bg3_ref : nullptr;
    if (!ref) return;
    if (is_y) ref->y_dirty = 1;
    else ref->x_dirty = 1;
}

void GbaPpu::render_presentation_scanline(const GbaPpu& source, uint32_t l, uint16_t dispcnt, const uint8_t* io,
                                          const uint8_t* vram, const uint8_t* oam, const uint8_t* palette) {
    // The source's latches are copied for each line and stay untouched there. Take them before the
    // source draws line l itself, since drawing moves them on and the copy would be one PB and PD
    // step ahead.
    bg2_ref = source.bg2_ref;
    bg3_ref = source.bg3_ref;
    render_scanline(l, dispcnt, io, vram, oam, palette);
}

void GbaPpu::latch_framebuffer(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                               const uint8_t* palette) {
    render(back_buffer.data(), dispcnt, io, vram, oam, palette);
    mark_framebuffer_latched();
}

void GbaPpu::mark_framebuffer_latched() {
    // Every row of the frame is drawn again before the next latch, so the buffers trade places
    // instead of the finished frame being copied.
    front_buffer.swap(back_buffer);
    latched = 1;
    // Told last, so the observer finds the finished frame in front_buffer. back_buffer now holds
    // the frame before it, not a blank one.
    if (observer) observer->on_frame_latched();
}

void GbaPpu::serialize(pelmarine::debug::SnapshotWriter& w) const {
    w.u32(line);
    w.u32(dot);
    w.u32(dot_cycles);
    w.u16(vcount);
    w.u64(frame_count);
    w.u8(latched ? 1 : 0);
    const size_t stride = size_t{frame_width()} * 3;
    const size_t row = kScreenWidth * 3;
    // Only the native rectangle is stored, so a snapshot loads under any margins. With margins of
    // 8 above and 16 to the left, its first row starts 8 strides and 48 bytes into the buffer.
    for (uint32_t i = 0; i < kScreenHeight; ++i)
        w.bytes(front_buffer.data() + (margin_top + i) * stride + margin_left * 3, row);
}

namespace {
struct PpuPosition {
    uint32_t line, dot, dot_cycles;
    uint16_t vcount;
    uint64_t frames;
    uint8_t latched;
};

// The order and widths must match what serialize writes.
PpuPosition read_position(pelmarine::debug::SnapshotReader& r) {
    PpuPosition p{};
    p.line = r.u32();
    p.dot = r.u32();
    p.dot_cycles = r.u32();
    p.vcount = r.u16();
    p.frames = r.u64();
    p.latched = r.u8() != 0 ? 1 : 0;
    return p;
}

bool position_in_range(const PpuPosition& p) {
    // end_line and tick_to_events test for equality, so a line at or beyond kLinesPerFrame would
    // count past the wrap, and a dot beyond kDotsPerLine would make next - dot wrap around.
    return p.line < kLinesPerFrame && p.dot < kDotsPerLine && p.dot_cycles < kCyclesPerDot;
}
}  // namespace

// Applies the same tests as deserialize to its own copy of the reader, changing no state and
// printing nothing.
bool GbaPpu::check_payload(pelmarine::debug::SnapshotReader r) {
    const PpuPosition p = read_position(r);
    return r.ok && r.remaining() >= kNativeFrameBytes && position_in_range(p);
}

bool GbaPpu::deserialize(pelmarine::debug::SnapshotReader& r) {
    const PpuPosition p = read_position(r);
    // Checked before anything changes: a position outside the clock's ranges would never reach its
    // events again and hang the frame loop.
    if (!r.ok || r.remaining() < kNativeFrameBytes) {
        r.ok = false;
        std::fprintf(stderr, "[ppu] PPU0 payload refused: cut short\n");
        return false;
    }
    if (!position_in_range(p)) {
        r.ok = false;
        std::fprintf(stderr, "[ppu] PPU0 payload refused: line %u dot %u dot_cycles %u out of range\n", p.line, p.dot,
                     p.dot_cycles);
        return false;
    }

    foreign_presentation_internal::clear();
    line = p.line;
    dot = p.dot;
    dot_cycles = p.dot_cycles;
    vcount = p.vcount;
    frame_count = p.frames;
    const size_t row = kScreenWidth * 3;
    if (margin_left == 0 && margin_right == 0 && margin_top == 0 && margin_bottom == 0) {
        r.bytes(front_buffer.data(), kNativeFrameBytes);
        // Both buffers get the picture, so a swap before the next complete frame still shows it.
        std::memcpy(back_buffer.data(), front_buffer.data(), kNativeFrameBytes);
        latched = p.latched;
    } else {
        const size_t stride = size_t{frame_width()} * 3;
        for (uint32_t i = 0; i < kScreenHeight; ++i)
            r.bytes(back_buffer.data() + (margin_top + i) * stride + margin_left * 3, row);
        // The payload has no margin pixels, so its own flag is ignored and the frame waits in
        // back_buffer until the next latch.
        latched = 0;
        g_ws_pillarbox_left = 0;
        g_ws_pillarbox_right = 0;
        g_ws_pillarbox = g_ws_authored_margin_layers == 0 ? 1 : 0;
    }
    // The latches are not in the payload; emptied, they reload from the registers at the next
    // drawn line, even in mid-frame.
    bg2_ref = AffineRefLatch{};
    bg3_ref = AffineRefLatch{};
    return true;
}

}  // namespace gba
