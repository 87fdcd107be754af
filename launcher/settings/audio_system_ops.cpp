// Audio settings (rate, volume, device, MSU-1 music, sound quality) and the general ones (FMV
// and load options, rewind, language, the stick deadzone of the first two players).

#include <algorithm>
#include <cstdio>

#include "launcher/model/model_ops.h"
#include "launcher/settings/value_steps.h"

using launcher_settings::flip;
using launcher_settings::in_list;
using launcher_settings::kRewindDepths;
using launcher_settings::kRewindIntervals;
using launcher_settings::next_in_cycle;

namespace {

// The list is not in ascending order: 32040 comes after 48000, not next to 32000, so nothing may
// treat neighbouring entries as sorted.
constexpr int32_t kAudioRates[] = {32000, 44100, 48000, 32040};

}  // namespace

// --- audio ----------------------------------------------------------------------------------

void launcher_model_cycle_freq(LauncherModel* m) {
    if (m) m->settings.audio_rate_hz = next_in_cycle(kAudioRates, m->settings.audio_rate_hz, 32000);
}

const char* launcher_model_freq_label(LauncherModel* m) {
    // Each call overwrites this buffer, so a caller that keeps the text past the next call has to
    // copy it. Sixteen bytes hold the longest int32 text, "-2147483648 Hz", with its terminator.
    // The stored rate is printed as it is, without a look at kAudioRates.
    static char label[16];
    if (!m) return "";
    std::snprintf(label, sizeof label, "%d Hz", m->settings.audio_rate_hz);
    return label;
}

void launcher_model_volume_delta(LauncherModel* m, int delta) {
    // The sum is formed in 64 bits, so a stored volume near the int32 limit cannot overflow before
    // the bounds 0 and 100 apply. For example, 95 with a delta of 10 gives 105, which is above the
    // upper bound.
    if (m) m->settings.volume = launcher_settings::clamp_wide(int64_t(m->settings.volume) + delta, 0, 100);
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (m) launcher_copy_text(m->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(LauncherModel* m) {
    if (!m) return "";
    // An empty name stands for the system's default device. Otherwise the pointer leads into the
    // settings themselves, so the text changes when the device does.
    return m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && m->msu1_offered) flip(m->settings.msu1_enabled);
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir) {
    if (m) launcher_copy_text(m->settings.msu1_dir, dir);
}

void launcher_model_toggle_spu_hq(LauncherModel* m) {
    if (m) flip(m->settings.spu_hq);
}

// --- general --------------------------------------------------------------------------------

int launcher_model_toggle_skip_fmv(LauncherModel* m) {
    if (!m) return 0;
    flip(m->settings.skip_fmv);
    // Hands back the state after the flip. A null model also gives 0, which a caller cannot tell
    // from "switched off".
    return m->settings.skip_fmv;
}

void launcher_model_toggle_turbo_loads(LauncherModel* m) {
    if (m) flip(m->settings.turbo_loads);
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && m->rewind_offered) flip(m->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    if (m && m->rewind_offered) m->settings.rewind_depth = next_in_cycle(kRewindDepths, m->settings.rewind_depth, 100);
}

const char* launcher_model_rewind_depth_label(LauncherModel* m) {
    static char label[16];
    // A depth that is not in the list, or a null model, is shown as 50; the stored value stays as
    // it is until the next cycle.
    const int32_t depth = m && in_list(kRewindDepths, m->settings.rewind_depth) ? m->settings.rewind_depth : 50;
    std::snprintf(label, sizeof label, "%d", depth);
    return label;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    if (m && m->rewind_offered) {
        m->settings.rewind_interval = next_in_cycle(kRewindIntervals, m->settings.rewind_interval, 30);
    }
}

const char* launcher_model_rewind_interval_label(LauncherModel* m) {
    static char label[16];
    // Same rule as the depth label: an interval outside the list reads as 15 without being
    // corrected in the settings.
    const int32_t frames =
        m && in_list(kRewindIntervals, m->settings.rewind_interval) ? m->settings.rewind_interval : 15;
    std::snprintf(label, sizeof label, "%d", frames);
    return label;
}

void launcher_model_cycle_language(LauncherModel* m) {
    if (m && m->language_count > 0) {
        m->settings.language_index = launcher_settings::next_index(m->settings.language_index, m->language_count);
    }
}

const char* launcher_model_language_label(LauncherModel* m) {
    // The label needs the list as well as the count, while cycling above goes by the count alone.
    if (!m || !m->language_list || m->language_count <= 0) return "";
    return launcher_settings::list_entry(m->language_list, m->language_count, m->settings.language_index);
}

// One button steps the shared deadzone of players 1 and 2 by 5 up to 50, then back to 0.
void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (!m) return;
    // Player 1's value alone decides the step. It is rounded down to a multiple of 5 before 5 is
    // added, so a hand-edited 12 becomes 10 and then 15, and a negative value starts at 0 and
    // becomes 5.
    int32_t pct = std::clamp(m->settings.deadzone_pct[0], 0, 50) / 5 * 5 + 5;
    // The value is a multiple of 5 from 5 to 55 here, so only 55, the step after 50, wraps to 0.
    if (pct >= 51) pct = 0;
    m->settings.deadzone_pct[0] = pct;
    m->settings.deadzone_pct[1] = pct;
}

const char* launcher_model_deadzone_pct_label(LauncherModel* m) {
    static char label[16];
    if (!m) return "";
    // The text is limited to 0 to 50 but not rounded to a step: a stored 12 reads "12%" and the
    // next press makes it 15.
    std::snprintf(label, sizeof label, "%d%%", std::clamp(m->settings.deadzone_pct[0], 0, 50));
    return label;
}
