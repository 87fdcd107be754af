#include "runtime/bios_hle.h"
#include <algorithm>
#include <initializer_list>

#include "gba/bios/hle_services.h"
#include "runtime/runtime.h"

namespace gba {

namespace {

BiosHleMode g_mode = BiosHleMode::LLE;

// Guest memory as translated code sees it: the runtime's bus entry points, with device
// catch-up, read overrides and tracing.
class RuntimeBusMemory final : public hle::GuestMemory {
public:
    uint32_t read8(uint32_t a) override { return bus_read_u8(a); }
    uint32_t read16(uint32_t a) override { return bus_read_u16(a); }
    uint32_t read32(uint32_t a) override { return bus_read_u32(a); }
    void write8(uint32_t a, uint32_t v) override { bus_write_u8(a, v); }
    void write16(uint32_t a, uint32_t v) override { bus_write_u16(a, v); }
    void write32(uint32_t a, uint32_t v) override { bus_write_u32(a, v); }
    // Time passes as the BIOS would spend it, with interrupts masked as during a BIOS call.
    bool pay(uint64_t& owed) override {
        const uint32_t cpsr = g_cpu.cpsr;
        g_cpu.cpsr |= CPSR_I_BIT;
        for (; owed != 0; owed -= std::min<uint64_t>(owed, 0x7FFFFFFFu))
            runtime_tick(static_cast<uint32_t>(std::min<uint64_t>(owed, 0x7FFFFFFFu)));
        g_cpu.cpsr = (g_cpu.cpsr & ~CPSR_I_BIT) | (cpsr & CPSR_I_BIT);
        return !g_frame_present_quit;
    }
};

// The SWI hook: 1 when the service ran (the guest continues after the SWI), 0 to fall back to
// the recompiled BIOS.
int dispatch(uint32_t swi) {
    RuntimeBusMemory memory;
    uint32_t cycles = 0;
    if (!hle::run_service(swi, g_cpu, memory, cycles)) return 0;
    runtime_tick(cycles);
    return 1;
}

}  // namespace

void bios_hle_set_mode(BiosHleMode mode) {
    g_mode = mode;
    g_bios_hle_hook = mode == BiosHleMode::HLE ? &dispatch : nullptr;
}

BiosHleMode bios_hle_mode() { return g_mode; }

const char* bios_hle_mode_name(BiosHleMode mode) {
    switch (mode) {
        case BiosHleMode::LLE: return "LLE (recompiled BIOS)";
        case BiosHleMode::HLE: return "HLE (with LLE fallback)";
    }
    return "unknown";
}

namespace {

// The I/O registers as the console's BIOS leaves them when it jumps to the cartridge: the display
// in forced blank (a program that never turns it on shows a white screen), both affine backgrounds
// at the identity transform (without it a bitmap mode would sample one pixel for the whole
// screen), and the post-boot flag set.
void leave_io_as_after_intro() {
    bus_write_u16(0x04000000, 0x0080);  // DISPCNT: forced blank
    for (uint32_t reg : {0x04000020u, 0x04000026u, 0x04000030u, 0x04000036u}) bus_write_u16(reg, 0x0100);
    bus_write_u8(0x04000300, 1);  // POSTFLG
}

}  // namespace

void bios_hle_boot_skip(uint32_t entry) {
    constexpr uint32_t kSystemStack = 0x03007F00;
    constexpr uint32_t kIrqStack = 0x03007FA0;
    constexpr uint32_t kSupervisorStack = 0x03007FE0;
    constexpr int kUserBank = 0, kIrqBank = 2, kSupervisorBank = 3;

    for (int i = 0; i < 13; ++i) g_cpu.R[i] = 0;
    g_cpu.R[13] = kSystemStack;
    g_cpu.R[14] = 0;
    g_cpu.R[15] = entry;
    g_cpu.cpsr = ARM_MODE_SYSTEM;
    g_cpu.banked_r13[kUserBank] = kSystemStack;
    g_cpu.banked_r13[kIrqBank] = kIrqStack;
    g_cpu.banked_r13[kSupervisorBank] = kSupervisorStack;
    g_cpu.banked_r14[kIrqBank] = 0;
    g_cpu.banked_r14[kSupervisorBank] = 0;
    bus_write_u32(0x03007FFC, 0);  // the interrupt handler pointer
    leave_io_as_after_intro();
}

}  // namespace gba
