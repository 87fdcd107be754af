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

// Empties the miss map and the interpreted-instruction count (session start).
void self_heal_reset();
// Stores copies of the cartridge title, game code and SHA-1 text; null stores "".
void self_heal_set_program_identity(const char* title, const char* code, const char* sha1);

bool self_heal_any_misses();
uint32_t self_heal_distinct_misses();
uint64_t self_heal_interpreted_insns();

// Splits misses sorted by pc into runs of the same mode, each pc within max_gap bytes of the one
// before; a run of at least min_run misses is a jump-table candidate.
std::vector<SelfHealMissCluster> self_heal_cluster_misses(const std::vector<SelfHealMiss>& misses,
                                                          uint32_t max_gap, uint64_t min_run);

// Prints the verdict; writes the proposal to path when there are misses and path is not null.
// False when the proposal could not be written (the verdict stands).
bool self_heal_write_report(const char* path);
// The JSON summary: one line, no line end.
std::string self_heal_misses_json();
// Writes the JSON summary and a line feed. False for a null path or an open, write or close
// error.
bool self_heal_write_coverage_json(const char* path);

}  // namespace pelmarine
