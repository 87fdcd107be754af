// The game password of products whose game has one: a one-line text file, or a 22-byte record
// inside a binary file ("QRZPASS", NUL, 1, twelve digits 1..8, check byte).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/model/model_ops.h"
#include "launcher/model/remembered_paths.h"
#include "platform/atomic_file.h"

namespace {

constexpr int kRecordSize = 22;
constexpr int kDigits = 12;
constexpr unsigned char kMagic[9] = {'Q', 'R', 'Z', 'P', 'A', 'S', 'S', 0, 1};
constexpr unsigned char kCheckStart = 0xA5;

unsigned char check_byte(const unsigned char* digits) {
    unsigned h = kCheckStart ^ digits[0];
    for (int i = 1; i < kDigits; ++i) h = ((h * 33u) ^ digits[i]) & 0xFFu;
    return static_cast<unsigned char>(h);
}

long record_offset(const LauncherModel& m) { return m.password_record_offset > 0 ? m.password_record_offset : 0; }

bool record_valid(const unsigned char* r) {
    if (std::memcmp(r, kMagic, sizeof kMagic) != 0) return false;
    for (int i = 0; i < kDigits; ++i) {
        if (r[9 + i] < 1 || r[9 + i] > 8) return false;
    }
    return r[21] == check_byte(r + 9);
}

// Only plain files are opened: a pipe or device at the path would block or never end.
bool plain_file(const char* path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

void reload_from_record(LauncherModel& m) {
    if (!plain_file(m.password_file_path)) return;
    FILE* f = std::fopen(m.password_file_path, "rb");
    if (!f) return;
    unsigned char r[kRecordSize];
    const bool read = std::fseek(f, record_offset(m), SEEK_SET) == 0 && std::fread(r, 1, kRecordSize, f) == kRecordSize;
    std::fclose(f);
    if (!read || !record_valid(r)) return;
    const unsigned char* d = r + 9;
    std::snprintf(m.password_text, sizeof m.password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
                  d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

void reload_from_text(LauncherModel& m) {
    if (!plain_file(m.password_text_path)) return;
    FILE* f = std::fopen(m.password_text_path, "r");
    if (!f) return;
    if (!std::fgets(m.password_text, sizeof m.password_text, f)) m.password_text[0] = '\0';
    std::fclose(f);
    size_t n = std::strlen(m.password_text);
    while (n && (m.password_text[n - 1] == '\r' || m.password_text[n - 1] == '\n')) m.password_text[--n] = '\0';
}

// Twelve digits 1..8, with only blanks, line breaks and '-' between them.
bool parse_digits(const char* text, unsigned char* digits) {
    int count = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c > '-') {
            if (c < '1' || c > '8' || count == kDigits) return false;
            digits[count++] = static_cast<unsigned char>(c - '0');
        } else if (c != '\t' && c != '\n' && c != '\r' && c != ' ' && c != '-') {
            return false;
        }
    }
    return count == kDigits;
}

// The file with the record at its offset, padded with zero bytes up to the required length; the
// file is replaced whole, so a failed write leaves the old one. A file that exists but cannot be
// read whole is left alone: the rest of it would be lost.
bool write_record(const LauncherModel& m, const unsigned char* record) {
    std::vector<unsigned char> bytes;
    unsigned char* data = nullptr;
    size_t size = 0;
    if (lm_read_whole_file(m.password_file_path, &data, &size)) {
        bytes.assign(data, data + size);
        lm_free_whole_file(data);
    } else {
        std::error_code ec;
        if (std::filesystem::symlink_status(m.password_file_path, ec).type() != std::filesystem::file_type::not_found) {
            std::fprintf(stderr, "[launcher] %s cannot be read; the password was not stored\n", m.password_file_path);
            return false;
        }
    }
    const size_t offset = static_cast<size_t>(record_offset(m));
    size_t length = m.password_file_min_size > 0 ? static_cast<size_t>(m.password_file_min_size) : 2048;
    if (offset + kRecordSize > length) length = offset + kRecordSize;
    if (bytes.size() < length) bytes.resize(length, 0);
    std::memcpy(bytes.data() + offset, record, kRecordSize);
    std::string error;
    return pelmarine::platform::write_file_atomic(m.password_file_path, bytes.data(), bytes.size(), &error,
                                                  pelmarine::platform::FileAccess::secret);
}

}  // namespace

void launcher_model_password_reload(LauncherModel* model) {
    if (!model) return;
    LauncherModel& m = *model;
    m.password_text[0] = '\0';
    if (m.password_file_path && *m.password_file_path) {
        reload_from_record(m);
    } else if (m.password_text_path && *m.password_text_path) {
        reload_from_text(m);
    }
}

void launcher_model_password_commit(LauncherModel* model, const char* text) {
    if (!model) return;
    LauncherModel& m = *model;
    if (!(m.password_file_path && *m.password_file_path)) {
        if (!(m.password_text_path && *m.password_text_path)) return;
        std::string error;
        const std::string line = std::string(text ? text : "") + "\n";
        if (pelmarine::platform::write_file_atomic(m.password_text_path, line, &error,
                                                   pelmarine::platform::FileAccess::secret)) {
            launcher_model_password_reload(model);
        }
        return;
    }
    unsigned char record[kRecordSize];
    if (!text || !*text || !parse_digits(text, record + 9)) return;
    std::memcpy(record, kMagic, sizeof kMagic);
    record[21] = check_byte(record + 9);
    write_record(m, record);
    launcher_model_password_reload(model);
}
