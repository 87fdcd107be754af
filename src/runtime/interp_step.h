// Interpreted guest instructions run in place on translated code's processor record
// (ArmCpuState), so that the interpreter bridge and forced interpretation hand nothing back and
// forth per instruction. The status word keeps only the flags, T and the mode whenever an
// instruction writes it whole, as the copy through the interpreter's own record did.
#pragma once

#include <cstdint>

#include "armv4t/bus.h"
#include "armv4t/instr.h"
#include "armv4t/interpreter.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime_arm.h"

namespace gba {
class GbaBus;
}

namespace pelmarine {

// The bus of interpreted guest code: every access goes through the runtime's entry points.
class ForceInterpBus final : public armv4t::Bus {
public:
    explicit ForceInterpBus(gba::GbaBus* bus) : bus_(bus) {}
    uint8_t read8(uint32_t a) override { return static_cast<uint8_t>(bus_read_u8(a)); }
    uint16_t read16(uint32_t a) override { return static_cast<uint16_t>(bus_read_u16(a)); }
    uint32_t read32(uint32_t a) override { return bus_read_u32(a); }
    void write8(uint32_t a, uint8_t v) override { bus_write_u8(a, v); }
    void write16(uint32_t a, uint16_t v) override { bus_write_u16(a, v); }
    void write32(uint32_t a, uint32_t v) override { bus_write_u32(a, v); }
    uint32_t access_cycles(uint32_t a, uint8_t w, bool seq) const override;

private:
    gba::GbaBus* bus_;
};

// armv4t::Interpreter::step on `cpu` itself.
armv4t::StepStatus step_in_place(ArmCpuState& cpu, armv4t::Bus& bus, const armv4t::Instr& in, uint32_t* cycles);
armv4t::StepStatus step_in_place(ArmCpuState& cpu, ForceInterpBus& bus, const armv4t::Instr& in, uint32_t* cycles);

}  // namespace pelmarine
