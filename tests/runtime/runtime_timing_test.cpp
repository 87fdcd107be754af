// Cycle timing, interrupt delivery, HALT wake, the yield check with present-in-place, the bus
// entry points and idle-loop elision, on a whole machine without a cartridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include "fixture/machine_fixture.h"
#include "gba/bus/serial.h"
#include "runtime_test_util.h"

namespace {

using pelmarine::test::MachineFixture;

int g_handler_runs = 0;

// IRQ vector at 0x18: acknowledges every pending source, then SUBS PC, LR, #4.
void bios_irq_vector() {
    g_runtime_resume_pc = 0;
    ++g_handler_runs;
    bus_write_u16(0x04000202, bus_read_u16(0x04000202));
    runtime_exception_return(g_cpu.R[14] - 4);
}
const DispatchEntry kBios[] = {{0x18, 0, 0, 0, bios_irq_vector}};

uint64_t ppu_position(const gba::GbaPpu& p) {
    return uint64_t{p.line} * gba::kCyclesPerLine + uint64_t{p.dot} * 4 + p.dot_cycles;
}

class TimingTest : public testing::Test {
protected:
    void SetUp() override {
        m.start_at_reset();
        runtime_install_dispatch_tables(nullptr, 0, kBios, std::size(kBios));
        g_cpu.cpsr = 0x1F;  // System, IRQs enabled
        g_cpu.R[15] = 0x08000100;
        g_handler_runs = 0;
    }
    void TearDown() override {
        runtime_reset_dispatch_tables();
        g_runtime_vblank_starts = g_runtime_yielded_vblank_start = 0;
        g_runtime_break_pc = 0;
    }
    void enable_vblank_irq_pending() {
        bus_write_u16(0x04000200, 1);  // IE
        bus_write_u16(0x04000208, 1);  // IME
        m.bus->io.request_irq(1);
    }
    MachineFixture m;
};

TEST_F(TimingTest, BudgetAndPendingArithmetic) {
    g_event_budget = 5;
    g_pending_cycles = 0;
    const uint64_t pos = ppu_position(*m.ppu);
    const uint64_t clock = g_runtime_cycles;
    runtime_tick(3);
    EXPECT_EQ(g_event_budget, 2);
    EXPECT_EQ(g_pending_cycles, 3u);
    EXPECT_EQ(ppu_position(*m.ppu), pos);
    runtime_tick(3);
    EXPECT_EQ(g_pending_cycles, 0u);
    EXPECT_EQ(ppu_position(*m.ppu), pos + 6);
    EXPECT_EQ(g_runtime_cycles, clock + 6);
    EXPECT_GT(g_event_budget, 0);
    runtime_tick(0);
    EXPECT_EQ(g_runtime_cycles, clock + 6);
}

TEST_F(TimingTest, TicksWithoutMachineDoNothing) {
    pelmarine::set_active_ppu(nullptr);
    const uint64_t clock = g_runtime_cycles;
    runtime_tick(100);
    EXPECT_EQ(g_runtime_cycles, clock);
    pelmarine::set_active_bus(nullptr);
    EXPECT_EQ(runtime_mem_cycles(0x08000000, 4, 0), 1u);
    EXPECT_EQ(bus_read_u32(0x03000000), 0u);
    EXPECT_EQ(runtime_should_yield() & 0xFF, 0u);
}

TEST_F(TimingTest, InterruptWaitsForTheIBit) {
    enable_vblank_irq_pending();
    g_cpu.cpsr = 0x1F | CPSR_I_BIT;
    runtime_tick(1);
    EXPECT_EQ(g_handler_runs, 0);
    runtime_msr_cpsr(0x1F, 0x1);
    runtime_tick(1);
    EXPECT_EQ(g_handler_runs, 1);
    EXPECT_EQ(g_cpu.R[15], 0x08000100u);  // the interrupted instruction's successor
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    runtime_tick(1);
    EXPECT_EQ(g_handler_runs, 1);  // acknowledged
}

// The inline tick and yield check of translated code run only while the fast gate is open; each
// way the runtime can come to need its full tick or yield check closes it.
TEST_F(TimingTest, FastGateClosesForEachStateTheFastPathsSkip) {
    struct Case {
        const char* what;
        void (*make)(MachineFixture&);
        void (*undo)(MachineFixture&);
    } cases[] = {
        {"enabled interrupt request",
         [](MachineFixture& f) {
             f.bus->io.request_irq(1);
             bus_write_u16(0x04000200, 1);
         },
         [](MachineFixture&) {
             bus_write_u16(0x04000200, 0);
             bus_write_u16(0x04000202, 0xFFFF);
         }},
        {"HALT",
         [](MachineFixture&) {
             g_cpu.R[15] = 0x0C04;
             bus_write_u8(0x04000301, 0);
         },  // by the BIOS
         [](MachineFixture& f) {
             f.bus->io.halted = 0;
             g_cpu.R[15] = 0x08000100;
             runtime_refresh_fast_gate();
         }},
        {"VBlank not yet yielded", [](MachineFixture&) { runtime_tick(gba::kCyclesPerFrame); },
         [](MachineFixture&) { EXPECT_NE(runtime_should_yield(), 2u); }},
        {"break point",
         [](MachineFixture&) {
             g_runtime_break_pc = 0x08000100;
             (void)runtime_dispatch(0x08000100);
         },
         [](MachineFixture&) {
             g_runtime_break_pc = 0;
             runtime_refresh_fast_gate();
         }},
        {"machine detached", [](MachineFixture&) { pelmarine::set_active_ppu(nullptr); },
         [](MachineFixture& f) { pelmarine::set_active_ppu(f.ppu.get()); }},
    };
    g_cpu.cpsr = 0x1F | CPSR_I_BIT;
    for (const Case& c : cases) {
        runtime_refresh_fast_gate();
        ASSERT_EQ(g_runtime_fast_gate, 0u) << "before " << c.what;
        c.make(m);
        EXPECT_EQ(g_runtime_fast_gate, 1u) << c.what;
        c.undo(m);
        runtime_refresh_fast_gate();
        EXPECT_EQ(g_runtime_fast_gate, 0u) << "after " << c.what;
    }
}

// A run whose members read or write memory tests one word at its start: the run gate closes with
// the fast gate and while a write trace, a read override or a write observer watches memory,
// which the per-instruction forms check themselves (their gate stays open).
TEST_F(TimingTest, RunGateClosesWhileAnythingWatchesMemory) {
    struct Observer : gba::BusWriteObserver {
        bool on_bus_write(uint8_t, uint32_t, uint32_t, uint8_t, uint32_t, uint32_t) override { return false; }
    };
    static Observer observer;
    struct Case {
        const char* what;
        void (*make)(MachineFixture&);
        void (*undo)(MachineFixture&);
        uint32_t fast_gate;  // while it holds
    } cases[] = {
        {"write trace", [](MachineFixture&) { g_runtime_trace_enabled = 1; },
         [](MachineFixture&) { g_runtime_trace_enabled = 0; }, 0u},
        {"read override",
         [](MachineFixture&) {
             g_runtime_bus_read_override = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; };
         },
         [](MachineFixture&) { g_runtime_bus_read_override = nullptr; }, 0u},
        {"write observer", [](MachineFixture& f) { f.bus->write_observer = &observer; },
         [](MachineFixture& f) { f.bus->write_observer = nullptr; }, 0u},
        {"closed fast gate", [](MachineFixture&) { g_runtime_break_pc = 0x08000100; },
         [](MachineFixture&) { g_runtime_break_pc = 0; }, 1u},
    };
    for (const Case& c : cases) {
        runtime_refresh_fast_gate();
        ASSERT_EQ(g_runtime_run_gate, 0u) << "before " << c.what;
        c.make(m);
        runtime_refresh_fast_gate();  // as every entry into translated code does
        EXPECT_EQ(g_runtime_run_gate, 1u) << c.what;
        EXPECT_EQ(g_runtime_fast_gate, c.fast_gate) << c.what;
        c.undo(m);
        runtime_refresh_fast_gate();
        EXPECT_EQ(g_runtime_run_gate, 0u) << "after " << c.what;
    }
}

// The inline tick matches runtime_tick: the clock, the budget and the pending cycles move alike,
// and with the gate closed an interrupt is taken at the same tick.
TEST_F(TimingTest, InlineTickMatchesTheRuntimeTick) {
    g_event_budget = 1000;
    runtime_refresh_fast_gate();
    ASSERT_EQ(g_runtime_fast_gate, 0u);
    const uint64_t clock = g_runtime_cycles;
    const int64_t budget = g_event_budget;
    const uint64_t pending = g_pending_cycles;
    pm_tick(3);
    EXPECT_EQ(g_runtime_cycles, clock + 3);
    EXPECT_EQ(g_event_budget, budget - 3);
    EXPECT_EQ(g_pending_cycles, pending + 3);
    enable_vblank_irq_pending();
    g_runtime_fast_gate = 0;  // as if nothing had told the runtime
    runtime_refresh_fast_gate();
    pm_tick_at(0x08000104, 1);
    EXPECT_EQ(g_handler_runs, 1);
    EXPECT_EQ(g_cpu.R[15], 0x08000104u);
}

// Work RAM accesses of translated code go straight to the store, with the same effects as the
// bus entry points; a read override and a write observer still see every access.
TEST_F(TimingTest, InlineRamAccessesKeepTheEntryPointsEffects) {
    const uint64_t epoch = g_idle_disturb_epoch;
    pm_wr32(0x03000102, 0xA1B2C3D4);  // aligned as the bus entry point aligns it
    EXPECT_EQ(bus_read_u32(0x03000100), 0xA1B2C3D4u);
    EXPECT_EQ(g_idle_disturb_epoch, epoch + 1);
    pm_wr32(0x02040000, 0x11223344);  // work RAM mirror
    EXPECT_EQ(pm_rd32(0x02000000), 0x11223344u);
    EXPECT_EQ(pm_ldr(0x03000101), 0xD4A1B2C3u);  // rotated

    g_runtime_bus_read_override = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* out) {
        *out = 0x5555AAAAu;
        return 1;
    };
    EXPECT_EQ(pm_rd32(0x03000100), 0x5555AAAAu);
    g_runtime_bus_read_override = nullptr;

    struct Veto : gba::BusWriteObserver {
        int seen = 0;
        bool on_bus_write(uint8_t, uint32_t, uint32_t, uint8_t, uint32_t, uint32_t) override { return ++seen > 0; }
    } veto;
    m.bus->write_observer = &veto;
    pm_wr32(0x03000100, 0);
    m.bus->write_observer = nullptr;
    EXPECT_EQ(veto.seen, 1);
    EXPECT_EQ(pm_rd32(0x03000100), 0xA1B2C3D4u);  // the observer dropped the write

    pelmarine::set_active_bus(nullptr);
    EXPECT_EQ(pm_rd32(0x03000100), 0u);  // no machine: the entry point's answer
    pm_wr32(0x03000100, 1);
    pelmarine::set_active_bus(m.bus.get());
    EXPECT_EQ(pm_rd32(0x03000100), 0xA1B2C3D4u);
}

// The inline loads and stores of translated code answer and change what the bus entry points
// do, disturbance count and work-RAM write generations included: at the edges and mirrors of every store, at the cartridge's
// GPIO registers, past its image and in the regions that have no window. A run's loads and stores
// (which take the instruction's address as it stands) do the same where they hit their window and
// nothing at all where they miss, and they hit in plain work RAM.
TEST_F(TimingTest, InlineAccessesMatchTheEntryPoints) {
    m.rom.assign(0x1000, 0);
    for (size_t i = 0; i < m.rom.size(); ++i) m.rom[i] = static_cast<uint8_t>(i * 13 + 5);
    m.bus->rom = m.rom.data();
    m.bus->rom_size = m.rom.size();
    m.bus->matrix.configure(m.rom.data(), m.rom.size());
    pelmarine::set_active_bus(m.bus.get());
    struct Store {
        uint8_t* p;
        size_t n;
    } stores[] = {{m.bus->ewram, sizeof m.bus->ewram},
                  {m.bus->iwram, sizeof m.bus->iwram},
                  {m.bus->palette, sizeof m.bus->palette},
                  {m.bus->vram, sizeof m.bus->vram},
                  {m.bus->oam, sizeof m.bus->oam},
                  {reinterpret_cast<uint8_t*>(m.bus->ram_write_gen), sizeof m.bus->ram_write_gen}};
    for (const Store& st : stores)
        for (size_t i = 0; i < st.n; ++i) st.p[i] = static_cast<uint8_t>(i * 7 + 1);
    auto memory = [&] {
        std::vector<uint8_t> all;
        for (const Store& st : stores) all.insert(all.end(), st.p, st.p + st.n);
        return all;
    };
    auto restore = [&](const std::vector<uint8_t>& all) {
        size_t at = 0;
        for (const Store& st : stores) {
            std::memcpy(st.p, all.data() + at, st.n);
            at += st.n;
        }
    };
    const uint32_t addresses[] = {0x02000000, 0x0203FFFC, 0x0203FFFF, 0x02040001, 0x03007FFC, 0x03007FFF,
                                  0x03FF8002, 0x05000000, 0x050003FE, 0x05000401, 0x06000000, 0x06017FFE,
                                  0x06018002, 0x0601FFFF, 0x07000200, 0x070003FF, 0x08000000, 0x080000C4,
                                  0x080000CA, 0x080000CC, 0x08000FFC, 0x08000FFF, 0x08001000, 0x09000100,
                                  0x0C000100, 0x0D000100, 0x00000100, 0x0E000001, 0x10000000, 0x04000006};
    for (uint32_t a : addresses) {
        for (uint32_t w : {1u, 2u, 4u}) {
            const uint32_t at = a & ~(w - 1);  // translated code aligns halfword and word loads
            uint64_t e = g_idle_disturb_epoch;
            const uint32_t want = w == 1 ? bus_read_u8(at) : w == 2 ? bus_read_u16(at) : bus_read_u32(at);
            const uint64_t want_epoch = g_idle_disturb_epoch - e;
            e = g_idle_disturb_epoch;
            const uint32_t got = w == 1 ? pm_rd8(at) : w == 2 ? pm_rd16(at) : pm_rd32(at);
            EXPECT_EQ(got, want) << std::hex << "read" << std::dec << w << " at " << std::hex << at;
            EXPECT_EQ(g_idle_disturb_epoch - e, want_epoch)
                << std::hex << "read" << std::dec << w << " at " << std::hex << at;
            const bool plain_ram = (a >> 24) == 0x02 || (a >> 24) == 0x03;
            for (bool is_signed : {false, true}) {
                if (is_signed && w == 4) continue;
                e = g_idle_disturb_epoch;
                const uint32_t load = w == 4   ? pm_ldr(a)
                                      : w == 2 ? (is_signed ? pm_ldrsh(a) : pm_ldrh(a))
                                               : (is_signed ? pm_ldrsb(a) : pm_rd8(a));
                const uint64_t load_epoch = g_idle_disturb_epoch - e;
                uint32_t run = 0xDEADBEEFu;
                e = g_idle_disturb_epoch;
                const bool hit = w == 4   ? pm_run_ldr(a, &run)
                                 : w == 2 ? (is_signed ? pm_run_ldrsh(a, &run) : pm_run_ldrh(a, &run))
                                          : (is_signed ? pm_run_ldrsb(a, &run) : pm_run_ldrb(a, &run));
                const std::string what = "run load" + std::to_string(w) + (is_signed ? "s at " : " at ");
                if (plain_ram) {
                    EXPECT_TRUE(hit) << what << std::hex << a;
                }
                EXPECT_EQ(run, hit ? load : 0xDEADBEEFu) << what << std::hex << a;
                EXPECT_EQ(g_idle_disturb_epoch - e, hit ? load_epoch : 0u) << what << std::hex << a;
            }
            if ((a >> 24) == 0x04) continue;  // no stores to I/O here
            const std::vector<uint8_t> before = memory();
            const uint32_t v = 0xC3A5E10Fu;
            e = g_idle_disturb_epoch;
            w == 1 ? bus_write_u8(a, v & 0xFF) : w == 2 ? bus_write_u16(a, v & 0xFFFF) : bus_write_u32(a, v);
            const uint64_t store_epoch = g_idle_disturb_epoch - e;
            const std::vector<uint8_t> after = memory();
            restore(before);
            e = g_idle_disturb_epoch;
            w == 1 ? pm_wr8(a, v & 0xFF) : w == 2 ? pm_wr16(a, v & 0xFFFF) : pm_wr32(a, v);
            EXPECT_EQ(g_idle_disturb_epoch - e, store_epoch)
                << std::hex << "write" << std::dec << w << " at " << std::hex << a;
            EXPECT_TRUE(memory() == after) << std::hex << "write" << std::dec << w << " at " << std::hex << a;
            restore(before);
            e = g_idle_disturb_epoch;
            const bool hit = w == 1 ? pm_run_strb(a, v & 0xFF) : w == 2 ? pm_run_strh(a, v & 0xFFFF) : pm_run_str(a, v);
            if (plain_ram) {
                EXPECT_TRUE(hit) << std::hex << "run store" << std::dec << w << " at " << std::hex << a;
            }
            EXPECT_EQ(g_idle_disturb_epoch - e, hit ? store_epoch : 0u)
                << std::hex << "run store" << std::dec << w << " at " << std::hex << a;
            EXPECT_TRUE(memory() == (hit ? after : before))
                << std::hex << "run store" << std::dec << w << " at " << std::hex << a;
            restore(before);
        }
    }
    // An image read override installed later takes the cartridge reads back to the bus.
    g_rom_read16_override = [](uint32_t, uint16_t, uint16_t* out) {
        *out = 0xBEEF;
        return 1;
    };
    runtime_refresh_fast_gate();
    EXPECT_EQ(pm_rd16(0x08000100), 0xBEEFu);
    g_rom_read16_override = nullptr;
    runtime_refresh_fast_gate();
    EXPECT_EQ(pm_rd16(0x08000100), bus_read_u16(0x08000100));
}

// A run's block store counts as the bus counts its words: one disturbance each, and each word in
// the write generation of its work-RAM block: inside one block, across two, and at the end of each
// work RAM.
TEST_F(TimingTest, InlineBlockStoresCountEachWord) {
    struct Case {
        uint32_t a, n;
    } cases[] = {{0x03000100, 5}, {0x030001F8, 4}, {0x03007FF0, 4}, {0x02000000, 16}, {0x020000FC, 3}, {0x0203FFF8, 2}};
    auto gens = [&] { return std::vector<uint64_t>(std::begin(m.bus->ram_write_gen), std::end(m.bus->ram_write_gen)); };
    for (const Case& c : cases) {
        const std::vector<uint64_t> before = gens();
        uint64_t e = g_idle_disturb_epoch;
        for (uint32_t i = 0; i < c.n; ++i) bus_write_u32(c.a + 4u * i, i);
        const std::vector<uint64_t> want = gens();
        const uint64_t want_epoch = g_idle_disturb_epoch - e;
        std::copy(before.begin(), before.end(), std::begin(m.bus->ram_write_gen));
        e = g_idle_disturb_epoch;
        EXPECT_NE(pm_run_wr_block(c.a, c.n), nullptr) << std::hex << c.a;
        EXPECT_EQ(g_idle_disturb_epoch - e, want_epoch) << std::hex << c.a;
        EXPECT_TRUE(gens() == want) << std::hex << c.a << " " << std::dec << c.n << " words";
    }
}

TEST_F(TimingTest, InlineWaitCyclesMatchTheBus) {
    for (uint32_t region = 0; region < 16; ++region)
        for (uint32_t width : {1u, 2u, 4u})
            for (uint32_t seq : {0u, 1u}) {
                const uint32_t a = region << 24 | 0x100;
                EXPECT_EQ(pm_mem_cycles(a, width, seq), m.bus->access_cycles(a, static_cast<uint8_t>(width), seq != 0))
                    << std::hex << a << " " << width << " " << seq;
            }
    // A block transfer across a region boundary charges each word in its own region.
    EXPECT_EQ(pm_block_cycles(0x02FFFFFC, 2), 6u + 1u);
    EXPECT_EQ(pm_block_cycles(0x08000000, 3), 8u + 6u + 6u);
}

// A run's multiply charges its cycles inline, as runtime_mul_cycles does: one for each significant
// byte of rs (of ~rs for a negative rs of a signed multiply), at the edges of each byte count.
TEST_F(TimingTest, InlineMultiplyCyclesMatchTheRuntime) {
    for (uint32_t rs : {0u, 1u, 0xFFu, 0x100u, 0xFFFFu, 0x10000u, 0xFFFFFFu, 0x1000000u, 0x7FFFFFFFu, 0x80000000u,
                        0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u, 0xFFFFFF7Fu, 0xFFFFFFFFu})
        for (uint32_t is_signed : {0u, 1u})
            for (uint32_t base : {0u, 1u, 2u})
                EXPECT_EQ(pm_mul_cycles(rs, is_signed, base), runtime_mul_cycles(rs, is_signed, base))
                    << std::hex << rs << " signed " << is_signed << " base " << base;
}

TEST_F(TimingTest, HaltWakeCostsSevenCycles) {
    enable_vblank_irq_pending();
    m.bus->io.halted = 1;
    g_event_budget = 1000;
    const uint64_t clock = g_runtime_cycles;
    runtime_tick(2);
    EXPECT_EQ(g_runtime_cycles, clock + 2 + 7);
    EXPECT_EQ(m.bus->io.halted, 0);
    EXPECT_EQ(g_handler_runs, 1);
    RuntimeIrqLogEntry e;
    ASSERT_EQ(runtime_irq_log_copy_recent(&e, 1), 1u);
    EXPECT_EQ(e.from_halt, 1u);
    EXPECT_EQ(e.sources & 1u, 1u);
}

TEST_F(TimingTest, HaltEndsForAnEnabledRequestEvenWithoutDelivery) {
    struct Case {
        bool ime, i_bit;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        bus_write_u16(0x04000200, 1);
        bus_write_u16(0x04000208, c.ime ? 1 : 0);
        m.bus->io.request_irq(1);
        g_cpu.cpsr = 0x1F | (c.i_bit ? CPSR_I_BIT : 0u);
        m.bus->io.halted = 1;
        runtime_tick(1);
        EXPECT_EQ(m.bus->io.halted, 0) << c.ime << c.i_bit;
        EXPECT_EQ(g_handler_runs, 0);  // no interrupt taken
        bus_write_u16(0x04000202, 1);
    }
    // Without an enabled request the CPU stays halted.
    bus_write_u16(0x04000200, 0);
    m.bus->io.request_irq(1);
    m.bus->io.halted = 1;
    runtime_tick(1);
    EXPECT_EQ(m.bus->io.halted, 1);
    m.bus->io.halted = 0;
}

// Every frame has its VBlank start; the interrupt is requested only while DISPSTAT enables it.
TEST_F(TimingTest, DeviceTickerRaisesVBlankOncePerFrame) {
    for (const bool enabled : {true, false}) {
        bus_write_u16(0x04000004, enabled ? 0x0008 : 0x0000);  // VBlank IRQ enable in DISPSTAT
        bus_write_u16(0x04000202, 0xFFFF);                     // IF clear
        const uint64_t starts = g_runtime_vblank_starts;
        int frame_starts = 0;
        runtime_set_frame_start_hook([&] { ++frame_starts; });
        g_cpu.cpsr |= CPSR_I_BIT;
        for (int i = 0; i < 2 * 280896 / 4; ++i) runtime_tick(4);
        runtime_set_frame_start_hook(nullptr);
        EXPECT_EQ(g_runtime_vblank_starts, starts + 2) << enabled;
        EXPECT_EQ(frame_starts, 2) << enabled;
        EXPECT_EQ((m.bus->io.if_reg() & 1) != 0, enabled);
    }
}

// At a VBlank start the VBlank DMA runs before the VBlank input hook, which runs before the
// interrupt is requested; the frame-start hook comes when the line counter wraps to 0.
TEST_F(TimingTest, VBlankStartOrder) {
    m.bus->write32(0x02000000, 0xCAFEF00D);
    bus_write_u32(0x040000D4, 0x02000000);  // DMA3 source
    bus_write_u32(0x040000D8, 0x02000010);  // destination
    bus_write_u16(0x040000DC, 1);
    bus_write_u16(0x040000DE, 0x8000 | 0x1000 | 0x0400);  // on, at VBlank, 32-bit
    bus_write_u16(0x04000004, 0x0008);
    g_cpu.cpsr |= CPSR_I_BIT;
    const uint64_t starts = g_runtime_vblank_starts;
    struct Seen {
        bool called = false, dma_done = false, irq_requested = false;
        uint64_t starts = 0;
        uint32_t line = 0;
    } input;
    int frame_start_line = -1;
    runtime_set_vblank_input_hook([&] {
        input = {true, m.bus->read32(0x02000010) == 0xCAFEF00D, (m.bus->io.if_reg() & 1) != 0, g_runtime_vblank_starts,
                 m.ppu->line};
    });
    runtime_set_frame_start_hook([&] { frame_start_line = static_cast<int>(m.ppu->line); });
    for (int i = 0; i < 280896 / 2 && frame_start_line < 0; ++i) runtime_tick(4);
    runtime_set_vblank_input_hook(nullptr);
    runtime_set_frame_start_hook(nullptr);
    ASSERT_TRUE(input.called);
    EXPECT_TRUE(input.dma_done);
    EXPECT_FALSE(input.irq_requested);
    EXPECT_EQ(input.starts, starts + 1);
    EXPECT_EQ(input.line, 160u);
    EXPECT_TRUE(m.bus->io.if_reg() & 1);
    EXPECT_EQ(frame_start_line, 0);
}

TEST_F(TimingTest, HBlankDmaRunsAfterVisibleLinesOnly) {
    bus_write_u32(0x040000B0, 0x02000000);  // DMA0 source, counting up
    bus_write_u32(0x040000B4, 0x02001000);  // destination, fixed
    bus_write_u16(0x040000B8, 1);
    bus_write_u16(0x040000BA, 0x8000 | 0x2000 | 0x0200 | 0x0040);  // on, at HBlank, repeat, fixed dst
    g_cpu.cpsr |= CPSR_I_BIT;
    std::vector<uint32_t> at_vblank;  // the source address at each VBlank start
    runtime_set_vblank_input_hook([&] { at_vblank.push_back(m.bus->io.dma.src[0]); });
    for (int i = 0; i < 3 * 280896 / 4 && at_vblank.size() < 2; ++i) runtime_tick(4);
    runtime_set_vblank_input_hook(nullptr);
    bus_write_u16(0x040000BA, 0);
    ASSERT_EQ(at_vblank.size(), 2u);
    EXPECT_EQ((at_vblank[1] - at_vblank[0]) / 2, 160u) << "one transfer per visible line of a frame";
}

// The sound unit's sample events make only sound: the CPU runs on past them to the next event the
// guest can see, and the devices still meet every sample at its cycle when they catch up. While
// the music-driver shadow synthesiser reads guest memory at each sample, the CPU stops for them.
TEST_F(TimingTest, SampleEventsStopTheCpuOnlyWhileTheyReadGuestMemory) {
    g_cpu.cpsr |= CPSR_I_BIT;
    // Past the first sample (due at once after reset), to where a sample comes before the beam's
    // next event, the HBlank of a visible line (which the CPU stops for).
    runtime_tick(64);
    runtime_mmio_catch_up();
    while (m.bus->audio.cycles_until_next_sample() >= m.ppu->cycles_until_next_event() ||
           m.ppu->dot >= gba::kHBlankDot) {
        runtime_tick(1);
        runtime_mmio_catch_up();
    }
    const uint32_t sample = m.bus->audio.cycles_until_next_sample();
    const uint32_t beam = m.ppu->cycles_until_next_event();
    runtime_resync_horizon();
    EXPECT_EQ(g_event_budget, beam);
    m.bus->audio.shadow_armed = 1;  // only the budget is looked at: no sample is made while armed
    runtime_resync_horizon();
    EXPECT_EQ(g_event_budget, sample);
    m.bus->audio.shadow_armed = 0;
    runtime_resync_horizon();
    // One tick across the sample: made at its cycle all the same.
    const uint64_t made = m.bus->audio.samples_generated;
    runtime_tick(sample + 1);
    runtime_mmio_catch_up();
    EXPECT_GT(m.bus->audio.samples_generated, made);
    EXPECT_EQ(m.bus->audio.cycles_until_next_sample(), gba::GbaAudio::kEventCycles - 1);
}

// Sound made by a tone channel and by FIFO A, fed by timer 0 (its overflows fall between the
// sample events, not on them) and refilled by DMA 1, at 65,536 samples a second: the devices
// stepped by 1 cycle at a time and in longer steps, which pass over sample events that are not the
// end of a step, make the same samples, capture records and device state.
struct SoundRun {
    std::vector<int16_t> samples;
    std::vector<gba::GbaAudio::CapSample> records;
    uint16_t timer0 = 0;
    uint32_t fifo_count = 0, dma_source = 0;
};

SoundRun play_sound_in_steps(uint32_t step, uint32_t cycles) {
    MachineFixture m;
    m.start_at_reset();
    g_cpu.cpsr |= CPSR_I_BIT;
    for (uint32_t k = 0; k < 64; ++k) m.bus->write32(0x02000000u + 4 * k, 0x40C08020u * (k + 1) + 0x01030507u);
    bus_write_u16(0x04000084, 0x0080);      // SOUNDCNT_X: master on
    bus_write_u16(0x04000080, 0x2277);      // SOUNDCNT_L: channel 2 both sides, full volume
    bus_write_u16(0x04000082, 0x0B0E);      // SOUNDCNT_H: PSG full, FIFO A full on both sides, timer 0
    bus_write_u16(0x04000088, 0x4200);      // SOUNDBIAS: 65,536 samples a second
    bus_write_u16(0x04000068, 0xF780);      // SOUND2CNT_L: 50 % duty, volume 15, envelope down
    bus_write_u16(0x0400006C, 0x8700);      // SOUND2CNT_H: frequency, restart
    bus_write_u32(0x040000BC, 0x02000000);  // DMA 1: source, destination FIFO A
    bus_write_u32(0x040000C0, 0x040000A0);
    bus_write_u16(0x040000C6, 0xB640);  // enable, sound FIFO timing, repeat, 32 bits, fixed destination
    bus_write_u16(0x04000100, static_cast<uint16_t>(0x10000u - 389u));  // timer 0: 389 cycles a sample
    bus_write_u16(0x04000102, 0x0080);
    for (uint32_t done = 0; done < cycles; done += step) pelmarine::runtime_tick_devices(std::min(step, cycles - done));
    SoundRun r;
    gba::GbaAudio& a = m.bus->audio;
    r.records.resize(a.samples_generated);
    uint64_t first = 0;
    r.records.resize(a.query_capture(0, r.records.size(), r.records.data(), first));
    r.samples.resize(gba::GbaAudio::kRingLen);
    r.samples.resize(a.drain_samples(r.samples.data(), r.samples.size()));
    r.timer0 = m.bus->io.timers.cnt[0];
    r.fifo_count = a.debug_fifo_state(0).count;
    r.dma_source = m.bus->io.dma.src[1];
    return r;
}

TEST_F(TimingTest, DeviceStepsOfAnySizeMakeTheSameSound) {
    constexpr uint32_t kCycles = 2 * gba::kCyclesPerFrame + 5000;
    const SoundRun reference = play_sound_in_steps(1, kCycles);
    ASSERT_GT(reference.samples.size(), 2200u);
    bool tone = false, fifo = false;
    for (const auto& rec : reference.records) {
        tone |= rec.tap.ch2 != 0;
        fifo |= rec.tap.fifo_a != reference.records.front().tap.fifo_a;
    }
    EXPECT_TRUE(tone && fifo) << "both play";
    for (uint32_t step : {7u, 1000u, 4099u, kCycles}) {
        SCOPED_TRACE(step);
        const SoundRun r = play_sound_in_steps(step, kCycles);
        EXPECT_EQ(r.samples, reference.samples);
        ASSERT_EQ(r.records.size(), reference.records.size());
        for (size_t i = 0; i < r.records.size(); ++i) {
            const auto& x = r.records[i];
            const auto& y = reference.records[i];
            ASSERT_TRUE(x.sample == y.sample && x.tap.ch2 == y.tap.ch2 && x.tap.fifo_a == y.tap.fifo_a)
                << "record " << i;
        }
        EXPECT_EQ(r.timer0, reference.timer0);
        EXPECT_EQ(r.fifo_count, reference.fifo_count);
        EXPECT_EQ(r.dma_source, reference.dma_source);
    }
}

// The beam's events the CPU stops for and those it runs past (they move only what DISPSTAT and
// VCOUNT read, and a read brings the devices up to the clock first). Nothing else is timed here:
// the budget is the distance to the beam's next stop.
struct BeamStopCase {
    const char* name;
    uint32_t line, dot;
    uint16_t dispstat;
    bool capture, halted;
    uint32_t stop_line, stop_dot;
};

TEST_F(TimingTest, TheCpuStopsForTheBeamsEventsTheGuestSees) {
    const BeamStopCase kCases[] = {
        {"a visible line's HBlank", 10, 100, 0, false, false, 10, 252},
        {"in HBlank: the next line's, past the line's end", 10, 260, 0, false, false, 11, 252},
        {"the last visible line's end: VBlank", 159, 260, 0, false, false, 160, 0},
        {"in VBlank: the frame's end", 170, 100, 0, false, false, 228, 0},
        {"the HBlank interrupt on: every HBlank", 170, 100, 0x0010, false, false, 170, 252},
        {"the HBlank interrupt on, in HBlank", 170, 260, 0x0010, false, false, 171, 252},
        {"video capture: every HBlank", 200, 0, 0, true, false, 200, 252},
        {"the VCount interrupt: its line's start", 170, 100, 0x0020 | 200 << 8, false, false, 200, 0},
        {"the VCount interrupt before a visible HBlank", 10, 260, 0x0020 | 11 << 8, false, false, 11, 0},
        {"the VCount interrupt's line passed", 170, 100, 0x0020 | 100 << 8, false, false, 228, 0},
        {"a VCount match without its interrupt", 170, 100, 200 << 8, false, false, 228, 0},
        {"a VCount setting past the frame", 170, 100, 0x0020 | 240 << 8, false, false, 228, 0},
        {"halted: each event", 170, 100, 0, false, true, 170, 252},
    };
    for (const BeamStopCase& c : kCases) {
        SCOPED_TRACE(c.name);
        m.start_at_reset();
        m.ppu->line = c.line;
        m.ppu->vcount = static_cast<uint16_t>(c.line);
        m.ppu->dot = c.dot;
        m.ppu->dot_cycles = 0;
        m.bus->io.events.invalidate_all();
        bus_write_u16(0x04000004, c.dispstat);
        bus_write_u16(0x040000DE, c.capture ? 0xB000 : 0);  // channel 3: enabled, video capture timing
        m.bus->io.halted = c.halted ? 1 : 0;
        runtime_resync_horizon();
        const int64_t stop = int64_t{c.stop_line} * gba::kCyclesPerLine + c.stop_dot * gba::kCyclesPerDot;
        const int64_t at = int64_t{c.line} * gba::kCyclesPerLine + c.dot * gba::kCyclesPerDot;
        // A halted CPU's time also goes to each sample (the first is due at once after reset).
        const int64_t sample = c.halted ? m.bus->audio.cycles_until_next_sample() : INT64_MAX;
        EXPECT_EQ(g_event_budget, std::min(stop - at, sample));
        m.bus->io.halted = 0;
    }
}

// ---- Events of several devices on one cycle --------------------------------------------------

// What falls on the chosen cycle: a timer overflow (its counter started so that it overflows
// there), the HBlank start of a visible line or the VBlank start, a serial transfer's end. Each
// DMA copies its own mark into one word, so the word ends with the mark of the transfer that came
// last.
struct SameCycleCase {
    const char* name;
    bool vblank;          // the cycle is the VBlank start; otherwise a visible line's HBlank start
    bool timer0;          // timer 0 overflows there (FIFO A on timer 0, refilled by DMA 1)
    bool timer1_cascade;  // timer 1 counts timer 0's overflows and overflows with it (FIFO B, DMA 2)
    bool serial;          // a serial transfer ends there
    int display_dma;      // channel of the HBlank/VBlank transfer, or -1
    bool capture;         // channel 3 captures the line at its HBlank start
    uint32_t last_mark;   // the mark the word ends with
    uint16_t if_bits;     // interrupt requests raised on that cycle and not one cycle before
};

constexpr uint32_t kMarkFifoA = 0x11111111, kMarkFifoB = 0x22222222, kMarkDisplay = 0x33333333,
                   kMarkCapture = 0x44444444;

class SameCycleTest : public TimingTest, public testing::WithParamInterface<SameCycleCase> {
protected:
    static constexpr uint32_t kWord = 0x02001000;
    // The devices' position in the frame, after bringing them up to the clock.
    uint64_t position() {
        runtime_mmio_catch_up();
        return ppu_position(*m.ppu);
    }
    // Ticks one cycle at a time until the devices stand at `target`.
    void tick_to(uint64_t target) {
        while (position() < target) runtime_tick(1);
    }
    void source_word(int channel, uint32_t mark) {
        const uint32_t src = 0x02000000u + 0x10u * static_cast<uint32_t>(channel);
        for (uint32_t k = 0; k < 4; ++k) m.bus->write32(src + 4 * k, mark);
        bus_write_u32(0x040000B0 + 12u * static_cast<uint32_t>(channel), src);
        bus_write_u32(0x040000B4 + 12u * static_cast<uint32_t>(channel), kWord);
    }
};

TEST_P(SameCycleTest, DeliveredOnTheCycleInTheConsolesOrder) {
    const SameCycleCase& c = GetParam();
    g_cpu.cpsr |= CPSR_I_BIT;  // requests stay in IF
    // Line 3 or later, so that the capture runs (lines 2-161); the VBlank start comes later.
    while (m.ppu->line < 3 || m.ppu->line > 150) runtime_tick(64);
    const uint64_t line_start = uint64_t{m.ppu->line + 2} * gba::kCyclesPerLine;
    const uint64_t cycle =
        c.vblank ? uint64_t{gba::kVBlankLine} * gba::kCyclesPerLine : line_start + gba::kHBlankDot * gba::kCyclesPerDot;
    m.bus->write32(kWord, 0);
    const uint16_t fixed_dst = 2u << 5, fixed_src = 2u << 7;
    if (c.timer0) {
        bus_write_u16(0x04000082, c.timer1_cascade ? 0x4000 : 0x0000);  // FIFO A on timer 0, B on timer 1
        source_word(1, kMarkFifoA);
        bus_write_u16(0x040000C6, 0x8000 | 0x3000 | 0x0400 | 0x0200 | fixed_dst);  // sound FIFO timing
    }
    if (c.timer1_cascade) {
        source_word(2, kMarkFifoB);
        bus_write_u16(0x040000D2, 0x8000 | 0x3000 | 0x0400 | 0x0200 | fixed_dst);
        bus_write_u16(0x04000104, 0xFFFF);                    // overflows at every count
        bus_write_u16(0x04000106, 0x0080 | 0x0040 | 0x0004);  // on, interrupt, counting timer 0
    }
    if (c.timer0) {
        tick_to(cycle - 2000);
        bus_write_u16(0x04000100, static_cast<uint16_t>(0x10000u - (cycle - position())));
        bus_write_u16(0x04000102, 0x0080 | 0x0040);  // on, prescaler 1, interrupt
    }
    // The timed transfers are armed after the line before has had its HBlank.
    tick_to(cycle - 900);
    if (c.display_dma >= 0) {
        const auto ch = static_cast<uint32_t>(c.display_dma);
        source_word(c.display_dma, kMarkDisplay);
        bus_write_u16(0x040000B8 + 12u * ch, 1);
        bus_write_u16(0x040000BA + 12u * ch, 0x8000 | (c.vblank ? 0x1000 : 0x2000) | 0x0400 | fixed_src | fixed_dst);
    }
    if (c.capture) {
        source_word(3, kMarkCapture);
        bus_write_u16(0x040000DC, 1);
        bus_write_u16(0x040000DE, 0x8000 | 0x3000 | 0x0400 | fixed_src | fixed_dst);
    }
    bus_write_u16(0x04000004, c.vblank ? 0x0008 : 0x0010);  // the VBlank or HBlank request
    if (c.serial) {
        tick_to(cycle - gba::kSioCycles[1]);
        bus_write_u16(0x04000128, 0x4000 | 0x0080 | 0x0002 | 0x0001);  // start, 8-bit at 2 MHz, interrupt
    }
    tick_to(cycle - 1);
    bus_write_u16(0x04000202, 0xFFFF);
    ASSERT_EQ(position(), cycle - 1);
    EXPECT_EQ(m.bus->read32(kWord), 0u) << "a transfer came early";
    runtime_tick(1);
    runtime_mmio_catch_up();
    EXPECT_EQ(m.bus->io.if_reg(), c.if_bits);
    EXPECT_EQ(m.bus->read32(kWord), c.last_mark);
}

constexpr uint16_t kIrqT0 = gba::kIrqTimer0, kIrqT1 = gba::kIrqTimer0 << 1;

// Timers come before the picture processor's events on the same cycle, timer 0 before the timer
// that counts its overflows, the line's HBlank transfer before its capture, lower DMA channels
// before higher ones; every request of the cycle is raised by the tick that reaches it.
INSTANTIATE_TEST_SUITE_P(
    Timing, SameCycleTest,
    testing::Values(SameCycleCase{"timer_then_hblank_dma", false, true, false, false, 0, false, kMarkDisplay,
                                  static_cast<uint16_t>(kIrqT0 | gba::kIrqHBlank)},
                    SameCycleCase{"timer_then_vblank_dma", true, true, false, false, 3, false, kMarkDisplay,
                                  static_cast<uint16_t>(kIrqT0 | gba::kIrqVBlank)},
                    SameCycleCase{"timer0_then_its_cascade", false, true, true, false, -1, false, kMarkFifoB,
                                  static_cast<uint16_t>(kIrqT0 | kIrqT1 | gba::kIrqHBlank)},
                    SameCycleCase{"timers_then_hblank_dma_on_channel_3", false, true, true, false, 3, false,
                                  kMarkDisplay, static_cast<uint16_t>(kIrqT0 | kIrqT1 | gba::kIrqHBlank)},
                    SameCycleCase{"hblank_dma_then_capture", false, false, false, false, 0, true, kMarkCapture,
                                  gba::kIrqHBlank},
                    SameCycleCase{"serial_end_with_the_hblank", false, false, false, true, -1, false, 0,
                                  static_cast<uint16_t>(gba::kIrqSerial | gba::kIrqHBlank)},
                    SameCycleCase{"serial_and_timer_with_the_vblank", true, true, false, true, 0, false, kMarkDisplay,
                                  static_cast<uint16_t>(gba::kIrqSerial | kIrqT0 | gba::kIrqVBlank)}),
    [](const testing::TestParamInfo<SameCycleCase>& info) { return std::string(info.param.name); });

// IRQ vector in the form of translated code: 0x18 acknowledges and halts, 0x1C notes the requests
// that woke it, acknowledges them and returns (a request still pending would be taken again at the
// return, as the console takes it).
int g_halting_handler_resumes = 0;
uint16_t g_requests_at_resume = 0;
void halting_irq_vector() {
    const uint32_t resume = g_runtime_resume_pc;
    g_runtime_resume_pc = 0;
    if (resume != 0x1C) {
        g_cpu.R[15] = 0x18;
        if (runtime_should_yield() & 0xFF) return;
        bus_write_u16(0x04000202, bus_read_u16(0x04000202));
        bus_write_u8(0x04000301, 0);  // HALT
        g_cpu.R[15] = 0x1C;
        runtime_tick(2);
    }
    g_cpu.R[15] = 0x1C;
    if (runtime_should_yield() & 0xFF) return;
    ++g_halting_handler_resumes;
    g_requests_at_resume = bus_read_u16(0x04000202);
    bus_write_u16(0x04000202, g_requests_at_resume);
    runtime_exception_return(g_cpu.R[14] - 4);
}
const DispatchEntry kHaltingBios[] = {{0x18, 0, 0, 0, halting_irq_vector}, {0x1C, 0, 1, 0, halting_irq_vector}};

TEST_F(TimingTest, HandlerThatHaltsWaitsForTheNextRequest) {
    runtime_install_dispatch_tables(nullptr, 0, kHaltingBios, std::size(kHaltingBios));
    bus_write_u16(0x04000004, 0x0010);  // HBlank request on
    enable_vblank_irq_pending();
    bus_write_u16(0x04000200, 0x0003);  // IE: VBlank and HBlank
    g_halting_handler_resumes = 0;
    const uint32_t line = m.ppu->line;
    testing::internal::CaptureStderr();
    runtime_tick(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the handler was abandoned";
    EXPECT_EQ(g_halting_handler_resumes, 1);
    EXPECT_EQ(m.ppu->line, line) << "woken by the next HBlank request";
    EXPECT_TRUE(g_requests_at_resume & 2);
    EXPECT_EQ(m.bus->io.halted, 0);
    EXPECT_EQ(g_cpu.R[15], 0x08000100u);
    bus_write_u16(0x04000208, 0);
}

TEST_F(TimingTest, HostServiceCadence) {
    int calls = 0;
    runtime_set_host_service_hook([&] { ++calls; });
    // Empty ticks count nothing, however long it has been.
    for (int i = 0; i < 40000; ++i) runtime_tick(0);
    EXPECT_EQ(calls, 0);
    // At most one call per 16,384 ticks, and only 8 ms after the previous one.
    for (int block = 0; block < 4; ++block) {
        std::this_thread::sleep_for(std::chrono::milliseconds(9));
        for (int i = 0; i < 16384; ++i) runtime_tick(1);
    }
    EXPECT_GE(calls, 2);
    EXPECT_LE(calls, 4);
    const int before = calls;
    for (int i = 0; i < 16384 * 2; ++i) runtime_tick(1);  // well within 8 ms of the last call
    EXPECT_LE(calls, before + 1);
    runtime_set_host_service_hook(nullptr);
}

// A window's host service leaves the fast gate open, so that translated code runs its inline
// ticks in windowed play as headless; the hook is still called from the ticks that device events
// bring to the full path.
TEST_F(TimingTest, HostServiceKeepsTheFastGateOpenAndIsStillCalled) {
    int calls = 0;
    runtime_set_host_service_hook([&] { ++calls; });
    g_cpu.cpsr = 0x1F | CPSR_I_BIT;
    runtime_refresh_fast_gate();
    EXPECT_EQ(g_runtime_fast_gate, 0u);
    // Play as translated code does: a yield check and an inline tick per instruction.
    uint64_t ticks = 0, open = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (calls < 2 && std::chrono::steady_clock::now() < give_up) {
        for (int i = 0; i < 100000; ++i) {
            (void)pm_should_yield();
            open += g_runtime_fast_gate == 0u;
            ++ticks;
            pm_tick(1);
        }
    }
    EXPECT_GE(calls, 2);
    EXPECT_GT(open, ticks - ticks / 100) << "the gate was open for " << open << " of " << ticks << " ticks";
    runtime_set_host_service_hook(nullptr);
}

TEST_F(TimingTest, IoWriteAppliesPendingCyclesFirst) {
    g_event_budget = 1000000;
    runtime_tick(100);
    ASSERT_EQ(g_pending_cycles, 100u);
    bus_write_u16(0x04000102, 0x0080);  // timer 0 on, prescaler 1
    EXPECT_EQ(g_pending_cycles, 0u);
    const uint32_t first = bus_read_u16(0x04000100);
    EXPECT_LT(first, 10u);
    g_event_budget = 1000000;
    runtime_tick(50);
    EXPECT_EQ(bus_read_u16(0x04000100), first + 50);
}

TEST_F(TimingTest, PresentInPlaceFiresOncePerVBlankAtDepthZero) {
    int presents = 0;
    runtime_set_frame_present_hook([&] {
        ++presents;
        return false;
    });
    ++g_runtime_vblank_starts;
    g_cpu.cpsr = 0x12;  // IRQ mode: not here
    EXPECT_EQ(runtime_should_yield() & 0xFF, 0u);
    g_cpu.cpsr = 0x10;
    g_irq_nest_depth = 1;  // User mode inside a handler: not here either
    EXPECT_EQ(runtime_should_yield() & 0xFF, 0u);
    EXPECT_EQ(presents, 0);
    g_irq_nest_depth = 0;
    EXPECT_EQ(runtime_should_yield() & 0xFF, 0u);
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(runtime_should_yield() & 0xFF, 0u);
    EXPECT_EQ(presents, 1);
    g_runtime_vblank_starts += 3;  // missed starts fire once
    runtime_should_yield();
    runtime_should_yield();
    EXPECT_EQ(presents, 2);
    runtime_set_frame_present_hook(nullptr);
    ++g_runtime_vblank_starts;
    EXPECT_EQ(runtime_should_yield() & 0xFF, 1u);  // no hook: a plain yield
}

// IRQ vector at 0x18 as a nesting handler writes it: acknowledge, switch to System mode (IRQs
// still masked) and run, checking the yield as translated code does, until a VBlank start has
// passed; then back to IRQ mode and SUBS PC, LR, #4.
int g_presents = 0;
int g_presents_in_handler = -1;
void system_mode_irq_vector() {
    g_runtime_resume_pc = 0;
    bus_write_u16(0x04000202, bus_read_u16(0x04000202));
    runtime_msr_cpsr(0x9F, 0x1);
    g_cpu.R[15] = 0x03000000;
    const uint64_t starts = g_runtime_vblank_starts;
    while (g_runtime_vblank_starts == starts) {
        runtime_tick(4);
        if (runtime_should_yield() & 0xFF) break;
    }
    g_presents_in_handler = g_presents;
    runtime_msr_cpsr(0x92, 0x1);
    runtime_exception_return(g_cpu.R[14] - 4);
}
const DispatchEntry kSystemModeBios[] = {{0x18, 0, 0, 0, system_mode_irq_vector}};

// The frame is presented in place only outside interrupt handlers: a handler running in System
// mode across a VBlank start does not present; the code it returns to does, once.
TEST_F(TimingTest, NoPresentInsideAHandlerInSystemMode) {
    runtime_install_dispatch_tables(nullptr, 0, kSystemModeBios, std::size(kSystemModeBios));
    g_presents = 0;
    g_presents_in_handler = -1;
    runtime_set_frame_present_hook([] {
        ++g_presents;
        return false;
    });
    g_runtime_yielded_vblank_start = g_runtime_vblank_starts;
    enable_vblank_irq_pending();
    runtime_tick(1);
    EXPECT_EQ(g_presents_in_handler, 0);
    EXPECT_EQ(g_irq_nest_depth, 0u);
    EXPECT_EQ(g_cpu.cpsr & 0x1F, 0x1Fu);
    EXPECT_EQ(runtime_should_yield() & 0xFF, 0u);
    EXPECT_EQ(g_presents, 1);
    runtime_set_frame_present_hook(nullptr);
    bus_write_u16(0x04000208, 0);
}

// The unwind count lives for the process: counted from 1 in a child.
TEST(PresentInPlace, UnwindsDeepStacks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MachineFixture m;
            m.start_at_reset();
            g_cpu.cpsr = 0x1F;
            g_cpu.R[15] = 0x08000100;
            runtime_set_frame_present_hook([] { return false; });
            for (uint32_t i = 0; i < 511; ++i) runtime_call_push_return(0x08000000 + 4 * i);
            ++g_runtime_vblank_starts;
            bool ok = (runtime_should_yield() & 0xFF) == 0;  // depth 511: in place
            runtime_call_push_return(0x08100000);
            for (int i = 0; i < 5; ++i) {
                ++g_runtime_vblank_starts;
                ok = ok && (runtime_should_yield() & 0xFF) == 1;
            }
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "^runtime: present-in-place call-depth unwind depth=512 limit=512 count=1 pc=0x08000100\n"
        "runtime: present-in-place call-depth unwind depth=512 limit=512 count=2 pc=0x08000100\n"
        "runtime: present-in-place call-depth unwind depth=512 limit=512 count=4 pc=0x08000100\n$");
}

TEST_F(TimingTest, PresentHookQuitAndStateLoad) {
    runtime_set_frame_present_hook([] {
        ++g_runtime_state_epoch;  // the hook loaded a state
        return false;
    });
    ++g_runtime_vblank_starts;
    EXPECT_EQ(runtime_should_yield() & 0xFF, 1u);
    runtime_set_frame_present_hook([] { return true; });
    ++g_runtime_vblank_starts;
    EXPECT_EQ(runtime_should_yield() & 0xFF, 1u);
    EXPECT_EQ(runtime_should_yield() & 0xFF, 1u);  // quit stays until a new hook
    runtime_set_frame_present_hook(nullptr);
    EXPECT_EQ(runtime_should_yield() & 0xFF, 0u);
}

TEST_F(TimingTest, YieldReportsHaltBreakAndForcedInterpretation) {
    m.bus->io.halted = 1;
    EXPECT_EQ(runtime_should_yield() & 0xFF, 1u);
    m.bus->io.halted = 0;
    g_runtime_break_pc = 0x08000100;
    EXPECT_EQ(runtime_should_yield() & 0xFF, 1u);
    g_runtime_break_pc = 0;
    g_runtime_force_interp_hook = [](uint32_t pc, uint32_t) { return pc == 0x08000100; };
    EXPECT_EQ(runtime_should_yield() & 0xFF, 1u);
    g_runtime_force_interp_step_active = 1;
    EXPECT_EQ(runtime_should_yield() & 0xFF, 0u);
    g_runtime_force_interp_step_active = 0;
    g_runtime_force_interp_hook = nullptr;
}

TEST_F(TimingTest, YieldLatchesTheBiosOpcode) {
    g_cpu.R[15] = 0x00000180;
    g_cpu.cpsr = 0x13;
    runtime_should_yield();
    EXPECT_EQ(m.bus->bios_latch, m.bus->prefetch_word(0x180, false));
}

// ---- Switches read once per process: each case in a child -------------------------------------

TEST(TimingSwitches, PresentInPlaceDepthLimit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        int limit;
    } cases[] = {{"1024", 512}, {"0", 512}, {"0x100", 256}, {"", 512}, {"1023", 1023}, {"010", 8}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                ::setenv("PELMARINE_PRESENT_IN_PLACE_CALL_DEPTH", c.value, 1);
                std::exit(present_in_place_call_depth_limit() == static_cast<uint32_t>(c.limit) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.value;
    }
}

TEST(TimingSwitches, YieldOnVBlankOffOnlyForZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (auto [value, fires] : {std::pair{"0", false}, std::pair{"false", true}, std::pair{"00", true}}) {
        EXPECT_EXIT(
            {
                ::setenv("PELMARINE_YIELD_ON_VBLANK", value, 1);
                g_cpu.cpsr = 0x1F;
                ++g_runtime_vblank_starts;
                std::exit((runtime_should_yield() & 0xFF) == (fires ? 1u : 0u) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << value;
    }
}

// ---- Bus entry points and idle-loop elision -------------------------------------------------------

class IdleTest : public TimingTest {
protected:
    void SetUp() override {
        TimingTest::SetUp();
        pelmarine::runtime_idle_forget_sites();  // loop records live for the process
    }
    static constexpr uint32_t kLoop = 0x08000200;
    // One visit of the loop head at the given clock, with the budget as given.
    void visit(uint64_t clock, int64_t budget) {
        g_runtime_cycles = clock;
        g_event_budget = budget;
        runtime_idle_backedge(kLoop);
    }
};

TEST_F(IdleTest, LearnsAtTheSecondVisitAndSkipsFromTheThird) {
    g_pending_cycles = 0;
    const uint64_t iters = g_idle_skipped_iters;
    visit(1000, 35);
    visit(1010, 35);
    EXPECT_EQ(g_idle_skipped_iters, iters);
    visit(1020, 35);
    EXPECT_EQ(g_idle_skipped_iters, iters + 3);
    EXPECT_EQ(g_runtime_cycles, 1050u);
    EXPECT_EQ(g_event_budget, 5);
    EXPECT_EQ(g_pending_cycles, 30u);
    g_pending_cycles = 0;
    // The next visit comes one period after the skip; a budget of one period skips nothing.
    visit(1060, 10);
    EXPECT_EQ(g_idle_skipped_iters, iters + 3);
    EXPECT_EQ(g_event_budget, 10);
}

// A budget that is an exact multiple of the loop period: the skip leaves one whole period, so the
// loop itself runs into the next event instead of past it.
TEST_F(IdleTest, BudgetOfWholePeriodsKeepsOnePeriod) {
    struct Case {
        int64_t budget;
        uint64_t skipped;
    } cases[] = {{40, 3}, {20, 1}, {21, 2}, {11, 1}, {10, 0}};
    uint64_t clock = 1000;
    for (const Case& c : cases) {
        pelmarine::runtime_idle_forget_sites();
        g_pending_cycles = 0;
        const uint64_t iters = g_idle_skipped_iters;
        visit(clock, c.budget);
        visit(clock + 10, c.budget);
        visit(clock + 20, c.budget);
        EXPECT_EQ(g_idle_skipped_iters - iters, c.skipped) << c.budget;
        EXPECT_EQ(g_event_budget, c.budget - static_cast<int64_t>(10 * c.skipped)) << c.budget;
        EXPECT_GT(g_event_budget, 0) << c.budget;
        EXPECT_EQ(g_runtime_cycles, clock + 20 + 10 * c.skipped) << c.budget;
        clock += 1000;
    }
    g_pending_cycles = 0;
}

TEST_F(IdleTest, AnyStoreOrRegisterChangeRestartsLearning) {
    const uint64_t iters = g_idle_skipped_iters;
    visit(1000, 100);
    visit(1010, 100);
    bus_write_u8(0x02000000, 1);
    visit(1020, 100);
    visit(1030, 100);
    EXPECT_EQ(g_idle_skipped_iters, iters);  // learning restarted at 1020, learned at 1030
    g_cpu.R[3] = 7;
    visit(1040, 100);
    EXPECT_EQ(g_idle_skipped_iters, iters);
}

// Passes of a polling loop as translated code runs them: the loop head reads the register, which
// first catches the devices up on the cycles the previous pass ticked; the pass ticks its cycles
// and reaches the back-edge. Only a read that covers VCOUNT makes the loop a VCOUNT spin.
TEST_F(IdleTest, VCountSpinDetection) {
    struct Case {
        uint32_t addr, width;
        bool spin;
    } cases[] = {{0x04000006, 2, true}, {0x04000004, 4, true}, {0x04000004, 2, false}, {0x04000006, 1, true}};
    for (const Case& c : cases) {
        pelmarine::runtime_idle_forget_sites();
        const uint64_t iters = g_idle_skipped_iters;
        // From a device event with room for the passes before the next one.
        do runtime_tick(static_cast<uint32_t>(g_event_budget));
        while (g_event_budget < 100);
        runtime_tick(1);  // the pass that entered the loop
        for (int i = 0; i < 3; ++i) {
            g_cpu.R[15] = kLoop;
            EXPECT_GT(g_pending_cycles, 0u) << "the read has devices to catch up";
            if (c.width == 1) bus_read_u8(c.addr);
            else if (c.width == 2) bus_read_u16(c.addr);
            else bus_read_u32(c.addr);
            EXPECT_EQ(g_pending_cycles, 0u);
            runtime_tick(10);
            runtime_idle_backedge(kLoop);
        }
        EXPECT_EQ(g_idle_skipped_iters > iters, c.spin) << std::hex << c.addr << " width " << c.width;
        EXPECT_EQ(g_vcount_spin_progress, c.spin ? 1u : 0u);
    }
}

// A VCOUNT poll in VBlank's HBlank, where the CPU runs on to the frame's end: its passes are
// skipped up to the line's end, not past it, so that the poll sees every line.
TEST_F(IdleTest, PollSkipsEndBeforeTheEventsTheCpuRunsPast) {
    m.ppu->line = m.ppu->vcount = 170;
    m.ppu->dot = 260;
    m.ppu->dot_cycles = 0;
    m.bus->io.events.invalidate_all();
    runtime_resync_horizon();
    ASSERT_EQ(g_event_budget, int64_t{58} * gba::kCyclesPerLine - 260 * gba::kCyclesPerDot) << "the frame's end";
    const uint64_t iters = g_idle_skipped_iters;
    for (int i = 0; i < 3; ++i) {  // learnt at the second pass, skipped from the third
        g_cpu.R[15] = kLoop;
        EXPECT_EQ(bus_read_u16(0x04000006), 170u);
        runtime_tick(10);
        runtime_idle_backedge(kLoop);
    }
    EXPECT_GT(g_idle_skipped_iters, iters);
    runtime_mmio_catch_up();
    EXPECT_EQ(m.ppu->line, 170u);
    EXPECT_GT(m.ppu->dot * gba::kCyclesPerDot, gba::kCyclesPerLine - 20) << "skipped up to the line's end";
    runtime_tick(20);
    EXPECT_EQ(bus_read_u16(0x04000006), 171u);
}

TEST_F(IdleTest, DisturbingReads) {
    struct Case {
        uint32_t addr;
        bool disturbs;
    } cases[] = {{0x080000C4, true},  {0x0A0000C8, true},  {0x08000100, false}, {0x080000CC, false},
                 {0x02000000, false}, {0x03007FF0, false}, {0x00000100, false}, {0x10000000, true},
                 {0x05000000, true},  {0x04000130, true}};
    for (const Case& c : cases) {
        const uint64_t e = g_idle_disturb_epoch;
        bus_read_u16(c.addr);
        EXPECT_EQ(g_idle_disturb_epoch != e, c.disturbs) << std::hex << c.addr;
    }
}

TEST_F(IdleTest, ReadOverrideAndHighReadTrace) {
    g_runtime_bus_read_override = [](uint32_t, uint32_t address, uint32_t, uint32_t, uint32_t* out) {
        if (address != 0x02000010) return 0;
        *out = 0x12345678;
        return 1;
    };
    EXPECT_EQ(bus_read_u32(0x02000010), 0x12345678u);
    EXPECT_EQ(bus_read_u16(0x02000010), 0x5678u);
    g_runtime_bus_read_override = nullptr;
    runtime_trace_reset();
    g_runtime_trace_enabled = 1;
    bus_read_u8(0x0E000001);
    bus_read_u8(0x0DFFFFFF);
    RuntimeTraceEntry e[2];
    ASSERT_EQ(runtime_trace_copy_recent(e, 2), 1u);
    EXPECT_EQ(e[0].kind, static_cast<uint32_t>(RUNTIME_TRACE_MEM_READ));
    EXPECT_EQ(e[0].target, 0x0E000001u);
    EXPECT_EQ(e[0].aux, 1u);
    g_runtime_trace_enabled = 0;
}

TEST_F(IdleTest, BiosAccessContextFollowsThePc) {
    g_cpu.R[15] = 0x00000100;
    g_cpu.cpsr = 0x33;
    bus_read_u32(0x02000000);
    EXPECT_EQ(m.bus->access_pc, 0x100u);
    EXPECT_EQ(m.bus->bios_readable, 1);
    EXPECT_EQ(m.bus->access_thumb, 1);
    g_cpu.R[15] = 0x08000000;
    bus_read_u32(0x02000000);
    EXPECT_EQ(m.bus->bios_readable, 0);
}

}  // namespace
