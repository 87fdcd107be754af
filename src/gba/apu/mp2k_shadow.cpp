// Music-driver shadow synthesiser and the sound unit's set-up of it.
#include "gba/apu/mp2k_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gba/apu/apu.h"

namespace gba {

namespace {

// Signed steps for 4-bit delta samples, indexed by the nibble; fetch adds one to the running
// sample for each output.
constexpr int8_t kDpcmLut[16] = {0, 1, 4, 9, 16, 25, 36, 49, -64, -49, -36, -25, -16, -9, -4, -1};
constexpr uint32_t kSoundInfoPtr = 0x03007FF0;
// One more than the ident word mp2k_detect matches in the image. frame_hook reads voices only
// while the structure holds this value.
constexpr uint32_t kIdentInFrame = 0x68736D54;

bool data_area(uint32_t a) {
    const uint32_t t = a >> 24;
    return t == 2 || t == 3 || (t >= 8 && t <= 13);
}

// The voice's envelope now and at the next frame start; false when the voice goes silent.
bool predict_envelope(const uint8_t* rec, bool started, uint32_t& e, uint32_t& e_next) {
    const uint32_t status = rec[0];
    const uint32_t a = rec[4], d = rec[5], s = rec[6], r = rec[7];
    const uint32_t env = rec[9], echo_vol = rec[12], echo_len = rec[13];
    // The tests run in priority order: start, echo, release, then the low two bits as attack,
    // decay or hold. A start bit without a successful note_on silences the voice, so stale sample
    // data never plays.
    if (status & 0x80) {
        if (!started) return false;
        if (a == 255) {
            e = 255;
            e_next = std::max((d * 255) >> 8, s);
        } else {
            e = a;
            e_next = std::min(2 * a, 255u);
        }
        return true;
    }
    if (status & 0x04) {
        if (echo_len <= 1) return false;
        e = e_next = env;
        return true;
    }
    if (status & 0x40) {
        // Release scales the level by r/256 with echo_vol as floor. With env 200, r 128 and
        // echo_vol 20, e is 100 and e_next is 50.
        const uint32_t x = (env * r) >> 8;
        if (x > echo_vol) {
            e = x;
            e_next = std::max((r * x) >> 8, echo_vol);
            return true;
        }
        if (echo_vol == 0) return false;
        e = e_next = echo_vol;
        return true;
    }
    switch (status & 3) {
        case 3:
            // Attack adds a per frame until the peak. With a = 60, env 100 gives 160 then 220,
            // while env 200 gives 255 and e_next is already the first decay step, held at or above
            // s.
            if (env + a <= 254) {
                e = env + a;
                e_next = std::min(env + 2 * a, 255u);
            } else {
                e = 255;
                e_next = std::max((d * 255) >> 8, s);
            }
            return true;
        case 2: {
            const uint32_t x = (d * env) >> 8;
            if (x > s) {
                e = x;
                e_next = std::max((d * x) >> 8, s);
            } else if (s > 0) {
                e = e_next = s;
            } else if (echo_vol > 0) {
                e = e_next = echo_vol;
            } else {
                return false;
            }
            return true;
        }
        default: e = e_next = env; return true;
    }
}

float channel_gain(uint32_t master, uint32_t env, uint32_t vol) {
    // The integer shifts drop fractions at each stage, so their order matters. Master 15, env 255
    // and vol 255 give 255, then 254, then a gain of about 0.992.
    return static_cast<float>(((((master + 1) * env) >> 4) * vol) >> 8) / 256.0f;
}

}  // namespace

Mp2kShadow::Mp2kShadow() : history(kHistoryLen) { initialised = 1; }

void Mp2kShadow::init(const std::vector<Mp2kSig>& drivers) {
    driver_count = 0;
    for (const Mp2kSig& s : drivers) {
        if (driver_count == 4) break;
        // An odd word is kept whole; an even one is rounded down to a multiple of 4.
        driver_words[driver_count++] = (s.param & 1) ? s.param : (s.param & ~3u);
    }
    initialised = 1;
}

// Takes a snapshot of the driver's voices at sample time n, which render then plays until the next
// call. An early return leaves the voices as they were, though the frame timing may already have
// moved on.
void Mp2kShadow::frame_hook(const MemView& view, uint64_t n, uint32_t word) {
    if (!initialised || driver_count == 0) return;
    driver_words[0] = word;
    driver_count = 1;

    // Calls less than 64 samples apart count as the same frame, so the gain ramp doesn't restart.
    // The clamp keeps a very long or short gap from giving an extreme ramp length.
    if (n - frame_start >= 64) {
        frame_length = static_cast<uint32_t>(std::clamp<uint64_t>(n - frame_start, 256, 8192));
        frame_start = n;
        frame_position = 0;
    }

    uint32_t p = 0;
    if (!view.u32(kSoundInfoPtr, p)) return;
    if ((p >> 24) != 2 && (p >> 24) != 3) return;
    const uint8_t* info = view.slice(p, 80);
    if (!info) return;
    uint32_t ident = 0, spf = 0, rate = 0;
    view.u32(p, ident);
    if (ident != kIdentInFrame) return;
    reverb = info[5] & 0x7F;
    view.u32(p + 16, spf);
    view.u32(p + 20, rate);
    // The rate is a divisor just below, so zero must be turned away here.
    if (spf == 0 || rate == 0) return;

    out_per_driver_sample = 65536.0 / rate;
    const uint32_t master = info[7] & 15;
    synced = 1;
    dma_period = static_cast<uint8_t>(std::clamp<uint32_t>(info[11], 1, 16));
    const uint32_t channels = std::clamp<uint32_t>(info[6], 1, 12);

    // Runs over all 12 voices, not just the channels in use, so that voices above a lowered
    // channel count are switched off.
    for (uint32_t k = 0; k < 12; ++k) {
        Voice& v = voices[k];
        const uint8_t* rec = k < channels ? view.slice(p + 80 + 64 * k, 40) : nullptr;
        if (!rec) {
            v.active = 0;
            continue;
        }
        const uint8_t status = rec[0], type = rec[1];
        if ((status & 0xC7) == 0 || (type & 7) != 0 || (type & 0x10) != 0) {
            v.active = 0;
            continue;
        }
        bool started = false;
        // Position and sample data are set only on a start; on later frames the voice carries on
        // from where render left it.
        if ((status & 0x80) && !(status & 0x40)) {
            uint32_t count = 0, header = 0;
            view.u32(p + 80 + 64 * k + 24, count);
            view.u32(p + 80 + 64 * k + 36, header);
            started = note_on(v, view, type, count, header);
        }
        uint32_t e = 0, e_next = 0;
        if (!predict_envelope(rec, started, e, e_next)) {
            v.active = 0;
            continue;
        }
        const uint32_t right = rec[2], left = rec[3];
        // The gain pair is the level now and the target is the level predicted for the next frame;
        // render ramps between them.
        v.right_gain = channel_gain(master, e, right);
        v.left_gain = channel_gain(master, e, left);
        v.right_target = channel_gain(master, e_next, right);
        v.left_target = channel_gain(master, e_next, left);
        uint32_t freq = 0;
        view.u32(p + 80 + 64 * k + 32, freq);
        // Source samples per output sample at 65,536 Hz: a frequency of 16,384 gives 0.25. Type
        // bit 0x08 uses the driver's own rate instead.
        v.step = static_cast<double>((type & 0x08) ? rate : freq) / 65536.0;
        v.active = 1;
    }
}

// Checks the header and the whole data range before touching the voice, so a refusal changes none
// of its fields.
bool Mp2kShadow::note_on(Voice& v, const MemView& view, uint8_t type, uint32_t count, uint32_t header) {
    if (!view.slice(header, 16)) return false;
    uint32_t size = 0, loop = 0;
    uint16_t flags = 0;
    view.u32(header + 12, size);
    view.u32(header + 8, loop);
    view.u16(header + 2, flags);
    if (size < 1 || size > 0x1000000 || size < loop) return false;
    const uint32_t data = header + 16;
    if (!data_area(data)) return false;
    const bool compressed = (type & 0x20) != 0;
    // Each block of 64 samples takes 33 bytes, and a partial block is rounded up: 64 samples need
    // 33 bytes, 65 need 34.
    const uint64_t bytes = compressed ? (static_cast<uint64_t>(size) * 33 + 63) >> 6 : size;
    if (!view.slice(data, bytes)) return false;
    v.data_address = data;
    v.size = size;
    v.loop_start = loop;
    v.looping = flags >= 0x4000;
    v.compressed = compressed;
    v.position = note_start_variant == 1 ? std::min(count, size) : 0;
    // Block numbers start at 0, so -1 forces a decode and keeps the previous note's cached block
    // from being reused.
    v.decoded_block = -1;
    return true;
}

float Mp2kShadow::fetch(Voice& v, const MemView& view, uint32_t index) {
    if (!v.compressed) {
        uint8_t b = 0;
        if (!view.u8(v.data_address + index, b)) return 0;
        return static_cast<int8_t>(b);
    }
    const int32_t block = static_cast<int32_t>(index / 64);
    if (block != v.decoded_block) {
        const uint8_t* p = view.slice(v.data_address + 33u * static_cast<uint32_t>(block), 33);
        if (!p) return 0;
        int8_t s = static_cast<int8_t>(p[0]);
        v.block[0] = s;
        for (int j = 1; j < 64; ++j) {
            // Sample 0 is the block's first byte. Sample 1 comes from the low nibble of the second
            // byte, whose high nibble is skipped; from then on the high nibble comes first.
            const uint8_t byte = p[(j >> 1) + 1];
            const uint8_t nib = (j & 1) ? (byte & 0xF) : (byte >> 4);
            // The sum wraps at 8 bits: 120 plus 16 becomes -120.
            s = static_cast<int8_t>(static_cast<uint8_t>(s + kDpcmLut[nib]));
            v.block[j] = s;
        }
        v.decoded_block = block;
    }
    return v.block[index & 63];
}

float Mp2kShadow::sample_voice(Voice& v, const MemView& view) {
    if (v.position >= v.size) {
        if (!(v.looping && v.loop_start < v.size)) return 0;
        // Keeps the overshoot, fraction included: with size 100 and loop start 40, position 105
        // becomes 45.
        v.position = v.loop_start + std::fmod(v.position - v.loop_start, static_cast<double>(v.size - v.loop_start));
    }
    const uint32_t i = static_cast<uint32_t>(v.position);
    const float s0 = fetch(v, view, i);
    uint32_t j = i + 1;
    // The neighbour for interpolation past the end is the loop start, or the last sample again
    // when not looping.
    if (j >= v.size) j = v.looping ? v.loop_start : i;
    const float s1 = fetch(v, view, j);
    const float c = (s0 + (s1 - s0) * static_cast<float>(v.position - i)) / 128.0f;
    v.position += v.step;
    return c;
}

void Mp2kShadow::render(const MemView& view, int8_t fifo_a, int8_t fifo_b, float& left, float& right,
                        std::string& message) {
    const float u = std::min(static_cast<float>(frame_position) / static_cast<float>(frame_length), 1.0f);
    // Stops at the maximum, since wrapping to 0 would replay the gain ramp.
    if (frame_position != 0xFFFFFFFFu) ++frame_position;

    float rev = 0;
    if (reverb != 0) {
        const uint64_t back = (static_cast<uint64_t>(dma_period) * 1097) % kHistoryLen;
        const uint64_t t = (history_write_index + kHistoryLen - back) % kHistoryLen;
        const StereoPair& h0 = history[t];
        const StereoPair& h1 = history[(t + 1) % kHistoryLen];
        // The mean of four past values times reverb/128, so 64 gives half the mean.
        rev = (h0.right + h0.left + h1.right + h1.left) * reverb / 512.0f;
    }
    float enh_r = rev, enh_l = rev, can_r = rev, can_l = rev;
    const float g = verifier.gain;
    for (Voice& v : voices) {
        if (!v.active) continue;
        const float c = sample_voice(v, view);
        v.hold_countdown -= 1;
        if (v.hold_countdown <= 0) {
            v.held = c;
            // Adding to the countdown carries the fraction over: at 3.2768 outputs per driver
            // sample, holds last 3 or 4 outputs and keep the average rate.
            v.hold_countdown += out_per_driver_sample;
        }
        enh_r += (v.right_gain + (v.right_target - v.right_gain) * u) * c * g;
        enh_l += (v.left_gain + (v.left_target - v.left_gain) * u) * c * g;
        can_r += v.right_gain * v.held * g;
        can_l += v.left_gain * v.held * g;
    }
    can_r = std::clamp(can_r, -1.0f, 0.9921875f);
    can_l = std::clamp(can_l, -1.0f, 0.9921875f);
    // The reverb feeds on the clamped, stepped mix, the same one the verifier judges, not on the
    // smoothed output.
    history[history_write_index % kHistoryLen] = StereoPair{can_r, can_l};
    history_write_index = (history_write_index + 1) % kHistoryLen;

    const int verdict = verifier.judge(fifo_a / 128.0f, fifo_b / 128.0f, can_r, can_l);
    if (verdict == 2) {
        // Two suspect verdicts, with no verdict of 1 between them, switch the start position rule.
        // Notes already playing keep their position; the change applies from the next note_on.
        if (verifier.variant_suspect && !verifier.engaged && ++variant_strikes >= 2) {
            note_start_variant ^= 1;
            variant_strikes = 0;
        }
    } else if (verdict == 1) {
        variant_strikes = 0;
    }
    if (!verifier.message.empty()) {
        message = std::move(verifier.message);
        verifier.message.clear();
    }
    left = enh_l * 0.25f;
    right = enh_r * 0.25f;
}

// ---- Set-up inside the sound unit ----

namespace {

// PELMARINE_AUDIO_SHADOW, read once: 0 unset, 1 set to exactly "0", 2 set to anything else.
int shadow_env() {
    static const int v = [] {
        const char* s = std::getenv("PELMARINE_AUDIO_SHADOW");
        if (!s) return 0;
        return std::strcmp(s, "0") == 0 ? 1 : 2;
    }();
    return v;
}

}  // namespace

void GbaAudio::configure_shadow(const std::vector<Mp2kSig>& drivers, const uint8_t* rom, size_t rom_size,
                                const uint8_t* ewram, size_t ewram_size, const uint8_t* iwram, size_t iwram_size,
                                bool default_on) {
    // The view holds bare pointers, so these memory areas must outlive its use by the shadow.
    shadow_view = MemView{rom, rom_size, ewram, ewram_size, iwram, iwram_size};
    shadow.init(drivers);
    shadow_samples = 0;
    samples_since_hook = 0;
    const uint32_t rate = 16777216u / sample_period;
    // About a sixtieth of a second in output samples: a sample_period of 256 gives 65,536 Hz and
    // 1,092.
    frame_hook_period = rate >= 60 ? rate / 60 : 1097;
    const int env = shadow_env();
    // A set variable overrides default_on either way, but nothing is armed without a detected
    // driver.
    const bool wanted = env == 0 ? default_on : env == 2;
    shadow_armed = wanted && !drivers.empty();
    if (shadow_armed) {
        std::fprintf(stderr,
                     "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
    }
}

}  // namespace gba
