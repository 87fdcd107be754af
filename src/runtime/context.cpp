// Session execution (lock-step stepping of the guest by an outside owner), the slice-safety test
// of single instructions, and capture and restore of the execution and timing contexts.
#include "runtime/context.h"

#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"
#include "gba/bios/bios.h"
#include "gba/bus/bus.h"

namespace pelmarine {

namespace {

// A decoded instruction kept with the opcode it came from, so that an entry for RAM whose code has
// since been overwritten is noticed and decoded again.
struct CachedDecode {
    uint32_t opcode;
    armv4t::Instr instr;
};

constexpr size_t kSliceCacheLimit = 16384;

std::unordered_map<uint64_t, CachedDecode>& slice_cache() {
    static std::unordered_map<uint64_t, CachedDecode> cache;
    return cache;
}

inline uint32_t read_le(const uint8_t* p, uint32_t size) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// The instruction at pc from BIOS, work RAM or the cartridge image; false for anything else.
bool fetch(const gba::GbaBus& bus, uint32_t pc, uint32_t size, uint32_t* opcode) {
    if (pc <= 0x3FFFu) {
        if (pc + size > 0x4000u || !bus.bios || !bus.bios->loaded) return false;
        *opcode = read_le(bus.bios->image.data() + pc, size);
        return true;
    }
    // The masks fold the mirrors onto one buffer: 0x02040010 reads offset 0x10 here, and
    // 0x03008010 does so in the block below.
    if (pc >= 0x02000000u && pc <= 0x02FFFFFFu) {
        *opcode = read_le(bus.ewram + (pc & 0x3FFFFu), size);
        return true;
    }
    if (pc >= 0x03000000u && pc <= 0x03FFFFFFu) {
        *opcode = read_le(bus.iwram + (pc & 0x7FFFu), size);
        return true;
    }
    if (pc >= 0x08000000u && pc <= 0x0DFFFFFFu) {
        // Three address windows share one image, so 0x0A000100 and 0x08000100 both give offset
        // 0x100.
        const uint64_t off = pc & 0x1FFFFFFu;
        if (!bus.rom || off + size > bus.rom_size) return false;
        *opcode = read_le(bus.rom + off, size);
        return true;
    }
    return false;
}

// The key puts the state in bit 0: Thumb code at 0x08000100 becomes 0x10000201, so ARM and Thumb
// decodes of one address never collide. The reference points into the map and lasts until a later
// call clears the map or decodes a changed opcode into the same slot.
const armv4t::Instr& decode_cached(uint32_t pc, bool thumb, uint32_t opcode) {
    auto& cache = slice_cache();
    const uint64_t key = (static_cast<uint64_t>(pc) << 1) | (thumb ? 1u : 0u);
    auto it = cache.find(key);
    if (it != cache.end() && it->second.opcode == opcode) return it->second.instr;
    if (it == cache.end() && cache.size() > kSliceCacheLimit) cache.clear();
    const armv4t::Instr in = thumb ? armv4t::ThumbDecoder::decode(static_cast<uint16_t>(opcode), pc)
                                   : armv4t::ArmDecoder::decode(opcode, pc);
    CachedDecode& slot = cache[key];
    slot.opcode = opcode;
    slot.instr = in;
    return slot.instr;
}

// These tests take 64-bit addresses so that base + 64 in block_transfer_safe cannot wrap round to
// a low address.
inline bool in_work_ram(uint64_t a) { return a >= 0x02000000u && a <= 0x03FFFFFFu; }
inline bool in_picture_memory(uint64_t a) { return a >= 0x05000000u && a <= 0x07FFFFFFu; }
inline bool in_rom_after_header(uint64_t a) { return a >= 0x08000100u && a <= 0x09FFFFFFu; }

// A register as the instruction at pc reads it; r15 reads as `pc_value`.
inline uint32_t reg(const ArmCpuState& cpu, uint32_t r, uint32_t pc_value) { return r == 15 ? pc_value : cpu.R[r]; }

// Works out the address from the registers as they stand before the instruction runs. A
// post-indexed transfer uses the base alone, so its offset is ignored here. Loads may also read
// the cartridge; stores may not.
bool single_transfer_safe(const ArmCpuState& cpu, const armv4t::Instr& in, bool load) {
    const uint32_t pc = in.pc;
    const armv4t::MemTransfer& m = in.mem;
    // As a Thumb base, r15 reads word-aligned: at pc 0x08000102 it is 0x08000106 rounded down to
    // 0x08000104. In ARM state it is pc + 8.
    uint32_t address = reg(cpu, m.rn, in.thumb ? ((pc + 4) & ~3u) : pc + 8);
    if (m.pre) {
        uint32_t offset = m.imm;
        if (m.reg_offset) {
            // Only left shifts of up to 4 are worked out; for the rest the address stays unknown
            // and the answer is the cautious one.
            if (m.shift != armv4t::ShiftType::LSL || m.amount > 4) return false;
            offset = reg(cpu, m.rm, in.thumb ? pc + 4 : pc + 8) << m.amount;
        }
        address = m.up ? address + offset : address - offset;
    }
    if (in_work_ram(address) || in_picture_memory(address)) return true;
    return load && in_rom_after_header(address);
}

// Sixteen registers of four bytes reach at most 64 bytes from the base, so testing base - 64 and
// base + 64 covers each addressing mode without looking at the register list.
bool block_transfer_safe(const ArmCpuState& cpu, const armv4t::Instr& in, bool ldm) {
    const uint32_t pc = in.pc;
    const uint64_t base = reg(cpu, in.block.rn, in.thumb ? ((pc + 4) & ~3u) : pc + 8);
    // Keeps base - 64 from going below zero in unsigned arithmetic.
    if (base <= 63) return false;
    const uint64_t lo = base - 64, hi = base + 64;
    if (in_work_ram(lo) && in_work_ram(hi)) return true;
    if (in_picture_memory(lo) && in_picture_memory(hi)) return true;
    return ldm && in_rom_after_header(lo) && in_rom_after_header(hi);
}

// Outside the BIOS the latch keeps the word it already holds. Callers run this after interrupt
// delivery, because it reads R15 as delivery left it.
inline void refresh_bios_latch(gba::GbaBus& bus) {
    if (g_cpu.R[15] <= 0x3FFFu) bus.bios_latch = bus.prefetch_word(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) != 0);
}

// Takes a pending interrupt at this boundary; true when that suspended dispatch.
bool deliver_pending_irq(gba::GbaBus& bus) {
    if (!bus.io.irq_pending() || (g_cpu.cpsr & CPSR_I_BIT)) return false;
    runtime_irq(g_cpu.R[15]);
    return g_dispatch_suspended;
}

inline uint32_t suspend() { return static_cast<uint32_t>(runtime_suspend_dispatch()); }

}  // namespace

// The stopped flag and the deadline keep their old values here; runtime_session_begin_slice sets
// both before a slice uses them.
void runtime_session_execution(bool on) {
    g_session_execution = on ? 1 : 0;
    g_session_slice = 0;
    g_session_instruction_started = 0;
    runtime_refresh_fast_gate();
}

void runtime_session_begin_instruction() {
    g_session_slice = 0;
    g_session_instruction_started = 0;
}

// The deadline is an absolute count on g_runtime_cycles, not a length. It is tested only once an
// instruction has started, so a deadline already past still lets one instruction run.
void runtime_session_begin_slice(uint64_t deadline) {
    g_session_slice = 1;
    g_session_slice_stopped = 0;
    g_session_instruction_started = 0;
    g_session_slice_deadline = deadline;
}

void runtime_session_ram_dispatch_boundary(uint32_t pc) {
    if (!g_session_execution) return;
    if (g_session_instruction_started) {
        // R15 is stored before the throw so that the owner finds the guest at the dispatch target,
        // ready to be stepped again.
        g_cpu.R[15] = pc;
        throw RuntimeDispatchYield{};
    }
    g_session_slice = 0;
}

void runtime_session_tick_devices(uint64_t cycles) { runtime_tick_devices(cycles); }

// Answers 0 to let the instruction at R15 run and 1 to stop. With a slice to 1000, a call at cycle
// 990 starts a safe instruction; if the next call finds the clock at 1003, it suspends.
uint32_t runtime_session_should_yield() {
    if (g_dispatch_suspended) {
        g_cpu.R[15] = g_suspended_pc;
        return 1;
    }
    gba::GbaBus* bus = g_active_bus;
    if (g_session_slice) {
        if (!bus) {
            if (g_session_instruction_started) return suspend();
            g_session_instruction_started = 1;
            g_session_slice_stopped = 1;
            return 0;
        }
        // An unsafe instruction never runs in the middle of a slice: after others it waits for a
        // later step, and as the first it runs alone.
        if (!multiplayer_slice_safe(bus, g_cpu)) {
            if (g_session_instruction_started) return suspend();
            if (deliver_pending_irq(*bus)) return 1;
            g_session_instruction_started = 1;
            // Makes the next call suspend even if the instruction it finds is safe and the
            // deadline is still ahead.
            g_session_slice_stopped = 1;
            refresh_bios_latch(*bus);
            return 0;
        }
        if (g_session_instruction_started &&
            (!g_session_slice || g_session_slice_stopped || g_runtime_cycles >= g_session_slice_deadline)) {
            return suspend();
        }
        if (deliver_pending_irq(*bus)) return 1;
        g_session_instruction_started = 1;
        refresh_bios_latch(*bus);
        return 0;
    }
    if (g_session_instruction_started) return suspend();
    if (bus && deliver_pending_irq(*bus)) return 1;
    g_session_instruction_started = 1;
    g_session_slice_stopped = 1;
    if (bus) refresh_bios_latch(*bus);
    return 0;
}

bool multiplayer_slice_safe(const gba::GbaBus* bus, const ArmCpuState& cpu) {
    if (!bus) return false;
    const bool thumb = (cpu.cpsr & CPSR_T_BIT) != 0;
    const uint32_t size = thumb ? 2u : 4u;
    const uint32_t pc = cpu.R[15];
    uint32_t opcode = 0;
    if ((pc & (size - 1)) != 0 || !fetch(*bus, pc, size, &opcode)) return false;
    const armv4t::Instr& in = decode_cached(pc, thumb, opcode);
    if (in.undefined) return false;
    const auto op = static_cast<unsigned>(in.op);
    using armv4t::IrOp;
    switch (in.op) {
        case IrOp::LDR:
        case IrOp::LDRB:
        case IrOp::LDRH:
        case IrOp::LDRSB:
        case IrOp::LDRSH: return single_transfer_safe(cpu, in, true);
        case IrOp::STR:
        case IrOp::STRB:
        case IrOp::STRH: return single_transfer_safe(cpu, in, false);
        case IrOp::LDM: return block_transfer_safe(cpu, in, true);
        case IrOp::STM:
        case IrOp::SWP:
        case IrOp::SWPB:
        case IrOp::SWI: return block_transfer_safe(cpu, in, false);
        case IrOp::UND:
        case IrOp::BLX: return false;
        // The range test relies on the order of IrOp: an op numbered from 1 to MSR counts as safe
        // unless it has a case above, while one placed after MSR does not.
        default: return op >= 1 && op <= static_cast<unsigned>(IrOp::MSR);
    }
}

// Leaves ctx.irq_continuations as it stands; a restore needs its size to equal the captured nest
// depth.
void runtime_capture_arm_context(RuntimeArmContext& ctx) {
    ctx.cpu = g_cpu;
    ctx.call_return.assign(g_call_return_stack, g_call_return_stack + g_call_return_depth);
    ctx.call_return_floor = g_call_return_floor;
    ctx.irq_nest_depth = g_irq_nest_depth;
    ctx.irq_iret_depth = g_irq_iret_depth;
    ctx.resume_pc = g_runtime_resume_pc;
    ctx.irq_from_halt = g_runtime_irq_from_halt;
    ctx.irq_entries = g_runtime_irq_entries;
    ctx.thumb_alu_imm_override = g_runtime_thumb_alu_imm_override;
    ctx.bus_read_override = g_runtime_bus_read_override;
    ctx.ram_dispatch_hook = g_runtime_ram_dispatch_hook;
    ctx.force_interp_hook = g_runtime_force_interp_hook;
    ctx.fn_entry_hook = g_runtime_fn_entry_hook;
    ctx.bios_hle_hook = g_bios_hle_hook;
}

void runtime_restore_arm_context(const RuntimeArmContext& ctx) {
    const size_t entries = ctx.call_return.size();
    if (entries > kCallReturnStackSize || entries < ctx.call_return_floor ||
        ctx.irq_continuations.size() != ctx.irq_nest_depth) {
        throw std::invalid_argument("invalid runtime execution context");
    }
    // Each continuation must satisfy floor_before <= depth_at_entry <= entries: with 5 entries,
    // floor 2 and depth 4 pass, while floor 2 and depth 6 fail.
    for (const IrqContinuation& k : ctx.irq_continuations) {
        if (k.floor_before > k.depth_at_entry || k.depth_at_entry > entries) {
            throw std::invalid_argument("invalid IRQ continuation");
        }
    }
    // The globals are written only from here on, after both checks, so a rejected context leaves
    // the running state whole.
    g_cpu = ctx.cpu;
    runtime_call_stack_restore(ctx.call_return.data(), entries);
    g_call_return_floor = ctx.call_return_floor;
    g_irq_nest_depth = ctx.irq_nest_depth;
    g_irq_iret_depth = ctx.irq_iret_depth;
    g_runtime_resume_pc = ctx.resume_pc;
    g_runtime_irq_from_halt = ctx.irq_from_halt;
    g_runtime_irq_entries = ctx.irq_entries;
    g_runtime_thumb_alu_imm_override = ctx.thumb_alu_imm_override;
    g_runtime_bus_read_override = ctx.bus_read_override;
    g_runtime_ram_dispatch_hook = ctx.ram_dispatch_hook;
    g_runtime_force_interp_hook = ctx.force_interp_hook;
    g_runtime_fn_entry_hook = ctx.fn_entry_hook;
    g_bios_hle_hook = ctx.bios_hle_hook;
    g_runtime_force_interp_step_active = 0;
    runtime_refresh_fast_gate();  // the restored override and hooks decide what the fast paths may skip
}

void runtime_set_resumable_context(RuntimeArmContext* ctx) {
    // Keeps the pointer, not a copy, so ctx must live for as long as it is installed.
    g_resumable_context = ctx;
    g_dispatch_suspended = false;
    g_return_yield = false;
}

bool runtime_has_resumable_context() { return g_resumable_context != nullptr; }

void runtime_set_return_yield(bool on) {
    g_dispatch_suspended = false;
    g_return_yield = on;
}

void runtime_capture_timing_context(RuntimeTimingContext& ctx) {
    ctx.cycles = g_runtime_cycles;
    ctx.vblank_starts = g_runtime_vblank_starts;
    ctx.yielded_vblank_start = g_runtime_yielded_vblank_start;
    ctx.pending_cycles = g_pending_cycles;
    ctx.event_budget = g_event_budget;
}

void runtime_restore_timing_context(const RuntimeTimingContext& ctx) {
    g_runtime_cycles = ctx.cycles;
    g_runtime_vblank_starts = ctx.vblank_starts;
    g_runtime_yielded_vblank_start = ctx.yielded_vblank_start;
    g_pending_cycles = ctx.pending_cycles;
    g_event_budget = ctx.event_budget;
    runtime_idle_forget_sites();
    ++g_idle_disturb_epoch;
    // Makes CodeStream drop its prefetched words even if the restored cycle count happens to equal
    // the one it marked.
    ++g_runtime_state_epoch;
}

}  // namespace pelmarine
