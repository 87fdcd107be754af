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

namespace {

// `initial` marks work that is walked even past the function limit. Findings of such a walk
// inherit it through queue_findings.
struct QueuedSeed {
    FunctionSeed seed;
    bool initial = false;
};

// The worklist of discovery and what it remembers of the seeds.
struct Worklist {
    std::unordered_set<uint64_t> explicit_keys;  // the seeds the owner gave
    size_t explicit_count = 0;
    // Supplies the name and source for later entries with the same key, whichever way they were
    // found.
    std::unordered_map<uint64_t, size_t> first_seed;  // index of the first seed of each key
    std::unordered_set<uint64_t> seed_keys;
    // Starts as a copy of seed_keys and grows with each finding, while seed_keys stays fixed once
    // the worklist is prepared.
    std::unordered_set<uint64_t> queued;
    std::unordered_map<uint64_t, uint8_t> origin;  // bit 0: an initial seed; bit 1: found by discovery
    std::vector<QueuedSeed> work;
    size_t initial_left = 0;  // initial seeds (and what they brought) not yet walked
};

uint64_t key_of(const Function& f) { return seed_key(f.entry, f.mode); }

// Distance from where a function runs to where its bytes are stored: 0 for code run in place,
// 0x05001000 for code at 0x03000000 stored at 0x08001000. Signed 64-bit, because it can be
// negative. Functions are compared for overlap only when it is equal.
int64_t displacement(const Function& f) { return static_cast<int64_t>(f.source) - static_cast<int64_t>(f.entry); }

// The owner's seeds, then those of the code copies, each queued once.
void prepare_worklist(FunctionFinder& finder, Worklist& wl) {
    std::vector<FunctionSeed>& seeds = finder.seeds;
    // Must happen before the copy seeds are appended, so that the keys and the count cover the
    // owner's seeds alone. Afterwards an index below explicit_count means an owner's seed.
    for (const FunctionSeed& s : seeds) wl.explicit_keys.insert(seed_key(s.address, s.mode));
    wl.explicit_count = seeds.size();

    std::vector<FunctionSeed> copy_seeds = finder.collect_code_copy_seeds();
    finder.stat_code_copy_seeds = copy_seeds.size();
    seeds.insert(seeds.end(), copy_seeds.begin(), copy_seeds.end());

    // Only records the collision, with function entry 0 because no function is involved; the seed
    // stays in the worklist.
    for (const FunctionSeed& s : seeds)
        if (finder.addr_in_data_range(s.address)) finder.record_collision(s.address, 0, s.name, "seed");

    for (size_t i = 0; i < seeds.size(); ++i) {
        const uint64_t k = seed_key(seeds[i].address, seeds[i].mode);
        // emplace keeps the index already there, so the first seed of a key wins, and the owner's
        // come before those of the copies.
        wl.first_seed.emplace(k, i);
        wl.seed_keys.insert(k);
    }
    finder.stat_initial_seeds = wl.explicit_count;
    wl.queued = wl.seed_keys;
    wl.work.reserve(seeds.size());
    for (size_t i = 0; i < seeds.size(); ++i) {
        const bool initial = i < wl.explicit_count;
        wl.work.push_back({seeds[i], initial});
        // The bits add up: a key given by the owner and also by a code copy ends as 3, found both
        // ways.
        wl.origin[seed_key(seeds[i].address, seeds[i].mode)] |= initial ? 1 : 2;
    }
    // Counts worklist entries, not distinct keys, to match run_worklist, which subtracts one for
    // each initial entry it takes.
    wl.initial_left = wl.explicit_count;
}

// What the walk of `f` found (its targets and the seeds it left), queued right after the
// seed at `pos` that was walked, so that discovery goes depth first.
void queue_findings(FunctionFinder& finder, Worklist& wl, const Function& f, size_t pos, bool yield, bool speculative) {
    std::vector<QueuedSeed> batch;
    for (uint32_t t : f.targets) {
        const uint64_t k = seed_key(t, f.mode);
        // Marked before the duplicate test, so a seed that is already queued still counts as found
        // by discovery too.
        wl.origin[k] |= 2;
        if (!wl.queued.insert(k).second) continue;
        uint32_t src = 0;
        // A function running from a copy passes its displacement on to its targets: entry
        // 0x03000000 stored at 0x08001000 with target 0x03000040 gives source 0x08001040.
        if (f.source != f.entry) {
            const uint64_t s = static_cast<uint64_t>(t) - f.entry + f.source;
            // Keeping 33 bits makes both a negative result and one past 32 bits exceed 0xFFFFFFFF:
            // -0x10 becomes 0x1FFFFFFF0 and is refused. The source then stays 0, which means it is
            // derived from the code copies.
            const uint64_t s64 = s & 0x1FFFFFFFFull;
            if (s64 <= 0xFFFFFFFFull && s64 >= finder.image_base && s64 - finder.image_base < finder.image_size)
                src = static_cast<uint32_t>(s64);
        }
        batch.push_back({{t, f.mode, "", src, speculative, false}, yield});
    }
    for (std::vector<FunctionSeed>* list :
         {&finder.side_seeds, &finder.literal_pointer_seeds, &finder.pointer_table_seeds}) {
        for (const FunctionSeed& s : *list) {
            const uint64_t k = seed_key(s.address, s.mode);
            wl.origin[k] |= 2;
            if (!wl.queued.insert(k).second) continue;
            batch.push_back({s, yield});
        }
        // Emptied even when the seeds were duplicates, so the next walk's findings are not mixed
        // with these.
        list->clear();
    }
    // Each entry of the batch carries initial = yield, so the count must grow by the same number
    // or run_worklist could stop before they are walked.
    if (yield) wl.initial_left += batch.size();
    if (!wl.seed_keys.count(key_of(f))) wl.origin[key_of(f)] |= 2;
    wl.work.insert(wl.work.begin() + static_cast<std::ptrdiff_t>(pos) + 1, batch.begin(), batch.end());
}

// Walks the queued seeds in order until the worklist is done or the function limit is reached
// (the initial seeds, and what they bring, are walked whatever the limit).
void run_worklist(FunctionFinder& finder, Worklist& wl, uint64_t max_functions) {
    std::vector<Function>& functions = finder.functions;
    size_t pos = 0;
    while (pos < wl.work.size()) {
        // Reaching the limit is not enough to stop: initial entries may still lie further on in
        // the worklist.
        if (functions.size() >= max_functions && wl.initial_left == 0) break;
        // Bounds a discovery that keeps finding new seeds. Functions found so far are kept, and
        // run goes on to settle them.
        if (wl.work.size() > 2000000) {
            std::fprintf(stderr,
                         "[finder] WORKLIST BRAKE at %zu (pos=%zu functions=%zu) \xE2\x80\x94 "
                         "halting; discovery is not converging\n",
                         wl.work.size(), pos, functions.size());
            std::fflush(stderr);
            break;
        }
        // Taken by value, since queue_findings inserts into the worklist and may move its storage
        // while this entry is still in use.
        const QueuedSeed entry = wl.work[pos];
        if (entry.initial && wl.initial_left > 0) --wl.initial_left;
        const uint64_t ekey = seed_key(entry.seed.address, entry.seed.mode);
        // An entry that is not initial itself, such as a code copy's seed, still passes the limit
        // when the owner gave the same address and mode.
        bool yield = entry.initial || wl.explicit_keys.count(ekey) != 0;
        if (!yield && functions.size() >= max_functions) {
            ++pos;
            continue;
        }
        std::string name = entry.seed.name;
        uint32_t source = entry.seed.source;
        // The first seed's name overrides this entry's if it has one, but its source only fills in
        // a missing one.
        auto fs = wl.first_seed.find(ekey);
        if (fs != wl.first_seed.end()) {
            const FunctionSeed& first = finder.seeds[fs->second];
            if (!first.name.empty()) name = first.name;
            if (source == 0) source = first.source;
        }
        // discover_one returns nothing, so growth of the list is the sign that it added a
        // function, which is then the last element.
        const size_t before = functions.size();
        finder.discover_one(entry.seed.address, entry.seed.mode, name, source, entry.seed.speculative);
        if (functions.size() != before)
            queue_findings(finder, wl, functions.back(), pos, yield, entry.seed.speculative);
        ++pos;
    }
}

// Runs after the worklist, so whatever an excluded function led to has already been found and
// stays. Matching is by entry address alone, in either mode.
void drop_excluded(FunctionFinder& finder) {
    if (finder.excluded.empty()) return;
    std::vector<Function>& functions = finder.functions;
    const size_t before = functions.size();
    functions.erase(std::remove_if(functions.begin(), functions.end(),
                                   [&](const Function& f) { return finder.excluded.count(f.entry); }),
                    functions.end());
    finder.stat_excluded = before - functions.size();
}

// A function ends where the next one of its mode and placement begins (fold candidates aside).
void shorten_overlaps(FunctionFinder& finder) {
    // Needs the functions sorted by entry: the first match after f is then its nearest successor,
    // and the inner loop can stop there.
    std::vector<Function>& functions = finder.functions;
    const bool any_fold = !finder.fold_keys.empty();
    for (size_t i = 0; i < functions.size(); ++i) {
        Function& f = functions[i];
        // Fold candidates neither get cut nor cut others. If one shortened the function around it,
        // that function would no longer contain it and the fold could not happen.
        if (any_fold && finder.fold_keys.count(key_of(f))) continue;
        for (size_t j = i + 1; j < functions.size(); ++j) {
            const Function& g = functions[j];
            if (g.mode != f.mode || displacement(g) != displacement(f)) continue;
            if (any_fold && finder.fold_keys.count(key_of(g))) continue;
            // Only ever shortens: a function from 0x100 to 0x180 ends at 0x140 if the next begins
            // there, and keeps 0x180 if the next begins at 0x200. The entry test keeps two
            // functions with one entry from becoming empty.
            if (f.entry < g.entry) f.end = std::min(f.end, g.entry);
            break;
        }
    }
}

// A fold candidate inside another function becomes a resume point of the nearest one that
// contains it, and is no function of its own.
void fold_into_containing(FunctionFinder& finder) {
    std::vector<Function>& functions = finder.functions;
    const auto& fold_keys = finder.fold_keys;
    uint64_t folds = 0;
    for (size_t p = 0; p < functions.size(); ++p) {
        Function& pf = functions[p];
        if (!fold_keys.count(key_of(pf))) continue;
        Function* best = nullptr;
        for (size_t h = 0; h < functions.size(); ++h) {
            Function& hf = functions[h];
            // A candidate is never the container of another, so no resume point lands in a
            // function that is about to be removed.
            if (h == p || fold_keys.count(key_of(hf))) continue;
            if (hf.mode != pf.mode || displacement(hf) != displacement(pf)) continue;
            // The entry itself does not count as inside, and the end is exclusive. Among several
            // containers the highest entry, the closest one before the candidate, wins.
            if (hf.entry < pf.entry && pf.entry < hf.end && (!best || hf.entry > best->entry)) best = &hf;
        }
        // Without a container the candidate stays a function of its own.
        if (best) {
            best->resume_points.push_back(pf.entry);
            pf.folded = true;
            ++folds;
        }
    }
    uint64_t with_points = 0;
    for (Function& f : functions) {
        std::sort(f.resume_points.begin(), f.resume_points.end());
        f.resume_points.erase(std::unique(f.resume_points.begin(), f.resume_points.end()), f.resume_points.end());
        if (!f.resume_points.empty() && !f.folded) ++with_points;
    }
    // Erased only after both loops, because removal shifts the elements that the indices and
    // `best` refer to.
    functions.erase(std::remove_if(functions.begin(), functions.end(), [](const Function& f) { return f.folded; }),
                    functions.end());
    finder.stat_folded = folds;
    finder.stat_functions_with_resume_points = with_points;
}

// Every instruction of every function becomes a resume point.
void resume_everywhere(FunctionFinder& finder) {
    uint64_t with_points = 0;
    for (Function& f : finder.functions) {
        const uint32_t wdt = mode_width(f.mode);
        // The entry is no resume point: Thumb code from 0x100 to 0x108 yields 0x102, 0x104 and
        // 0x106. The 64-bit counter cannot wrap to 0 when a function ends at the top of the
        // address space, which would make the loop endless.
        for (uint64_t p = static_cast<uint64_t>(f.entry) + wdt; p < f.end && p <= 0xFFFFFFFFull; p += wdt)
            f.resume_points.push_back(static_cast<uint32_t>(p));
        // Points left by folding are already in the list, so the duplicates have to go.
        std::sort(f.resume_points.begin(), f.resume_points.end());
        f.resume_points.erase(std::unique(f.resume_points.begin(), f.resume_points.end()), f.resume_points.end());
        if (!f.resume_points.empty()) ++with_points;
    }
    // Replaces the count that folding stored.
    finder.stat_functions_with_resume_points = with_points;
}

void count_functions(FunctionFinder& finder, const std::unordered_map<uint64_t, uint8_t>& origin) {
    finder.stat_functions = finder.functions.size();
    finder.stat_arm_functions = finder.stat_thumb_functions = 0;
    finder.stat_from_discovery_only = finder.stat_from_both = finder.stat_from_seeds_only = 0;
    for (const Function& f : finder.functions) {
        if (f.mode == CpuMode::Thumb) ++finder.stat_thumb_functions;
        else ++finder.stat_arm_functions;
        auto o = origin.find(key_of(f));
        // A key without an origin gives 0 and is counted in none of the three groups.
        const uint8_t v = o == origin.end() ? 0 : o->second;
        if (v == 2) ++finder.stat_from_discovery_only;
        else if (v == 3) ++finder.stat_from_both;
        else if (v == 1) ++finder.stat_from_seeds_only;
    }
}

}  // namespace

// The order of the steps matters: folding tests containment against the shortened ends, and the
// counts come last so that they leave out excluded and folded functions.
void FunctionFinder::run(uint64_t max_functions) {
    Worklist wl;
    prepare_worklist(*this, wl);
    run_worklist(*this, wl, max_functions);
    drop_excluded(*this);
    // Shortening relies on this order. At the same entry ARM comes before Thumb, and full ties
    // keep the order in which they were walked.
    std::stable_sort(functions.begin(), functions.end(), [](const Function& x, const Function& y) {
        if (x.entry != y.entry) return x.entry < y.entry;
        return x.mode < y.mode;
    });
    shorten_overlaps(*this);
    if (!fold_keys.empty()) fold_into_containing(*this);
    if (all_resume_points) resume_everywhere(*this);
    count_functions(*this, wl.origin);
}

}  // namespace pelmarine
