// High-level BIOS calls: in HLE mode the runtime's SWI hook performs 21 BIOS services in host
// code on the guest registers and memory (through the runtime's bus entry points) and charges
// their cycles; every other SWI, and every SWI in LLE mode, runs the recompiled BIOS. Also the
// register set-up that starts a cartridge without the BIOS intro. The services themselves belong
// to the machine (gba/bios/hle_services.h); this is the runtime's side of them: the hook, the guest
// CPU record and the bus entry points they run on.
#pragma once

#include <cstdint>

namespace gba {

enum class BiosHleMode : int32_t {
    LLE = 0,  // every SWI enters the recompiled BIOS
    HLE = 1,  // the services run in host code, the rest falls back to the recompiled BIOS
};

// Stores the mode and installs the SWI hook for HLE (removes it for any other value).
// Guest thread only, before guest code runs.
void bios_hle_set_mode(BiosHleMode mode);
BiosHleMode bios_hle_mode();
// "LLE (recompiled BIOS)", "HLE (with LLE fallback)", or "unknown".
const char* bios_hle_mode_name(BiosHleMode mode);

// Puts the CPU in the state the BIOS leaves after its intro (System mode, the three stacks set,
// the interrupt handler pointer cleared) with the pc at `entry`.
void bios_hle_boot_skip(uint32_t entry);

}  // namespace gba
