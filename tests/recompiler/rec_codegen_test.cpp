// Generated text of the instruction generator and the routine emitter: the documented examples
// character for character, and the decisions (labels, returns, idle loops, cycle counts) that
// change what translated code does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/codegen_arm.h"
#include "armv4t/ir_text.h"
#include "armv4t/thumb_decoder.h"
#include "recompiler/routine_emitter.h"

namespace {

using armv4t::ArmCodegen;
using armv4t::ArmDecoder;
using armv4t::CodegenCtx;
using armv4t::ThumbDecoder;
using pelmarine::CpuMode;
using pelmarine::Function;

std::string lines(std::initializer_list<const char*> ls) {
    std::string s;
    for (const char* l : ls) {
        s += l;
        s += '\n';
    }
    return s;
}

CodegenCtx ctx_for(uint32_t start, uint32_t end, bool thumb) {
    CodegenCtx c;
    c.start_pc = start;
    c.end_pc = end;
    c.thumb = thumb;
    return c;
}

TEST(CodegenGolden, ConditionalArmFrame) {
    // MRSEQ r0, CPSR at 0x08000100: a failed condition charges 1 cycle, and so does a passed one,
    // so the count is a constant.
    auto in = ArmDecoder::decode(0x010F0000u, 0x08000100u);
    EXPECT_EQ(ArmCodegen::emit_instr(in, ctx_for(0x08000100, 0x08000104, false), nullptr),
              lines({"    PM_I(08000100);", "    if (pm_cond(0x0u)) g_cpu.R[0] = runtime_mrs_cpsr();",
                     "    PM_T(08000104, 1u);"}));
    // BNE 0x08000200 and MOVNE pc, lr: a passed condition takes three cycles and always leaves,
    // so the tick after the condition charges the failed one's cycle and no count is a variable.
    auto bne = ArmDecoder::decode(0x1A00003Eu, 0x08000100u);
    EXPECT_EQ(ArmCodegen::emit_instr(bne, ctx_for(0x08000100, 0x08000104, false), nullptr),
              lines({"    PM_I(08000100);", "    if (pm_cond(0x1u)) {", "        g_cpu.R[15] = 0x08000200u;",
                     "        pm_tick(3u);", "        PELMARINE_TAIL_DISPATCH(0x08000200u);", "    }",
                     "    PM_T(08000104, 1u);"}));
    const std::string ret = ArmCodegen::emit_instr(ArmDecoder::decode(0x11A0F00Eu, 0x08000100u),
                                                   ctx_for(0x08000100, 0x08000104, false), nullptr);
    EXPECT_EQ(ret.find("uint32_t _c"), std::string::npos) << ret;
    EXPECT_NE(ret.find("pm_tick(3u);"), std::string::npos) << ret;
    EXPECT_NE(ret.find("    }\n    PM_T(08000104, 1u);\n"), std::string::npos) << ret;
    // MULNE r0, r1, r2: its count depends on r2 and stays a variable; an unconditional multiply
    // declares the count where it adds the multiplier's cycles.
    auto mulne = ArmDecoder::decode(0x10000291u, 0x08000100u);
    EXPECT_NE(ArmCodegen::emit_instr(mulne, ctx_for(0x08000100, 0x08000104, false), nullptr)
                  .find("    uint32_t _c = 1u;\n    if (pm_cond(0x1u)) {\n"),
              std::string::npos);
    auto mul = ArmDecoder::decode(0xE0000291u, 0x08000100u);
    EXPECT_NE(ArmCodegen::emit_instr(mul, ctx_for(0x08000100, 0x08000104, false), nullptr)
                  .find("    PM_I(08000100); {\n    uint32_t _c = 1u + runtime_mul_cycles(g_cpu.R[2], 1u, 0u);\n"),
              std::string::npos);
}

TEST(CodegenGolden, ThumbAddImmediate) {
    // ADD r1, #1 at 0x08000A2A: the flags and the result in one expression.
    auto in = ThumbDecoder::decode(0x3101, 0x08000A2Au);
    EXPECT_EQ(ArmCodegen::emit_instr(in, ctx_for(0x08000A2A, 0x08000A2C, true), nullptr),
              lines({"    PM_I(08000A2A);", "    g_cpu.R[1] = pm_add_s(g_cpu.R[1], 0x00000001u);",
                     "    PM_T(08000A2C, 1u);"}));
    // Without flags the result goes straight to the register.
    auto mov = ArmDecoder::decode(0xE2811001u, 0x08000100u);  // ADD r1, r1, #1
    EXPECT_EQ(ArmCodegen::emit_instr(mov, ctx_for(0x08000100, 0x08000104, false), nullptr),
              lines({"    PM_I(08000100);", "    g_cpu.R[1] = g_cpu.R[1] + 0x00000001u;", "    PM_T(08000104, 1u);"}));
}

TEST(CodegenGolden, ArmLoadSignedBytePostIncrement) {
    // LDRSB r1, [r7], #1 at 0x03004B58: the value is read before the base is written back; the
    // count is declared with the wait cycles of the address.
    auto in = ArmDecoder::decode(0xE0D710D1u, 0x03004B58u);
    EXPECT_EQ(ArmCodegen::emit_instr(in, ctx_for(0x03004B58, 0x03004B5C, false), nullptr),
              lines({"    PM_I(03004B58); {", "    uint32_t _b = g_cpu.R[7];", "    uint32_t _a = _b;",
                     "    uint32_t _c = 2u + pm_mem_cycles(_a, 1u, 0u);", "    uint32_t _v = pm_ldrsb(_a);",
                     "    g_cpu.R[7] = _b + 0x00000001u;", "    g_cpu.R[1] = _v;", "    PM_T(03004B5C, _c); }"}));
    // LDRNE r1, [r7, #4]: a failed condition takes one cycle, so the count is a variable; the base
    // is no temporary of its own when nothing is written back.
    auto cond = ArmDecoder::decode(0x15971004u, 0x03004B58u);
    EXPECT_EQ(ArmCodegen::emit_instr(cond, ctx_for(0x03004B58, 0x03004B5C, false), nullptr),
              lines({"    PM_I(03004B58); {", "    uint32_t _c = 1u;", "    if (pm_cond(0x1u)) {", "        _c = 2u;",
                     "        uint32_t _a = g_cpu.R[7] + 0x00000004u;", "        _c += pm_mem_cycles(_a, 4u, 0u);",
                     "        g_cpu.R[1] = pm_ldr(_a);", "    }", "    PM_T(03004B5C, _c); }"}));
}

TEST(CodegenGolden, NeverConditionUndefinedAndBios) {
    auto nv = ArmDecoder::decode(0xF1A00000u, 0x08000000u);  // MOVNV r0, r0
    EXPECT_EQ(ArmCodegen::emit_instr(nv, ctx_for(0x08000000, 0x08000004, false), nullptr),
              lines({"    PM_NV(08000000, 08000004); /* never executes */"}));
    auto und = ThumbDecoder::decode(0xE800, 0x08000010u);
    bool ends = true;
    EXPECT_EQ(ArmCodegen::emit_instr(und, ctx_for(0x08000010, 0x08000012, true), &ends),
              lines({"    PM_I(08000010);", "    PELMARINE_TAIL_UNDEFINED(0x08000010u); /* undefined instruction */"}));
    EXPECT_FALSE(ends);
    // A conditional undefined instruction takes the exception only when its condition holds.
    auto und_ne = ArmDecoder::decode(0x17F000F0u, 0x08000020u);
    EXPECT_EQ(ArmCodegen::emit_instr(und_ne, ctx_for(0x08000020, 0x08000024, false), nullptr),
              lines({"    PM_I(08000020);",
                     "    if (pm_cond(0x1u)) PELMARINE_TAIL_UNDEFINED(0x08000020u); /* undefined instruction */",
                     "    PM_T(08000024, 1u);"}));
    // Inside the BIOS the frame takes the full yield check, which latches the BIOS opcode.
    auto bios = ArmDecoder::decode(0xE1A00000u, 0x00000100u);
    EXPECT_EQ(ArmCodegen::emit_instr(bios, ctx_for(0x100, 0x104, false), nullptr).rfind("    PM_IB(00000100);\n", 0),
              0u);
}

TEST(CodegenGolden, LiteralLoadsFoldFromTheCartridge) {
    // LDR r0, [pc, #0] at 0x08000100 reads the word at 0x08000108; its wait cycles are folded.
    const uint8_t image[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
    CodegenCtx ctx = ctx_for(0x08000100, 0x08000104, false);
    ctx.literal_image = image;
    ctx.literal_base = 0x08000100;
    ctx.literal_size = sizeof image;
    auto ldr = ArmDecoder::decode(0xE59F0000u, 0x08000100u);
    EXPECT_EQ(ArmCodegen::emit_instr(ldr, ctx, nullptr),
              lines({"    PM_I(08000100);", "    g_cpu.R[0] = pm_literal(0x08000108u, 0x12345678u);",
                     "    PM_T(08000104, 10u);"}));
    // Outside the image, through the bus, with the same folded cycles.
    ctx.literal_size = 8;
    EXPECT_NE(ArmCodegen::emit_instr(ldr, ctx, nullptr).find("g_cpu.R[0] = pm_ldr(0x08000108u);"), std::string::npos);
    // A byte load is never folded; a load from work RAM is charged its own wait cycles.
    auto ldrb = ArmDecoder::decode(0xE5DF0000u, 0x03000100u);
    ctx.literal_size = sizeof image;
    EXPECT_EQ(ArmCodegen::emit_instr(ldrb, ctx, nullptr),
              lines({"    PM_I(03000100);", "    g_cpu.R[0] = pm_rd8(0x03000108u);", "    PM_T(03000104, 3u);"}));
}

// A straight-line run: one check of the gate and of the budget against the run's most cycles,
// the registers and flags it touches in locals, the members without frames (the constant cycles
// of members that cannot leave the run added once; a failed condition costs one cycle), and at
// the end the written state back and one cycle update (the run's LEAVE macro) and a jump past the
// members' per-instruction forms.
TEST(CodegenGolden, StraightLineRun) {
    const CodegenCtx ctx = ctx_for(0x08000100, 0x08000120, false);
    const auto add = ArmDecoder::decode(0xE0867001u, 0x08000100u);    // add r7, r6, r1
    const auto cmp = ArmDecoder::decode(0xE3570005u, 0x08000104u);    // cmp r7, #5
    const auto movgt = ArmDecoder::decode(0xC1A00217u, 0x08000108u);  // movgt r0, r7, lsl r2
    EXPECT_EQ(
        ArmCodegen::emit_run({add, cmp, movgt}, ctx, 0x0800010Cu),
        lines(
            {"#define LEAVE_08000100 g_cpu.R[0] = r0; g_cpu.R[7] = r7; pm_flags_put(&_f, 0xF0000000u); PM_RUN_END(_rc)",
             "    if (PM_RUN(4u)) { /* 3 instructions to 0800010C */",
             "        uint32_t r0 = g_cpu.R[0];",
             "        uint32_t r1 = g_cpu.R[1];",
             "        uint32_t r2 = g_cpu.R[2];",
             "        uint32_t r6 = g_cpu.R[6];",
             "        uint32_t r7 = g_cpu.R[7];",
             "        PmFlags _f = pm_flags_get();",
             "        uint32_t _rc = 0u;",
             "        r7 = r6 + r1;",
             "        (void)pm_sub_f(&_f, r7, 0x00000005u);",
             "        _rc += 2u;",
             "        if (pm_cond_f(&_f, 0xcu)) {",
             "            uint32_t _co = _f.c;",
             "            uint32_t _o = pm_lsl_reg(r7, r2 & 0xFFu, &_co);",
             "            r0 = _o;",
             "            _rc += 2u;",
             "        } else {",
             "            _rc += 1u;",
             "        }",
             "        LEAVE_08000100;",
             "        goto L_0800010C;",
             "    }",
             "#undef LEAVE_08000100"}));
}

// A loop whose body is one run: a load leaves the run before it when its access misses the
// windows or the budget may not outlast the cycles up to the next such member; the branch back
// goes round again inside the run while the budget covers the run's first stretch, and leaves
// through the branch's label otherwise.
TEST(CodegenGolden, LoopRunWithLoadAndBackEdge) {
    const CodegenCtx ctx = ctx_for(0x08000100, 0x08000110, false);
    const std::vector<armv4t::Instr> run = {
        ArmDecoder::decode(0xE0800002u, 0x08000100u),  // add r0, r0, r2
        ArmDecoder::decode(0xE4912004u, 0x08000104u),  // ldr r2, [r1], #4
        ArmDecoder::decode(0xE2533001u, 0x08000108u),  // subs r3, r3, #1
        ArmDecoder::decode(0x1AFFFFFBu, 0x0800010Cu),  // bne 0x08000100
    };
    EXPECT_EQ(ArmCodegen::emit_run(run, ctx, 0x08000110u),
              lines({"#define LEAVE_08000100 g_cpu.R[0] = r0; g_cpu.R[1] = r1; g_cpu.R[2] = r2; g_cpu.R[3] = r3; "
                     "pm_flags_put(&_f, 0xF0000000u); PM_RUN_END(_rc)",
                     "    if (PM_RUN_M(1u)) { /* 4 instructions to 08000110 */",
                     "        uint32_t r0 = g_cpu.R[0];",
                     "        uint32_t r1 = g_cpu.R[1];",
                     "        uint32_t r2 = g_cpu.R[2];",
                     "        uint32_t r3 = g_cpu.R[3];",
                     "        PmFlags _f = pm_flags_get();",
                     "        uint32_t _rc = 0u;",
                     "        const int64_t _bud = PM_RUN_BUDGET;",
                     "    R_08000100:",
                     "        r0 = r0 + r2;",
                     "        _rc += 1u;",
                     "        if (_rc + 14u >= _bud) goto X_08000104;",
                     "        {",
                     "            uint32_t _b = r1;",
                     "            uint32_t _a = _b;",
                     "            uint32_t _v = 0u;",
                     "            if (!pm_run_ldr(_a, &_v)) goto X_08000104;",
                     "            _rc += 2u + pm_mem_cycles(_a, 4u, 0u);",
                     "            r1 = _b + 0x00000004u;",
                     "            r2 = _v;",
                     "        }",
                     "        r3 = pm_sub_f(&_f, r3, 0x00000001u);",
                     "        _rc += 1u;",
                     "        if (pm_cond_f(&_f, 0x1u)) {",
                     "            _rc += 3u;",
                     "            if (_rc + 1u < _bud) goto R_08000100;",
                     "            goto W_08000100_08000100;",
                     "        } else {",
                     "            _rc += 1u;",
                     "        }",
                     "        LEAVE_08000100;",
                     "        goto L_08000110;",
                     "    X_08000104:",
                     "        LEAVE_08000100;",
                     "        goto I_08000104;",
                     "    W_08000100_08000100:",
                     "        LEAVE_08000100;",
                     "        goto L_08000100;",
                     "    }",
                     "#undef LEAVE_08000100"}));
}

// Conditional members whose failed condition takes their one cycle join the pending count and
// stand on one line after their condition; a multiply keeps its block for its temporary; a
// conditional literal load, which takes more cycles when it runs, keeps its else branch; and the
// pending count is added before the next member that reads it.
TEST(CodegenGolden, RunFoldsConstantCycles) {
    const uint8_t image[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
    CodegenCtx ctx = ctx_for(0x08000100, 0x08000110, false);
    ctx.literal_image = image;
    ctx.literal_base = 0x08000100;
    ctx.literal_size = sizeof image;
    const std::vector<armv4t::Instr> run = {
        ArmDecoder::decode(0x12800001u, 0x08000100u),  // addne r0, r0, #1
        ArmDecoder::decode(0xE0010190u, 0x08000104u),  // mul r1, r0, r1
        ArmDecoder::decode(0x159F2000u, 0x08000108u),  // ldrne r2, [pc, #0]
    };
    EXPECT_EQ(ArmCodegen::emit_run(run, ctx, 0x0800010Cu),
              lines({"#define LEAVE_08000100 g_cpu.R[0] = r0; g_cpu.R[1] = r1; g_cpu.R[2] = r2; PM_RUN_END(_rc)",
                     "    if (PM_RUN_M(16u)) { /* 3 instructions to 0800010C */",
                     "        uint32_t r0 = g_cpu.R[0];",
                     "        uint32_t r1 = g_cpu.R[1];",
                     "        uint32_t r2 = g_cpu.R[2];",
                     "        PmFlags _f = pm_flags_get();",
                     "        uint32_t _rc = 0u;",
                     "        if (pm_cond_f(&_f, 0x1u)) r0 = r0 + 0x00000001u;",
                     "        {",
                     "            _rc += pm_mul_cycles(r1, 1u, 0u);",
                     "            uint32_t _r = r0 * r1;",
                     "            r1 = _r;",
                     "        }",
                     "        _rc += 2u;",
                     "        if (pm_cond_f(&_f, 0x1u)) {",
                     "            r2 = 0x12345678u;",
                     "            _rc += 10u;",
                     "        } else {",
                     "            _rc += 1u;",
                     "        }",
                     "        LEAVE_08000100;",
                     "        goto L_0800010C;",
                     "    }",
                     "#undef LEAVE_08000100"}));
}

// Members: data processing that leaves r15 alone, multiplies, transfers without the user bank,
// branches, calls, BX and block loads of r15 (the last three end the run); never another write
// of r15 or a status transfer.
TEST(CodegenGolden, RunMembers) {
    const CodegenCtx ctx = ctx_for(0x08000100, 0x08000120, false);
    struct {
        uint32_t word;
        bool member;
    } const cases[] = {
        {0xE5910000u, true},   // ldr r0, [r1]
        {0xE92D4010u, true},   // stmdb sp!, {r4, lr}
        {0xE0000291u, true},   // mul r0, r1, r2
        {0xEAFFFFFEu, true},   // b 0x08000100 (to itself)
        {0xEA000000u, true},   // b 0x08000108 (forward)
        {0xEB000000u, true},   // bl 0x08000108
        {0xE12FFF1Eu, true},   // bx lr
        {0xE8BD8000u, true},   // ldmia sp!, {pc}
        {0xE591F000u, false},  // ldr pc, [r1]
        {0xE8D00003u, false},  // ldmia r0, {r0, r1}^
        {0xE08FF001u, false},  // add pc, pc, r1
        {0xE1B0F00Eu, false},  // movs pc, lr
        {0xE10F0000u, false},  // mrs r0, cpsr
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArmCodegen::run_member(ArmDecoder::decode(c.word, 0x08000100u), ctx), c.member) << std::hex << c.word;
    EXPECT_TRUE(ArmCodegen::run_member(ThumbDecoder::decode(0xF000, 0x08000100u), ctx));  // BL, first half
    // Inside the BIOS, whose frames latch the opcode BIOS reads answer with, transfers out keep
    // their frames.
    const CodegenCtx bios = ctx_for(0x00000100, 0x00000120, false);
    EXPECT_FALSE(ArmCodegen::run_member(ArmDecoder::decode(0xE12FFF1Eu, 0x00000100u), bios));  // bx lr
    EXPECT_TRUE(ArmCodegen::run_member(ArmDecoder::decode(0xE5910000u, 0x00000100u), bios));   // ldr r0, [r1]
    // An idle loop's back edge stays out of runs.
    std::unordered_set<uint32_t> idle{0x08000100u};
    CodegenCtx with_idle = ctx;
    with_idle.idle_sites = &idle;
    EXPECT_FALSE(ArmCodegen::run_member(ArmDecoder::decode(0xEAFFFFFEu, 0x08000100u), with_idle));
}

struct Case {
    const char* what;
    uint32_t word;
    bool thumb;
    uint32_t pc;
    std::vector<const char*> present;
    std::vector<const char*> absent;
};

class CodegenCases : public ::testing::TestWithParam<Case> {};

TEST_P(CodegenCases, Text) {
    const Case& c = GetParam();
    auto in = c.thumb ? ThumbDecoder::decode(static_cast<uint16_t>(c.word), c.pc) : ArmDecoder::decode(c.word, c.pc);
    std::unordered_map<uint64_t, std::string> names{{(0x08000200ull << 1) | 0, "gf_afunc_08000200"}};
    CodegenCtx ctx = ctx_for(0x08000100, 0x08000180, c.thumb);
    ctx.known_functions = &names;
    const std::string text = ArmCodegen::emit_instr(in, ctx, nullptr);
    for (const char* p : c.present) EXPECT_NE(text.find(p), std::string::npos) << c.what << ": " << p << "\n" << text;
    for (const char* p : c.absent) EXPECT_EQ(text.find(p), std::string::npos) << c.what << ": " << p << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CodegenCases,
    ::testing::Values(
        Case{"swi charges no cycles here",
             0xEF000006u,
             false,
             0x08000120,
             {"    g_cpu.R[15] = 0x08000124u;\n    PELMARINE_TAIL_SWI(0x00000006u);\n"},
             {"uint32_t _c", "PM_T"}},
        Case{"bl to own return address",
             0xEBFFFFFFu,
             false,
             0x08000120,
             {"    g_cpu.R[14] = 0x08000124u;\n    g_cpu.R[15] = 0x08000124u;\n    PM_T(08000124, 3u);\n"},
             {"pm_call_push"}},
        Case{"bl to known routine",
             0xEB000036u,
             false,
             0x08000120,
             {"pm_call_push(0x08000124u);\n    pm_tick(3u);\n    gf_afunc_08000200();\n    "
              "PM_RET_CHECK(0x08000124u);\n"},
             {"PM_T"}},
        Case{"conditional bl charges nothing more after the call",
             0x0B000036u,
             false,
             0x08000120,
             {"    pm_tick(_c);\n        gf_afunc_08000200();\n        PM_RET_CHECK(0x08000124u);\n        _c = 0u;\n  "
              "  }\n    PM_T(08000124, _c); }\n"},
             {}},
        Case{"backward branch becomes goto",
             0xEAFFFFF4u,
             false,
             0x08000128,
             {"runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000128u, 0x08000100u, 0u, 0u);\n    "
              "pm_tick_at(0x08000100u, 3u);\n    goto L_08000100;\n"},
             {"runtime_idle_backedge", "PM_T"}},
        Case{"forward branch inside routine leaves it",
             0xEA000002u,
             false,
             0x08000100,
             {"PELMARINE_TAIL_DISPATCH(0x08000110u);"},
             {"goto"}},
        Case{"branch to itself at the entry stays in the routine",
             0xEAFFFFFEu,
             false,
             0x08000100,
             {"    pm_tick_at(0x08000100u, 3u);\n    goto L_08000100;\n"},
             {"return;", "PELMARINE_TAIL_DISPATCH"}},
        Case{"branch to itself elsewhere stays in the routine",
             0xEAFFFFFEu,
             false,
             0x08000104,
             {"    pm_tick_at(0x08000104u, 3u);\n    goto L_08000104;\n"},
             {"return;", "PELMARINE_TAIL_DISPATCH"}},
        Case{"bx lr checks the call-return stack",
             0xE12FFF1Eu,
             false,
             0x08000100,
             {"if (pm_call_return(g_cpu.R[15])) return;\n    PELMARINE_TAIL_DISPATCH_WITH_EXCHANGE(_t);"},
             {}},
        Case{"bx r3 without return flag", 0xE12FFF13u, false, 0x08000100, {"_t = g_cpu.R[3];"}, {"pm_call_return"}},
        Case{"mov pc, lr checks the stack",
             0xE1A0F00Eu,
             false,
             0x08000100,
             {"pm_tick(3u);", "uint32_t _pc = _r & ~3u;",
              "if (pm_call_return(_pc)) return;\n    PELMARINE_TAIL_DISPATCH(_pc);"},
             {}},
        Case{"movs pc, lr is an exception return in privileged modes",
             0xE1B0F00Eu,
             false,
             0x08000100,
             {"    if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {\n        pm_tick(3u);\n     "
              "   runtime_exception_return(_r);\n        return;\n    }\n    pm_flags_nz(_r);\n"},
             {}},
        Case{"register-shifted operand reads pc as +12",
             0xE08F031Fu,
             false,
             0x08000100,
             {"uint32_t _o = pm_lsl_reg(0x0800010Cu, g_cpu.R[3] & 0xFFu, &_co);", "g_cpu.R[0] = 0x0800010Cu + _o;",
              "PM_T(08000104, 2u);"},
             {}},
        Case{"rotated immediate passes its carry",
             0xE3B004FFu,
             false,
             0x08000100,
             {"g_cpu.R[0] = pm_logic_s(0xFF000000u, 1u);"},
             {}},
        Case{"unrotated immediate keeps C", 0xE3B000FFu, false, 0x08000100, {"g_cpu.R[0] = pm_nz_s(0x000000FFu);"}, {}},
        Case{"thumb add to pc is word aligned",
             0xA001,
             true,
             0x08000102,
             {"g_cpu.R[0] = 0x08000104u + 0x00000004u;"},
             {}},
        Case{"thumb pc-relative load aligns the base",
             0x4801,
             true,
             0x08000102,
             {"g_cpu.R[0] = pm_ldr(0x08000108u);", "PM_T(08000104, 10u);"},
             {}},
        Case{"thumb pop pc consults the stack",
             0xBD10,
             true,
             0x08000100,
             {"uint32_t _c = 4u + pm_block_cycles(_a, 2u);", "uint32_t _pc = pm_rd32((_a + 4u) & ~3u);",
              "g_cpu.R[13] = _fb;\n    pm_tick(_c);\n    if (pm_call_return(g_cpu.R[15])) return;\n    "
              "PELMARINE_TAIL_DISPATCH(g_cpu.R[15]);\n"},
             {}},
        Case{"ldm through another base does not consult the stack",
             0xE8908001u,
             false,
             0x08000100,
             {"PELMARINE_TAIL_DISPATCH(g_cpu.R[15]);"},
             {"pm_call_return"}},
        Case{"stmia with base listed second stores final base",
             0xE8A10003u,
             false,
             0x08000100,
             {"pm_str(0x08000100u, (_a + 4u) & ~3u, _fb);"},
             {}},
        Case{"stmia with base listed first stores old base",
             0xE8A00003u,
             false,
             0x08000100,
             {"pm_str(0x08000100u, _a & ~3u, g_cpu.R[0]);"},
             {"_fb);"}},
        Case{"ldm with base listed keeps the loaded value", 0xE8B00003u, false, 0x08000100, {}, {"g_cpu.R[0] = _fb;"}},
        Case{"thumb push of lr",
             0xB500,
             true,
             0x08000100,
             {"uint32_t _a = _b - 4u;", "pm_str(0x08000100u, _a & ~3u, g_cpu.R[14]);", "g_cpu.R[13] = _fb;"},
             {}},
        Case{"empty list load",
             0xE8900000u,
             false,
             0x08000100,
             {"uint32_t _a = _b;\n    uint32_t _c = 4u + pm_mem_cycles(_a, 4u, 0u);"},
             {"_fb"}},
        Case{"store of pc writes pc+12", 0xE580F000u, false, 0x08000100, {"pm_str(0x08000100u, _a, 0x0800010Cu);"}, {}},
        Case{"strh leaves the address to the bus",
             0xE1C010B0u,
             false,
             0x08000100,
             {"pm_strh(0x08000100u, _a, g_cpu.R[1]);"},
             {}},
        Case{"ldr pc dispatches without the stack",
             0xE591F000u,
             false,
             0x08000100,
             {"uint32_t _a = g_cpu.R[1];\n    uint32_t _c = 4u + pm_mem_cycles(_a, 4u, 0u);",
              "uint32_t _pc = pm_ldr(_a) & ~1u;\n    g_cpu.R[15] = _pc;\n    pm_tick(_c);\n    "
              "PELMARINE_TAIL_DISPATCH(_pc);"},
             {"pm_call_return"}},
        Case{"umlals flags from the sum",
             0xE0B12394u,
             false,
             0x08000100,
             {"runtime_mul_cycles(g_cpu.R[3], 0u, 2u);", "_p += ((uint64_t)g_cpu.R[1] << 32) | g_cpu.R[2];",
              "pm_flags_long(_p);"},
             {}},
        Case{"thumb mul uses the destination as multiplier",
             0x4348,
             true,
             0x08000100,
             {"runtime_mul_cycles(g_cpu.R[0], 1u, 0u);", "uint32_t _r = g_cpu.R[0] * g_cpu.R[1];", "pm_flags_nz(_r);"},
             {}},
        Case{"thumb bl second half",
             0xF800,
             true,
             0x08000102,
             {"uint32_t _t = (g_cpu.R[14] + 0x00000000u) & ~1u;\n    g_cpu.R[14] = 0x08000105u;",
              "pm_call_push(0x08000104u);", "runtime_dispatch(_t);\n    PM_RET_CHECK(0x08000104u);"},
             {"PM_T"}},
        Case{"msr of the flags field", 0xE128F000u, false, 0x08000100, {"runtime_msr_cpsr(g_cpu.R[0], 8u);"}, {}},
        Case{"ldm with pc and S: base first, then the exception return",
             0xE8FD8001u,
             false,
             0x08000100,
             {"    uint32_t _pc = pm_rd32((_a + 4u) & ~3u);\n    g_cpu.R[13] = _fb;\n"
              "    if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) { pm_tick(_c); "
              "runtime_exception_return(_pc & ~1u); return; }\n    g_cpu.R[15] = _pc & ~1u;\n    pm_tick(_c);\n"},
             {"runtime_write_user_reg"}},
        Case{"user-bank store",
             0xE94D6000u,
             false,
             0x08000100,
             {"pm_str(0x08000100u, _a & ~3u, runtime_read_user_reg(13u));",
              "pm_str(0x08000100u, (_a + 4u) & ~3u, runtime_read_user_reg(14u));"},
             {"_fb"}},
        Case{"user-bank load",
             0xE8DD6000u,
             false,
             0x08000100,
             {"runtime_write_user_reg(13u, pm_rd32(_a & ~3u));"},
             {"PELMARINE_TAIL_DISPATCH"}},
        Case{"cmp with rd r15 restores the cpsr in privileged modes",
             0xE15FF000u,
             false,
             0x08000100,
             {"(void)pm_sub_s(0x08000108u, g_cpu.R[0]);",
              "    if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {\n        "
              "runtime_restore_cpsr_from_spsr();\n    }\n"},
             {"g_cpu.R[15] = _r"}},
        Case{"swp reads before writing",
             0xE1012092u,
             false,
             0x08000100,
             {"PM_T(08000104, 3u);",
              "uint32_t _o = pm_ldr(_a);\n    pm_str(0x08000100u, _a & ~3u, g_cpu.R[2]);\n    g_cpu.R[2] = _o;"},
             {"mem_cycles"}}));

// ---- Routine emitter

std::vector<uint8_t> thumb_image(std::initializer_list<uint16_t> hws) {
    std::vector<uint8_t> v;
    for (uint16_t h : hws) {
        v.push_back(static_cast<uint8_t>(h));
        v.push_back(static_cast<uint8_t>(h >> 8));
    }
    return v;
}

std::vector<uint8_t> arm_image(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> v;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return v;
}

Function make_fn(uint32_t entry, uint32_t end, CpuMode mode) {
    Function f;
    f.entry = entry;
    f.source = entry;
    f.end = end;
    f.mode = mode;
    return f;
}

std::string emit(const Function& f, const std::vector<uint8_t>& img, uint32_t base,
                 const std::unordered_set<uint64_t>* hooked = nullptr) {
    return pelmarine::emit_function_body_str(f, img.data(), img.size(), base, {}, nullptr, hooked);
}

TEST(RoutineEmitter, ResumeSwitchAndLabels) {
    // Thumb MOV r0, #1; ADD r0, #2 at 0x08000274 with a resume point at the second. The routine is
    // the switch's body and the resume point's label is its case; labels lie outside every
    // instruction's block, so the switch jumps over no declaration. The two make a straight-line
    // run, which jumps on to the fall-through; a resume enters the per-instruction forms, whose
    // frame line carries the instruction's text after its address.
    auto img = thumb_image({0x2001, 0x3002});
    Function f = make_fn(0x08000274, 0x08000278, CpuMode::Thumb);
    f.resume_points = {0x08000276};
    const std::string text = emit(f, img, 0x08000274);
    CodegenCtx ctx = ctx_for(0x08000274, 0x08000278, true);
    std::unordered_set<uint32_t> none;
    ctx.idle_sites = &none;
    auto i0 = ThumbDecoder::decode(0x2001, 0x08000274);
    auto i1 = ThumbDecoder::decode(0x3002, 0x08000276);
    const std::string expected =
        lines({"    PM_RESUME_SWITCH(1) {", "    PM_RESUME_ENTRY:", "    PM_ENTRY(08000274);"}) + "    /* " +
        armv4t::format_ir(i0) + " */\n" + ArmCodegen::emit_run({i0, i1}, ctx, 0x08000278) +
        ArmCodegen::emit_instr(i0, ctx, nullptr) +
        lines({"    PM_J(08000276); /* adds r0,r0,#0x2 */", "    g_cpu.R[0] = pm_add_s(g_cpu.R[0], 0x00000002u);",
               "    PM_T(08000278, 1u);", "L_08000278:", "    PM_FALL(08000278); /* fall-through */", "    }"});
    EXPECT_EQ(text, expected);

    f.resume_points.clear();
    const std::string plain = emit(f, img, 0x08000274);
    EXPECT_EQ(plain.find("g_runtime_resume_pc"), std::string::npos);
    EXPECT_EQ(plain.find("L_08000276"), std::string::npos);
}

// A routine with nothing translatable at its entry (an undefined word, data) hands the entry to
// the interpreter instead of falling through to itself.
TEST(RoutineEmitter, EmptyRoutineHandsItsEntryToTheInterpreterAndModCheckByKey) {
    auto img = arm_image({0xE1A00000u});
    Function f = make_fn(0x08000000, 0x08000000, CpuMode::Arm);
    EXPECT_EQ(emit(f, img, 0x08000000),
              lines({"    PM_ENTRY(08000000);", "    /* nothing translatable at the entry: the interpreter runs it */",
                     "    g_cpu.R[15] = 0x08000000u;", "    (void)runtime_bridge_interpret(0x08000000u, 0u, 0u, 0u);",
                     "    return;"}));
    std::unordered_set<uint64_t> hooked{0x08000000ull * 2};
    EXPECT_NE(
        emit(f, img, 0x08000000, &hooked).find("    if (gba_mod_function_entry(0x08000000u, 0u, &g_cpu)) return;\n"),
        std::string::npos);
    Function t = make_fn(0x08000000, 0x08000000, CpuMode::Thumb);
    EXPECT_EQ(emit(t, img, 0x08000000, &hooked).find("gba_mod_function_entry"), std::string::npos);
    hooked.insert(0x08000000ull * 2 + 1);
    EXPECT_NE(emit(t, img, 0x08000000, &hooked).find("(0x08000000u, 1u, &g_cpu)"), std::string::npos);
}

TEST(RoutineEmitter, CutAtImageEnd) {
    auto img = thumb_image({0x2001});
    Function f = make_fn(0x08000000, 0x08000008, CpuMode::Thumb);
    const std::string text = emit(f, img, 0x08000000);
    EXPECT_NE(text.find("PM_I(08000000); /* movs r0,#0x1 */"), std::string::npos);
    EXPECT_EQ(text.find("(08000002);"), std::string::npos);  // no frame of a second instruction
    EXPECT_NE(text.find("    PM_FALL(08000008); /* fall-through */"), std::string::npos);
}

struct AnalysisCase {
    const char* what;
    std::vector<uint16_t> code;  // Thumb, at 0x08000100; one halfword before it at 0x080000FE
    uint32_t site;
    const char* needle;
    bool present;
};

class EmitterAnalysis : public ::testing::TestWithParam<AnalysisCase> {};

// The address a line of a routine's text belongs to: a run's head comment ("/* <address> ") or an
// instruction's frame or label (0: a line of the instruction before; 1: the fall-through tail).
uint32_t line_address(const std::string& line, bool* label) {
    *label = line.rfind("L_", 0) == 0 || line.rfind("I_", 0) == 0 || line.rfind("PM_L(", 0) == 0;
    if (line.rfind("L_", 0) == 0 || line.rfind("I_", 0) == 0) return std::strtoul(line.c_str() + 2, nullptr, 16);
    if (line.find("PM_FALL(") != std::string::npos) return 1;
    for (const char* form : {"    /* ", "    PM_I(", "    PM_J(", "    PM_IB(", "    PM_NV(", "PM_L("}) {
        const std::string f = form;
        if (line.rfind(f, 0) != 0 || line.size() < f.size() + 9) continue;
        char* end = nullptr;
        const uint32_t a = static_cast<uint32_t>(std::strtoul(line.c_str() + f.size(), &end, 16));
        if (end == line.c_str() + f.size() + 8) return a;
    }
    return 0;
}

// The text of the instruction at pc: from its run's head comment or its frame (not its label) to
// the first line of another instruction.
std::string instruction_text(const std::string& text, uint32_t pc) {
    std::string block;
    bool in = false;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at) + 1;
        const std::string line = text.substr(at, end - at);
        at = end;
        bool label = false;
        const uint32_t a = line_address(line, &label);
        if (in && a != 0 && a != pc) break;
        if (!in && a == pc && !label) in = true;
        if (in) block += line;
    }
    return block;
}

TEST_P(EmitterAnalysis, Text) {
    const AnalysisCase& c = GetParam();
    std::vector<uint8_t> img;
    for (uint16_t h : c.code) {
        img.push_back(static_cast<uint8_t>(h));
        img.push_back(static_cast<uint8_t>(h >> 8));
    }
    Function f = make_fn(0x08000100, 0x08000100 + 2 * static_cast<uint32_t>(c.code.size() - 1), CpuMode::Thumb);
    const std::string text = emit(f, img, 0x080000FE);
    const std::string block = instruction_text(text, c.site);
    ASSERT_FALSE(block.empty()) << c.what;
    EXPECT_EQ(block.find(c.needle) != std::string::npos, c.present) << c.what << "\n" << block;
}

constexpr uint16_t kNop = 0x46C0;      // MOV r8, r8
constexpr uint16_t kMovR3Lr = 0x4673;  // MOV r3, lr
constexpr uint16_t kBxR3 = 0x4718;
constexpr uint16_t kBlHi = 0xF000, kBlLo = 0xF800;
const char* kCheck = "if (pm_call_return(g_cpu.R[15])) return;";

INSTANTIATE_TEST_SUITE_P(
    Cases, EmitterAnalysis,
    ::testing::Values(
        AnalysisCase{"mov r3, lr then bx r3", {kNop, kMovR3Lr, kBxR3}, 0x08000102, kCheck, true},
        AnalysisCase{"mov r3, lr, call, bx r3", {kNop, kMovR3Lr, kBlHi, kBlLo, kBxR3}, 0x08000106, kCheck, true},
        AnalysisCase{"call, mov r3, lr, bx r3", {kNop, kBlHi, kBlLo, kMovR3Lr, kBxR3}, 0x08000106, kCheck, false},
        AnalysisCase{"r3 overwritten", {kNop, kMovR3Lr, 0x2300, kBxR3}, 0x08000104, kCheck, false},
        AnalysisCase{"pop r3 then bx r3", {kNop, 0xBC08, kBxR3}, 0x08000102, kCheck, true},
        AnalysisCase{"pop r3, nop, bx r3", {kNop, 0xBC08, kNop, kBxR3}, 0x08000104, kCheck, false},
        AnalysisCase{"pop before the entry", {0xBC08, kBxR3}, 0x08000100, kCheck, true},
        AnalysisCase{"polling loop is idle",
                     {kNop, 0x6808, 0x2800, 0xD0FC},
                     0x08000104,
                     "runtime_idle_backedge(0x08000100u);",
                     true},
        AnalysisCase{"loop with a store is not idle",
                     {kNop, 0x6008, 0x2800, 0xD0FC},
                     0x08000104,
                     "runtime_idle_backedge",
                     false},
        AnalysisCase{"back edge target gets a label", {kNop, 0x6808, 0x2800, 0xD0FC}, 0x08000100, "L_08000100", false},
        AnalysisCase{
            "branch to itself is idle", {kNop, kNop, 0xE7FE}, 0x08000102, "runtime_idle_backedge(0x08000102u);", true},
        AnalysisCase{"branch to itself at the entry stays in the routine",
                     {kNop, 0xE7FE},
                     0x08000100,
                     "goto L_08000100;",
                     true}));

TEST(RoutineEmitter, BackEdgeTargetLabel) {
    auto img = thumb_image({0x6808, 0x2800, 0xD0FC});
    Function f = make_fn(0x08000100, 0x08000106, CpuMode::Thumb);
    const std::string text = emit(f, img, 0x08000100);
    EXPECT_NE(text.find("L_08000100:\n    /* 08000100 "), std::string::npos);
    EXPECT_NE(text.find("goto L_08000100;"), std::string::npos);
    // A forward branch inside the routine gets no label (the run of the two nops ends on one).
    auto img2 = thumb_image({0xE000, kNop, kNop});
    Function g = make_fn(0x08000100, 0x08000106, CpuMode::Thumb);
    const std::string forward = emit(g, img2, 0x08000100);
    EXPECT_EQ(forward.find("\nL_08000104"), std::string::npos);
    EXPECT_EQ(forward.find("\nL_"), forward.find("\nL_08000106:"));
}

}  // namespace

namespace {

// The fall-through tail is left out after an instruction that never reaches the next address.
TEST(RoutineEmitter, FallThroughOnlyWhenReachable) {
    struct Case {
        const char* what;
        uint32_t last;
        bool tail;
    } cases[] = {
        {"b", 0xEA000010u, false},           {"bx lr", 0xE12FFF1Eu, false},     {"mov pc, lr", 0xE1A0F00Eu, false},
        {"pop with pc", 0xE8BD8000u, false}, {"bne", 0x1A000010u, true},        {"bl", 0xEB000010u, true},
        {"cmp pc", 0xE15F0000u, true},       {"mov r0, r1", 0xE1A00001u, true},
    };
    for (const Case& c : cases) {
        auto img = arm_image({0xE1A00000u, c.last});
        Function f = make_fn(0x08000000, 0x08000008, CpuMode::Arm);
        EXPECT_EQ(emit(f, img, 0x08000000).find("PM_FALL(08000008)") != std::string::npos, c.tail) << c.what;
    }
}

}  // namespace

namespace {

// A loop of two runs around an instruction that reads g_cpu (mrs): the second run's branch back
// hands over to the first run's start inside the fast forms while the budget covers its first
// stretch, storing only what it wrote and the first run does not hold (r3, r13 and the flags) and
// loading only what the first run holds and it does not (r0); the first run's ways out then also
// write back r2, which the second run wrote and left in the routine's locals. Both runs use the
// routine's locals.
TEST(RoutineEmitter, RunsHandOverWithTheRegistersInLocals) {
    auto img = arm_image({
        0xE0800002u,  // 08000000 add r0, r0, r2
        0xE3800001u,  // 08000004 orr r0, r0, #1
        0xE10FC000u,  // 08000008 mrs r12, cpsr
        0xE0822001u,  // 0800000C add r2, r2, r1
        0xE002200Cu,  // 08000010 and r2, r2, r12
        0xE5AD2000u,  // 08000014 str r2, [sp]!
        0xE2533001u,  // 08000018 subs r3, r3, #1
        0x1AFFFFF7u,  // 0800001C bne 0x08000000
    });
    Function f = make_fn(0x08000000, 0x08000020, CpuMode::Arm);
    const std::string text = emit(f, img, 0x08000000);
    EXPECT_EQ(text.find("    uint32_t r0, r1, r2, r3, r12, r13, _rc;\n    int64_t _bud;\n    PmFlags _f;\n"), 0u)
        << text;
    EXPECT_NE(text.find("#define LEAVE_08000000 g_cpu.R[0] = r0; g_cpu.R[2] = r2; PM_RUN_END(_rc)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("        r0 = g_cpu.R[0];\n        r2 = g_cpu.R[2];\n        _rc = 0u;\n"
                        "        _bud = PM_RUN_BUDGET;\n    R_08000000:\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(lines({"    W_0800000C_08000000:", "        if (_rc + 2u < _bud) {",
                               "            g_cpu.R[3] = r3; g_cpu.R[13] = r13; pm_flags_put(&_f, 0xF0000000u); r0 = "
                               "g_cpu.R[0];",
                               "            goto R_08000000;", "        }", "        LEAVE_0800000C;",
                               "        goto L_08000000;"})),
              std::string::npos)
        << text;
    // The first run alone in its routine keeps its own locals.
    Function g = make_fn(0x08000000, 0x08000008, CpuMode::Arm);
    const std::string alone = emit(g, img, 0x08000000);
    EXPECT_EQ(alone.find("_rc;\n"), std::string::npos);
    EXPECT_NE(alone.find("        uint32_t r0 = g_cpu.R[0];\n"), std::string::npos);
}

}  // namespace

namespace {

// A routine that runs on into the next one (a Thumb call's return point is a routine of its own)
// ends in a sibling call of it by name when it is translated here, as a branch to it does, and
// in a tail dispatch when it is not (work RAM, another mode, nothing there).
TEST(RoutineEmitter, FallThroughCallsTheNextRoutineByName) {
    auto img = thumb_image({0x2001, 0x3002});
    Function f = make_fn(0x08000100, 0x08000104, CpuMode::Thumb);
    const std::unordered_map<uint64_t, std::string> names = {{0x08000104ull * 2 + 1, "gf_tfunc_08000104"},
                                                             {0x08000104ull * 2, "gf_afunc_08000104"}};
    const std::string text =
        pelmarine::emit_function_body_str(f, img.data(), img.size(), 0x08000100, names, nullptr, nullptr);
    EXPECT_NE(
        text.find("    g_cpu.R[15] = 0x08000104u;\n    PELMARINE_TAIL_CALL(gf_tfunc_08000104); /* fall-through */\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("PM_FALL"), std::string::npos);
    const std::unordered_map<uint64_t, std::string> arm_only = {{0x08000104ull * 2, "gf_afunc_08000104"}};
    EXPECT_NE(pelmarine::emit_function_body_str(f, img.data(), img.size(), 0x08000100, arm_only, nullptr, nullptr)
                  .find("    PM_FALL(08000104); /* fall-through */\n"),
              std::string::npos);
}

}  // namespace
