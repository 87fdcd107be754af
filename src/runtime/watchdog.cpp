// The hang watchdog of the yield check and the hang report it writes.
#include "runtime/watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gba/bus/bus.h"
#include "gba/apu/mp2k.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"

namespace pelmarine {

namespace {

// Goes into the report unchanged through dump_hang_state, whose other callers can pass a reason of
// their own.
constexpr const char* kHangReason =
    "guest has not HALTed for several seconds — likely a busy-spin freeze (MC-HP-002 class)";

// The environment is read on the first call only and the result kept. A value that is unset,
// unparsable or below 1 gives 4 seconds; strtoll stops at the first non-digit, so "10s" gives 10.
int64_t watchdog_seconds() {
    static const int64_t secs = [] {
        const char* v = std::getenv("PELMARINE_HANG_SECONDS");
        const long long n = v ? std::strtoll(v, nullptr, 10) : 0;
        return n < 1 ? int64_t{4} : static_cast<int64_t>(n);
    }();
    return secs;
}

// Static because 4096 entries of about 80 bytes, some 320 KB, are too much to put on a stack.
// dump_hang_state fills it and write_hang_trace_csv reads it, so two dumps must not overlap.
RuntimeTraceEntry g_hang_trace[kRuntimeTraceCapacity];

// Writes the first n entries of g_hang_trace, so n must not exceed kRuntimeTraceCapacity. The
// first failed write ends the loop.
bool write_hang_trace_csv(uint32_t n) {
    std::FILE* f = std::fopen("hang_trace.csv", "w");
    if (!f) return false;
    bool ok = std::fputs("seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n", f) >= 0;
    for (uint32_t i = 0; i < n && ok; ++i) {
        const RuntimeTraceEntry& e = g_hang_trace[i];
        ok = std::fprintf(f,
                          "%u,%llu,%u,0x%08X,0x%08X,0x%08X,0x%X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,"
                          "0x%08X,0x%08X\n",
                          e.seq, static_cast<unsigned long long>(e.cycles), e.kind, e.pc, e.target, e.value, e.aux,
                          e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr) > 0;
    }
    // fclose comes first in the expression so that the file is closed even after a failed write,
    // and so that an error while flushing also gives false.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Only the first character counts: unset, empty, "0" and "01" leave the watchdog off, while any
// other text turns it on.
const bool g_hang_watchdog_on = [] {
    const char* v = std::getenv("PELMARINE_HANG_WATCHDOG");
    return v && v[0] != '\0' && v[0] != '0';
}();

// A check that sees progress restarts the clock and returns; the others fall through to the time
// limit. The state lives in unguarded statics, so calls must not run at the same time.
void hang_watchdog_evaluate(bool halted) {
    using clock = std::chrono::steady_clock;
    static bool first = true;
    static clock::time_point last_halt;
    static uint64_t last_vcount_spin_vblank = 0;
    static uint64_t last_vcount_spin_progress = 0;
    static uint64_t calls = 0;
    static bool tripped = false;
    if (first) {
        first = false;
        last_halt = clock::now();
        last_vcount_spin_vblank = g_runtime_vblank_starts;
    }
    // A wake from HALT since the last check is progress too: a guest stepped by forced
    // interpretation halts and wakes between two checks, so no check sees the flag set.
    static uint64_t last_irq_entries = 0;
    // The counter ties the flag to an interrupt entered since the last check. The flag alone would
    // pass for progress at each check for as long as it stayed non-zero.
    const bool woke = g_runtime_irq_entries != last_irq_entries && g_runtime_irq_from_halt != 0;
    last_irq_entries = g_runtime_irq_entries;
    if (halted || woke) {
        last_halt = clock::now();
        return;
    }
    // Both counters must have moved, and the remembered pair is updated only together. If progress
    // goes from 5 to 9 within one vblank, nothing is credited until the vblank count changes too.
    if (g_vcount_spin_progress != last_vcount_spin_progress && g_runtime_vblank_starts != last_vcount_spin_vblank) {
        last_vcount_spin_progress = g_vcount_spin_progress;
        last_vcount_spin_vblank = g_runtime_vblank_starts;
        last_halt = clock::now();
        return;
    }
    if (tripped) return;
    // Reads the clock on one in 1048576 checks without progress, which keeps the yield check
    // cheap. The report can therefore come somewhat after the limit.
    if (++calls % 1048576u != 0) return;
    // The cast drops fractions: 3.9 seconds counts as 3 and does not reach a limit of 4.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(clock::now() - last_halt).count();
    if (secs >= watchdog_seconds()) {
        dump_hang_state(kHangReason);
        tripped = true;
    }
}

// Gathers the registers and memory first, then writes each output on its own, so a file that
// cannot be opened does not stop the later ones. Files from an earlier report are overwritten.
void dump_hang_state(const char* reason) {
    gba::GbaBus* bus = g_active_bus;
    if (!bus) return;
    if (!reason) reason = "";
    std::string m4a;
    gba::mp2k_dump_live(*bus, m4a);

    std::string regs;
    char buf[256];
    for (int r = 0; r < 16; ++r) {
        std::snprintf(buf, sizeof buf, "r%d=0x%08X ", r, g_cpu.R[r]);
        regs += buf;
    }

    // Treats r0 as a possible object pointer and shows the memory behind it as raw words.
    const uint32_t r0 = g_cpu.R[0];
    char obj[256];
    int len = std::snprintf(obj, sizeof obj, "obj@r0=0x%08X  *(r0+0x5c)=0x%08X  obj[0x00..0x60]:", r0,
                            bus->read32(r0 + 0x5Cu));
    // Each word adds nine characters. The length test leaves room for them and the terminator, so
    // the dump ends when the buffer is full, whatever offset it has reached; a negative length
    // from snprintf ends it as well.
    for (uint32_t off = 0; off <= 0x5Cu && len >= 0 && len + 9 < static_cast<int>(sizeof obj); off += 4) {
        len += std::snprintf(obj + len, sizeof obj - static_cast<size_t>(len), " %08X", bus->read32(r0 + off));
    }

    std::fprintf(stderr,
                 "\n[hang-watchdog] %s\n  pc=0x%08X cpsr=0x%08X cycles=%llu vblank_starts=%llu\n  %s\n  %s\n  m4a=%s\n",
                 reason, g_cpu.R[15], g_cpu.cpsr, static_cast<unsigned long long>(g_runtime_cycles),
                 static_cast<unsigned long long>(g_runtime_vblank_starts), regs.c_str(), obj, m4a.c_str());

    if (std::FILE* f = std::fopen("hang_dump.log", "w")) {
        std::fprintf(f, "reason=%s\npc=0x%08X\ncpsr=0x%08X\ncycles=%llu\nvblank_starts=%llu\nregs=%s\n%s\nm4a=%s\n",
                     reason, g_cpu.R[15], g_cpu.cpsr, static_cast<unsigned long long>(g_runtime_cycles),
                     static_cast<unsigned long long>(g_runtime_vblank_starts), regs.c_str(), obj, m4a.c_str());
        std::fclose(f);
    }

    const uint32_t fp_rows = runtime_fp_save_tail_csv("hang_fp_tail.csv", 16384);
    std::fprintf(stderr, "[hang-watchdog] wrote hang_fp_tail.csv (%u records); arm PELMARINE_INSN_TRACE=1 if 0.\n",
                 fp_rows);

    // The returned count, not the capacity, decides how many rows are written, since the static
    // buffer may hold fewer valid entries.
    const uint32_t n = runtime_trace_copy_recent(g_hang_trace, kRuntimeTraceCapacity);
    if (write_hang_trace_csv(n)) {
        std::fprintf(stderr,
                     "[hang-watchdog] wrote hang_trace.csv (%u mem-write/branch records — frozen at spin onset; find "
                     "the corrupt-value writer here).\n",
                     n);
    }
    std::fflush(stderr);
}

}  // namespace pelmarine
