/*
 * Stores one mod payload per save slot in a checksummed file and reads it back, falling back to
 * the previous version. A write normalizes the key into a file name, builds the whole file in
 * memory, turns the current file into the backup and only then replaces it. A read tries the
 * current file, then the backup, judging both with the same whole-file check. The identity text
 * ties a file to its owner: a file that is intact but carries another identity ends the read with
 * an error.
 */
#include "debug/mod_state_slots.h"

#include <cstring>
#include <fstream>

#include "debug/snapshot_io.h"
#include "gba/cart/crc32.h"
#include "platform/atomic_file.h"

namespace pelmarine::debug {

namespace fs = std::filesystem;

namespace {

// Exactly eight characters with no terminating zero, so it is compared with memcmp over 8 bytes.
constexpr char kSlotMagic[8] = {'G', 'B', 'A', 'M', 'O', 'D', 'S', '1'};
constexpr uint32_t kSlotVersion = 1;

bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// Lowest byte first: 0x01020304 at offset 8 stores 04 03 02 01 in bytes 8 to 11. The vector must
// already reach at + 4.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Taken by value so that the checksum field, at 8 + 4 + 4 + 4 = 20, can be zeroed without touching
// the caller's bytes. The file must hold at least the header.
uint32_t crc_with_zero_field(std::vector<uint8_t> file) {
    std::memset(file.data() + 20, 0, 4);
    return gba::crc32(file.data(), file.size());
}

}  // namespace

// Keys that differ only in case name the same slot: "Slot-A" and "slot-a" both give "slot-a". Dots
// and path separators are refused, so "../a" fails, and the output is written only on success.
bool canonical_mod_slot_key(const std::string& key, std::string* canonical, std::string* error) {
    if (!canonical || key.empty() || key.size() > kModSlotKeyMax) return fail(error, "mod state: invalid slot key");
    std::string out;
    for (const char c : key) {
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out.push_back(c);
        } else {
            return fail(error, "mod state: slot key contains unsafe characters");
        }
    }
    // The empty key was refused above, so the first character exists.
    if (!((out[0] >= 'a' && out[0] <= 'z') || (out[0] >= '0' && out[0] <= '9')))
        return fail(error, "mod state: slot key must start alphanumeric");
    *canonical = out;
    return true;
}

bool is_drive_relative_path(const fs::path& dir) {
    const std::string s = dir.string();
    if (s.size() < 2) return false;
    const char c = s[0];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) || s[1] != ':') return false;
    // "E:" and "E:saves" count as drive-relative, "E:/saves" does not. The test works on the text
    // alone, on every platform.
    return s.size() == 2 || (s[2] != '/' && s[2] != '\\');
}

bool write_mod_state_slot(const fs::path& dir, const std::string& key, const std::string& identity,
                          const std::vector<uint8_t>& payload, std::string* error) {
    std::string name;
    if (!canonical_mod_slot_key(key, &name, error)) return false;
    if (is_drive_relative_path(dir)) return fail(error, "mod state: drive-relative sidecar directory rejected");
    // These are the limits the reader enforces, so a file written here passes its size checks.
    if (identity.size() > kModSlotIdentityMax || payload.size() > kModSlotPayloadMax)
        return fail(error, "mod state: sidecar identity or payload too large");
    std::error_code ec;
    // An empty directory means the current one and needs no creation; the error code then stays
    // clear for the next test.
    if (!dir.empty()) fs::create_directories(dir, ec);
    if (ec) return fail(error, "mod state: cannot create sidecar directory");

    // The header starts as zeros, so the checksum field is zero when the CRC is taken. It must be
    // filled last, after identity and payload are appended. With a 5-byte identity and 100 payload
    // bytes the file has 24 + 5 + 100 = 129 bytes and the payload starts at 29.
    std::vector<uint8_t> file(kModSlotHeaderBytes);
    std::memcpy(file.data(), kSlotMagic, 8);
    put32(file, 8, kSlotVersion);
    put32(file, 12, static_cast<uint32_t>(identity.size()));
    put32(file, 16, static_cast<uint32_t>(payload.size()));
    file.insert(file.end(), identity.begin(), identity.end());
    file.insert(file.end(), payload.begin(), payload.end());
    put32(file, 20, gba::crc32(file.data(), file.size()));

    // The previous version becomes the backup (a second name for the same file, so the current
    // one stays in place), then the shared writer replaces the current one through a scratch file
    // of its own.
    const fs::path current = dir / (name + ".mods"), backup = dir / (name + ".bak");
    if (fs::exists(current, ec)) {
        // The old backup goes first because a hard link cannot be created over an existing name.
        // Where linking fails, a plain copy takes its place; if that fails too, the write stops
        // with the current file untouched.
        fs::remove(backup, ec);
        fs::create_hard_link(current, backup, ec);
        if (ec) fs::copy_file(current, backup, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(error, "mod state: cannot make sidecar backup");
    }
    const platform::ReplaceResult result = platform::replace_file(current.string(), file.data(), file.size(), false);
    switch (result.failed) {
        case platform::ReplaceStep::none: return true;
        case platform::ReplaceStep::rename:
            return fail(error, "mod state: atomic sidecar replacement failed (backup retained)");
        default: return fail(error, "mod state: temporary sidecar write failed");
    }
}

SidecarRead read_sidecar_file(const fs::path& file, const std::string& identity, std::vector<uint8_t>* payload) {
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (ec || !fs::exists(st)) return SidecarRead::missing;
    if (!fs::is_regular_file(st)) return SidecarRead::invalid;
    const uintmax_t size = fs::file_size(file, ec);
    // Sizes from 24 to 24 + 256 + 16777216 = 16777496 bytes pass; the test precedes the
    // allocation, so an oversized file costs no memory.
    if (ec || size < kModSlotHeaderBytes || size > kModSlotHeaderBytes + kModSlotIdentityMax + kModSlotPayloadMax)
        return SidecarRead::invalid;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return SidecarRead::invalid;
    SnapshotReader r(bytes);
    char magic[8];
    r.bytes(magic, 8);
    // Declarators are evaluated from left to right, so their order here is the field order in the
    // header.
    const uint32_t version = r.u32(), id_len = r.u32(), pay_len = r.u32(), crc = r.u32();
    // The lengths must add up to the file size exactly, summed in 64 bits so they cannot wrap;
    // this also keeps the identity comparison below inside the buffer.
    if (std::memcmp(magic, kSlotMagic, 8) != 0 || version != kSlotVersion || id_len > kModSlotIdentityMax ||
        pay_len > kModSlotPayloadMax || size != uint64_t{kModSlotHeaderBytes} + id_len + pay_len ||
        crc_with_zero_field(bytes) != crc)
        return SidecarRead::invalid;
    // Compared only after the checksum matched, so a mismatch means an intact file of another
    // identity, not a damaged one.
    if (identity.size() != id_len || std::memcmp(identity.data(), bytes.data() + kModSlotHeaderBytes, id_len) != 0)
        return SidecarRead::identity_mismatch;
    if (payload) payload->assign(bytes.begin() + kModSlotHeaderBytes + id_len, bytes.end());
    return SidecarRead::valid;
}

bool read_mod_state_slot(const fs::path& dir, const std::string& key, const std::string& identity,
                         std::vector<uint8_t>* payload, std::string* error) {
    if (!payload) return fail(error, "mod state: null payload output");
    std::string name;
    if (!canonical_mod_slot_key(key, &name, error)) return false;
    if (is_drive_relative_path(dir)) return fail(error, "mod state: drive-relative sidecar directory rejected");
    // Only a missing or invalid file leads on to the backup. A different identity stops here, so
    // an older backup cannot stand in for it.
    switch (read_sidecar_file(dir / (name + ".mods"), identity, payload)) {
        case SidecarRead::valid: return true;
        case SidecarRead::identity_mismatch: return fail(error, "mod state: sidecar identity mismatch");
        default: break;
    }
    switch (read_sidecar_file(dir / (name + ".bak"), identity, payload)) {
        case SidecarRead::valid: return true;
        case SidecarRead::identity_mismatch: return fail(error, "mod state: backup identity mismatch");
        default: return fail(error, "mod state: no valid sidecar slot");
    }
}

}  // namespace pelmarine::debug
