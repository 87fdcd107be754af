// Debug commands that read the runtime's and the machine's diagnostic rings.
#include <vector>

#include "debug/debug_commands.h"
#include "gba/bus/io_capture.h"
#include "runtime/trace.h"

namespace pelmarine::debug {

// Each command turns one request line into a JSON reply, built in the same order: settle the entry
// count, size a local vector to it, have a ring copy entries into that vector, then append a
// header and the entries. The rings belong to the runtime and the bus capture; the handlers keep
// nothing between calls. A count of zero skips the ring call and yields an empty entries array.
void cmd_runtime_trace(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply) {
    if (!ctx.trace_copy) return emit_error(reply, "runtime trace unavailable");
    const uint64_t count = read_count(line, {"\"max\"", "\"count\""}, 128, kRuntimeTraceCapacity);
    std::vector<RuntimeTraceEntry> entries(count);
    const uint32_t n = count ? ctx.trace_copy(entries.data(), static_cast<uint32_t>(count)) : 0;
    appendf(reply, "{\"ok\":true,\"enabled\":%s,\"count\":%u,\"entries\":[", g_runtime_trace_enabled ? "true" : "false",
            n);
    // Both bounds matter: entries holds count elements, so a callback that reports more than it
    // was asked for cannot push the loop past the vector.
    for (uint32_t i = 0; i < n && i < count; ++i) {
        const RuntimeTraceEntry& e = entries[i];
        // The reply's names differ from the struct's in three places: addr comes from target, r13
        // from sp and r14 from lr.
        appendf(reply,
                "%s{\"seq\":%u,\"cycles\":%llu,\"kind\":%u,\"pc\":%u,\"cpsr\":%u,\"addr\":%u,\"value\":%u,"
                "\"aux\":%u,\"r0\":%u,\"r1\":%u,\"r2\":%u,\"r3\":%u,\"r4\":%u,\"r5\":%u,\"r12\":%u,\"r13\":%u,"
                "\"r14\":%u}",
                i ? "," : "", e.seq, static_cast<unsigned long long>(e.cycles), e.kind, e.pc, e.cpsr, e.target, e.value,
                e.aux, e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
    }
    reply += "]}";
}

// Lists cycle stamps recorded for one pc. The pc is mandatory, and armed reports
// g_runtime_insn_trace, so a client can tell an empty list from a trace that is switched off.
void cmd_cyc_anchor(std::string_view line, std::string& reply) {
    uint64_t pc = 0;
    if (!extract_uint(line, "\"pc\"", pc)) return emit_error(reply, "missing pc");
    const uint64_t count = read_count(line, {"\"hits\"", "\"count\"", "\"max\""}, 256, 65536);
    std::vector<uint64_t> cycles(count);
    const uint32_t n =
        count ? runtime_fp_query_pc(static_cast<uint32_t>(pc), static_cast<uint32_t>(count), cycles.data()) : 0;
    appendf(reply, "{\"ok\":true,\"pc\":%llu,\"armed\":%u,\"fp_count\":%u,\"count\":%u,\"cyc\":[",
            static_cast<unsigned long long>(pc), g_runtime_insn_trace ? 1u : 0u, runtime_fp_count(), n);
    for (uint32_t i = 0; i < n; ++i) appendf(reply, "%s%llu", i ? "," : "", static_cast<unsigned long long>(cycles[i]));
    reply += "]}";
}

void cmd_irq_cap(std::string_view line, std::string& reply) {
    const uint64_t count = read_count(line, {"\"count\"", "\"max\""}, 256, 65536);
    std::vector<RuntimeIrqLogEntry> entries(count);
    const uint32_t n = count ? runtime_irq_log_copy_recent(entries.data(), static_cast<uint32_t>(count)) : 0;
    appendf(reply, "{\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", runtime_irq_log_count(), n);
    for (uint32_t i = 0; i < n; ++i) {
        const RuntimeIrqLogEntry& e = entries[i];
        appendf(reply, "%s{\"cycle\":%llu,\"src\":%u,\"ret\":%u,\"cpsr\":%u,\"from_halt\":%u}", i ? "," : "",
                static_cast<unsigned long long>(e.cycles), e.sources, e.ret, e.cpsr, e.from_halt);
    }
    reply += "]}";
}

// Pages through the I/O capture by absolute entry index. Without a start the reply covers the
// newest entries: with total 10000 and count 4096 it begins at 5904. When count reaches or exceeds
// total, the subtraction would give zero or wrap, so the oldest index is used instead.
void cmd_mmio_cap(std::string_view line, std::string& reply) {
    const uint64_t count = read_count(line, {"\"count\"", "\"max\""}, 4096, 65536);
    const uint64_t total = gba::gba_mmio_cap_total();
    const uint64_t oldest = gba::gba_mmio_cap_oldest();
    uint64_t start = count < total ? total - count : oldest;
    // The result is ignored because start is optional, unlike pc in cmd_cyc_anchor.
    extract_uint(line, "\"start\"", start);
    std::vector<gba::MmioCapEntry> entries(count);
    // Seeded with start so that the reply still carries an index when count is zero and the query
    // is skipped.
    uint64_t first = start;
    const uint64_t n = count ? gba::gba_mmio_cap_query(start, count, entries.data(), first) : 0;
    appendf(reply,
            "{\"ok\":true,\"enabled\":%s,\"total\":%llu,\"oldest\":%llu,\"first\":%llu,\"count\":%llu,\"entries\":[",
            gba::gba_mmio_cap_enabled() ? "true" : "false", static_cast<unsigned long long>(total),
            static_cast<unsigned long long>(oldest), static_cast<unsigned long long>(first),
            static_cast<unsigned long long>(n));
    for (uint64_t i = 0; i < n; ++i) {
        const gba::MmioCapEntry& e = entries[i];
        appendf(reply, "%s{\"cycle\":%llu,\"addr\":%llu,\"value\":%llu,\"size\":%u,\"pc\":%llu}", i ? "," : "",
                static_cast<unsigned long long>(e.cycle), static_cast<unsigned long long>(e.address),
                static_cast<unsigned long long>(e.value), e.size, static_cast<unsigned long long>(e.pc));
    }
    reply += "]}";
}

}  // namespace pelmarine::debug
