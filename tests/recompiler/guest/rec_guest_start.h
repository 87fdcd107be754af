// How the translated guest programs start: from the cartridge entry in System mode (0), or with
// the intro skipped and the high-level BIOS calls, with the free BIOS (translated too) for the
// IRQ vector (1) or without a BIOS image (2); PELMARINE_REC_BIOS says which.
#pragma once

#include <map>
#include <string>

#include "fixture/machine_fixture.h"
#include "runtime/bios_hle.h"
#include "runtime/coverage_report.h"
#include "rec_test_util.h"
#include "runtime/runtime.h"

namespace rec_test {

inline void start_guest(pelmarine::test::MachineFixture& m, const std::string& name) {
    ASSERT_TRUE(m.load_cartridge(guest_path(name, ".gba")));
    if (PELMARINE_REC_BIOS == 1) {
        ASSERT_TRUE(m.load_bios(pelmarine::test::testdata_path("bios/free_bios.bin")));
        m.start_with_hle_bios(0x08000000u);
    } else if (PELMARINE_REC_BIOS == 2) {
        m.start_with_hle_bios(0x08000000u);
    } else {
        m.start_at_reset();
        g_cpu.cpsr = 0xDF;  // System mode, interrupts masked, as the start-up code expects
        g_cpu.R[15] = 0x08000000u;
    }
}

// Runs the started guest program until it parks in guest_done (at most 600 frames) and answers
// the run's coverage verdict line.
inline std::string run_to_done_and_verdict(pelmarine::test::MachineFixture& m,
                                           const std::map<std::string, uint32_t>& sym) {
    for (int frame = 0; frame < 600 && g_cpu.R[15] != sym.at("guest_done"); frame += 30) m.run_frames(30);
    testing::internal::CaptureStdout();
    pelmarine::self_heal_write_report(nullptr);
    return testing::internal::GetCapturedStdout();
}

}  // namespace rec_test
