// Developer traces of the runtime: the event ring with its abort-on triggers, the per-
// instruction fingerprint ring and its GFP1 file, and the IRQ and SWI logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/runtime_arm.h"

extern "C" {

struct RuntimeTraceEntry {
    uint32_t seq;  // 1 for the first event after a reset
    uint64_t cycles;
    uint32_t kind;
    uint32_t pc;
    uint32_t cpsr;
    uint32_t target;  // target or address
    uint32_t value;
    uint32_t aux;
    uint32_t r0, r1, r2, r3, r4, r5, r12, sp, lr;
};

// One instruction fingerprint, 80 bytes; r[15] repeats pc.
struct RuntimeFingerprintEntry {
    uint64_t cycles;
    uint32_t pc;
    uint32_t cpsr;
    uint32_t r[16];
};
static_assert(sizeof(RuntimeFingerprintEntry) == 80);

struct RuntimeIrqLogEntry {
    uint64_t cycles;
    uint32_t sources;  // IE AND IF
    uint32_t ret;
    uint32_t cpsr;
    uint32_t from_halt;
};

struct RuntimeSwiLogEntry {
    uint64_t cycles;
    uint32_t comment;
    uint32_t ret;
    uint32_t r0, r1, r2, lr;
    uint32_t iwflags;  // the word at 0x03007FF8
};

inline constexpr uint32_t kRuntimeTraceCapacity = 4096;
inline constexpr uint32_t kRuntimeFpCapacity = 8388608;
inline constexpr uint32_t kRuntimeLogCapacity = 131072;

// Kind name as the dump prints it ("unknown" for other kinds).
const char* runtime_trace_kind_name(uint32_t kind);

void runtime_trace_reset(void);
void runtime_trace_dump_recent(uint32_t n);
uint32_t runtime_trace_copy_recent(RuntimeTraceEntry* out, uint32_t capacity);

void runtime_fp_reset(void);
uint32_t runtime_fp_count(void);
// The same image written to path (replacing it whole); the record count, 0 when nothing was
// recorded or the file could not be written.
uint64_t runtime_fp_save_file(const char* path);
uint32_t runtime_fp_save_tail_csv(const char* path, uint32_t n);
uint32_t runtime_fp_query_pc(uint32_t pc, uint32_t n, uint64_t* out);

// Counts the guest instructions run between the two calls, whatever runs them (translated
// routines, the bridge, forced interpretation). Fingerprints are recorded meanwhile only when
// they were on before.
void runtime_insn_count_begin(void);
uint64_t runtime_insn_count_end(void);

uint32_t runtime_irq_log_record(uint32_t sources, uint32_t ret, uint32_t cpsr);
uint32_t runtime_irq_log_save_file(const char* path);
uint32_t runtime_irq_log_count(void);
uint32_t runtime_irq_log_copy_recent(RuntimeIrqLogEntry* out, uint32_t capacity);

uint32_t runtime_swi_log_record(uint32_t comment, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t lr,
                                uint32_t iwflags);
uint32_t runtime_swi_log_save_file(const char* path);
uint32_t runtime_swi_log_count(void);

}  // extern "C"

// The GFP1 file of the fingerprint ring: a 16-byte header ("GFP1", u32 record size, u64 count)
// and the records oldest first. The image replaces *out; returns the record count (0: none).
uint64_t runtime_fp_image(std::vector<uint8_t>* out);
// runtime_fp_save_file that says why a write failed: 0 with the reason in *error (the system's
// text, or "not a regular file"); 0 with *error left empty when nothing was recorded.
uint64_t runtime_fp_write_file(const std::string& path, std::string* error);
