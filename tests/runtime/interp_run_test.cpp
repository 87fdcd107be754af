// Forced interpretation in runs of decoded instructions against one instruction per step, on the
// same programs: after every run the processor record, the clock, the event budget, the interrupt
// entries and the idle-loop disturbance count are those the steps had after as many
// instructions, and work RAM, internal RAM and video memory agree at every frame start and at
// the end. The programs rewrite their own code (also the instruction after a store), switch
// between ARM and Thumb, change modes, and take timer, DMA and display interrupts between any two
// instructions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture/machine_fixture.h"
#include "runtime/bios_hle.h"
#include "runtime/dispatch_miss.h"
#include "runtime/runtime.h"

namespace {

using pelmarine::test::MachineFixture;

enum class Start {
    System,    // from the cartridge entry in System mode
    FreeBios,  // the free BIOS's image for its interrupt vector, high-level calls, intro skipped
    Hle,       // high-level BIOS calls alone, intro skipped
};

struct Case {
    const char* name;
    const char* cartridge;  // a guest program, or a public test cartridge ("gba-tests/...")
    Start start;
    uint64_t frames;
    uint32_t run_length = UINT32_MAX;  // the most instructions one run may take
};

const Case kCases[] = {
    {"SelfModifyingCode", "cpu_selfmod", Start::System, 3},
    {"ThumbInterworking", "cpu_thumb", Start::System, 3},
    {"BlockTransfers", "cpu_block", Start::System, 3},
    {"StatusWordAndModes", "cpu_psr", Start::System, 3},
    {"LoadsAndStores", "cpu_memory", Start::System, 3},
    {"CodeCopiedToRam", "rec_copy", Start::Hle, 4},
    {"TimerAndDmaInterrupts", "rt2_irq_timers", Start::FreeBios, 20},
    {"TimingEvents", "rt2_timing_events", Start::FreeBios, 12},
    {"InterruptWaits", "rt_irq_wait", Start::FreeBios, 12},
    {"IdleWaitsArm", "idle_waits_arm", Start::FreeBios, 8},
    {"IdleWaitsThumb", "idle_waits_thumb", Start::FreeBios, 8},
    {"VramWindowInEachMode", "bus_vram_window_thumb", Start::Hle, 3},
    {"HaltcntAndPostflg", "bus_haltcnt_thumb", Start::FreeBios, 4},
    {"VideoCaptureDma", "dma_capture", Start::System, 8},
    {"PublicArm", "gba-tests/arm.gba", Start::Hle, 20},
    {"PublicThumb", "gba-tests/thumb.gba", Start::Hle, 20},
    {"PublicMemory", "gba-tests/memory.gba", Start::Hle, 20},
    // Runs that end within blocks, as the interrupt handler's step limit ends them.
    {"ShortRunsSelfModifyingCode", "cpu_selfmod", Start::System, 3, 3},
    {"ShortRunsInterrupts", "rt2_irq_timers", Start::FreeBios, 20, 5},
};

bool public_cartridge(const Case& c) { return std::strncmp(c.cartridge, "gba-tests/", 10) == 0; }

struct Point {
    uint64_t instructions;
    ArmCpuState cpu;
    uint64_t cycles;
    int64_t budget;
    uint64_t pending;
    uint64_t irq_entries;
    uint64_t disturbances;
    uint64_t memory;  // hash of the RAMs and video memory; 0 where not taken

    // The interrupt entries and disturbances count from `base` (the counts go on across machines).
    static Point take(const MachineFixture& m, bool with_memory, const Point& base) {
        Point p{};
        p.instructions = g_forced_interp_insns;
        p.cpu = g_cpu;
        p.cycles = g_runtime_cycles;
        p.budget = g_event_budget;
        p.pending = g_pending_cycles;
        p.irq_entries = g_runtime_irq_entries - base.irq_entries;
        p.disturbances = g_idle_disturb_epoch - base.disturbances;
        if (with_memory) {
            uint64_t h = 1469598103934665603ull;
            const auto add = [&h](const uint8_t* d, size_t n) {
                for (size_t i = 0; i < n; ++i) h = (h ^ d[i]) * 1099511628211ull;
            };
            add(m.bus->ewram, sizeof m.bus->ewram);
            add(m.bus->iwram, sizeof m.bus->iwram);
            add(m.bus->vram, sizeof m.bus->vram);
            add(m.bus->palette, sizeof m.bus->palette);
            add(m.bus->oam, sizeof m.bus->oam);
            p.memory = h;
        }
        return p;
    }
};

void start(MachineFixture& m, const Case& c) {
    const std::string path = public_cartridge(c) ? pelmarine::test::testdata_path(c.cartridge)
                                                 : std::string(PELMARINE_GUEST_DIR) + "/" + c.cartridge + ".gba";
    ASSERT_TRUE(m.load_cartridge(path)) << path;
    switch (c.start) {
        case Start::System:
            m.start_at_reset();
            g_cpu.cpsr = 0xDF;
            g_cpu.R[15] = 0x08000000u;
            break;
        case Start::FreeBios:
            ASSERT_TRUE(m.load_bios(pelmarine::test::testdata_path("bios/free_bios.bin")));
            m.start_with_hle_bios(0x08000000u);
            break;
        case Start::Hle: m.start_with_hle_bios(0x08000000u); break;
    }
}

// The program for c.frames frames. With runs, a point after every run (and the memory at every
// frame start); with steps, a point after the first step at each instruction count in `at` (the
// memory where the point there has it).
std::vector<Point> play(const Case& c, bool runs, const std::vector<Point>& at) {
    MachineFixture m;
    start(m, c);
    std::vector<Point> points;
    if (::testing::Test::HasFatalFailure()) return points;
    g_force_interp = 1;
    g_forced_interp_insns = 0;
    Point base{};
    base = Point::take(m, false, base);
    size_t next = 0;
    const uint64_t stop = g_runtime_vblank_starts + c.frames;
    while (g_runtime_vblank_starts < stop) {
        if (m.bus->io.halted) {
            m.guest_step();  // time passes up to the next event, the same for both
            continue;
        }
        const uint64_t frame = g_runtime_vblank_starts;
        const uint64_t before = g_forced_interp_insns;
        if (runs) {
            runtime_force_interp_run(c.run_length);
            if (g_forced_interp_insns != before)
                points.push_back(Point::take(m, g_runtime_vblank_starts != frame, base));
        } else {
            runtime_force_interp_step();
            while (next < at.size() && at[next].instructions < g_forced_interp_insns) ++next;
            if (next < at.size() && at[next].instructions == g_forced_interp_insns && g_forced_interp_insns != before) {
                points.push_back(Point::take(m, at[next].memory != 0, base));
                ++next;
            }
        }
    }
    points.push_back(Point::take(m, true, base));
    g_force_interp = 0;
    return points;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.cartridge; }

class InterpRunTest : public testing::TestWithParam<Case> {};

TEST_P(InterpRunTest, RunsLeaveWhatStepsLeave) {
    const Case& c = GetParam();
    if (public_cartridge(c) || c.start == Start::FreeBios) PELMARINE_NEEDS_TESTDATA();
    const std::vector<Point> ran = play(c, true, {});
    const std::vector<Point> stepped = play(c, false, ran);
    gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
    ASSERT_GT(ran.size(), 2u);
    ASSERT_EQ(ran.size(), stepped.size()) << "the steps ran another number of instructions";
    for (size_t i = 0; i < ran.size(); ++i) {
        const Point& r = ran[i];
        const Point& s = stepped[i];
        ASSERT_EQ(r.instructions, s.instructions) << "point " << i;
        const std::string at = "after " + std::to_string(r.instructions) + " instructions";
        for (int k = 0; k < 16; ++k) ASSERT_EQ(r.cpu.R[k], s.cpu.R[k]) << "r" << k << " " << at;
        ASSERT_EQ(r.cpu.cpsr, s.cpu.cpsr) << at;
        ASSERT_EQ(std::memcmp(&r.cpu, &s.cpu, sizeof r.cpu), 0) << "banked registers or SPSRs " << at;
        ASSERT_EQ(r.cycles, s.cycles) << at;
        ASSERT_EQ(r.budget, s.budget) << at;
        ASSERT_EQ(r.pending, s.pending) << at;
        ASSERT_EQ(r.irq_entries, s.irq_entries) << at;
        ASSERT_EQ(r.disturbances, s.disturbances) << at;
        ASSERT_EQ(r.memory, s.memory) << "memory " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, InterpRunTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
