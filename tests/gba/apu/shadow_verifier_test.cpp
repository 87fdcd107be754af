// The shadow verifier: verdict rules, calibration, engage and give-up, on crafted level streams.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "gba/apu/shadow_verifier.h"

namespace {

using gba::ShadowSelfCheck;
using gba::ShadowVerifier;

constexpr int kSecond = 65536;

TEST(ShadowVerifier, FirstAgreementEngagesAndEachGiveUpDoublesTheNeed) {
    ShadowVerifier v;
    EXPECT_EQ(v.verdict(0.9f, 1.0f), 1);
    EXPECT_EQ(v.engaged, 1);
    const uint32_t needs[] = {2, 4, 8, 16, 16};
    for (uint32_t need : needs) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(v.verdict(0.1f, 1.0f), 2);
        EXPECT_EQ(v.engaged, 0);
        EXPECT_EQ(v.agreements_needed, need);
        EXPECT_FALSE(v.message.empty());
        for (uint32_t i = 1; i < need; ++i) {
            v.verdict(0.9f, 1.0f);
            EXPECT_EQ(v.engaged, 0);
        }
        v.verdict(0.9f, 1.0f);
        EXPECT_EQ(v.engaged, 1) << need;
    }
    // A disagreement while not engaged restarts the count.
    ShadowVerifier w;
    w.pause("paused");
    EXPECT_EQ(w.agreements_needed, 2u);
    EXPECT_EQ(w.message, "paused");
    w.verdict(0.9f, 1.0f);
    w.verdict(0.9f, 10.0f);
    w.verdict(0.9f, 1.0f);
    EXPECT_EQ(w.engaged, 0);
    w.verdict(0.9f, 1.0f);
    EXPECT_EQ(w.engaged, 1);
}

TEST(ShadowVerifier, StrikesAreTakenBackByAgreement) {
    ShadowVerifier v;
    v.verdict(0.9f, 1.0f);
    v.verdict(0.2f, 1.0f);
    v.verdict(0.9f, 1.0f);
    v.verdict(0.2f, 1.0f);
    v.verdict(0.2f, 1.0f);
    EXPECT_EQ(v.strikes, 2u);
    EXPECT_EQ(v.engaged, 1);
    EXPECT_TRUE(v.message.empty());
    EXPECT_EQ(v.verdict(0.4216f, 1.0549f), 2);
    EXPECT_EQ(v.engaged, 0);
    EXPECT_EQ(v.strikes, 0u);
    EXPECT_EQ(v.message, "shadow/canon correlation 0.42, level ratio 1.05 (driver variant or unsupported feature)");
    EXPECT_EQ(v.variant_suspect, 1);
}

TEST(ShadowVerifier, VerdictRules) {
    struct Case {
        float c, q;
        int result;
        uint8_t suspect;
    };
    const Case cases[] = {
        {0.9f, 1.10f, 1, 0},                      // well correlated, right level
        {0.9f, 5.5f, 2, 0},                       // level far off: plain disagreement
        {0.9f, 0.1f, 2, 0},  {0.4f, 1.0f, 2, 1},  // right level, poor correlation: variant suspect
        {0.4f, 2.0f, 2, 0},  {0.6f, 1.5f, 1, 0},  // step 2 accepts 0.55..1.6 with c >= 0.5
        {0.6f, 0.5f, 2, 0},  {0.9f, 1.3f, 0, 1},  // uncalibrated, moderately off: a calibration step, flag kept
    };
    for (const Case& c : cases) {
        ShadowVerifier v;
        v.variant_suspect = 1;
        EXPECT_EQ(v.verdict(c.c, c.q), c.result) << c.c << " " << c.q;
        EXPECT_EQ(v.variant_suspect, c.suspect) << c.c << " " << c.q;
    }
}

TEST(ShadowVerifier, Calibration) {
    ShadowVerifier v;
    EXPECT_EQ(v.verdict(0.8f, 1.3f), 0);
    EXPECT_EQ(v.verdict(0.8f, 1.32f), 0);
    EXPECT_EQ(v.calibrated, 0);
    EXPECT_EQ(v.verdict(0.8f, 1.28f), 0);
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_NEAR(v.gain, 1 / 1.3, 1e-5);
    EXPECT_EQ(v.verdict(0.8f, 1.3f), 1);  // now judged by the calibrated rule

    // Inconsistent ratios: six calibration steps, then the wide rule.
    ShadowVerifier w;
    for (float q : {1.3f, 2.0f, 3.0f, 1.3f, 2.0f, 3.0f}) EXPECT_EQ(w.verdict(0.8f, q), 0);
    EXPECT_EQ(w.calibrated, 0);
    EXPECT_EQ(w.gain, 1.0f);
    EXPECT_EQ(w.verdict(0.8f, 1.3f), 1);
    EXPECT_EQ(w.verdict(0.8f, 2.0f), 2);

    // The gain is clamped to 0.25 .. 4.
    ShadowVerifier x;
    for (float q : {4.9f, 4.8f, 4.9f}) x.verdict(0.9f, q);
    EXPECT_EQ(x.calibrated, 1);
    EXPECT_EQ(x.gain, 0.25f);
}

// Feeds `seconds` of the four streams given per sample index; returns the verdicts produced.
std::vector<std::pair<float, float>> feed(ShadowSelfCheck& s, int seconds,
                                          const std::function<void(int, float*)>& gen) {
    std::vector<std::pair<float, float>> verdicts;
    for (int n = 0; n < seconds * kSecond; ++n) {
        float x[4];
        gen(n, x);
        float c = 0, q = 0;
        if (s.push(x[0], x[1], x[2], x[3], c, q)) verdicts.emplace_back(c, q);
    }
    return verdicts;
}

// A square envelope: loud for a quarter second, quiet for the next, as music phrases come and go.
float envelope(int n) { return ((n / (kSecond / 4)) & 1) ? 0.05f : 0.5f; }

TEST(ShadowSelfCheck, SilenceGivesNoVerdict) {
    ShadowSelfCheck s;
    auto v = feed(s, 2, [](int, float* x) {
        x[0] = x[1] = 0;
        x[2] = x[3] = 0.5f;
    });
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(s.history[0].empty());
}

TEST(ShadowSelfCheck, ConstantLevelCorrelatesFully) {
    ShadowSelfCheck s;
    auto v = feed(s, 3, [](int n, float* x) {
        x[0] = x[1] = (n & 1) ? 0.3f : -0.3f;
        x[2] = x[3] = 0.15f;
    });
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2].first, 1.0f);
    EXPECT_NEAR(v[2].second, 0.5, 1e-3);
}

TEST(ShadowSelfCheck, LaggedEnvelopeStillCorrelates) {
    ShadowSelfCheck s;
    // The hardware plays the canonical mix 2,000 samples late and at the same level.
    auto v = feed(s, 2, [](int n, float* x) {
        x[0] = x[1] = envelope(n - 2000);
        x[2] = x[3] = envelope(n);
    });
    ASSERT_EQ(v.size(), 2u);
    EXPECT_GT(v[1].first, 0.95f);
    EXPECT_NEAR(v[1].second, 1.0, 0.05);
}

TEST(ShadowVerifier, EngagesCalibratesAndGivesUpOnCraftedMixes) {
    ShadowVerifier v;
    auto run = [&](int seconds, const std::function<void(int, float*)>& gen) {
        std::vector<int> results;
        for (int n = 0; n < seconds * kSecond; ++n) {
            float x[4];
            gen(n, x);
            int r = v.judge(x[0], x[1], x[2], x[3]);
            if (r != 0 || (n % kSecond) == kSecond - 1) results.push_back(r);
        }
        return results;
    };
    // Matching mixes: agreement, engaged.
    auto same = [](int n, float* x) { x[0] = x[1] = x[2] = x[3] = envelope(n); };
    EXPECT_EQ(run(1, same), std::vector<int>{1});
    EXPECT_EQ(v.engaged, 1);
    // Canonical three times too loud: with c high, calibration steps (no verdict result).
    auto loud = [](int n, float* x) {
        x[0] = x[1] = envelope(n) / 3;
        x[2] = x[3] = envelope(n);
    };
    EXPECT_EQ(run(3, loud), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_NEAR(v.gain, 1 / 3.0, 0.03);
    // Canonical envelope opposite to the hardware's: three disagreements give up.
    auto opposite = [](int n, float* x) {
        x[0] = x[1] = envelope(n);
        x[2] = x[3] = envelope(n + kSecond / 4);
    };
    EXPECT_EQ(run(3, opposite), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(v.engaged, 0);
    EXPECT_EQ(v.agreements_needed, 2u);
    EXPECT_NE(v.message.find("shadow/canon correlation"), std::string::npos);
}

}  // namespace
