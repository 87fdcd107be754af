/*
 * Both directions copy whole register arrays by value, live and banked alike, so neither state
 * points into the other and no bank switch is needed.
 */
#include "runtime/cpu_bridge.h"

#include <cstring>

namespace pelmarine {

void load_arm_cpu_into_interp(const ArmCpuState& src, armv4t::CPUState& dst) {
    std::memcpy(dst.r, src.R, sizeof dst.r);
    armv4t::set_psr_word(dst.cpsr, src.cpsr);
    // Taken from the T flag just unpacked, so it must follow set_psr_word; earlier it would read
    // the T left in dst.
    dst.thumb = dst.cpsr.T != 0;
    std::memcpy(dst.banked_r13, src.banked_r13, sizeof dst.banked_r13);
    std::memcpy(dst.banked_r14, src.banked_r14, sizeof dst.banked_r14);
    std::memcpy(dst.spsr, src.spsr, sizeof dst.spsr);
    std::memcpy(dst.usr_r8_r12, src.usr_r8_r12, sizeof dst.usr_r8_r12);
    std::memcpy(dst.fiq_r8_r12, src.fiq_r8_r12, sizeof dst.fiq_r8_r12);
}

void store_interp_into_arm_cpu(const armv4t::CPUState& src, ArmCpuState& dst) {
    std::memcpy(dst.R, src.r, sizeof dst.R);
    // src.thumb is not read, so a state change made only there would not reach dst.
    dst.cpsr = armv4t::psr_word(src.cpsr);
    std::memcpy(dst.banked_r13, src.banked_r13, sizeof dst.banked_r13);
    std::memcpy(dst.banked_r14, src.banked_r14, sizeof dst.banked_r14);
    std::memcpy(dst.spsr, src.spsr, sizeof dst.spsr);
    std::memcpy(dst.usr_r8_r12, src.usr_r8_r12, sizeof dst.usr_r8_r12);
    std::memcpy(dst.fiq_r8_r12, src.fiq_r8_r12, sizeof dst.fiq_r8_r12);
}

}  // namespace pelmarine
