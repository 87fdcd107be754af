// Unit gba/ppu: the picture processor. ppu.h is the timing and render driver; render.h the line
// renderers (backgrounds.cpp, sprites.cpp, effects.cpp over the shared stages of line.h);
// wide.h the widescreen margins and the providers outside code fills them through; foreign.h
// foreign presentation records.
//
// The picture processor: the dot clock that turns CPU cycles into the beam position and display
// events, the line-by-line render driver that draws each visible line into a back framebuffer, the
// front framebuffer that the finished picture becomes at VBlank (the two trade places), and the
// PPU0 snapshot payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmarine::debug {
struct SnapshotWriter;
struct SnapshotReader;
}  // namespace pelmarine::debug

namespace gba {

class GbaPpu;

// Optional listener of the render driver. The two slots before `on_scanline` are the destructor's.
class ScanlineObserver {
public:
    virtual ~ScanlineObserver() = default;
    // Called at the start of every render_scanline, before the line is drawn.
    virtual void on_scanline(GbaPpu& ppu, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                             const uint8_t* oam, const uint8_t* palette) = 0;
    // Called after every latch (the back buffer becoming the front buffer).
    virtual void on_frame_latched() = 0;
};

// Internal reference point of an affine background (BG2 or BG3), in 1/256 pixel.
struct AffineRefLatch {
    int32_t ref_x = 0;
    int32_t ref_y = 0;
    uint8_t x_latched = 0;
    uint8_t y_latched = 0;
    uint8_t x_dirty = 0;  // BGxX written since the last drawn line
    uint8_t y_dirty = 0;  // BGxY written since the last drawn line
};

constexpr uint32_t kScreenWidth = 240;
constexpr uint32_t kScreenHeight = 160;
constexpr uint32_t kMaxMarginX = 168;                                            // left and right view margins
constexpr uint32_t kMaxMarginY = 352;                                            // top and bottom view margins
constexpr uint32_t kMaxFrameWidth = kMaxMarginX + kScreenWidth + kMaxMarginX;    // 576
constexpr uint32_t kMaxFrameHeight = kMaxMarginY + kScreenHeight + kMaxMarginY;  // 864
constexpr size_t kFramebufferBytes = size_t{kMaxFrameWidth} * kMaxFrameHeight * 3;
constexpr size_t kNativeFrameBytes = size_t{kScreenWidth} * kScreenHeight * 3;  // 115,200

constexpr uint32_t kCyclesPerDot = 4;
constexpr uint32_t kDotsPerLine = 308;
constexpr uint32_t kHBlankDot = 252;
constexpr uint32_t kLinesPerFrame = 228;
constexpr uint32_t kVBlankLine = 160;
constexpr uint32_t kCyclesPerLine = kCyclesPerDot * kDotsPerLine;      // 1,232
constexpr uint32_t kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame;  // 280,896

// Event bits returned by GbaPpu::tick.
constexpr uint32_t kPpuEventVBlank = 1u << 0;
constexpr uint32_t kPpuEventHBlank = 1u << 8;
constexpr uint32_t kPpuEventVCountMatch = 1u << 16;
constexpr uint32_t kPpuEventFrameWrap = 1u << 24;

constexpr size_t kPpuPayloadBytes = 23 + kNativeFrameBytes;  // 115,223

// Register bytes copied per drawn line (I/O offsets 0x00-0x5F).
constexpr size_t kPpuRegisterBlock = 0x60;

class GbaPpu {
public:
    ScanlineObserver* observer = nullptr;
    uint32_t line = 0;        // 0-227
    uint32_t dot = 0;         // 0-307
    uint32_t dot_cycles = 0;  // 0-3 between calls
    uint16_t vcount = 0;
    uint64_t frame_count = 0;
    std::vector<uint8_t> back_buffer;   // kFramebufferBytes, RGB888
    std::vector<uint8_t> front_buffer;  // kFramebufferBytes, RGB888
    uint8_t latched = 0;
    AffineRefLatch bg2_ref;
    AffineRefLatch bg3_ref;
    uint32_t margin_left = 0;
    uint32_t margin_right = 0;
    uint32_t margin_top = 0;
    uint32_t margin_bottom = 0;

    GbaPpu();
    ~GbaPpu();
    GbaPpu(const GbaPpu&) = delete;
    GbaPpu& operator=(const GbaPpu&) = delete;

    void reset();
    void set_view_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);

    // Frame geometry for the current margins.
    uint32_t frame_width() const { return margin_left + kScreenWidth + margin_right; }
    uint32_t frame_height() const { return margin_top + kScreenHeight + margin_bottom; }
    size_t frame_bytes() const { return size_t{frame_width()} * frame_height() * 3; }

    // Advances the dot clock; answers the kPpuEvent* bits of the events passed. Most device steps
    // end before the beam's next event (at another device's): answered inline.
    uint32_t tick(uint32_t cycles, uint16_t vcount_setting) {
        if (cycles >= cycles_until_next_event()) return tick_to_events(cycles, vcount_setting);
        const uint32_t c = dot_cycles + cycles;
        dot += c / kCyclesPerDot;
        dot_cycles = c % kCyclesPerDot;
        return 0;
    }
    // CPU cycles until the next HBlank start or line end, at least 1.
    uint32_t cycles_until_next_event() const {
        const uint32_t target = dot < kHBlankDot ? kHBlankDot * kCyclesPerDot : kCyclesPerLine;
        const uint32_t done = kCyclesPerDot * dot;
        if (done >= target) return 1;
        const uint32_t left = target - done;
        return dot_cycles < left ? left - dot_cycles : 1;
    }

    // Whole frame into `out` (frame_bytes() bytes) from the given register state.
    void render(uint8_t* out, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                const uint8_t* palette) const;
    // One visible line (0-159) into back_buffer, with the affine reference latching.
    void render_scanline(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                         const uint8_t* palette);
    // Reported by the I/O register file after a write to BGxX (is_y false) or BGxY (is_y true).
    void note_affine_reference_write(uint32_t bg, bool is_y);
    // render_scanline with the affine reference walk of another picture processor.
    void render_presentation_scanline(const GbaPpu& source, uint32_t line, uint16_t dispcnt, const uint8_t* io,
                                      const uint8_t* vram, const uint8_t* oam, const uint8_t* palette);
    void latch_framebuffer(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                           const uint8_t* palette);
    void mark_framebuffer_latched();

    // PPU0 payload. deserialize refuses (answers false, changes nothing, clears reader.ok) a short
    // payload or one whose line, dot or dot_cycles lie outside their ranges.
    void serialize(pelmarine::debug::SnapshotWriter& writer) const;
    bool deserialize(pelmarine::debug::SnapshotReader& reader);
    // The same refusal alone, without a message: true when deserialize would accept the payload.
    static bool check_payload(pelmarine::debug::SnapshotReader reader);

private:
    uint32_t tick_to_events(uint32_t cycles, uint16_t vcount_setting);
    // Moves the clock from the last dot of a line to the start of the next; answers its events.
    uint32_t end_line(uint16_t vcount_setting);
};

}  // namespace gba
