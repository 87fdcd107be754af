/*
 * Records what the emulated GBA program does into four ring buffers, overwriting the oldest entry
 * once a ring is full: general events, per-instruction register snapshots, IRQ entries and SWI
 * calls. The event ring is static, while the other three are allocated on first use. Environment
 * variables switch recording on and can arm triggers, which are checked after each recorded event
 * and end the process with a dump of the latest events on stderr. The exporters walk a ring from
 * oldest to newest and write text or binary files. A trace reset empties the event and snapshot
 * rings but leaves the IRQ and SWI logs as they are.
 */
#include "runtime/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "runtime/runtime.h"
#include "runtime/symbol_map.h"

namespace {

RuntimeTraceEntry g_trace[kRuntimeTraceCapacity];
// The write index names the next slot to fill and the count stops growing at the capacity, so the
// newest entry sits just before the write index. The other rings keep the same two numbers. The
// sequence number keeps rising after the ring is full, which shows how many events came before.
uint32_t g_trace_write = 0;
uint32_t g_trace_count = 0;
uint32_t g_trace_seq = 0;

RuntimeFingerprintEntry* g_fp = nullptr;
uint32_t g_fp_write = 0;
uint32_t g_fp_count = 0;
// Latched when the allocation fails, so that it is not tried again for each instruction and
// neither a reset nor the end of a count turns the hook back on.
bool g_fp_failed = false;

// Instruction counting for one debug step: while it is on, the per-instruction hook counts, and
// records fingerprints only when they were switched on before.
bool g_insn_counting = false;
uint64_t g_insn_counted = 0;
// Value of the instruction trace switch saved at the start of a count: it decides whether counted
// instructions are also recorded, and is put back at the end.
int g_insn_trace_before_count = 0;

RuntimeIrqLogEntry* g_irq_log = nullptr;
uint32_t g_irq_log_write = 0;
uint32_t g_irq_log_count = 0;
bool g_irq_log_failed = false;

RuntimeSwiLogEntry* g_swi_log = nullptr;
uint32_t g_swi_log_write = 0;
uint32_t g_swi_log_count = 0;
int g_swi_log_state = -1;  // -1 not yet read, 0 off, 1 on

// Only the first character decides: unset, empty, "0" and "01" are off, while "1" and "yes" are
// on.
bool env_switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] != '\0' && v[0] != '0';
}

// Presence alone counts here, so a variable set to "0" is still on.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Unsigned number in any base (decimal, 0x hexadecimal, leading-0 octal).
uint64_t env_number(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    if (!v) return fallback;
    return std::strtoull(v, nullptr, 0);
}

// Triggers are checked only when an event is recorded, so arming one has to switch tracing on as
// well. The value, minimum frame and dump depth variables merely refine a trigger or its dump, and
// so do not appear here.
bool trace_switch_on() {
    return env_switch_on("PELMARINE_RUNTIME_TRACE") || env_set("PELMARINE_TRACE_ON_DISPATCH_MISS") ||
           env_set("PELMARINE_ABORT_ON_BIOS_WRITE") || env_set("PELMARINE_ABORT_ON_MEM_WRITE_ADDR") ||
           env_set("PELMARINE_ABORT_ON_MEM_READ_HIGH") || env_set("PELMARINE_ABORT_AFTER_BRANCHES") ||
           env_set("PELMARINE_ABORT_ON_BRANCH_PC");
}

// The trace switch is read at program start as well as at every reset.
const bool g_trace_switch_read_at_start = [] {
    g_runtime_trace_enabled = trace_switch_on() ? 1 : 0;
    return true;
}();

// Settings for the abort triggers, plus the running branch count. Each numeric setting that can be
// absent has its own flag, because 0 is a valid address, value or count.
struct Triggers {
    bool bios_write = false;
    bool mem_write_addr_on = false;
    uint32_t mem_write_addr = 0;
    bool mem_write_value_on = false;
    uint64_t mem_write_value = 0;
    uint64_t mem_write_min_frame = 0;
    uint32_t dump_depth = 160;
    bool high_read = false;
    bool after_branches_on = false;
    uint64_t after_branches = 0;
    uint64_t branches_seen = 0;
    bool branch_pc_on = false;
    uint32_t branch_pc = 0;
};

Triggers& triggers() {
    // Built on the first recorded event and kept for the life of the process: unlike the trace
    // switch, these settings are not read again at a reset, and the branch count is not restarted
    // by one.
    static Triggers t = [] {
        Triggers r;
        r.bios_write = env_set("PELMARINE_ABORT_ON_BIOS_WRITE");
        r.mem_write_addr_on = env_set("PELMARINE_ABORT_ON_MEM_WRITE_ADDR");
        r.mem_write_addr = static_cast<uint32_t>(env_number("PELMARINE_ABORT_ON_MEM_WRITE_ADDR", 0));
        r.mem_write_value_on = env_set("PELMARINE_ABORT_ON_MEM_WRITE_VALUE");
        r.mem_write_value = env_number("PELMARINE_ABORT_ON_MEM_WRITE_VALUE", 0);
        r.mem_write_min_frame = env_number("PELMARINE_ABORT_ON_MEM_WRITE_MIN_FRAME", 0);
        const uint64_t depth = env_number("PELMARINE_TRACE_DUMP_DEPTH", 0);
        // Unset, "0" and non-numeric text all arrive as 0 and select the default of 160 events.
        r.dump_depth = depth ? static_cast<uint32_t>(depth) : 160u;
        r.high_read = env_set("PELMARINE_ABORT_ON_MEM_READ_HIGH");
        if (const char* v = std::getenv("PELMARINE_ABORT_AFTER_BRANCHES")) {
            r.after_branches_on = true;
            // Decimal only, unlike the other numbers: "010" means ten branches here, not eight.
            r.after_branches = std::strtoull(v, nullptr, 10);
        }
        r.branch_pc_on = env_set("PELMARINE_ABORT_ON_BRANCH_PC");
        r.branch_pc = static_cast<uint32_t>(env_number("PELMARINE_ABORT_ON_BRANCH_PC", 0));
        return r;
    }();
    return t;
}

// " <name+0xOFF>" for a symbol, else "".
void code_symbol(uint32_t a, char* out, size_t size) {
    uint32_t off = 0;
    const char* name = gba_symbol_lookup(a, &off);
    if (name) {
        std::snprintf(out, size, " <%s+0x%X>", name, off);
    } else {
        out[0] = '\0';
    }
}

void data_symbol(uint32_t a, char* out, size_t size) {
    uint32_t off = 0;
    const char* name = gba_data_symbol_lookup(a, &off);
    if (name) {
        std::snprintf(out, size, " <%s+0x%X>", name, off);
    } else {
        out[0] = '\0';
    }
}

// The depth may exceed what was recorded, since the dump clamps it. abort() runs no destructors or
// atexit handlers, so stderr is the only output left behind by this path.
[[noreturn]] void dump_and_abort(uint32_t n) {
    runtime_trace_dump_recent(n);
    std::fflush(stderr);
    std::abort();
}

// Expects an entry that is already counted in the ring, so that the event which fires a trigger is
// the last line of the dump.
void check_triggers(const RuntimeTraceEntry& e) {
    Triggers& t = triggers();
    if (e.kind == RUNTIME_TRACE_MEM_WRITE) {
        if (t.bios_write && e.target < 0x4000u) {
            std::fprintf(stderr,
                         "runtime_trace: generated BIOS-region write pc=0x%08X addr=0x%08X value=0x%08X "
                         "width=%u\n",
                         e.pc, e.target, e.value, e.aux);
            dump_and_abort(96);
        }
        // The address must equal the start of the access: a 4-byte write at 0x03000000 does not
        // match a watch on 0x03000002. The optional value is compared in its low 32 bits. With a
        // minimum of 600, matching writes are ignored until 600 vblanks have started.
        if (t.mem_write_addr_on && e.target == t.mem_write_addr && g_runtime_vblank_starts >= t.mem_write_min_frame &&
            (!t.mem_write_value_on || e.value == static_cast<uint32_t>(t.mem_write_value))) {
            char ps[160], as[160];
            code_symbol(e.pc, ps, sizeof ps);
            data_symbol(e.target, as, sizeof as);
            std::fprintf(stderr,
                         "runtime_trace: mem-write-addr abort pc=0x%08X%s addr=0x%08X%s value=0x%08X "
                         "width=%u (vblanks=%llu)\n",
                         e.pc, ps, e.target, as, e.value, e.aux,
                         static_cast<unsigned long long>(g_runtime_vblank_starts));
            dump_and_abort(t.dump_depth);
        }
    } else if (e.kind == RUNTIME_TRACE_MEM_READ) {
        if (t.high_read && e.target >= 0x0E000000u) {
            std::fprintf(stderr, "runtime_trace: high mem-read abort pc=0x%08X addr=0x%08X value=0x%08X width=%u\n",
                         e.pc, e.target, e.value, e.aux);
            dump_and_abort(160);
        }
    } else if (e.kind == RUNTIME_TRACE_BRANCH) {
        if (t.after_branches_on) {
            // Tested before counting, so a setting of 3 lets three branches pass and aborts on the
            // fourth, and 0 aborts on the first.
            if (t.branches_seen >= t.after_branches) {
                std::fprintf(stderr, "runtime_trace: branch abort at pc=0x%08X target=0x%08X\n", e.pc, e.target);
                dump_and_abort(96);
            }
            ++t.branches_seen;
        }
        if (t.branch_pc_on && e.pc == t.branch_pc) {
            std::fprintf(stderr, "runtime_trace: branch-pc abort at pc=0x%08X target=0x%08X\n", e.pc, e.target);
            dump_and_abort(160);
        }
    }
}

// Closes f and reports whether every write and the close succeeded.
bool finish_file(FILE* f, bool ok) {
    // The stream's error flag is sticky, so one check here covers every earlier print. The close
    // must be checked too, because it flushes buffered data and a full disk may show up only then.
    // The stream is closed on either result and must not be used afterwards.
    if (std::ferror(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

// Returns zeroed memory, or null on failure, which callers must check. No constructor runs, so T
// has to be a plain struct.
template <typename T>
T* alloc_ring(uint32_t n) {
    return static_cast<T*>(std::calloc(n, sizeof(T)));
}

}  // namespace

extern "C" {

const char* runtime_trace_kind_name(uint32_t kind) {
    switch (kind) {
        case RUNTIME_TRACE_DISPATCH: return "dispatch";
        case RUNTIME_TRACE_EXCHANGE: return "exchange";
        case RUNTIME_TRACE_SWI: return "swi";
        case RUNTIME_TRACE_MEM_WRITE: return "mem_w";
        case RUNTIME_TRACE_BRANCH: return "branch";
        case RUNTIME_TRACE_IRQ: return "irq";
        case RUNTIME_TRACE_CALL: return "call";
        case RUNTIME_TRACE_MEM_READ: return "mem_r";
        default: return "unknown";
    }
}

void runtime_trace_reset(void) {
    g_trace_write = g_trace_count = g_trace_seq = 0;
    g_runtime_cycles = 0;
    g_runtime_trace_enabled = trace_switch_on() ? 1 : 0;
    // A failed snapshot allocation outranks the environment switch, which keeps the hook off for
    // good.
    g_runtime_insn_trace = (!g_fp_failed && env_switch_on("PELMARINE_INSN_TRACE")) ? 1 : 0;
    runtime_fp_reset();
    runtime_refresh_fast_gate();  // both traces close the gates of translated code's fast paths
}

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t target, uint32_t value, uint32_t aux) {
    if (!g_runtime_trace_enabled) return;
    // Takes the slot at the write index, replacing the oldest entry when the ring is full.
    // Registers are read from the CPU state at the moment of the call, so the caller decides
    // whether they show the state before or after the traced operation.
    RuntimeTraceEntry& e = g_trace[g_trace_write];
    g_trace_write = (g_trace_write + 1) % kRuntimeTraceCapacity;
    e.seq = ++g_trace_seq;
    e.cycles = g_runtime_cycles;
    e.kind = kind;
    e.pc = pc;
    e.cpsr = g_cpu.cpsr;
    e.target = target;
    e.value = value;
    e.aux = aux;
    e.r0 = g_cpu.R[0];
    e.r1 = g_cpu.R[1];
    e.r2 = g_cpu.R[2];
    e.r3 = g_cpu.R[3];
    e.r4 = g_cpu.R[4];
    e.r5 = g_cpu.R[5];
    e.r12 = g_cpu.R[12];
    e.sp = g_cpu.R[13];
    e.lr = g_cpu.R[14];
    if (g_trace_count < kRuntimeTraceCapacity) ++g_trace_count;
    // Has to come last: a trigger dumps the ring, and the write index and count must already
    // include this entry.
    check_triggers(e);
}

uint32_t runtime_trace_copy_recent(RuntimeTraceEntry* out, uint32_t capacity) {
    if (!out || capacity == 0 || !g_runtime_trace_enabled) return 0;
    const uint32_t n = capacity < g_trace_count ? capacity : g_trace_count;
    // Start of the newest n entries. The capacity is added before subtracting to keep the unsigned
    // sum from going below zero: with a write index of 2 and n of 5 the walk starts 3 slots before
    // the end of the array, wraps, and finishes at slot 1.
    uint32_t idx = (g_trace_write + kRuntimeTraceCapacity - n) % kRuntimeTraceCapacity;
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = g_trace[idx];
        idx = (idx + 1) % kRuntimeTraceCapacity;
    }
    return n;
}

void runtime_trace_dump_recent(uint32_t n) {
    // Without this clamp the walk would print slots that were never filled. Zero events still
    // print the header line.
    if (n > g_trace_count) n = g_trace_count;
    std::fprintf(stderr, "runtime_trace: last %u event(s)\n", n);
    uint32_t idx = (g_trace_write + kRuntimeTraceCapacity - n) % kRuntimeTraceCapacity;
    for (uint32_t i = 0; i < n; ++i) {
        const RuntimeTraceEntry& e = g_trace[idx];
        idx = (idx + 1) % kRuntimeTraceCapacity;
        char ps[160], as[160];
        code_symbol(e.pc, ps, sizeof ps);
        data_symbol(e.target, as, sizeof as);
        std::fprintf(stderr,
                     "  #%u %-8s pc=0x%08X%s cpsr=0x%08X addr=0x%08X%s value=0x%08X aux=0x%X r0=0x%08X "
                     "r1=0x%08X r2=0x%08X r3=0x%08X r4=0x%08X r5=0x%08X r12=0x%08X sp=0x%08X lr=0x%08X\n",
                     e.seq, runtime_trace_kind_name(e.kind), e.pc, ps, e.cpsr, e.target, as, e.value, e.aux, e.r0, e.r1,
                     e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
    }
    std::fflush(stderr);
}

// ---- Fingerprints ----------------------------------------------------------------------------

void runtime_insn_fp(void) {
    // Counting comes before the buffer check, so a step that is only counted allocates nothing and
    // leaves the recorded snapshots untouched.
    if (g_insn_counting) {
        ++g_insn_counted;
        if (!g_insn_trace_before_count) return;
    }
    if (!g_fp) {
        if (!g_fp_failed) g_fp = alloc_ring<RuntimeFingerprintEntry>(kRuntimeFpCapacity);
        if (!g_fp) {
            g_fp_failed = true;
            // Switches off the hook's own flag, since there is nowhere to record to.
            g_runtime_insn_trace = 0;
            return;
        }
    }
    RuntimeFingerprintEntry& e = g_fp[g_fp_write];
    g_fp_write = (g_fp_write + 1) % kRuntimeFpCapacity;
    e.cycles = g_runtime_cycles;
    e.pc = g_cpu.R[15];
    e.cpsr = g_cpu.cpsr;
    std::memcpy(e.r, g_cpu.R, sizeof e.r);
    if (g_fp_count < kRuntimeFpCapacity) ++g_fp_count;
}

// Forgets the entries but keeps the buffer for reuse.
void runtime_fp_reset(void) { g_fp_write = g_fp_count = 0; }

uint32_t runtime_fp_count(void) { return g_fp_count; }

// Index of the oldest of the newest n snapshots; n must not exceed the stored count.
static uint32_t fp_oldest_index(uint32_t n) { return (g_fp_write + kRuntimeFpCapacity - n) % kRuntimeFpCapacity; }

}  // extern "C"

// Serializes the snapshots, oldest first, and returns how many there are. With nothing recorded it
// returns 0 and leaves the output vector unchanged.
uint64_t runtime_fp_image(std::vector<uint8_t>* out) {
    if (!out || !g_fp || g_fp_count == 0) return 0;
    const uint64_t count = g_fp_count;
    // Bytes per record: 8 for cycles, 4 for pc, 4 for cpsr and 16 registers of 4 make 80. The
    // buffer is sized from this and the writer below does no bounds check, so a change to the
    // fields must change this number too.
    constexpr size_t kRecord = 80;
    out->assign(16 + kRecord * count, 0);
    uint8_t* p = out->data();
    // Writes the low byte first whatever the host's byte order: 0x1234 in 4 bytes becomes 34 12 00
    // 00. Together with the four tag bytes, the record size and the count fill the 16-byte header.
    auto put = [&p](uint64_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) *p++ = static_cast<uint8_t>(v >> (8 * b));
    };
    *p++ = 'G';
    *p++ = 'F';
    *p++ = 'P';
    *p++ = '1';
    put(sizeof(RuntimeFingerprintEntry), 4);
    put(count, 8);
    uint32_t idx = fp_oldest_index(g_fp_count);
    for (uint32_t i = 0; i < g_fp_count; ++i) {
        const RuntimeFingerprintEntry& e = g_fp[idx];
        idx = (idx + 1) % kRuntimeFpCapacity;
        put(e.cycles, 8);
        put(e.pc, 4);
        put(e.cpsr, 4);
        for (uint32_t r : e.r) put(r, 4);
    }
    return count;
}

// A result of 0 means either nothing recorded or a failed write; the error text is set only for
// the failure.
uint64_t runtime_fp_write_file(const std::string& path, std::string* error) {
    // The shared writer leaves a device or FIFO named here as it is and reports failure.
    std::vector<uint8_t> image;
    const uint64_t count = runtime_fp_image(&image);
    if (count == 0) return 0;
    const pelmarine::platform::ReplaceResult r =
        pelmarine::platform::replace_file(path, image.data(), image.size(), false);
    if (r.failed == pelmarine::platform::ReplaceStep::none) return count;
    if (error) *error = r.reason();
    return 0;
}

extern "C" {

uint64_t runtime_fp_save_file(const char* path) {
    if (!path) return 0;
    std::string error;
    return runtime_fp_write_file(path, &error);
}

// Begin and end must come in pairs: a second begin would save the forced 1 as the earlier setting,
// and recording would stay on after the end.
void runtime_insn_count_begin(void) {
    g_insn_trace_before_count = g_runtime_insn_trace;
    g_insn_counted = 0;
    g_insn_counting = true;
    g_runtime_insn_trace = 1;
    // The gates depend on the switch, so they are refreshed after it changes, here and at the end
    // of the count.
    runtime_refresh_fast_gate();
}

uint64_t runtime_insn_count_end(void) {
    g_insn_counting = false;
    g_runtime_insn_trace = g_fp_failed ? 0 : g_insn_trace_before_count;
    runtime_refresh_fast_gate();
    return g_insn_counted;
}

uint32_t runtime_fp_save_tail_csv(const char* path, uint32_t n) {
    if (!path || !g_fp || g_fp_count == 0) return 0;
    // Zero asks for everything, and larger requests are cut to what is stored. The idx column
    // starts at 0 for the first row written, not for the oldest snapshot in the ring.
    if (n == 0 || n > g_fp_count) n = g_fp_count;
    FILE* f = std::fopen(path, "w");
    if (!f) return 0;
    std::fputs("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n", f);
    uint32_t idx = fp_oldest_index(n);
    for (uint32_t i = 0; i < n; ++i) {
        const RuntimeFingerprintEntry& e = g_fp[idx];
        idx = (idx + 1) % kRuntimeFpCapacity;
        std::fprintf(f, "%u,%llu,0x%08X,0x%08X", i, static_cast<unsigned long long>(e.cycles), e.pc, e.cpsr);
        for (int r = 0; r < 16; ++r) std::fprintf(f, ",0x%08X", e.r[r]);
        std::fputc('\n', f);
    }
    return finish_file(f, true) ? n : 0;
}

// Collects the cycle stamps of snapshots at one pc, oldest first, stopping after n: hits at cycles
// 10, 50 and 90 with n of 2 give 10 and 50. The output array needs room for n values.
uint32_t runtime_fp_query_pc(uint32_t pc, uint32_t n, uint64_t* out) {
    if (!out || !g_fp || n == 0) return 0;
    uint32_t found = 0;
    uint32_t idx = fp_oldest_index(g_fp_count);
    for (uint32_t i = 0; i < g_fp_count && found < n; ++i) {
        const RuntimeFingerprintEntry& e = g_fp[idx];
        idx = (idx + 1) % kRuntimeFpCapacity;
        if (e.pc == pc) out[found++] = e.cycles;
    }
    return found;
}

// ---- IRQ and SWI logs ------------------------------------------------------------------------

uint32_t runtime_irq_log_record(uint32_t sources, uint32_t ret, uint32_t cpsr) {
    // Allocation is tried once; after a failure each call returns 0 and records nothing.
    if (!g_irq_log && !g_irq_log_failed) {
        g_irq_log = alloc_ring<RuntimeIrqLogEntry>(kRuntimeLogCapacity);
        g_irq_log_failed = g_irq_log == nullptr;
    }
    if (!g_irq_log) return 0;
    RuntimeIrqLogEntry& e = g_irq_log[g_irq_log_write];
    g_irq_log_write = (g_irq_log_write + 1) % kRuntimeLogCapacity;
    e.cycles = g_runtime_cycles;
    e.sources = sources;
    e.ret = ret;
    e.cpsr = cpsr;
    // Taken from a global rather than a parameter, so it must be set before the interrupt is
    // logged.
    e.from_halt = g_runtime_irq_from_halt;
    if (g_irq_log_count < kRuntimeLogCapacity) ++g_irq_log_count;
    // The number of entries held, which stays at the capacity once the ring is full, so it cannot
    // serve as a unique id.
    return g_irq_log_count;
}

uint32_t runtime_irq_log_count(void) { return g_irq_log_count; }

uint32_t runtime_irq_log_copy_recent(RuntimeIrqLogEntry* out, uint32_t capacity) {
    if (!out || !g_irq_log || capacity == 0) return 0;
    const uint32_t n = capacity < g_irq_log_count ? capacity : g_irq_log_count;
    uint32_t idx = (g_irq_log_write + kRuntimeLogCapacity - n) % kRuntimeLogCapacity;
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = g_irq_log[idx];
        idx = (idx + 1) % kRuntimeLogCapacity;
    }
    return n;
}

uint32_t runtime_irq_log_save_file(const char* path) {
    if (!path || !g_irq_log || g_irq_log_count == 0) return 0;
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    // The seq column is the row number in this file; after the ring has wrapped, row 0 is the
    // oldest entry still held, not the first interrupt.
    std::fputs("seq,cycles,src,ret,cpsr,from_halt\n", f);
    uint32_t idx = (g_irq_log_write + kRuntimeLogCapacity - g_irq_log_count) % kRuntimeLogCapacity;
    for (uint32_t i = 0; i < g_irq_log_count; ++i) {
        const RuntimeIrqLogEntry& e = g_irq_log[idx];
        idx = (idx + 1) % kRuntimeLogCapacity;
        std::fprintf(f, "%u,%llu,0x%04x,0x%08x,0x%08x,%u\n", i, static_cast<unsigned long long>(e.cycles), e.sources,
                     e.ret, e.cpsr, e.from_halt);
    }
    return finish_file(f, true) ? g_irq_log_count : 0;
}

uint32_t runtime_swi_log_record(uint32_t comment, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t lr,
                                uint32_t iwflags) {
    // The environment is read on the first SWI only; later changes to the variable have no effect.
    if (g_swi_log_state < 0) g_swi_log_state = env_set("PELMARINE_SWI_LOG") ? 1 : 0;
    if (g_swi_log_state == 0) return 0;
    if (!g_swi_log) {
        g_swi_log = alloc_ring<RuntimeSwiLogEntry>(kRuntimeLogCapacity);
        if (!g_swi_log) {
            // Failure is stored as "off", so later calls leave at the check above without trying
            // again.
            g_swi_log_state = 0;
            return 0;
        }
    }
    RuntimeSwiLogEntry& e = g_swi_log[g_swi_log_write];
    g_swi_log_write = (g_swi_log_write + 1) % kRuntimeLogCapacity;
    // Filled by position, so the order here must follow the field order of the struct.
    e = RuntimeSwiLogEntry{g_runtime_cycles, comment, ret, r0, r1, r2, lr, iwflags};
    if (g_swi_log_count < kRuntimeLogCapacity) ++g_swi_log_count;
    return g_swi_log_count;
}

uint32_t runtime_swi_log_count(void) { return g_swi_log_count; }

uint32_t runtime_swi_log_save_file(const char* path) {
    if (!path || !g_swi_log || g_swi_log_count == 0) return 0;
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    std::fputs("seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n", f);
    uint32_t idx = (g_swi_log_write + kRuntimeLogCapacity - g_swi_log_count) % kRuntimeLogCapacity;
    for (uint32_t i = 0; i < g_swi_log_count; ++i) {
        const RuntimeSwiLogEntry& e = g_swi_log[idx];
        idx = (idx + 1) % kRuntimeLogCapacity;
        std::fprintf(f, "%u,%llu,%u,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x\n", i,
                     static_cast<unsigned long long>(e.cycles), e.comment, e.ret, e.r0, e.r1, e.r2, e.lr, e.iwflags);
    }
    // Returns the row count only if the whole file reached the disk layer without error; on 0 a
    // partial file may remain at the path.
    return finish_file(f, true) ? g_swi_log_count : 0;
}

}  // extern "C"
