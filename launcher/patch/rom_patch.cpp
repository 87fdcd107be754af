/*
 * Applies IPS, IPS32 and BPS patches to a ROM image in memory. rom_patch_apply reads the leading
 * magic and passes the data to the matching routine, which builds the result in its own buffer and
 * leaves the source unchanged. The caller's out pointers are written only by hand_over, at the
 * very end, so a failure leaves them as they were and frees the partial result. BPS input is
 * verified by checksums of the patch, the source and the result; the IPS path has only structural
 * and size checks.
 */
#include "launcher/patch/rom_patch.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher/digest/digest.h"

namespace {

// The buffers come from malloc and realloc, so they must be released with free, not delete. The
// same holds for the pointer the caller receives.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

uint64_t read_be(const uint8_t* p, size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

// BPS stores its checksums low byte first, unlike the IPS numbers: 78 56 34 12 reads as
// 0x12345678.
uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A null source is accepted only together with a size of 0.
bool arguments_usable(const uint8_t* source, size_t source_size, const uint8_t* patch, uint8_t** out,
                      size_t* out_size) {
    return out && out_size && patch && (source || source_size == 0);
}

// The IPS output: a growing buffer whose capacity doubles.
struct IpsOutput {
    Buffer data;
    size_t length = 0;
    size_t capacity = 0;

    // Ensures capacity without changing length. With a capacity of 4096, a request for 10000 bytes
    // grows the buffer to 16384.
    bool reserve(size_t end) {
        if (end <= capacity) return true;
        size_t cap = capacity ? capacity : 4096;
        while (cap < end) cap *= 2;
        // On failure realloc leaves the old block valid and data still owns it. On success the old
        // pointer is dead, so it is released rather than freed before the new one is stored.
        auto* grown = static_cast<uint8_t*>(std::realloc(data.get(), cap));
        if (!grown) return false;
        (void)data.release();
        data.reset(grown);
        capacity = cap;
        return true;
    }

    // Fills the gap between the old end and the new one with zeros, so a record that starts beyond
    // the current end leaves no uninitialised bytes. It never shortens the output.
    bool extend_to(size_t end) {
        if (!reserve(end)) return false;
        if (end > length) {
            std::memset(data.get() + length, 0, end - length);
            length = end;
        }
        return true;
    }
};

// Hands a finished buffer to the caller; an empty result still gets a valid allocation.
bool hand_over(Buffer buffer, size_t size, uint8_t** out, size_t* out_size) {
    if (!buffer) {
        buffer.reset(static_cast<uint8_t*>(std::malloc(1)));
        if (!buffer) return false;
    }
    *out = buffer.release();
    *out_size = size;
    return true;
}

// BPS's variable-length number: at most 10 bytes, no 64-bit overflow, wholly before `end`.
bool bps_number(const uint8_t* patch, size_t* pos, size_t end, uint64_t* value) {
    uint64_t v = 0, shift = 1;
    for (int i = 0; i < 10; ++i) {
        if (*pos >= end) return false;
        uint8_t b = patch[(*pos)++];
        uint64_t part = uint64_t(b & 0x7F);
        // The product is tested by division and the sum by subtraction before either is computed,
        // since unsigned arithmetic would wrap silently.
        if (part && shift > UINT64_MAX / part) return false;
        if (v > UINT64_MAX - part * shift) return false;
        v += part * shift;
        if (b & 0x80) {
            *value = v;
            return true;
        }
        if (shift > (UINT64_MAX >> 7)) return false;
        shift <<= 7;
        if (v > UINT64_MAX - shift) return false;
        v += shift;
    }
    return false;
}

}  // namespace

int ips_detect_format(const uint8_t* data, size_t size) {
    if (!data || size < 4) return kRomPatchUnknown;
    // The five-byte magics need their own size check, because four bytes are enough to get here.
    if (size >= 5 && std::memcmp(data, "PATCH", 5) == 0) return kRomPatchIps;
    if (size >= 5 && std::memcmp(data, "IPS32", 5) == 0) return kRomPatchIps32;
    if (std::memcmp(data, "BPS1", 4) == 0) return kRomPatchBps;
    return kRomPatchUnknown;
}

bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size) {
    if (!arguments_usable(source, source_size, patch, out, out_size) || patch_size <= 4) return false;
    int format = ips_detect_format(patch, patch_size);
    if (format != kRomPatchIps && format != kRomPatchIps32) return false;
    // IPS offsets take three bytes and IPS32 offsets four; the terminator has the same width and
    // stands where an offset would.
    const size_t width = format == kRomPatchIps ? 3 : 4;
    const char* terminator = format == kRomPatchIps ? "EOF" : "EEOF";
    if (patch_size < 5 + width || source_size > kRomPatchOutputMax) return false;

    IpsOutput output;
    if (source_size > 0) {
        output.data.reset(static_cast<uint8_t*>(std::malloc(source_size)));
        if (!output.data) return false;
        std::memcpy(output.data.get(), source, source_size);
        output.length = output.capacity = source_size;
    } else if (!output.reserve(4096)) {
        return false;
    }

    size_t p = 5;
    // At the top of each pass at least width bytes remain at p, thanks to the size check before
    // the loop and the one at its end. The terminator comparison and the offset read rely on this.
    for (;;) {
        if (std::memcmp(patch + p, terminator, width) == 0) break;
        const uint64_t offset = read_be(patch + p, width);
        if (p + width + 2 > patch_size) return false;
        const size_t size = size_t(read_be(patch + p + width, 2));
        size_t body = p + width + 2;
        uint64_t end;
        size_t run_length = 0;
        // A non-zero size is followed by that many literal bytes: 00 01 00, 00 02, AA BB writes AA
        // BB at offset 256. A zero size introduces a run, with a two-byte count and one fill byte:
        // 00 00 10, 00 00, 00 05, FF writes five FF bytes at offset 16.
        if (size > 0) {
            if (body + size > patch_size) return false;
            end = offset + size;
        } else {
            if (body + 3 > patch_size) return false;
            run_length = size_t(read_be(patch + body, 2));
            end = offset + run_length;
        }
        if (end > kRomPatchOutputMax || offset > kRomPatchOutputMax) return false;
        // May move the buffer, so the copies below fetch data.get() again afterwards.
        if (!output.extend_to(size_t(end))) return false;
        if (size > 0) {
            std::memcpy(output.data.get() + offset, patch + body, size);
            p = body + size;
        } else {
            std::memset(output.data.get() + offset, patch[body + 2], run_length);
            p = body + 3;
        }
        // A patch that ends without a terminator is accepted here, with the records applied so far
        // as the result.
        if (patch_size - p < width) break;
    }
    return hand_over(std::move(output.data), output.length, out, out_size);
}

bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size) {
    // 19 bytes is the smallest layout: the 4-byte magic, three one-byte numbers and 12 bytes of
    // checksums.
    if (!arguments_usable(source, source_size, patch, out, out_size) || patch_size < 19) return false;
    if (std::memcmp(patch, "BPS1", 4) != 0) return false;
    const size_t footer = patch_size - 12;
    // The last checksum covers everything before itself, so a damaged patch is refused before its
    // contents are parsed.
    if (recompui_crc32_compute(patch, patch_size - 4) != read_le32(patch + patch_size - 4)) return false;
    if (recompui_crc32_compute(source, source_size) != read_le32(patch + footer)) return false;

    size_t pos = 4;
    uint64_t declared_source = 0, target_size = 0, metadata_size = 0;
    if (!bps_number(patch, &pos, footer, &declared_source)) return false;
    if (!bps_number(patch, &pos, footer, &target_size)) return false;
    if (pos >= footer) return false;
    if (!bps_number(patch, &pos, footer, &metadata_size)) return false;
    if (declared_source != source_size) return false;
    // Compared with the bytes left rather than added to pos, which could overflow. The metadata
    // itself is skipped unread.
    if (metadata_size > footer - pos) return false;
    pos += size_t(metadata_size);
    if (target_size > kRomPatchOutputMax) return false;

    Buffer target(static_cast<uint8_t*>(std::malloc(target_size ? size_t(target_size) : 1)));
    if (!target) return false;
    uint8_t* t = target.get();
    const size_t tsize = size_t(target_size);
    size_t written = 0;
    // Each cursor persists from one copy command to the next, and the encoded offsets are relative
    // to where the last copy of that kind ended.
    int64_t source_cursor = 0, target_cursor = 0;

    while (written < tsize) {
        uint64_t action = 0;
        if (!bps_number(patch, &pos, footer, &action)) return false;
        // The low two bits choose the command and the rest hold the length minus one: 13 is
        // command 1 with length 4.
        const uint64_t command = action & 3;
        const uint64_t length = (action >> 2) + 1;
        if (length > tsize - written) return false;
        const size_t n = size_t(length);
        // Command 0 copies from the source at the same position as the output and moves neither
        // cursor.
        if (command == 0) {
            if (written + n > source_size) return false;
            std::memcpy(t + written, source + written, n);
        } else if (command == 1) {
            if (n > footer - pos) return false;
            std::memcpy(t + written, patch + pos, n);
            pos += n;
        } else {
            uint64_t d = 0;
            if (!bps_number(patch, &pos, footer, &d)) return false;
            // The lowest bit is the sign and the rest the distance: 6 moves the cursor forward by
            // 3, 7 moves it back by 3.
            const uint64_t magnitude = d >> 1;
            int64_t& cursor = command == 2 ? source_cursor : target_cursor;
            if (magnitude > uint64_t(INT64_MAX)) return false;
            int64_t delta = int64_t(magnitude);
            if (d & 1) {
                if (cursor < INT64_MIN + delta) return false;
                cursor -= delta;
            } else {
                if (cursor > INT64_MAX - delta) return false;
                cursor += delta;
            }
            if (cursor < 0) return false;
            if (command == 2) {
                if (uint64_t(cursor) > source_size || n > source_size - size_t(cursor)) return false;
                std::memcpy(t + written, source + cursor, n);
                cursor += int64_t(n);
            } else {
                // Byte by byte: a copy that overlaps what it writes repeats the pattern.
                for (size_t i = 0; i < n; ++i) {
                    // Only bytes already written may be read. With one byte A written, the cursor
                    // at 0 and a length of 3, each step reads the byte just produced and the
                    // output becomes AAAA.
                    if (uint64_t(cursor) >= written + i) return false;
                    t[written + i] = t[cursor++];
                }
            }
        }
        written += n;
    }
    // The commands must end exactly at the checksums; bytes left over mean the patch does not
    // match its declared target size.
    if (pos != footer) return false;
    if (recompui_crc32_compute(t, tsize) != read_le32(patch + footer + 4)) return false;
    return hand_over(std::move(target), tsize, out, out_size);
}

bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                     size_t* out_size) {
    // A null or too short patch is detected as unknown and ends in the default case.
    switch (ips_detect_format(patch, patch_size)) {
        case kRomPatchIps:
        case kRomPatchIps32: return ips_apply(source, source_size, patch, patch_size, out, out_size);
        case kRomPatchBps: return bps_apply(source, source_size, patch, patch_size, out, out_size);
        default: return false;
    }
}
