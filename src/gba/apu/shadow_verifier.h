// Decides whether the music-driver shadow mix may replace the hardware's direct sound: compares
// slow level envelopes of the hardware FIFOs with the shadow's canonical mix, calibrates the
// shadow gain, engages after agreeing verdicts and gives up after repeated disagreement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gba {

struct ShadowSelfCheck {
    // Level followers and their histories, in the order FIFO A, FIFO B, canonical right,
    // canonical left.
    float level[4] = {0, 0, 0, 0};
    std::vector<float> history[4];
    uint32_t tick = 0;  // 0-63

    // Feeds one sample of the four streams; true when a verdict was written to the outputs.
    bool push(float a, float b, float c, float d, float& correlation, float& ratio);
};

struct ShadowVerifier {
    ShadowSelfCheck self_check;
    uint32_t strikes = 0;
    float gain = 1.0f;
    uint8_t calibrated = 0;
    float calibration_ratios[3] = {0, 0, 0};
    uint32_t calibration_count = 0;
    uint8_t engaged = 0;
    uint32_t agreements_needed = 1;
    uint32_t agreements = 0;
    std::string message;  // last give-up message, taken away by the shadow's render
    uint8_t variant_suspect = 0;

    // One sample of the four streams: 0 = no verdict (or a calibration step), 1 = agreement,
    // 2 = disagreement.
    int judge(float a, float b, float c, float d);
    // Applies one verdict of correlation c and level ratio q; same results as `judge`.
    int verdict(float c, float q);
    // Gives up at once with the given message.
    void pause(const std::string& msg);

private:
    int agree();
    int disagree(float c, float q, bool suspect_rule);
};

}  // namespace gba
