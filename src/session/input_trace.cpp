/*
 * Turns replay files and assist scripts into ordered event lists, finds the keys due at a frame,
 * and writes new recordings. Both parsers refuse numbers that go down, and the replay cursor
 * relies on that order because it only searches forward. The recorder writes a line only when the
 * keys change; the cursor holds an event's keys until the next one is due, so these sparse lines
 * are enough to replay the frames between them.
 */
#include "session/input_trace.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <sstream>

namespace pelmarine {

namespace {

// Accepts digits only, so a sign, a space or an empty string fails. *out is written only on
// success.
bool parse_decimal_u64(const std::string& text, uint64_t* out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before the multiplication, which could wrap. With v = 1844674407370955161 a final
        // digit 5 gives exactly UINT64_MAX and passes, while 6 lowers the limit by one and fails.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

// "%llu,0x%x": decimal frame, a comma, the literal "0x", hexadecimal digits; anything after the
// number is ignored.
bool parse_replay_line(const std::string& line, ReplayEvent* ev) {
    size_t i = 0;
    uint64_t frame = 0;
    bool any = false;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        const uint64_t d = static_cast<uint64_t>(line[i] - '0');
        if (frame > (UINT64_MAX - d) / 10) return false;
        frame = frame * 10 + d;
        any = true;
        ++i;
    }
    // A line that ends early compares unequal too, so "12" and "12,0" are refused.
    if (!any || line.compare(i, 3, ",0x") != 0) return false;
    i += 3;
    uint64_t value = 0;
    bool digits = false;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        value = value * 16 + static_cast<uint64_t>(d);
        // Tested at each digit, so value stays below 2^32 and the next multiplication by 16 cannot
        // wrap, however long the number is.
        if (value > 0xFFFFFFFFull) return false;
        digits = true;
    }
    // Values above ten bits are refused, not masked. "12,0x3FE end" gives frame 12 and keys 0x3FE.
    if (!digits || value > 0x3FF) return false;
    ev->frame = frame;
    ev->keys = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

// Clears *events first and fills it while reading, so after a failure it still holds the events
// before the bad line. A text without event lines gives true and an empty list.
bool parse_replay_text(const std::string& text, std::vector<ReplayEvent>* events, std::string* bad_line) {
    std::istringstream in(text);
    std::string line;
    events->clear();
    while (std::getline(in, line)) {
        // Without this, a blank line of a CRLF file would reach the line parser as "\r" and fail.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        ReplayEvent ev{};
        // Equal frames are allowed, and the cursor then settles on the later line. Frames 5, 5, 4
        // fail at the 4.
        if (!parse_replay_line(line, &ev) || (!events->empty() && ev.frame < events->back().frame)) {
            if (bad_line) *bad_line = line;
            return false;
        }
        events->push_back(ev);
    }
    return true;
}

// Items are number:action, separated by ';'. "10:save3;20:rewind" gives pump 10 with kind 2 and
// slot 3, then pump 20 with kind 4 and slot 0.
bool parse_assist_script(const std::string& script, std::vector<AssistScriptEvent>* events, std::string* bad_item) {
    events->clear();
    std::vector<std::string> items;
    std::string cur;
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] == ';') {
            items.push_back(cur);
            cur.clear();
        } else {
            cur += script[i];
        }
    }
    // A final ';' just closes the last item. An empty item, as in "5:rewind;;", is kept and later
    // refused for having no colon.
    if (!script.empty() && script.back() != ';') items.push_back(cur);
    uint64_t previous = 0;
    for (const auto& item : items) {
        auto bad = [&] {
            if (bad_item) *bad_item = item;
            return false;
        };
        const size_t colon = item.find(':');
        if (colon == std::string::npos) return bad();
        uint64_t n = 0;
        if (!parse_decimal_u64(item.substr(0, colon), &n) || n == 0 || n < previous) return bad();
        const std::string action = item.substr(colon + 1);
        AssistScriptEvent ev{n, 0, 0, action};
        if (action == "fast_on") {
            ev.kind = 0;
        } else if (action == "fast_off") {
            ev.kind = 1;
        } else if (action == "rewind") {
            ev.kind = 4;
        } else if (action.rfind("save", 0) == 0 || action.rfind("load", 0) == 0) {
            uint64_t slot = 0;
            // The test above only matched a prefix, so this one refuses "save", "saved" and
            // "save11".
            if (!parse_decimal_u64(action.substr(4), &slot) || slot < 1 || slot > 10) return bad();
            ev.kind = action[0] == 's' ? 2 : 3;
            ev.slot = static_cast<uint32_t>(slot);
        } else {
            return bad();
        }
        previous = n;
        events->push_back(ev);
    }
    return true;
}

// Calls must come with rising frames, as index never moves back. With events at 10 and 20, frame 9
// gives false and leaves *keys alone, 15 gives the keys of 10, and 25 those of 20.
bool ReplayCursor::keys_for_frame(uint64_t f, uint16_t* keys) {
    while (index + 1 < events.size() && events[index + 1].frame <= f) ++index;
    if (index < events.size() && events[index].frame <= f) {
        *keys = events[index].keys;
        return true;
    }
    return false;
}

InputRecorder::~InputRecorder() {
    if (file_) std::fclose(file_);
}

bool InputRecorder::open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) return false;
    // Both lines begin with '#', so parse_replay_text skips them.
    std::fputs("# pelmarine-keyinput-v1\n# frame,keyinput_active_low\n", file_);
    std::fflush(file_);
    return true;
}

void InputRecorder::record(uint64_t frame, uint16_t composed) {
    if (!file_) return;
    // started_ makes the first call write a line even when the keys equal the initial last_.
    if (started_ && composed == last_) return;
    char line[64];
    std::snprintf(line, sizeof line, "%" PRIu64 ",0x%04X\n", frame, static_cast<unsigned>(composed));
    // Flushing each line keeps earlier changes on disk if the process dies. After a failure file_
    // becomes null, so later calls return at once.
    if (std::fputs(line, file_) < 0 || std::fflush(file_) != 0) {
        std::fprintf(stderr, "[pelmarine:runtime] input recording write failed: %s\n", std::strerror(errno));
        std::fclose(file_);
        file_ = nullptr;
        return;
    }
    started_ = true;
    last_ = composed;
}

}  // namespace pelmarine
