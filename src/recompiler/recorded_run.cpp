// The build's recorded run (see recorded_run.h): the machine and the interpreter are the
// runtime's own, set up as a headless session sets them up; the interpreter's block cache tells
// which work-RAM code it decodes, and so which code runs from there and with what bytes.
#include "recompiler/recorded_run.h"

#include <tuple>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_set>

#include "armv4t/arm_decoder.h"
#include "armv4t/instr.h"
#include "armv4t/thumb_decoder.h"
#include "gba/bios/bios.h"
#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "recompiler/image_translator.h"
#include "runtime/bios_hle.h"
#include "runtime/interp_blocks.h"
#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"
#include "runtime/trace.h"

namespace pelmarine {

namespace {

using armv4t::Instr;
using armv4t::IrOp;

// RAM kept on each side of a recorded block: enough for the neighbours copied with it to place a
// short block in the image.
constexpr uint32_t kWindowMargin = 256;
// Distinct blocks recorded at most (a program that writes new code all the time stops adding).
constexpr size_t kMaxBlocks = 16384;

struct RamSpan {
    uint32_t base;
    uint32_t size;
    const uint8_t* bytes;
};

bool ram_span(const gba::GbaBus& bus, uint32_t pc, RamSpan* out) {
    if (pc >> 24 == 0x02) {
        *out = {0x02000000u, gba::GbaBus::kEwramSize, bus.ewram};
        return true;
    }
    if (pc >> 24 == 0x03) {
        *out = {0x03000000u, gba::GbaBus::kIwramSize, bus.iwram};
        return true;
    }
    return false;
}

uint64_t fnv(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The run being recorded (the block cache's observer is a plain function).
struct Recorder {
    RecordedRun* run = nullptr;
    std::unordered_set<uint64_t> seen;        // address, state and bytes of each recorded block
    std::unordered_set<uint64_t> image_seen;  // seed keys of the image's blocks
};
Recorder* s_recorder = nullptr;

void observe_block(const gba::GbaBus& bus, uint32_t pc, bool thumb, uint32_t bytes) {
    Recorder* r = s_recorder;
    if (!r) return;
    if (pc >> 24 >= 0x08 && pc >> 24 <= 0x0D) {
        // The image's code: the block and the instruction before it, as the image holds them.
        const uint32_t off = pc & 0x01FFFFFFu, width = thumb ? 2u : 4u;
        const CpuMode mode = thumb ? CpuMode::Thumb : CpuMode::Arm;
        if (off < width || off + bytes > bus.rom_size || !r->image_seen.insert(seed_key(off, mode)).second) return;
        RecordedBlock b;
        b.address = kCartridgeBase + off;
        b.mode = mode;
        b.size = bytes;
        b.window_start = b.address - width;
        b.window.assign(bus.rom + off - width, bus.rom + off + bytes);
        r->run->image_blocks.push_back(std::move(b));
        return;
    }
    RamSpan ram{};
    if (!ram_span(bus, pc, &ram) || r->run->blocks.size() >= kMaxBlocks) return;
    const uint32_t off = pc & (ram.size - 1);
    if (off + bytes > ram.size) return;
    const uint32_t address = ram.base + off;
    const uint64_t key =
        fnv(fnv(1469598103934665603ull, reinterpret_cast<const uint8_t*>(&address), 4) ^ thumb, ram.bytes + off, bytes);
    if (!r->seen.insert(key).second) return;
    RecordedBlock b;
    b.address = address;
    b.mode = thumb ? CpuMode::Thumb : CpuMode::Arm;
    b.size = bytes;
    const uint32_t lo = off > kWindowMargin ? off - kWindowMargin : 0;
    const uint32_t hi = std::min(ram.size, off + bytes + kWindowMargin);
    b.window_start = ram.base + lo;
    b.window.assign(ram.bytes + lo, ram.bytes + hi);
    r->run->blocks.push_back(std::move(b));
}

// The machine of the run, wired as the session wires it, and the runtime started on it.
struct RunMachine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    gba::GbaBios bios;
    std::vector<uint8_t> rom;

    void start(const std::vector<uint8_t>& image) {
        rom = image;
        bus->bios = &bios;
        bus->io.ppu = ppu.get();
        bus->io.bus = bus.get();
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->matrix.configure(rom.data(), rom.size());
        gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
        set_active_bus(bus.get());
        set_active_ppu(ppu.get());
        runtime_init(bus.get());
        runtime_trace_reset();
        g_cpu = ArmCpuState{};
        g_cpu.cpsr = 0xD3;
        gba::bios_hle_boot_skip(0x08000000u);
        runtime_resync_horizon();
    }

    // One slice of the guest loop under forced interpretation; a halted CPU waits for its next
    // device event.
    void slice() {
        if (bus->io.halted) {
            const uint32_t c = runtime_cycles_to_next_event();
            runtime_tick(c == 0 ? 1 : std::min(c, gba::kCyclesPerFrame));
            return;
        }
        runtime_force_interp_run(UINT32_MAX);
    }

    ~RunMachine() {
        g_force_interp = 0;
        // The waits the run skipped are no player's: the exit report of idle elision stays quiet.
        g_idle_skipped_iters = g_idle_skipped_cycles = g_idle_confirmed_sites = 0;
        gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
        set_active_bus(nullptr);
        set_active_ppu(nullptr);
        runtime_shutdown();
    }
};

// 4-aligned offsets of the image by the hash of the kGram bytes there, to place RAM bytes in it.
constexpr uint32_t kGram = 16;
constexpr size_t kMaxCandidates = 64;

uint32_t gram_hash(const uint8_t* p) {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b + 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h >> 32);
}

class ImageIndex {
public:
    ImageIndex(const uint8_t* image, uint64_t size) : image_(image), size_(size) {
        if (size < kGram) return;
        entries_.reserve(static_cast<size_t>((size - kGram) / 4 + 1));
        for (uint64_t o = 0; o + kGram <= size; o += 4)
            entries_.push_back({gram_hash(image + o), static_cast<uint32_t>(o)});
        std::sort(entries_.begin(), entries_.end());
    }
    // The offsets whose kGram bytes equal `gram`, at most kMaxCandidates of them.
    std::vector<uint32_t> find(const uint8_t* gram) const {
        std::vector<uint32_t> out;
        const uint32_t h = gram_hash(gram);
        auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair<uint32_t, uint32_t>{h, 0});
        for (; it != entries_.end() && it->first == h && out.size() < kMaxCandidates; ++it)
            if (std::memcmp(image_ + it->second, gram, kGram) == 0) out.push_back(it->second);
        return out;
    }
    const uint8_t* image() const { return image_; }
    uint64_t size() const { return size_; }

private:
    const uint8_t* image_;
    uint64_t size_;
    std::vector<std::pair<uint32_t, uint32_t>> entries_;
};

// The longest stretch of the block's window around RAM address `at` that equals image bytes, or
// size 0. A stretch runs as far as the bytes go on matching, inside the window.
ProvenCopy match_around(const ImageIndex& index, uint32_t base, const RecordedBlock& b, uint32_t at) {
    ProvenCopy best{};
    const uint32_t wlo = b.window_start, whi = b.window_start + static_cast<uint32_t>(b.window.size());
    const uint8_t* w = b.window.data();
    const uint8_t* img = index.image();
    uint32_t first = at >= wlo + kGram - 2 ? at - (kGram - 2) : wlo;
    first += (first - wlo) & 1u;
    for (uint32_t q = first; q <= at && q + kGram <= whi; q += 2) {
        for (uint32_t o : index.find(w + (q - wlo))) {
            uint32_t lo = q, hi = q + kGram;
            uint64_t olo = o;
            while (lo > wlo && olo > 0 && w[lo - 1 - wlo] == img[olo - 1]) --lo, --olo;
            uint64_t ohi = uint64_t{o} + kGram;
            while (hi < whi && ohi < index.size() && w[hi - wlo] == img[ohi]) ++hi, ++ohi;
            if (at < lo || at >= hi) continue;
            const bool better = hi > best.run + best.size || (hi == best.run + best.size && lo < best.run);
            if (!best.size || better) best = {lo, base + static_cast<uint32_t>(olo), hi - lo};
        }
    }
    return best;
}

// Whether the instruction `word` always leaves by a branch (it cannot fall through).
bool never_falls_through(uint32_t word, uint32_t address, CpuMode mode) {
    const Instr in = mode == CpuMode::Thumb ? armv4t::ThumbDecoder::decode(static_cast<uint16_t>(word), address)
                                            : armv4t::ArmDecoder::decode(word, address);
    if (mode == CpuMode::Arm && (word >> 28) != 0xEu) return false;
    if (mode == CpuMode::Thumb && (word & 0xF000u) == 0xD000u) return false;  // a conditional branch
    switch (in.op) {
        case IrOp::B:
        case IrOp::BX: return true;
        case IrOp::LDM: return (in.block.regs & 0x8000u) != 0;
        case IrOp::MOV: return in.rd == 15;
        default: return false;
    }
}

uint32_t window_word(const RecordedBlock& b, uint32_t address, uint32_t width, bool* ok) {
    *ok = address >= b.window_start && address + width <= b.window_start + b.window.size();
    if (!*ok) return 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(b.window[address - b.window_start + i]) << (8 * i);
    return v;
}

// Where blocks start: an entry unless the instruction before the block ran with the same word and
// can fall through into it (a place entered with some bytes and fallen into with others is an
// entry); the others are resumes.
void classify_starts(const std::vector<const RecordedBlock*>& blocks, std::vector<CopiedEntry>* entries,
                     std::vector<CopiedEntry>* resumes) {
    std::set<std::tuple<uint32_t, CpuMode, uint32_t>> ran;  // every instruction that ran, with its word
    for (const RecordedBlock* b : blocks) {
        const uint32_t width = mode_width(b->mode);
        for (uint32_t a = b->address; a < b->address + b->size; a += width) {
            bool ok = false;
            ran.insert({a, b->mode, window_word(*b, a, width, &ok)});
        }
    }
    std::set<std::pair<uint64_t, bool>> starts;  // seed key, entered
    for (const RecordedBlock* b : blocks) {
        const uint32_t width = mode_width(b->mode);
        bool ok = false;
        const uint32_t before = window_word(*b, b->address - width, width, &ok);
        const bool entered = !ok || !ran.count({b->address - width, b->mode, before}) ||
                             never_falls_through(before, b->address - width, b->mode);
        starts.insert({seed_key(b->address, b->mode), entered});
    }
    for (const auto& [key, entered] : starts) {
        const CopiedEntry e{static_cast<uint32_t>(key >> 1), (key & 1) ? CpuMode::Thumb : CpuMode::Arm};
        if (entered) {
            entries->push_back(e);
        } else if (!starts.count({key, true})) {
            resumes->push_back(e);
        }
    }
}

}  // namespace

bool record_ram_code(const std::vector<uint8_t>& image, const RecordedRunOptions& options, RecordedRun* out,
                     std::string* error) {
    *out = RecordedRun{};
    if (options.frames == 0) return true;
    RunMachine m;
    if (!options.bios_path.empty() && !m.bios.load_from_file(options.bios_path, "", error)) return false;
    const auto started = std::chrono::steady_clock::now();
    m.start(image);
    Recorder recorder;
    recorder.run = out;
    s_recorder = &recorder;
    set_code_block_observer(observe_block);
    g_force_interp = 1;
    while (m.ppu->frame_count < options.frames) {
        m.slice();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (seconds >= options.seconds) {
            out->timed_out = true;
            break;
        }
    }
    set_code_block_observer(nullptr);
    s_recorder = nullptr;
    out->frames = m.ppu->frame_count;
    out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return true;
}

RecordedCode place_recorded_code(const uint8_t* image, uint64_t image_size, uint32_t base,
                                 const std::vector<RecordedBlock>& blocks) {
    RecordedCode code;
    if (blocks.empty()) return code;
    const ImageIndex index(image, image_size);
    std::set<ProvenCopy, bool (*)(const ProvenCopy&, const ProvenCopy&)> copies(
        [](const ProvenCopy& x, const ProvenCopy& y) {
            return std::tie(x.run, x.source, x.size) < std::tie(y.run, y.source, y.size);
        });
    std::vector<const RecordedBlock*> placed;
    for (const RecordedBlock& b : blocks) {
        // Cover the block with the longest stretches the image holds.
        bool held = false;
        for (uint32_t at = b.address; at < b.address + b.size;) {
            const ProvenCopy c = match_around(index, base, b, at);
            if (!c.size) {
                at += mode_width(b.mode);
                continue;
            }
            held = true;
            copies.insert(c);
            at = c.run + c.size;
        }
        if (held) placed.push_back(&b);
    }
    code.copies.assign(copies.begin(), copies.end());
    code.blocks_placed = placed.size();
    code.blocks_left = blocks.size() - placed.size();
    classify_starts(placed, &code.entries, &code.resumes);
    return code;
}

RecordedCode place_recorded_code(const uint8_t* image, uint64_t image_size, uint32_t base, const RecordedRun& run) {
    RecordedCode code = place_recorded_code(image, image_size, base, run.blocks);
    std::vector<const RecordedBlock*> image_blocks;
    for (const RecordedBlock& b : run.image_blocks) image_blocks.push_back(&b);
    classify_starts(image_blocks, &code.image_entries, &code.image_resumes);
    return code;
}

RecordedCode record_and_place(const std::vector<uint8_t>& image, const RecordedRunOptions& options, FILE* progress) {
    RecordedRun run;
    std::string error;
    if (!record_ram_code(image, options, &run, &error)) {
        if (progress) std::fprintf(progress, "pelmarine_recompile: no recorded run: %s\n", error.c_str());
        return {};
    }
    if (options.frames == 0) return {};
    RecordedCode code = place_recorded_code(image.data(), image.size(), kCartridgeBase, run);
    if (progress)
        std::fprintf(progress,
                     "pelmarine_recompile: recorded run: %llu frames in %.1f s%s, %zu blocks of work-RAM code ran "
                     "(%zu held by the image, %zu not), %zu stretches of it copied from the image; %zu blocks of "
                     "the image ran\n",
                     static_cast<unsigned long long>(run.frames), run.seconds,
                     run.timed_out ? " (host-time bound reached)" : "", run.blocks.size(), code.blocks_placed,
                     code.blocks_left, code.copies.size(), run.image_blocks.size());
    return code;
}

}  // namespace pelmarine
