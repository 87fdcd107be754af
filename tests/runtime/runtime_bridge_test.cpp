// Dispatch misses and the interpreter bridge on a machine without a cartridge: guest code placed
// in work RAM, with a few translated routines written in the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "fixture/machine_fixture.h"
#include "recompiler/recomp_config.h"
#include "runtime/coverage_report.h"
#include "runtime/dispatch_miss.h"
#include "runtime_test_util.h"

namespace {

using pelmarine::test::MachineFixture;

int g_caller_continued = 0;

// Caller at 0x08000200: BL to the target in r7, then one more instruction.
void gf_afunc_08000200() {
    g_runtime_resume_pc = 0;
    g_cpu.R[15] = 0x08000200;
    const uint32_t target = g_cpu.R[7];
    g_cpu.R[14] = 0x08000204;
    g_cpu.R[15] = target;
    runtime_call_push_return(0x08000204);
    runtime_dispatch(target);
    if (g_cpu.R[15] != 0x08000204) {
        runtime_call_cancel_return(0x08000204);
        return;
    }
    ++g_caller_continued;
    g_cpu.R[15] = 0x08000208;
}

void gf_row() { g_runtime_resume_pc = 0; }

const DispatchEntry kCart[] = {
    {0x02000108, 0, 0, 0, gf_row},
    {0x02000300, 0, 0, 0, gf_row},
    {0x02000310, 0, 0, 0, gf_row},
    {0x08000200, 0, 0, 0, gf_afunc_08000200},
};

class BridgeTest : public testing::Test {
protected:
    void SetUp() override {
        m.start_at_reset();
        runtime_install_dispatch_tables(kCart, std::size(kCart), nullptr, 0);
        g_cpu.cpsr = 0x1F;
        g_cpu.R[13] = 0x03007F00;
        g_misses.clear();
        g_caller_continued = 0;
    }
    void TearDown() override { runtime_reset_dispatch_tables(); }
    void put(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            m.bus->write32(address, w);
            address += 4;
        }
    }
    MachineFixture m;
};

constexpr uint32_t MOV_R0_5 = 0xE3A00005, BX_LR = 0xE12FFF1E, MOV_R1_1 = 0xE3A01001, MOV_R2_2 = 0xE3A02002;

TEST_F(BridgeTest, CallIntoRamReturnsThroughTheCaller) {
    put(0x02000000, {MOV_R0_5, BX_LR});
    g_cpu.R[7] = 0x02000000;
    const uint64_t insns = g_interp_insns;
    runtime_dispatch(0x08000200);
    EXPECT_EQ(g_cpu.R[0], 5u);
    EXPECT_EQ(g_caller_continued, 1);
    EXPECT_EQ(g_cpu.R[15], 0x08000208u);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);  // as before the BL's push
    EXPECT_EQ(g_interp_insns, insns + 2);
    ASSERT_EQ(g_misses.count(0x02000000), 1u);
    EXPECT_EQ(g_misses[0x02000000].bridged, 1u);
    EXPECT_FALSE(g_misses[0x02000000].thumb);
}

TEST_F(BridgeTest, CallIntoEmptyRamReturnsAtOnce) {
    g_cpu.R[7] = 0x03001000;
    const uint64_t insns = g_interp_insns;
    testing::internal::CaptureStderr();
    runtime_dispatch(0x08000200);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("runtime_arm: dispatch into empty RAM pc=0x03001000 — treating as empty subroutine, return to "
                       "stop_pc=0x08000204\n"),
              std::string::npos);
    EXPECT_EQ(g_caller_continued, 1);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    EXPECT_EQ(g_interp_insns, insns);
}

TEST_F(BridgeTest, ReturnIntoEmptyRamItselfRunsTheZeros) {
    // A return through a garbage link register: r14 is the empty address itself, so there is no
    // caller to return to; the zeros (andeq r0, r0, r0) run up to the row at 0x02000300.
    for (uint32_t a = 0x02000200; a < 0x02000300; a += 4) m.bus->write32(a, 0);
    g_cpu.R[14] = 0x02000200;
    const uint64_t insns = g_interp_insns;
    EXPECT_EQ(runtime_bridge_interpret(0x02000200, 0, 0, 0), 1);
    EXPECT_EQ(g_cpu.R[15], 0x02000300u);
    EXPECT_EQ(g_interp_insns, insns + 64);
}

TEST_F(BridgeTest, EmptyRamInsideAnIrqHandlerPopsNothing) {
    runtime_call_push_return(0x08000404);
    g_call_return_floor = 1;
    g_irq_nest_depth = 1;
    g_cpu.R[14] = 0x0000013D;
    runtime_bridge_interpret(0x03002000, 0, 0, 0);
    EXPECT_EQ(g_cpu.R[15], 0x0000013Cu);  // the depth is not above the floor: r14
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
    g_irq_nest_depth = 0;
    g_call_return_floor = 0;
}

TEST_F(BridgeTest, IrqScopedBridgeEndsAtTheFirstTranslatedPc) {
    put(0x02000100, {MOV_R1_1, MOV_R2_2, MOV_R1_1});
    runtime_call_push_return(0x08000404);
    g_call_return_floor = 1;
    g_irq_nest_depth = 1;
    EXPECT_EQ(runtime_dispatch(0x02000100), 1);
    EXPECT_EQ(g_cpu.R[15], 0x02000108u);
    EXPECT_EQ(g_cpu.R[2], 2u);
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
    g_irq_nest_depth = 0;
    g_call_return_floor = 0;
}

TEST_F(BridgeTest, TopLevelBridgeDoesNotEndAtItsOwnStart) {
    // 0x02000300: add r4, r4, #1; cmp r4, #3; bne 0x02000300; mov r5, #1; then 0x02000310 (a row).
    // The start has a row as well; looping back to it does not end the bridge.
    put(0x02000300, {0xE2844001, 0xE3540003, 0x1AFFFFFC, 0xE3A05001, 0xE1A00000});
    g_cpu.R[14] = 0;
    EXPECT_EQ(runtime_bridge_interpret(0x02000300, 0, 0, 0), 1);
    EXPECT_EQ(g_cpu.R[4], 3u);
    EXPECT_EQ(g_cpu.R[5], 1u);
    EXPECT_EQ(g_cpu.R[15], 0x02000310u);
    ASSERT_EQ(g_misses.count(0x02000300), 1u);
    EXPECT_TRUE(g_misses[0x02000300].top_level_logged);
    EXPECT_EQ(g_misses[0x02000300].bridged, 0u);
}

TEST_F(BridgeTest, HaltedCpuYieldsToTheGuestLoopUntilAnInterruptRequest) {
    // In the BIOS, the only code HALTCNT answers: mov r0, #0x04000000; strb r0, [r0, #0x301]
    // (HALT); ldrh r3, [r0, #6] (VCOUNT); bx lr.
    const uint32_t code[] = {0xE3A00301, 0xE5C00301, 0xE1D030B6, BX_LR};
    std::memcpy(m.bios.image.data() + 0x3F00, code, sizeof code);
    m.bios.loaded = true;
    bus_write_u16(0x04000004, 0x0008);  // VBlank request on
    bus_write_u16(0x04000200, 0x0001);  // IE: VBlank; IME off, so the request ends HALT untaken
    g_cpu.cpsr |= CPSR_I_BIT;
    ASSERT_LT(m.ppu->line, 160u);
    const uint64_t starts = g_runtime_vblank_starts;
    g_cpu.R[7] = 0x00003F00;
    // The bridge leaves at the HALT as translated code does; its caller unwinds.
    runtime_dispatch(0x08000200);
    EXPECT_EQ(m.bus->io.halted, 1);
    EXPECT_EQ(g_cpu.R[15], 0x00003F08u);
    EXPECT_EQ(g_caller_continued, 0);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    // The guest loop advances time, within its own limits, until the request ends the HALT; the
    // load after the HALT then runs at the VBlank.
    while (m.bus->io.halted) m.guest_step();
    EXPECT_EQ(g_runtime_vblank_starts, starts + 1);
    m.guest_step();
    EXPECT_EQ(g_cpu.R[3], 160u);
    bus_write_u16(0x04000202, 0x0001);
}

TEST_F(BridgeTest, OddTargetInArmStateIsBridgedAsArm) {
    put(0x02000000, {MOV_R0_5, BX_LR});
    g_cpu.R[7] = 0x02000001;
    runtime_dispatch(0x08000200);
    EXPECT_EQ(g_cpu.R[0], 5u);
    EXPECT_FALSE(g_cpu.cpsr & CPSR_T_BIT);
    ASSERT_EQ(g_misses.count(0x02000000), 1u);
    EXPECT_FALSE(g_misses[0x02000000].thumb);
    EXPECT_EQ(g_caller_continued, 1);
}

TEST_F(BridgeTest, SecondMissCountsAndPrintsNothing) {
    put(0x02000000, {MOV_R0_5, BX_LR});
    g_cpu.R[7] = 0x02000000;
    runtime_dispatch(0x08000200);
    testing::internal::CaptureStderr();
    runtime_dispatch(0x08000200);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_misses[0x02000000].bridged, 2u);
}

TEST_F(BridgeTest, TraceOnDispatchMissChoosesThePc) {
    put(0x02000000, {MOV_R0_5, BX_LR});
    put(0x02000010, {MOV_R0_5, BX_LR});
    struct Case {
        const char* value;
        uint32_t pc;
        bool dumps;
    } cases[] = {{"0x02000010", 0x02000000, false},
                 {"0x02000010", 0x02000010, true},
                 {"1", 0x02000000, true},
                 {"10", 0x02000000, false}};
    for (const Case& c : cases) {
        g_misses.clear();
        ::setenv("PELMARINE_TRACE_ON_DISPATCH_MISS", c.value, 1);
        g_cpu.R[7] = c.pc;
        testing::internal::CaptureStderr();
        runtime_dispatch(0x08000200);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("runtime_trace: dispatch-miss trace for pc=") != std::string::npos, c.dumps)
            << c.value << " at " << std::hex << c.pc;
    }
    ::unsetenv("PELMARINE_TRACE_ON_DISPATCH_MISS");
}

TEST_F(BridgeTest, ForcedInterpretationStepsOneInstruction) {
    put(0x02000000, {MOV_R0_5, MOV_R1_1});
    g_cpu.R[15] = 0x02000000;
    const uint64_t clock = g_runtime_cycles;
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[0], 5u);
    EXPECT_EQ(g_cpu.R[1], 0u);
    EXPECT_EQ(g_cpu.R[15], 0x02000004u);
    EXPECT_GT(g_runtime_cycles, clock);
    // A stop request of the yield check executes nothing.
    m.bus->io.halted = 1;
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[15], 0x02000004u);
    m.bus->io.halted = 0;
}

// A child's first miss: mov r0, #5; bx lr in EWRAM, missed in System mode. True when it was
// counted once and ran.
bool miss_small_ram_routine() {
    MachineFixture m;
    m.start_at_reset();
    m.bus->write32(0x02000000, MOV_R0_5);
    m.bus->write32(0x02000004, BX_LR);
    g_cpu.cpsr = 0x1F;
    g_cpu.R[14] = 0x02000008;
    runtime_dispatch_miss(0x02000000);
    return g_misses[0x02000000].bridged == 1 && g_cpu.R[0] == 5;
}

// ---- Fatal paths and once-per-process captures: in children ---------------------------------------

TEST(BridgeDeathTest, StrictStaticAbortsBeforeRecording) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto miss = [] {
        MachineFixture m;
        m.start_at_reset();
        g_cpu.cpsr = 0x3F;
        runtime_dispatch_miss(0x08000123);
    };
    EXPECT_DEATH(
        {
            ::setenv("PELMARINE_STRICT_STATIC", "1", 1);
            miss();
        },
        "STRICT_STATIC dispatch miss for pc=0x08000122 \\(thumb\\)");
    EXPECT_EXIT(
        {
            ::setenv("PELMARINE_STRICT_STATIC", "0", 1);
            std::exit(miss_small_ram_routine() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The program's loop, stored in the cartridge at 0x08000400 and copied to IWRAM at 0x03000100
// (a literal zero inside it): add r0, r0, #1; b 0x03000100; .word 0; .word 0x1234. Frames are
// presented in place (the hook answers false), as in a frame-limited run: only the budget ends
// the bridge.
void start_copied_loop(MachineFixture& m) {
    const uint32_t loop[] = {0xE2800001, 0xEAFFFFFD, 0, 0x1234};
    m.start_at_reset();
    m.rom.assign(0x800, 0);
    std::memcpy(m.rom.data() + 0x400, loop, sizeof loop);
    m.bus->rom = m.rom.data();
    m.bus->rom_size = m.rom.size();
    std::memcpy(m.bus->iwram + 0x100, loop, sizeof loop);
    g_cpu.cpsr = 0x1F;
    g_cpu.R[14] = 0x08000204;
    runtime_set_frame_present_hook([] { return false; });
}

// A bridge that passes its budget in code a translation could cover yields, and play goes on:
// the first time at an address it leaves the reports and names the copied code; later bridges
// there say nothing more.
TEST(BridgeLimitTest, YieldsAndNamesTheCopiedCodeOnce) {
    MachineFixture m;
    g_misses.clear();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rt_bridge_limit_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string frag = (dir / "misses.toml.frag").string(), json = (dir / "coverage.json").string();
    start_copied_loop(m);
    pelmarine::self_heal_set_report_paths(frag.c_str(), json.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(runtime_dispatch_miss(0x03000100), 1);
    std::string err = testing::internal::GetCapturedStderr();
    // 200,000,001 instructions: the add ran 100,000,001 times, and the next is the branch.
    EXPECT_EQ(g_cpu.R[0], 100000001u);
    EXPECT_EQ(g_cpu.R[15], 0x03000104u);
    EXPECT_FALSE(g_frame_present_quit);
    EXPECT_TRUE(std::regex_search(
        err, std::regex("exceeded 200000000 instructions without returning to stop_pc=0x08000204 \\(current "
                        "pc=0x03000104\\)\\. yielding\\.\n"
                        "runtime_arm: the bridge ran guest code at 0x03000100-0x03000104 \\(IWRAM\\) without "
                        "reaching translated code\\.\n"
                        "runtime_arm: code that the program copies to work RAM runs only in the interpreter until "
                        "a \\[\\[code_copy\\]\\] entry \\(run, source, size\\) with an \\[\\[extra_func\\]\\] at "
                        "its entry translates it; the proposal .*misses.toml.frag lists the entries")))
        << err;
    // The reports were written: the proposal holds the copy and the entry, and the translator
    // takes it as it stands.
    std::ifstream in(frag);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[[code_copy]]\nrun = 0x03000100\nsource = 0x08000400\nsize = 0x10\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[[extra_func]]\naddr = 0x03000100\nmode = \"arm\"\n"), std::string::npos) << text;
    pelmarine::RecompConfig cfg;
    std::string error;
    EXPECT_TRUE(pelmarine::parse_recomp_config(text, frag, &cfg, &error)) << error;
    EXPECT_TRUE(pelmarine::check_recomp_config_against_image(cfg, 0x08000000u, 0x800u, &error)) << error;
    EXPECT_TRUE(std::filesystem::exists(json));

    // Another bridge from the same address passes the budget silently (100,000,001 adds more).
    g_cpu.R[15] = 0x03000100;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runtime_bridge_interpret(0x03000100, 0, 0, 0), 1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_cpu.R[0], 200000002u);
    EXPECT_EQ(err.find("exceeded"), std::string::npos) << err;
    runtime_set_frame_present_hook({});
    pelmarine::self_heal_set_report_paths(nullptr, nullptr);
    std::filesystem::remove_all(dir);
}

// In strict static mode the budget still ends the program.
TEST(BridgeDeathTest, BridgeLimitAbortsInStrictStaticMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ::setenv("PELMARINE_STRICT_STATIC", "1", 1);
            MachineFixture m;
            start_copied_loop(m);
            g_cpu.R[15] = 0x03000100;
            runtime_bridge_interpret(0x03000100, 0, 0, 0);
        },
        "exceeded 200000000 instructions without returning to stop_pc=0x08000204 \\(current pc=0x03000104\\). "
        "Aborting rather than spinning silently.\n");
}

// ---- Code past the end of the cartridge image ------------------------------------------------

// A 120 KiB image (0x08000000-0x0801DFFF): past its end the cartridge bus answers its address
// pattern, the halfword at offset o reading o / 2, so Thumb code at A = 0x0801E000 meets
// 0xF000-0xF7FF, first halves of BL (lr = pc + 4 + (offset << 12)), then 0xF800, a second half
// with offset 0 (pc = lr). The first half before it (offset -1, at A + 0xFFE) left lr = A + 2:
// after the first pass of 2049 instructions, passes of the 2048 from A + 2 to A + 0x1000 repeat
// for ever, as on the console.
constexpr uint32_t kImageEnd = 0x0801E000;
constexpr uint32_t kTailRoutine = kImageEnd - 4;

// The translated routines: a Thumb caller at 0x08000300 (BL to the routine at the image's end,
// then one more instruction) and that routine, which falls through past the image end.
void gf_tfunc_08000300() {
    g_runtime_resume_pc = 0;
    g_cpu.R[15] = 0x08000300;
    g_cpu.R[14] = 0x08000305;
    g_cpu.R[15] = kTailRoutine;
    runtime_call_push_return(0x08000304);
    runtime_dispatch(kTailRoutine);
    if (g_cpu.R[15] != 0x08000304) {
        runtime_call_cancel_return(0x08000304);
        return;
    }
    ++g_caller_continued;
    g_cpu.R[15] = 0x08000306;
}

void gf_tfunc_0801DFFC() {
    g_runtime_resume_pc = 0;
    g_cpu.R[15] = kTailRoutine;
    g_cpu.R[0] = 7;  // movs r0, #7; movs r1, r0
    g_cpu.R[1] = 7;
    g_cpu.R[15] = kImageEnd;
    runtime_dispatch_tail(kImageEnd);
}

const DispatchEntry kOpenBusCart[] = {{0x08000300, 1, 0, 0, gf_tfunc_08000300},
                                      {kTailRoutine, 1, 0, 0, gf_tfunc_0801DFFC}};

// In a child: the caller's call runs off the image end. The bridge passes its budget of
// 200,000,000 instructions and yields; the caller unwinds as from a yield. Then the guest loop
// dispatches the next instruction, and the frame limit ends that bridge at its frame, as the
// session's frame limit does. Answers what differs from that, empty when nothing.
std::string run_off_the_image_end() {
    MachineFixture m;
    m.start_at_reset();
    m.rom.assign(kImageEnd - 0x08000000u, 0);
    const uint8_t tail[] = {0x07, 0x20, 0x01, 0x00};  // movs r0, #7; movs r1, r0
    std::memcpy(m.rom.data() + (kTailRoutine - 0x08000000u), tail, sizeof tail);
    m.bus->rom = m.rom.data();
    m.bus->rom_size = m.rom.size();
    m.bus->matrix.configure(m.rom.data(), m.rom.size());
    runtime_install_dispatch_tables(kOpenBusCart, std::size(kOpenBusCart), nullptr, 0);
    runtime_set_frame_present_hook([] { return false; });  // frames presented in place
    g_cpu.cpsr = 0x3F;                                     // System mode, Thumb
    g_cpu.R[13] = 0x03007F00;
    std::string diff;
    const auto expect = [&diff](const char* what, uint64_t got, uint64_t want) {
        if (got != want) diff += std::string(what) + " " + std::to_string(got) + " != " + std::to_string(want) + "\n";
    };

    runtime_dispatch(0x08000300);
    // 200,000,001 = 2049 + 97,655 * 2048 + 512: the next instruction is the 513th of a pass, after
    // the first half at A + 0x400 (offset 0x200).
    expect("pc", g_cpu.R[15], kImageEnd + 0x402);
    expect("lr", g_cpu.R[14], kImageEnd + 0x400 + 4 + (0x200u << 12));
    expect("r1", g_cpu.R[1], 7);
    expect("interpreted", g_interp_insns, 200000001);
    expect("caller continued", static_cast<uint64_t>(g_caller_continued), 0);
    expect("call-return depth", runtime_call_stack_depth(), 0);
    expect("misses", g_misses.size(), 1);
    expect("bridged", g_misses[kImageEnd].bridged, 1);

    const uint64_t limit = m.ppu->frame_count + 1;
    runtime_set_frame_start_hook([&m, limit] {
        if (m.ppu->frame_count >= limit) runtime_end_play();
    });
    const uint32_t pc = g_cpu.R[15];
    runtime_dispatch(pc);
    expect("frame", m.ppu->frame_count, limit);
    expect("past the image", g_cpu.R[15] >= kImageEnd + 2 && g_cpu.R[15] <= kImageEnd + 0x1000, 1);
    expect("counted on", g_interp_insns > 200000001, 1);
    expect("misses", g_misses.size(), 2);
    expect("bridged", g_misses[pc].bridged, 1);
    runtime_reset_dispatch_tables();
    return diff;
}

// The budget ends bridges only where a translation could take over: code past the image end
// plays on, and the run ends at its frame limit.
TEST(BridgeDeathTest, CodePastTheImageEndPlaysOnPastTheBudget) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv("PELMARINE_SELFHEAL_VERBOSE");
            const std::string diff = run_off_the_image_end();
            std::fputs(diff.c_str(), stderr);
            std::exit(diff.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "^self_heal: missing static coverage detected; running the missing code in the interpreter \\(no overlay "
        "compilation in this run\\) and recording a TOML proposal. Set PELMARINE_SELFHEAL_VERBOSE=1 for per-PC "
        "diagnostics.\n$");
}

// The one-time notice of a miss says what happens to the missing code: without overlay
// compilation nothing heals it, so the notice does not promise that.
TEST(BridgeNotice, FirstMissSaysTheCodeRunsInTheInterpreter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv("PELMARINE_SELFHEAL_VERBOSE");
            std::exit(miss_small_ram_routine() ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "^self_heal: missing static coverage detected; running the missing code in the interpreter \\(no overlay "
        "compilation in this run\\) and recording a TOML proposal. Set PELMARINE_SELFHEAL_VERBOSE=1 for per-PC "
        "diagnostics.\n$");
}

TEST(BridgeDeathTest, UnimplementedOpNamesNull) {
    EXPECT_DEATH(runtime_unimplemented_op(nullptr, 0x08000100),
                 "unimplemented op \\(null\\) at pc=0x08000100 \\(a CODEGEN gap");
}

TEST(BridgeDeathTest, NoActiveBusCannotBridge) {
    EXPECT_DEATH(runtime_bridge_interpret(0x08000000, 0, 0, 0),
                 "bridge interpret for pc=0x08000000 with no active bus");
}

TEST(BridgeCaptures, WorkRamCapturedOncePerProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = std::filesystem::temp_directory_path() / ("rt_capture_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string ew = dir + "/ewram.bin", iw = dir + "/iwram.bin";
    EXPECT_EXIT(
        {
            ::setenv("PELMARINE_MISS_EWRAM_DUMP", ew.c_str(), 1);
            ::setenv("PELMARINE_MISS_IWRAM_DUMP", iw.c_str(), 1);
            MachineFixture m;
            m.start_at_reset();
            g_cpu.cpsr = 0x1F;
            m.bus->ewram[5] = 0x77;
            runtime_dispatch_miss(0x02000100);  // empty RAM: returns at once
            const bool first = std::filesystem::file_size(ew) == 0x40000;
            std::filesystem::remove(ew);
            runtime_dispatch_miss(0x02000200);
            const bool once = !std::filesystem::exists(ew);
            runtime_dispatch_miss(0x03000100);
            const bool iwram = std::filesystem::file_size(iw) == 0x8000;
            std::exit(first && once && iwram ? 0 : 1);
        },
        testing::ExitedWithCode(0), "captured live EWRAM at RAM dispatch miss pc=0x02000100");
    std::filesystem::remove_all(dir);
}

}  // namespace
