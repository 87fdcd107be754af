// Coverage reports: what the dispatch misses of a session say about the translated set.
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

struct SelfHealMissCluster {
    size_t first;  // index of the run's first miss
    size_t end;    // one past its last
    bool jump_table_candidate;
};

void self_heal_reset();
// Copies the texts; null stores an empty string.
void self_heal_set_program_identity(const char* title, const char* code, const char* sha1);
bool self_heal_any_misses();
uint32_t self_heal_distinct_misses();
uint64_t self_heal_interpreted_insns();
std::vector<SelfHealMissCluster> self_heal_cluster_misses(const std::vector<SelfHealMiss>& misses, uint32_t max_gap,
                                                          uint64_t min_run);
// Prints the verdict on standard output; writes the proposal to path when there are misses.
void self_heal_write_report(const char* path);
// The JSON summary: one line without a line end.
std::string self_heal_misses_json();
// Writes the JSON summary and a line feed; false for a null path or a failed open, write or close.
bool self_heal_write_coverage_json(const char* path);

}  // namespace pelmarine
