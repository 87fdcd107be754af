/*
 * Turns the record of guest addresses that had no translated code into reports: a status line with
 * details on standard output, a TOML proposal of configuration entries, and a JSON summary. The
 * misses are copied out of g_misses and grouped into runs, and both lists then feed the writers;
 * the search for copied code also reads work RAM and the cartridge image through the active bus.
 * Program identity and output paths are held in file-local strings, so they must be set before the
 * reports are written. BridgeRanges condenses the addresses a bridge visited for the message
 * printed when it exceeds its limit.
 */
#include "runtime/coverage_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "gba/bus/bus.h"
#include "runtime/dispatch_miss.h"
#include "runtime/overlay_services.h"
#include "runtime/runtime.h"
#include "runtime/symbol_map.h"

namespace pelmarine {

namespace {

std::string g_prog_title;
std::string g_prog_code;
std::string g_prog_sha1;
std::string g_frag_path;
std::string g_json_path;
bool g_frag_path_set = false;
bool g_json_path_set = false;

struct LoaderFigures {
    uint64_t healed = 0, native_calls = 0, inflight = 0, failed = 0;
};

LoaderFigures loader_figures() {
    LoaderFigures f;
    overlay_counters(&f.healed, &f.native_calls, &f.inflight, &f.failed);
    return f;
}

// Keeps the order of g_misses; self_heal_cluster_misses finds runs only where that order has
// rising addresses.
std::vector<SelfHealMiss> misses_by_pc() {
    std::vector<SelfHealMiss> v;
    v.reserve(g_misses.size());
    for (const auto& [pc, rec] : g_misses) v.push_back(SelfHealMiss{pc, rec.thumb, rec.bridged});
    return v;
}

const char* mode_text(bool thumb) { return thumb ? "thumb" : "arm"; }

// JSON string contents: quote, backslash and control bytes escaped.
std::string json_escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    // Unsigned, so that bytes from 0x80 up are not negative: they pass through unchanged instead
    // of matching the control-byte test below.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Formats twice: once to measure, once to write. Appending 4 characters to a string of 10 grows it
// to 15, because snprintf also writes a terminator, and then cuts it to 14. The arguments must be
// plain printf values, so strings are passed as c_str().
template <typename... Args>
void append_format(std::string& out, const char* fmt, Args... args) {
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n <= 0) return;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, fmt, args...);
    out.resize(at + static_cast<size_t>(n));
}

const char* or_unknown(const std::string& s) { return s.empty() ? "(unknown)" : s.c_str(); }

size_t candidate_runs(const std::vector<SelfHealMissCluster>& runs) {
    size_t n = 0;
    for (const auto& r : runs) n += r.jump_table_candidate ? 1 : 0;
    return n;
}

// A stretch of work RAM whose bytes are a copy of the cartridge's: the [[code_copy]] that
// translates the code run there.
struct CopiedCode {
    // run is the address in work RAM, source the cartridge address from 0x08000000 up, and size
    // the length in bytes.
    uint32_t run, source, size;
    bool operator==(const CopiedCode&) const = default;
};

// Finds the cartridge bytes that the code at pc in work RAM was copied from: the RAM words
// around pc that equal a stretch of the image, grown word by word in both directions. Copy
// loops, DMA and CpuSet all leave such a stretch behind.
bool find_copied_code(uint32_t pc, CopiedCode* out) {
    // RAM is compared as it stands when the report is written, not when the miss occurred, so code
    // overwritten since then can go unfound.
    const gba::GbaBus* bus = g_active_bus;
    if (!bus || !bus->rom || bus->rom_size < 16) return false;
    const uint8_t* ram;
    uint32_t base, size;
    // Takes only the first image of each RAM: a pc in one of the mirrors above it gets false.
    if (pc >= 0x02000000u && pc < 0x02000000u + sizeof bus->ewram) {
        ram = bus->ewram, base = 0x02000000u, size = sizeof bus->ewram;
    } else if (pc >= 0x03000000u && pc < 0x03000000u + sizeof bus->iwram) {
        ram = bus->iwram, base = 0x03000000u, size = sizeof bus->iwram;
    } else {
        return false;
    }
    const uint32_t at_pc = (pc - base) & ~3u;
    uint32_t lo = at_pc;
    // The search key is the 16 bytes at the word holding pc, or what is left before the end of
    // RAM. Fewer than 8 bytes would match by chance too easily, and blank bytes would match any
    // blank part of the image.
    const uint32_t needle = std::min<uint32_t>(16, size - lo);
    if (needle < 8 || std::all_of(ram + lo, ram + lo + needle, [](uint8_t b) { return b == 0; })) return false;
    const uint8_t* rom = bus->rom;
    const uint8_t* rom_end = rom + std::min<uint64_t>(bus->rom_size, 32u << 20);
    const std::boyer_moore_horspool_searcher search(ram + lo, ram + lo + needle);
    const uint8_t* at = rom;
    for (;;) {
        at = std::search(at, rom_end, search);
        if (at == rom_end) return false;
        // A copy made by words keeps its alignment, so a hit at offset 0x1235 is passed over and
        // the search goes on one byte later. The first aligned hit wins, even if the image holds
        // the same bytes again further on.
        if ((at - rom) % 4 == 0) break;
        ++at;
    }
    uint32_t src = static_cast<uint32_t>(at - rom);
    while (lo >= 4 && src >= 4 && std::memcmp(ram + lo - 4, rom + src - 4, 4) == 0) lo -= 4, src -= 4;
    uint32_t hi = at_pc + needle;  // exclusive, in RAM
    const uint64_t rom_size = static_cast<uint64_t>(rom_end - rom);
    // lo and src move together, so src + (hi - lo) is the image offset that belongs to hi: with lo
    // 0x100, src 0x2000 and hi 0x110, the next word is compared at 0x2010.
    while (hi + 4 <= size && src + (hi - lo) + 4 <= rom_size && std::memcmp(ram + hi, rom + src + (hi - lo), 4) == 0)
        hi += 4;
    // Zero words at either end are more likely blank memory matching blank image than copied code.
    auto zero_word = [&](uint32_t w) { return std::all_of(ram + w, ram + w + 4, [](uint8_t b) { return b == 0; }); };
    // The word at pc stays inside, whatever it holds.
    while (hi - 4 > at_pc && zero_word(hi - 4)) hi -= 4;
    while (lo < at_pc && zero_word(lo)) lo += 4, src += 4;
    *out = CopiedCode{base + lo, 0x08000000u + src, hi - lo};
    return true;
}

// Misses in one copied routine can grow to the same stretch, which is then listed once. Misses
// outside work RAM, or without a match, add nothing.
std::vector<CopiedCode> copied_code_of(const std::vector<SelfHealMiss>& misses) {
    std::vector<CopiedCode> copies;
    for (const SelfHealMiss& m : misses) {
        CopiedCode c;
        if (find_copied_code(m.pc, &c) && std::find(copies.begin(), copies.end(), c) == copies.end())
            copies.push_back(c);
    }
    return copies;
}

void write_code_copies(FILE* f, const std::vector<CopiedCode>& copies) {
    for (const CopiedCode& c : copies) {
        std::fprintf(f,
                     "# \u2500\u2500 CODE COPY: the bridged code at 0x%08X is a copy of the cartridge bytes at "
                     "0x%08X \u2500\u2500\n"
                     "# The program copies this code to work RAM and runs it there. This [[code_copy]]\n"
                     "# with the [[extra_func]] entries at its addresses below translates it; check run,\n"
                     "# source and size against the copy in the program (a copy loop, a DMA or CpuSet).\n"
                     "[[code_copy]]\nrun = 0x%08X\nsource = 0x%08X\nsize = 0x%X\n"
                     "label = \"proposed from self-heal miss-log\"\n\n",
                     c.run, c.source, c.run, c.source, c.size);
    }
}

// One proposed [[extra_func]] per miss of a run, each line behind `prefix`.
void write_extra_funcs(FILE* f, const std::vector<SelfHealMiss>& misses, const SelfHealMissCluster& run,
                       const char* prefix) {
    const size_t len = run.end - run.first;
    if (run.jump_table_candidate) {
        std::fprintf(f,
                     "# \u2500\u2500 JUMP-TABLE CANDIDATE: %zu consecutive %s misses in [0x%08X, 0x%08X] "
                     "\u2500\u2500\n"
                     "# Likely the case targets of a computed-jump switch the finder\n"
                     "# could not size. PREFER one sized [[jump_table]] over the %zu\n"
                     "# [[extra_func]] below: find the abs32 table base (the\n"
                     "# `ldr rT,[pc,#..]; add rT,index<<2; ldr/mov pc` dispatcher) and\n"
                     "# add `[[jump_table]] addr=<base> stride=4 count=<CMP bound> format=\"abs32\" "
                     "entries_mode=\"auto\"`.\n",
                     len, mode_text(misses[run.first].thumb), misses[run.first].pc, misses[run.end - 1].pc, len);
    }
    for (size_t i = run.first; i < run.end; ++i) {
        // Each of the four lines needs the prefix of its own: with "# " the whole entry becomes a
        // TOML comment.
        std::fprintf(
            f,
            "%s[[extra_func]]\n%saddr = 0x%08X\n%smode = \"%s\"\n%snote = \"proposed from self-heal miss-log; "
            "bridged x%llu%s\"\n\n",
            prefix, prefix, misses[i].pc, prefix, mode_text(misses[i].thumb), prefix,
            static_cast<unsigned long long>(misses[i].bridged),
            run.jump_table_candidate ? "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])" : "");
    }
}

bool in_bios(const SelfHealMiss& m) { return m.pc < 0x4000u; }

// Replaces the file at path. Code copies come first, then the cartridge's entries, then the BIOS
// ones commented out. False means that opening, writing or closing failed.
bool write_proposal(const char* path, const std::vector<SelfHealMiss>& misses,
                    const std::vector<SelfHealMissCluster>& runs) {
    FILE* f = std::fopen(path, "w");
    if (!f) return false;
    std::fputs(
        "# recomp_master_misses.toml.frag \u2014 AUTO-GENERATED proposal.\n"
        "# These guest PCs were reached by runtime_dispatch with no generated\n"
        "# function and were bridged through the interpreter this session.\n"
        "# Review them and merge the genuine ones by hand; nothing merges this\n"
        "# file for you.\n"
        "#\n"
        "# Proposal shapes:\n"
        "#   [[extra_func]]  \u2014 a standalone missed function entry.\n"
        "#   [[jump_table]]  \u2014 flagged in a comment when a tight run of\n"
        "#       consecutive same-mode misses looks like a computed-jump\n"
        "#       switch's case targets. Sizing the table covers the whole\n"
        "#       switch in ONE entry; prefer it over the per-case [[extra_func]].\n"
        "# The entries below belong in the cartridge's configuration (the file\n"
        "# given with -DPELMARINE_RUN_CART_CONFIG); entries for BIOS code, if\n"
        "# any, follow at the end behind '# ' for the BIOS's configuration\n"
        "# (-DPELMARINE_RUN_BIOS_CONFIG), so this file merges into the\n"
        "# cartridge's as it is.\n",
        f);
    std::fprintf(f, "#\n# game:  %s\n# code:  %s\n# sha1:  %s\n\n", or_unknown(g_prog_title), or_unknown(g_prog_code),
                 or_unknown(g_prog_sha1));
    write_code_copies(f, copied_code_of(misses));
    // Runs never mix BIOS and cartridge addresses: a run's addresses rise by small gaps.
    for (const SelfHealMissCluster& run : runs) {
        if (!in_bios(misses[run.first])) write_extra_funcs(f, misses, run, "");
    }
    bool bios_heading = false;
    for (const SelfHealMissCluster& run : runs) {
        if (!in_bios(misses[run.first])) continue;
        if (!bios_heading) {
            std::fputs(
                "# \u2500\u2500 BIOS code: for the BIOS's configuration (-DPELMARINE_RUN_BIOS_CONFIG), "
                "not the cartridge's \u2500\u2500\n",
                f);
            bios_heading = true;
        }
        write_extra_funcs(f, misses, run, "# ");
    }
    // ferror has to be read before fclose ends the stream; fclose can fail in its turn when the
    // last buffered bytes do not reach the file.
    bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace

// Clears the misses and the instruction counts only; the program identity and the report paths
// stay.
void self_heal_reset() {
    g_misses.clear();
    g_interp_insns = 0;
    g_forced_interp_insns = 0;
}

// Copies the strings, so the caller's pointers need not outlive the call; null is stored as empty.
void self_heal_set_program_identity(const char* title, const char* code, const char* sha1) {
    g_prog_title = title ? title : "";
    g_prog_code = code ? code : "";
    g_prog_sha1 = sha1 ? sha1 : "";
}

bool self_heal_any_misses() { return !g_misses.empty(); }

uint32_t self_heal_distinct_misses() { return static_cast<uint32_t>(g_misses.size()); }

// Leaves out g_forced_interp_insns, whereas the printed report and the JSON show the sum of both
// counts.
uint64_t self_heal_interpreted_insns() { return g_interp_insns; }

// Each miss lands in one run of the half-open form [first, end). With max_gap 128 and min_run 3,
// Thumb misses at 0x08001000, 0x08001010, 0x08001090 and 0x08001200 have gaps of 16, 128 and 368,
// so the first three form a candidate run and the last stands alone.
std::vector<SelfHealMissCluster> self_heal_cluster_misses(const std::vector<SelfHealMiss>& misses, uint32_t max_gap,
                                                          uint64_t min_run) {
    std::vector<SelfHealMissCluster> runs;
    size_t i = 0;
    while (i < misses.size()) {
        size_t j = i + 1;
        // The gap is measured from the previous miss, not from the first, so a run may span far
        // more than max_gap. A change of mode, or an address that does not rise, ends it.
        while (j < misses.size() && misses[j].thumb == misses[i].thumb && misses[j].pc > misses[j - 1].pc &&
               misses[j].pc - misses[j - 1].pc <= max_gap) {
            ++j;
        }
        runs.push_back(SelfHealMissCluster{i, j, static_cast<uint64_t>(j - i) >= min_run});
        i = j;
    }
    return runs;
}

// Prints a status line, then, if there are misses, a list of them, and writes the proposal when
// path is not null. False means only that the proposal could not be written; a null path is no
// failure.
bool self_heal_write_report(const char* path) {
    const LoaderFigures f = loader_figures();
    const unsigned long long interpreted = g_interp_insns + g_forced_interp_insns;
    if (g_force_interp) {
        // Translated code never ran: the run says nothing about the translation's coverage. A
        // program with no cartridge code translated into it interprets without being asked to.
        const bool asked = runtime_cart_dispatch_len() != 0;
        std::printf(
            "self_heal_coverage=FORCED_INTERP dispatch_misses=%zu interpreted_insns=%llu healed_native=%llu\n"
            "  (every instruction ran in the reference interpreter (%s); no translated code ran, so this "
            "run does not measure the translation's coverage)\n",
            g_misses.size(), interpreted, static_cast<unsigned long long>(f.healed),
            asked ? "PELMARINE_FORCE_INTERP" : "no cartridge code is translated into this program");
    } else if (g_misses.empty() && f.healed == 0) {
        // Instructions interpreted here were chosen by the force-interpret hook, not missed.
        std::printf("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=%llu healed_native=0\n",
                    interpreted);
        // Leaves before the proposal is opened, so a file from an earlier run stays as it was.
        return true;
    } else {
        std::printf(
            "self_heal_coverage=NOT_STATIC dispatch_misses=%zu interpreted_insns=%llu healed_native=%llu "
            "native_calls=%llu inflight=%llu failed=%llu\n",
            g_misses.size(), interpreted, static_cast<unsigned long long>(f.healed),
            static_cast<unsigned long long>(f.native_calls), static_cast<unsigned long long>(f.inflight),
            static_cast<unsigned long long>(f.failed));
    }
    // Reached with no misses when interpretation was forced or when the healed count is not zero;
    // there is nothing to propose then.
    if (g_misses.empty()) return true;
    const std::vector<SelfHealMiss> misses = misses_by_pc();
    // self_heal_misses_json passes the same 128 and 3; they must agree for the two reports to flag
    // the same candidates.
    const std::vector<SelfHealMissCluster> runs = self_heal_cluster_misses(misses, 128, 3);
    std::printf(
        "  (the interpreter bridged %zu distinct PC(s) this session; see %s for [[extra_func]] / [[jump_table]] "
        "proposals \u2014 human-review + merge, never auto-merged)\n",
        misses.size(), path ? path : "(none)");
    if (const size_t n = candidate_runs(runs)) {
        std::printf(
            "  %zu jump-table candidate region(s) flagged \u2014 prefer a sized [[jump_table]] over the per-PC "
            "[[extra_func]] runs.\n",
            n);
    }
    for (const SelfHealMiss& m : misses) {
        uint32_t off = 0;
        const char* name = gba_symbol_lookup(m.pc, &off);
        std::printf("    bridged 0x%08X (%s) x%llu%s%s%s\n", m.pc, mode_text(m.thumb),
                    static_cast<unsigned long long>(m.bridged),
                    overlay_query(m.pc, m.thumb ? 1u : 0u, nullptr) ? " [HEALED->native]" : "", name ? " near " : "",
                    name ? name : "");
    }
    std::fflush(stdout);
    if (path && !write_proposal(path, misses, runs)) {
        std::fprintf(stderr, "self_heal: could not open %s for the miss proposal\n", path);
        return false;
    }
    return true;
}

std::string self_heal_misses_json() {
    const LoaderFigures f = loader_figures();
    const std::vector<SelfHealMiss> misses = misses_by_pc();
    const std::vector<SelfHealMissCluster> runs = self_heal_cluster_misses(misses, 128, 3);
    // Parallel to misses: the runs cover each index once, so the object for miss i can look up its
    // flag directly.
    std::vector<bool> in_candidate(misses.size(), false);
    for (const auto& r : runs) {
        for (size_t i = r.first; i < r.end; ++i) in_candidate[i] = r.jump_table_candidate;
    }
    std::string out;
    // The escaped temporaries live until this full expression ends, so their c_str() pointers hold
    // throughout both formatting passes.
    append_format(out,
                  "{\"ok\":true,\"program\":\"%s\",\"code\":\"%s\",\"sha1\":\"%s\",\"coverage\":\"%s\",\"enabled\":%s,"
                  "\"distinct_misses\":%zu,\"interpreted_insns\":%llu,\"healed_native\":%llu,\"native_calls\":%llu,"
                  "\"inflight\":%llu,\"failed\":%llu,\"jump_table_candidate_regions\":%zu,\"misses\":[",
                  json_escape(g_prog_title).c_str(), json_escape(g_prog_code).c_str(), json_escape(g_prog_sha1).c_str(),
                  g_force_interp                       ? "FORCED_INTERP"
                  : (!misses.empty() || f.healed != 0) ? "NOT_STATIC"
                                                       : "FULLY_STATIC",
                  overlay_was_enabled() ? "true" : "false", misses.size(),
                  static_cast<unsigned long long>(g_interp_insns + g_forced_interp_insns),
                  static_cast<unsigned long long>(f.healed), static_cast<unsigned long long>(f.native_calls),
                  static_cast<unsigned long long>(f.inflight), static_cast<unsigned long long>(f.failed),
                  candidate_runs(runs));
    for (size_t i = 0; i < misses.size(); ++i) {
        // The count is reported only for a healed address; otherwise 0 goes out, whatever the
        // query left in calls.
        uint64_t calls = 0;
        const bool healed = overlay_query(misses[i].pc, misses[i].thumb ? 1u : 0u, &calls);
        append_format(out,
                      "%s{\"pc\":\"0x%08X\",\"mode\":\"%s\",\"bridged\":%llu,\"healed\":%s,\"native_calls\":%llu,"
                      "\"jump_table_candidate\":%s}",
                      i ? "," : "", misses[i].pc, mode_text(misses[i].thumb),
                      static_cast<unsigned long long>(misses[i].bridged), healed ? "true" : "false",
                      static_cast<unsigned long long>(healed ? calls : 0), in_candidate[i] ? "true" : "false");
    }
    out += "]}";
    return out;
}

bool self_heal_write_coverage_json(const char* path) {
    if (!path) return false;
    // Opening empties an existing file before the text is built, so a later write failure can
    // leave it short.
    FILE* f = std::fopen(path, "w");
    if (!f) {
        std::fprintf(stderr, "self_heal: could not open %s for the coverage summary\n", path);
        return false;
    }
    const std::string json = self_heal_misses_json();
    bool ok = std::fwrite(json.data(), 1, json.size(), f) == json.size() && std::fputc('\n', f) != EOF;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "self_heal: could not write %s for the coverage summary\n", path);
    return ok;
}

// A null frag_path still lets the report print but writes no proposal; a null json_path leaves out
// the JSON file. Both strings are copied.
void self_heal_set_report_paths(const char* frag_path, const char* json_path) {
    g_frag_path_set = frag_path != nullptr;
    g_frag_path = frag_path ? frag_path : "";
    g_json_path_set = json_path != nullptr;
    g_json_path = json_path ? json_path : "";
}

// Ignores both results: a failed file is mentioned on stderr and does not stop the other report.
void self_heal_write_reports() {
    self_heal_write_report(g_frag_path_set ? g_frag_path.c_str() : nullptr);
    if (g_json_path_set) self_heal_write_coverage_json(g_json_path.c_str());
    std::fflush(stdout);
}

// Folds an address into a small set of inclusive ranges by growing the nearest one. With a single
// range 0x100-0x120, pc 0x150 is 48 away and stretches it to 0x150; pc 0x200 is then 176 away and
// starts a new range while there is room. Once kMax ranges exist, the nearest is stretched however
// far away pc lies, so a range can cover addresses that were not run.
void BridgeRanges::note_slow(uint32_t pc) {
    constexpr uint32_t kNear = 64;
    size_t best = n_;
    uint32_t best_gap = UINT32_MAX;
    for (size_t i = 0; i < n_; ++i) {
        Range& r = ranges_[i];
        // Zero inside the range, otherwise the distance to its nearer end; on equal gaps the
        // earlier range is kept.
        const uint32_t gap = pc < r.lo ? r.lo - pc : pc > r.hi ? pc - r.hi : 0;
        if (gap < best_gap) best = i, best_gap = gap;
    }
    if (best == n_ || (best_gap > kNear && n_ < kMax)) {
        ranges_[n_] = Range{pc, pc};
        last_ = n_++;
        return;
    }
    Range& r = ranges_[best];
    r.lo = std::min(r.lo, pc);
    r.hi = std::max(r.hi, pc);
    last_ = best;
}

namespace {

const char* region_name(uint32_t pc) {
    switch (pc >> 24) {
        case 0x00: return pc < 0x4000u ? "BIOS" : "unmapped";
        case 0x02: return "EWRAM";
        case 0x03: return "IWRAM";
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D: return "cartridge";
        default: return "unmapped";
    }
}

}  // namespace

// Reports only: yielding picks the wording of the message, and the caller has to do the yielding
// or aborting itself.
void self_heal_report_bridge_limit(uint32_t pc, uint64_t budget, uint32_t stop, uint32_t current,
                                   const BridgeRanges& ran, bool yielding) {
    // Comes first so that the proposal named in the message below has been attempted already, even
    // if the process ends soon after.
    self_heal_write_reports();
    std::fprintf(stderr,
                 "runtime_arm: SELF-HEAL bridge for 0x%08X exceeded %llu instructions without returning to "
                 "stop_pc=0x%08X (current pc=0x%08X). %s.\n",
                 pc, static_cast<unsigned long long>(budget), stop, current,
                 yielding ? "yielding" : "Aborting rather than spinning silently");
    std::string where;
    bool in_ram = false;
    for (size_t i = 0; i < ran.size(); ++i) {
        const char* region = region_name(ran[i].lo);
        // One range in work RAM is enough to choose the [[code_copy]] advice below, even if others
        // lie in the cartridge.
        in_ram = in_ram || ran[i].lo >> 25 == 1;  // 0x02xxxxxx or 0x03xxxxxx
        append_format(where, "%s0x%08X-0x%08X (%s)", i ? ", " : "", ran[i].lo, ran[i].hi, region);
    }
    // The programs send the proposal to the null device unless development outputs are asked for.
    const bool written = g_frag_path_set && g_frag_path != "/dev/null";
    // Both forms end in a verb, because the messages below go on with "the entries to review".
    const std::string proposal = written ? "the proposal " + g_frag_path + " lists"
                                         : "a run with --dev (or PELMARINE_MISS_FRAG set) writes a proposal that lists";
    std::fprintf(stderr, "runtime_arm: the bridge ran guest code at %s without reaching translated code.\n",
                 where.empty() ? "(nothing)" : where.c_str());
    if (in_ram) {
        std::fprintf(stderr,
                     "runtime_arm: code that the program copies to work RAM runs only in the interpreter until a "
                     "[[code_copy]] entry (run, source, size) with an [[extra_func]] at its entry translates it; "
                     "%s the entries to review and merge into the translation configuration.\n",
                     proposal.c_str());
    } else {
        std::fprintf(stderr,
                     "runtime_arm: [[extra_func]] entries for this code translate it; %s the entries to review "
                     "and merge into the translation configuration.\n",
                     proposal.c_str());
    }
}

}  // namespace pelmarine
