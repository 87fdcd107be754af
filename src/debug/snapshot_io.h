// Little-endian field writer and reader with which machine objects serialise themselves into
// snapshot section payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pelmarine::debug {

// A growable byte buffer; every append goes at the end, integers least significant byte first.
struct SnapshotWriter {
    std::vector<uint8_t> buf;

    void u8(uint8_t v) { buf.push_back(v); }
    void u16(uint16_t v) {
        buf.push_back(static_cast<uint8_t>(v));
        buf.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) buf.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) buf.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void flag(bool v) { u8(v ? 1 : 0); }
    // n raw bytes, no length.
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        buf.insert(buf.end(), b, b + n);
    }
    // A byte block: u32 count, then the bytes.
    void block(const void* p, size_t n) {
        u32(static_cast<uint32_t>(n));
        bytes(p, n);
    }
    void block(const std::vector<uint8_t>& v) { block(v.data(), v.size()); }
};

// A cursor over a byte range it does not own. A read past the end clears `ok` for good; reads do
// not consult `ok`, so after a failed `bytes` a shorter read may still succeed.
struct SnapshotReader {
    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;
    bool ok = true;

    SnapshotReader() = default;
    SnapshotReader(const uint8_t* data, size_t size) : cur(data), end(data + size) {}
    explicit SnapshotReader(const std::vector<uint8_t>& v) : SnapshotReader(v.data(), v.size()) {}

    size_t remaining() const { return static_cast<size_t>(end - cur); }
    bool at_end() const { return cur == end; }

    uint8_t u8() { return static_cast<uint8_t>(read_le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(read_le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(read_le(4)); }
    uint64_t u64() { return read_le(8); }
    bool flag() { return u8() != 0; }

    // Copies n bytes when n remain; otherwise zero-fills the destination, clears ok and leaves
    // the cursor where it was.
    bool bytes(void* dst, size_t n) {
        if (remaining() < n) {
            ok = false;
            if (n) std::memset(dst, 0, n);
            return false;
        }
        if (n) std::memcpy(dst, cur, n);
        cur += n;
        return true;
    }

    // A byte block written by SnapshotWriter::block. A count cut short, or larger than the bytes
    // left (or than max_size), fails without allocating: the destination is emptied and ok
    // cleared. Like every read it does not consult an earlier failure.
    bool block(std::vector<uint8_t>& dst, size_t max_size = SIZE_MAX) {
        const bool count_whole = remaining() >= 4;
        uint32_t n = u32();
        if (!count_whole || n > remaining() || n > max_size) {
            ok = false;
            dst.clear();
            return false;
        }
        dst.assign(cur, cur + n);
        cur += n;
        return true;
    }

private:
    uint64_t read_le(int width) {
        uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            if (cur >= end) {
                ok = false;
                break;
            }
            v |= static_cast<uint64_t>(*cur++) << (8 * i);
        }
        return v;
    }
};

}  // namespace pelmarine::debug
