// Sound unit: construction, reset, the register file and channel triggers.
#include "gba/apu/apu.h"

#include <cstring>

namespace gba {

// reset() writes through ring and ring_period_log2, so the initialiser list has to allocate both
// buffers before the body runs.
GbaAudio::GbaAudio()
    : ring(new int16_t[kRingLen]()), ring_period_log2(new uint8_t[kRingLen]()), capture(new CapSample[kCapLen]()) {
    reset();
}

GbaAudio::~GbaAudio() = default;

// Replacing each channel struct as a whole also replaces wave RAM, which is a member of ch3. The
// buffers are refilled in place, so their addresses stay the same across resets.
void GbaAudio::reset() {
    ch1 = SweepChannel{};
    ch2 = ToneChannel{};
    ch3 = WaveChannel{};
    ch4 = NoiseChannel{};
    ch1.tone.duty = 2;
    ch1.tone.length_counter = 64;
    ch2.duty = 2;
    ch2.length_counter = 64;
    // The wave channel's length comes from a full 8-bit register, so its counter starts at 256
    // where the other three start at 64.
    ch3.length_counter = 256;
    ch4.length_counter = 64;
    ch4.lfsr = 0x7FFF;
    master_enable = 0;
    left_volume = 7;
    right_volume = 7;
    std::memset(enables, 0, sizeof enables);
    psg_ratio = 1;
    couple_at_rest();

    fifo_a = DirectFifo{};
    fifo_b = DirectFifo{};
    fifo_a_left = fifo_a_right = fifo_a_timer = fifo_a_full = 0;
    fifo_b_left = fifo_b_right = fifo_b_timer = fifo_b_full = 0;
    soundbias = 0x0200;
    // 512 is what update_soundbias() derives from 0x0200, whose top two bits are 0, and the 9
    // filled into ring_period_log2 below is its base-2 logarithm. The three values have to change
    // together.
    sample_period = 512;
    cycle_accumulator = kEventCycles;
    std::memset(ring.get(), 0, sizeof(int16_t) * kRingLen);
    std::memset(ring_period_log2.get(), 9, kRingLen);
    ring_write = ring_read = 0;
    samples_generated = 0;
    std::memset(slot_samples, 0, sizeof slot_samples);
    next_slot = 0;
    trace_write = 0;
    trace_count = 0;
}

// Bits 14-15 halve the period step by step: 0 gives 512, 1 gives 256, 2 gives 128 and 3 gives 64.
// For example 0x4200 >> 14 is 1, so the period becomes 256. The snapshot reader accepts just these
// four periods.
void GbaAudio::update_soundbias(uint16_t value) {
    soundbias = value;
    sample_period = 512u >> (value >> 14);
}

namespace {

// Restart of a tone channel (the silent-start check is the caller's).
void trigger_tone(GbaAudio::ToneChannel& t) {
    t.active = 1;
    // A count that is still running survives the restart; only an expired one is reloaded to its
    // full length.
    if (t.length_counter == 0) t.length_counter = 64;
    t.current_volume = t.initial_volume;
    t.phase = 0;
    t.duty_step = 0;
    t.envelope_timer = 0;
    t.length_timer = 0;
}

}  // namespace

void GbaAudio::ch1_trigger() {
    trigger_tone(ch1.tone);
    ch1.sweep_timer = 0;
    // Volume 0 without a rising envelope would stay silent, so the channel goes off again at once.
    // The test comes after trigger_tone(), which sets active, and the rest of the restart stays
    // done. Volume 0 with a rising envelope stays active because the envelope can lift it.
    if (ch1.tone.initial_volume == 0 && !ch1.tone.envelope_increase) ch1.tone.active = 0;
}

void GbaAudio::ch2_trigger() {
    trigger_tone(ch2);
    if (ch2.initial_volume == 0 && !ch2.envelope_increase) ch2.active = 0;
}

// With playback disabled a trigger only clears active: length counter, position and phase keep
// their values.
void GbaAudio::ch3_trigger() {
    if (!ch3.playback_enable) {
        ch3.active = 0;
        return;
    }
    ch3.active = 1;
    if (ch3.length_counter == 0) ch3.length_counter = 256;
    ch3.position = 0;
    ch3.phase = 0;
    ch3.length_timer = 0;
}

void GbaAudio::ch4_trigger() {
    ch4.active = 1;
    if (ch4.length_counter == 0) ch4.length_counter = 64;
    // Each trigger reseeds the shift register with all 15 bits set, the same state reset() leaves,
    // so the noise sequence restarts from the same point.
    ch4.lfsr = 0x7FFF;
    ch4.period_acc = 0;
    ch4.envelope_timer = 0;
    ch4.length_timer = 0;
    ch4.current_volume = ch4.initial_volume;
    if (ch4.initial_volume == 0 && !ch4.envelope_increase) ch4.active = 0;
}

namespace {

// Byte offsets the unit reacts to; everything else in 0x060-0x0AF is ignored.
bool handled(uint32_t off) {
    switch (off) {
        case 0x060:
        case 0x062:
        case 0x063:
        case 0x064:
        case 0x065:
        case 0x068:
        case 0x069:
        case 0x06C:
        case 0x06D:
        case 0x070:
        case 0x072:
        case 0x073:
        case 0x074:
        case 0x075:
        case 0x078:
        case 0x079:
        case 0x07C:
        case 0x07D:
        case 0x080:
        case 0x081:
        case 0x082:
        case 0x083:
        case 0x084:
        case 0x088:
        case 0x089: return true;
        default: return off >= 0x090 && off <= 0x09F;
    }
}

// The register holds the part of the length already used up: 0 gives a count of 64 and 63 gives 1,
// so a write never leaves the counter at zero.
void write_length_duty(GbaAudio::ToneChannel& t, uint8_t v) {
    t.length_counter = static_cast<uint8_t>(64 - (v & 0x3F));
    t.duty = v >> 6;
}

// Shared by the tone and noise channels, which use the same field names. Only the start values are
// stored; current_volume takes initial_volume at the next trigger. For example 0xF3 means volume
// 15, not increasing, step time 3.
template <class Ch>
void write_envelope(Ch& c, uint8_t v) {
    c.envelope_step_time = v & 7;
    c.envelope_increase = (v >> 3) & 1;
    c.initial_volume = v >> 4;
}

}  // namespace

void GbaAudio::write_io8(uint32_t off, uint8_t v) {
    if (!handled(off)) return;
    // Brings the samples up to the present with the old register values before the write changes
    // them; otherwise the new setting would reach back in time. Offsets 0x082 and 0x083 take
    // effect without this step.
    if (off != 0x082 && off != 0x083) sample_until_current_time();

    switch (off) {
        case 0x060:
            ch1.sweep_shift = v & 7;
            ch1.sweep_decrease = (v >> 3) & 1;
            ch1.sweep_time = (v >> 4) & 7;
            return;
        case 0x062: write_length_duty(ch1.tone, v); return;
        case 0x063: write_envelope(ch1.tone, v); return;
        case 0x064: ch1.tone.frequency = static_cast<uint16_t>((ch1.tone.frequency & 0x700) | v); return;
        case 0x065:
            // Replaces the top three of the 11 frequency bits and keeps the low eight: with 0x123
            // stored, writing 0x87 gives 0x723 and triggers. The trigger comes last so that
            // frequency and length_enable from the same byte are already in place.
            ch1.tone.frequency = static_cast<uint16_t>((ch1.tone.frequency & 0xFF) | ((v & 7) << 8));
            ch1.tone.length_enable = (v >> 6) & 1;
            if (v & 0x80) ch1_trigger();
            return;
        case 0x068: write_length_duty(ch2, v); return;
        case 0x069: write_envelope(ch2, v); return;
        case 0x06C: ch2.frequency = static_cast<uint16_t>((ch2.frequency & 0x700) | v); return;
        case 0x06D:
            ch2.frequency = static_cast<uint16_t>((ch2.frequency & 0xFF) | ((v & 7) << 8));
            ch2.length_enable = (v >> 6) & 1;
            if (v & 0x80) ch2_trigger();
            return;
        case 0x070:
            ch3.two_bank = (v >> 5) & 1;
            ch3.bank_select = (v >> 6) & 1;
            ch3.playback_enable = (v >> 7) & 1;
            // Disabling playback stops the channel at once, but enabling it does not start it:
            // that takes a trigger through 0x075.
            if (!ch3.playback_enable) ch3.active = 0;
            return;
        case 0x072: ch3.length_counter = static_cast<uint16_t>(256 - v); return;
        case 0x073:
            ch3.volume_code = (v >> 5) & 3;
            ch3.force75 = (v >> 7) & 1;
            return;
        case 0x074: ch3.frequency = static_cast<uint16_t>((ch3.frequency & 0x700) | v); return;
        case 0x075:
            ch3.frequency = static_cast<uint16_t>((ch3.frequency & 0xFF) | ((v & 7) << 8));
            ch3.length_enable = (v >> 6) & 1;
            if (v & 0x80) ch3_trigger();
            return;
        case 0x078: ch4.length_counter = static_cast<uint8_t>(64 - (v & 0x3F)); return;
        case 0x079: write_envelope(ch4, v); return;
        case 0x07C:
            ch4.dividing_ratio = v & 7;
            ch4.seven_bit = (v >> 3) & 1;
            ch4.shift_clock = v >> 4;
            return;
        case 0x07D:
            ch4.length_enable = (v >> 6) & 1;
            if (v & 0x80) ch4_trigger();
            return;
        case 0x080:
            right_volume = v & 7;
            left_volume = (v >> 4) & 7;
            return;
        case 0x081:
            // The low nibble holds the right enables and the high nibble the left ones, while the
            // array stores left before right for each channel. For example 0x21 sets enables[1]
            // (channel 1 right) and enables[2] (channel 2 left).
            for (int c = 0; c < 4; ++c) {
                enables[c * 2 + 1] = (v >> c) & 1;    // right
                enables[c * 2] = (v >> (c + 4)) & 1;  // left
            }
            return;
        case 0x082:
            psg_ratio = v & 3;
            fifo_a_full = (v >> 2) & 1;
            fifo_b_full = (v >> 3) & 1;
            return;
        case 0x083:
            fifo_a_right = v & 1;
            fifo_a_left = (v >> 1) & 1;
            fifo_a_timer = (v >> 2) & 1;
            // Bits 3 and 7 are commands, not settings: each empties its queue when written as 1
            // and is not stored.
            if (v & 0x08) fifo_clear_queue(0);
            fifo_b_right = (v >> 4) & 1;
            fifo_b_left = (v >> 5) & 1;
            fifo_b_timer = (v >> 6) & 1;
            if (v & 0x80) fifo_clear_queue(1);
            return;
        case 0x084:
            master_enable = (v >> 7) & 1;
            // Switching the unit off stops the four channels but keeps their settings. Switching
            // it on again does not revive them; each needs a new trigger.
            if (!master_enable) {
                ch1.tone.active = 0;
                ch2.active = 0;
                ch3.active = 0;
                ch4.active = 0;
            }
            return;
        // Each half is merged with the stored other half. The period depends on the top bits
        // alone, so a write to the low byte leaves it unchanged.
        case 0x088: update_soundbias(static_cast<uint16_t>((soundbias & 0xFF00) | v)); return;
        case 0x089: update_soundbias(static_cast<uint16_t>((soundbias & 0x00FF) | (v << 8))); return;
        default: {
            // Wave RAM: the bank not selected for playback takes the write.
            uint32_t i = off - 0x090;
            ch3.wave_ram[(ch3.bank_select ? 0 : 16) + i] = v;
            return;
        }
    }
}

// The low byte goes first because the high byte may carry a trigger: 0x8723 written to 0x064
// stores 0x23 before 0x87 completes the frequency and restarts the channel.
void GbaAudio::write_io16(uint32_t off, uint16_t value) {
    write_io8(off, static_cast<uint8_t>(value));
    write_io8(off + 1, static_cast<uint8_t>(value >> 8));
}

// The FIFO words are taken out whole here, since handled() does not list their offsets. Other
// words are split into bytes in ascending order, which keeps the low-before-high rule of
// write_io16().
void GbaAudio::write_io32(uint32_t off, uint32_t value) {
    if (off == 0x0A0) {
        fifo_push_word(0, value);
        return;
    }
    if (off == 0x0A4) {
        fifo_push_word(1, value);
        return;
    }
    for (int i = 0; i < 4; ++i) write_io8(off + i, static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace gba
