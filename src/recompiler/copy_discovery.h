// Discovery of code the program copies from the cartridge to work RAM: routines that look like
// copies (copy loops, DMA register writes, CpuSet/CpuFastSet calls) run in a sandbox twice, with
// different values for everything they could depend on (registers at entry, unwritten memory,
// I/O reads). A stretch of work RAM that both runs fill with the same cartridge bytes is a copy
// whose source, destination and size are constant: it becomes a code copy of the translation,
// and the places where the sandbox entered copied code become routine seeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "recompiler/function_finder.h"

namespace pelmarine {

// A copy of cartridge bytes [source, source + size) to work RAM [run, run + size).
struct ProvenCopy {
    uint32_t run = 0;
    uint32_t source = 0;
    uint32_t size = 0;
    bool operator==(const ProvenCopy&) const = default;
};

// An entry into copied code seen in the sandbox.
struct CopiedEntry {
    uint32_t address = 0;
    CpuMode mode = CpuMode::Arm;
    bool operator==(const CopiedEntry&) const = default;
};

struct CopySimulation {
    std::vector<ProvenCopy> copies;          // sorted by run address
    std::vector<CopiedEntry> entries;        // inside the copies, sorted
    std::vector<CopiedEntry> image_targets;  // computed branches into the image
    uint64_t steps = 0;                      // instructions run in both sandbox runs
};

// Runs the routine at `entry` (in the cartridge image at `base`) in the sandbox twice and
// answers the copies both runs made alike, at least kMinCopyBytes long, and the entries into
// them. `step_budget` bounds each run.
inline constexpr uint32_t kMinCopyBytes = 16;
CopySimulation simulate_copies(const uint8_t* image, uint64_t image_size, uint32_t base, uint32_t entry, CpuMode mode,
                               uint64_t step_budget);

// Whether a discovered routine looks like it may copy: it calls CpuSet or CpuFastSet, loads the
// address of the I/O block or a DMA register, or has a loop that loads and stores.
bool may_copy(const FunctionFinder& finder, const Function& fn);

// The code copies of a cartridge image that discovery can prove, and the seeds they bring.
struct DiscoveredCopies {
    std::vector<ProvenCopy> copies;
    // Copies into the same RAM from different cartridge bytes (code loaded into one place in
    // turn): each is translated on its own, and its routines run only while RAM holds its bytes.
    std::vector<ProvenCopy> variants;
    std::vector<CopiedEntry> entries;  // inside the copies and the variants
    // Where computed branches the sandbox ran landed in the image: seeds that may fold into the
    // routine that holds them.
    std::vector<CopiedEntry> image_targets;
    // Where the recorded run entered image code no routine holds: seeds of routines of their own.
    std::vector<CopiedEntry> image_entries;
    // Places in the copies and variants where the recorded run went on without entering (after an
    // interrupt, for instance): seeds that may fold into the routine that holds them.
    std::vector<CopiedEntry> resumes;
};

struct RecordedCode;

// `configure` sets up a fresh finder over the image with the configuration and the given proven
// copies and seeds (not yet run). Discovery runs, the routines that may copy (and their callers,
// two calls up, and the image's entry) run in the sandbox, and the proven copies feed the next
// round until no new copy appears. Copies that conflict (the same RAM from different cartridge
// bytes) become variants; copies that overlap a configured copy, or that hold no discovered routine,
// are dropped. What the build's recorded run found (when not null) joins every round as the
// sandbox's findings do.
DiscoveredCopies discover_code_copies(const uint8_t* image, uint64_t image_size, uint32_t base, uint32_t image_entry,
                                      const std::vector<FunctionFinder::CodeCopy>& configured,
                                      const std::function<void(FunctionFinder&, const DiscoveredCopies&)>& configure,
                                      FILE* progress, const RecordedCode* recorded = nullptr);

}  // namespace pelmarine
