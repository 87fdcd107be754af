/*
 * Builds a blank card image in memory, frame by frame, and saves it with an atomic file write.
 * Each frame helper clears its 128 bytes, sets its marks and seals last, because the seal covers
 * all the bytes before it.
 */
#include "launcher/memcard/memcard.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"

namespace {

constexpr size_t kFrame = 128;

void seal_frame(uint8_t* frame) {
    uint8_t x = 0;
    // The XOR of bytes 0 to 126 goes into byte 127; for the header that is 0x4D ^ 0x43 = 0x0E.
    for (size_t i = 0; i < kFrame - 1; ++i) x ^= frame[i];
    frame[kFrame - 1] = x;
}

void lay_out_header(uint8_t* frame) {
    std::memset(frame, 0, kFrame);
    frame[0] = 'M';
    frame[1] = 'C';
    seal_frame(frame);
}

void lay_out_free_directory_entry(uint8_t* frame) {
    std::memset(frame, 0, kFrame);
    frame[0] = 0xA0;
    frame[8] = 0xFF;
    frame[9] = 0xFF;
    seal_frame(frame);
}

void lay_out_broken_sector_entry(uint8_t* frame) {
    std::memset(frame, 0, kFrame);
    std::memset(frame, 0xFF, 4);
    frame[8] = 0xFF;
    frame[9] = 0xFF;
    seal_frame(frame);
}

}  // namespace

std::vector<uint8_t> recompui_memcard_blank_image() {
    std::vector<uint8_t> image(kMemcardImageSize, 0xFF);
    uint8_t* f = image.data();
    lay_out_header(f);
    for (int i = 1; i <= 15; ++i) lay_out_free_directory_entry(f + i * kFrame);
    for (int i = 16; i <= 35; ++i) lay_out_broken_sector_entry(f + i * kFrame);
    // Frames 36 to 62 become zero, frame 63 repeats the sealed header, and everything from frame
    // 64 on keeps the 0xFF fill.
    std::memset(f + 36 * kFrame, 0, 27 * kFrame);
    std::memcpy(f + 63 * kFrame, f, kFrame);
    return image;
}

int recompui_memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    std::vector<uint8_t> image;
    try {
        image = recompui_memcard_blank_image();
    } catch (...) {
        return -1;
    }
    std::string error;
    return pelmarine::platform::write_file_atomic(path, image.data(), image.size(), &error) ? 0 : -1;
}
