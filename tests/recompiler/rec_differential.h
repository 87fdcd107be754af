// Differential runs for the recompiler tests: the same machine run natively (translated code)
// and under forced interpretation, each recording the instruction fingerprint stream (GFP1).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture/machine_fixture.h"
#include "rec_test_util.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"

namespace rec_test {

// Reads a GFP1 fingerprint file: "GFP1", u32 record size, u64 count, records.
inline std::vector<RuntimeFingerprintEntry> read_gfp1(const std::string& path) {
    std::vector<RuntimeFingerprintEntry> out;
    const std::vector<uint8_t> d = read_file(path);
    if (d.size() < 16 || std::memcmp(d.data(), "GFP1", 4) != 0) return out;
    uint32_t size = 0;
    uint64_t count = 0;
    std::memcpy(&size, d.data() + 4, 4);
    std::memcpy(&count, d.data() + 8, 8);
    if (size != sizeof(RuntimeFingerprintEntry) || d.size() < 16 + count * size) return out;
    out.resize(count);
    std::memcpy(out.data(), d.data() + 16, count * size);
    return out;
}

// Runs `frames` frames after `start` (which loads and positions the machine) and returns the
// fingerprint stream; `interpret` forces every instruction through the interpreter. With
// `frame_limit` the run ends play at the frame start that reaches the frames, as a session's
// frame limit does (for guests that end in code that never yields).
inline std::vector<RuntimeFingerprintEntry> fingerprint_run(
    const std::function<void(pelmarine::test::MachineFixture&)>& start, uint64_t frames, bool interpret,
    bool frame_limit = false) {
    pelmarine::test::MachineFixture m;
    start(m);
    g_runtime_insn_trace = 1;
    runtime_fp_reset();
    g_force_interp = interpret ? 1 : 0;
    if (frame_limit) m.play_to_frame_limit(frames);
    else m.run_frames(frames);
    g_force_interp = 0;
    g_runtime_insn_trace = 0;
    const std::string path = ::testing::TempDir() + "/rec_fp_" + std::to_string(::getpid()) + ".gfp";
    runtime_fp_save_file(path.c_str());
    std::vector<RuntimeFingerprintEntry> fp = read_gfp1(path);
    std::remove(path.c_str());
    return fp;
}

// Expects both runs to give the same instruction-by-instruction stream.
inline void expect_same_stream(const std::function<void(pelmarine::test::MachineFixture&)>& start, uint64_t frames,
                               bool frame_limit = false) {
    const auto native = fingerprint_run(start, frames, false, frame_limit);
    const auto interp = fingerprint_run(start, frames, true, frame_limit);
    ASSERT_GT(native.size(), 0u);
    const size_t n = std::min(native.size(), interp.size());
    for (size_t i = 0; i < n; ++i) {
        if (std::memcmp(&native[i], &interp[i], sizeof native[i]) != 0) {
            const auto& a = native[i];
            const auto& b = interp[i];
            std::string regs;
            for (int r = 0; r < 16; ++r)
                if (a.r[r] != b.r[r]) {
                    char buf[64];
                    std::snprintf(buf, sizeof buf, " r%d %08X/%08X", r, a.r[r], b.r[r]);
                    regs += buf;
                }
            ADD_FAILURE() << "streams differ at record " << i << ": pc " << std::hex << a.pc << "/" << b.pc << " cpsr "
                          << a.cpsr << "/" << b.cpsr << std::dec << " cycles " << a.cycles << "/" << b.cycles << regs
                          << " (native/interpreted)";
            return;
        }
    }
    EXPECT_EQ(native.size(), interp.size());
}

}  // namespace rec_test
