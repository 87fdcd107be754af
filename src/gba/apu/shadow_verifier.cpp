// Shadow verifier: level envelopes, their correlation, and the engage/give-up state.
#include "gba/apu/shadow_verifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gba {

namespace {

constexpr size_t kHistoryEntries = 1024;  // one entry per 64 samples: one second at 65,536 Hz
// Largest delay tried between the two mixes, in history entries: 56 * 64 = 3,584 samples, about 55
// ms at 65,536 Hz.
constexpr size_t kMaxLag = 56;
// Each sample closes 0.75% of the gap to the new magnitude, a time constant of about 133 samples,
// so the followers track loudness and not the waveform.
constexpr float kFollow = 0.0075f;

double mean(const std::vector<float>& h, size_t begin, size_t n) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += h[begin + i];
    return s / static_cast<double>(n);
}

// Pearson correlation of x[xb .. xb+n) with y[yb .. yb+n); false when either side is flat.
bool pearson(const std::vector<float>& x, size_t xb, const std::vector<float>& y, size_t yb, size_t n, double& r) {
    const double mx = mean(x, xb, n), my = mean(y, yb, n);
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double dx = x[xb + i] - mx, dy = y[yb + i] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // Written as a negated test so that a NaN sum also counts as flat and never reaches the
    // division.
    if (!(sxx > 1e-12 && syy > 1e-12)) return false;
    r = sxy / std::sqrt(sxx * syy);
    return true;
}

bool in(float v, float lo, float hi) { return v >= lo && v <= hi; }

}  // namespace

bool ShadowSelfCheck::push(float a, float b, float c, float d, float& correlation, float& ratio) {
    const float in_values[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) level[i] += (std::fabs(in_values[i]) - level[i]) * kFollow;
    if (++tick < 64) return false;
    tick = 0;
    for (int i = 0; i < 4; ++i) {
        if (history[i].capacity() < kHistoryEntries) history[i].reserve(kHistoryEntries);
        history[i].push_back(level[i]);
    }
    // The four histories grow and are cleared together, so the size of the first stands for all.
    if (history[0].size() < kHistoryEntries) return false;

    const size_t n = history[0].size();
    double m[4];
    for (int i = 0; i < 4; ++i) m[i] = mean(history[i], 0, n);
    const double s = (m[0] + m[1]) / 2;
    bool have = false;
    // When the hardware is nearly silent there is no verdict: the window is dropped and the
    // verifier's counters stay as they are.
    if (s >= 0.002) {
        double flat = 0;
        for (size_t k = 0; k < n; ++k) {
            const double d0 = history[0][k] - m[0], d1 = history[1][k] - m[1];
            flat += d0 * d0 + d1 * d1;
        }
        double best = 0;
        // A steady hardware level has no shape to correlate, so the correlation is taken as
        // perfect and the level ratio alone decides.
        if (flat / static_cast<double>(n) <= 1e-10) {
            best = 1;
        } else {
            bool any = false;
            const size_t len = n - kMaxLag;
            // The hardware window stays at entries 56 to 1023 (968 entries) while the canonical
            // window starts `lag` entries earlier, so a canonical mix that runs ahead of the
            // hardware can still line up. The best lag counts.
            for (size_t lag = 0; lag <= kMaxLag; lag += 2) {
                double ra = 0, rb = 0;
                const bool ha = pearson(history[0], kMaxLag, history[2], kMaxLag - lag, len, ra);
                const bool hb = pearson(history[1], kMaxLag, history[3], kMaxLag - lag, len, rb);
                if (!ha && !hb) continue;
                const double v = ha && hb ? (ra + rb) / 2 : (ha ? ra : rb);
                // The first usable value is taken as it is, so a negative correlation is not
                // hidden by the initial 0.
                best = any ? std::max(best, v) : v;
                any = true;
            }
            if (!any) best = 0;
        }
        correlation = static_cast<float>(best);
        ratio = static_cast<float>(((m[2] + m[3]) / 2) / s);
        have = true;
    }
    // Windows do not overlap: the next verdict needs another 1024 * 64 = 65,536 samples. clear()
    // keeps the reserved capacity.
    for (auto& h : history) h.clear();
    return have;
}

int ShadowVerifier::judge(float a, float b, float c, float d) {
    float corr = 0, ratio = 0;
    if (!self_check.push(a, b, c, d, corr, ratio)) return 0;
    return verdict(corr, ratio);
}

int ShadowVerifier::verdict(float c, float q) {
    if (!calibrated && c >= 0.7f) {
        if (in(q, 0.85f, 1.15f)) return agree();
        const bool moderate = (q > 1.15f && q <= 5.0f) || (q >= 0.2f && q < 0.85f);
        if (!moderate) return disagree(c, q, false);
        if (calibration_count <= 5) {
            // The last three ratios are kept in a ring and tested from the third one on, for at
            // most six calibration steps. Ratios 1.9, 2.0 and 2.1 have mean 2.0 and lie within 10%
            // of it, so a gain of 1 becomes 0.5. After six steps without success the wider band
            // below decides.
            calibration_ratios[calibration_count % 3] = q;
            ++calibration_count;
            if (calibration_count >= 3) {
                const float m = (calibration_ratios[0] + calibration_ratios[1] + calibration_ratios[2]) / 3;
                bool consistent = m != 0;
                for (float slot : calibration_ratios) consistent = consistent && std::fabs(slot / m - 1) < 0.1f;
                if (consistent) {
                    gain = std::clamp(gain / m, 0.25f, 4.0f);
                    calibrated = 1;
                    strikes = 0;
                }
            }
            return 0;
        }
        return in(q, 0.55f, 1.6f) ? agree() : disagree(c, q, false);
    }
    if (in(q, 0.55f, 1.6f) && c >= 0.5f) return agree();
    return disagree(c, q, true);
}

// While engaged, each agreement takes back one strike; before that, agreements must come without a
// disagreement between them, since disagree() zeroes the count.
int ShadowVerifier::agree() {
    if (engaged) {
        if (strikes > 0) --strikes;
    } else if (++agreements >= agreements_needed) {
        engaged = 1;
        strikes = 0;
    }
    variant_suspect = 0;
    return 1;
}

int ShadowVerifier::disagree(float c, float q, bool suspect_rule) {
    if (!engaged) {
        agreements = 0;
    } else if (++strikes >= 3) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                      static_cast<double>(c), static_cast<double>(q));
        pause(buf);
    }
    // Suspicion falls on the variant only when the level fits but the shape does not. pause()
    // leaves this flag alone, so it is set in either case.
    variant_suspect = suspect_rule && in(q, 0.55f, 1.6f) && c < 0.5f;
    return 2;
}

void ShadowVerifier::pause(const std::string& msg) {
    message = msg;
    // Each give-up doubles the agreements needed to engage again: 1, 2, 4, 8, then 16 as the
    // ceiling. Gain and calibration are kept.
    agreements_needed = std::min<uint32_t>(agreements_needed * 2, 16);
    engaged = 0;
    agreements = 0;
    strikes = 0;
}

}  // namespace gba
