// Sound unit: stepping the two tone channels, the wave channel and the noise channel by one
// output sample.
#include "gba/apu/apu.h"

namespace gba {

namespace {

constexpr uint8_t kDutyPatterns[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};
constexpr uint32_t kNoiseDiv[8] = {8, 16, 32, 48, 64, 80, 96, 112};

// Counts one output sample; true when the limit is reached (the timer then restarts at 0).
bool timer_fires(uint32_t& timer, uint32_t limit) {
    if (timer + 1 < limit) {
        ++timer;
        return false;
    }
    timer = 0;
    return true;
}

template <class Ch>
void step_envelope(Ch& c, uint32_t rate) {
    if (c.envelope_step_time == 0) return;
    if (!timer_fires(c.envelope_timer, (rate >> 6) * c.envelope_step_time)) return;
    if (c.envelope_increase) {
        if (c.current_volume <= 14) ++c.current_volume;
    } else if (c.current_volume > 0) {
        --c.current_volume;
    }
}

// The length clock; true when the channel ran out in this sample.
template <class Ch>
bool step_length(Ch& c, uint32_t rate) {
    if (!c.length_enable) return false;
    if (!timer_fires(c.length_timer, rate >> 8)) return false;
    if (c.length_counter == 0) return false;
    --c.length_counter;
    if (c.length_counter != 0) return false;
    c.active = 0;
    return true;
}

void step_duty(GbaAudio::ToneChannel& t, uint32_t period) {
    const uint32_t s = (2048u - (t.frequency & 0x7FF)) * 16u;
    t.phase += period;
    while (t.phase >= s) {
        t.phase -= s;
        t.duty_step = (t.duty_step + 1) & 7;
    }
}

// The channels are unipolar, as on the console: on while the duty pattern is high, else off.
int tone_output(const GbaAudio::ToneChannel& t) {
    return kDutyPatterns[t.duty & 3][t.duty_step & 7] ? t.current_volume : 0;
}

// The frequency a rising sweep step would move to; above 0x7FF the channel stops.
uint32_t swept_up(uint32_t frequency, uint8_t shift) { return frequency + (frequency >> shift); }

}  // namespace

void GbaAudio::step_channels(int out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!master_enable) return;
    const uint32_t period = sample_period;
    const uint32_t rate = 16777216u / period;

    // Channel 1: duty, envelope, length, sweep, output.
    if (ch1.tone.active) {
        ToneChannel& t = ch1.tone;
        step_duty(t, period);
        step_envelope(t, rate);
        bool ran_out = step_length(t, rate);
        if (ch1.sweep_time != 0 && timer_fires(ch1.sweep_timer, (rate >> 7) * ch1.sweep_time)) {
            uint32_t f = t.frequency;
            if (ch1.sweep_decrease) {
                t.frequency = static_cast<uint16_t>(f - (f >> ch1.sweep_shift));
            } else if (swept_up(f, ch1.sweep_shift) > 0x7FF) {
                t.active = 0;
            } else {
                // The console checks the stored frequency again at once: when the next step
                // would overflow, the channel stops now rather than one sweep period later.
                t.frequency = static_cast<uint16_t>(swept_up(f, ch1.sweep_shift));
                if (swept_up(t.frequency, ch1.sweep_shift) > 0x7FF) t.active = 0;
            }
        }
        if (!ran_out && t.active) out[0] = tone_output(t);
    }

    // Channel 2: duty, envelope, length, output.
    if (ch2.active) {
        step_duty(ch2, period);
        step_envelope(ch2, rate);
        if (!step_length(ch2, rate)) out[1] = tone_output(ch2);
    }

    // Channel 3: position, length, output.
    if (ch3.active && ch3.playback_enable) {
        const uint32_t s = (2048u - (ch3.frequency & 0x7FF)) * 8u;
        const uint32_t n = ch3.two_bank ? 64 : 32;
        ch3.phase += period;
        while (ch3.phase >= s) {
            ch3.phase -= s;
            ch3.position = static_cast<uint8_t>((ch3.position + 1) % n);
        }
        if (!step_length(ch3, rate)) {
            uint32_t index = ch3.bank_select * 32u + ch3.position;
            uint8_t byte = ch3.wave_ram[(index >> 1) & 31];
            int v = (index & 1) ? (byte & 0xF) : (byte >> 4);  // 0-15, unipolar
            if (ch3.force75) {
                v = v * 3 / 4;
            } else {
                switch (ch3.volume_code & 3) {
                    case 0: v = 0; break;
                    case 1: break;
                    case 2: v = v / 2; break;
                    default: v = v / 4; break;
                }
            }
            out[2] = v;
        }
    }

    // Channel 4: shift register, envelope, length, output.
    if (ch4.active) {
        const uint32_t q = kNoiseDiv[ch4.dividing_ratio & 7] * 4u << (ch4.shift_clock & 15);
        ch4.period_acc += period;
        while (ch4.period_acc >= q) {
            ch4.period_acc -= q;
            uint16_t r = ch4.lfsr;
            uint16_t b = (r ^ (r >> 1)) & 1;
            r = static_cast<uint16_t>((r >> 1) | (b << 14));
            if (ch4.seven_bit) r = static_cast<uint16_t>((r & ~0x40) | (b << 6));
            ch4.lfsr = r;
        }
        step_envelope(ch4, rate);
        if (!step_length(ch4, rate)) out[3] = (ch4.lfsr & 1) ? 0 : ch4.current_volume;
    }
}

}  // namespace gba
