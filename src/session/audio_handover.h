// The per-frame hand-over of the sound unit's output to the host's audio output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace gba {
class GbaAudio;
}

namespace pelmarine {

// Receives one run of mono samples made at one rate: (samples, count, rate in Hz).
using AudioSink = std::function<void(const int16_t*, size_t, uint32_t)>;

// Moves every sample the unit made since the last call, one run of equal rate at a time (a game
// that changes SOUNDBIAS mid-frame gives two runs), mixes the mod audio into each run and hands
// it to `sink`. With `discard` (fast-forward) the samples are dropped.
void hand_over_audio(gba::GbaAudio& unit, bool discard, const AudioSink& sink);

}  // namespace pelmarine
