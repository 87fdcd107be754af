// Function discovery: seeds from code the game copies to work RAM and from pointer tables of code
// addresses found in the image.
#include <unordered_set>
#include <utility>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/instr.h"
#include "recompiler/function_finder.h"

namespace pelmarine {

using armv4t::Instr;
using armv4t::IrOp;

std::vector<FunctionSeed> FunctionFinder::collect_code_copy_seeds() const {
    std::unordered_set<uint64_t> keys;
    for (const FunctionSeed& s : seeds) keys.insert(seed_key(s.address, s.mode));
    std::vector<FunctionSeed> out;
    auto consider = [&](uint32_t cand, CpuMode m, const CodeCopy& c) {
        if (!looks_like_code(cand, m, true)) return;
        if (!keys.insert(seed_key(cand, m)).second) return;
        out.push_back({cand, m, "", cand + (c.source_address - c.run_address), true, false});
    };
    for (const CodeCopy& c : code_copies) {
        bool has_arm = false;
        bool has_thumb = false;
        for (const FunctionSeed& s : seeds) {
            if (s.address >= c.run_address && s.address - c.run_address < c.size) {
                if (s.mode == CpuMode::Thumb) has_thumb = true;
                else has_arm = true;
            }
        }
        const uint64_t limit = static_cast<uint64_t>(c.run_address) + c.size;
        if (has_arm) {
            for (uint64_t j = (static_cast<uint64_t>(c.run_address) + 3) & ~3ull; j + 4 <= limit; j += 4) {
                const uint32_t ja = static_cast<uint32_t>(j);
                if (!can_read_at(ja, 4)) break;
                Instr in = armv4t::ArmDecoder::decode(read_u32(ja), ja);
                if (in.op == IrOp::STM && !in.block.load && in.block.writeback && in.block.rn == 13 && in.block.pre &&
                    !in.block.up && in.block.regs != 0) {
                    uint32_t cand = ja;
                    if (j >= static_cast<uint64_t>(c.run_address) + 4 && read_u32(ja - 4) == 0xE1A0C00Du) cand = ja - 4;
                    consider(cand, CpuMode::Arm, c);
                }
            }
        }
        if (has_thumb) {
            for (uint64_t i = (static_cast<uint64_t>(c.run_address) + 1) & ~1ull; i + 2 <= limit; i += 2) {
                const uint32_t ia = static_cast<uint32_t>(i);
                if (!can_read_at(ia, 2)) break;
                const uint16_t h = read_u16(ia);
                if ((h & 0xFE00) == 0xB400 && (h & 0x1FF) != 0) consider(ia, CpuMode::Thumb, c);
            }
        }
    }
    return out;
}

void FunctionFinder::harvest_aot_pointer_table(uint32_t start) {
    if (!(code_lo < code_hi) || (start & 3) || start < image_base ||
        static_cast<uint64_t>(start - image_base) >= image_size)
        return;
    if (!examined_pointer_tables.insert(start).second) return;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (w, t)
    for (uint64_t e = start; e < static_cast<uint64_t>(start) + 4096; e += 4) {
        const uint32_t ea = static_cast<uint32_t>(e);
        if (!can_read_at(ea, 4)) break;
        const uint32_t word = read_u32(ea);
        if (!(word & 1) && (word & 2)) break;
        const uint32_t t = word & ~1u;
        if (!(code_lo <= t && t < code_hi)) break;
        pairs.emplace_back(word, t);
    }
    if (pairs.size() < 2) return;
    std::unordered_set<uint32_t> all, thumb_code, thumb_push, arm_prologue;
    for (const auto& [word, t] : pairs) {
        all.insert(t);
        if ((word & 1) && looks_like_code(t, CpuMode::Thumb, true)) thumb_code.insert(t);
        const bool push = can_read_at(t, 2) && (read_u16(t) >> 8) == 0xB5 && looks_like_code(t, CpuMode::Thumb, true);
        if (push) thumb_push.insert(t);
        if (!push && is_arm_func_prologue(t) && looks_like_code(t, CpuMode::Arm, true)) arm_prologue.insert(t);
    }
    const size_t n_all = all.size();
    enum { None, Mixed, AllThumb, AllArm } rule = None;
    if (thumb_code.size() >= 2 && 2 * thumb_code.size() >= n_all) rule = Mixed;
    else if (thumb_push.size() >= 2 && 2 * thumb_push.size() >= n_all && arm_prologue.empty()) rule = AllThumb;
    else if (thumb_push.empty() && arm_prologue.size() >= 2 && 2 * arm_prologue.size() >= n_all) rule = AllArm;
    if (rule == None) return;
    bool any = false;
    for (const auto& [word, t] : pairs) {
        CpuMode m = rule == AllThumb ? CpuMode::Thumb
                    : rule == AllArm ? CpuMode::Arm
                                     : ((word & 1) ? CpuMode::Thumb : CpuMode::Arm);
        if (!looks_like_code(t, m, true)) continue;
        if (m == CpuMode::Arm && !is_arm_func_prologue(t)) continue;
        if (!harvested_keys.insert(seed_key(t, m)).second) continue;
        pointer_table_seeds.push_back({t, m, "", 0, true, false});
        const bool prologue = m == CpuMode::Thumb ? is_thumb_func_prologue(t) : is_arm_func_prologue(t);
        if (prologue) ++stat_table_seeds_with_prologue;
        else ++stat_table_seeds_without_prologue;
        any = true;
    }
    if (any) ++stat_tables_harvested;
}


}  // namespace pelmarine
