// What a guest program's run leaves that skipping the passes of its waits must not change: the
// frames, the clock, the cycle of every interrupt entry, the registers, the interrupt requests,
// the RAM and the picture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fixture/machine_fixture.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"

namespace rec_test {

struct IdleOutcome {
    uint64_t frames = 0, cycles = 0;
    std::vector<RuntimeIrqLogEntry> irqs;
    uint32_t regs[16] = {}, cpsr = 0;
    uint16_t irq_requests = 0;
    std::vector<uint8_t> ewram, iwram, picture;
};

// The outcome now, with the interrupt entries logged since the log counted `irqs_before`.
inline void capture_outcome(const pelmarine::test::MachineFixture& m, uint32_t irqs_before, IdleOutcome& o) {
    o.cycles = g_runtime_cycles;
    o.irqs.resize(runtime_irq_log_count() - irqs_before);
    if (!o.irqs.empty()) runtime_irq_log_copy_recent(o.irqs.data(), static_cast<uint32_t>(o.irqs.size()));
    std::copy(std::begin(g_cpu.R), std::end(g_cpu.R), o.regs);
    o.cpsr = g_cpu.cpsr;
    o.irq_requests = m.bus->io.if_reg();
    o.ewram.assign(m.bus->ewram, m.bus->ewram + sizeof m.bus->ewram);
    o.iwram.assign(m.bus->iwram, m.bus->iwram + sizeof m.bus->iwram);
    o.picture = m.ppu->front_buffer;
}

inline void expect_same_outcome(const IdleOutcome& a, const IdleOutcome& b, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.cycles, b.cycles);
    ASSERT_EQ(a.irqs.size(), b.irqs.size());
    for (size_t i = 0; i < a.irqs.size(); ++i) {
        const RuntimeIrqLogEntry& x = a.irqs[i];
        const RuntimeIrqLogEntry& y = b.irqs[i];
        ASSERT_TRUE(x.cycles == y.cycles && x.sources == y.sources && x.ret == y.ret && x.cpsr == y.cpsr)
            << "interrupt " << i << ": cycle " << x.cycles << "/" << y.cycles << " sources " << x.sources << "/"
            << y.sources << " return " << std::hex << x.ret << "/" << y.ret;
    }
    for (int r = 0; r < 16; ++r) EXPECT_EQ(a.regs[r], b.regs[r]) << "r" << r;
    EXPECT_EQ(a.cpsr, b.cpsr);
    EXPECT_EQ(a.irq_requests, b.irq_requests);
    EXPECT_TRUE(a.ewram == b.ewram) << "work RAM differs";
    EXPECT_TRUE(a.iwram == b.iwram) << "internal RAM differs";
    EXPECT_TRUE(a.picture == b.picture) << "the picture differs";
}

}  // namespace rec_test
