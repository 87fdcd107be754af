// Every Thumb halfword and many random ARM words, decoded, printed and executed on random
// states in every mode (the sanitizer build turns any undefined behaviour into a failure).
// Checks the status contract: statuses that report without executing leave the state alone,
// and Next advances r15 by the instruction size. Each step also runs in place on translated
// code's processor record (ArmCpuState), which must end in the same state with the same bus
// traffic, cycles and status.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <string>
#include <vector>

#include "armv4t/ir_text.h"
#include "flat_bus.h"
#include "runtime/cpu_bridge.h"
#include "runtime/interp_step.h"

using namespace armv4t;

namespace {

constexpr uint32_t kModes[] = {kModeUser,  kModeFiq,       kModeIrq,    kModeSupervisor,
                               kModeAbort, kModeUndefined, kModeSystem, 0x00 /* not a mode */};

CPUState random_state(std::mt19937& rng, bool thumb, uint32_t pc) {
    CPUState cpu;
    for (uint32_t& r : cpu.r) r = static_cast<uint32_t>(rng());
    // Keep some registers small so shifts by register cover 0-40 and addresses hit RAM.
    cpu.r[rng() % 15] = rng() % 41;
    cpu.r[rng() % 15] = 0x03000000u + (rng() % 0x8000u);
    for (uint32_t& r : cpu.banked_r13) r = static_cast<uint32_t>(rng());
    for (uint32_t& r : cpu.banked_r14) r = static_cast<uint32_t>(rng());
    for (uint32_t& r : cpu.spsr) r = static_cast<uint32_t>(rng());
    for (uint32_t& r : cpu.usr_r8_r12) r = static_cast<uint32_t>(rng());
    for (uint32_t& r : cpu.fiq_r8_r12) r = static_cast<uint32_t>(rng());
    set_psr_word(cpu.cpsr, static_cast<uint32_t>(rng()));
    cpu.cpsr.mode = kModes[rng() % 8];
    cpu.cpsr.T = thumb;
    cpu.thumb = thumb;
    cpu.r[15] = pc;
    return cpu;
}

bool same_state(const CPUState& a, const CPUState& b) {
    return std::memcmp(a.r, b.r, sizeof a.r) == 0 && psr_word(a.cpsr) == psr_word(b.cpsr) &&
           std::memcmp(a.banked_r13, b.banked_r13, sizeof a.banked_r13) == 0 &&
           std::memcmp(a.banked_r14, b.banked_r14, sizeof a.banked_r14) == 0 &&
           std::memcmp(a.spsr, b.spsr, sizeof a.spsr) == 0 &&
           std::memcmp(a.usr_r8_r12, b.usr_r8_r12, sizeof a.usr_r8_r12) == 0 &&
           std::memcmp(a.fiq_r8_r12, b.fiq_r8_r12, sizeof a.fiq_r8_r12) == 0 && a.thumb == b.thumb;
}

// Reads answer a mix of the address; writes are logged.
class LoggingBus final : public Bus {
public:
    std::vector<uint64_t> log;
    uint8_t read8(uint32_t a) override { return static_cast<uint8_t>(mix(a)); }
    uint16_t read16(uint32_t a) override { return static_cast<uint16_t>(mix(a)); }
    uint32_t read32(uint32_t a) override { return mix(a); }
    void write8(uint32_t a, uint8_t v) override { note(a, v, 1); }
    void write16(uint32_t a, uint16_t v) override { note(a, v, 2); }
    void write32(uint32_t a, uint32_t v) override { note(a, v, 4); }

private:
    static uint32_t mix(uint32_t a) { return (a * 0x9E3779B1u) ^ (a >> 7); }
    void note(uint32_t a, uint32_t v, unsigned w) {
        log.push_back((uint64_t{a} << 32) | v);
        log.push_back(w);
    }
};

// The same step on ArmCpuState, in place, against the one on CPUState.
bool same_on_live_record(const CPUState& before, const Instr& in) {
    CPUState packed = before;
    ArmCpuState live{};
    pelmarine::store_interp_into_arm_cpu(before, live);
    LoggingBus bus_packed, bus_live;
    uint32_t cycles_packed = 0, cycles_live = 0;
    const StepStatus a = Interpreter::step(packed, bus_packed, in, &cycles_packed);
    const StepStatus b = pelmarine::step_in_place(live, bus_live, in, &cycles_live);
    ArmCpuState expected{};
    pelmarine::store_interp_into_arm_cpu(packed, expected);
    return a == b && cycles_packed == cycles_live && bus_packed.log == bus_live.log &&
           std::memcmp(&expected, &live, sizeof live) == 0;
}

void check_step(armv4t_test::FlatBus& bus, CPUState cpu, const Instr& in, unsigned& failures) {
    const CPUState before = cpu;
    const bool live_ok = same_on_live_record(before, in);
    uint32_t cycles = 0;
    const StepStatus status = Interpreter::step(cpu, bus, in, &cycles);
    const std::string text = format_ir(in);
    bool ok = cycles >= 1 && !text.empty();
    switch (status) {
        case StepStatus::Swi:
        case StepStatus::Undefined:
        case StepStatus::NotImplemented: ok = ok && same_state(before, cpu); break;
        case StepStatus::Next: ok = ok && cpu.r[15] == before.r[15] + (in.thumb ? 2u : 4u); break;
        default: break;
    }
    ok = ok && cpu.thumb == (cpu.cpsr.T != 0);
    if (!ok && ++failures <= 10) {
        ADD_FAILURE() << text << " status " << step_status_name(status) << " cycles " << cycles;
    }
    if (!live_ok && ++failures <= 10) ADD_FAILURE() << text << ": differs when run on ArmCpuState";
}

TEST(InterpreterAnyWord, EveryThumbHalfword) {
    std::mt19937 rng(7);
    armv4t_test::FlatBus bus;
    unsigned failures = 0;
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const uint32_t pc = 0x08000000u + ((rng() % 0x1000u) << 1);
        const Instr in = ThumbDecoder::decode(static_cast<uint16_t>(v), pc);
        check_step(bus, random_state(rng, true, pc), in, failures);
    }
    EXPECT_EQ(failures, 0u);
}

TEST(InterpreterAnyWord, RandomArmWords) {
    std::mt19937 rng(11);
    armv4t_test::FlatBus bus;
    unsigned failures = 0;
    for (int i = 0; i < 60000; ++i) {
        uint32_t word = static_cast<uint32_t>(rng());
        if (i % 2) word = (word & 0x0FFFFFFFu) | 0xE0000000u;  // half of them always execute
        const uint32_t pc = 0x08000000u + ((rng() % 0x1000u) << 2);
        const Instr in = ArmDecoder::decode(word, pc);
        check_step(bus, random_state(rng, false, pc), in, failures);
    }
    EXPECT_EQ(failures, 0u);
}

}  // namespace
