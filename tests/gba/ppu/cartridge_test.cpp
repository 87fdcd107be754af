// Public test cartridges end by drawing their result text into a mode-4 bitmap. The cartridge runs
// on the reference interpreter over the whole machine (bus, I/O, DMA, timers, the device ticker
// and the picture processor; the free BIOS serves its division call), and the picture processor's
// latched final frame must show the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "fixture/machine_fixture.h"
#include "fixture/result_text.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* kFreeBiosSha1 = "2e41f9d30ecdf1c4540edf89ac16f49bf327edb7";

struct CartRun {
    bool idle = false;
    uint32_t r12 = 0;
    std::string stop;
};

// Runs from the cartridge entry (as after the boot code: System mode, the usual stacks) until the
// program parks in a branch to itself, then lets two more frames latch.
CartRun run_cartridge(pelmarine::test::MachineFixture& m) {
    armv4t::CPUState cpu;
    armv4t::set_psr_word(cpu.cpsr, 0x1F);
    cpu.r[13] = 0x03007F00;
    cpu.banked_r13[2] = 0x03007FA0;
    cpu.banked_r13[3] = 0x03007FE0;
    cpu.r[15] = 0x08000000;
    // The BIOS start-up leaves the affine background parameters at the identity.
    for (uint32_t off : {0x20u, 0x26u, 0x30u, 0x36u}) m.bus->io.regs[off + 1] = 0x01;
    CartRun run;
    for (uint64_t steps = 0; steps < 40'000'000; ++steps) {
        const uint32_t pc = cpu.r[15];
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
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s at 0x%08X", armv4t::step_status_name(st), pc);
            run.stop = buf;
            return run;
        } else if (st == armv4t::StepStatus::Branch && cpu.r[15] == pc) {
            run.idle = true;
            run.r12 = cpu.r[12];
            break;
        }
        pelmarine::runtime_tick_devices(cycles ? cycles : 1);
    }
    if (run.idle) pelmarine::runtime_tick_devices(2 * gba::kCyclesPerFrame);
    return run;
}

// Every public cartridge that needs no save chip ends with the same result line (the save-chip
// cartridges run through the whole session, where the chip is attached).
TEST(PpuCartridge, FinalFrameShowsAllTestsPassed) {
    PELMARINE_NEEDS_TESTDATA();
    for (const char* cart : {"arm.gba", "thumb.gba", "memory.gba", "none.gba"}) {
        SCOPED_TRACE(cart);
        pelmarine::test::MachineFixture m;
        ASSERT_TRUE(m.load_bios(pelmarine::test::testdata_path("bios/free_bios.bin"), kFreeBiosSha1));
        ASSERT_TRUE(m.load_cartridge(pelmarine::test::testdata_path(std::string("gba-tests/") + cart)));
        m.start_at_reset();
        const CartRun run = run_cartridge(m);
        ASSERT_TRUE(run.idle) << run.stop;
        EXPECT_EQ(run.r12, 0u);
        ASSERT_EQ(m.ppu->latched, 1);
        EXPECT_EQ((m.bus->io.regs[0] | m.bus->io.regs[1] << 8) & 7, 4);  // bitmap mode 4
        const pelmarine::test::ResultText text = pelmarine::test::read_result_text(m.ppu->front_buffer.data(), 240);
        EXPECT_TRUE(text.two_colours);
        EXPECT_EQ(text.rows, pelmarine::test::kAllTestsPassedGlyphs);
        if (text.rows != pelmarine::test::kAllTestsPassedGlyphs)
            for (const std::string& r : text.rows) std::printf("%s\n", r.c_str());
        // One line of text, centred.
        EXPECT_EQ(text.first_col, 57);
        EXPECT_GE(text.first_row, 0);
    }
}

}  // namespace
