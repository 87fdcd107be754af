/*
 * Charges one cycle per access unless a derived bus overrides it.
 */
#include "armv4t/bus.h"

namespace armv4t {

Bus::~Bus() = default;

uint32_t Bus::access_cycles(uint32_t, uint8_t, bool) const { return 1; }

}  // namespace armv4t
