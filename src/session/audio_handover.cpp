#include "session/audio_handover.h"

#include <iterator>

#include "gba/apu/apu.h"
#include "gba/apu/mod_audio.h"

namespace pelmarine {

void hand_over_audio(gba::GbaAudio& unit, bool discard, const AudioSink& sink) {
    // One frame at the fastest rate (262,144 Hz) is about 4,390 samples: one run a frame.
    int16_t buffer[8192];
    uint32_t rate = 0;
    for (;;) {
        const uint64_t count = unit.drain_run(buffer, std::size(buffer), rate);
        if (count == 0) return;
        if (discard) continue;
        mod_audio::mix_at_rate(buffer, static_cast<size_t>(count), rate);
        sink(buffer, static_cast<size_t>(count), rate);
    }
}

}  // namespace pelmarine
