/*
 * Writes chosen frames as PNG files and logs display registers beside them, with settings taken
 * from the environment. FrameDumper counts its dumps and tells the caller when the wanted number
 * is reached.
 */
#include "session/frame_dump.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "gba/bus/io.h"
#include "session/frame_images.h"

namespace pelmarine {

FrameDumpSettings read_frame_dump_settings() {
    FrameDumpSettings s;
    const char* dir = std::getenv("PELMARINE_FRAMEDUMP_DIR");
    if (!dir) return s;
    s.enabled = true;
    s.dir = dir;
    if (const char* v = std::getenv("PELMARINE_FRAMEDUMP_START")) s.start = std::strtoull(v, nullptr, 0);
    // Text without a number parses as 0, and a count of 0 or less dumps nothing.
    if (const char* v = std::getenv("PELMARINE_FRAMEDUMP_COUNT")) s.count = std::strtoll(v, nullptr, 10);
    return s;
}

// Frame 42 becomes f_000042.png; the padding keeps names in frame order up to 999999.
std::string FrameDumper::path_for(const std::string& dir, uint64_t f) {
    char path[512];
    std::snprintf(path, sizeof path, "%s/f_%06llu.png", dir.c_str(), static_cast<unsigned long long>(f));
    return path;
}

bool FrameDumper::dump(uint64_t f, const uint8_t* rgb, uint32_t width, uint32_t height, gba::GbaIo& io,
                       const uint8_t* palette) {
    // The sign of count is tested before the cast, which would turn a negative value into a huge
    // limit.
    if (!settings_.enabled || f < settings_.start || settings_.count <= 0 ||
        dumped_ >= static_cast<uint64_t>(settings_.count))
        return false;
    const std::string path = path_for(settings_.dir, f);
    std::error_code ec;
    if (!settings_.dir.empty() && !std::filesystem::exists(settings_.dir, ec))
        std::filesystem::create_directories(settings_.dir, ec);
    if (!write_png(path, rgb, width, height))
        std::fprintf(stderr, "[pelmarine:runtime] failed to write %s\n", path.c_str());
    // Offsets are decimal: 80 is 0x50, BLDCNT. PAL0 joins two bytes, low one first: 1F 7C prints
    // 7C1F.
    std::fprintf(stderr,
                 "framedump f=%llu DISPCNT=%04X BG2CNT=%04X BLDCNT=%04X BLDALPHA=%04X BLDY=%04X WIN0=%04X WIN1=%04X "
                 "WINOUT=%04X PAL0=%04X\n",
                 static_cast<unsigned long long>(f), io.read16(0), io.read16(12), io.read16(80), io.read16(82),
                 io.read16(84), io.read16(64), io.read16(66), io.read16(74),
                 static_cast<unsigned>(palette[0] | (palette[1] << 8)));
    // A failed write counts as well, so the run still ends.
    ++dumped_;
    return dumped_ == static_cast<uint64_t>(settings_.count);
}

}  // namespace pelmarine
