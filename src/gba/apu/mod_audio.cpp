// Mod audio engine: clips, voices, the pull stream and the mix into the game's samples.
#include "gba/apu/mod_audio.h"

#include <algorithm>
#include <new>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kClips = 64;
constexpr uint32_t kVoices = 8;
constexpr uint32_t kRetired = 64;
constexpr size_t kChunk = 1024;
constexpr uint32_t kRate = 65536;

// A clip with no samples is a free slot. Its public id is the index plus 1, so that 0 can mean no
// clip.
struct Clip {
    std::vector<int16_t> samples;
    uint8_t enabled = 0;
};

// Position counts samples of the clip and gain is a percentage from 0 to 200. Assigning a default
// Voice frees the slot.
struct Voice {
    uint32_t clip = 0;  // 0 = idle
    uint32_t position = 0;
    uint32_t gain = 100;
    uint8_t loop = 0;
};

struct Engine {
    Clip clips[kClips];
    Voice voices[kVoices];
    uint32_t steal = 0;
    // Zero while no stream is registered; otherwise the value a caller must present to control the
    // stream.
    uint64_t token = 0;
    gba_mod_audio_stream_fn callback = nullptr;
    void* user = nullptr;
    // The activation generation in which the token was issued; 0 when there is none.
    uint32_t token_generation = 0;
    uint32_t stream_gain = 100;
    uint8_t stream_enabled = 0;
    uint8_t stream_playing = 0;
    uint32_t activation_depth = 0;
    uint32_t activation_generation = 0;
    // Ring of the last 64 tokens ended by a reset, which make_token will not issue again while
    // they are listed.
    uint64_t retired[kRetired] = {};
    uint32_t retired_index = 0;
    uint32_t native_gain = 100;
    // Mixing into game sound at another rate: the fraction of a 65,536 Hz sample left over from
    // the last block (in units of 1 / game rate), and the mod sound last mixed in.
    uint64_t rate_phase = 0;
    int32_t rate_hold = 0;
};

Engine& state() {
    static Engine e;
    return e;
}

void advance_generation(Engine& e) {
    // The count skips 0 when it wraps, because a token_generation of 0 stands for no token.
    if (++e.activation_generation == 0) e.activation_generation = 1;
}

bool clip_usable(const Engine& e, uint32_t id) { return id >= 1 && id <= kClips && !e.clips[id - 1].samples.empty(); }

uint32_t clamp_gain(int gain) { return static_cast<uint32_t>(std::clamp(gain, 0, 200)); }

// The test against 0 matters because e.token is itself 0 while no stream is registered.
bool token_ok(const Engine& e, uint64_t token) { return token != 0 && token == e.token && e.callback != nullptr; }

// Joins two 32-bit draws and rejects small values, the current token and the retired ones. Returns
// 0 after 32 rejected draws or when the random source throws, and registration then fails.
uint64_t make_token(const Engine& e) {
    try {
        std::random_device rd;
        for (int attempt = 0; attempt < 32; ++attempt) {
            const uint64_t hi = static_cast<uint32_t>(rd());
            const uint64_t lo = static_cast<uint32_t>(rd());
            const uint64_t v = (hi << 32) | lo;
            if (v <= 0xFFFF || v == e.token) continue;
            if (std::find(std::begin(e.retired), std::end(e.retired), v) != std::end(e.retired)) continue;
            return v;
        }
    } catch (...) {
    }
    return 0;
}

// Adds the voices and the pull stream for the next `c` samples of their own 65,536 Hz time
// (c at most kChunk) to acc: the stream is pulled first, then every busy voice and the stream's
// samples are added, each term divided by 100 on its own.
void add_mod_sound(Engine& e, int32_t* acc, size_t c) {
    int16_t stream[kChunk];
    size_t stream_frames = 0;
    if (e.stream_playing && e.stream_enabled && e.callback) {
        // The buffer is zeroed first, so samples the callback counts but does not write are
        // silent.
        std::fill(stream, stream + kChunk, int16_t{0});
        const size_t got = e.callback(e.user, stream, c);
        // A count above the request cannot be valid, so the block is dropped and the stream stops.
        // A smaller count marks the end: those samples still play, then the stream stops.
        if (got > c) {
            e.stream_playing = 0;
        } else {
            if (got < c) e.stream_playing = 0;
            stream_frames = got;
        }
    }

    for (Voice& v : e.voices) {
        if (v.clip == 0) continue;
        // A voice whose clip was disabled or whose position is past the end is freed here, before
        // the clip is indexed.
        if (!clip_usable(e, v.clip) || !e.clips[v.clip - 1].enabled ||
            v.position >= e.clips[v.clip - 1].samples.size()) {
            v = Voice{};
            continue;
        }
        const std::vector<int16_t>& clip = e.clips[v.clip - 1].samples;
        const int32_t gain = static_cast<int32_t>(v.gain);
        for (size_t k = 0; k < c; ++k) {
            acc[k] += gain * clip[v.position] / 100;
            if (++v.position >= clip.size()) {
                // The loop must end once the voice is freed: position is then 0 again, and going
                // on would replay the clip from its start.
                if (!v.loop) {
                    v = Voice{};
                    break;
                }
                v.position = 0;
            }
        }
    }

    const int32_t sg = static_cast<int32_t>(e.stream_gain);
    for (size_t k = 0; k < stream_frames; ++k) acc[k] += sg * stream[k] / 100;
}

}  // namespace

extern "C" {

// Copies the samples into the first free slot, so the caller may release its buffer afterwards.
// Only 65,536 Hz is accepted, as voices play without resampling. The clip starts disabled and must
// be enabled before it can play. Returns 0 on bad input, when memory runs out or when the 64 slots
// are taken.
uint32_t gba_mod_audio_register_pcm_s16_mono(const int16_t* samples, uint32_t count, uint32_t sample_rate) {
    if (!samples || count == 0 || sample_rate != kRate) return 0;
    Engine& e = state();
    for (uint32_t i = 0; i < kClips; ++i) {
        Clip& c = e.clips[i];
        if (!c.samples.empty()) continue;
        try {
            c.samples.assign(samples, samples + count);
        } catch (const std::bad_alloc&) {
            c.samples.clear();
            return 0;
        }
        c.enabled = 0;
        return i + 1;
    }
    return 0;
}

// Disabling also stops the voices playing the clip; enabling starts nothing by itself.
int gba_mod_audio_set_enabled(uint32_t clip_id, int enabled) {
    Engine& e = state();
    if (!clip_usable(e, clip_id)) return 0;
    e.clips[clip_id - 1].enabled = enabled != 0;
    if (!enabled) gba_mod_audio_stop(clip_id);
    return 1;
}

// Each call takes a voice of its own, so one clip can sound several times at once.
int gba_mod_audio_play(uint32_t clip_id, int gain_percent, int loop) {
    Engine& e = state();
    if (!clip_usable(e, clip_id) || !e.clips[clip_id - 1].enabled) return 0;
    uint32_t slot = kVoices;
    for (uint32_t i = 0; i < kVoices; ++i) {
        if (e.voices[i].clip == 0) {
            slot = i;
            break;
        }
    }
    if (slot == kVoices) {
        // With all eight voices busy, they are replaced in turn: the first such call takes voice
        // 0, the next voice 1, and after voice 7 comes voice 0 again.
        slot = e.steal;
        e.steal = (e.steal + 1) % kVoices;
    }
    e.voices[slot] = Voice{clip_id, 0, clamp_gain(gain_percent), static_cast<uint8_t>(loop != 0)};
    return 1;
}

void gba_mod_audio_stop(uint32_t clip_id) {
    for (Voice& v : state().voices) {
        if (v.clip == clip_id && clip_id != 0) v = Voice{};
    }
}

// Clips stay registered and enabled, and the stream keeps its token, so either can be played again
// at once. Clearing rate_hold keeps the last mixed level from sounding on in mix_at_rate.
void gba_mod_audio_stop_all(void) {
    Engine& e = state();
    for (Voice& v : e.voices) v = Voice{};
    e.stream_playing = 0;
    e.steal = 0;
    e.rate_hold = 0;
}

void gba_mod_audio_on_savestate_load(void) {
    gba_mod_audio_stop_all();
    // The stream that lowered the game's level has just been stopped, so the level goes back to
    // full.
    state().native_gain = 100;
}

// Clips keep their samples and ids but must be enabled again. The stream loses its token for good,
// and with the activation depth at 0 a new one can be registered only after another
// begin_stream_activation.
void gba_mod_audio_reset(void) {
    gba_mod_audio_stop_all();
    Engine& e = state();
    for (Clip& c : e.clips) c.enabled = 0;
    if (e.token != 0) {
        e.retired[e.retired_index] = e.token;
        e.retired_index = (e.retired_index + 1) % kRetired;
        e.token = 0;
    }
    e.callback = nullptr;
    e.user = nullptr;
    e.token_generation = 0;
    e.stream_gain = 100;
    e.stream_enabled = 0;
    e.stream_playing = 0;
    e.native_gain = 100;
    e.activation_depth = 0;
    advance_generation(e);
}

// Works only between begin_stream_activation and end_stream_activation. While a token exists, a
// second call in the same generation swaps the callback and returns the same token; in a later
// generation it returns 0 until a reset.
uint64_t gba_mod_audio_stream_register_s16_mono(gba_mod_audio_stream_fn fn, void* user) {
    Engine& e = state();
    if (!fn || e.activation_depth == 0) return 0;
    if (e.token != 0) {
        if (e.token_generation != e.activation_generation) return 0;
    } else {
        e.callback = nullptr;
        e.user = nullptr;
        e.token_generation = 0;
        e.stream_enabled = 0;
        e.stream_playing = 0;
        e.stream_gain = 100;
        e.native_gain = 100;
        const uint64_t t = make_token(e);
        if (t == 0) return 0;
        e.token = t;
        e.token_generation = e.activation_generation;
    }
    // A swapped callback starts disabled, stopped and at 100 percent, so it must be enabled and
    // played again. The game's level is not touched here; only a newly issued token resets it.
    e.callback = fn;
    e.user = user;
    e.stream_enabled = 0;
    e.stream_playing = 0;
    e.stream_gain = 100;
    return e.token;
}

int gba_mod_audio_stream_set_enabled(uint64_t token, int enabled) {
    Engine& e = state();
    if (!token_ok(e, token)) return 0;
    e.stream_enabled = enabled != 0;
    if (!enabled) e.stream_playing = 0;
    return 1;
}

// The stream must be enabled first. No position is kept here, so where playback resumes is up to
// the callback.
int gba_mod_audio_stream_play(uint64_t token, int gain_percent) {
    Engine& e = state();
    if (!token_ok(e, token) || !e.stream_enabled) return 0;
    e.stream_gain = clamp_gain(gain_percent);
    e.stream_playing = 1;
    return 1;
}

int gba_mod_audio_stream_stop(uint64_t token) {
    Engine& e = state();
    if (!token_ok(e, token)) return 0;
    e.stream_playing = 0;
    return 1;
}

int gba_mod_audio_stream_set_native_gain_percent(uint64_t token, uint32_t gain_percent) {
    Engine& e = state();
    // A gain above 100 is refused rather than clamped, so the game's sound can be lowered but
    // never raised. The unclamped scaling in mix_at_rate relies on this.
    if (!token_ok(e, token) || gain_percent > 100) return 0;
    e.native_gain = gain_percent;
    return 1;
}

void gba_mod_audio_mix(int16_t* samples, size_t count) {
    if (!samples || count == 0) return;
    Engine& e = state();
    int32_t acc[kChunk];
    for (size_t done = 0; done < count;) {
        const size_t c = std::min(kChunk, count - done);
        int16_t* game = samples + done;
        // Read before the callback runs, so a level the callback sets takes effect from the next
        // chunk.
        const int32_t native = static_cast<int32_t>(e.native_gain);
        for (size_t k = 0; k < c; ++k) acc[k] = native * game[k] / 100;
        add_mod_sound(e, acc, c);
        // Clamping waits until everything is added, so a loud voice and an opposite one cancel
        // properly instead of being cut separately.
        for (size_t k = 0; k < c; ++k) game[k] = static_cast<int16_t>(std::clamp(acc[k], -32768, 32767));
        done += c;
    }
}

}  // extern "C"

namespace pelmarine::mod_audio {

void mix_at_rate(int16_t* samples, size_t count, uint32_t rate) {
    if (rate == kRate) {
        gba_mod_audio_mix(samples, count);
        return;
    }
    // Slower than 1,024 samples of mod time per game sample cannot be pulled in one chunk.
    if (!samples || count == 0 || rate < kRate / kChunk) return;
    Engine& e = state();
    const int32_t native = static_cast<int32_t>(e.native_gain);
    const bool voices_idle =
        std::all_of(std::begin(e.voices), std::end(e.voices), [](const Voice& v) { return v.clip == 0; });
    // A held level other than 0 still has to be replaced by silence, so the short path waits until
    // it is gone.
    if (voices_idle && !(e.stream_playing && e.stream_enabled && e.callback) && e.rate_hold == 0) {
        // Nothing of the mods sounds: only the game's level applies.
        if (native != 100) {
            for (size_t k = 0; k < count; ++k) samples[k] = static_cast<int16_t>(native * samples[k] / 100);
        }
        return;
    }
    int32_t mod[kChunk];
    // Game samples per chunk, so that the chunk spans at most kChunk samples of mod time.
    const size_t chunk = std::clamp<size_t>(static_cast<uint64_t>(kChunk - 1) * rate / kRate, 1, kChunk);
    for (size_t done = 0; done < count;) {
        const size_t c = std::min(chunk, count - done);
        int16_t* game = samples + done;
        // Game sample k spans mod time [(phase + k * 65,536) / rate, (phase + (k + 1) * 65,536) / rate)
        // counted from this chunk's first mod sample; phase is below rate.
        const uint64_t end = e.rate_phase + static_cast<uint64_t>(c) * kRate;
        // The number of mod samples that end within this chunk. It can be 0 above 65,536 Hz: at
        // 131,072 Hz, one game sample from phase 0 completes none, and nothing is pulled.
        const size_t m = static_cast<size_t>(end / rate);
        std::fill(mod, mod + m, 0);
        if (m > 0) add_mod_sound(e, mod, m);
        uint64_t rest = e.rate_phase;
        size_t j = 0;
        for (size_t k = 0; k < c; ++k) {
            // The mod samples that end within game sample k, averaged; when none ends there (a
            // game rate above 65,536 Hz) the last one is held.
            const size_t j0 = j;
            // At 32,768 Hz from phase 0, each game sample takes two mod samples and plays their
            // average. At 131,072 Hz the first game sample finds none and repeats the held value,
            // and the second takes one.
            for (rest += kRate; rest >= rate; rest -= rate) ++j;
            if (j > j0) {
                int64_t sum = 0;
                for (size_t i = j0; i < j; ++i) sum += mod[i];
                e.rate_hold = static_cast<int32_t>(sum / static_cast<int64_t>(j - j0));
            }
            const int32_t v = native * game[k] / 100 + e.rate_hold;
            game[k] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
        }
        // The part of a mod sample not yet used carries over to the next chunk or call, so
        // splitting a block does not shift the mod sound in time.
        e.rate_phase = rest;
        done += c;
    }
}

}  // namespace pelmarine::mod_audio

namespace pelmarine::mod_audio_engine_private {

// Activations nest, and only the outermost one starts a new generation, so a token issued at an
// outer level can still be registered again from an inner one.
void begin_stream_activation() {
    Engine& e = state();
    if (e.activation_depth++ == 0) advance_generation(e);
}

void end_stream_activation() {
    Engine& e = state();
    // A reset may have set the depth to 0 inside an activation; the test keeps the matching end
    // from wrapping the unsigned count.
    if (e.activation_depth > 0) --e.activation_depth;
}

}  // namespace pelmarine::mod_audio_engine_private
