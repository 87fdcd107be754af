// Function discovery: jump tables. A table the walk found is accepted when its entries lead to
// decodable code inside the image; its cases become seeds and the table a data range.
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recompiler/function_finder.h"
#include "recompiler/function_walk.h"

namespace pelmarine {

namespace {

bool env_jt_report() {
    // The environment is read once, at the first call, so setting the variable later in the run
    // changes nothing. Presence alone switches the report on, even with an empty value.
    static const bool v = std::getenv("PELMARINE_JT_REPORT") != nullptr;
    return v;
}

}  // namespace

// Entries are read from base until the first one that cannot be a case, and only then is the
// number collected judged. Nothing is registered before that verdict, so a rejected table leaves
// no seeds or data range behind.
void FunctionFinder::evaluate_jump_table(Walk& w, uint32_t base, uint32_t entry_size, uint32_t site, bool via_bx,
                                         uint32_t count) {
    if (entry_size != 4) return;
    // The base is recorded before the verdict, so a table that is rejected here is not tried again
    // from another site.
    if (!evaluated_jump_tables.insert(base).second) return;
    const bool bounded = count != 0;
    const uint32_t limit = bounded ? count : 1024;
    std::vector<std::pair<uint32_t, CpuMode>> accepted;
    bool overlap = false;
    for (uint32_t i = 0;; ++i) {
        const uint32_t e = base + 4 * i;
        if (!can_read_at(e, 4)) break;
        if (addr_in_data_range(e)) {
            if (i == 0) overlap = true;
            break;
        }
        const uint32_t word = read_u32(e);
        uint32_t t = 0;
        CpuMode m = w.fn.mode;
        if (via_bx) {
            t = word & ~1u;
            // Bit 0 picks the state, as BX does: 0x08001235 is Thumb code at 0x08001234. With bit
            // 0 clear, bit 1 must be clear too, because ARM code is word aligned, so 0x08001236
            // ends the table.
            m = (word & 1) ? CpuMode::Thumb : CpuMode::Arm;
            if (t == 0 || (!(word & 1) && (word & 2))) break;
        } else {
            t = m == CpuMode::Thumb ? word & ~1u : word & ~3u;
            if (t == 0) break;
        }
        // A case lies in the image or in code copied from it (a table in copied code).
        if (addr_in_data_range(t) || !map_addr_to_source(t, nullptr)) break;
        // Without a known count the decoded code is the main evidence, so a longer run is asked
        // for.
        if (!decodes_run(t, m, bounded ? 1 : 6)) break;
        accepted.emplace_back(t, m);
        if (accepted.size() >= limit) break;
    }
    // A known count must be met in full: 7 good entries of 8 reject the table.
    const bool ok = bounded ? accepted.size() == count : accepted.size() >= 2;
    if (env_jt_report()) {
        std::fprintf(stderr, "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n", base, site,
                     via_bx ? "BX" : "MOVpc", bounded ? "yes" : "no", count, accepted.size(),
                     ok ? "EMIT" : (overlap ? "overlap" : "reject"));
    }
    if (!ok) {
        if (overlap) ++stat_jt_rejected_overlap;
        else if (bounded) ++stat_jt_rejected_bounded;
        else ++stat_jt_rejected_unbounded;
        return;
    }
    // Only accepted entries are covered: 5 cases at 0x08001000 end the range at 0x08001014.
    add_data_range(base, base + 4 * static_cast<uint32_t>(accepted.size()), "auto jump_table");
    for (size_t i = 0; i < accepted.size(); ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "autojt_%08X_%02u", base, static_cast<unsigned>(i));
        side_seeds.push_back({accepted[i].first, accepted[i].second, name, 0, false, false});
        ++stat_jt_cases;
    }
    jump_tables.push_back({base, 4, static_cast<uint32_t>(accepted.size()), site, w.fn.mode, via_bx, bounded});
    ++stat_jt_emitted;
}


}  // namespace pelmarine
