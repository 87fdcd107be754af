/*
 * Builds a JSON snapshot of the touch hub and the game, and stores it under a name made of the
 * time, the frame and the reason. The writer checks the switch first, then has the text built in
 * memory, replaces the file in one step, and prunes old files last. The time is read once, so the
 * file name and the content carry the same value.
 */
#include "session/session_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "host/touch/touch_hub.h"
#include "platform/atomic_file.h"

namespace pelmarine {

namespace fs = std::filesystem;

namespace {

// Unset, empty or starting with 0 means off, so "0" and "01" are off while "1" and even "false"
// are on.
bool switched_on(const RunOptions& options) {
    const char* v = std::getenv("PELMARINE_SESSION_DIAGNOSTICS");
    if (!v || !*v || v[0] == '0') return false;
    return options.touch_policy || options.diagnostics_json;
}

// Plain callback for the game's diagnostics function: context is the std::string to extend, so the
// game may hand over its text in several pieces.
void append_text(void* context, const char* text, size_t length) {
    if (text && length) static_cast<std::string*>(context)->append(text, length);
}

void keep_newest(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("session-", 0) == 0 && it->path().extension() == ".json") files.push_back(it->path());
    }
    // The Unix time leads each name and has the same number of digits, so text order puts the
    // oldest seconds first.
    std::sort(files.begin(), files.end());
    // Adding on the left avoids an unsigned wrap when fewer than eight files exist. With ten
    // files, i = 0 and 1 are removed.
    for (size_t i = 0; i + kDiagnosticsKept < files.size(); ++i) fs::remove(files[i], ec);
}

}  // namespace

// The reason is copied unescaped, here and into the file name, so it must be a short word without
// quotes or slashes.
std::string session_diagnostics_json(const RunOptions& options, const char* reason, long long unix_time,
                                     uint64_t frame) {
    std::string text;
    text.reserve(1u << 20);
    char head[160];
    std::snprintf(head, sizeof head, "{\"reason\":\"%s\",\"unix_time\":%lld,\"frame\":%llu,\"touch\":", reason,
                  unix_time, static_cast<unsigned long long>(frame));
    text += head;
    text += TouchHub::instance().diagnostics_json();
    text += ",\"game\":";
    std::string game;
    if (options.diagnostics_json) options.diagnostics_json(append_text, &game);
    // A game without a function, or one that gave no text, becomes null, which keeps the object
    // valid JSON.
    text += game.empty() ? "null" : game;
    text += "}\n";
    return text;
}

bool write_session_diagnostics(const RunOptions& options, const char* reason, uint64_t frame,
                               const std::string& folder) {
    if (!switched_on(options)) return false;
    std::error_code ec;
    // An error here is not checked: a folder that can't be made shows up as a failed write below.
    fs::create_directories(folder, ec);
    const long long now = static_cast<long long>(std::time(nullptr));
    char name[96];
    std::snprintf(name, sizeof name, "session-%lld-%llu-%s.json", now, static_cast<unsigned long long>(frame), reason);
    const std::string path = (fs::path(folder) / name).string();
    const std::string text = session_diagnostics_json(options, reason, now, frame);
    const platform::ReplaceResult result = platform::replace_file(path, text.data(), text.size(), false);
    if (result.failed != platform::ReplaceStep::none) {
        // A failed open or write concerns the temporary file, so its path is printed; later steps
        // print the final path.
        std::fprintf(stderr, "[pelmarine:runtime] session diagnostics write FAILED: %s\n",
                     result.failed == platform::ReplaceStep::open || result.failed == platform::ReplaceStep::write
                         ? result.tmp.c_str()
                         : path.c_str());
        return false;
    }
    // Pruning follows a successful write, so a failed one costs no older file, and the new file
    // counts among those kept.
    keep_newest(folder);
    std::fprintf(stderr, "[pelmarine:runtime] session diagnostics (%s): %s (%zu bytes)\n", reason, path.c_str(),
                 text.size());
    std::fflush(stderr);
    return true;
}

}  // namespace pelmarine
