// The resampling audio bridge: a ring of input frames filled by the producer, a polyphase
// windowed-sinc resampler drained by the consumer, a slow rate controller that keeps the ring near
// its target fill, and concealment that loops the last pitch period while the ring is dry. A ring
// far above its target (after the device stalled) is brought back by leaving out whole pitch
// periods, which keeps the pitch. It takes no locks; its two callers share one mutex. The producer's rate may change between two pushes:
// frames keep the rate they were pushed at, and the consumer switches when it reaches the first
// frame of the new rate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmarine {

struct rab_config {
    int32_t channels;
    double in_rate;
    double out_rate;
    int32_t taps;
    int32_t phases;
    double target_ms;
    double max_ms;
    double gain;
    double max_correction;
    double smooth_ms;
    double slew;
    double deadband_ms;
    double prime_ms;
    int32_t conceal;
    double search_min_ms;
    double search_max_ms;
    double crossfade_ms;
    double max_conceal_ms;
    double max_in_rate;  // largest input rate the ring must hold max_ms of; 0 or less: in_rate
    // Fill above target_ms from which whole pitch periods are left out until the fill is back
    // within a quarter of it of the target; 0 or less: never (the rate controller alone).
    double catchup_ms;
};

struct rab_stats {
    uint64_t pushed;
    uint64_t pulled;
    uint64_t underruns;
    uint64_t overruns;
    uint64_t concealed;
    uint64_t conceal_events;
    double fill_ms;
    double correction;
    double skipped_ms;     // input left out to bring a full ring back to its target
    uint64_t skip_events;  // pitch periods left out
};

// The device side's cadence: a callback that comes more than one and a half device buffers after
// the one before is a stall (the device ran dry unless it holds more than it asked for).
struct rab_device_meter {
    double last_s;  // time of the last callback; below 0: none since the meter was set to rest
    uint64_t callbacks;
    uint64_t stalls;
    double longest_gap_ms;
};

// What the audio probe's bridge line reports.
struct rab_probe_info {
    uint64_t pushes;
    double audio_seconds;  // of sound pushed, each block at its own rate
    double out_rate;
    rab_stats stats;
    rab_device_meter device;
    double compile_ms;        // overlay compile time spent on the guest's thread
    double compile_since_ms;  // its growth since the previous line
};

// The first frame pushed at a new input rate, while the consumer has not reached it yet.
struct rab_rate_mark {
    uint64_t frame;
    double rate;
};

constexpr int32_t kRabMaxRateMarks = 32;

struct rab_bridge {
    rab_config cfg;
    int32_t half;
    float* filter;        // phases x taps, phase-major, built for filter_rate
    float* ring;          // ring_alloc x channels, interleaved, -1..1
    int64_t ring_frames;  // capacity at push_rate: frames beyond it drop the oldest
    int64_t ring_alloc;   // frames allocated: the capacity at the largest input rate
    uint64_t write_count;
    double read_pos;
    double step;
    double smoothed_error;
    double correction;
    double fade;
    int32_t primed;
    double start_ms;
    float last[2];
    int32_t conceal_active;
    double conceal_anchor;
    double conceal_period;
    double conceal_pos;
    uint64_t conceal_run;
    rab_stats stats;
    double in_rate;                         // rate of the frames at the read position
    double push_rate;                       // rate of the next frame pushed
    double filter_rate;                     // input rate the filter bank was built for
    rab_rate_mark marks[kRabMaxRateMarks];  // oldest first, all beyond the read position
    int32_t mark_count;
    // Catching up: `catching_up` while the fill is being brought back; a skip in progress
    // crossfades from the read position to `skip_period` frames beyond it over `skip_length`
    // frames of the read position, starting at `skip_from`.
    int32_t catching_up;
    int32_t skip_active;
    double skip_from;
    double skip_period;
    double skip_length;
    double skip_wait;  // output frames before the next skip may start
};

// Defaults: stereo 48 kHz to 48 kHz, 32 taps x 512 phases, 50 ms target.
void rab_config_defaults(rab_config* cfg);
// The configuration the host window passes for a device running at out_rate.
rab_config rab_host_config(double out_rate);
// 0 on success; 1 null argument, 2 channels not 1 or 2, 3 taps below 4 or odd, 4 phases below 16,
// 5 a rate of 0 or less, 6 filter allocation failed, 7 ring allocation failed.
int rab_init(rab_bridge* b, const rab_config* cfg);
void rab_free(rab_bridge* b);
double rab_fill_ms(const rab_bridge* b);
void rab_push(rab_bridge* b, const int16_t* frames, int count);
// Frames pushed from now on are at `in_rate` Hz; the consumer switches at the first of them. 0 on
// success; 1 null or uninitialised bridge, 5 a rate of 0 or less or above the largest the ring was sized for, 8 too
// many changes pending (the frames keep the previous rate).
int rab_set_in_rate(rab_bridge* b, double in_rate);
int rab_pull(rab_bridge* b, int16_t* out, int count);
// Whether the producer should wait before it pushes more: the output has not started and the ring
// already holds what it starts with. The device has not asked for sound since (a sound server
// starts a new stream at its own next period, which may be seconds away); what the game makes
// meanwhile would be heard that much late, or dropped once the ring is full.
bool rab_awaits_device(const rab_bridge* b);
void rab_get_stats(const rab_bridge* b, rab_stats* out);

// Counts one device callback of `frames` frames at `now_s` seconds (any steady clock).
void rab_meter_callback(rab_device_meter* m, double now_s, int frames, double out_rate);
// Forgets the last callback (the device was paused: the next callback is no stall).
void rab_meter_rest(rab_device_meter* m);
// The audio probe's bridge line, newline included; the length as snprintf gives it.
int rab_format_probe(char* out, size_t size, const rab_probe_info* info);

}  // namespace pelmarine
