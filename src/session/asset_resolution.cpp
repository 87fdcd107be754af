/*
 * Finds an image file, reads it whole and checks its size and hashes against what the caller
 * wants. resolve_asset tries the requested path, then the path remembered beside the program, then
 * the open-file dialog, and the first file that passes wins. Whatever the source,
 * load_and_validate makes the decision on top of read_file, so the rules are the same for all
 * three. A passing file that was requested or picked is written back as the remembered path, which
 * lets a later start do without the dialog. Failures travel as text in the result.
 */
#include "session/asset_resolution.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "gba/cart/crc32.h"
#include "gba/bios/sha1.h"
#include "platform/atomic_file.h"
#include "platform/file_dialog.h"

namespace pelmarine {

namespace fs = std::filesystem;

namespace {

// Answers for a path of any kind, folders included; the regular-file test comes later, in
// read_file. A status that cannot be read counts as absent instead of throwing.
bool exists_any(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(path), ec);
    return !ec && fs::exists(st);
}

// Folds only ASCII letters, so the locale has no say. Texts of different length never match, which
// rules out a shortened hash.
bool iequal_hex(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (low(a[i]) != low(b[i])) return false;
    }
    return true;
}

std::string hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

std::string size_mismatch(const AssetSpec& wanted, uintmax_t size) {
    return std::string(wanted.display_name) + " size mismatch: got " + std::to_string(size) + " bytes, expected " +
           std::to_string(wanted.expected_size) + " bytes.";
}

// Checks run from cheap to costly: reported size, read, real size, hashes. After a refusal that
// follows the read, bytes may still be filled, so callers must go by ok and not by the presence of
// data.
AssetResult load_and_validate(const std::string& path, const AssetSpec& wanted) {
    AssetResult r;
    r.path = path;
    // A file of the wrong size is refused on the size the file system reports, before reading.
    std::error_code ec;
    // Zero stands for a size that is not known or an empty file. Both skip the early refusal and
    // leave it to the read below to give the reason.
    const uintmax_t on_disk = fs::is_regular_file(fs::path(path), ec) ? fs::file_size(fs::path(path), ec) : 0;
    if (!ec && on_disk != 0 && wanted.expected_size != 0 && on_disk != wanted.expected_size) {
        r.error = size_mismatch(wanted, on_disk);
        return r;
    }
    std::string err;
    r.bytes = read_file(path, &err);
    // The error text, not the empty vector, marks a failed read: an empty file also gives an empty
    // vector, without an error, and is caught by the next test.
    if (!err.empty()) {
        r.bytes.clear();
        r.error = err;
        return r;
    }
    if (r.bytes.empty()) {
        r.error = "read failed: " + path;
        return r;
    }
    // Checked again on the bytes really read, because the early test is skipped when the size is
    // unavailable and the file can change in between.
    if (wanted.expected_size != 0 && r.bytes.size() != wanted.expected_size) {
        r.error = size_mismatch(wanted, r.bytes.size());
        return r;
    }
    r.sha1_hex = gba::sha1(r.bytes.data(), r.bytes.size()).hex();
    r.crc32 = gba::crc32(r.bytes.data(), r.bytes.size());
    // A null or empty SHA-1 and a CRC32 of 0 each mean "do not check". With neither given, every
    // file of the right size matches.
    const bool want_sha1 = wanted.expected_sha1 && *wanted.expected_sha1;
    const bool crc_ok = wanted.expected_crc32 == 0 || wanted.expected_crc32 == r.crc32;
    const bool match = (want_sha1 ? iequal_hex(wanted.expected_sha1, r.sha1_hex) : true) && crc_ok;
    if (match) {
        r.ok = true;
        return r;
    }
    std::string report = std::string(wanted.display_name) + " hash mismatch:\n  SHA-1 got " + r.sha1_hex;
    if (want_sha1) report += std::string("\n        expected ") + wanted.expected_sha1;
    report += "\n  CRC32 got " + hex8(r.crc32);
    if (wanted.expected_crc32 != 0) report += "\n        expected " + hex8(wanted.expected_crc32);
    // A mismatch refuses the file only when strict; otherwise the result is ok and carries the
    // report as a warning.
    if (wanted.strict) {
        r.error = report;
        return r;
    }
    r.warning = report + "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.";
    r.ok = true;
    return r;
}

// Walks the NUL-separated list by stepping over each text and its NUL. For BIOS, NUL, *.bin, NUL,
// NUL the pointer goes from 0 to 5 to 11, finds the empty text and stops with one pair. A
// description without a pattern ends the list and is dropped.
std::vector<std::pair<std::string, std::string>> filter_pairs(const char* filter) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!filter) return {{"All Files", "*.*"}};
    const char* p = filter;
    while (*p) {
        std::string desc = p;
        p += desc.size() + 1;
        if (!*p) break;
        std::string pattern = p;
        p += pattern.size() + 1;
        pairs.emplace_back(desc, pattern);
    }
    return pairs;
}

}  // namespace

// Writes *error only on failure and never clears it, so a caller that tests the text must pass in
// an empty string.
std::vector<uint8_t> read_file(const std::string& path, std::string* error, uint64_t max_size) {
    // A folder opens on this platform and reports a huge size: only regular files are read.
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(path), ec)) {
        if (error) *error = "open failed: " + path;
        return {};
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = "open failed: " + path;
        return {};
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        if (error) *error = "ftell failed: " + path;
        return {};
    }
    // The cast cannot turn a negative size into a huge one, since negative sizes have returned
    // above.
    if (static_cast<uint64_t>(size) > max_size) {
        std::fclose(f);
        if (error)
            *error = "file too large: " + path + " (" + std::to_string(size) + " bytes, at most " +
                     std::to_string(max_size) + ")";
        return {};
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const size_t got = size > 0 ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
    std::fclose(f);
    if (got != bytes.size()) {
        if (error) *error = "short read: " + path;
        return {};
    }
    return bytes;
}

// For bin/game started in /opt this gives /opt/bin. If the absolute form cannot be made, the
// relative parent is used.
std::string program_folder(const std::string& program_path) {
    if (program_path.empty()) return ".";
    const fs::path given = fs::path(program_path);
    if (!given.has_parent_path()) return ".";
    std::error_code ec;
    const fs::path abs = fs::absolute(given, ec);
    if (ec) return given.parent_path().string();
    return abs.parent_path().string();
}

std::string read_first_line(const std::string& file, const char* strip_chars) {
    // A remembered path is one line of at most a path's length; anything else names nothing.
    constexpr size_t kMaxLine = 4096;
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(file), ec)) return {};
    // Binary mode keeps a carriage return on every platform, so the caller names it in strip_chars
    // when it is unwanted.
    std::ifstream in(fs::path(file), std::ios::binary);
    if (!in) return {};
    std::string line;
    char c;
    while (in.get(c) && c != '\n') {
        // A line of exactly 4096 characters passes; one more makes the whole result empty rather
        // than a cut-off path.
        if (line.size() == kMaxLine) return {};
        line += c;
    }
    while (!line.empty() && std::string(strip_chars).find(line.back()) != std::string::npos) line.pop_back();
    return line;
}

bool write_remembered_path(const std::string& file, const std::string& path) {
    return platform::write_file_atomic(file, path + "\n", nullptr);
}

// The check alone, with no dialog and nothing remembered.
AssetResult validate_asset_path(const std::string& path, const AssetSpec& wanted) {
    AssetResult r;
    if (path.empty()) {
        r.error = std::string(wanted.display_name) + ": no file selected.";
        return r;
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(path), ec)) {
        r.path = path;
        r.error = std::string(wanted.display_name) + ": file is missing or is not a regular file.";
        return r;
    }
    return load_and_validate(path, wanted);
}

AssetResult resolve_asset(const std::string& requested_path, const AssetSpec& wanted, const std::string& program_path) {
    const std::string remember_path = (fs::path(program_folder(program_path)) / wanted.remember_file).string();
    // The result of the write is not used: failing to remember a path does not fail the
    // resolution.
    auto remember_abs = [&](const std::string& p) {
        // Written in absolute form so that every reader resolves it the same from any folder.
        std::error_code ec;
        fs::path abs = fs::absolute(fs::path(p), ec);
        write_remembered_path(remember_path, ec ? p : abs.lexically_normal().string());
    };

    // A requested file that fails is not reported here; the search moves on to the next source.
    if (exists_any(requested_path)) {
        AssetResult r = load_and_validate(requested_path, wanted);
        if (r.ok) {
            if (wanted.remember) remember_abs(requested_path);
            return r;
        }
    }
    if (wanted.remember) {
        // The remembered file goes through the full check again, as it may have changed since it
        // was stored.
        const std::string line = read_first_line(remember_path, "\r\n");
        if (exists_any(line)) {
            AssetResult r = load_and_validate(line, wanted);
            if (r.ok) return r;
        }
    }
    const auto filters = filter_pairs(wanted.dialog_filter);
    // Repeats until a file passes or the dialog returns without a choice. A refused pick shows its
    // reason and asks again.
    for (;;) {
        std::string chosen;
        if (platform::open_file_dialog(wanted.dialog_title, filters, &chosen) != platform::DialogResult::chosen ||
            chosen.empty())
            break;
        AssetResult r = load_and_validate(chosen, wanted);
        if (r.ok) {
            if (!r.warning.empty())
                platform::message_box(platform::MessageKind::warning, wanted.display_name, r.warning);
            if (wanted.remember) remember_abs(chosen);
            return r;
        }
        platform::message_box(platform::MessageKind::error, wanted.display_name,
                              r.error + "\n\nPlease pick a different file.");
    }
    AssetResult none;
    none.error = std::string(wanted.display_name) + ": no file selected (dialog cancelled).";
    return none;
}

}  // namespace pelmarine
