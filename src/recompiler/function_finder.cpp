// Function discovery: the function records, the finder's configuration (seeds, data ranges, code
// copies, exclusions, collisions) and the helpers that read and map the code image. The walk of
// one function, jump tables, seed harvests and the driver live in function_walk.cpp,
// jump_tables.cpp, seed_harvest.cpp and function_finder_run.cpp.
#include "recompiler/function_finder.h"

#include "armv4t/arm_decoder.h"
#include "armv4t/instr.h"
#include "armv4t/thumb_decoder.h"

namespace pelmarine {

using armv4t::Instr;
using armv4t::IrOp;

// The moves are written out by hand, so a field added to Function must be added here and in the
// assignment below, or it silently keeps its default or former value.
Function::Function(Function&& o) noexcept
    : entry(o.entry),
      source(o.source),
      mode(o.mode),
      name(std::move(o.name)),
      end(o.end),
      scan_end(o.scan_end),
      targets(std::move(o.targets)),
      has_indirect_branch(o.has_indirect_branch),
      resume_points(std::move(o.resume_points)),
      folded(o.folded) {
    // A moved-from string may still hold text, so the clears leave the source with an empty name
    // and empty lists.
    o.name.clear();
    o.targets.clear();
    o.resume_points.clear();
}

Function& Function::operator=(Function&& o) noexcept {
    // Moving a function onto itself must do nothing: the clears below would otherwise wipe its own
    // name and lists.
    if (this != &o) {
        entry = o.entry;
        source = o.source;
        mode = o.mode;
        name = std::move(o.name);
        end = o.end;
        scan_end = o.scan_end;
        targets = std::move(o.targets);
        has_indirect_branch = o.has_indirect_branch;
        resume_points = std::move(o.resume_points);
        folded = o.folded;
        o.name.clear();
        o.targets.clear();
        o.resume_points.clear();
    }
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Records and configuration

FunctionFinder::FunctionFinder(const uint8_t* img, uint64_t size, uint32_t base)
    : image(img), image_size(size), image_base(base) {}

// The fold mark belongs to the address and mode, not to the seed: one folding seed makes every
// function with that key a fold candidate, even if another seed for it does not ask for folding.
void FunctionFinder::add_seed(const FunctionSeed& seed) {
    seeds.push_back(seed);
    if (seed.fold) fold_keys.insert(seed_key(seed.address, seed.mode));
}

void FunctionFinder::add_data_range(uint32_t start, uint32_t end, const std::string& label) {
    data_ranges.push_back({start, end, label});
}

// Order matters when copies overlap in RAM: map_addr_to_source takes the first one added that
// holds the address.
void FunctionFinder::add_code_copy(uint32_t run_address, uint32_t source_address, uint32_t size,
                                   const std::string& label) {
    code_copies.push_back({run_address, source_address, size, label});
}

// Excludes the address in both modes. A second reason for the same address replaces the first.
void FunctionFinder::add_exclude(uint32_t address, const std::string& reason) {
    excluded.insert(address);
    exclude_reasons[address] = reason;
}

void FunctionFinder::record_collision(uint32_t address, uint32_t function_entry, const std::string& function_name,
                                      const std::string& kind) {
    // While probing, a collision only raises the flag and leaves no record, since a speculative
    // walk may be discarded.
    if (probe_mode) {
        collision_seen = true;
        return;
    }
    Collision c;
    c.address = address;
    c.function_entry = function_entry;
    c.function_name = function_name;
    c.kind = kind;
    // When no range holds the address, the range fields stay zero and the label empty.
    if (const DataRange* r = find_data_range(address)) {
        c.range_start = r->start;
        c.range_end = r->end;
        c.range_label = r->label;
    }
    collisions.push_back(std::move(c));
}

// ---------------------------------------------------------------------------------------------
// Image helpers

bool FunctionFinder::map_addr_to_source(uint32_t address, uint32_t* out) const {
    // An address outside every copy stands for itself, so cartridge addresses pass through. With a
    // copy of 0x100 bytes from 0x08001000 to 0x03000000, 0x03000010 maps to 0x08001010.
    uint32_t m = address;
    for (const CodeCopy& c : code_copies) {
        // Comparing the offset with the size avoids computing run_address + size, which could wrap
        // at 32 bits.
        if (c.run_address <= address && address - c.run_address < c.size) {
            m = c.source_address + (address - c.run_address);
            break;
        }
    }
    // The test against the base comes first because the unsigned subtraction would wrap below it.
    // On failure `out` is left untouched.
    if (m < image_base || static_cast<uint64_t>(m - image_base) >= image_size) return false;
    if (out) *out = m;
    return true;
}

// Maps the first byte only and requires the n bytes to lie together in the image from there. In an
// image of 0x1000 bytes, offset 0xFFE passes for n = 2 and fails for n = 4.
bool FunctionFinder::map_index(uint32_t address, uint32_t n, uint64_t* offset) const {
    uint32_t m = 0;
    if (!map_addr_to_source(address, &m)) return false;
    uint64_t off = static_cast<uint64_t>(m - image_base);
    if (off + n > image_size) return false;
    if (offset) *offset = off;
    return true;
}

bool FunctionFinder::can_read_at(uint32_t address, uint32_t n) const { return map_index(address, n, nullptr); }

// Precondition: can_read_at accepts these two bytes. The value is put together from single bytes,
// low one first, so neither host byte order nor alignment matters: 0x34, 0x12 gives 0x1234.
uint16_t FunctionFinder::read_u16(uint32_t address) const {
    uint32_t m = 0;
    uint64_t off = map_addr_to_source(address, &m) ? m - image_base : static_cast<uint32_t>(address - image_base);
    return static_cast<uint16_t>(image[off] | (image[off + 1] << 8));
}

uint32_t FunctionFinder::read_u32(uint32_t address) const {
    uint32_t m = 0;
    uint64_t off = map_addr_to_source(address, &m) ? m - image_base : static_cast<uint32_t>(address - image_base);
    // Each byte is widened to unsigned before its shift, as a top byte of 0x80 or more would not
    // fit a signed int when shifted by 24.
    return static_cast<uint32_t>(image[off]) | (static_cast<uint32_t>(image[off + 1]) << 8) |
           (static_cast<uint32_t>(image[off + 2]) << 16) | (static_cast<uint32_t>(image[off + 3]) << 24);
}

// Checks the range first and answers 0 for an unreadable word, which the caller cannot tell from a
// stored zero.
uint32_t FunctionFinder::read_u32_public(uint32_t address) const {
    return can_read_at(address, 4) ? read_u32(address) : 0;
}

// The first range added wins where ranges overlap. The pointer goes into data_ranges, so adding
// another range may invalidate it.
const FunctionFinder::DataRange* FunctionFinder::find_data_range(uint32_t address) const {
    for (const DataRange& r : data_ranges)
        if (r.start <= address && address < r.end) return &r;
    return nullptr;
}

bool FunctionFinder::addr_in_data_range(uint32_t address) const { return find_data_range(address) != nullptr; }

// Decodes up to n instructions from address, mapping each address afresh: false at an undefined
// one; running out of image bytes accepts when at least one decoded.
bool FunctionFinder::decodes_run(uint32_t address, CpuMode mode, unsigned n) const {
    const uint32_t w = mode_width(mode);
    unsigned decoded = 0;
    for (uint32_t a = address; decoded < n; a += w) {
        if (!can_read_at(a, w)) return decoded > 0;
        Instr in = mode == CpuMode::Thumb ? armv4t::ThumbDecoder::decode(read_u16(a), a)
                                          : armv4t::ArmDecoder::decode(read_u32(a), a);
        if (in.undefined) return false;
        ++decoded;
    }
    return true;
}

bool FunctionFinder::looks_like_code(uint32_t address, CpuMode mode, bool strict) const {
    const uint32_t w = mode_width(mode);
    // The width is a power of two, so this masks the misaligned bits: an address ending in 2 is
    // refused for ARM and accepted for Thumb.
    if (address & (w - 1)) return false;
    if (!can_read_at(address, w)) return false;
    if (addr_in_data_range(address)) return false;
    // A strict check wants six decodable instructions in a row, 12 bytes of Thumb or 24 of ARM;
    // otherwise one is enough.
    return decodes_run(address, mode, strict ? 6 : 1);
}

bool FunctionFinder::is_arm_func_prologue(uint32_t address) const {
    // Looks at two words, so a push that comes second, after one setup instruction, still counts.
    for (uint32_t a = address; a != address + 8; a += 4) {
        if (!can_read_at(a, 4)) return false;
        Instr in = armv4t::ArmDecoder::decode(read_u32(a), a);
        // This is the push form of STM: store, decrement before, write back to r13, with r14 (the
        // return address) in the list. 0xE92D4010, push {r4, lr}, matches.
        if (in.op == IrOp::STM && !in.block.load && in.block.writeback && in.block.rn == 13 && in.block.pre &&
            !in.block.up && (in.block.regs & (1u << 14)))
            return true;
    }
    return false;
}

bool FunctionFinder::is_thumb_func_prologue(uint32_t address) const {
    if (!can_read_at(address, 2)) return false;
    // High byte 0xB5 is a Thumb push that includes lr, and the low byte lists r0 to r7: 0xB510
    // matches, while 0xB410, the same push without lr, does not.
    return (read_u16(address) >> 8) == 0xB5;
}

}  // namespace pelmarine
