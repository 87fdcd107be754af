// Guest programs that drive the bus and the I/O registers from ARM and Thumb code (mirrors, DMA,
// timers, interrupts through the BIOS's IRQ vector, HALT, IF acknowledge, keypad, the VRAM window
// in each display mode, the VBlank flag, HALTCNT and POSTFLG, the video-capture DMA), run by the
// reference interpreter over the whole machine with the free BIOS serving their BIOS calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "fixture/machine_fixture.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* kFreeBiosSha1 = "2e41f9d30ecdf1c4540edf89ac16f49bf327edb7";

struct GuestResult {
    bool parked = false;  // reached a branch to itself
    uint32_t r12 = 0;
    uint32_t irqs = 0;
    std::string stop;
};

// Interprets from the cartridge entry in the state the BIOS start-up leaves (System mode, the
// usual stacks); enters IRQs between instructions as the CPU does and sleeps through HALT until
// an enabled request (IME does not matter for waking). The runtime's CPU record carries the pc of
// each instruction: it is where the machine sees the guest stand.
GuestResult run_guest(pelmarine::test::MachineFixture& m, uint64_t max_steps) {
    armv4t::CPUState cpu;
    armv4t::set_psr_word(cpu.cpsr, 0x1F);
    cpu.r[13] = 0x03007F00;
    cpu.banked_r13[2] = 0x03007FA0;
    cpu.banked_r13[3] = 0x03007FE0;
    cpu.r[15] = 0x08000000;
    GuestResult res;
    gba::GbaIo& io = m.bus->io;
    for (uint64_t steps = 0; steps < max_steps; ++steps) {
        if (io.ie() & io.if_reg()) io.halted = 0;
        if (io.halted) {
            pelmarine::runtime_tick_devices(64);
            continue;
        }
        if (io.irq_pending() && !cpu.cpsr.I) {
            armv4t::Interpreter::enter_irq(cpu, cpu.r[15]);  // the handler returns to r15
            ++res.irqs;
        }
        const uint32_t pc = cpu.r[15];
        g_cpu.R[15] = pc;
        m.bus->access_pc = pc;
        m.bus->access_thumb = cpu.thumb ? 1 : 0;
        m.bus->bios_readable = pc < 0x4000 ? 1 : 0;
        const armv4t::Instr in = cpu.thumb ? armv4t::ThumbDecoder::decode(m.bus->read16(pc), pc)
                                           : armv4t::ArmDecoder::decode(m.bus->read32(pc), pc);
        uint32_t cycles = 1;
        const armv4t::StepStatus st = armv4t::Interpreter::step(cpu, *m.bus, in, &cycles);
        if (st == armv4t::StepStatus::Swi) {
            armv4t::Interpreter::enter_swi(cpu, pc + (cpu.thumb ? 2 : 4), false);
        } else if (st == armv4t::StepStatus::Undefined || st == armv4t::StepStatus::NotImplemented) {
            res.stop = std::string(armv4t::step_status_name(st)) + " at " + std::to_string(pc);
            return res;
        }
        if (st == armv4t::StepStatus::Branch && cpu.r[15] == pc) {
            res.parked = true;
            res.r12 = cpu.r[12];
            return res;
        }
        pelmarine::runtime_tick_devices(cycles ? cycles : 1);
        const uint32_t stall = io.dma.stall_cycles;
        io.dma.stall_cycles = 0;
        if (stall) pelmarine::runtime_tick_devices(stall);
    }
    res.stop = "step limit at pc " + std::to_string(cpu.r[15]) + (io.halted ? ", halted" : "");
    return res;
}

GuestResult run_cartridge(const std::string& path) {
    pelmarine::test::MachineFixture m;
    EXPECT_TRUE(m.load_cartridge(path)) << path;
    EXPECT_TRUE(m.load_bios(pelmarine::test::testdata_path("bios/free_bios.bin"), kFreeBiosSha1));
    m.start_at_reset();
    return run_guest(m, 20'000'000);
}

TEST(BusGuest, MachineProgramPasses) {
    PELMARINE_NEEDS_TESTDATA();
    const GuestResult r = run_cartridge(std::string(PELMARINE_GUEST_DIR) + "/bus_machine.gba");
    ASSERT_TRUE(r.parked) << r.stop;
    EXPECT_EQ(r.r12, 0u) << "first failed check";
    EXPECT_GE(r.irqs, 1u);
}

TEST(BusGuest, ConsoleRulesProgramsPass) {
    PELMARINE_NEEDS_TESTDATA();
    for (const char* name : {"bus_vram_window_arm", "bus_vram_window_thumb", "bus_dispstat_lines", "bus_haltcnt_arm",
                             "bus_haltcnt_thumb", "dma_capture"}) {
        SCOPED_TRACE(name);
        const GuestResult r = run_cartridge(std::string(PELMARINE_GUEST_DIR) + "/" + name + ".gba");
        ASSERT_TRUE(r.parked) << r.stop;
        EXPECT_EQ(r.r12, 0u) << "first failed check";
    }
}

}  // namespace
