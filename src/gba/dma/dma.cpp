// DMA of the I/O register file: immediate transfers started by a control write, VBlank, HBlank
// and video-capture transfers started by the device ticker, and the sound FIFO refills started by
// timer overflows. Transfers run whole; their bus cost goes to dma.stall_cycles.
#include "gba/dma/dma.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "armv4t/bus.h"
#include "debug/snapshot_io.h"
#include "gba/bus/io.h"
#include "gba/cart/save.h"

namespace gba {

namespace {

// Base 0 accepts decimal as well as 0x notation. Text that is no number gives 0, which watches
// address 0 and does not switch the watch off.
std::optional<uint32_t> read_dma_watch() {
    const char* v = std::getenv("PELMARINE_DMA_WATCH_ADDR");
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
}

// Address step of one unit by address control; `hold3` makes control 3 hold the address.
int32_t step_for(int control, uint32_t w, bool hold3) {
    switch (control) {
        case 0: return static_cast<int32_t>(w);
        case 1: return -static_cast<int32_t>(w);
        case 2: return 0;
        // Control 3 makes a destination count upward like control 0 during the run; going back to
        // its start is left to run_timed_channel.
        default: return hold3 ? 0 : static_cast<int32_t>(w);
    }
}

uint32_t read_unit(armv4t::Bus& bus, uint32_t addr, bool is32) { return is32 ? bus.read32(addr) : bus.read16(addr); }

void write_unit(armv4t::Bus& bus, uint32_t addr, uint32_t value, bool is32) {
    if (is32) bus.write32(addr, value);
    else bus.write16(addr, static_cast<uint16_t>(value));
}

// Moves `count` units, advancing src and dst by their steps; after each unit written at the
// watched address, report(unit index, src, dst) prints the watch line.
template <typename Report>
void copy_units(armv4t::Bus& bus, uint32_t& src, uint32_t& dst, uint32_t count, bool is32, int32_t src_step,
                int32_t dst_step, const std::optional<uint32_t>& watch, Report report) {
    for (uint32_t i = 0; i < count; ++i) {
        write_unit(bus, dst, read_unit(bus, src, is32), is32);
        // Called after the write and before the step, so the report sees the unit's own addresses
        // and can read back what was stored. The match is exact: a 32-bit unit starting two bytes
        // below the watched address is not reported.
        if (watch && dst == *watch) report(i, src, dst);
        // The unsigned addition wraps, which makes negative steps work: 0x1000 plus 0xFFFFFFFC is
        // 0x0FFC.
        src += static_cast<uint32_t>(src_step);
        dst += static_cast<uint32_t>(dst_step);
    }
}

}  // namespace

// Writes all runs first and then all units; deserialize_counters must read in the same order.
void DmaState::serialize_counters(pelmarine::debug::SnapshotWriter& w) const {
    for (uint64_t v : runs) w.u64(v);
    for (uint64_t v : units) w.u64(v);
}

void DmaState::deserialize_counters(pelmarine::debug::SnapshotReader& r) {
    for (uint64_t& v : runs) v = r.u64();
    for (uint64_t& v : units) v = r.u64();
}

void DmaState::serialize_latches(pelmarine::debug::SnapshotWriter& w) const {
    for (uint32_t v : src) w.u32(v);
    for (uint32_t v : dst) w.u32(v);
}

void DmaState::deserialize_latches(pelmarine::debug::SnapshotReader& r) {
    for (uint32_t& v : src) v = r.u32();
    for (uint32_t& v : dst) v = r.u32();
}

uint32_t GbaIo::dma_transfer_cost(uint32_t src, uint32_t dst, bool is32, uint32_t count) const {
    // A count of 0 must leave here, because count - 1 below would wrap to a huge number.
    if (!bus || count == 0) return 0;
    const uint8_t w = is32 ? 4 : 2;
    // The first unit pays the non-sequential access times plus 2 cycles, the rest the sequential
    // ones. With 3 and 1 cycles on both sides, 4 units cost 3 + 3 + 2 + 3 * (1 + 1) = 14. Only the
    // start addresses are priced, even if the transfer runs into another region.
    const uint64_t first = uint64_t{bus->access_cycles(src, w, false)} + bus->access_cycles(dst, w, false) + 2;
    const uint64_t rest = uint64_t{bus->access_cycles(src, w, true)} + bus->access_cycles(dst, w, true);
    return static_cast<uint32_t>(first + rest * (count - 1));
}

void GbaIo::note_eeprom_stream(uint32_t dst, uint32_t units) {
    // Only transfers towards the EEPROM window carry a request; reading an answer has the window
    // as source and says nothing about the address width.
    if (save && (dst >> 24) == 0x0D) save->eeprom_request_stream(units);
}

void GbaIo::write_dma_cnt_h(int n, uint16_t value) {
    const uint32_t off = dma_cnt_h_offset(n);
    const uint16_t old = reg16(off);
    // Stored before anything starts, because run_immediate_dma reads the control value back from
    // the register.
    set_reg16(off, value);
    // Only a change of the enable bit from 0 to 1 latches addresses and starts a channel.
    // Rewriting the control of a running channel keeps its progress.
    if (!(value & kDmaEnable) || (old & kDmaEnable)) return;
    dma.src[n] = (regs[dma_sad_offset(n)] | (regs[dma_sad_offset(n) + 1] << 8) | (regs[dma_sad_offset(n) + 2] << 16) |
                  (uint32_t{regs[dma_sad_offset(n) + 3]} << 24)) &
                 0x0FFFFFFFu;
    dma.dst[n] = regs[dma_dad_offset(n)] | (regs[dma_dad_offset(n) + 1] << 8) | (regs[dma_dad_offset(n) + 2] << 16) |
                 (uint32_t{regs[dma_dad_offset(n) + 3]} << 24);
    if (dma_timing(value) == kDmaImmediate) run_immediate_dma(n);
}

// Runs the whole transfer inside the control write, taking its addresses from the registers and
// not from the latches. Control, addresses and count are read up front, because the copy itself
// may overwrite the DMA registers.
void GbaIo::run_immediate_dma(int n) {
    if (!bus || n < 0 || n > 3) return;
    static const std::optional<uint32_t> dma_watch = read_dma_watch();
    const uint16_t cnt_h = reg16(dma_cnt_h_offset(n));
    const bool is32 = (cnt_h & kDma32Bit) != 0;
    const uint32_t w = is32 ? 4 : 2;
    const uint32_t start_src =
        (reg16(dma_sad_offset(n)) | (uint32_t{reg16(dma_sad_offset(n) + 2)} << 16)) & 0x0FFFFFFFu & ~(w - 1);
    const uint32_t start_dst =
        (reg16(dma_dad_offset(n)) | (uint32_t{reg16(dma_dad_offset(n) + 2)} << 16)) & 0x0FFFFFFFu & ~(w - 1);
    const uint32_t count = dma_unit_count(n, reg16(dma_cnt_l_offset(n)));
    dma.runs[n] += 1;
    dma.units[n] += count;
    // Has to precede the copy, so that the address width is settled before the first request bit
    // reaches the chip.
    note_eeprom_stream(start_dst, count);
    const int32_t src_step = step_for(dma_src_control(cnt_h), w, false);
    const int32_t dst_step = step_for(dma_dst_control(cnt_h), w, false);
    uint32_t src = start_src;
    uint32_t dst = start_dst;
    copy_units(*bus, src, dst, count, is32, src_step, dst_step, dma_watch, [&](uint32_t i, uint32_t s, uint32_t d) {
        std::fprintf(stderr,
                     "[dma-watch] ch=%d dad=0x%08X (hit 0x%08X) src=0x%08X val=0x%08X size=%u "
                     "word=%u/%u cnt_h=0x%04X\n",
                     n, start_dst, d, s, read_unit(*bus, d, is32), w, i, count, cnt_h);
    });
    dma.stall_cycles += dma_transfer_cost(start_src, start_dst, is32, count);
    // The transfer may have rewritten the control register; the self-disable acts on what is
    // there now.
    uint16_t now = reg16(dma_cnt_h_offset(n));
    if (!(cnt_h & kDmaRepeat)) {
        now &= 0x7FFF;
        set_reg16(dma_cnt_h_offset(n), now);
    }
    if (cnt_h & kDmaIrq) request_irq(static_cast<uint16_t>(kIrqDma0 << n));
}

void GbaIo::run_timed_dma(int mode) {
    if (!bus) return;
    for (int n = 0; n < 4; ++n) {
        // Read afresh for each channel, since the transfer of a lower channel may have changed
        // this one's control.
        const uint16_t cnt_h = reg16(dma_cnt_h_offset(n));
        // A channel whose busy_cycles is not yet back to 0 misses this trigger; it is not queued
        // for later.
        if (!(cnt_h & kDmaEnable) || dma_timing(cnt_h) != mode || dma.busy_cycles[n] != 0) continue;
        run_timed_channel(n, mode);
    }
}

// Neither the enable bit nor the timing of channel 3 is tested here, so the caller has to know
// that capture is active. The switch-off on the last line happens even when the transfer was
// skipped as busy.
void GbaIo::run_capture_line(uint32_t line) {
    constexpr int n = 3;
    if (!bus || line < kDmaCaptureFirstLine || line > kDmaCaptureLastLine) return;
    if (dma.busy_cycles[n] == 0) run_timed_channel(n, kDmaSpecial);
    // After the last captured line the hardware switches the channel off, repeat or not.
    if (line == kDmaCaptureLastLine) set_reg16(dma_cnt_h_offset(n), reg16(dma_cnt_h_offset(n)) & ~kDmaEnable);
}

// Runs one triggered transfer from the latched addresses and stores where it stopped, so the next
// trigger continues there. Four 16-bit units from 0x02000000 leave the source latch at 0x02000008
// when it increments.
void GbaIo::run_timed_channel(int n, int mode) {
    static const std::optional<uint32_t> dma_watch = read_dma_watch();
    const uint16_t cnt_h = reg16(dma_cnt_h_offset(n));
    const bool is32 = (cnt_h & kDma32Bit) != 0;
    const uint32_t w = is32 ? 4 : 2;
    const uint32_t count = dma_unit_count(n, reg16(dma_cnt_l_offset(n)));
    uint32_t src = dma.src[n] & ~(w - 1);
    uint32_t dst = dma.dst[n] & ~(w - 1);
    // Priced before the copy, which advances src and dst in place.
    const uint32_t cost = dma_transfer_cost(src, dst, is32, count);
    dma.stall_cycles += cost;
    dma.busy_cycles[n] = cost;
    note_eeprom_stream(dst, count);
    const int32_t src_step = step_for(dma_src_control(cnt_h), w, true);
    const int32_t dst_step = step_for(dma_dst_control(cnt_h), w, false);
    copy_units(*bus, src, dst, count, is32, src_step, dst_step, dma_watch, [&](uint32_t i, uint32_t s, uint32_t d) {
        std::fprintf(stderr,
                     "[dma-watch:timed] mode=%d ch=%d dad=0x%08X src=0x%08X val=0x%08X size=%u "
                     "word=%u/%u cnt_h=0x%04X\n",
                     mode, n, d, s, read_unit(*bus, d, is32), w, i, count, cnt_h);
    });
    dma.runs[n] += 1;
    dma.units[n] += count;
    dma.src[n] = src;
    if (cnt_h & kDmaRepeat) {
        // With repeat and destination control 3 the next run starts again at the register address,
        // which lets a table feed the same registers on every HBlank while the source moves on.
        dma.dst[n] = dma_dst_control(cnt_h) == 3
                         ? (reg16(dma_dad_offset(n)) | (uint32_t{reg16(dma_dad_offset(n) + 2)} << 16)) & 0x0FFFFFFFu
                         : dst;
    } else {
        dma.dst[n] = dst;
        // The register is read again here because the copy may have rewritten it; only the enable
        // bit is cleared.
        set_reg16(dma_cnt_h_offset(n), reg16(dma_cnt_h_offset(n)) & 0x7FFF);
    }
    if (cnt_h & kDmaIrq) request_irq(static_cast<uint16_t>(kIrqDma0 << n));
}

// Refills a sound FIFO with four words, 16 bytes, whatever the count register says. The
// destination stays put regardless of its control bits, and the channel remains enabled for the
// next request.
void GbaIo::run_sound_fifo_dma(int n) {
    if (!bus || (n != 1 && n != 2)) return;
    const uint16_t cnt_h = reg16(dma_cnt_h_offset(n));
    constexpr uint16_t kNeeded = kDmaEnable | (3u << 12) | kDma32Bit;
    // All three must hold together: enabled, timing 3 and 32-bit units.
    if ((cnt_h & kNeeded) != kNeeded) return;
    const uint32_t sad = reg16(dma_sad_offset(n)) | (uint32_t{reg16(dma_sad_offset(n) + 2)} << 16);
    const uint32_t dad = reg16(dma_dad_offset(n)) | (uint32_t{reg16(dma_dad_offset(n) + 2)} << 16);
    // A latch of 0 counts as not set, and the register address is used in its place.
    uint32_t src = (dma.src[n] ? dma.src[n] : sad & 0x0FFFFFFFu) & ~3u;
    const uint32_t dst = (dma.dst[n] ? dma.dst[n] : dad) & ~3u;
    dma.runs[n] += 1;
    dma.units[n] += 4;
    dma.stall_cycles += dma_transfer_cost(src, dst, true, 4);
    const int control = dma_src_control(cnt_h);
    // Control 3 increments here, whereas run_timed_channel holds the source for it.
    const uint32_t step = control == 2 ? 0u : control == 1 ? static_cast<uint32_t>(-4) : 4u;
    for (int i = 0; i < 4; ++i) {
        bus->write32(dst, bus->read32(src));
        src += step;
    }
    // Keeps the position in the sample data, so the next refill continues 16 bytes further on when
    // the source increments.
    dma.src[n] = src;
    dma.dst[n] = dst;
    if (cnt_h & kDmaIrq) request_irq(static_cast<uint16_t>(kIrqDma0 << n));
}

}  // namespace gba
