// The build's recorded run: the cartridge plays for a bounded time in the reference interpreter,
// headless and with no input, and every block of code it runs from work RAM is recorded with the
// bytes it ran. Each stretch of such code whose bytes the cartridge holds (copied whole or in part,
// by whatever path: a loop, DMA from a computed source, fragments put together) becomes a code copy of
// the translation. Copy discovery's sandbox finds what a look at the copying code proves; this run
// finds what the program does, and both feed the same copies and seeds. Their translations run
// only while work RAM holds the bytes they were made from, as every translation of work-RAM code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recompiler/copy_discovery.h"

namespace pelmarine {

inline constexpr uint64_t kRecordedRunFrames = 600;
inline constexpr double kRecordedRunSeconds = 20.0;

struct RecordedRunOptions {
    uint64_t frames = kRecordedRunFrames;  // 0: no recorded run
    double seconds = kRecordedRunSeconds;  // host time; the run ends at whichever bound comes first
    // The BIOS image the run's interrupts and the calls the high-level BIOS leaves go to; empty:
    // the high-level calls alone.
    std::string bios_path;
};

// A block of work-RAM code as the run decoded it: its address and state, its size in bytes, and
// the RAM around it at that moment (the bytes copied along with it tell where they came from).
struct RecordedBlock {
    uint32_t address = 0;
    CpuMode mode = CpuMode::Arm;
    uint32_t size = 0;
    uint32_t window_start = 0;
    std::vector<uint8_t> window;  // RAM [window_start, window_start + window.size())
};

struct RecordedRun {
    std::vector<RecordedBlock> blocks;        // each (address, state, bytes) once, in the order first run
    std::vector<RecordedBlock> image_blocks;  // each block of the cartridge image once (the window:
                                              // the block and the instruction before it)
    uint64_t frames = 0;                      // frames played
    double seconds = 0;                       // host time taken
    bool timed_out = false;                   // the host-time bound ended the run
};

// Plays the cartridge image from its entry with the intro skipped (the high-level BIOS calls on,
// the BIOS image of the options behind them). False with an error when the BIOS cannot be read.
// Uses the runtime's guest state: not while another machine runs on this thread.
bool record_ram_code(const std::vector<uint8_t>& image, const RecordedRunOptions& options, RecordedRun* out,
                     std::string* error);

// What the recorded blocks give the translation: the stretches of their RAM that the image holds
// (each at the longest match around the block), where code was entered (a block whose previous
// instruction did not run with these bytes, or cannot fall through), and every other block start
// (a place execution went on at, for instance after an interrupt: it may fold into the routine
// that holds it). With the run: the image's blocks too.
struct RecordedCode {
    std::vector<ProvenCopy> copies;
    std::vector<CopiedEntry> entries;
    std::vector<CopiedEntry> resumes;
    // Where code ran in the image, entries and resumes as above: discovery seeds those its own
    // walk does not reach (a routine entered only by a computed branch, such as an interrupt
    // handler the BIOS calls).
    std::vector<CopiedEntry> image_entries;
    std::vector<CopiedEntry> image_resumes;
    size_t blocks_placed = 0;  // blocks whose bytes the image holds
    size_t blocks_left = 0;    // blocks with bytes the image does not hold (they stay interpreted)
};
RecordedCode place_recorded_code(const uint8_t* image, uint64_t image_size, uint32_t base,
                                 const std::vector<RecordedBlock>& blocks);
RecordedCode place_recorded_code(const uint8_t* image, uint64_t image_size, uint32_t base, const RecordedRun& run);

// The run and the placement, with a line on `progress` saying what the run did and found.
RecordedCode record_and_place(const std::vector<uint8_t>& image, const RecordedRunOptions& options, FILE* progress);

}  // namespace pelmarine
