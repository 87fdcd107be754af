/*
 * Turns RGB pictures into PNG and BMP files without compressing them. The PNG path builds the
 * whole file in memory, wrapping the filtered rows in a zlib stream and that in checksummed
 * chunks, then writes it in one go. The BMP path writes a fixed header and then converts and
 * writes one row at a time. PNG chunk integers go out high byte first and BMP integers low byte
 * first, so each format has its own byte writer.
 */
#include "session/frame_images.h"

#include <algorithm>
#include <cstdio>

#include "gba/cart/crc32.h"

namespace pelmarine {

namespace {

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put_le(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The length field counts only the data, while the CRC covers type and data, so `start` is taken
// after the length is written. 13 data bytes make a chunk of 4 + 4 + 13 + 4 = 25 bytes.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, gba::crc32(out.data() + start, out.size() - start));  // the PNG chunk CRC is CRC-32
}

bool write_all(const std::string& path, const uint8_t* data, size_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool wrote = n == 0 || std::fwrite(data, 1, n, f) == n;
    // fclose writes out what is still buffered, so a full disk may show up only here. The file is
    // closed after a failed write too.
    const bool closed = std::fclose(f) == 0;
    return wrote && closed;
}

}  // namespace

std::vector<uint8_t> encode_png(const uint8_t* rgb, uint32_t width, uint32_t height) {
    const size_t row = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> filtered;
    filtered.reserve((row + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        filtered.push_back(0);  // filter type None
        filtered.insert(filtered.end(), rgb + y * row, rgb + (y + 1) * row);
    }

    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // The body runs once even for empty data, because a deflate stream needs a final block. A 240
    // by 160 picture gives 721 * 160 = 115360 bytes, split into blocks of 65535 and 49825.
    do {
        const size_t len = std::min<size_t>(65535, filtered.size() - pos);
        const bool last = pos + len == filtered.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(len));
        z.push_back(static_cast<uint8_t>(len >> 8));
        // A stored block repeats its length as a one's complement: 49825 (0xC2A1) goes out as A1
        // C2 5E 3D.
        z.push_back(static_cast<uint8_t>(~len));
        z.push_back(static_cast<uint8_t>(~len >> 8));
        z.insert(z.end(), filtered.begin() + static_cast<std::ptrdiff_t>(pos),
                 filtered.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
    } while (pos < filtered.size());
    // Adler-32 runs over the filtered bytes, not over the block headers in `z`. Reducing at each
    // step keeps both sums below 65521, so they fit 16 bits each.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : filtered) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(z, (b << 16) | a);

    std::vector<uint8_t> out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    put_chunk(out, "IDAT", z);
    put_chunk(out, "IEND", {});
    return out;
}

bool write_png(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
    const std::vector<uint8_t> file = encode_png(rgb, width, height);
    return write_all(path, file.data(), file.size());
}

bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
    // BMP rows are padded to a multiple of four bytes: width 5 gives 15, rounded up to 16, and
    // width 240 stays at 720.
    const uint32_t row_size = (width * 3 + 3) & ~3u;
    const uint32_t image_size = row_size * height;
    uint8_t header[54] = {'B', 'M'};
    put_le(header + 2, image_size + 54, 4);
    put_le(header + 10, 54, 4);
    put_le(header + 14, 40, 4);
    put_le(header + 18, width, 4);
    put_le(header + 22, height, 4);
    put_le(header + 26, 1, 2);
    put_le(header + 28, 24, 2);
    put_le(header + 34, image_size, 4);
    put_le(header + 38, 2835, 4);
    put_le(header + 42, 2835, 4);

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::vector<uint8_t> line(row_size);
    // A positive BMP height means the bottom row comes first. With height 160 the first `y` is
    // 159, and height 0 writes no rows.
    for (uint32_t y = height; ok && y-- > 0;) {
        std::fill(line.begin(), line.end(), 0);
        const uint8_t* src = rgb + static_cast<size_t>(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            // BMP stores blue, green, red, so the outer two bytes swap places.
            line[x * 3 + 0] = src[x * 3 + 2];
            line[x * 3 + 1] = src[x * 3 + 1];
            line[x * 3 + 2] = src[x * 3 + 0];
        }
        ok = std::fwrite(line.data(), 1, row_size, f) == row_size;
    }
    const bool closed = std::fclose(f) == 0;
    return ok && closed;
}

}  // namespace pelmarine
