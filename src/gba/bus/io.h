// The I/O register file at 0x04000000: register bytes with their live values, interrupts,
// keypad, serial port, DMA and timers. The bus forwards every I/O access here by offset.
#pragma once

#include <cstdint>

#include "gba/dma/dma.h"
#include "gba/events/events.h"
#include "gba/timers/timers.h"

namespace armv4t {
class Bus;
}
namespace pelmarine::debug {
struct SnapshotWriter;
struct SnapshotReader;
}  // namespace pelmarine::debug

namespace gba {

class GbaPpu;
class GbaAudio;
class GbaSave;
class GbaSerialDevice;

// Interrupt bits of IE and IF.
enum : uint16_t {
    kIrqVBlank = 1u << 0,
    kIrqHBlank = 1u << 1,
    kIrqVCount = 1u << 2,
    kIrqTimer0 = 1u << 3,  // timers 0-3: bits 3-6
    kIrqSerial = 1u << 7,
    kIrqDma0 = 1u << 8,  // DMA 0-3: bits 8-11
    kIrqKeypad = 1u << 12,
};

// Register offsets used across the machine.
enum : uint32_t {
    kRegDispcnt = 0x000,
    kRegDispstat = 0x004,
    kRegVcount = 0x006,
    kRegSoundcntH = 0x082,
    kRegSoundbias = 0x088,
    kRegSiocnt = 0x128,
    kRegKeyinput = 0x130,
    kRegKeycnt = 0x132,
    kRegIe = 0x200,
    kRegIf = 0x202,
    kRegWaitcnt = 0x204,
    kRegIme = 0x208,
    kRegPostflg = 0x300,
    kRegHaltcnt = 0x301,
};

class GbaIo {
public:
    static constexpr uint32_t kSize = 0x400;

    GbaSerialDevice* serial = nullptr;
    GbaPpu* ppu = nullptr;
    armv4t::Bus* bus = nullptr;
    GbaAudio* audio = nullptr;
    GbaSave* save = nullptr;  // told the length of DMA streams sent to the EEPROM
    uint8_t regs[kSize] = {};
    uint8_t halted = 0;
    uint16_t host_keys = 0x3FF;
    uint16_t synth_keys = 0x3FF;
    uint64_t io_unhandled = 0;
    DmaState dma;
    TimerState timers;
    uint8_t sio_busy = 0;
    uint32_t sio_cycles_left = 0;
    // The devices' next events; the timer and serial registers mark theirs stale when written.
    DeviceEvents events;

    GbaIo();
    ~GbaIo();
    GbaIo(const GbaIo&) = delete;
    GbaIo& operator=(const GbaIo&) = delete;

    // Register access by offset from 0x04000000.
    uint8_t read8(uint32_t offset);
    uint16_t read16(uint32_t offset);
    uint32_t read32(uint32_t offset);
    void write8(uint32_t offset, uint8_t value);
    void write16(uint32_t offset, uint16_t value);
    void write32(uint32_t offset, uint32_t value);

    // Interrupts.
    void request_irq(uint16_t bits);
    bool irq_pending() const;
    uint16_t ie() const;
    uint16_t if_reg() const;
    bool ime() const;
    uint16_t dispstat() const;  // as stored; bits 0-2 are not live here

    // Keypad (keypad.cpp). Keys: 10 bits, active low.
    void set_keyinput(uint16_t keys);
    void set_synthesized_keyinput(uint16_t keys);
    void check_key_irq();

    // Serial port (serial.cpp).
    void set_serial_device(GbaSerialDevice* device);
    // Whether the port has anything to time: a device attached or a transfer running. Without
    // either, a tick does nothing and the port has no next event (answered inline: device ticks
    // ask at every step).
    bool sio_active() const { return serial != nullptr || sio_busy != 0; }
    void tick_sio(uint32_t cycles) {
        if (sio_active()) tick_active_sio(cycles);
    }
    uint32_t cycles_until_next_sio_event() const { return sio_active() ? next_active_sio_event() : 0xFFFFFFFFu; }

    // DMA (gba/dma/dma.cpp).
    void run_immediate_dma(int channel);
    // Starts the enabled transfers of a timing; a channel whose previous transfer still runs is
    // not started again (so a repeating transfer longer than its period cannot pile up).
    void run_timed_dma(int mode);
    // The video capture of the line whose HBlank begins (channel 3 with special timing); with
    // the channel not armed for it, answered inline.
    void run_video_capture_dma(uint32_t line) {
        if (video_capture_armed()) run_capture_line(line);
    }
    bool video_capture_armed() const {
        constexpr uint16_t kArmed = kDmaEnable | (kDmaSpecial << 12);
        return (reg16(dma_cnt_h_offset(3)) & kArmed) == kArmed;
    }
    // Time passes for the running timed transfers.
    void advance_dma(uint32_t cycles) { dma.advance(cycles); }
    void run_sound_fifo_dma(int channel);
    uint32_t dma_transfer_cost(uint32_t src, uint32_t dst, bool is32, uint32_t count) const;

    // Timers (gba/timers/timers.cpp); with none counting, answered inline.
    void tick_timers(uint32_t cycles) {
        if (timers.any_enabled()) tick_running_timers(cycles);
    }
    uint32_t cycles_until_next_timer_event() const {
        return timers.any_enabled() ? next_running_timer_event() : 0xFFFFFFFFu;
    }
    // Cycles the clock is ahead of the timers while the runtime answers a read of their
    // registers without catching the devices up (no device event falls in them): the counters
    // read as they will stand once the timers have been ticked by that many cycles. 0 otherwise.
    uint64_t timer_read_lead = 0;
    // Timer n's counter after `lead` more cycles in which none of the timers overflows.
    uint16_t timer_count_after(int n, uint64_t lead) const;
    // A read of `width` bytes at `offset` (aligned, inside one timer's registers 0x100-0x10F) as
    // it answers after `lead` more such cycles.
    uint32_t read_timer_registers(uint32_t offset, uint32_t width, uint64_t lead) const;
    // Cycles from `lead` cycles ahead until timer n's counter next changes by its own counting;
    // 0xFFFFFFFF when only a device event can change it (stopped, or counting the overflows of
    // the timer before it).
    uint32_t timer_cycles_to_next_count(int n, uint64_t lead) const;

    // Counts an access outside the handled registers and, with verbose warnings on, reports it.
    void warn_unhandled(uint32_t offset, uint32_t value, bool is_write, uint8_t width);

    // State fingerprint and one-line dump for comparison with a reference model.
    uint64_t cosim_hash() const;
    uint32_t cosim_dump(char* buffer, uint32_t size) const;

    // The IO_0 snapshot payload.
    void serialize(pelmarine::debug::SnapshotWriter& w) const;
    void deserialize(pelmarine::debug::SnapshotReader& r);
    // Whether an IO_0 payload is complete. Changes nothing.
    static bool check_payload(pelmarine::debug::SnapshotReader r);

    // Little-endian halfword of the register bytes (offset must leave room for two bytes).
    uint16_t reg16(uint32_t offset) const { return static_cast<uint16_t>(regs[offset] | (regs[offset + 1] << 8)); }
    void set_reg16(uint32_t offset, uint16_t value) {
        regs[offset] = static_cast<uint8_t>(value);
        regs[offset + 1] = static_cast<uint8_t>(value >> 8);
    }

private:
    uint16_t live_dispstat() const;
    void write_postflg(uint8_t value);
    void write_haltcnt(uint8_t value);
    void write_special16(uint32_t offset, uint16_t value);
    void write_timer16(uint32_t offset, uint16_t value);
    void write_dma_cnt_h(int channel, uint16_t value);
    void run_timed_channel(int channel, int mode);
    void run_capture_line(uint32_t line);
    void write_siocnt(uint16_t value);
    void write_keycnt(uint16_t value);
    void update_keyinput();
    void note_affine_write(uint32_t offset, uint32_t width);
    void timer_sound_feed(int timer);
    void tick_running_timers(uint32_t cycles);
    uint32_t next_running_timer_event() const;
    void tick_active_sio(uint32_t cycles);
    uint32_t next_active_sio_event() const;
    void note_eeprom_stream(uint32_t dst, uint32_t units);
};

}  // namespace gba
