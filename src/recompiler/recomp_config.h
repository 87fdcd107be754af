// Translation configuration of one guest image, read from TOML in the shape of the coverage
// proposal: [[extra_func]] (addr, mode, optional name), [[jump_table]] (addr, stride, count,
// format, entries_mode), and the finder's image description [[data_range]] (start, end, label),
// [[code_copy]] (run, source, size, label), [[exclude]] (addr, reason). Other tables (a
// game.toml's [game], [rom], ...) are skipped, so the configuration may live in game.toml.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recompiler/function_finder.h"

namespace pelmarine {

struct RecompConfig {
    struct ExtraFunc {
        uint32_t addr = 0;
        CpuMode mode = CpuMode::Thumb;
        std::string name;  // empty: default name
        int line = 0;
    };
    struct JumpTable {
        uint32_t addr = 0;
        uint32_t stride = 4;
        uint32_t count = 0;        // number of entries
        std::string entries_mode;  // "auto" (bit 0 of each entry), "thumb" or "arm"
        int line = 0;
    };
    struct DataRange {
        uint32_t start = 0;
        uint32_t end = 0;
        std::string label;
    };
    struct CodeCopy {
        uint32_t run = 0;
        uint32_t source = 0;
        uint32_t size = 0;
        std::string label;
        int line = 0;
    };
    struct Exclude {
        uint32_t addr = 0;
        std::string reason;
    };
    std::vector<ExtraFunc> extra_funcs;
    std::vector<JumpTable> jump_tables;
    std::vector<DataRange> data_ranges;
    std::vector<CodeCopy> code_copies;
    std::vector<Exclude> excludes;
    std::string file;  // the file name the entries' lines refer to
};

// Parses configuration text. On failure returns false with "<file>:<line>: <what is wrong>".
// A misspelt array table ([[extra_fun]]) and a translation table written with single brackets
// ([extra_func]) are errors; other single-bracket tables (game.toml's own) are skipped.
bool parse_recomp_config(const std::string& text, const std::string& file_name, RecompConfig* out, std::string* error);

// Reads and parses a configuration file (a missing or unreadable file is an error).
bool load_recomp_config(const std::string& path, RecompConfig* out, std::string* error);

// Checks the entries against the image they translate ([base, base + size)): every
// [[extra_func]] lies in the image or in the run stretch of a [[code_copy]], and every
// [[code_copy]] takes its bytes from inside the image. False with "<file>:<line>: ..." otherwise.
bool check_recomp_config_against_image(const RecompConfig& config, uint32_t base, uint64_t size, std::string* error);

}  // namespace pelmarine
