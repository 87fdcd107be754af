#include "host/audio_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace pelmarine {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The rate controller runs as if pulled every 12 ms.
constexpr double kUpdateMs = 12.0;
// Room the ring keeps above its start threshold: a device that stalls at start finds every frame
// still there.
constexpr double kStartRoomMs = 250.0;
// Catching up leaves out at most one pitch period per this much output.
constexpr double kSkipSpacingMs = 40.0;
// The period search of catching up looks at the input as if made at this rate (every n-th frame
// at the faster rates), so its cost is the same at every rate.
constexpr double kSkipSearchRate = 32768.0;

double blackman(double u) {
    if (u <= -1.0 || u >= 1.0) return 0.0;
    return 0.42 - 0.5 * std::cos(kPi * (u + 1.0)) + 0.08 * std::cos(2.0 * kPi * (u + 1.0));
}

double filter_cutoff(double in_rate, double out_rate) { return in_rate > out_rate ? 0.92 * out_rate / in_rate : 0.92; }

void build_filter(rab_bridge* b, double in_rate) {
    const rab_config& c = b->cfg;
    const double cutoff = filter_cutoff(in_rate, c.out_rate);
    b->filter_rate = in_rate;
    for (int p = 0; p < c.phases; ++p) {
        float* row = b->filter + static_cast<size_t>(p) * c.taps;
        const double frac = static_cast<double>(p) / c.phases;
        double sum = 0.0;
        for (int k = 0; k < c.taps; ++k) {
            const double x = (k + 1 - b->half) - frac;
            const double w = blackman(x / b->half);
            const double xc = x * cutoff;
            const double s = std::fabs(xc) < 1e-9 ? cutoff : std::sin(kPi * xc) / (kPi * xc) * cutoff;
            row[k] = static_cast<float>(w * s);
            sum += row[k];
        }
        if (sum > 1e-12) {
            const float g = static_cast<float>(1.0 / sum);
            for (int k = 0; k < c.taps; ++k) row[k] *= g;
        }
    }
}

void sample_at(const rab_bridge* b, double pos, float out[2]) {
    const int64_t i = static_cast<int64_t>(std::floor(pos));
    int phase = static_cast<int>((pos - static_cast<double>(i)) * b->cfg.phases);
    phase = std::min(phase, b->cfg.phases - 1);
    const int taps = b->cfg.taps;
    const float* weights = b->filter + static_cast<size_t>(phase) * taps;
    const int64_t first = i - b->half + 1;
    const int64_t frames = b->ring_alloc;
    // Frames before the first pushed one read as the first; the ring position is found once and
    // then stepped, wrapping at the ring's end (this runs for every output sample).
    int k = 0;
    float acc[2] = {0.0f, 0.0f};
    const float* ring = b->ring;
    const int ch = b->cfg.channels;
    for (; k < taps && first + k < 0; ++k) {
        for (int c = 0; c < ch; ++c) acc[c] += weights[k] * ring[c];
    }
    if (k < taps) {
        int64_t slot = (first + k) % frames;
        if (ch == 1) {
            for (; k < taps; ++k) {
                acc[0] += weights[k] * ring[slot];
                if (++slot == frames) slot = 0;
            }
        } else {
            for (; k < taps; ++k) {
                const float* frame = ring + slot * 2;
                acc[0] += weights[k] * frame[0];
                acc[1] += weights[k] * frame[1];
                if (++slot == frames) slot = 0;
            }
        }
    }
    out[0] = acc[0];
    out[1] = acc[1];
}

void move_fade(rab_bridge* b, double target) {
    const double delta = 1.0 / (0.003 * b->cfg.out_rate);
    if (b->fade < target) {
        b->fade = std::min(target, b->fade + delta);
    } else if (b->fade > target) {
        b->fade = std::max(target, b->fade - delta);
    }
}

int16_t to_sample(double v) {
    v *= 32768.0;
    v = v > 32767.0 ? 32767.0 : std::max(-32768.0, v);
    return static_cast<int16_t>(std::nearbyint(v));
}

// Picks the loop period from the newest input and starts a concealment episode.
void start_concealment(rab_bridge* b) {
    const rab_config& c = b->cfg;
    const int64_t wc = static_cast<int64_t>(b->write_count);
    const int64_t half = b->half;
    const int64_t E = (half + 1 < wc - half - 1) ? wc - half - 1 : half + 2;
    const int64_t O = std::max<int64_t>(half, wc - b->ring_frames + half + 2);
    const int64_t N = std::max<int64_t>(1, static_cast<int64_t>(c.search_min_ms * b->in_rate / 1000.0));
    int64_t Lmax = std::max<int64_t>(N, static_cast<int64_t>(c.search_max_ms * b->in_rate / 1000.0));
    while (Lmax > N && E - N - Lmax + 1 < O) --Lmax;
    int64_t period = N;
    if (E - N - Lmax + 1 >= O) {
        const int ch = c.channels;
        auto x = [&](int64_t n) { return static_cast<double>(b->ring[static_cast<size_t>(n % b->ring_alloc) * ch]); };
        double best = -1e30;
        for (int64_t L = N; L <= Lmax; ++L) {
            double cross = 0.0, e_lag = 0.0, e_now = 0.0;
            for (int64_t n = E - N + 1; n <= E; ++n) {
                const double a = x(n), d = x(n - L);
                cross += a * d;
                e_lag += d * d;
                e_now += a * a;
            }
            const double energy = e_lag * e_now;
            if (energy < 0.0) continue;
            const double score = cross / (std::sqrt(energy) + 1e-9);
            if (score > best) {
                best = score;
                period = L;
            }
        }
    }
    b->conceal_period = static_cast<double>(period);
    b->conceal_anchor = static_cast<double>(std::max<int64_t>(half, E - period));
    b->conceal_pos = b->conceal_anchor;
    b->stats.conceal_events += 1;
    b->conceal_active = 1;
}

void conceal_frame(rab_bridge* b, float value[2]) {
    if (!b->conceal_active) start_concealment(b);
    const double P = b->conceal_period;
    const double X = std::max(1.0, b->cfg.crossfade_ms * b->in_rate / 1000.0);
    sample_at(b, b->conceal_pos, value);
    if (b->conceal_pos > b->conceal_anchor + P - X && P > X) {
        const double w = std::min(1.0, (b->conceal_pos - (b->conceal_anchor + P - X)) / X);
        float earlier[2];
        sample_at(b, b->conceal_pos - P, earlier);
        for (int c = 0; c < 2; ++c) value[c] = static_cast<float>(value[c] * (1.0 - w) + earlier[c] * w);
    }
    b->conceal_pos += b->step;
    if (b->conceal_pos >= b->conceal_anchor + P) b->conceal_pos -= P;
    b->stats.concealed += 1;
    b->conceal_run += 1;
    b->last[0] = value[0];
    b->last[1] = value[1];
}

void update_rate_controller(rab_bridge* b, double fill) {
    const rab_config& c = b->cfg;
    double error = 0.0;
    if (!(c.target_ms - c.deadband_ms < fill && fill < c.target_ms + c.deadband_ms))
        error = (fill - c.target_ms) / c.target_ms;
    b->smoothed_error += kUpdateMs / (c.smooth_ms + kUpdateMs) * (error - b->smoothed_error);
    const double desired = std::clamp(c.gain * b->smoothed_error, -c.max_correction, c.max_correction);
    const double max_move = c.slew / 100.0 * (kUpdateMs / 1000.0);
    b->correction += std::clamp(desired - b->correction, -max_move, max_move);
    b->stats.correction = b->correction;
    b->step = b->in_rate / c.out_rate * (1.0 + b->correction);
}

// The fastest input the ring is sized for.
double largest_rate(const rab_config& c) { return c.max_in_rate > c.in_rate ? c.max_in_rate : c.in_rate; }

// Frames the ring holds at `rate` before the oldest is dropped.
int64_t capacity_frames(const rab_config& c, double rate) {
    const double start_ms = std::max(c.prime_ms, c.target_ms);
    const double span_ms = std::max({start_ms + kStartRoomMs, c.target_ms + 40.0, c.max_ms});
    return static_cast<int64_t>(span_ms * rate / 1000.0) + c.taps + 2;
}

// Milliseconds of input from the read position up to frame `end`, each stretch at its own rate.
double ms_until(const rab_bridge* b, uint64_t end) {
    double pos = b->read_pos;
    double rate = b->in_rate;
    double ms = 0.0;
    for (int32_t m = 0; m < b->mark_count; ++m) {
        const double at = static_cast<double>(b->marks[m].frame);
        if (at > pos) {
            ms += (at - pos) * 1000.0 / rate;
            pos = at;
        }
        rate = b->marks[m].rate;
    }
    return ms + std::max(0.0, static_cast<double>(end) - pos) * 1000.0 / rate;
}

// The read position has reached the first frame of a new rate: the part of the last step that
// lies beyond that frame is rescaled to the new rate, so no time is lost or repeated.
void adopt_due_rates(rab_bridge* b) {
    while (b->mark_count > 0 && b->read_pos >= static_cast<double>(b->marks[0].frame)) {
        const rab_rate_mark m = b->marks[0];
        std::memmove(b->marks, b->marks + 1, sizeof(rab_rate_mark) * static_cast<size_t>(b->mark_count - 1));
        --b->mark_count;
        const double at = static_cast<double>(m.frame);
        b->read_pos = at + (b->read_pos - at) * m.rate / b->in_rate;
        b->in_rate = m.rate;
        if (filter_cutoff(m.rate, b->cfg.out_rate) != filter_cutoff(b->filter_rate, b->cfg.out_rate))
            build_filter(b, m.rate);
        b->step = b->in_rate / b->cfg.out_rate * (1.0 + b->correction);
    }
}

// Whether the fill asks for catching up: from catchup_ms above the target until back within a
// quarter of that.
void update_catch_up(rab_bridge* b, double fill) {
    const rab_config& c = b->cfg;
    if (!(c.catchup_ms > 0.0) || !b->primed) {
        b->catching_up = 0;
    } else if (fill > c.target_ms + c.catchup_ms) {
        b->catching_up = 1;
    } else if (fill <= c.target_ms + c.catchup_ms / 4.0) {
        b->catching_up = 0;
    }
}

// Starts leaving out one pitch period at the read position: the lag between search_min_ms and
// search_max_ms (no more than the fill above the target) at which the input ahead best repeats
// itself, crossfaded into over crossfade_ms. Nothing starts while a rate change is pending or when
// the ring holds too little beyond the read position.
void start_skip(rab_bridge* b, double fill) {
    if (b->mark_count > 0) return;
    const rab_config& c = b->cfg;
    const double rate = b->in_rate;
    const int64_t stride = std::max<int64_t>(1, std::llround(rate / kSkipSearchRate));
    const int64_t N = std::max<int64_t>(1, static_cast<int64_t>(c.search_min_ms * rate / 1000.0));
    const int64_t X = std::max<int64_t>(1, static_cast<int64_t>(c.crossfade_ms * rate / 1000.0));
    const int64_t p0 = static_cast<int64_t>(std::floor(b->read_pos));
    const int64_t wc = static_cast<int64_t>(b->write_count);
    const int64_t window = std::max(N, X);
    int64_t Lmax = std::max<int64_t>(N, static_cast<int64_t>(c.search_max_ms * rate / 1000.0));
    Lmax = std::min(Lmax, static_cast<int64_t>((fill - c.target_ms) * rate / 1000.0));
    Lmax = std::min(Lmax, wc - p0 - window - b->half - 3);
    if (Lmax < N) return;
    const int ch = c.channels;
    auto x = [&](int64_t n) { return static_cast<double>(b->ring[static_cast<size_t>(n % b->ring_alloc) * ch]); };
    double best = -1e30;
    int64_t period = N;
    for (int64_t L = N; L <= Lmax; L += stride) {
        double cross = 0.0, e_now = 0.0, e_ahead = 0.0;
        for (int64_t j = 0; j < N; j += stride) {
            const double a = x(p0 + j), d = x(p0 + L + j);
            cross += a * d;
            e_now += a * a;
            e_ahead += d * d;
        }
        const double score = cross / (std::sqrt(e_now * e_ahead) + 1e-9);
        if (score >= best) {  // the longest of equal lags: more delay goes per skip
            best = score;
            period = L;
        }
    }
    b->skip_active = 1;
    b->skip_from = b->read_pos;
    b->skip_period = static_cast<double>(period);
    b->skip_length = static_cast<double>(X);
    b->skip_wait = kSkipSpacingMs * c.out_rate / 1000.0;
    b->stats.skip_events += 1;
}

// One output frame of a skip: the input at the read position fading into the input one period
// ahead; at the end of the fade the read position moves on by the period.
void splice_frame(rab_bridge* b, float value[2]) {
    const double w = std::min(1.0, (b->read_pos - b->skip_from) / b->skip_length);
    float ahead[2];
    sample_at(b, b->read_pos + b->skip_period, ahead);
    for (int c = 0; c < 2; ++c) value[c] = static_cast<float>(value[c] * (1.0 - w) + ahead[c] * w);
}

void finish_skip_if_done(rab_bridge* b) {
    if (b->read_pos - b->skip_from < b->skip_length) return;
    b->read_pos += b->skip_period;
    b->stats.skipped_ms += b->skip_period * 1000.0 / b->in_rate;
    b->skip_active = 0;
}

}  // namespace

void rab_config_defaults(rab_config* cfg) {
    if (!cfg) return;
    *cfg = rab_config{};
    cfg->channels = 2;
    cfg->in_rate = 48000.0;
    cfg->out_rate = 48000.0;
    cfg->taps = 32;
    cfg->phases = 512;
    cfg->target_ms = 50.0;
    cfg->max_ms = 150.0;
    cfg->gain = 0.02;
    cfg->max_correction = 0.005;
    cfg->smooth_ms = 75.0;
    cfg->slew = 0.75;
    cfg->deadband_ms = 1.0;
    cfg->prime_ms = 0.0;
    cfg->conceal = 1;
    cfg->search_min_ms = 5.0;
    cfg->search_max_ms = 25.0;
    cfg->crossfade_ms = 4.0;
    cfg->max_conceal_ms = 80.0;
    cfg->max_in_rate = 0.0;
    cfg->catchup_ms = 0.0;
}

rab_config rab_host_config(double out_rate) {
    rab_config c;
    rab_config_defaults(&c);
    c.channels = 1;
    c.in_rate = 65536.0;
    c.out_rate = out_rate;
    c.target_ms = 60.0;
    // Output starts at the target: the picture is never far ahead of the sound.
    c.prime_ms = 60.0;
    // A second: a device that stalls for most of it, before or right after the output started
    // (as a loaded machine's sound server does at start), drops nothing.
    c.max_ms = 1000.0;
    c.max_in_rate = 262144.0;  // the sound unit's fastest output rate
    // After such a stall the fill is back at its target within a few seconds, at its pitch.
    c.catchup_ms = 40.0;
    return c;
}

int rab_init(rab_bridge* b, const rab_config* cfg) {
    if (!b || !cfg) return 1;
    *b = rab_bridge{};
    if (cfg->channels != 1 && cfg->channels != 2) return 2;
    if (cfg->taps < 4 || (cfg->taps & 1)) return 3;
    if (cfg->phases < 16) return 4;
    if (!(cfg->in_rate > 0.0) || !(cfg->out_rate > 0.0)) return 5;
    b->cfg = *cfg;
    b->half = cfg->taps / 2;
    b->filter = new (std::nothrow) float[static_cast<size_t>(cfg->phases) * cfg->taps];
    if (!b->filter) return 6;
    build_filter(b, cfg->in_rate);
    b->ring_frames = capacity_frames(*cfg, cfg->in_rate);
    b->ring_alloc = capacity_frames(*cfg, largest_rate(*cfg));
    b->ring = new (std::nothrow) float[static_cast<size_t>(b->ring_alloc) * cfg->channels]();
    if (!b->ring) {
        delete[] b->filter;
        b->filter = nullptr;
        return 7;
    }
    b->read_pos = b->half - 1;
    b->step = cfg->in_rate / cfg->out_rate;
    b->start_ms = std::max(cfg->prime_ms, cfg->target_ms);
    b->in_rate = b->push_rate = cfg->in_rate;
    return 0;
}

void rab_free(rab_bridge* b) {
    if (!b) return;
    delete[] b->filter;
    delete[] b->ring;
    b->filter = nullptr;
    b->ring = nullptr;
}

double rab_fill_ms(const rab_bridge* b) { return ms_until(b, b->write_count); }

void rab_push(rab_bridge* b, const int16_t* frames, int count) {
    if (!b || !b->ring || !frames || count <= 0) return;
    const int ch = b->cfg.channels;
    // With frames of another rate still ahead of the reader the ring is full when it holds the
    // capacity's time (or, with fast frames ahead of slow ones, every frame it has room for).
    const double full_ms = static_cast<double>(b->ring_frames - 1) * 1000.0 / b->push_rate;
    const double room = static_cast<double>(b->ring_alloc - 1);
    const uint64_t frames_alloc = static_cast<uint64_t>(b->ring_alloc);
    uint64_t at = b->write_count % frames_alloc;  // ring index of frame w, stepped with it
    for (int j = 0; j < count; ++j, at = at + 1 == frames_alloc ? 0 : at + 1) {
        const uint64_t w = b->write_count + static_cast<uint64_t>(j);
        if (b->mark_count == 0) {
            if (static_cast<double>(w) - b->read_pos >= static_cast<double>(b->ring_frames - 1)) {
                // A ring that overflows before the output started starts it: the device is
                // there but has not asked yet, and the oldest sound goes only from now on.
                b->primed = 1;
                b->read_pos += 1.0;
                b->stats.overruns += 1;
            }
        } else {
            while (ms_until(b, w) >= full_ms || static_cast<double>(w) - b->read_pos >= room) {
                b->primed = 1;
                b->read_pos += 1.0;
                b->stats.overruns += 1;
                adopt_due_rates(b);
            }
        }
        float* slot = b->ring + static_cast<size_t>(at) * ch;
        for (int c = 0; c < ch; ++c) slot[c] = frames[static_cast<size_t>(j) * ch + c] / 32768.0f;
    }
    b->write_count += static_cast<uint64_t>(count);
    b->stats.pushed += static_cast<uint64_t>(count);
}

int rab_set_in_rate(rab_bridge* b, double in_rate) {
    if (!b || !b->ring) return 1;
    if (!(in_rate > 0.0) || !(in_rate <= largest_rate(b->cfg))) return 5;
    if (in_rate == b->push_rate) return 0;
    if (b->write_count == 0) {
        // Nothing pushed yet: the bridge simply starts at the new rate.
        b->in_rate = b->push_rate = in_rate;
        build_filter(b, in_rate);
        b->step = in_rate / b->cfg.out_rate * (1.0 + b->correction);
    } else if (b->mark_count > 0 && b->marks[b->mark_count - 1].frame == b->write_count) {
        // No frame was pushed at the last pending rate: it is replaced, or dropped when the new
        // rate is the one before it.
        const double before = b->mark_count > 1 ? b->marks[b->mark_count - 2].rate : b->in_rate;
        if (in_rate == before) {
            --b->mark_count;
        } else {
            b->marks[b->mark_count - 1].rate = in_rate;
        }
        b->push_rate = in_rate;
    } else {
        if (b->mark_count == kRabMaxRateMarks) return 8;
        b->marks[b->mark_count++] = rab_rate_mark{b->write_count, in_rate};
        b->push_rate = in_rate;
    }
    b->ring_frames = capacity_frames(b->cfg, in_rate);
    return 0;
}

int rab_pull(rab_bridge* b, int16_t* out, int count) {
    if (!b || !b->ring) return 0;
    const double fill = rab_fill_ms(b);
    b->stats.fill_ms = fill;
    if (!b->primed && fill >= b->start_ms) b->primed = 1;
    update_rate_controller(b, fill);
    update_catch_up(b, fill);
    if (count <= 0 || !out) {
        b->stats.pulled += static_cast<uint64_t>(std::max(count, 0));
        return count;
    }
    const rab_config& c = b->cfg;
    const int ch = c.channels;
    const uint64_t conceal_limit = static_cast<uint64_t>(c.max_conceal_ms * c.out_rate / 1000.0);
    const int64_t half = b->half;
    bool may_skip = b->catching_up != 0;
    for (int f = 0; f < count; ++f) {
        float value[2] = {b->last[0], b->last[1]};
        double fade_target = 0.0;
        if (b->primed) {
            if (b->mark_count > 0) adopt_due_rates(b);
            const int64_t i = static_cast<int64_t>(std::floor(b->read_pos));
            const int64_t wc = static_cast<int64_t>(b->write_count);
            if (wc > i + half && i - half >= -1) {
                b->conceal_active = 0;
                b->conceal_run = 0;
                if (may_skip && !b->skip_active && b->skip_wait <= 0.0) {
                    start_skip(b, fill);
                    may_skip = false;
                }
                sample_at(b, b->read_pos, value);
                if (b->skip_active) splice_frame(b, value);
                b->last[0] = value[0];
                b->last[1] = value[1];
                b->read_pos += b->step;
                if (b->skip_active) finish_skip_if_done(b);
                fade_target = 1.0;
            } else if (c.conceal && (c.max_conceal_ms <= 0.0 || b->conceal_run < conceal_limit) && wc > 2 * half + 4) {
                b->skip_active = 0;  // a ring that ran dry has nothing to leave out
                conceal_frame(b, value);
                fade_target = 1.0;
            } else {
                b->skip_active = 0;
                if (wc <= i + half) b->stats.underruns += 1;
            }
        }
        if (b->skip_wait > 0.0) b->skip_wait -= 1.0;
        move_fade(b, fade_target);
        for (int k = 0; k < ch; ++k) out[static_cast<size_t>(f) * ch + k] = to_sample(value[k] * b->fade);
    }
    b->stats.pulled += static_cast<uint64_t>(count);
    return count;
}

bool rab_awaits_device(const rab_bridge* b) { return b && b->ring && !b->primed && rab_fill_ms(b) >= b->start_ms; }

void rab_get_stats(const rab_bridge* b, rab_stats* out) {
    if (b && out) *out = b->stats;
}

void rab_meter_callback(rab_device_meter* m, double now_s, int frames, double out_rate) {
    if (!m) return;
    if (m->last_s >= 0.0 && out_rate > 0.0) {
        const double gap_ms = (now_s - m->last_s) * 1000.0;
        const double buffer_ms = frames * 1000.0 / out_rate;
        if (gap_ms > 1.5 * buffer_ms) m->stalls += 1;
        m->longest_gap_ms = std::max(m->longest_gap_ms, gap_ms);
    }
    m->last_s = now_s;
    m->callbacks += 1;
}

void rab_meter_rest(rab_device_meter* m) {
    if (m) m->last_s = -1.0;
}

int rab_format_probe(char* out, size_t size, const rab_probe_info* info) {
    if (!info) return 0;
    const rab_stats& st = info->stats;
    const double seconds = info->audio_seconds;
    const double out_rate = info->out_rate > 0.0 ? info->out_rate : 1.0;
    return std::snprintf(
        out, size,
        "[gba-audio-probe] pushes=%llu audio=%.1fs bridge_underrun=%llu(%.2f/s) stretch=%.0fms(ev=%llu) "
        "overflow_drops=%llu fill_ms=%.1f corr=%+.3f%% catchup=%.0fms(ev=%llu) "
        "device_stall=%llu(longest=%.0fms) gt_compile=%.1fms(+%.1fms)\n",
        static_cast<unsigned long long>(info->pushes), seconds, static_cast<unsigned long long>(st.underruns),
        seconds > 0 ? static_cast<double>(st.underruns) / seconds : 0.0,
        static_cast<double>(st.concealed) * 1000.0 / out_rate, static_cast<unsigned long long>(st.conceal_events),
        static_cast<unsigned long long>(st.overruns), st.fill_ms, 100.0 * st.correction, st.skipped_ms,
        static_cast<unsigned long long>(st.skip_events), static_cast<unsigned long long>(info->device.stalls),
        info->device.longest_gap_ms, info->compile_ms, info->compile_since_ms);
}

}  // namespace pelmarine
