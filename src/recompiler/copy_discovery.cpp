// Discovery of code copied from the cartridge to work RAM, by running the routines that may copy
// in a sandbox. The sandbox follows where every byte of work RAM came from: a store that writes
// the value of a recent load from the cartridge (or from RAM whose bytes came from there) takes
// that load's origin, and DMA and CpuSet/CpuFastSet transfers carry origins byte for byte.
#include "recompiler/copy_discovery.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>

#include "armv4t/arm_decoder.h"
#include "armv4t/instr.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "recompiler/recorded_run.h"

namespace pelmarine {

using armv4t::Instr;
using armv4t::IrOp;

namespace {

constexpr uint32_t kEwramBase = 0x02000000u, kEwramSize = 0x40000u;
constexpr uint32_t kIwramBase = 0x03000000u, kIwramSize = 0x8000u;
constexpr uint32_t kStackTop = 0x03007F00u;
// The return address a simulated routine starts with: nothing is mapped there, so its return
// ends the run.
constexpr uint32_t kReturnAddress = 0x0F000000u;
constexpr uint64_t kStepsPerRun = 2000000;
constexpr uint64_t kStepsInAll = 100000000;
constexpr unsigned kRounds = 4;

// A value that differs between the two runs (run 0 sees zeros) for everything a copy must not
// depend on.
uint32_t unknown_value(unsigned run, uint32_t salt) {
    if (run == 0) return 0;
    uint32_t v = (salt + 1) * 0x9E3779B1u;
    return (v ^ (v >> 15)) | 1u;
}

// A work RAM of the sandbox: bytes, whether each was written, and where each came from (an
// address in the cartridge, 0 for none).
struct Ram {
    uint32_t base;
    uint32_t size;
    std::vector<uint8_t> bytes, written;
    std::vector<uint32_t> origin;
    Ram(uint32_t b, uint32_t s) : base(b), size(s), bytes(s), written(s), origin(s) {}
};

class Sandbox final : public armv4t::Bus {
public:
    Sandbox(const uint8_t* image, uint64_t image_size, uint32_t base, unsigned run)
        : image_(image),
          image_size_(image_size),
          base_(base),
          run_(run),
          ewram_(kEwramBase, kEwramSize),
          iwram_(kIwramBase, kIwramSize) {}

    uint8_t read8(uint32_t a) override { return static_cast<uint8_t>(load(a, 1)); }
    uint16_t read16(uint32_t a) override { return static_cast<uint16_t>(load(a & ~1u, 2)); }
    uint32_t read32(uint32_t a) override { return load(a & ~3u, 4); }
    void write8(uint32_t a, uint8_t v) override { store(a, 1, v); }
    void write16(uint32_t a, uint16_t v) override { store(a & ~1u, 2, v); }
    void write32(uint32_t a, uint32_t v) override { store(a & ~3u, 4, v); }

    // Fetches the instruction at pc from the cartridge or from written work RAM.
    bool fetch(uint32_t pc, bool thumb, Instr* out, bool* copied) {
        const unsigned n = thumb ? 2 : 4;
        uint32_t word = 0;
        *copied = false;
        if (in_rom(pc, n)) {
            word = rom_bytes(pc, n);
        } else if (Ram* ram = ram_of(pc)) {
            const uint32_t off = (pc - ram->base) & (ram->size - 1);
            if (off + n > ram->size) return false;
            bool all_copied = true;
            for (unsigned i = 0; i < n; ++i) {
                if (!ram->written[off + i]) return false;
                word |= static_cast<uint32_t>(ram->bytes[off + i]) << (8 * i);
                all_copied = all_copied && ram->origin[off + i] != 0;
            }
            *copied = all_copied;
        } else {
            return false;
        }
        *out = thumb ? armv4t::ThumbDecoder::decode(static_cast<uint16_t>(word), pc)
                     : armv4t::ArmDecoder::decode(word, pc);
        return true;
    }

    // The BIOS calls a copying routine may make; false ends the run.
    bool bios_call(uint32_t number, armv4t::CPUState& cpu) {
        uint32_t* r = cpu.r;
        switch (number) {
            case 0x00: return false;  // SoftReset
            case 0x01: register_ram_reset(r[0]); return true;
            case 0x02:
            case 0x03:
            case 0x04:
            case 0x05: return true;  // halts and waits
            case 0x06:
            case 0x07: {
                const int32_t num = static_cast<int32_t>(number == 0x06 ? r[0] : r[1]);
                const int32_t den = static_cast<int32_t>(number == 0x06 ? r[1] : r[0]);
                if (den == 0 || (num == INT32_MIN && den == -1)) return false;
                r[0] = static_cast<uint32_t>(num / den);
                r[1] = static_cast<uint32_t>(num % den);
                r[3] = static_cast<uint32_t>(num / den < 0 ? -(num / den) : num / den);
                return true;
            }
            case 0x0B:
            case 0x0C: cpu_set(r[0], r[1], r[2], number == 0x0C); return true;
            default:
                // Anything else leaves r0-r3 unknown.
                for (unsigned i = 0; i < 4; ++i) r[i] = unknown_value(run_, 0x5000 + calls_ * 4 + i);
                ++calls_;
                return true;
        }
    }

    // Units moved by DMA and BIOS calls; they count against the run's budget like instructions.
    uint64_t work() const { return work_; }
    void limit_work(uint64_t limit) { work_limit_ = limit; }

    // The stretches of work RAM that hold cartridge bytes, at least kMinCopyBytes long.
    std::vector<ProvenCopy> copies() const {
        std::vector<ProvenCopy> out;
        for (const Ram* ram : {&ewram_, &iwram_}) {
            uint32_t i = 0;
            while (i < ram->size) {
                if (!ram->origin[i]) {
                    ++i;
                    continue;
                }
                uint32_t j = i + 1;
                while (j < ram->size && ram->origin[j] == ram->origin[j - 1] + 1) ++j;
                if (j - i >= kMinCopyBytes) out.push_back({ram->base + i, ram->origin[i], j - i});
                i = j;
            }
        }
        return out;
    }

    // The stretch of cartridge bytes around `a` in work RAM as it is now: code entered there may be
    // overwritten later by other code loaded into the same place, so the copy is taken when it
    // runs. A stretch shorter than kMinCopyBytes gives size 0.
    ProvenCopy copy_around(uint32_t a) {
        Ram* ram = ram_of(a);
        if (!ram) return {};
        const uint32_t off = (a - ram->base) & (ram->size - 1);
        if (!ram->origin[off]) return {};
        uint32_t i = off, j = off + 1;
        while (i > 0 && ram->origin[i - 1] && ram->origin[i - 1] + 1 == ram->origin[i]) --i;
        while (j < ram->size && ram->origin[j] == ram->origin[j - 1] + 1) ++j;
        if (j - i < kMinCopyBytes) return {};
        return {ram->base + i, ram->origin[i], j - i};
    }

    // Counts the changes of where RAM bytes came from: while it stays, every copy stays.
    uint64_t origin_changes() const { return origin_changes_; }

    // The work-RAM address a guest address stands for (mirrors folded), or 0.
    uint32_t ram_address(uint32_t a) {
        const Ram* ram = ram_of(a);
        return ram ? ram->base + ((a - ram->base) & (ram->size - 1)) : 0;
    }

private:
    struct Load {
        uint32_t origin;
        uint32_t value;
        uint8_t size;
    };

    bool in_rom(uint32_t a, unsigned n) const {
        if (a >> 24 < 0x08 || a >> 24 > 0x0D) return false;
        const uint64_t off = a & 0x01FFFFFFu;
        return off + n <= image_size_;
    }
    uint32_t rom_bytes(uint32_t a, unsigned n) const {
        const uint64_t off = a & 0x01FFFFFFu;
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) v |= static_cast<uint32_t>(image_[off + i]) << (8 * i);
        return v;
    }
    Ram* ram_of(uint32_t a) {
        if (a >> 24 == 0x02) return &ewram_;
        if (a >> 24 == 0x03) return &iwram_;
        return nullptr;
    }

    // Reads n bytes (aligned) and tells where they came from: 0 unless they are cartridge bytes
    // or copies of consecutive cartridge bytes.
    uint32_t read_with_origin(uint32_t a, unsigned n, uint32_t* origin) {
        *origin = 0;
        if (in_rom(a, n)) {
            *origin = base_ + (a & 0x01FFFFFFu);
            return rom_bytes(a, n);
        }
        if (Ram* ram = ram_of(a)) {
            const uint32_t off = (a - ram->base) & (ram->size - 1);
            uint32_t v = 0;
            bool consecutive = ram->origin[off] != 0;
            for (unsigned i = 0; i < n; ++i) {
                const uint32_t o = off + i;
                const uint8_t b =
                    ram->written[o] ? ram->bytes[o] : static_cast<uint8_t>(unknown_value(run_, ram->base + o));
                v |= static_cast<uint32_t>(b) << (8 * i);
                consecutive = consecutive && ram->origin[o] == ram->origin[off] + i;
            }
            if (consecutive) *origin = ram->origin[off];
            return v;
        }
        if (a >> 24 == 0x04) {
            const uint32_t off = a & 0x00FFFFFFu;
            if (off >= 0xB0 && off + n <= 0xE0) {
                uint32_t v = 0;
                for (unsigned i = 0; i < n; ++i) v |= static_cast<uint32_t>(io_[off + i]) << (8 * i);
                return v;
            }
            // Other registers change from read to read, so that polling loops end.
            ++io_reads_;
            return run_ == 0 ? io_reads_ * 0x01010101u : unknown_value(run_, io_reads_);
        }
        return n == 4 ? unknown_value(run_, a) : unknown_value(run_, a) & ((1u << (8 * n)) - 1);
    }

    uint32_t load(uint32_t a, unsigned n) {
        uint32_t origin = 0;
        const uint32_t v = read_with_origin(a, n, &origin);
        if (origin) {
            if (loads_.size() == 32) loads_.erase(loads_.begin());
            loads_.push_back({origin, v, static_cast<uint8_t>(n)});
        }
        return v;
    }

    // A store by the CPU: it carries the origin of the oldest recent load of the same value.
    void store(uint32_t a, unsigned n, uint32_t v) {
        uint32_t origin = 0;
        for (size_t i = 0; i < loads_.size(); ++i) {
            if (loads_[i].size == n && loads_[i].value == v) {
                origin = loads_[i].origin;
                loads_.erase(loads_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        store_with_origin(a, n, v, origin);
    }

    void store_with_origin(uint32_t a, unsigned n, uint32_t v, uint32_t origin) {
        if (Ram* ram = ram_of(a)) {
            const uint32_t off = (a - ram->base) & (ram->size - 1);
            for (unsigned i = 0; i < n && off + i < ram->size; ++i) {
                ram->bytes[off + i] = static_cast<uint8_t>(v >> (8 * i));
                ram->written[off + i] = 1;
                const uint32_t o = origin ? origin + i : 0;
                if (ram->origin[off + i] != o) ++origin_changes_;
                ram->origin[off + i] = o;
            }
            return;
        }
        if (a >> 24 == 0x04) {
            const uint32_t off = a & 0x00FFFFFFu;
            if (off < 0xB0 || off + n > 0xE0) return;
            for (unsigned i = 0; i < n; ++i) io_[off + i] = static_cast<uint8_t>(v >> (8 * i));
            for (unsigned ch = 0; ch < 4; ++ch) {
                const uint32_t control = 0xBA + 12 * ch;
                if (off < control + 2 && off + n > control) start_dma(ch);
            }
        }
    }

    uint32_t io16(uint32_t off) const { return io_[off] | (io_[off + 1] << 8); }
    uint32_t io32(uint32_t off) const { return io16(off) | (io16(off + 2) << 16); }

    void transfer(uint32_t from, uint32_t to, unsigned n) {
        ++work_;
        uint32_t origin = 0;
        const uint32_t v = read_with_origin(from, n, &origin);
        store_with_origin(to, n, v, origin);
    }

    // An enabled DMA with immediate start runs at once.
    void start_dma(unsigned ch) {
        const uint32_t at = 0xB0 + 12 * ch;
        const uint32_t control = io16(at + 10);
        if (!(control & 0x8000u) || (control >> 12 & 3) != 0) return;
        const uint32_t unit = control & (1u << 10) ? 4 : 2;
        uint32_t src = io32(at) & (ch == 0 ? 0x07FFFFFFu : 0x0FFFFFFFu) & ~(unit - 1);
        uint32_t dst = io32(at + 4) & (ch == 3 ? 0x0FFFFFFFu : 0x07FFFFFFu) & ~(unit - 1);
        uint32_t count = io16(at + 8) & (ch == 3 ? 0xFFFFu : 0x3FFFu);
        if (count == 0) count = ch == 3 ? 0x10000u : 0x4000u;
        const auto step = [unit](uint32_t mode) -> int32_t {
            return mode == 1 ? -static_cast<int32_t>(unit) : mode == 2 ? 0 : static_cast<int32_t>(unit);
        };
        const int32_t src_step = step(control >> 7 & 3), dst_step = step(control >> 5 & 3);
        for (uint32_t k = 0; k < count && work_ <= work_limit_; ++k, src += src_step, dst += dst_step)
            transfer(src, dst, unit);
        io_[at + 11] = static_cast<uint8_t>(io_[at + 11] & 0x7Fu);
    }

    void cpu_set(uint32_t src, uint32_t dst, uint32_t control, bool fast) {
        const uint32_t count = control & 0x1FFFFFu;
        const bool words = fast || (control & (1u << 26));
        const bool fill = control & (1u << 24);
        const unsigned unit = words ? 4 : 2;
        src &= ~(unit - 1);
        dst &= ~(unit - 1);
        for (uint32_t k = 0; k < count; ++k) {
            if (work_ > work_limit_) return;
            if (fill) {
                ++work_;
                uint32_t origin = 0;
                store_with_origin(dst + k * unit, unit, read_with_origin(src, unit, &origin), 0);
            } else {
                transfer(src + k * unit, dst + k * unit, unit);
            }
        }
    }

    void register_ram_reset(uint32_t flags) {
        auto clear = [](Ram& ram, uint32_t size) {
            std::fill(ram.bytes.begin(), ram.bytes.begin() + size, 0);
            std::fill(ram.written.begin(), ram.written.begin() + size, 1);
            std::fill(ram.origin.begin(), ram.origin.begin() + size, 0);
        };
        if (flags & 1) clear(ewram_, kEwramSize);
        if (flags & 2) clear(iwram_, kIwramSize - 0x200);
    }

    const uint8_t* image_;
    uint64_t image_size_;
    uint32_t base_;
    unsigned run_;
    Ram ewram_, iwram_;
    std::array<uint8_t, 0xE0> io_{};
    uint32_t io_reads_ = 0;
    uint64_t origin_changes_ = 0;
    uint32_t calls_ = 0;
    uint64_t work_ = 0;
    uint64_t work_limit_ = 0;
    std::vector<Load> loads_;
};

struct RunResult {
    std::vector<ProvenCopy> copies;
    std::vector<CopiedEntry> entries;
    std::vector<CopiedEntry> image_targets;
    uint64_t steps = 0;
};

RunResult run_once(const uint8_t* image, uint64_t image_size, uint32_t base, uint32_t entry, CpuMode mode, unsigned run,
                   uint64_t budget) {
    Sandbox sandbox(image, image_size, base, run);
    armv4t::CPUState cpu;
    cpu.cpsr.mode = armv4t::kModeSystem;
    cpu.cpsr.I = 1;
    cpu.cpsr.F = 1;
    cpu.thumb = mode == CpuMode::Thumb;
    cpu.cpsr.T = cpu.thumb ? 1 : 0;
    for (unsigned r = 0; r < 13; ++r) cpu.r[r] = unknown_value(run, r);
    for (uint32_t& sp : cpu.banked_r13) sp = kStackTop;
    cpu.r[13] = kStackTop;
    cpu.r[14] = kReturnAddress;
    cpu.r[15] = entry;

    RunResult result;
    sandbox.limit_work(budget);
    // Entries into copied code: where a call, a jump from elsewhere or a computed branch of copied
    // code lands in it. Computed branches from copied code that land in the image count too (other
    // than returns): their targets, such as an address handed to the copied code to go on at, are
    // where no static walk leads.
    std::set<std::pair<uint32_t, bool>> entered, computed;
    bool entering = false, indirect_from_ram = false, returning = false;
    // The copies as they were when code in them was entered (later loads may replace them).
    std::vector<ProvenCopy> ran_copies;
    std::unordered_map<uint32_t, uint64_t> captured;  // entry -> origin changes when last taken
    while (result.steps + sandbox.work() < budget) {
        const uint32_t pc = cpu.r[15];
        Instr in;
        bool copied = false;
        if (!sandbox.fetch(pc, cpu.thumb, &in, &copied)) break;
        if (copied && (entering || indirect_from_ram)) {
            entered.insert({sandbox.ram_address(pc), cpu.thumb});
            auto [at, fresh] = captured.try_emplace(pc, sandbox.origin_changes());
            if (fresh || at->second != sandbox.origin_changes()) {
                at->second = sandbox.origin_changes();
                const ProvenCopy c = sandbox.copy_around(pc);
                if (c.size && std::find(ran_copies.begin(), ran_copies.end(), c) == ran_copies.end())
                    ran_copies.push_back(c);
            }
        } else if (indirect_from_ram && !returning && !sandbox.ram_address(pc)) computed.insert({pc, cpu.thumb});
        const armv4t::StepStatus status = armv4t::Interpreter::step(cpu, sandbox, in);
        ++result.steps;
        const bool branched = status == armv4t::StepStatus::Branch;
        entering = branched && (in.is_call || !copied);
        indirect_from_ram =
            copied && branched && in.op != IrOp::B && in.op != IrOp::BL && in.op != IrOp::BL_HI && in.op != IrOp::BL_LO;
        // A return (bx lr, mov pc, lr, a pop of pc) lands after a call, which is already a resume
        // point of its caller.
        returning = (in.op == IrOp::BX && (in.rm & 15) == 14) || (in.op == IrOp::LDM && in.block.load) ||
                    (in.op == IrOp::MOV && in.op2.kind == armv4t::Op2::kRegister && in.op2.rm == 14);
        if (status == armv4t::StepStatus::Swi) {
            const uint32_t number = cpu.thumb ? (in.swi_imm & 0xFFu) : ((in.swi_imm >> 16) & 0xFFu);
            if (!sandbox.bios_call(number, cpu)) break;
            cpu.r[15] = pc + (cpu.thumb ? 2 : 4);
        } else if (status == armv4t::StepStatus::Branch) {
            if (cpu.r[15] == pc) break;  // a branch to itself waits for an interrupt
        } else if (status != armv4t::StepStatus::Next && status != armv4t::StepStatus::ExceptionReturn) {
            break;
        }
    }
    result.steps += sandbox.work();
    result.copies = sandbox.copies();
    for (const ProvenCopy& c : ran_copies)
        if (std::find(result.copies.begin(), result.copies.end(), c) == result.copies.end()) result.copies.push_back(c);
    for (const auto& [address, thumb] : entered)
        result.entries.push_back({address, thumb ? CpuMode::Thumb : CpuMode::Arm});
    for (const auto& [address, thumb] : computed)
        result.image_targets.push_back({address, thumb ? CpuMode::Thumb : CpuMode::Arm});
    return result;
}

struct EntryOrder {
    bool operator()(const CopiedEntry& x, const CopiedEntry& y) const {
        return seed_key(x.address, x.mode) < seed_key(y.address, y.mode);
    }
};

bool inside(const ProvenCopy& c, uint32_t address) { return address >= c.run && address - c.run < c.size; }

bool overlaps(uint32_t a_run, uint32_t a_size, uint32_t b_run, uint32_t b_size) {
    return a_run < b_run + b_size && b_run < a_run + a_size;
}

Instr decode_at(const FunctionFinder& finder, uint32_t a, CpuMode mode) {
    return mode == CpuMode::Thumb ? armv4t::ThumbDecoder::decode(finder.read_u16(a), a)
                                  : armv4t::ArmDecoder::decode(finder.read_u32(a), a);
}

bool is_load(IrOp op) { return op == IrOp::LDR || op == IrOp::LDRB || op == IrOp::LDRH || op == IrOp::LDM; }
bool is_store(IrOp op) { return op == IrOp::STR || op == IrOp::STRB || op == IrOp::STRH || op == IrOp::STM; }

// Same-mode copies merge where they overlap or touch with the same displacement; copies of the
// same RAM from different cartridge bytes go to `variants` (the program loads different code into
// one place in turn), and copies over a configured one are dropped.
std::vector<ProvenCopy> settle(std::vector<ProvenCopy> pool, const std::vector<FunctionFinder::CodeCopy>& configured,
                               std::vector<ProvenCopy>* variants) {
    std::sort(pool.begin(), pool.end(), [](const ProvenCopy& a, const ProvenCopy& b) {
        return a.run != b.run ? a.run < b.run : a.source < b.source;
    });
    std::vector<ProvenCopy> merged;
    for (const ProvenCopy& c : pool) {
        if (!merged.empty()) {
            ProvenCopy& m = merged.back();
            const bool same_shift = c.source - c.run == m.source - m.run;
            if (same_shift && c.run <= m.run + m.size) {
                m.size = std::max(m.run + m.size, c.run + c.size) - m.run;
                continue;
            }
        }
        merged.push_back(c);
    }
    std::vector<bool> conflict(merged.size(), false);
    for (size_t i = 0; i < merged.size(); ++i)
        for (size_t j = i + 1; j < merged.size(); ++j)
            if (overlaps(merged[i].run, merged[i].size, merged[j].run, merged[j].size))
                conflict[i] = conflict[j] = true;
    std::vector<ProvenCopy> out;
    variants->clear();
    for (size_t i = 0; i < merged.size(); ++i) {
        bool over_configured = false;
        for (const auto& c : configured)
            over_configured = over_configured || overlaps(merged[i].run, merged[i].size, c.run_address, c.size);
        if (!over_configured) (conflict[i] ? *variants : out).push_back(merged[i]);
    }
    return out;
}

}  // namespace

CopySimulation simulate_copies(const uint8_t* image, uint64_t image_size, uint32_t base, uint32_t entry, CpuMode mode,
                               uint64_t step_budget) {
    const RunResult a = run_once(image, image_size, base, entry, mode, 0, step_budget);
    const RunResult b = run_once(image, image_size, base, entry, mode, 1, step_budget);
    CopySimulation sim;
    sim.steps = a.steps + b.steps;
    // What both runs copied alike: the common part of two copies with the same displacement. The
    // copied code may overwrite some of its own words (data kept beside the code) with values
    // that happen to equal the originals in one run only, which cuts that run's copy short.
    for (const ProvenCopy& x : a.copies)
        for (const ProvenCopy& y : b.copies) {
            if (x.source - x.run != y.source - y.run) continue;
            const uint32_t run = std::max(x.run, y.run);
            const uint32_t end = std::min(x.run + x.size, y.run + y.size);
            if (end > run && end - run >= kMinCopyBytes)
                sim.copies.push_back({run, x.source + (run - x.run), end - run});
        }
    for (const CopiedEntry& e : a.entries) {
        const bool in_copy = std::any_of(sim.copies.begin(), sim.copies.end(),
                                         [&](const ProvenCopy& c) { return inside(c, e.address); });
        if (in_copy && std::find(b.entries.begin(), b.entries.end(), e) != b.entries.end()) sim.entries.push_back(e);
    }
    for (const CopiedEntry& e : a.image_targets)
        if (std::find(b.image_targets.begin(), b.image_targets.end(), e) != b.image_targets.end())
            sim.image_targets.push_back(e);
    return sim;
}

bool may_copy(const FunctionFinder& finder, const Function& fn) {
    const uint32_t width = mode_width(fn.mode);
    for (uint32_t a = fn.entry; a < fn.end; a += width) {
        if (!finder.can_read_at(a, width)) return false;
        const Instr in = decode_at(finder, a, fn.mode);
        if (in.op == IrOp::SWI) {
            const uint32_t number = fn.mode == CpuMode::Thumb ? in.swi_imm & 0xFFu : (in.swi_imm >> 16) & 0xFFu;
            if (number == 0x0B || number == 0x0C) return true;
        } else if (in.op == IrOp::LDR && in.mem.rn == 15 && !in.mem.reg_offset) {
            const uint32_t pc = fn.mode == CpuMode::Thumb ? (a & ~3u) + 4 : a + 8;
            const uint32_t ea = in.mem.up ? pc + in.mem.imm : pc - in.mem.imm;
            const uint32_t v = finder.read_u32_public(ea & ~3u);
            if (v == 0x04000000u || (v >= 0x040000B0u && v < 0x040000E0u)) return true;
        } else if (in.op == IrOp::B && in.target >= fn.entry && in.target <= a) {
            bool loads = false, stores = false;
            for (uint32_t b = in.target; b <= a; b += width) {
                const IrOp op = decode_at(finder, b, fn.mode).op;
                loads = loads || is_load(op);
                stores = stores || is_store(op);
            }
            if (loads && stores) return true;
        }
    }
    return false;
}

DiscoveredCopies discover_code_copies(const uint8_t* image, uint64_t image_size, uint32_t base, uint32_t image_entry,
                                      const std::vector<FunctionFinder::CodeCopy>& configured,
                                      const std::function<void(FunctionFinder&, const DiscoveredCopies&)>& configure,
                                      FILE* progress, const RecordedCode* recorded) {
    DiscoveredCopies found;
    std::map<uint64_t, CopySimulation> simulated;  // by routine key; a routine runs once
    uint64_t steps = 0;
    bool budget_told = false;
    const auto in_image = [&](uint32_t a) { return a >= base && a - base < image_size; };

    for (unsigned round = 0; round < kRounds; ++round) {
        FunctionFinder probe(image, image_size, base);
        configure(probe, found);
        probe.run(1000000);

        // Routines that may copy, their callers two calls up, and the image's entry.
        std::unordered_map<uint64_t, std::vector<uint64_t>> callers;
        std::unordered_map<uint64_t, const Function*> by_key;
        for (const Function& f : probe.functions) {
            const uint64_t k = seed_key(f.entry, f.mode);
            by_key.emplace(k, &f);
            for (uint32_t t : f.targets) callers[seed_key(t, f.mode)].push_back(k);
        }
        std::set<uint64_t> chosen;
        std::vector<uint64_t> level;
        for (const Function& f : probe.functions)
            if (in_image(f.entry) && f.source == f.entry && may_copy(probe, f))
                level.push_back(seed_key(f.entry, f.mode));
        for (int up = 0; up < 3 && !level.empty(); ++up) {
            std::vector<uint64_t> next;
            for (uint64_t k : level) {
                if (!chosen.insert(k).second) continue;
                auto it = callers.find(k);
                if (it != callers.end()) next.insert(next.end(), it->second.begin(), it->second.end());
            }
            level = std::move(next);
        }
        chosen.insert(seed_key(image_entry, CpuMode::Arm));

        std::vector<ProvenCopy> pool;
        std::vector<CopiedEntry> entries;
        std::set<CopiedEntry, EntryOrder> targets;
        if (recorded) {
            pool = recorded->copies;
            entries = recorded->entries;
        }
        for (uint64_t k : chosen) {
            const uint32_t entry = static_cast<uint32_t>(k >> 1);
            const CpuMode mode = (k & 1) ? CpuMode::Thumb : CpuMode::Arm;
            if (!in_image(entry)) continue;
            auto it = simulated.find(k);
            if (it == simulated.end()) {
                if (steps >= kStepsInAll) {
                    if (progress && !budget_told)
                        std::fprintf(progress, "pelmarine_recompile: copy discovery stopped after %llu sandbox steps\n",
                                     static_cast<unsigned long long>(steps));
                    budget_told = true;
                    continue;
                }
                it = simulated.emplace(k, simulate_copies(image, image_size, base, entry, mode, kStepsPerRun)).first;
                steps += it->second.steps;
            }
            pool.insert(pool.end(), it->second.copies.begin(), it->second.copies.end());
            entries.insert(entries.end(), it->second.entries.begin(), it->second.entries.end());
            targets.insert(it->second.image_targets.begin(), it->second.image_targets.end());
        }

        DiscoveredCopies next;
        next.copies = settle(std::move(pool), configured, &next.variants);
        for (const CopiedEntry& e : entries) {
            const auto holds = [&](const ProvenCopy& c) { return inside(c, e.address); };
            const bool kept = std::any_of(next.copies.begin(), next.copies.end(), holds) ||
                              std::any_of(next.variants.begin(), next.variants.end(), holds);
            if (kept && std::find(next.entries.begin(), next.entries.end(), e) == next.entries.end())
                next.entries.push_back(e);
        }
        std::sort(next.entries.begin(), next.entries.end(), [](const CopiedEntry& x, const CopiedEntry& y) {
            return seed_key(x.address, x.mode) < seed_key(y.address, y.mode);
        });
        next.image_targets.assign(targets.begin(), targets.end());
        if (recorded) next.resumes = recorded->resumes;
        const bool same = next.copies == found.copies && next.variants == found.variants &&
                          next.entries == found.entries && next.image_targets == found.image_targets;
        found = std::move(next);
        if (same) break;
    }

    // A copy that holds no routine translates nothing: it is left out.
    if (!found.copies.empty()) {
        FunctionFinder probe(image, image_size, base);
        configure(probe, found);
        probe.run(1000000);
        std::vector<ProvenCopy> kept;
        for (const ProvenCopy& c : found.copies) {
            const bool holds = std::any_of(probe.functions.begin(), probe.functions.end(),
                                           [&](const Function& f) { return inside(c, f.entry); });
            if (holds) kept.push_back(c);
        }
        found.copies = std::move(kept);
    }
    // Where the recorded run ran image code that no routine holds: a routine only a computed
    // branch enters.
    if (recorded && (!recorded->image_entries.empty() || !recorded->image_resumes.empty())) {
        FunctionFinder probe(image, image_size, base);
        configure(probe, found);
        probe.run(1000000);
        // The stretches the routines hold, per state: sorted and merged, so one search answers.
        std::vector<std::pair<uint32_t, uint32_t>> held[2];
        for (const Function& f : probe.functions) held[f.mode == CpuMode::Thumb].push_back({f.entry, f.end});
        for (auto& spans : held) {
            std::sort(spans.begin(), spans.end());
            std::vector<std::pair<uint32_t, uint32_t>> merged;
            for (const auto& span : spans) {
                if (!merged.empty() && span.first <= merged.back().second)
                    merged.back().second = std::max(merged.back().second, span.second);
                else merged.push_back(span);
            }
            spans = std::move(merged);
        }
        const auto held_by_one = [&](const CopiedEntry& e) {
            const auto& spans = held[e.mode == CpuMode::Thumb];
            auto it =
                std::upper_bound(spans.begin(), spans.end(), std::pair<uint32_t, uint32_t>{e.address, UINT32_MAX});
            return it != spans.begin() && e.address < std::prev(it)->second;
        };
        std::set<CopiedEntry, EntryOrder> targets(found.image_targets.begin(), found.image_targets.end());
        for (const CopiedEntry& e : recorded->image_entries)
            if (!held_by_one(e)) found.image_entries.push_back(e);
        for (const CopiedEntry& e : recorded->image_resumes)
            if (!held_by_one(e)) targets.insert(e);
        found.image_targets.assign(targets.begin(), targets.end());
    }
    // Code loaded into one place in turn: each such copy translates from where the sandbox
    // entered it.
    std::erase_if(found.variants, [&](const ProvenCopy& c) {
        return std::none_of(found.entries.begin(), found.entries.end(),
                            [&](const CopiedEntry& e) { return inside(c, e.address); });
    });
    for (std::vector<CopiedEntry>* seeds : {&found.entries, &found.resumes}) {
        std::erase_if(*seeds, [&](const CopiedEntry& e) {
            const auto holds = [&](const ProvenCopy& c) { return inside(c, e.address); };
            return std::none_of(found.copies.begin(), found.copies.end(), holds) &&
                   std::none_of(found.variants.begin(), found.variants.end(), holds);
        });
    }
    return found;
}

}  // namespace pelmarine
