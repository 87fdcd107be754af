#include "runtime/coverage_report.h"

#include <cstdio>

#include "runtime/dispatch_miss.h"
#include "runtime/overlay_services.h"
#include "runtime/symbol_map.h"

namespace pelmarine {

namespace {

std::string g_prog_title;
std::string g_prog_code;
std::string g_prog_sha1;

struct LoaderFigures {
    uint64_t healed = 0, native_calls = 0, inflight = 0, failed = 0;
};

LoaderFigures loader_figures() {
    LoaderFigures f;
    overlay_counters(&f.healed, &f.native_calls, &f.inflight, &f.failed);
    return f;
}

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

bool write_proposal(const char* path, const std::vector<SelfHealMiss>& misses,
                    const std::vector<SelfHealMissCluster>& runs) {
    FILE* f = std::fopen(path, "w");
    if (!f) return false;
    std::fputs(
        "# recomp_master_misses.toml.frag \u2014 AUTO-GENERATED proposal.\n"
        "# These guest PCs were reached by runtime_dispatch with no generated\n"
        "# function and were bridged through the interpreter this session.\n"
        "# A HUMAN reviews these and merges the genuine ones into the binary's\n"
        "# config; this file is NEVER auto-merged (PRINCIPLES.md \"Never\n"
        "# auto-write game.toml\").\n"
        "#\n"
        "# Proposal shapes:\n"
        "#   [[extra_func]]  \u2014 a standalone missed function entry.\n"
        "#   [[jump_table]]  \u2014 flagged in a comment when a tight run of\n"
        "#       consecutive same-mode misses looks like a computed-jump\n"
        "#       switch's case targets. Sizing the table covers the whole\n"
        "#       switch in ONE entry; prefer it over the per-case [[extra_func]].\n"
        "# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the\n"
        "# game's game.toml.\n",
        f);
    std::fprintf(f, "#\n# game:  %s\n# code:  %s\n# sha1:  %s\n\n", or_unknown(g_prog_title), or_unknown(g_prog_code),
                 or_unknown(g_prog_sha1));
    for (const SelfHealMissCluster& run : runs) {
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
            std::fprintf(f,
                         "[[extra_func]]\naddr = 0x%08X\nmode = \"%s\"\nnote = \"proposed from self-heal miss-log; "
                         "bridged x%llu%s\"\n\n",
                         misses[i].pc, mode_text(misses[i].thumb), static_cast<unsigned long long>(misses[i].bridged),
                         run.jump_table_candidate
                             ? "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])"
                             : "");
        }
    }
    bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace

void self_heal_reset() {
    g_misses.clear();
    g_interp_insns = 0;
}

void self_heal_set_program_identity(const char* title, const char* code, const char* sha1) {
    g_prog_title = title ? title : "";
    g_prog_code = code ? code : "";
    g_prog_sha1 = sha1 ? sha1 : "";
}

bool self_heal_any_misses() { return !g_misses.empty(); }

uint32_t self_heal_distinct_misses() { return static_cast<uint32_t>(g_misses.size()); }

uint64_t self_heal_interpreted_insns() { return g_interp_insns; }

std::vector<SelfHealMissCluster> self_heal_cluster_misses(const std::vector<SelfHealMiss>& misses, uint32_t max_gap,
                                                          uint64_t min_run) {
    std::vector<SelfHealMissCluster> runs;
    size_t i = 0;
    while (i < misses.size()) {
        size_t j = i + 1;
        while (j < misses.size() && misses[j].thumb == misses[i].thumb && misses[j].pc > misses[j - 1].pc &&
               misses[j].pc - misses[j - 1].pc <= max_gap) {
            ++j;
        }
        runs.push_back(SelfHealMissCluster{i, j, static_cast<uint64_t>(j - i) >= min_run});
        i = j;
    }
    return runs;
}

bool self_heal_write_report(const char* path) {
    const LoaderFigures f = loader_figures();
    if (g_misses.empty() && f.healed == 0) {
        std::printf("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
        return true;
    }
    std::printf(
        "self_heal_coverage=NOT_STATIC dispatch_misses=%zu interpreted_insns=%llu healed_native=%llu native_calls=%llu "
        "inflight=%llu failed=%llu\n",
        g_misses.size(), static_cast<unsigned long long>(g_interp_insns), static_cast<unsigned long long>(f.healed),
        static_cast<unsigned long long>(f.native_calls), static_cast<unsigned long long>(f.inflight),
        static_cast<unsigned long long>(f.failed));
    if (g_misses.empty()) return true;
    const std::vector<SelfHealMiss> misses = misses_by_pc();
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
    std::vector<bool> in_candidate(misses.size(), false);
    for (const auto& r : runs) {
        for (size_t i = r.first; i < r.end; ++i) in_candidate[i] = r.jump_table_candidate;
    }
    std::string out;
    append_format(out,
                  "{\"ok\":true,\"program\":\"%s\",\"code\":\"%s\",\"sha1\":\"%s\",\"coverage\":\"%s\",\"enabled\":%s,"
                  "\"distinct_misses\":%zu,\"interpreted_insns\":%llu,\"healed_native\":%llu,\"native_calls\":%llu,"
                  "\"inflight\":%llu,\"failed\":%llu,\"jump_table_candidate_regions\":%zu,\"misses\":[",
                  json_escape(g_prog_title).c_str(), json_escape(g_prog_code).c_str(), json_escape(g_prog_sha1).c_str(),
                  (!misses.empty() || f.healed != 0) ? "NOT_STATIC" : "FULLY_STATIC",
                  overlay_was_enabled() ? "true" : "false", misses.size(),
                  static_cast<unsigned long long>(g_interp_insns), static_cast<unsigned long long>(f.healed),
                  static_cast<unsigned long long>(f.native_calls), static_cast<unsigned long long>(f.inflight),
                  static_cast<unsigned long long>(f.failed), candidate_runs(runs));
    for (size_t i = 0; i < misses.size(); ++i) {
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

}  // namespace pelmarine
