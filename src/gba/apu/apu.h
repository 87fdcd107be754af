// Unit gba/apu: the sound unit. apu.h is its state (registers.cpp, channels.cpp, mixer.cpp,
// snapshot.cpp); mp2k.h finds and reads the common music driver; mp2k_shadow.h and
// shadow_verifier.h re-synthesise its voices and decide when they replace the direct sound;
// mod_audio.h mixes outside PCM clips into the output.
//
// The console's sound unit: two tone channels (the first with a frequency sweep), the wave
// channel, the noise channel, the two direct-sound FIFOs, the mixer producing signed 16-bit mono
// samples into an output ring, a capture ring with per-channel taps, a FIFO trace, and the
// music-driver shadow synthesiser that may replace the direct sound.
#pragma once

#include <cstddef>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gba/apu/mp2k.h"
#include "gba/apu/mp2k_shadow.h"

namespace pelmarine::debug {
struct SnapshotWriter;
struct SnapshotReader;
}  // namespace pelmarine::debug

namespace gba {

// One record of the FIFO trace (32 bytes).
struct FifoTraceEntry {
    uint64_t base = 0;  // samples generated at the step
    uint8_t fifo = 0;   // 0 = A, 1 = B
    uint8_t pad0[3] = {};
    uint32_t until = 0;     // cycles until the end of the sample event
    uint32_t start = 0;     // first slot written
    uint32_t slots = 0;     // slots per event
    uint8_t count = 0;      // words queued after the step
    uint8_t remaining = 0;  // bytes remaining before the step's shift
    int8_t sample = 0;
    uint8_t pad1[5] = {};
};
static_assert(sizeof(FifoTraceEntry) == 32);

class GbaAudio {
public:
    static constexpr uint32_t kRingLen = 16384;
    static constexpr uint32_t kCapLen = 262144;
    static constexpr uint32_t kTraceLen = 1024;
    static constexpr uint32_t kEventCycles = 1024;
    static constexpr uint32_t kMaxSlots = 16;
    static constexpr uint32_t kClockHz = 16777216;

    // Tone channel (28 bytes as laid out in the snapshot).
    struct ToneChannel {
        uint8_t active = 0;
        uint8_t duty = 0;
        uint8_t length_counter = 0;
        uint8_t length_enable = 0;
        uint8_t initial_volume = 0;
        uint8_t envelope_increase = 0;
        uint8_t envelope_step_time = 0;
        uint8_t current_volume = 0;
        uint16_t frequency = 0;
        uint8_t pad0[2] = {};
        uint32_t phase = 0;  // cycles towards the next duty step
        uint8_t duty_step = 0;
        uint8_t pad1[3] = {};
        uint32_t envelope_timer = 0;
        uint32_t length_timer = 0;
    };
    // Channel 1: a tone channel followed by the sweep fields (36 bytes).
    struct SweepChannel {
        ToneChannel tone;
        uint8_t sweep_shift = 0;
        uint8_t sweep_decrease = 0;
        uint8_t sweep_time = 0;
        uint8_t pad = 0;
        uint32_t sweep_timer = 0;
    };
    struct WaveChannel {
        uint8_t active = 0;
        uint8_t playback_enable = 0;
        uint8_t two_bank = 0;
        uint8_t bank_select = 0;
        uint16_t length_counter = 0;
        uint8_t length_enable = 0;
        uint8_t volume_code = 0;
        uint8_t force75 = 0;
        uint16_t frequency = 0;
        uint32_t phase = 0;
        uint8_t position = 0;
        uint32_t length_timer = 0;
        uint8_t wave_ram[32] = {};  // bytes 0-15 bank 0, 16-31 bank 1
    };
    struct NoiseChannel {
        uint8_t active = 0;
        uint8_t length_counter = 0;
        uint8_t length_enable = 0;
        uint8_t initial_volume = 0;
        uint8_t envelope_increase = 0;
        uint8_t envelope_step_time = 0;
        uint8_t current_volume = 0;
        uint8_t dividing_ratio = 0;
        uint8_t seven_bit = 0;
        uint8_t shift_clock = 0;
        uint16_t lfsr = 0;
        uint32_t period_acc = 0;
        uint32_t envelope_timer = 0;
        uint32_t length_timer = 0;
    };
    // Direct-sound FIFO (60 bytes as laid out in the snapshot).
    struct DirectFifo {
        uint32_t words[8] = {};
        uint8_t write_index = 0;
        uint8_t read_index = 0;
        uint8_t count = 0;
        uint8_t pad0 = 0;
        uint32_t shift_word = 0;
        uint8_t bytes_remaining = 0;
        int8_t slot_samples[16] = {};
        uint8_t pad1[3] = {};
    };
    struct ChannelTap {
        int16_t ch1 = 0, ch2 = 0, ch3 = 0, ch4 = 0;  // 0..15 (the channels are unipolar)
        int16_t fifo_a = 0, fifo_b = 0;              // raw slot samples, -128..127
    };
    struct CapSample {
        int16_t sample = 0;
        ChannelTap tap;
    };
    struct FifoDebugState {
        uint8_t write_index = 0;
        uint8_t read_index = 0;
        uint8_t count = 0;
        uint32_t shift_word = 0;
        uint8_t bytes_remaining = 0;
        int8_t samples[16] = {};
    };
    using FifoTraceEntry = ::gba::FifoTraceEntry;

    static_assert(sizeof(ToneChannel) == 28);
    static_assert(sizeof(SweepChannel) == 36);
    static_assert(sizeof(DirectFifo) == 60);
    static_assert(sizeof(ChannelTap) == 12);
    static_assert(sizeof(CapSample) == 14);

    GbaAudio();
    ~GbaAudio();
    GbaAudio(const GbaAudio&) = delete;
    GbaAudio& operator=(const GbaAudio&) = delete;

    void reset();

    // Register writes forwarded by the I/O register file; offset is within the I/O area
    // (0x060-0x0AF).
    void write_io8(uint32_t offset, uint8_t value);
    void write_io16(uint32_t offset, uint16_t value);
    void write_io32(uint32_t offset, uint32_t value);

    void ch1_trigger();
    void ch2_trigger();
    void ch3_trigger();
    void ch4_trigger();
    void update_soundbias(uint16_t value);

    // Clock (inline: device ticks call both at every step).
    void tick(uint32_t cycles) {
        cycle_accumulator += cycles;
        while (cycle_accumulator >= kEventCycles) {
            cycle_accumulator -= kEventCycles;
            run_sample_event();
        }
    }
    uint32_t cycles_until_next_sample() const {
        return cycle_accumulator >= kEventCycles ? 1 : kEventCycles - cycle_accumulator;
    }
    uint32_t cycles_until_next_sample_event() const;
    // Whether a sample event reads guest memory (the music-driver shadow synthesiser renders from
    // the driver's state in work RAM), so that it must come at its cycle like any event the guest
    // could see; otherwise a sample event only makes sound.
    bool sample_events_read_guest() const { return shadow_armed != 0; }
    uint32_t samples_per_event() const;

    // Direct sound.
    void timer_overflow(int timer);
    bool fifo_needs_dma(int fifo) const;
    void fifo_push_word(int fifo, uint32_t word);
    void fifo_clear_queue(int fifo);
    void fifo_reset(int fifo);

    // Mixing and output.
    void sample_until_current_time();
    int16_t mix_one_sample(uint32_t slot, bool with_fifos, ChannelTap* tap);
    // Each sample event pushes its samples: inline.
    void ring_push(int16_t sample) {
        ring[ring_write] = sample;
        ring_period_log2[ring_write] = static_cast<uint8_t>(std::countr_zero(sample_period));
        ring_write = (ring_write + 1) % kRingLen;
        if (ring_write == ring_read) ring_read = (ring_read + 1) % kRingLen;
        ++samples_generated;
    }
    void cap_push(const CapSample& record) { capture[samples_generated & (kCapLen - 1)] = record; }
    uint64_t drain_samples(int16_t* out, uint64_t max);
    // Output samples a second at the current sample period (32,768 after reset; 65,536, 131,072
    // or 262,144 as the game sets SOUNDBIAS).
    uint32_t output_rate() const { return kClockHz / sample_period; }
    // Like drain_samples, but stops before the first sample made at another rate than the first
    // one moved, so that each run plays at one rate; `rate` receives it (the current output rate
    // when nothing is pending).
    uint64_t drain_run(int16_t* out, uint64_t max, uint32_t& rate);
    uint64_t query_capture(uint64_t from, uint64_t count, CapSample* out, uint64_t& first) const;

    // Debug views.
    FifoDebugState debug_fifo_state(int fifo) const;
    static bool debug_fifo_trace_enabled();
    FifoTraceEntry debug_trace_entry(uint32_t index) const;

    // AUD0 snapshot payload. `deserialize` refuses (false, nothing changed) a payload that is
    // cut short or breaks the unit's invariants; `payload_valid` is the same check alone.
    void serialize(pelmarine::debug::SnapshotWriter& w) const;
    bool deserialize(pelmarine::debug::SnapshotReader& r);
    static bool payload_valid(pelmarine::debug::SnapshotReader r);
    // The output coupling's state, a small payload of its own beside AUD0 (an image without it
    // loads with the coupling at rest). `deserialize_coupling` refuses a payload of another size
    // or with values no mix can make (false, nothing changed).
    void serialize_coupling(pelmarine::debug::SnapshotWriter& w) const;
    bool deserialize_coupling(pelmarine::debug::SnapshotReader& r);
    static bool coupling_valid(pelmarine::debug::SnapshotReader r);

    // Music-driver shadow synthesiser set-up (once, before guest code runs).
    void configure_shadow(const std::vector<Mp2kSig>& drivers, const uint8_t* rom, size_t rom_size,
                          const uint8_t* ewram, size_t ewram_size, const uint8_t* iwram, size_t iwram_size,
                          bool default_on);

    // ---- State. Plain data; the debug server reads some of it directly. ----
    SweepChannel ch1;
    ToneChannel ch2;
    WaveChannel ch3;
    NoiseChannel ch4;

    uint8_t master_enable = 0;
    uint8_t left_volume = 7;
    uint8_t right_volume = 7;
    // Channel 1 left, channel 1 right, channel 2 left, ... channel 4 right.
    uint8_t enables[8] = {};
    uint8_t psg_ratio = 1;
    // The output coupling of the tone, wave and noise channels' sum (a DC-blocking high-pass
    // whose corner stays near 10 Hz at every rate): the last input, and the output in 1/65,536.
    // Saved beside the AUD0 payload (serialize_coupling).
    int32_t coupling_in = 0;
    int64_t coupling_out = 0;

    DirectFifo fifo_a, fifo_b;
    uint8_t fifo_a_left = 0, fifo_a_right = 0, fifo_a_timer = 0, fifo_a_full = 0;
    uint8_t fifo_b_left = 0, fifo_b_right = 0, fifo_b_timer = 0, fifo_b_full = 0;
    uint16_t soundbias = 0x0200;
    uint32_t sample_period = 512;
    uint32_t cycle_accumulator = kEventCycles;

    std::unique_ptr<int16_t[]> ring;  // kRingLen samples
    // Beside each ring sample, log2 of the sample period it was made at (6-9): a game may change
    // the rate between two frames' drains, and the samples before the change keep theirs.
    std::unique_ptr<uint8_t[]> ring_period_log2;
    uint64_t ring_write = 0;
    uint64_t ring_read = 0;
    uint64_t samples_generated = 0;
    std::unique_ptr<CapSample[]> capture;  // kCapLen records
    int16_t slot_samples[kMaxSlots] = {};
    uint32_t next_slot = 0;
    std::unique_ptr<FifoTraceEntry[]> trace;  // kTraceLen records, created on first use
    uint32_t trace_write = 0;
    uint32_t trace_count = 0;

    Mp2kShadow shadow;
    MemView shadow_view;
    uint8_t shadow_armed = 0;
    uint64_t shadow_samples = 0;
    uint32_t samples_since_hook = 0;
    uint32_t frame_hook_period = 1097;

private:
    // Steps the four channels by one output sample; outputs 0..15 each.
    void step_channels(int out[4]);
    // Passes the channels' mixed level through the output coupling; one call per output sample.
    int couple(int psg);
    void couple_at_rest() {
        coupling_in = 0;
        coupling_out = 0;
    }
    void run_sample_event();
    void fifo_timer_step(int fifo);
    DirectFifo& fifo_ref(int fifo) { return fifo == 0 ? fifo_a : fifo_b; }
    const DirectFifo& fifo_ref(int fifo) const { return fifo == 0 ? fifo_a : fifo_b; }
};

}  // namespace gba
