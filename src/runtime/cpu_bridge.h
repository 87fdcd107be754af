// Copies the guest processor between translated code's record (ArmCpuState) and the reference
// interpreter's CPUState. Both keep the same banking convention, so the copy is field for field
// in every mode; only the CPSR changes form.
#pragma once

#include "armv4t/interpreter.h"
#include "runtime/cpu_state.h"

namespace pelmarine {

// Fills the interpreter state from `src`; cpsr bits 27:8 are dropped, the packed spare bits kept.
void load_arm_cpu_into_interp(const ArmCpuState& src, armv4t::CPUState& dst);

// Writes the interpreter state back; cpsr is rebuilt from the flags and the mode only.
void store_interp_into_arm_cpu(const armv4t::CPUState& src, ArmCpuState& dst);

}  // namespace pelmarine
