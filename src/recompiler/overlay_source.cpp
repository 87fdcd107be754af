#include "recompiler/overlay_source.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "recompiler/function_finder.h"
#include "recompiler/routine_emitter.h"
#include "runtime/overlay_abi.h"

namespace pelmarine {

namespace {

// The lines before the function's opening line; %s holds the entry line.
constexpr const char* kUnitHead =
    "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n"
    "// function 0x%08X mode=%s end=0x%08X\n"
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
    "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n"
    "OVL_EXPORT uint64_t overlay_interface(void) { return PELMARINE_OVERLAY_INTERFACE; }\n"
    "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n"
    "\n"
    "OVL_EXPORT void func_%08X(void) {\n";

const Function* find_entry(const FunctionFinder& finder, uint32_t pc, bool thumb) {
    const CpuMode want = thumb ? CpuMode::Thumb : CpuMode::Arm;
    for (const Function& fn : finder.functions) {
        if (fn.entry == pc && fn.mode == want) return &fn;
    }
    return nullptr;
}

}  // namespace

std::string emit_overlay_c(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base,
                           uint32_t* end_out) {
    FunctionFinder finder(image, size, base);
    FunctionSeed seed;
    seed.address = pc;
    seed.mode = thumb ? CpuMode::Thumb : CpuMode::Arm;
    finder.add_seed(seed);
    finder.run(256);
    const Function* fn = find_entry(finder, pc, thumb);
    if (!fn) return {};

    const std::unordered_map<uint64_t, std::string> no_names;
    const std::unordered_set<uint64_t> hooked{seed_key(pc, seed.mode)};
    char head[1024];
    std::snprintf(head, sizeof head, kUnitHead, pc, thumb ? "thumb" : "arm", fn->end, PELMARINE_OVERLAY_ABI_VERSION,
                  pc);
    std::string unit = head;
    unit += emit_function_body_str(*fn, image, size, base, no_names, nullptr, &hooked);
    unit += "}\n";
    if (end_out) *end_out = fn->end;
    return unit;
}

}  // namespace pelmarine
