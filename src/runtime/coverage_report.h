// Coverage reports over the dispatch misses: the verdict on standard output, the proposal file
// of [[extra_func]] entries (with jump-table candidates flagged) for a person to review and merge
// into the translation configuration, and the JSON summary for files and the debug server.
//
// Guest thread only: the miss map has no lock, so reports are made while the guest is parked or
// between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmarine {

struct SelfHealMiss {
    uint32_t pc;
    bool thumb;
    uint64_t bridged;
};

// One run of misses: [first, end) indices into the sorted list.
struct SelfHealMissCluster {
    size_t first;
    size_t end;
    bool jump_table_candidate;
};

// The stretches of guest code that one bridge ran (a few, merged when close), so that a bridge
// that never returns can say where it ran.
class BridgeRanges {
public:
    struct Range {
        uint32_t lo, hi;  // inclusive
    };
    void note(uint32_t pc) {
        if (last_ < n_ && pc >= ranges_[last_].lo && pc <= ranges_[last_].hi) return;
        note_slow(pc);
    }
    size_t size() const { return n_; }
    const Range& operator[](size_t i) const { return ranges_[i]; }

private:
    void note_slow(uint32_t pc);
    static constexpr size_t kMax = 8;
    Range ranges_[kMax] = {};
    size_t n_ = 0;
    size_t last_ = 0;
};

// Empties the miss map and the interpreted-instruction counts (session start).
void self_heal_reset();
// Stores copies of the cartridge title, game code and SHA-1 text; null stores "".
void self_heal_set_program_identity(const char* title, const char* code, const char* sha1);

bool self_heal_any_misses();
uint32_t self_heal_distinct_misses();
uint64_t self_heal_interpreted_insns();

// Splits misses sorted by pc into runs of the same mode, each pc within max_gap bytes of the one
// before; a run of at least min_run misses is a jump-table candidate.
std::vector<SelfHealMissCluster> self_heal_cluster_misses(const std::vector<SelfHealMiss>& misses, uint32_t max_gap,
                                                          uint64_t min_run);

// Prints the verdict; writes the proposal to path when there are misses and path is not null.
// False when the proposal could not be written (the verdict stands).
bool self_heal_write_report(const char* path);
// The JSON summary: one line, no line end.
std::string self_heal_misses_json();
// Writes the JSON summary and a line feed. False for a null path or an open, write or close
// error.
bool self_heal_write_coverage_json(const char* path);

// The paths of the proposal and the JSON summary, set at session start so that a run that ends
// early (a bridge that never returns) still leaves its reports. Null skips that report.
void self_heal_set_report_paths(const char* frag_path, const char* json_path);
// The verdict with the proposal, then the JSON summary, to the paths set above.
void self_heal_write_reports();
// A bridge ran past its instruction budget: writes the reports, then says on standard error
// which code ran bridged and what translates it. `yielding`: play goes on (the bridge yields to
// the guest loop); else the caller ends the program.
void self_heal_report_bridge_limit(uint32_t pc, uint64_t budget, uint32_t stop, uint32_t current,
                                   const BridgeRanges& ran, bool yielding);

}  // namespace pelmarine
