// Frame dumps: while the frame loop handles frames itself (windowed play with present-in-place
// off), each new frame from a chosen number on is written as "<dir>/f_<frame>.png", with one line
// of display registers per frame on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace gba {
class GbaIo;
}

namespace pelmarine {

struct FrameDumpSettings {
    bool enabled = false;  // PELMARINE_FRAMEDUMP_DIR is set at all
    std::string dir;
    uint64_t start = 0;   // PELMARINE_FRAMEDUMP_START: decimal, 0x hexadecimal or leading-zero octal
    int64_t count = 200;  // PELMARINE_FRAMEDUMP_COUNT: decimal
};

// Read once when the frame loop is set up.
FrameDumpSettings read_frame_dump_settings();

class FrameDumper {
public:
    explicit FrameDumper(FrameDumpSettings settings) : settings_(std::move(settings)) {}

    // The dump of frame f when one is due. Returns true when this dump reached the count: the
    // loop then stops after this frame. A missing folder is created; a failed write says so.
    bool dump(uint64_t f, const uint8_t* rgb, uint32_t width, uint32_t height, gba::GbaIo& io, const uint8_t* palette);
    uint64_t dumped() const { return dumped_; }

    // "<dir>/f_<frame, at least six digits>.png"
    static std::string path_for(const std::string& dir, uint64_t f);

private:
    FrameDumpSettings settings_;
    uint64_t dumped_ = 0;
};

}  // namespace pelmarine
