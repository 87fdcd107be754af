// Choosing the game image: measuring and verifying a cartridge against the product's digests,
// the disc slots of a multi-disc game, SBI files combined through the product, and disc identity.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/digest/digest.h"
#include "launcher/model/model_ops.h"
#include "launcher/model/remembered_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSbiWithoutDisc = "Select a supported disc first, then select its matching SBI file.";
constexpr const char* kFallbackDiscSerial = "SLUS-00001";
// The session's own limit for a cartridge file; larger files are measured but not read.
constexpr uintmax_t kCartridgeReadMax = 64u << 20;

template <size_t N>
void copy_text(char (&field)[N], const char* text) {
    launcher_copy_text(field, text);
}

// A null path has length 0 and gives false.
bool ends_with_sbi(const char* path) {
    const size_t n = path ? std::strlen(path) : 0;
    return n >= 4 && lps_streq_ci(path + n - 4, ".sbi");
}

bool disc_console(const LauncherModel& m) { return m.profile && m.profile->media_kind == 1; }

// Also covers a missing table, so callers may index discs once this returns true.
bool valid_disc(const LauncherModel& m, int index) { return m.discs && index >= 0 && index < m.disc_count; }

// Where the image starts: for consoles whose files may carry one, after a 512-byte copier header
// (size mod 1024 = 512) or a 16-byte header that begins "NES" 0x1A. Other consoles' files (a Game
// Boy Advance cartridge among them) are digested whole, as the game checks them.
size_t image_start(const LauncherModel& m, const unsigned char* data, size_t size) {
    if (!m.profile || !m.profile->copier_headers) return 0;
    const bool nes = size >= 4 && data[0] == 'N' && data[1] == 'E' && data[2] == 'S' && data[3] == 0x1A;
    // 524,800 bytes is 512 * 1024 + 512, so the image starts at 512, or at 16 when the file begins
    // with the NES signature. A file of 40,976 bytes with that signature leaves remainder 16 and
    // takes the next line, which also starts at 16.
    if (size % 1024 == 512) return nes ? 16 : 512;
    return nes && size > 16 ? 16 : 0;
}

bool sha1_listed(const LauncherModel& m, const char* hex) {
    for (uint64_t i = 0; i < m.rom_sha1_count; ++i) {
        const char* entry = m.rom_sha1_list[i];
        // Null entries and entries that are not 40 characters long are passed over. The caller has
        // already checked that the list exists.
        if (entry && std::strlen(entry) == 40 && lps_streq_ci(entry, hex)) return true;
    }
    return false;
}

bool sha256_listed(const LauncherModel& m, const uint8_t digest[32]) {
    for (uint64_t i = 0; m.rom_sha256_list && i < m.rom_sha256_count; ++i) {
        if (std::memcmp(m.rom_sha256_list[i], digest, 32) == 0) return true;
    }
    return false;
}

// Fills in the result flags for the digests the product supplied. A kind without a list keeps the
// 0 that launcher_model_set_rom stored beforehand. image_start never goes past size, so the length
// cannot wrap.
void verify_image(LauncherModel& m, const unsigned char* data, size_t size) {
    const size_t start = image_start(m, data, size);
    const unsigned char* image = data + start;
    const size_t length = size - start;
    m.rom_crc32_ok = m.rom_crc32_check && recompui_crc32_compute(image, length) == m.rom_crc32;
    if (m.rom_sha256_list && m.rom_sha256_count) {
        uint8_t digest[32];
        recompui_sha256_compute(image, length, digest);
        m.rom_sha256_ok = sha256_listed(m, digest);
    }
    if (m.rom_sha1_list && m.rom_sha1_count) {
        uint8_t digest[20];
        recompui_sha1_compute(image, length, digest);
        // The hex text stays in the model whether or not the list contains it.
        recompui_sha1_hex(digest, m.rom_sha1);
        m.rom_sha1_ok = sha1_listed(m, m.rom_sha1);
    }
}

// Size label, then (cartridges only) the digests of the whole image.
void measure_and_verify(LauncherModel& m) {
    // Each early return leaves the flags at 0 and, up to the label line, the label empty;
    // launcher_model_set_rom then shows "--".
    if (!m.rom_selected || !lm_file_opens(m.rom_path)) return;
    std::error_code ec;
    const uintmax_t size = fs::file_size(m.rom_path, ec);
    if (ec || size == 0) return;
    // A shift by 17 divides by 131,072, the bytes in one Mbit: 4,194,304 bytes give "4.00 MB (32
    // Mbit)".
    std::snprintf(m.rom_size_label, sizeof m.rom_size_label, "%.2f MB (%ld Mbit)",
                  static_cast<double>(size) / 1048576.0, static_cast<long>(size >> 17));
    // Disc images get their size label and no digest; identify_disc deals with them later.
    if (disc_console(m) || size > kCartridgeReadMax) return;
    unsigned char* data = nullptr;
    size_t read = 0;
    if (!lm_read_whole_file(m.rom_path, &data, &read)) return;
    verify_image(m, data, read);
    lm_free_whole_file(data);
}

// The disc row the image belongs to (same path or same file stem), else the selected row takes it.
void match_disc_row(LauncherModel& m) {
    if (m.disc_count < 1) {
        // Without rows nothing is selected, and settings.disc_number keeps its former value.
        m.disc_selected = -1;
        return;
    }
    if (m.disc_selected < 0 || m.disc_selected >= m.disc_count) m.disc_selected = 0;
    if (m.rom_selected) {
        char stem[128];
        char row_stem[128];
        lm_path_stem(m.rom_path, stem);
        int found = -1;
        for (int i = 0; i < m.disc_count && found < 0; ++i) {
            const char* p = lm_disc_path(m, i);
            if (!*p) continue;
            lm_path_stem(p, row_stem);
            // Stems ignore folder, extension and ASCII case, so "/a/Game (Disc 2).cue" matches a
            // row with "game (disc 2).bin". The first matching row wins.
            if (std::strcmp(p, m.rom_path) == 0 || std::strcmp(stem, row_stem) == 0) found = i;
        }
        if (found >= 0) {
            m.disc_selected = found;
        } else {
            // The path becomes this row's own choice and from now on hides the row's default.
            copy_text(m.disc_paths[m.disc_selected], m.rom_path);
        }
    }
    m.settings.disc_number = launcher_model_disc_number(&m, m.disc_selected);
}

// Asks the product's callback first, then the profile's, and falls back to fixed values when an
// image is chosen but neither succeeds. m.profile must not be null; the caller makes sure of it
// through disc_console.
void identify_disc(LauncherModel& m) {
    std::memset(&m.disc_info, 0, sizeof m.disc_info);
    if (m.identify_disc && m.rom_selected) {
        // The callback fills a local record, so a failed call leaves nothing behind in the model.
        RecompLauncherCDiscInfo info{};
        if (m.identify_disc(m.rom_path, &info)) {
            copy_text(m.disc_info.serial, info.serial);
            copy_text(m.disc_info.region, info.region);
            m.disc_info.present = info.present ? 1 : 0;
            m.disc_info.status = info.status;
            m.disc_info.status_detail = info.status_detail;
            m.disc_info.netplay_ok = info.netplay_ok;
            copy_text(m.disc_info.disc_title, info.disc_title);
            copy_text(m.disc_info.detail, info.detail);
            m.disc_info.extra = info.extra;
            return;
        }
    }
    if (m.profile->identify_disc && m.profile->identify_disc(&m, &m.disc_info)) return;
    // The profile's callback writes straight into the model and may have filled some fields before
    // it failed, so they are cleared again.
    std::memset(&m.disc_info, 0, sizeof m.disc_info);
    if (!m.rom_selected) return;
    copy_text(m.disc_info.serial, kFallbackDiscSerial);
    copy_text(m.disc_info.region, m.region && *m.region ? m.region : "NTSC-U");
    m.disc_info.present = 1;
    m.disc_info.status = 1;
}

// Combines the SBI file with a disc through the product; the combined image lands in out.
bool combine_sbi(LauncherModel& m, const char* disc, const char* sbi, char (&out)[512]) {
    std::memset(out, 0, sizeof out);
    m.error_text[0] = '\0';
    if (!m.combine_sbi(disc, sbi, out, sizeof out, m.error_text, sizeof m.error_text)) return false;
    // Ends the text even if the product filled the whole buffer.
    out[sizeof out - 1] = '\0';
    return true;
}

}  // namespace

// The result tells whether an MSU-1 patch is waiting to be applied, not whether the image was
// accepted: an ordinary image that loads well returns false. A null or empty path clears the
// selection.
bool launcher_model_set_rom(LauncherModel* model, const char* path) {
    if (!model) return false;
    LauncherModel& m = *model;
    if (ends_with_sbi(path)) {
        m.error_text[0] = '\0';
        if (!m.rom_selected || !m.combine_sbi) {
            copy_text(m.error_text, kSbiWithoutDisc);
            return false;
        }
        char combined[512];
        // A failed combination leaves the current image selected. On success the combined image
        // goes through the normal path below, so it is measured and matched like any other.
        if (!combine_sbi(m, m.rom_path, path, combined)) return false;
        return launcher_model_set_rom(model, combined);
    }
    m.error_text[0] = '\0';
    m.rom_selected = path && *path;
    copy_text(m.rom_path, m.rom_selected ? path : "");
    // Results of the previous image are dropped before measuring, because measure_and_verify can
    // return early and would leave them standing.
    m.patched_rom_path[0] = '\0';
    m.patched_rom_sha1[0] = '\0';
    m.rom_sha1[0] = '\0';
    const char* name = m.rom_path;
    for (const char* p = m.rom_path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    copy_text(m.rom_display_name, m.rom_selected ? name : "(none)");
    m.rom_size_label[0] = '\0';
    m.rom_crc32_ok = m.rom_sha256_ok = m.rom_sha1_ok = 0;
    measure_and_verify(m);
    if (!m.rom_size_label[0]) copy_text(m.rom_size_label, "--");
    // Runs after rom_path is set, since it compares the rows with that path, and may change the
    // selected row.
    match_disc_row(m);
    if (disc_console(m)) identify_disc(m);
    // Needs the CRC32 result from measure_and_verify, so a product without a CRC32 check never has
    // a patch pending.
    m.msu1_patch_pending = m.msu1_offered && m.msu1_patch_path && *m.msu1_patch_path && m.rom_selected &&
                           m.rom_crc32_ok && !m.msu1_patch_applied;
    return m.msu1_patch_pending;
}

char* launcher_model_rom_path(LauncherModel* model) {
    // Callers get a writable pointer even without a model; this one shared byte has to stay zero.
    static char empty[1];
    return model ? model->rom_path : empty;
}

const char* launcher_model_effective_rom_path(LauncherModel* model) {
    if (!model) return "";
    // The patched image takes precedence until launcher_model_set_rom clears its path.
    return model->patched_rom_path[0] ? model->patched_rom_path : model->rom_path;
}

bool launcher_model_rom_verified(const LauncherModel* model) {
    if (!model || !model->rom_selected) return false;
    const LauncherModel& m = *model;
    const bool crc = m.rom_crc32_check != 0;
    const bool sha256 = m.rom_sha256_list && m.rom_sha256_count;
    const bool sha1 = m.rom_sha1_list && m.rom_sha1_count;
    if (!crc && !sha256 && !sha1) return false;
    // Each kind of digest the product supplies must match, and a missing kind does not count
    // against the image. With CRC32 and SHA-1 supplied, a right CRC32 and a wrong SHA-1 give
    // false.
    return (!crc || m.rom_crc32_ok) && (!sha256 || m.rom_sha256_ok) && (!sha1 || m.rom_sha1_ok);
}

int launcher_model_disc_count(LauncherModel* model) { return model ? model->disc_count : 0; }

// Returns a usable row or -1 without changing the stored value: with 3 rows, a stored 5 reads as
// 2.
int launcher_model_disc_selected(LauncherModel* model) {
    if (!model || model->disc_count <= 0) return -1;
    if (model->disc_selected < 0) return 0;
    return model->disc_selected < model->disc_count ? model->disc_selected : model->disc_count - 1;
}

int launcher_model_disc_number(LauncherModel* model, int index) {
    if (!model || !valid_disc(*model, index)) return 0;
    // Rows without a positive number count from 1, so row 0 becomes disc 1. That leaves 0 free to
    // mean "no such row".
    return model->discs[index].number > 0 ? model->discs[index].number : index + 1;
}

const char* launcher_model_disc_label(LauncherModel* model, int index) {
    if (!model || !valid_disc(*model, index)) return "";
    const char* label = model->discs[index].label;
    if (label && *label) return label;
    // The text is built in the row's own buffer inside the model, so labels of different rows can
    // be held at the same time.
    std::snprintf(model->disc_labels[index], sizeof model->disc_labels[index], "Disc %d",
                  launcher_model_disc_number(model, index));
    return model->disc_labels[index];
}

const char* launcher_model_disc_path(LauncherModel* model, int index) {
    if (!model || !valid_disc(*model, index)) return "";
    return lm_disc_path(*model, index);
}

const char* launcher_model_disc_suggested_name(LauncherModel* model, int index) {
    if (!model || !valid_disc(*model, index)) return "";
    // Taken from the product's default, not from the player's choice; the result points into that
    // text.
    const char* d = model->discs[index].default_path;
    if (!d) return "";
    const char* name = d;
    for (const char* p = d; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

bool launcher_model_disc_ready(LauncherModel* model, int index) {
    return model && valid_disc(*model, index) && lm_file_opens(lm_disc_path(*model, index));
}

int launcher_model_discs_ready_count(LauncherModel* model) {
    if (!model || !model->discs) return 0;
    int ready = 0;
    for (int i = 0; i < model->disc_count; ++i) ready += launcher_model_disc_ready(model, i) ? 1 : 0;
    return ready;
}

void launcher_model_select_disc(LauncherModel* model, int index) {
    if (!model || !valid_disc(*model, index) || index == model->disc_selected) return;
    // Set before loading, because match_disc_row starts from the selected row. A row without a
    // path clears the image.
    model->disc_selected = index;
    launcher_model_set_rom(model, lm_disc_path(*model, index));
}

void launcher_model_set_disc_path(LauncherModel* model, int index, const char* path) {
    if (!model || !valid_disc(*model, index)) return;
    LauncherModel& m = *model;
    // Declared outside the branch because path points to it until the copy below.
    char combined[512];
    if (ends_with_sbi(path)) {
        // An SBI file is combined with the disc of this row, which need not be the image now
        // loaded.
        const char* disc = lm_disc_path(m, index);
        if (!*disc || !m.combine_sbi) {
            copy_text(m.error_text, kSbiWithoutDisc);
            return;
        }
        if (!combine_sbi(m, disc, path, combined)) return;
        path = combined;
    }
    copy_text(m.disc_paths[index], path ? path : "");
    // Reads the path back through lm_disc_path: an empty path has just removed the player's
    // choice, so the row's default is loaded instead.
    if (index == m.disc_selected) launcher_model_set_rom(model, lm_disc_path(m, index));
}

namespace {

// path with every "<word><sep><from>" (word in any case, not followed by a digit) replaced by the
// word and separator as they stand followed by to; empty when nothing was replaced or too long.
std::string substitute_disc_number(const std::string& path, const char* word, const char* sep, int from, int to) {
    char token[24];
    std::snprintf(token, sizeof token, "%s%s%d", word, sep, from);
    const size_t word_len = std::strlen(word);
    const size_t token_len = std::strlen(token);
    std::string out;
    bool replaced = false;
    size_t i = 0;
    while (i < path.size()) {
        // Keeps "disc 1" from matching the start of "Disc 10".
        const bool digit_follows =
            i + token_len < path.size() && std::isdigit(static_cast<unsigned char>(path[i + token_len]));
        const bool match = path.size() - i >= token_len && !digit_follows &&
                           lps_streq_ci(path.substr(i, word_len).c_str(), word) &&
                           path.compare(i + word_len, token_len - word_len, token + word_len) == 0;
        if (!match) {
            out += path[i++];
            continue;
        }
        // The word is copied from path, so its case survives: "/g/Game (Disc 1).cue" from 1 to 2
        // gives "/g/Game (Disc 2).cue". Folder names that match change as well.
        out += path.substr(i, word_len + std::strlen(sep));
        out += std::to_string(to);
        i += token_len;
        replaced = true;
    }
    // 511 characters and the terminator make 512 bytes, the size of the path buffers used for
    // combined images.
    return replaced && out.size() <= 511 ? out : std::string();
}

}  // namespace

// Takes the first row whose file opens as the anchor and derives the other paths from its name.
// Returns how many rows it filled.
int launcher_model_autofill_sibling_discs(LauncherModel* model) {
    if (!model || !model->discs || model->disc_count < 2) return 0;
    LauncherModel& m = *model;
    int anchor = -1;
    for (int i = 0; i < m.disc_count && anchor < 0; ++i) {
        if (launcher_model_disc_ready(model, i)) anchor = i;
    }
    if (anchor < 0) return 0;
    const int from = launcher_model_disc_number(model, anchor);
    const std::string anchor_path = lm_disc_path(m, anchor);
    int filled = 0;
    for (int t = 0; t < m.disc_count; ++t) {
        const int to = launcher_model_disc_number(model, t);
        // Rows that already open are kept. An equal number would only produce the anchor's own
        // path again.
        if (t == anchor || launcher_model_disc_ready(model, t) || to == from) continue;
        bool done = false;
        // For disc 1 the order of tries is "disc 1", "disc1", "cd 1", "cd1", and the first
        // resulting file that opens is taken.
        for (const char* word : {"disc", "cd"}) {
            for (const char* sep : {" ", ""}) {
                // Leaves the separator loop only; the word loop may go round once more and stops
                // here again.
                if (done) break;
                const std::string candidate = substitute_disc_number(anchor_path, word, sep, from, to);
                if (candidate.empty() || !lm_file_opens(candidate.c_str())) continue;
                // Goes through the normal setter so that filling the selected row also loads its
                // image.
                launcher_model_set_disc_path(model, t, candidate.c_str());
                ++filled;
                done = true;
            }
        }
    }
    return filled;
}
