// Dispatch tables of the translated cartridge and BIOS routines. This build translated no guest
// image, so both tables are empty: one unused row each (C++ has no zero-length arrays) and a
// length of 0. The recompiler's build integration writes real tables in this same form.
#include "runtime/runtime_arm.h"

extern "C" {
const DispatchEntry kDispatchTable[1] = {{0, 0, 0, 0, nullptr}};
const size_t kDispatchTableLen = 0;
const DispatchEntry kBiosDispatchTable[1] = {{0, 0, 0, 0, nullptr}};
const size_t kBiosDispatchTableLen = 0;
const RamGuard kRamGuardTable[1] = {{0, 0, nullptr}};
const size_t kRamGuardTableLen = 0;
}
