// The routine emitter: prints the C body of one translated guest routine (resume switch, mod
// entry check, entry hook, one labelled and commented block per instruction, fall-through).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "recompiler/function_finder.h"

namespace pelmarine {

// The text between a routine's opening line and its closing brace. `names` maps routine keys
// (entry * 2, +1 for Thumb) to C names; `thumb_alu_imm_sites` and `mod_hooked` may be null.
std::string emit_function_body_str(const Function& fn, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                                   const std::unordered_map<uint64_t, std::string>& names,
                                   const std::unordered_set<uint32_t>* thumb_alu_imm_sites,
                                   const std::unordered_set<uint64_t>* mod_hooked);

// The same text written to `out` with one fwrite; write errors are not reported.
void emit_function_body(FILE* out, const Function& fn, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                        const std::unordered_map<uint64_t, std::string>& names,
                        const std::unordered_set<uint32_t>* thumb_alu_imm_sites,
                        const std::unordered_set<uint64_t>* mod_hooked);

}  // namespace pelmarine
