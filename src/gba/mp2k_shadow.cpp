/*
 * Gives the shadow mixer a silent form: setup and frame hooks ignore their input, note_on answers
 * false and the sample methods answer 0.
 */
#include "gba/mp2k_shadow.h"

#include "gba/gba_audio.h"

namespace gba {

Mp2kShadow::Mp2kShadow() : history(kHistoryLen) { initialised = 1; }
void Mp2kShadow::init(const std::vector<Mp2kSig>&) {}
void Mp2kShadow::frame_hook(const MemView&, uint64_t, uint32_t) {}
bool Mp2kShadow::note_on(Voice&, const MemView&, uint8_t, uint32_t, uint32_t) { return false; }
float Mp2kShadow::fetch(Voice&, const MemView&, uint32_t) { return 0; }
float Mp2kShadow::sample_voice(Voice&, const MemView&) { return 0; }
// Writes both outputs, so a caller passing unset floats still reads silence; the string is left as
// it was.
void Mp2kShadow::render(const MemView&, int8_t, int8_t, float& l, float& r, std::string&) { l = r = 0; }

void GbaAudio::configure_shadow(const std::vector<Mp2kSig>&, const uint8_t*, size_t, const uint8_t*,
                                size_t, const uint8_t*, size_t, bool) {}

}  // namespace gba
