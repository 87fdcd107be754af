/*
 * Keeps one process-wide callback and asks it afresh whenever the guest's position is wanted.
 */
#include "gba/bus/guest_position.h"

namespace gba {

namespace {

GuestPositionSource g_source = nullptr;

}  // namespace

void set_guest_position_source(GuestPositionSource source) { g_source = source; }

GuestPosition guest_position() { return g_source ? g_source() : GuestPosition{}; }

}  // namespace gba
