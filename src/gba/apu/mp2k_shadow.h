// Shadow synthesiser of the common music driver: re-synthesises the driver's direct-sound voices
// in floating point at the output rate from its state in guest memory, beside a canonical mix
// that imitates the driver for the verifier.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gba/apu/mp2k.h"
#include "gba/apu/shadow_verifier.h"

namespace gba {

class Mp2kShadow {
public:
    struct Voice {
        uint8_t active = 0;
        uint32_t data_address = 0;  // first sample (wave header + 16)
        uint32_t size = 0;          // samples
        uint32_t loop_start = 0;    // samples
        uint8_t looping = 0;
        uint8_t compressed = 0;
        double position = 0;  // samples
        double step = 0;      // samples per output sample
        float right_gain = 0, left_gain = 0;
        float right_target = 0, left_target = 0;
        int32_t decoded_block = -1;
        int8_t block[64] = {};
        float held = 0;
        double hold_countdown = 0;
    };
    struct StereoPair {
        float right = 0, left = 0;
    };

    static constexpr uint32_t kHistoryLen = 17552;  // 16 frames of 1,097 samples
    static constexpr double kDefaultOutPerDriverSample = 65536.0 / 13379.0;

    uint32_t driver_words[4] = {0, 0, 0, 0};
    uint8_t driver_count = 0;
    uint8_t initialised = 0;
    uint8_t synced = 0;
    Voice voices[12];
    uint32_t frame_position = 0;
    uint32_t frame_length = 1097;
    uint64_t frame_start = 0;
    uint8_t reverb = 0;
    uint8_t dma_period = 7;
    std::vector<StereoPair> history;
    uint64_t history_write_index = 0;
    ShadowVerifier verifier;
    uint8_t note_start_variant = 0;
    uint32_t variant_strikes = 0;
    double out_per_driver_sample = kDefaultOutPerDriverSample;

    Mp2kShadow();

    void init(const std::vector<Mp2kSig>& drivers);
    void frame_hook(const MemView& view, uint64_t shadow_samples, uint32_t driver_word);
    bool note_on(Voice& v, const MemView& view, uint8_t type, uint32_t count, uint32_t header);
    float fetch(Voice& v, const MemView& view, uint32_t index);
    float sample_voice(Voice& v, const MemView& view);
    void render(const MemView& view, int8_t fifo_a, int8_t fifo_b, float& left, float& right, std::string& message);
};

}  // namespace gba
