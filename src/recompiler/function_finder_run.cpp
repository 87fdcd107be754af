// Function discovery: the driver that runs the worklist of seeds, walks each function and settles
// the results.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "recompiler/function_finder.h"

namespace pelmarine {

void FunctionFinder::run(uint64_t max_functions) {
    struct QueuedSeed {
        FunctionSeed seed;
        bool initial = false;
    };
    std::unordered_set<uint64_t> explicit_keys;
    for (const FunctionSeed& s : seeds) explicit_keys.insert(seed_key(s.address, s.mode));
    const size_t explicit_count = seeds.size();

    std::vector<FunctionSeed> copy_seeds = collect_code_copy_seeds();
    stat_code_copy_seeds = copy_seeds.size();
    seeds.insert(seeds.end(), copy_seeds.begin(), copy_seeds.end());

    for (const FunctionSeed& s : seeds)
        if (addr_in_data_range(s.address)) record_collision(s.address, 0, s.name, "seed");

    std::unordered_map<uint64_t, size_t> first_seed;
    std::unordered_set<uint64_t> seed_keys;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const uint64_t k = seed_key(seeds[i].address, seeds[i].mode);
        first_seed.emplace(k, i);
        seed_keys.insert(k);
    }
    stat_initial_seeds = explicit_count;
    std::unordered_set<uint64_t> queued = seed_keys;
    std::unordered_map<uint64_t, uint8_t> origin;
    std::vector<QueuedSeed> work;
    work.reserve(seeds.size());
    for (size_t i = 0; i < seeds.size(); ++i) {
        const bool initial = i < explicit_count;
        work.push_back({seeds[i], initial});
        origin[seed_key(seeds[i].address, seeds[i].mode)] |= initial ? 1 : 2;
    }
    size_t initial_left = explicit_count;

    size_t pos = 0;
    while (pos < work.size()) {
        if (functions.size() >= max_functions && initial_left == 0) break;
        if (work.size() > 2000000) {
            std::fprintf(stderr,
                         "[finder] WORKLIST BRAKE at %zu (pos=%zu functions=%zu) \xE2\x80\x94 "
                         "halting; discovery is not converging\n",
                         work.size(), pos, functions.size());
            std::fflush(stderr);
            break;
        }
        const QueuedSeed entry = work[pos];
        if (entry.initial && initial_left > 0) --initial_left;
        const uint64_t ekey = seed_key(entry.seed.address, entry.seed.mode);
        bool yield = entry.initial || explicit_keys.count(ekey) != 0;
        if (!yield && functions.size() >= max_functions) {
            ++pos;
            continue;
        }
        std::string name = entry.seed.name;
        uint32_t source = entry.seed.source;
        auto fs = first_seed.find(ekey);
        if (fs != first_seed.end()) {
            const FunctionSeed& first = seeds[fs->second];
            if (!first.name.empty()) name = first.name;
            if (source == 0) source = first.source;
        }
        const size_t before = functions.size();
        discover_one(entry.seed.address, entry.seed.mode, name, source, entry.seed.speculative);
        if (functions.size() != before) {
            const Function& f = functions.back();
            std::vector<QueuedSeed> batch;
            for (uint32_t t : f.targets) {
                const uint64_t k = seed_key(t, f.mode);
                origin[k] |= 2;
                if (!queued.insert(k).second) continue;
                uint32_t src = 0;
                if (f.source != f.entry) {
                    const uint64_t s = static_cast<uint64_t>(t) - f.entry + f.source;
                    const uint64_t s64 = s & 0x1FFFFFFFFull;
                    if (s64 <= 0xFFFFFFFFull && s64 >= image_base && s64 - image_base < image_size)
                        src = static_cast<uint32_t>(s64);
                }
                batch.push_back({{t, f.mode, "", src, entry.seed.speculative, false}, yield});
            }
            for (std::vector<FunctionSeed>* list :
                 {&side_seeds, &literal_pointer_seeds, &pointer_table_seeds}) {
                for (const FunctionSeed& s : *list) {
                    const uint64_t k = seed_key(s.address, s.mode);
                    origin[k] |= 2;
                    if (!queued.insert(k).second) continue;
                    batch.push_back({s, yield});
                }
                list->clear();
            }
            if (yield) initial_left += batch.size();
            if (!seed_keys.count(seed_key(f.entry, f.mode))) origin[seed_key(f.entry, f.mode)] |= 2;
            work.insert(work.begin() + static_cast<std::ptrdiff_t>(pos) + 1, batch.begin(),
                        batch.end());
        }
        ++pos;
    }

    // Exclusions.
    if (!excluded.empty()) {
        const size_t before = functions.size();
        functions.erase(std::remove_if(functions.begin(), functions.end(),
                                       [&](const Function& f) { return excluded.count(f.entry); }),
                        functions.end());
        stat_excluded = before - functions.size();
    }

    std::stable_sort(functions.begin(), functions.end(), [](const Function& x, const Function& y) {
        if (x.entry != y.entry) return x.entry < y.entry;
        return x.mode < y.mode;
    });

    auto key_of = [](const Function& f) { return seed_key(f.entry, f.mode); };
    auto displacement = [](const Function& f) {
        return static_cast<int64_t>(f.source) - static_cast<int64_t>(f.entry);
    };
    const bool any_fold = !fold_keys.empty();

    // Overlap pass.
    for (size_t i = 0; i < functions.size(); ++i) {
        Function& f = functions[i];
        if (any_fold && fold_keys.count(key_of(f))) continue;
        for (size_t j = i + 1; j < functions.size(); ++j) {
            const Function& g = functions[j];
            if (g.mode != f.mode || displacement(g) != displacement(f)) continue;
            if (any_fold && fold_keys.count(key_of(g))) continue;
            if (f.entry < g.entry) f.end = std::min(f.end, g.entry);
            break;
        }
    }

    // Folding.
    if (any_fold) {
        uint64_t folds = 0;
        for (size_t p = 0; p < functions.size(); ++p) {
            Function& pf = functions[p];
            if (!fold_keys.count(key_of(pf))) continue;
            Function* best = nullptr;
            for (size_t h = 0; h < functions.size(); ++h) {
                Function& hf = functions[h];
                if (h == p || fold_keys.count(key_of(hf))) continue;
                if (hf.mode != pf.mode || displacement(hf) != displacement(pf)) continue;
                if (hf.entry < pf.entry && pf.entry < hf.end && (!best || hf.entry > best->entry))
                    best = &hf;
            }
            if (best) {
                best->resume_points.push_back(pf.entry);
                pf.folded = true;
                ++folds;
            }
        }
        uint64_t with_points = 0;
        for (Function& f : functions) {
            std::sort(f.resume_points.begin(), f.resume_points.end());
            f.resume_points.erase(std::unique(f.resume_points.begin(), f.resume_points.end()),
                                  f.resume_points.end());
            if (!f.resume_points.empty() && !f.folded) ++with_points;
        }
        functions.erase(std::remove_if(functions.begin(), functions.end(),
                                       [](const Function& f) { return f.folded; }),
                        functions.end());
        stat_folded = folds;
        stat_functions_with_resume_points = with_points;
    }

    if (all_resume_points) {
        uint64_t with_points = 0;
        for (Function& f : functions) {
            const uint32_t wdt = mode_width(f.mode);
            for (uint64_t p = static_cast<uint64_t>(f.entry) + wdt; p < f.end && p <= 0xFFFFFFFFull;
                 p += wdt)
                f.resume_points.push_back(static_cast<uint32_t>(p));
            std::sort(f.resume_points.begin(), f.resume_points.end());
            f.resume_points.erase(std::unique(f.resume_points.begin(), f.resume_points.end()),
                                  f.resume_points.end());
            if (!f.resume_points.empty()) ++with_points;
        }
        stat_functions_with_resume_points = with_points;
    }

    stat_functions = functions.size();
    stat_arm_functions = stat_thumb_functions = 0;
    stat_from_discovery_only = stat_from_both = stat_from_seeds_only = 0;
    for (const Function& f : functions) {
        if (f.mode == CpuMode::Thumb)
            ++stat_thumb_functions;
        else
            ++stat_arm_functions;
        auto o = origin.find(key_of(f));
        const uint8_t v = o == origin.end() ? 0 : o->second;
        if (v == 2)
            ++stat_from_discovery_only;
        else if (v == 3)
            ++stat_from_both;
        else if (v == 1)
            ++stat_from_seeds_only;
    }
}


}  // namespace pelmarine
