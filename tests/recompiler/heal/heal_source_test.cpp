// The overlay source unit and the compiler processes that build modules from it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "fixture/test_folder.h"
#include "heal_test_util.h"
#include "recompiler/overlay_source.h"
#include "recompiler/overlay_toolchain.h"

namespace {

using namespace heal_test;

using pelmarine::test::read_text;

TEST(OverlaySource, HeaderLinesAreFixedText) {
    const std::vector<uint8_t> rom = rec_test::read_file(rec_test::guest_path("rec_heal", ".gba"));
    const uint32_t mix = heal_symbols().at("heal_mix") & ~1u;
    uint32_t end = 0;
    const std::string unit = pelmarine::emit_overlay_c(mix, true, rom.data(), rom.size(), 0x08000000u, &end);
    ASSERT_FALSE(unit.empty());
    ASSERT_GT(end, mix);
    char line2[80], entry[64];
    std::snprintf(line2, sizeof line2, "// function 0x%08X mode=thumb end=0x%08X\n", mix, end);
    std::snprintf(entry, sizeof entry, "OVL_EXPORT void func_%08X(void) {\n", mix);
    const std::string want = std::string("// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n") + line2 +
                             "#include \"overlay_runtime_arm.h\"\n"
                             "\n"
                             "#ifdef _WIN32\n"
                             "#define OVL_DLLEXPORT __declspec(dllexport)\n"
                             "#else\n"
                             "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n"
                             "#endif\n"
                             "#ifdef __cplusplus\n"
                             "#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n"
                             "#else\n"
                             "#define OVL_EXPORT OVL_DLLEXPORT\n"
                             "#endif\n"
                             "\n"
                             "const GbaOverlayCallbacks* g_ovl = 0;\n"
                             "OVL_EXPORT uint32_t overlay_abi(void) { return 6u; }\n"
                             "OVL_EXPORT uint64_t overlay_interface(void) { return PELMARINE_OVERLAY_INTERFACE; }\n"
                             "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n"
                             "\n" +
                             entry;
    EXPECT_EQ(unit.substr(0, want.size()), want);
    EXPECT_EQ(unit.back(), '\n');
    EXPECT_EQ(unit.substr(unit.size() - 2), "}\n");
    EXPECT_EQ(unit.find('\r'), std::string::npos);
    // The same bytes give the same text.
    EXPECT_EQ(pelmarine::emit_overlay_c(mix, true, rom.data(), rom.size(), 0x08000000u, nullptr), unit);
}

TEST(OverlayToolchain, BackendChoice) {
    struct Case {
        const char* setting;
        pelmarine::HealBackend want;
    };
    // Without a bundled TCC beside the test program, automatic means GCC (g++ is on PATH here).
    const Case cases[] = {{"gcc", pelmarine::HealBackend::Gcc},
                          {"tcc", pelmarine::HealBackend::Tcc},
                          {"auto-no-gcc", pelmarine::HealBackend::Tcc},
                          {"TCC", pelmarine::HealBackend::Gcc},
                          {"", pelmarine::HealBackend::Gcc},
                          {nullptr, pelmarine::HealBackend::Gcc}};
    ASSERT_FALSE(pelmarine::overlay_bundled_tcc_available());
    ASSERT_TRUE(pelmarine::gcc_toolchain_available());
    for (const Case& c : cases) {
        ScopedEnv env{{"PELMARINE_HEAL_BACKEND", c.setting}};
        EXPECT_EQ(pelmarine::choose_heal_backend(), c.want) << (c.setting ? c.setting : "(unset)");
    }
    EXPECT_STREQ(pelmarine::heal_backend_name(pelmarine::HealBackend::Tcc), "tcc");
    EXPECT_STREQ(pelmarine::heal_backend_name(static_cast<pelmarine::HealBackend>(7)), "gcc");
}

TEST(OverlayToolchain, ArgumentVectors) {
    ScopedEnv env{{"PELMARINE_HEAL_TCC", "/opt/my tcc/tcc"},
                  {"PELMARINE_HEAL_CXX", nullptr},
                  {"PELMARINE_HEAL_BACKEND", nullptr}};
    const auto tcc = pelmarine::overlay_compile_argv(pelmarine::HealBackend::Tcc, "/c/x.so.tmp", "/c/x.c");
    ASSERT_GE(tcc.size(), 5u);
    EXPECT_EQ(tcc[0], "/opt/my tcc/tcc");  // one element, unquoted
    EXPECT_EQ(tcc[1], "-shared");
    EXPECT_EQ(tcc[tcc.size() - 3], "-o");
    EXPECT_EQ(tcc[tcc.size() - 2], "/c/x.so.tmp");
    EXPECT_EQ(tcc.back(), "/c/x.c");
    const auto gcc = pelmarine::overlay_compile_argv(pelmarine::HealBackend::Gcc, "/c/x.so.tmp", "/c/x.c");
    const std::vector<std::string> head{"g++",       "-O2",     "-std=gnu++17", "-fno-exceptions",
                                        "-fno-rtti", "-shared", "-fPIC"};
    EXPECT_EQ(std::vector<std::string>(gcc.begin(), gcc.begin() + 7), head);
    const std::vector<std::string> tail{"-o", "/c/x.so.tmp", "-x", "c++", "/c/x.c"};
    EXPECT_EQ(std::vector<std::string>(gcc.end() - 5, gcc.end()), tail);
    for (const std::string& a : gcc) EXPECT_EQ(a.find("export-all-symbols"), std::string::npos);
    // The include folders hold the overlay header.
    const auto flags = pelmarine::overlay_include_flags();
    ASSERT_FALSE(flags.empty());
    EXPECT_TRUE(fs::exists(flags.front().substr(2) + "/overlay_runtime_arm.h")) << flags.front();
}

TEST(OverlayToolchain, CompilerProcesses) {
    TempDir dir;
    const std::string log = dir.path() + "/run.log";
    std::string error;
    // Exit codes come back unchanged; output and errors go to the log; input is empty.
    EXPECT_EQ(pelmarine::run_process({"sh", "-c", "echo out; echo err >&2; cat; exit 3"}, log, 10000, &error), 3);
    EXPECT_EQ(read_text(log), "out\nerr\n");
    EXPECT_EQ(pelmarine::run_process({"true"}, log, 10000, &error), 0);
    EXPECT_EQ(read_text(log), "");
    // Arguments with blanks and quotes reach the program as they are (no shell in between).
    EXPECT_EQ(
        pelmarine::run_process({"sh", "-c", "printf '%s|' \"$@\"", "x", "a b", "\"q\"", "$HOME"}, log, 10000, &error),
        0);
    EXPECT_EQ(read_text(log), "a b|\"q\"|$HOME|");
    error.clear();
    EXPECT_EQ(pelmarine::run_process({dir.path() + "/no-such-compiler"}, log, 10000, &error), -1);
    EXPECT_EQ(error.rfind("posix_spawn(compiler) failed: ", 0), 0u) << error;
    // A compiler that hangs is killed at the limit.
    error.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pelmarine::run_process({"sleep", "30"}, log, 300, &error), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(error, "timed out after 0.3 s");
}

}  // namespace
