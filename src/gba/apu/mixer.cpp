// Sound unit: the sample clock, the direct-sound FIFOs, mixing, the output and capture rings and
// the FIFO trace.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gba/apu/apu.h"

namespace gba {

// One event covers 1,024 cycles, so a period of 512 gives 2 samples and a period of 64 gives 16,
// which is also the length of the slot arrays. A period above 1,024 would divide to 0, hence the
// early return of 1.
uint32_t GbaAudio::samples_per_event() const {
    if (sample_period > kEventCycles) return 1;
    return std::min<uint32_t>(kEventCycles / sample_period, kMaxSlots);
}

uint32_t GbaAudio::cycles_until_next_sample_event() const { return cycles_until_next_sample(); }

// ---- Direct sound ----

bool GbaAudio::fifo_needs_dma(int fifo) const { return fifo_ref(fifo).count <= 3; }

// Once eight words are queued, write_index has come round to read_index, so the store overwrites
// the oldest word. Moving read_index along keeps the queue in order, and count stays at 8.
void GbaAudio::fifo_push_word(int fifo, uint32_t word) {
    DirectFifo& f = fifo_ref(fifo);
    f.words[f.write_index & 7] = word;
    f.write_index = (f.write_index + 1) & 7;
    if (f.count <= 7) {
        ++f.count;
    } else {
        f.read_index = (f.read_index + 1) & 7;  // full: the oldest word is dropped
    }
}

// Empties only the queue. The word being shifted out and the slot samples stay, so up to four
// bytes already taken still play; fifo_reset clears those too.
void GbaAudio::fifo_clear_queue(int fifo) {
    DirectFifo& f = fifo_ref(fifo);
    f.write_index = f.read_index = f.count = 0;
}

void GbaAudio::fifo_reset(int fifo) { fifo_ref(fifo) = DirectFifo{}; }

// Any timer number other than 0 counts as timer 1. Both FIFOs may follow the same timer, and then
// both step on one overflow.
void GbaAudio::timer_overflow(int timer) {
    const uint8_t t = static_cast<uint8_t>(timer != 0);
    if (fifo_a_timer == t) fifo_timer_step(0);
    if (fifo_b_timer == t) fifo_timer_step(1);
}

bool GbaAudio::debug_fifo_trace_enabled() {
    static const bool on = [] {
        // The variable is read at the first call only, so a later change has no effect. Unset,
        // empty or starting with 0 means off.
        const char* v = std::getenv("PELMARINE_AUDIO_FIFO_TRACE");
        return v != nullptr && v[0] != '\0' && v[0] != '0';
    }();
    return on;
}

void GbaAudio::fifo_timer_step(int fifo) {
    DirectFifo& f = fifo_ref(fifo);
    // A new word is taken only when the last one is used up. With the queue empty as well, the
    // four shifts have left shift_word at 0, so the FIFO puts out silence.
    if (f.bytes_remaining == 0 && f.count != 0) {
        f.shift_word = f.words[f.read_index & 7];
        f.read_index = (f.read_index + 1) & 7;
        --f.count;
        f.bytes_remaining = 4;
    }
    const int8_t sample = static_cast<int8_t>(f.shift_word & 0xFF);
    const uint32_t e = samples_per_event();
    const uint32_t remaining = cycles_until_next_sample();
    // The byte is heard from now to the end of the event, so it fills the last k slots, rounding
    // up so that the running slot is included. With a period of 512 and the accumulator at 600,
    // 424 cycles remain, k is 1 and only slot 1 changes; at 100, 924 remain and both slots change.
    const uint32_t k = std::min((remaining + sample_period - 1) / sample_period, e);
    for (uint32_t s = e - k; s < e; ++s) f.slot_samples[s] = sample;

    if (debug_fifo_trace_enabled()) {
        if (!trace) trace.reset(new FifoTraceEntry[kTraceLen]());
        FifoTraceEntry& t = trace[trace_write];
        t = FifoTraceEntry{};
        t.base = samples_generated;
        t.fifo = static_cast<uint8_t>(fifo == 0 ? 0 : 1);
        t.until = remaining;
        t.start = e - k;
        t.slots = e;
        t.count = f.count;
        t.remaining = f.bytes_remaining;
        t.sample = sample;
        trace_write = (trace_write + 1) % kTraceLen;
        if (trace_count < kTraceLen) ++trace_count;
    }

    // Bytes leave lowest first: 0x44332211 plays 0x11, 0x22, 0x33, 0x44. The shift comes after the
    // trace entry, which therefore counts the byte being played.
    if (f.bytes_remaining != 0) {
        f.shift_word >>= 8;
        --f.bytes_remaining;
    }
}

// ---- Mixing ----

int GbaAudio::couple(int psg) {
    // y[n] = x[n] - x[n-1] + (1 - 2^-k) y[n-1], with 2^k samples the filter's time constant:
    // 2^9 at 32,768 Hz and one more bit per doubling of the rate, a corner of 10.2 Hz at all.
    const int k = 18 - std::countr_zero(sample_period);
    // A step from 0 to 600 comes out as 600 at once. With the input held and k at 9, the next
    // output loses 1/512 of itself and rounds to 599, and so on towards 0. The fraction bits keep
    // these small losses from being rounded away.
    coupling_out += static_cast<int64_t>(psg - coupling_in) * 65536 - (coupling_out >> k);
    coupling_in = psg;
    return static_cast<int>((coupling_out + 0x8000) >> 16);
}

// Each call moves the channels and the coupling on by one sample, so a slot must be mixed exactly
// once. With the sound unit off, the tap is left as the caller set it.
int16_t GbaAudio::mix_one_sample(uint32_t slot, bool with_fifos, ChannelTap* tap) {
    if (!master_enable) {
        couple_at_rest();
        return 0;
    }
    int c[4];
    step_channels(c);

    int sum = 0;
    for (int ch = 0; ch < 4; ++ch) {
        // The output is mono: a channel counts once whether it is enabled on one side or on both.
        if (enables[ch * 2] || enables[ch * 2 + 1]) sum += c[ch];
    }
    int psg = 0;
    // A ratio of 3 has no divisor in the table and mutes the channels. The coupling still runs
    // with input 0, so the output settles instead of jumping. Otherwise a sum of 30 at volumes 7
    // and 7 stays 30, is halved by ratio 1, and becomes 9,000.
    if (psg_ratio != 3) {
        static constexpr int kDiv[3] = {4, 2, 1};
        psg = sum * (left_volume + right_volume) / 14;
        psg = psg / kDiv[psg_ratio];
        psg *= 600;
    }
    // The channels are unipolar; the console's output coupling takes their mean away, so a
    // note that starts or stops moves the output by no more than its own swing.
    psg = couple(psg);

    int out = psg;
    const int8_t sa = fifo_a.slot_samples[slot & 15];
    const int8_t sb = fifo_b.slot_samples[slot & 15];
    if (with_fifos) {
        const int a = sa * (fifo_a_full ? 4 : 2);
        const int b = sb * (fifo_b_full ? 4 : 2);
        // A sample of 127 at full volume with both sides set to 1 gives 508 + 508 = 1,016, and
        // 24,384 after scaling. Two such FIFOs pass the 16-bit range, which is why the clamp comes
        // last.
        const int direct = a * fifo_a_left + a * fifo_a_right + b * fifo_b_left + b * fifo_b_right;
        out = psg + direct * 24;
    }
    if (tap) {
        tap->ch1 = static_cast<int16_t>(c[0]);
        tap->ch2 = static_cast<int16_t>(c[1]);
        tap->ch3 = static_cast<int16_t>(c[2]);
        tap->ch4 = static_cast<int16_t>(c[3]);
        tap->fifo_a = with_fifos ? sa : 0;
        tap->fifo_b = with_fifos ? sb : 0;
    }
    return static_cast<int16_t>(std::clamp(out, -32767, 32767));
}

// Mixes the slots whose time has already passed, so that a change of state made after this call is
// heard only from the next slot on. At a period of 512 and an accumulator of 600, slot 0 is due.
// These slots use the FIFOs directly, even when the shadow is armed.
void GbaAudio::sample_until_current_time() {
    const uint32_t due = std::min(samples_per_event(), cycle_accumulator / sample_period);
    while (next_slot < due) {
        slot_samples[next_slot] = mix_one_sample(next_slot, true, nullptr);
        ++next_slot;
    }
}

void GbaAudio::run_sample_event() {
    const uint32_t e = samples_per_event();
    // The slots mixed ahead of the event (sample_until_current_time) go out as they are, with an
    // empty capture record; the rest are mixed now. The rings are written in slot order.
    for (uint32_t slot = 0; slot < next_slot && slot < e; ++slot) {
        // The capture index comes from samples_generated, which ring_push increments, so the
        // capture record must be stored first.
        cap_push(CapSample{});
        ring_push(slot_samples[slot]);
    }
    for (uint32_t slot = next_slot; slot < e; ++slot) {
        ChannelTap tap{};
        int16_t sample;
        if (!shadow_armed) {
            sample = mix_one_sample(slot, true, &tap);
        } else {
            float left = 0, right = 0;
            std::string message;
            shadow.render(shadow_view, fifo_a.slot_samples[slot], fifo_b.slot_samples[slot], left, right, message);
            if (!message.empty()) std::fprintf(stderr, "[audio] MP2K shadow DEGRADED: %s\n", message.c_str());
            ++shadow_samples;
            if (++samples_since_hook >= frame_hook_period) {
                shadow.frame_hook(shadow_view, shadow_samples, shadow.driver_count ? shadow.driver_words[0] : 0);
                samples_since_hook = 0;
            }
            // Decided after the render and the frame hook, as either may change the shadow's
            // state. When replacing, the FIFOs are left out of the mix and of the tap, while the
            // four channels still sound.
            const bool replace = shadow.initialised && shadow.synced && shadow.verifier.engaged;
            sample = mix_one_sample(slot, !replace, &tap);
            if (replace) {
                // The two sides are averaged: 0.5 on both gives 12,000.
                const double add = std::trunc((static_cast<double>(left) + right) * 0.5 * 24000.0);
                const double mixed = std::clamp(sample + add, -32767.0, 32767.0);
                sample = static_cast<int16_t>(mixed);
            }
        }
        slot_samples[slot] = sample;
        cap_push(CapSample{sample, tap});
        ring_push(sample);
    }
    next_slot = 0;

    for (DirectFifo* f : {&fifo_a, &fifo_b}) {
        // A FIFO holds its byte until its timer next overflows, so the last slot's value is spread
        // over the whole next event; fifo_timer_step then overwrites only the slots from the
        // overflow on.
        const int8_t last = f->slot_samples[e - 1];
        for (int8_t& s : f->slot_samples) s = last;
    }
}

// ---- Output and capture ----

uint64_t GbaAudio::drain_samples(int16_t* out, uint64_t max) {
    uint64_t n = 0;
    while (n < max && ring_read != ring_write) {
        out[n++] = ring[ring_read];
        ring_read = (ring_read + 1) % kRingLen;
    }
    return n;
}

// With two samples made at a period of 512 and then one at 256 pending, the first call returns 2
// at 32,768 and the next returns 1 at 65,536. A max of 0 reports the current rate even when
// samples are waiting.
uint64_t GbaAudio::drain_run(int16_t* out, uint64_t max, uint32_t& rate) {
    if (ring_read == ring_write || max == 0) {
        rate = output_rate();
        return 0;
    }
    const uint8_t period_log2 = ring_period_log2[ring_read];
    rate = kClockHz >> period_log2;
    uint64_t n = 0;
    while (n < max && ring_read != ring_write && ring_period_log2[ring_read] == period_log2) {
        out[n++] = ring[ring_read];
        ring_read = (ring_read + 1) % kRingLen;
    }
    return n;
}

uint64_t GbaAudio::query_capture(uint64_t from, uint64_t count, CapSample* out, uint64_t& first) const {
    first = from;
    if (count == 0) return 0;
    // Sample numbers count from samples_generated at 0, and only the last 262,144 are kept. With
    // 300,000 generated and from at 0, the copy starts at 37,856, which the caller learns through
    // first.
    const uint64_t oldest = samples_generated > kCapLen ? samples_generated - kCapLen : 0;
    const uint64_t start = std::max(from, oldest);
    first = start;
    if (start >= samples_generated) return 0;
    const uint64_t n = std::min(count, samples_generated - start);
    for (uint64_t i = 0; i < n; ++i) out[i] = capture[(start + i) & (kCapLen - 1)];
    return n;
}

// ---- Debug views ----

GbaAudio::FifoDebugState GbaAudio::debug_fifo_state(int fifo) const {
    const DirectFifo& f = fifo_ref(fifo);
    FifoDebugState s;
    s.write_index = f.write_index;
    s.read_index = f.read_index;
    s.count = f.count;
    s.shift_word = f.shift_word;
    s.bytes_remaining = f.bytes_remaining;
    std::memcpy(s.samples, f.slot_samples, sizeof s.samples);
    return s;
}

FifoTraceEntry GbaAudio::debug_trace_entry(uint32_t index) const {
    if (!trace || index >= trace_count) return FifoTraceEntry{};
    // Index 0 is the oldest entry kept. Until the ring fills this is record 0; afterwards it is
    // the record at trace_write, the next to be overwritten.
    return trace[(trace_write + kTraceLen - trace_count + index) % kTraceLen];
}

}  // namespace gba
