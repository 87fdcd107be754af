// Dispatch misses. The interpreter bridge needs the console bus, which this build does not link
// yet: a miss is reported and stops the process.
#include <cstdio>
#include <cstdlib>

#include "runtime/runtime.h"
#include "runtime/trace.h"

extern "C" {

int runtime_bridge_interpret(uint32_t pc, uint32_t, uint32_t, uint64_t) {
    std::fprintf(stderr, "runtime_arm: bridge interpret for pc=0x%08X with no active bus — cannot bridge.\n",
                 pc);
    runtime_trace_dump_recent(96);
    std::abort();
}

int runtime_dispatch_miss(uint32_t target) {
    return runtime_bridge_interpret(target & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1u : 0u, 0, 0);
}

}  // extern "C"

extern "C" {
void runtime_force_interp_step(void) {
    std::fprintf(stderr, "runtime_arm: forced interpretation needs the interpreter bridge, not linked yet.\n");
    runtime_trace_dump_recent(96);
    std::abort();
}
void runtime_unimplemented_op(const char* what, uint32_t pc) {
    std::fprintf(stderr,
                 "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss — NOT self-healed). "
                 "Add the lowering in src/armv4t/arm_codegen.\n",
                 what ? what : "(null)", pc);
    runtime_trace_dump_recent(96);
    std::abort();
}
}
