/*
 * Gives fixed answers that ignore all arguments; push returns false and leaves its two output
 * references as the caller set them.
 */
#include "gba/shadow_verifier.h"

namespace gba {

bool ShadowSelfCheck::push(float, float, float, float, float&, float&) { return false; }
int ShadowVerifier::judge(float, float, float, float) { return 0; }
int ShadowVerifier::verdict(float, float) { return 0; }
void ShadowVerifier::pause(const std::string&) {}
int ShadowVerifier::agree() { return 1; }
int ShadowVerifier::disagree(float, float, bool) { return 2; }

}  // namespace gba
