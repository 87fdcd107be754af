/*
 * Decodes guest accesses to the I/O registers and routes each to the unit that owns it: an
 * attached serial device first, then sound, timers and DMA, with the byte array regs holding the
 * rest. Status that moves with the picture is computed on reading, and 32-bit accesses are mostly
 * built from two 16-bit ones. Interrupt requests collect in the IF register until the guest
 * acknowledges them. The same state feeds a hash, a text dump and a snapshot payload whose field
 * order must stay equal on both sides.
 */
#include "gba/bus/io.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "debug/snapshot_io.h"
#include "gba/apu/apu.h"
#include "gba/bus/guest_position.h"
#include "gba/bus/io_capture.h"
#include "gba/ppu/ppu.h"
#include "gba/bus/serial.h"

namespace gba {

namespace {

// The BIOS occupies guest addresses below this one.
constexpr uint32_t kBiosEnd = 0x4000;

// Set while a 32-bit register write runs as two 16-bit writes, so that only the word is captured.
bool g_mmio_split = false;

bool is_sound_register(uint32_t offset) { return offset >= 0x060 && offset <= 0x0AF; }

// Each of the four timers takes four bytes, counter or reload first and control second, so 0x106
// is the control halfword of timer 1.
bool is_timer_register(uint32_t offset) { return offset >= 0x100 && offset <= 0x10F; }

// Channels lie 12 bytes apart. Only their control halfwords match; source, destination and count
// halfwords give -1 and are stored like plain registers.
int dma_channel_of_cnt_h(uint32_t offset) {
    switch (offset) {
        case 0x0BA: return 0;
        case 0x0C6: return 1;
        case 0x0D2: return 2;
        case 0x0DE: return 3;
        default: return -1;
    }
}

bool verbose_unhandled_io() {
    // The environment is read once, on the first unhandled access. Unset, empty, or a value
    // starting with 0 leaves the warnings off.
    static const bool on = [] {
        const char* v = std::getenv("PELMARINE_VERBOSE_IO_WARNINGS");
        return v && v[0] != '\0' && v[0] != '0';
    }();
    return on;
}

std::unordered_set<uint64_t>& warned_set() {
    static std::unordered_set<uint64_t> set;
    return set;
}

bool warned_limit_reported = false;

}  // namespace

// Key bits are 0 while pressed, so 0x03FF means that none of the ten keys is down. Without it a
// guest would see all of them held.
GbaIo::GbaIo() {
    set_reg16(kRegKeyinput, 0x03FF);
    set_reg16(kRegSoundbias, 0x0200);
}

GbaIo::~GbaIo() { set_serial_device(nullptr); }

// ---------------------------------------------------------------------------------------------
// Reads

uint16_t GbaIo::live_dispstat() const {
    const uint16_t stored = reg16(kRegDispstat);
    if (!ppu) return stored;
    // The flag is set on lines 160-226: the console clears it for the last line of the frame,
    // although that line still belongs to the vertical blank.
    const uint16_t vblank = ppu->line >= kVBlankLine && ppu->line + 1 < kLinesPerFrame ? 1 : 0;
    const uint16_t hblank = ppu->dot > 251 ? 1 : 0;
    // The line to match sits in the upper byte. With 0xA008 stored, line and vcount at 160 and dot
    // at 10, vertical blank and match are set and the result is 0xA00D.
    const uint16_t match = static_cast<uint16_t>(stored >> 8) == static_cast<uint16_t>(ppu->vcount) ? 1 : 0;
    return static_cast<uint16_t>((stored & ~7u) | vblank | (hblank << 1) | (match << 2));
}

uint8_t GbaIo::read8(uint32_t offset) {
    // The device is asked before the range check and the register array. It only speaks halfwords,
    // so an odd offset takes the upper byte of the halfword below it.
    if (serial && is_serial_register(offset)) {
        return static_cast<uint8_t>(serial->read16(offset & ~1u) >> ((offset & 1) * 8));
    }
    if (offset > 0x3FF) {
        warn_unhandled(offset, 0, false, 1);
        return 0;
    }
    switch (offset) {
        // Only the low byte holds live flags; the upper byte, the line to match, comes from regs
        // through the default case.
        case kRegDispstat: return ppu ? static_cast<uint8_t>(live_dispstat()) : regs[offset];
        case kRegVcount: return ppu ? static_cast<uint8_t>(ppu->vcount) : regs[offset];
        case kRegPostflg: return regs[offset] & 1;
        case 0x100:
        case 0x101:
        case 0x104:
        case 0x105:
        case 0x108:
        case 0x109:
        case 0x10C:
        case 0x10D:
            // The counter, as a halfword read answers it (the register bytes hold the reload value
            // after a write until the timer starts).
            return static_cast<uint8_t>(read_timer_registers(offset, 1, timer_read_lead));
        default: return regs[offset];
    }
}

uint16_t GbaIo::read16(uint32_t offset) {
    if (serial && is_serial_register(offset)) return serial->read16(offset);
    if (offset > 0x3FE) {
        warn_unhandled(offset, 0, false, 2);
        return 0;
    }
    switch (offset) {
        case kRegDispstat: return live_dispstat();
        case kRegVcount: return ppu ? static_cast<uint16_t>(ppu->vcount) : 0;
        case 0x100:
        case 0x104:
        case 0x108:
        case 0x10C: return static_cast<uint16_t>(read_timer_registers(offset, 2, timer_read_lead));
        default: return reg16(offset);
    }
}

uint32_t GbaIo::read32(uint32_t offset) {
    if (offset > 0x3FC) {
        warn_unhandled(offset, 0, false, 4);
        return 0;
    }
    // Going through read16 keeps the live registers live: a word read at DISPSTAT carries the
    // computed flags below and the current line above.
    return read16(offset) | (static_cast<uint32_t>(read16(offset + 2)) << 16);
}

// ---------------------------------------------------------------------------------------------
// Writes

void GbaIo::note_affine_write(uint32_t offset, uint32_t width) {
    if (!ppu) return;
    const uint32_t last_start = width == 1 ? 7 : 6;  // BGxX/BGxY span 8 bytes from 0x028 and 0x038
    // The second argument tells X from Y: a halfword at 0x02C belongs to BG2Y and passes true.
    // Callers store the register first, so the picture processor is told once the new bytes are in
    // place.
    if (offset >= 0x028 && offset <= 0x028 + last_start) ppu->note_affine_reference_write(2, offset > 0x02B);
    else if (offset >= 0x038 && offset <= 0x038 + last_start) ppu->note_affine_reference_write(3, offset > 0x03B);
}

void GbaIo::write8(uint32_t offset, uint8_t value) {
    if (serial && is_serial_register(offset)) {
        // The mask names the byte being written, so the device can leave the other one alone: 0x12
        // at an odd offset goes out as 0x1200 with mask 0xFF00.
        const uint32_t s = (offset & 1) * 8;
        serial->write16(offset & ~1u, static_cast<uint16_t>(value << s), static_cast<uint16_t>(0xFFu << s));
        return;
    }
    // This offset lies beyond the register array, so the write is captured but neither stored nor
    // counted as unhandled.
    if (offset == 0x410) {
        mmio_cap_record(offset, value, 1);
        return;
    }
    if (offset > 0x3FF) {
        warn_unhandled(offset, value, true, 1);
        return;
    }
    mmio_cap_record(offset, value, 1);
    if (audio && is_sound_register(offset)) {
        audio->write_io8(offset, value);
        regs[offset] = value;
        return;
    }
    switch (offset) {
        case kRegPostflg: write_postflg(value); return;
        case kRegHaltcnt: write_haltcnt(value); return;
        // Writing 1 acknowledges a request: with 0x09 in the low byte, writing 0x01 leaves 0x08.
        case kRegIf:
        case kRegIf + 1: regs[offset] &= static_cast<uint8_t>(~value); return;
        case kRegKeyinput:
        case kRegKeyinput + 1: return;
        default:
            regs[offset] = value;
            note_affine_write(offset, 1);
            return;
    }
}

void GbaIo::write16(uint32_t offset, uint16_t value) {
    if (serial && is_serial_register(offset)) {
        serial->write16(offset, value, 0xFFFF);
        return;
    }
    if (offset > 0x3FE) {
        warn_unhandled(offset, value, true, 2);
        return;
    }
    if (!g_mmio_split) mmio_cap_record(offset, value, 2);
    if (audio && is_sound_register(offset)) {
        // The sound unit sees the full value before masking. Bits 11 and 15 of SOUNDCNT_H are FIFO
        // reset commands, not state, so they are not kept for reading back. Other sound registers
        // fall through to the plain store at the end.
        audio->write_io16(offset, value);
        if (offset == kRegSoundcntH) {
            set_reg16(offset, value & 0x77FF);
            return;
        }
    } else {
        switch (offset) {
            // The three low bits are status and cannot be written: with 0x0001 stored, writing
            // 0x0027 leaves 0x0021.
            case kRegDispstat: set_reg16(offset, static_cast<uint16_t>((value & ~7u) | (reg16(offset) & 7u))); return;
            case kRegVcount: return;
            case kRegSoundcntH: set_reg16(offset, value & 0x77FF); return;
            case kRegSiocnt: write_siocnt(value); return;
            case kRegKeyinput: return;
            case kRegKeycnt: write_keycnt(value); return;
            case kRegIf: set_reg16(offset, reg16(offset) & static_cast<uint16_t>(~value)); return;
            case kRegPostflg:  // the upper byte reaches HALTCNT
                write_postflg(static_cast<uint8_t>(value));
                write_haltcnt(static_cast<uint8_t>(value >> 8));
                return;
            default: break;
        }
    }
    // The timer code takes the value whole and nothing is stored here, since reload and counter
    // share one address.
    if (is_timer_register(offset) && (offset & 1) == 0) {
        write_timer16(offset, value);
        return;
    }
    // Writing the control halfword can start a transfer, so it goes to the DMA code instead of the
    // plain store.
    if (const int ch = dma_channel_of_cnt_h(offset); ch >= 0) {
        write_dma_cnt_h(ch, value);
        return;
    }
    set_reg16(offset, value);
    note_affine_write(offset, 2);
}

void GbaIo::write32(uint32_t offset, uint32_t value) {
    if (serial && is_serial_register(offset)) {
        // Both halves go out as 16-bit writes; a half that misses the device is not captured.
        g_mmio_split = true;
        write16(offset, static_cast<uint16_t>(value));
        write16(offset + 2, static_cast<uint16_t>(value >> 16));
        g_mmio_split = false;
        return;
    }
    if (offset > 0x3FC) {
        warn_unhandled(offset, value, true, 4);
        return;
    }
    mmio_cap_record(offset, value, 4);
    if (audio && is_sound_register(offset)) {
        // The sound unit gets the word in one piece, so this path stores both halves itself and
        // repeats the SOUNDCNT_H mask for the upper half of 0x080.
        audio->write_io32(offset, value);
        set_reg16(offset, static_cast<uint16_t>(value));
        uint16_t high = static_cast<uint16_t>(value >> 16);
        if (offset == 0x080) high &= 0x77FF;
        set_reg16(offset + 2, high);
        return;
    }
    g_mmio_split = true;
    // The low half must go first: a word of 0x00C0FF00 at 0x100 sets the reload to 0xFF00 before
    // the control value 0x00C0 arrives. A DMA count likewise precedes its control halfword.
    write16(offset, static_cast<uint16_t>(value));
    write16(offset + 2, static_cast<uint16_t>(value >> 16));
    g_mmio_split = false;
}

// POSTFLG keeps 1 once the boot code has set it.
void GbaIo::write_postflg(uint8_t value) { regs[kRegPostflg] |= value & 1; }

// HALTCNT answers only the BIOS: a write made while the guest runs outside it (its pc at 0x4000
// or above) is ignored, as on the console. Bit 7 asks for STOP rather than HALT; the machine
// models no stop state of its own, so both wait for an enabled interrupt request.
void GbaIo::write_haltcnt(uint8_t value) {
    // With no position source installed the pc reads as 0, so the write is accepted.
    if (guest_position().pc >= kBiosEnd) return;
    halted = 1;
    regs[kRegHaltcnt] = value;
}

// ---------------------------------------------------------------------------------------------
// Interrupts

void GbaIo::request_irq(uint16_t bits) { set_reg16(kRegIf, reg16(kRegIf) | bits); }

// Requests are recorded in IF even while masked, so enabling IE or IME later can make an older one
// pending at once.
bool GbaIo::irq_pending() const { return (ie() & if_reg()) != 0 && ime(); }

uint16_t GbaIo::ie() const { return reg16(kRegIe); }

uint16_t GbaIo::if_reg() const { return reg16(kRegIf); }

bool GbaIo::ime() const { return (regs[kRegIme] & 1) != 0; }

// The stored halfword, without the live flags that guest reads get.
uint16_t GbaIo::dispstat() const { return reg16(kRegDispstat); }

// ---------------------------------------------------------------------------------------------
// Unhandled accesses

void GbaIo::warn_unhandled(uint32_t offset, uint32_t value, bool is_write, uint8_t width) {
    // Counted before the verbosity test, so the total is right even when nothing is printed.
    ++io_unhandled;
    if (!verbose_unhandled_io()) return;
    // The value is left out, so repeated writes of different data warn once. A 16-bit write at
    // offset 0x400 has the key 0x04000201.
    const uint64_t key =
        (static_cast<uint64_t>(offset) << 16) | (static_cast<uint64_t>(width) << 8) | (is_write ? 1u : 0u);
    auto& set = warned_set();
    if (set.count(key)) return;
    // The cap bounds both the log and the set; the notice itself appears once per process.
    if (set.size() >= 64) {
        if (!warned_limit_reported) {
            warned_limit_reported = true;
            std::fprintf(stderr,
                         "[gba:io] further unhandled-I/O warnings suppressed; the aggregate "
                         "io_unhandled counter remains available\n");
        }
        return;
    }
    set.insert(key);
    const GuestPosition at = guest_position();
    std::fprintf(stderr, "[gba:io] unhandled %s%u @ 0x%08x = 0x%x pc=0x%08x cycles=%llu\n", is_write ? "W" : "R",
                 static_cast<unsigned>(width), 0x04000000u + offset, value, at.pc,
                 static_cast<unsigned long long>(at.cycle));
}

// ---------------------------------------------------------------------------------------------
// Fingerprint and dump

uint64_t GbaIo::cosim_hash() const {
    uint64_t h = 0x14650FB0739D0383ull;
    // Every step depends on the bytes before it, so reordering the fields below changes the hash
    // even for equal state. Wider values enter low byte first, whatever the host's byte order.
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 0x100000001B3ull; };
    auto mix_le = [&mix](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) mix(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (uint8_t b : regs) mix(b);
    mix(halted);
    for (uint16_t v : timers.rld) mix_le(v, 2);
    for (uint16_t v : timers.cnt) mix_le(v, 2);
    for (uint16_t v : timers.ctl) mix_le(v, 2);
    for (uint32_t v : timers.acc) mix_le(v, 4);
    for (uint32_t v : dma.src) mix_le(v, 4);
    for (uint32_t v : dma.dst) mix_le(v, 4);
    return h;
}

uint32_t GbaIo::cosim_dump(char* buffer, uint32_t size) const {
    // Bounded appends: the produced length keeps counting once the buffer is full.
    uint32_t len = 0;
    auto append = [&](int n) {
        // snprintf returns the length it wanted, so a result of size or more means the text was
        // cut. The loops stop at that point, so it is not the full length needed.
        if (n > 0) len += static_cast<uint32_t>(n);
    };
    auto room = [&]() -> size_t { return len < size ? size - len : 0; };
    // A null pointer is allowed here because room() is then 0 and snprintf writes nothing.
    auto at = [&]() -> char* { return len < size ? buffer + len : nullptr; };
    append(std::snprintf(at(), room(), "ie %04x if %04x ime %d dispstat %04x waitcnt %04x halted %d", ie(), if_reg(),
                         ime() ? 1 : 0, dispstat(), reg16(kRegWaitcnt), halted));
    for (int n = 0; n < 4 && len < size; ++n) {
        append(std::snprintf(at(), room(), " t%d_cnt %04x t%d_rld %04x t%d_ctl %04x t%d_acc %08x", n, timers.cnt[n], n,
                             timers.rld[n], n, timers.ctl[n], n, timers.acc[n]));
    }
    for (int n = 0; n < 4 && len < size; ++n) {
        append(std::snprintf(at(), room(), " d%d_src %08x d%d_dst %08x", n, dma.src[n], n, dma.dst[n]));
    }
    if (len < size) append(std::snprintf(at(), room(), "\n"));
    return len;
}

// ---------------------------------------------------------------------------------------------
// IO_0 snapshot payload

void GbaIo::serialize(pelmarine::debug::SnapshotWriter& w) const {
    // This order is the payload format: deserialize reads it back field by field, and
    // check_payload adds up the same sizes. Change all three together.
    w.bytes(regs, sizeof regs);
    w.u8(halted ? 1 : 0);
    w.u64(io_unhandled);
    dma.serialize_counters(w);
    timers.serialize(w);
    dma.serialize_latches(w);
}

void GbaIo::deserialize(pelmarine::debug::SnapshotReader& r) {
    // Fields are overwritten as they are read, so a short payload has to be caught beforehand with
    // check_payload.
    r.bytes(regs, sizeof regs);
    halted = r.u8() != 0 ? 1 : 0;
    io_unhandled = r.u64();
    dma.deserialize_counters(r);
    timers.deserialize(r);
    dma.deserialize_latches(r);
}

bool GbaIo::check_payload(pelmarine::debug::SnapshotReader r) {
    // The fields of serialize, in its order.
    constexpr size_t kBytes =
        sizeof(GbaIo::regs) + 1 + 8 + DmaState::counter_bytes() + TimerState::payload_bytes() + DmaState::latch_bytes();
    // A longer payload passes too, since only a shortage would leave fields unfilled.
    return r.remaining() >= kBytes;
}

}  // namespace gba
