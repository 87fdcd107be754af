// Interpreted guest instructions run in place on translated code's processor record
// (ArmCpuState), so that the interpreter bridge and forced interpretation hand nothing back and
// forth per instruction. The status word keeps only the flags, T and the mode whenever an
// instruction writes it whole, as the copy through the interpreter's own record did.
//
// The step on the runtime's bus is inline here, with the common cases of the bus entry points,
// of the tick and of the yield check, so that one interpreted instruction costs no calls unless
// it reaches the I/O registers or an event is due.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "armv4t/bus.h"
#include "armv4t/instr.h"
#include "armv4t/interpreter.h"
#include "armv4t/interpreter_core.h"
#include "gba/bus/bus.h"
#include "runtime/context.h"
#include "runtime/cpu_state.h"
#include "runtime/mod_hooks.h"
#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"
#include "runtime/watchdog.h"

namespace armv4t {

// Translated code's record: one ARM-layout status word; the Thumb state is its T bit.
template <>
struct StateAccess<ArmCpuState> {
    static constexpr uint32_t kKept = CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT | 0xFFu;
    [[gnu::always_inline]] static uint32_t* regs(ArmCpuState& cpu) { return cpu.R; }
    [[gnu::always_inline]] static bool flag_c(const ArmCpuState& cpu) { return (cpu.cpsr & CPSR_C_BIT) != 0; }
    [[gnu::always_inline]] static uint32_t mode(const ArmCpuState& cpu) { return cpu.cpsr & CPSR_MODE_MASK; }
    [[gnu::always_inline]] static uint32_t psr(const ArmCpuState& cpu) { return cpu.cpsr & kKept; }
    [[gnu::always_inline]] static void set_psr(ArmCpuState& cpu, uint32_t w) { cpu.cpsr = w & kKept; }
    [[gnu::always_inline]] static void set_thumb(ArmCpuState& cpu, bool t) {
        cpu.cpsr = (cpu.cpsr & ~CPSR_T_BIT) | (t ? CPSR_T_BIT : 0u);
    }
    [[gnu::always_inline]] static void set_nz(ArmCpuState& cpu, bool n, bool z) {
        cpu.cpsr = (cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | (n ? CPSR_N_BIT : 0u) | (z ? CPSR_Z_BIT : 0u);
    }
    [[gnu::always_inline]] static void set_cv(ArmCpuState& cpu, bool c, bool v) {
        cpu.cpsr = (cpu.cpsr & ~(CPSR_C_BIT | CPSR_V_BIT)) | (c ? CPSR_C_BIT : 0u) | (v ? CPSR_V_BIT : 0u);
    }
    [[gnu::always_inline]] static void set_c(ArmCpuState& cpu, bool c) {
        cpu.cpsr = (cpu.cpsr & ~CPSR_C_BIT) | (c ? CPSR_C_BIT : 0u);
    }
    [[gnu::always_inline]] static bool cond_passes(Cond cond, const ArmCpuState& cpu) {
        return interp_detail::cond_holds_nzcv(cond, cpu.cpsr >> 28);
    }
};

}  // namespace armv4t

namespace pelmarine {

// The bus of interpreted guest code: every access does what the runtime's entry points
// (bus_read_u8 ... bus_write_u32) do. Reads and writes of memory are done here, as the entry points
// do them; the I/O registers, the regions past the cartridge and reads under a read override go
// to the entry points themselves.
class ForceInterpBus final {
public:
    explicit ForceInterpBus(gba::GbaBus* bus) : bus_(bus) {}
    uint8_t read8(uint32_t a) {
        if (!plain_read(a)) return static_cast<uint8_t>(bus_read_u8(a));
        enter_read(a);
        return bus_->read8(a);
    }
    uint16_t read16(uint32_t a) {
        if (!plain_read(a)) return static_cast<uint16_t>(bus_read_u16(a));
        enter_read(a);
        return bus_->read16(a);
    }
    uint32_t read32(uint32_t a) {
        if (!plain_read(a)) return bus_read_u32(a);
        enter_read(a);
        return bus_->read32(a);
    }
    void write8(uint32_t a, uint8_t v) {
        if (!plain_write(a)) return bus_write_u8(a, v);
        bus_->write8(a, v);
        ++g_idle_disturb_epoch;
    }
    void write16(uint32_t a, uint16_t v) {
        if (!plain_write(a)) return bus_write_u16(a, v);
        bus_->write16(store_aligned(a, 2), v);
        ++g_idle_disturb_epoch;
    }
    void write32(uint32_t a, uint32_t v) {
        if (!plain_write(a)) return bus_write_u32(a, v);
        bus_->write32(store_aligned(a, 4), v);
        ++g_idle_disturb_epoch;
    }
    [[gnu::always_inline]] uint32_t access_cycles(uint32_t a, uint8_t w, bool seq) const {
        return bus_->access_cycles(a, w, seq);
    }

private:
    static bool plain_read(uint32_t a) {
        return (a >> 24) != 0x04u && a <= 0x0DFFFFFFu && !g_runtime_bus_read_override;
    }
    static bool plain_write(uint32_t a) { return (a >> 24) != 0x04u; }
    // Stores are aligned as the entry points align them (not in the cartridge's save window).
    static uint32_t store_aligned(uint32_t a, uint32_t width) { return (a >> 25) != 7 ? a & ~(width - 1) : a; }
    // What the read entry point does before the read: the idle-loop disturbance and the access
    // context of the bus.
    void enter_read(uint32_t a) {
        if (runtime_read_disturbs(a)) ++g_idle_disturb_epoch;
        sync_bios_access(*bus_);
    }

    gba::GbaBus* bus_;
};

// The clock of a forced-interpretation run: the common tick of each instruction moves only a
// local copy of the event budget, and the cycles it went down by reach the runtime's clock
// (g_runtime_cycles, g_event_budget, g_pending_cycles, as pm_clock_advance moves them) before
// anything outside the run can look at it. An access outside memory is noted in `outside` (bit 0
// a read, bit 1 a write), and the budget then reads as spent (the true one is in `held`), so that
// the run's one test of the budget after each instruction also finds the access.
struct RunClock {
    int64_t budget = 0;
    int64_t start = 0;
    int64_t held = 0;
    uint32_t outside = 0;
    void load() { start = budget = g_event_budget; }
    void store() {
        const uint64_t used = static_cast<uint64_t>(start - budget);
        g_runtime_cycles += used;
        g_pending_cycles += used;
        g_event_budget = budget;
        start = budget;
    }
    // Before and after an access outside memory.
    void enter_outside() {
        if (outside) budget = held;
        store();
    }
    void leave_outside(uint32_t kind) {
        load();
        outside |= kind;
        held = budget;
        budget = std::numeric_limits<int64_t>::min();
    }
    // After the instruction: the true budget back.
    void settle() {
        if (outside) budget = held;
    }
};

// The bus of a forced-interpretation run. An access inside the runtime's memory windows goes
// straight to the store with what the bus adds to it (the idle-loop disturbance count, the
// work-RAM write generation, the access context); every other access is made through
// ForceInterpBus, as the one-instruction step makes it, with the clock brought up to date, and is
// noted in the clock. The run holds the conditions the windows
// need: no read override, no write observer, cartridge windows built for the current image.
class RunBus final {
public:
    RunBus(gba::GbaBus* bus, RunClock& clock) : bus_(bus), slow_(bus), clock_(clock) {}
    uint8_t read8(uint32_t a) {
        uint32_t o;
        if (const RuntimeMemWindow* m = read_window(a, 1, &o)) return m->base[o];
        return static_cast<uint8_t>(read_outside(a, 1));
    }
    uint16_t read16(uint32_t a) {
        uint32_t o;
        if (const RuntimeMemWindow* m = read_window(a, 2, &o)) {
            uint16_t v;
            std::memcpy(&v, m->base + o, 2);
            return v;
        }
        return static_cast<uint16_t>(read_outside(a, 2));
    }
    uint32_t read32(uint32_t a) {
        uint32_t o;
        if (const RuntimeMemWindow* m = read_window(a, 4, &o)) {
            uint32_t v;
            std::memcpy(&v, m->base + o, 4);
            return v;
        }
        return read_outside(a, 4);
    }
    void write8(uint32_t a, uint8_t v) {
        uint32_t o;
        if (const RuntimeMemWindow* m = write_window(a, 1, &o)) {
            m->base[o] = v;
            return;
        }
        write_outside(a, v, 1);
    }
    void write16(uint32_t a, uint16_t v) {
        uint32_t o;
        if (const RuntimeMemWindow* m = write_window(a, 2, &o)) {
            std::memcpy(m->base + o, &v, 2);
            return;
        }
        write_outside(a, v, 2);
    }
    void write32(uint32_t a, uint32_t v) {
        uint32_t o;
        if (const RuntimeMemWindow* m = write_window(a, 4, &o)) {
            std::memcpy(m->base + o, &v, 4);
            return;
        }
        write_outside(a, v, 4);
    }
    [[gnu::always_inline]] uint32_t access_cycles(uint32_t a, uint8_t w, bool seq) const {
        return kAccessCycles.cycles[w == 4 ? 1 : 0][seq ? 1 : 0][(a >> 24) & 0xFu];
    }
    // The Thumb state of the instructions the run takes now (the bus's access context).
    uint8_t thumb = 0;

private:
    // GbaBus::base_access_cycles by width (not a word, a word), sequence and region nibble.
    static constexpr struct AccessTable {
        uint8_t cycles[2][2][16];
    } kAccessCycles = [] {
        AccessTable t{};
        for (uint32_t word = 0; word < 2; ++word)
            for (uint32_t seq = 0; seq < 2; ++seq)
                for (uint32_t region = 0; region < 16; ++region)
                    t.cycles[word][seq][region] =
                        static_cast<uint8_t>(gba::GbaBus::base_access_cycles(region << 24, word ? 4u : 2u, seq != 0));
        return t;
    }();

    // A read in a window stores the bus's access context as sync_bios_access does: the run's
    // instructions lie above the BIOS (bios_readable stays 0, as the run left it).
    [[gnu::always_inline]] const RuntimeMemWindow* read_window(uint32_t a, uint32_t w, uint32_t* o) {
        const RuntimeMemWindow* m = &g_runtime_read_windows[a >> 24];
        *o = (a & m->mask) - m->lo;
        if (*o >= m->lim[w >> 1]) return nullptr;
        if (m->disturbs) ++g_idle_disturb_epoch;
        bus_->access_pc = g_cpu.R[15];
        bus_->access_thumb = thumb;
        return m;
    }
    [[gnu::always_inline]] const RuntimeMemWindow* write_window(uint32_t a, uint32_t w, uint32_t* o) {
        const RuntimeMemWindow* m = &g_runtime_write_windows[a >> 24];
        *o = (a & m->mask) - m->lo;
        if (*o >= m->lim[w >> 1]) return nullptr;
        ++g_idle_disturb_epoch;
        if ((a >> 25) == 1u) bus_->note_ram_write(a, w);
        return m;
    }
    [[gnu::noinline]] uint32_t read_outside(uint32_t a, uint32_t w) {
        clock_.enter_outside();
        const uint32_t v = w == 1 ? slow_.read8(a) : w == 2 ? slow_.read16(a) : slow_.read32(a);
        clock_.leave_outside(1u);
        return v;
    }
    [[gnu::noinline]] void write_outside(uint32_t a, uint32_t v, uint32_t w) {
        clock_.enter_outside();
        if (w == 1) slow_.write8(a, static_cast<uint8_t>(v));
        else if (w == 2) slow_.write16(a, static_cast<uint16_t>(v));
        else slow_.write32(a, v);
        clock_.leave_outside(2u);
    }

    gba::GbaBus* bus_;
    ForceInterpBus slow_;
    RunClock& clock_;
};

// armv4t::Interpreter::step on `cpu` itself.
armv4t::StepStatus step_in_place(ArmCpuState& cpu, armv4t::Bus& bus, const armv4t::Instr& in, uint32_t* cycles);
[[gnu::always_inline]] inline armv4t::StepStatus step_in_place(ArmCpuState& cpu, ForceInterpBus& bus,
                                                               const armv4t::Instr& in, uint32_t* cycles) {
    return armv4t::step_on(cpu, bus, in, cycles);
}

// runtime_tick(n) with its common case inline: only the clock and the event budget move. A clear
// fast gate means no session execution, shadow ticking or cycle probe and a
// machine attached (these change only through calls that set the gate again); the event horizon,
// the DMA stall and the interrupt request are read here.
// The full tick runs with g_tick_ctx set to `ctx` (only the cycle probe's lines read it).
inline void interp_tick(gba::GbaBus& bus, uint32_t n, const char* ctx) {
    if (g_runtime_fast_gate == 0 && g_event_budget > static_cast<int64_t>(n) && bus.io.dma.stall_cycles == 0 &&
        (bus.io.reg16(gba::kRegIe) & bus.io.reg16(gba::kRegIf)) == 0) {
        pm_clock_advance(n);
        return;
    }
    g_tick_ctx = ctx;
    runtime_tick(n);
    g_tick_ctx = "gen";
}

// After the one-instruction step at pc of a B (`branch`), begun with the disturbance count at
// `epoch_before`: a branch to itself whose pass met no device event skips the passes before the
// next one when no interrupt can wake it (runtime_idle_self_branch_skip).
inline void interp_after_step(bool branch, uint32_t pc, uint64_t epoch_before, uint32_t cycles) {
    if (branch && g_cpu.R[15] == pc && g_idle_disturb_epoch == epoch_before) runtime_idle_skip_self_branch(cycles);
}

// runtime_should_yield() for an instruction the interpreter is about to run (the game's
// force-interpret hook is not asked): the common answer, the HALT flag, inline.
inline uint32_t interp_should_yield(const gba::GbaBus& bus) {
    if (!g_session_execution && g_cpu.R[15] > 0x3FFFu && g_runtime_vblank_starts == g_runtime_yielded_vblank_start &&
        !g_frame_present_quit && !g_runtime_unwind_request && g_runtime_break_pc == 0 && !g_hang_watchdog_on) {
        return bus.io.halted;
    }
    g_runtime_force_interp_step_active = 1;
    const uint32_t y = runtime_should_yield();
    g_runtime_force_interp_step_active = 0;
    return y;
}

}  // namespace pelmarine
