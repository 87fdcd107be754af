// Function discovery over one guest code image (ARM and Thumb): starting from seeds, walks each
// function linearly and follows what the code reveals (calls, branches, literal-pool code
// pointers, jump tables, pointer tables). The result feeds the C code generator.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace armv4t {
struct Instr;
}

namespace pelmarine {

// Guest instruction-set mode, one byte: 0 ARM, 1 Thumb.
enum class CpuMode : uint8_t { Arm = 0, Thumb = 1 };

// Key of an (address, mode) pair in every set and map of discovery: address * 2, +1 for Thumb.
inline uint64_t seed_key(uint32_t address, CpuMode mode) {
    return (static_cast<uint64_t>(address) << 1) | (mode == CpuMode::Thumb ? 1u : 0u);
}

inline uint32_t mode_width(CpuMode mode) { return mode == CpuMode::Thumb ? 2u : 4u; }

// One request to discover a function.
struct FunctionSeed {
    uint32_t address = 0;  // guest run address of the entry
    CpuMode mode = CpuMode::Arm;
    std::string name;          // empty: default name tfunc_/afunc_<ADDR>
    uint32_t source = 0;       // where the entry's bytes are stored; 0: derived via code copies
    bool speculative = false;  // walk in probe mode: a data range discards the function
    bool fold = false;         // may be folded into a containing function as a resume point
};

// One discovered function. Movable, not copyable.
struct Function {
    uint32_t entry = 0;
    uint32_t source = 0;
    CpuMode mode = CpuMode::Arm;
    std::string name;
    uint32_t end = 0;       // exclusive; the driver may shorten it
    uint32_t scan_end = 0;  // the end exactly as the walk left it
    std::vector<uint32_t> targets;
    bool has_indirect_branch = false;
    std::vector<uint32_t> resume_points;
    bool folded = false;

    Function() = default;
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;
    Function(Function&& other) noexcept;
    Function& operator=(Function&& other) noexcept;
    ~Function() = default;
};

class FunctionFinder {
public:
    struct DataRange {
        uint32_t start = 0;
        uint32_t end = 0;  // exclusive
        std::string label;
    };
    struct CodeCopy {
        uint32_t run_address = 0;
        uint32_t source_address = 0;
        uint32_t size = 0;
        std::string label;
    };
    struct Collision {
        uint32_t address = 0;
        uint32_t function_entry = 0;
        std::string function_name;
        std::string kind;  // "branch" or "seed"
        uint32_t range_start = 0;
        uint32_t range_end = 0;
        std::string range_label;
    };
    struct JumpTable {
        uint32_t base = 0;
        uint32_t entry_size = 4;
        uint32_t count = 0;
        uint32_t site = 0;
        CpuMode mode = CpuMode::Arm;
        bool via_bx = false;
        bool bounded = false;
    };
    struct SeedBound {
        uint8_t reg = 0;
        uint32_t bound = 0;
    };

    FunctionFinder(const uint8_t* image, uint64_t size, uint32_t base);
    ~FunctionFinder() = default;
    FunctionFinder(const FunctionFinder&) = delete;
    FunctionFinder& operator=(const FunctionFinder&) = delete;

    // Configuration.
    void add_seed(const FunctionSeed& seed);
    void add_data_range(uint32_t start, uint32_t end, const std::string& label);
    void add_code_copy(uint32_t run_address, uint32_t source_address, uint32_t size, const std::string& label);
    void add_exclude(uint32_t address, const std::string& reason);
    void record_collision(uint32_t address, uint32_t function_entry, const std::string& function_name,
                          const std::string& kind);

    // Image helpers.
    bool map_addr_to_source(uint32_t address, uint32_t* out) const;
    bool can_read_at(uint32_t address, uint32_t n) const;
    uint16_t read_u16(uint32_t address) const;
    uint32_t read_u32(uint32_t address) const;
    uint32_t read_u32_public(uint32_t address) const;
    bool addr_in_data_range(uint32_t address) const;
    const DataRange* find_data_range(uint32_t address) const;
    bool looks_like_code(uint32_t address, CpuMode mode, bool strict) const;
    bool is_arm_func_prologue(uint32_t address) const;
    bool is_thumb_func_prologue(uint32_t address) const;

    // Discovery.
    void discover_one(uint32_t address, CpuMode mode, const std::string& name, uint32_t source, bool probe);
    std::vector<FunctionSeed> collect_code_copy_seeds() const;
    void harvest_aot_pointer_table(uint32_t start);
    void run(uint64_t max_functions);

    // The image (not owned).
    const uint8_t* image = nullptr;
    uint64_t image_size = 0;
    uint32_t image_base = 0;

    std::vector<FunctionSeed> seeds;
    std::vector<Function> functions;
    std::unordered_map<uint64_t, uint64_t> discovered;
    std::unordered_set<uint64_t> fold_keys;
    std::vector<JumpTable> jump_tables;
    std::unordered_set<uint32_t> evaluated_jump_tables;
    std::unordered_map<uint32_t, SeedBound> seed_bounds;

    uint64_t stat_functions = 0;
    uint64_t stat_arm_functions = 0;
    uint64_t stat_thumb_functions = 0;
    uint64_t stat_indirect_branches = 0;
    uint64_t stat_targets = 0;
    uint64_t stat_undefined_stops = 0;
    uint64_t stat_jt_emitted = 0;
    uint64_t stat_jt_cases = 0;
    uint64_t stat_jt_candidates = 0;
    uint64_t stat_jt_rejected_unbounded = 0;
    uint64_t stat_jt_rejected_bounded = 0;
    uint64_t stat_jt_rejected_overlap = 0;
    uint64_t stat_initial_seeds = 0;
    uint64_t stat_from_discovery_only = 0;
    uint64_t stat_from_both = 0;
    uint64_t stat_from_seeds_only = 0;
    uint64_t stat_excluded = 0;
    uint64_t stat_literal_pointer_candidates = 0;
    uint64_t stat_literal_pointer_seeds = 0;
    uint64_t stat_table_seeds_with_prologue = 0;
    uint64_t stat_tables_harvested = 0;
    uint64_t stat_table_seeds_without_prologue = 0;
    uint64_t stat_code_copy_seeds = 0;
    uint64_t stat_folded = 0;
    uint64_t stat_functions_with_resume_points = 0;

    std::vector<DataRange> data_ranges;
    std::vector<CodeCopy> code_copies;
    std::vector<Collision> collisions;
    std::unordered_set<uint32_t> excluded;
    std::unordered_map<uint32_t, std::string> exclude_reasons;

    // Pending seeds left by a walk; the driver empties them after every walk.
    std::vector<FunctionSeed> side_seeds;
    std::vector<FunctionSeed> literal_pointer_seeds;
    std::vector<FunctionSeed> pointer_table_seeds;

    std::unordered_set<uint32_t> examined_pointer_tables;
    std::unordered_set<uint64_t> harvested_keys;

    // Options, set directly by the owner.
    bool follow_literal_code_pointers = true;
    bool all_resume_points = false;
    uint32_t code_lo = 0;  // pointer-table harvesting range; off while code_lo >= code_hi
    uint32_t code_hi = 0;

    bool probe_mode = false;
    bool collision_seen = false;

private:
    struct Walk;
    struct WalkStep;
    struct WalkIndexUpdate;
    bool map_index(uint32_t address, uint32_t n, uint64_t* offset) const;
    bool decodes_run(uint32_t address, CpuMode mode, unsigned n) const;

    // The walk of one function, in its steps (function_walk.cpp).
    bool entry_source(uint32_t address, uint32_t source, uint32_t* src) const;
    void walk_instructions(Walk& w);
    bool walk_readable(const Walk& w, uint32_t a, uint32_t n, uint64_t* off) const;
    bool decode_step(Walk& w, uint32_t a, WalkStep* s);
    bool bl_pair_low(const Walk& w, uint32_t a, armv4t::Instr* lo) const;
    void add_walk_target(Walk& w, uint32_t target_address, CpuMode m);
    void record_direct_target(Walk& w, uint32_t t);
    bool table_pointer_in(const Walk& w, unsigned r) const;
    void follow_call_via(Walk& w, uint32_t stub);
    void control_flow_rules(Walk& w, const WalkStep& s);
    void indirect_branch_rules(Walk& w, const WalkStep& s);
    void jump_table_rules(Walk& w, const WalkStep& s);
    void compare_rule(Walk& w, const WalkStep& s);
    void memory_rules(Walk& w, const WalkStep& s);
    void register_rules(Walk& w, const WalkStep& s);
    void index_rules(const Walk& w, const WalkStep& s, WalkIndexUpdate* u) const;
    void value_rules(Walk& w, const WalkStep& s);
    void literal_code_pointer(uint32_t word);
    void evaluate_jump_table(Walk& w, uint32_t base, uint32_t entry_size, uint32_t site, bool via_bx, uint32_t count);
};

}  // namespace pelmarine
