/*
 * Saves the whole machine, with counters and mod state, as one image of tagged sections, and loads
 * such an image back. Saving first brings the devices up to the CPU, then collects the payloads
 * and hands out the image once it is complete. Loading runs in stages: the container is walked
 * into a catalog, the machine payloads are tested, mods check theirs, and only then is the machine
 * overwritten and the runtime's derived state reset. The restore stage relies on the earlier
 * checks and has no way back, so a late mod failure ends the process. The file functions wrap the
 * in-memory ones.
 */
#include "debug/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "debug/mod_state.h"
#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "platform/atomic_file.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime.h"

namespace pelmarine::debug {

namespace {

// The record is copied raw, so its size and field order are part of the image format; a changed
// size would shift the call stack stored behind it.
static_assert(sizeof(ArmCpuState) == 180, "CPU0 stores the CPU record byte for byte");

// The array type admits exactly four characters plus the terminating zero. The first character
// lands in the lowest byte: "CPU0" gives 0x30555043.
constexpr uint32_t tag_value(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

constexpr uint32_t kTagCpu = tag_value("CPU0");
constexpr uint32_t kTagBus = tag_value("BUS0");
constexpr uint32_t kTagIo = tag_value("IO_0");
constexpr uint32_t kTagAudio = tag_value("AUD0");
constexpr uint32_t kTagSave = tag_value("SAV0");
constexpr uint32_t kTagPpu = tag_value("PPU0");
constexpr uint32_t kTagMeta = tag_value("META");
constexpr uint32_t kTagMods = tag_value("MODS");
// The sound unit's output coupling; images written before it existed load with it at rest.
constexpr uint32_t kTagAudioCoupling = tag_value("AUDC");

// The machine sections every image must carry, in their saving order.
constexpr uint32_t kRequiredTags[] = {kTagCpu, kTagBus, kTagIo, kTagAudio, kTagSave, kTagPpu};
// Three 64-bit counters: steps, cycles and frame.
constexpr size_t kMetaBytes = 24;
// Far above any image this machine writes (about 0.6 MiB without mod state, 128 MiB of mod
// payloads at most); a larger file is not read.
constexpr off_t kMaxImageFileBytes = 256ll * 1024 * 1024;

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The 40-byte digest field: the text up to its end or 40 characters, zero-filled.
void sha1_field(const char* text, uint8_t (&field)[kRomSha1FieldBytes]) {
    // A digest of 40 characters or more fills the field with no terminating zero, so fields are
    // compared over their full length. A null text gives all zeros.
    std::memset(field, 0, sizeof field);
    if (!text) return;
    for (size_t i = 0; i < kRomSha1FieldBytes && text[i]; ++i) field[i] = static_cast<uint8_t>(text[i]);
}

// A registry without providers counts as no mods at all: no MODS section is written or demanded
// for it.
bool catalog_active(const SnapshotContext& ctx) { return ctx.mods && !ctx.mods->empty(); }

void append_section(SnapshotWriter& image, uint32_t tag, const std::vector<uint8_t>& payload) {
    image.u32(tag);
    image.u32(static_cast<uint32_t>(payload.size()));
    image.bytes(payload.data(), payload.size());
}

// The object needs only a serialize method taking a writer. The buffer is moved out explicitly
// because a member of a local is not moved on return by itself.
template <typename Object>
std::vector<uint8_t> payload_of(const Object& object) {
    SnapshotWriter w;
    object.serialize(w);
    return std::move(w.buf);
}

std::vector<uint8_t> cpu_payload() {
    SnapshotWriter w;
    w.bytes(&g_cpu, sizeof g_cpu);
    // The depth is capped at the stack's capacity, which is also the highest depth the load check
    // accepts. With three entries the payload is 180 + 4 + 12 = 196 bytes.
    const uint32_t depth = std::min(runtime_call_stack_depth(), kCallReturnStackSize);
    w.u32(depth);
    const uint32_t* entries = runtime_call_stack_data();
    for (uint32_t i = 0; i < depth; ++i) w.u32(entries[i]);
    return std::move(w.buf);
}

std::vector<uint8_t> meta_payload(const SnapshotContext& ctx) {
    SnapshotWriter w;
    // A counter that is not wired is stored as zero, so the section keeps its fixed layout.
    w.u64(ctx.steps ? *ctx.steps : 0);
    w.u64(ctx.cycles ? *ctx.cycles : 0);
    w.u64(ctx.frame ? *ctx.frame : 0);
    return std::move(w.buf);
}

// Offset counted from the start of the image, pointing at the payload behind the 8-byte section
// header.
struct Span {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// The image once its container checks have passed.
struct Catalog {
    uint32_t version = 0;
    uint32_t count = 0;
    std::unordered_map<uint32_t, Span> sections;
    const Span* find(uint32_t tag) const {
        auto it = sections.find(tag);
        return it == sections.end() ? nullptr : &it->second;
    }
};

// Header and record walk; only reads.
bool read_catalog(const uint8_t* data, uint64_t size, const SnapshotContext& ctx, Catalog& cat, std::string* error) {
    // The size test comes first, so the comparison and the reader over the remaining size - 4
    // bytes stay in range.
    if (size < 4 || std::memcmp(data, kMagic, 4) != 0) return fail(error, "snapshot: bad magic (not a GBAS file)");
    SnapshotReader header(data + 4, size - 4);
    cat.version = header.u32();
    if (cat.version != 1 && cat.version != kSnapshotVersion)
        return fail(error, "snapshot: version mismatch (file v" + std::to_string(cat.version) + ", runtime v2)");

    uint8_t stored[kRomSha1FieldBytes];
    header.bytes(stored, sizeof stored);  // zero when the image ends inside the field
    // Without an expected digest the comparison is skipped and an image of any ROM passes this
    // point. It runs ahead of the header length test, so an image cut inside the digest is
    // reported as a ROM mismatch when a digest is expected.
    if (ctx.rom_sha1 && ctx.rom_sha1[0]) {
        uint8_t expected[kRomSha1FieldBytes];
        sha1_field(ctx.rom_sha1, expected);
        if (std::memcmp(stored, expected, sizeof expected) != 0)
            return fail(error, "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)");
    }
    if (size < kSnapshotHeaderBytes) return fail(error, "snapshot: truncated header");
    // The count follows magic, version and digest: 4 + 4 + 40 = 48.
    SnapshotReader count_reader(data + 48, 4);
    cat.count = count_reader.u32();
    // Each section takes at least 8 bytes for tag and length, so 80 bytes after the header allow
    // at most 10 sections.
    if (cat.count > (size - kSnapshotHeaderBytes) / 8) return fail(error, "snapshot: impossible section count");

    uint64_t at = kSnapshotHeaderBytes;
    for (uint32_t i = 0; i < cat.count; ++i) {
        // Position never exceeds size, so subtracting cannot wrap, whereas adding a length to the
        // position is avoided until it is known to fit.
        if (size - at < 8) return fail(error, "snapshot: truncated section header");
        SnapshotReader rec(data + at, 8);
        const uint32_t tag = rec.u32();
        const uint32_t length = rec.u32();
        at += 8;
        if (length > size - at) return fail(error, "snapshot: section overruns file");
        // A repeated tag is refused because the map could keep only one of the two, leaving it
        // unclear which applies. Unknown tags are stored and never looked up, so they do not block
        // a load.
        if (!cat.sections.emplace(tag, Span{at, length}).second) return fail(error, "snapshot: duplicate section");
        at += length;
    }
    if (at != size) return fail(error, "snapshot: trailing container data");
    for (uint32_t tag : kRequiredTags)
        if (!cat.find(tag)) return fail(error, "snapshot: missing required section");
    // With duplicates ruled out and the six required sections present, a count of 7 plus META
    // leaves no room for anything else in a version 1 image.
    if (cat.version == 1 && (cat.count != 7 || !cat.find(kTagMeta)))
        return fail(error, "snapshot: unsupported legacy v1 section catalog");
    if (cat.version == 1 && catalog_active(ctx))
        return fail(error, "snapshot: legacy v1 has no MODS migration for active mod catalog");
    // Active mods must find their state in the image; loading without it would pair the restored
    // machine with mod state from another moment.
    if (catalog_active(ctx) && !cat.find(kTagMods))
        return fail(error, "snapshot: missing MODS section for active mod catalog");
    return true;
}

// A fresh reader starts at the beginning of the payload, so the check and the later restore each
// read it from the start and cannot move past its end into the next section.
SnapshotReader reader_over(const uint8_t* data, const Span& span) {
    return SnapshotReader(data + span.offset, static_cast<size_t>(span.length));
}

// Whether a loaded state may resume at its pc: aligned to its state (a word in ARM state, a
// halfword in Thumb state), as every pc of a running processor is, and below the last
// instruction slot of the address space, whose successor wraps to the reset vector.
bool cpu_pc_valid(const ArmCpuState& cpu) {
    const uint32_t size = (cpu.cpsr & CPSR_T_BIT) ? 2u : 4u;
    const uint32_t pc = cpu.R[15];
    // In ARM state the highest accepted pc is 0xFFFFFFFF - 8 + 1 = 0xFFFFFFF8, in Thumb state
    // 0xFFFFFFFF - 4 + 1 = 0xFFFFFFFC.
    return (pc & (size - 1)) == 0 && pc <= 0xFFFFFFFFu - 2 * size + 1;
}

bool cpu_payload_valid(SnapshotReader r) {
    // Tested before the copy, so the record and depth are fully present. The depth is then bounded
    // and multiplied in 64 bits, so the entries must really be there as well.
    if (r.remaining() < kCpuPayloadFixedBytes) return false;
    ArmCpuState cpu;
    r.bytes(reinterpret_cast<uint8_t*>(&cpu), sizeof cpu);
    const uint32_t depth = r.u32();
    return depth <= kCallReturnStackSize && r.remaining() >= uint64_t{depth} * 4 && cpu_pc_valid(cpu);
}

// A dry-run read of every machine payload, against the objects it would be restored into.
bool payloads_valid(const uint8_t* data, const Catalog& cat, const SnapshotContext& ctx, std::string* error) {
    struct Check {
        uint32_t tag;
        const char* name;
        bool valid;
    };
    // Dereferencing the lookup is valid only for required tags, whose presence read_catalog has
    // established; the optional META and AUDC are looked up separately and pass when absent.
    auto r = [&](uint32_t tag) { return reader_over(data, *cat.find(tag)); };
    const Span* meta = cat.find(kTagMeta);
    const Span* coupling = cat.find(kTagAudioCoupling);
    const Check checks[] = {
        {kTagCpu, "CPU0", cpu_payload_valid(r(kTagCpu))},
        {kTagBus, "BUS0", ctx.bus->check_payload(r(kTagBus))},
        {kTagIo, "IO_0", gba::GbaIo::check_payload(r(kTagIo))},
        {kTagAudio, "AUD0", gba::GbaAudio::payload_valid(r(kTagAudio))},
        {kTagSave, "SAV0", gba::GbaSave::check_payload(r(kTagSave))},
        {kTagPpu, "PPU0", gba::GbaPpu::check_payload(r(kTagPpu))},
        {kTagMeta, "META", !meta || meta->length >= kMetaBytes},
        {kTagAudioCoupling, "AUDC", !coupling || gba::GbaAudio::coupling_valid(reader_over(data, *coupling))},
    };
    // The whole table has been evaluated by now; the first failing row in table order names the
    // error.
    for (const Check& c : checks)
        if (!c.valid) return fail(error, std::string("snapshot: invalid ") + c.name + " payload");
    return true;
}

bool mods_preflight(const uint8_t* data, const Catalog& cat, const SnapshotContext& ctx, std::string* error) {
    const Span* mods = cat.find(kTagMods);
    if (!mods) return true;
    SnapshotReader r = reader_over(data, *mods);
    // With no registry given, an empty one stands in, and it accepts only a catalog of zero
    // providers. An image that carries mod state is therefore refused when no mods are registered.
    ModStateRegistry empty_registry;
    const ModStateRegistry& registry = ctx.mods ? *ctx.mods : empty_registry;
    if (registry.preflight(r, error)) return true;
    if (error && error->empty()) *error = "snapshot: MODS preflight failed";
    return false;
}

void restore_cpu(SnapshotReader r) {
    r.bytes(&g_cpu, sizeof g_cpu);
    // The check has already bounded the depth; the cap keeps the allocation limited even if this
    // is called without it.
    const uint32_t depth = std::min(r.u32(), kCallReturnStackSize);
    std::vector<uint32_t> entries(depth, 0);
    for (uint32_t& e : entries) e = r.u32();
    runtime_call_stack_restore(entries.data(), entries.size());
}

void restore_meta(SnapshotReader r, const SnapshotContext& ctx) {
    uint64_t* targets[] = {ctx.steps, ctx.cycles, ctx.frame};
    for (uint64_t* target : targets) {
        // The value is read even when its target is null, otherwise the following counters would
        // take the wrong fields.
        const uint64_t v = r.u64();
        if (target) *target = v;
    }
}

void restore_machine(const uint8_t* data, const Catalog& cat, const SnapshotContext& ctx, std::string* error) {
    auto r = [&](uint32_t tag) { return reader_over(data, *cat.find(tag)); };
    restore_cpu(r(kTagCpu));
    SnapshotReader bus = r(kTagBus), io = r(kTagIo), audio = r(kTagAudio), save = r(kTagSave), ppu = r(kTagPpu);
    ctx.bus->deserialize(bus);
    ctx.bus->io.deserialize(io);
    ctx.bus->audio.deserialize(audio);
    // When the section is absent, the coupling is whatever audio.deserialize left, so this has to
    // run after it.
    if (const Span* coupling = cat.find(kTagAudioCoupling)) {
        SnapshotReader c = reader_over(data, *coupling);
        ctx.bus->audio.deserialize_coupling(c);
    }
    ctx.bus->save.deserialize(save);
    ctx.ppu->deserialize(ppu);
    // The devices' next events follow from the state just loaded.
    ctx.bus->io.events.invalidate_all();
    if (const Span* meta = cat.find(kTagMeta)) restore_meta(reader_over(data, *meta), ctx);
    const Span* mods = cat.find(kTagMods);
    // A MODS section without active mods is skipped; the preflight has made sure that it lists no
    // providers.
    if (mods && catalog_active(ctx)) {
        SnapshotReader m = reader_over(data, *mods);
        if (!ctx.mods->restore(m, error)) {
            // CPU and devices are already overwritten here, so returning false would pass off a
            // mixed state as an untouched one.
            std::fprintf(stderr, "snapshot: MODS restore failed after its preflight passed\n");
            std::abort();
        }
    }
}

// The image holds the devices as of the CPU's instruction boundary: cycles the runtime charged
// but has not yet handed to the devices are handed over first (what an I/O read would do).
void catch_up_devices(const SnapshotContext& ctx) {
    // The pending cycles belong to the active machine, so they are handed over only if that is the
    // one being saved.
    if (active_bus() == ctx.bus && active_ppu() == ctx.ppu) runtime_mmio_catch_up();
}

// What the runtime derived from the machine it ran before the load: the cycles not yet handed to
// the devices, the learned idle loops and the distance to the next device event.
void refresh_runtime_after_restore(const SnapshotContext& ctx) {
    if (active_bus() != ctx.bus || active_ppu() != ctx.ppu) return;
    // Leftover cycles were charged by the machine before the load; handing them over would run the
    // restored devices ahead of the restored CPU.
    g_pending_cycles = 0;
    runtime_idle_forget_sites();
    ++g_idle_disturb_epoch;
    ++g_runtime_state_epoch;
    runtime_resync_horizon();
}

}  // namespace

// The output is assigned only at the end, so a failed save leaves the caller's buffer as it was.
bool save_state_bytes(std::vector<uint8_t>* out, const SnapshotContext& ctx, std::string* error) {
    if (!out) return fail(error, "snapshot: output buffer not provided");
    if (!ctx.bus || !ctx.ppu) return fail(error, "snapshot: bus/ppu not wired");

    uint8_t digest[kRomSha1FieldBytes];
    sha1_field(ctx.rom_sha1, digest);
    // Must precede every payload below, otherwise the sections would show the devices at an
    // earlier time than the CPU.
    catch_up_devices(ctx);
    SnapshotWriter mods;
    const bool with_mods = catalog_active(ctx);
    // Mods go into their own writer first: a provider may refuse, and its partly written catalog
    // is then dropped before any image exists.
    if (with_mods && !ctx.mods->serialize(mods, error)) return false;

    SnapshotWriter image;
    image.bytes(kMagic, 4);
    image.u32(kSnapshotVersion);
    image.bytes(digest, sizeof digest);
    // Six machine sections, META and AUDC make 8, and MODS makes 9. The count has to match the
    // sections appended below, or read_catalog refuses the image.
    image.u32(with_mods ? 9 : 8);
    append_section(image, kTagCpu, cpu_payload());
    append_section(image, kTagBus, payload_of(*ctx.bus));
    append_section(image, kTagIo, payload_of(ctx.bus->io));
    append_section(image, kTagAudio, payload_of(ctx.bus->audio));
    append_section(image, kTagSave, payload_of(ctx.bus->save));
    append_section(image, kTagPpu, payload_of(*ctx.ppu));
    append_section(image, kTagMeta, meta_payload(ctx));
    SnapshotWriter coupling;
    ctx.bus->audio.serialize_coupling(coupling);
    append_section(image, kTagAudioCoupling, coupling.buf);
    if (with_mods) append_section(image, kTagMods, mods.buf);
    *out = std::move(image.buf);
    return true;
}

bool load_state_bytes(const uint8_t* data, uint64_t size, const SnapshotContext& ctx, std::string* error) {
    if (!ctx.bus || !ctx.ppu) return fail(error, "snapshot: bus/ppu not wired");
    if (!data || size == 0) return fail(error, "snapshot: empty/unreadable memory state");
    Catalog cat;
    if (!read_catalog(data, size, ctx, cat, error)) return false;
    if (!payloads_valid(data, cat, ctx, error)) return false;
    if (!mods_preflight(data, cat, ctx, error)) return false;
    // No deserialize runs before this point, so a refused image leaves the machine running as it
    // was. The calls above must all stay ahead of this one.
    restore_machine(data, cat, ctx, error);
    refresh_runtime_after_restore(ctx);
    return true;
}

bool save_state(const char* path, const SnapshotContext& ctx, std::string* error) {
    std::vector<uint8_t> image;
    if (!save_state_bytes(&image, ctx, error)) return false;
    const std::string p = path ? path : "";
    const platform::ReplaceResult result = platform::replace_file(p, image.data(), image.size(), false);
    switch (result.failed) {
        case platform::ReplaceStep::none: return true;
        // Only a failure to open gets its own message; the remaining steps share the one below.
        case platform::ReplaceStep::open: return fail(error, "snapshot: cannot open for write: " + p);
        default: return fail(error, "snapshot: write failed: " + p);
    }
}

bool load_state(const char* path, const SnapshotContext& ctx, std::string* error) {
    const std::string p = path ? path : "";
    std::error_code ec;
    // A folder opens on Linux and reports a huge size: only regular files are read.
    if (!std::filesystem::is_regular_file(p, ec)) {
        // Something that exists but is no regular file, such as a folder, is reported as
        // unreadable, and a path with nothing there as impossible to open.
        if (std::filesystem::exists(p, ec)) return fail(error, "snapshot: empty/unreadable: " + p);
        return fail(error, "snapshot: cannot open for read: " + p);
    }
    // Opened without blocking and checked again once open: a FIFO put there in the meantime
    // must not hold the caller.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(error, "snapshot: cannot open for read: " + p);
    struct stat st {};
    // The checks use the opened descriptor rather than the path, so they describe the very file
    // that is read next. An empty file is refused here too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return fail(error, "snapshot: empty/unreadable: " + p);
    }
    // Tested before the allocation, which takes its size from the file.
    if (st.st_size > kMaxImageFileBytes) {
        ::close(fd);
        return fail(error, "snapshot: file too large: " + p);
    }
    std::vector<uint8_t> image(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < image.size()) {
        const ssize_t n = ::read(fd, image.data() + got, image.size() - got);
        // A read may return less than asked, so the loop goes on from what it has; an interrupted
        // call is repeated. Any other error or an early end leaves it short, which the size
        // comparison after the close reports.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != image.size()) return fail(error, "snapshot: read failed: " + p);
    return load_state_bytes(image.data(), image.size(), ctx, error);
}

}  // namespace pelmarine::debug
