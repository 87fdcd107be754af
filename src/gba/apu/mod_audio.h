/* Mod audio: PCM clips on eight voices and one pull stream, mixed into the game's sound. Plain C
 * entry points, usable from separately built modules. All sample data is mono signed 16-bit at
 * 65,536 Hz. Results are 1 for success and 0 for refusal unless stated otherwise. Every entry
 * point must be called on the thread that runs the game. */
#ifndef PELMARINE_GBA_MOD_AUDIO_H
#define PELMARINE_GBA_MOD_AUDIO_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define GBA_MOD_AUDIO_API __attribute__((visibility("default")))
#else
#define GBA_MOD_AUDIO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Pull-stream callback: fill up to `frames` samples (at most 1,024) of the zeroed buffer and
 * return how many were written. Fewer than asked stops the stream after them; more than asked
 * mixes nothing and stops it. */
typedef size_t (*gba_mod_audio_stream_fn)(void* user, int16_t* buffer, size_t frames);

/* Copies a clip into the lowest free slot; returns its id (1-64), or 0. The clip starts disabled. */
GBA_MOD_AUDIO_API uint32_t gba_mod_audio_register_pcm_s16_mono(const int16_t* samples, uint32_t count,
                                                               uint32_t sample_rate);
GBA_MOD_AUDIO_API int gba_mod_audio_set_enabled(uint32_t clip_id, int enabled);
GBA_MOD_AUDIO_API int gba_mod_audio_play(uint32_t clip_id, int gain_percent, int loop);
GBA_MOD_AUDIO_API void gba_mod_audio_stop(uint32_t clip_id);
GBA_MOD_AUDIO_API void gba_mod_audio_stop_all(void);
GBA_MOD_AUDIO_API void gba_mod_audio_on_savestate_load(void);
GBA_MOD_AUDIO_API void gba_mod_audio_reset(void);

/* Registers the pull stream (only inside a stream activation); returns its token, or 0. */
GBA_MOD_AUDIO_API uint64_t gba_mod_audio_stream_register_s16_mono(gba_mod_audio_stream_fn fn, void* user);
GBA_MOD_AUDIO_API int gba_mod_audio_stream_set_enabled(uint64_t token, int enabled);
GBA_MOD_AUDIO_API int gba_mod_audio_stream_play(uint64_t token, int gain_percent);
GBA_MOD_AUDIO_API int gba_mod_audio_stream_stop(uint64_t token);
GBA_MOD_AUDIO_API int gba_mod_audio_stream_set_native_gain_percent(uint64_t token, uint32_t gain_percent);

/* Mixes clips and stream into the game's samples in place. */
GBA_MOD_AUDIO_API void gba_mod_audio_mix(int16_t* samples, size_t count);

#ifdef __cplusplus
}

namespace pelmarine::mod_audio {
// Mixes clips and stream into game samples made at `rate` samples a second: the mod sound keeps
// its own 65,536 Hz time, so clips play at their pitch and length whatever rate the game set.
// At 65,536 this is gba_mod_audio_mix.
void mix_at_rate(int16_t* samples, size_t count, uint32_t rate);
}  // namespace pelmarine::mod_audio

namespace pelmarine::mod_audio_engine_private {
// Brackets the time in which the mod host lets mod code register a stream; may nest.
void begin_stream_activation();
void end_stream_activation();
}  // namespace pelmarine::mod_audio_engine_private
#endif

#endif
