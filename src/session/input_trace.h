// Key-input recording and replay ("# pelmarine-keyinput-v1" files) and the assist script that
// drives host controls at chosen host-service calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pelmarine {

struct ReplayEvent {
    uint64_t frame;
    uint16_t keys;
};

// Parses a replay file. False with error = the offending line (or "no events") text as the session
// prints it.
bool parse_replay_text(const std::string& text, std::vector<ReplayEvent>* events, std::string* bad_line);

struct AssistScriptEvent {
    uint64_t pump;
    uint32_t kind;  // 0 fast-forward on, 1 off, 2 save slot, 3 load slot, 4 rewind
    uint32_t slot;
    std::string action;
};

// Parses the script text itself; false with *bad_item set to the first invalid item.
bool parse_assist_script(const std::string& script, std::vector<AssistScriptEvent>* events, std::string* bad_item);

// Replay cursor: moves forward over events due at frame f; returns true and the keys when one applies.
struct ReplayCursor {
    std::vector<ReplayEvent> events;
    size_t index = 0;
    bool keys_for_frame(uint64_t f, uint16_t* keys);
};

// Writes one line per change of the composed keys.
class InputRecorder {
public:
    ~InputRecorder();
    bool open(const std::string& path);  // creates or truncates, writes the two header lines
    bool is_open() const { return file_ != nullptr; }
    void record(uint64_t frame, uint16_t composed);

private:
    std::FILE* file_ = nullptr;
    bool started_ = false;
    uint16_t last_ = 0x3FF;
};

}  // namespace pelmarine
