/*
 * Out-of-line step for an armv4t::Bus, forwarded to the shared interpreter core.
 */
#include "runtime/interp_step.h"

namespace pelmarine {

armv4t::StepStatus step_in_place(ArmCpuState& cpu, armv4t::Bus& bus, const armv4t::Instr& in, uint32_t* cycles) {
    return armv4t::step_on(cpu, bus, in, cycles);
}

}  // namespace pelmarine
