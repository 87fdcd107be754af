// The debug command set: one request line into one reply line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "debug/debug_commands.h"
#include "debug/state_hash.h"
#include "debug/tcp_debug_server.h"
#include "gba/apu/mp2k.h"
#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "armv4t/interpreter.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime_arm.h"
#include "runtime/symbol_map.h"

namespace pelmarine::debug {

// Formats into a stack buffer first and formats a second time, straight into the string, only when
// the text is too long. No argument may point into out itself, because growing it can move its
// storage.
void appendf(std::string& out, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy. Every path out of
    // the function has to end that copy too.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A formatting error leaves out as it was.
    if (n < 0) {
        va_end(again);
        return;
    }
    // n does not count the terminator, so 255 characters still fit in the buffer and 256 take the
    // second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
    } else {
        const size_t at = out.size();
        // One byte more than the text, because vsnprintf also writes a terminator. The last resize
        // takes that byte off again.
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, again);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

// The order of keys sets the priority, not their order in the line: the first key that can be read
// ends the search. The fallback is capped like a client's value, and there is no lower bound, so 0
// passes through.
uint64_t read_count(std::string_view line, std::initializer_list<std::string_view> keys, uint64_t fallback,
                    uint64_t limit) {
    uint64_t n = fallback;
    for (std::string_view key : keys) {
        uint64_t v = 0;
        if (extract_uint(line, key, v)) {
            n = v;
            break;
        }
    }
    return n > limit ? limit : n;
}

namespace {

// A new command needs a row in kWords with the array size raised to match, since a row left empty
// would hold a null word. It also needs a case in machine_command if touches_machine names it, or
// in dispatch if not.
enum class Cmd {
    ping,
    run_frames,
    frame,
    step_inst,
    step,
    step_to_vblank,
    cont,
    resume,
    pause,
    run_status,
    read_oam,
    read_pal,
    read_vram,
    read_iwram,
    read_ewram,
    read_io,
    matrix_state,
    m4a_dump,
    m4a_detect,
    set_keyinput,
    set_break_pc,
    symbol,
    ppu_state,
    screenshot,
    audio_samples,
    audio_cap,
    audio_state,
    audio_trace,
    runtime_trace,
    cyc_anchor,
    irq_cap,
    mmio_cap,
    state_hash,
    registers,
    counters,
    misses,
    savestate_save,
    fp_save,
    savestate_load,
    quit,
    unknown
};

// Command words in the order they are searched for.
constexpr std::array<std::pair<const char*, Cmd>, 40> kWords = {{
    {"\"ping\"", Cmd::ping},
    {"\"run_frames\"", Cmd::run_frames},
    {"\"frame\"", Cmd::frame},
    {"\"step_inst\"", Cmd::step_inst},
    {"\"step\"", Cmd::step},
    {"\"step_to_vblank\"", Cmd::step_to_vblank},
    {"\"continue\"", Cmd::cont},
    {"\"resume\"", Cmd::resume},
    {"\"pause\"", Cmd::pause},
    {"\"run_status\"", Cmd::run_status},
    {"\"read_oam\"", Cmd::read_oam},
    {"\"read_pal\"", Cmd::read_pal},
    {"\"read_vram\"", Cmd::read_vram},
    {"\"read_iwram\"", Cmd::read_iwram},
    {"\"read_ewram\"", Cmd::read_ewram},
    {"\"read_io\"", Cmd::read_io},
    {"\"matrix_state\"", Cmd::matrix_state},
    {"\"m4a_dump\"", Cmd::m4a_dump},
    {"\"m4a_detect\"", Cmd::m4a_detect},
    {"\"set_keyinput\"", Cmd::set_keyinput},
    {"\"set_break_pc\"", Cmd::set_break_pc},
    {"\"symbol\"", Cmd::symbol},
    {"\"ppu_state\"", Cmd::ppu_state},
    {"\"screenshot\"", Cmd::screenshot},
    {"\"audio_samples\"", Cmd::audio_samples},
    {"\"audio_cap\"", Cmd::audio_cap},
    {"\"audio_state\"", Cmd::audio_state},
    {"\"audio_trace\"", Cmd::audio_trace},
    {"\"runtime_trace\"", Cmd::runtime_trace},
    {"\"cyc_anchor\"", Cmd::cyc_anchor},
    {"\"irq_cap\"", Cmd::irq_cap},
    {"\"mmio_cap\"", Cmd::mmio_cap},
    {"\"state_hash\"", Cmd::state_hash},
    {"\"registers\"", Cmd::registers},
    {"\"counters\"", Cmd::counters},
    {"\"misses\"", Cmd::misses},
    {"\"savestate_save\"", Cmd::savestate_save},
    {"\"fp_save\"", Cmd::fp_save},
    {"\"savestate_load\"", Cmd::savestate_load},
    {"\"quit\"", Cmd::quit},
}};

// Searches the whole line for each quoted word and does not parse the request, so the first table
// row found anywhere in it decides. The quotes are part of the match: "step" does not hit inside
// "step_inst".
Cmd recognise(std::string_view line) {
    // The bare word is accepted without any JSON around it.
    if (line == "ping") return Cmd::ping;
    // A line with a quoted word starting with emu_ may also contain "frame" without asking for the
    // frame command, so that row is passed over and the later ones still get their turn.
    const bool emu = line.find("\"emu_") != std::string_view::npos;
    for (const auto& [word, cmd] : kWords) {
        if (cmd == Cmd::frame && emu) continue;
        if (line.find(word) != std::string_view::npos) return cmd;
    }
    return Cmd::unknown;
}

// Commands that read or write machine state: they run on the guest's thread.
bool touches_machine(Cmd c) {
    switch (c) {
        case Cmd::read_oam:
        case Cmd::read_pal:
        case Cmd::read_vram:
        case Cmd::read_iwram:
        case Cmd::read_ewram:
        case Cmd::read_io:
        case Cmd::matrix_state:
        case Cmd::m4a_dump:
        case Cmd::m4a_detect:
        case Cmd::set_keyinput:
        case Cmd::set_break_pc:
        case Cmd::ppu_state:
        case Cmd::screenshot:
        case Cmd::audio_samples:
        case Cmd::audio_cap:
        case Cmd::audio_state:
        case Cmd::audio_trace:
        case Cmd::runtime_trace:
        case Cmd::cyc_anchor:
        case Cmd::irq_cap:
        case Cmd::mmio_cap:
        case Cmd::state_hash:
        case Cmd::registers:
        case Cmd::misses:
        case Cmd::symbol:
        case Cmd::frame:
        case Cmd::fp_save: return true;
        // Stepping, run control, counters, savestates and quit stay on the calling thread, and
        // dispatch handles them in its own switch. Because of this default the compiler will not
        // point out a new command left off the list.
        default: return false;
    }
}

// A counter that is not wired reads as 0.
uint64_t value_of(const uint64_t* p) { return p ? *p : 0; }

// The session's own counter comes first and the PPU's is the fallback. With neither, the frame is
// reported as 0.
uint64_t current_frame(const TcpDebugServer::Context& ctx) {
    if (ctx.frame) return *ctx.frame;
    if (ctx.ppu) return ctx.ppu->frame_count;
    return 0;
}

bool has_cpu(const TcpDebugServer::Context& ctx) { return ctx.arm_cpu || ctx.cpu; }

// The CPU can be held in either of two forms, and arm_cpu wins when both are set. n is not checked
// and must be 0 to 15.
uint32_t cpu_reg(const TcpDebugServer::Context& ctx, int n) {
    if (ctx.arm_cpu) return ctx.arm_cpu->R[n];
    if (ctx.cpu) return ctx.cpu->r[n];
    return 0;
}

// arm_cpu already holds the packed word, while cpu keeps separate flags that are put together
// here. Z and T set in mode 0x1F give 0x40000000 | 0x20 | 0x1F = 0x4000003F.
uint32_t cpu_cpsr(const TcpDebugServer::Context& ctx) {
    if (ctx.arm_cpu) return ctx.arm_cpu->cpsr;
    if (!ctx.cpu) return 0;
    const armv4t::CPSR& p = ctx.cpu->cpsr;
    // Each flag is widened to unsigned before its shift, so that moving N to bit 31 does not go
    // through a signed int.
    return uint32_t(p.N) << 31 | uint32_t(p.Z) << 30 | uint32_t(p.C) << 29 | uint32_t(p.V) << 28 | uint32_t(p.I) << 7 |
           uint32_t(p.F) << 6 | uint32_t(p.T) << 5 | (p.mode & 0x1Fu);
}

// Client paths are relative to the working folder and never climb out of it.
bool path_allowed(const std::string& path) {
    // C file calls stop at a zero byte, so the name opened would be shorter than the name checked.
    if (path.find('\0') != std::string::npos) return false;
    const std::filesystem::path p(path);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    // Compares whole parts: "a/../b" is refused although it stays inside, while "a..b" is an
    // ordinary name.
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

// The folders on the way to a client path are real folders: none of them is a symbolic link, so
// whatever the path names lies inside the working folder, as its text says. Each folder is looked
// at from the one before it without following a link. A folder that does not exist (or a file
// where a folder should be) ends the walk: the command then fails on its own, naming the path.
bool folders_are_not_links(const std::string& path) {
    const std::filesystem::path p(path);
    std::vector<std::string> folders;
    // For "a/b/c.bin" this leaves a and b to walk. "a/b/" ends in an empty part, so dropping the
    // last one still leaves both folders.
    for (const auto& part : p) folders.push_back(part.string());
    if (!folders.empty()) folders.pop_back();  // the file itself: target_is_file_or_absent
    // Handle of the folder reached so far. It starts as the special value for the working folder,
    // which is not a real descriptor and must not be closed.
    int at = AT_FDCWD;
    bool inside = true;
    for (const std::string& name : folders) {
        if (name.empty() || name == ".") continue;
        struct stat st {};
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (S_ISLNK(st.st_mode)) {
            inside = false;
            break;
        }
        if (!S_ISDIR(st.st_mode)) break;
        // O_PATH gives a handle that serves only as a starting point for further lookups and needs
        // no read permission on the folder.
        const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The old handle is closed only after the next folder is open, because name is looked up
        // relative to it.
        if (at != AT_FDCWD) ::close(at);
        at = next;
        if (at < 0) {
            // Swapped for a link since the look: refused; anything else is the command's to report.
            inside = errno != ELOOP && errno != ENOTDIR;
            break;
        }
    }
    // Closes the last folder reached, whether the walk finished or broke off early.
    if (at >= 0 && at != AT_FDCWD) ::close(at);
    return inside;
}

// A client path names a regular file or nothing yet. A folder, a FIFO, a device or a symbolic
// link (which could lead out of the working folder, or to any of these) is refused before
// anything opens it, so that no request can block the server.
bool target_is_file_or_absent(const std::string& path) {
    std::error_code ec;
    // symlink_status describes a link itself, where status would describe what it points to.
    const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
    // Tested before ec, because a missing file can come back with an error code set as well.
    if (st.type() == std::filesystem::file_type::not_found) return true;
    return !ec && st.type() == std::filesystem::file_type::regular;
}

// The checks every client path passes; the error text, or null when the path may be used.
const char* client_path_error(const std::string& path) {
    // The text check has to come first: the folder walk has no handling of its own for ".." or an
    // absolute path. The file itself is looked at last.
    if (!path_allowed(path) || !folders_are_not_links(path)) return "path not allowed";
    if (!target_is_file_or_absent(path)) return "not a regular file";
    return nullptr;
}

// Picks the array for the command, turns the address into an offset, checks the range and writes
// the bytes as hex. Nothing is added to the reply before the checks have passed, so an error
// stands alone.
void read_region(const TcpDebugServer::Context& ctx, Cmd cmd, std::string_view line, std::string& reply) {
    uint64_t addr = 0, len = 0;
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    if (!extract_uint(line, "\"addr\"", addr) || !extract_uint(line, "\"len\"", len))
        return emit_error(reply, "missing addr/len");
    gba::GbaBus& bus = *ctx.bus;
    struct Region {
        const uint8_t* data;
        uint64_t size;
        uint32_t base;
    };
    Region r{};
    switch (cmd) {
        case Cmd::read_oam: r = {bus.oam, sizeof bus.oam, 0x07000000}; break;
        case Cmd::read_pal: r = {bus.palette, sizeof bus.palette, 0x05000000}; break;
        case Cmd::read_vram: r = {bus.vram, sizeof bus.vram, 0x06000000}; break;
        case Cmd::read_iwram: r = {bus.iwram, sizeof bus.iwram, 0x03000000}; break;
        case Cmd::read_ewram: r = {bus.ewram, sizeof bus.ewram, 0x02000000}; break;
        // This is read_io. The null data pointer marks a region without a plain array, and its
        // bytes are fetched through the I/O unit further down.
        default: r = {nullptr, 1024, 0x04000000}; break;
    }
    // Accepts a full address or a bare offset: for IWRAM, 0x03000010 and 0x10 both give offset
    // 0x10. The reply's base is the full address in both cases.
    const uint64_t offset =
        cmd == Cmd::read_io ? (addr > 0x03FFFFFFu ? addr - r.base : addr) : (addr >= r.base ? addr - r.base : addr);
    // Bounding offset and len separately first keeps their sum from wrapping around. Reading a
    // whole region passes, and so does a zero length at its very end.
    if (offset > r.size || len > r.size || offset + len > r.size) return emit_error(reply, "out of range");
    appendf(reply, "{\"ok\":true,\"base\":%u,\"len\":%llu,\"data\":", static_cast<uint32_t>(r.base + offset),
            static_cast<unsigned long long>(len));
    if (r.data) {
        json_emit_hex(reply, r.data + offset, len);
    } else {
        std::vector<uint8_t> bytes(len);
        for (uint64_t i = 0; i < len; ++i) bytes[i] = bus.io.read8(static_cast<uint32_t>(offset + i));
        json_emit_hex(reply, bytes.data(), bytes.size());
    }
    reply += "}";
}

// Keys a client gives: to the session, which applies them at the next frame start, or straight
// into KEYINPUT without one.
void set_keys(const TcpDebugServer::Context& ctx, uint16_t keys) {
    // The bus is not tested here. Both callers have refused a null one before they get this far.
    if (ctx.set_keys) ctx.set_keys(keys);
    else ctx.bus->io.set_keyinput(keys);
}

// Runs on the calling thread and drives the machine through ctx.step, one frame per call. Only the
// key change is handed to the guest's thread, and it is made before the first step.
void run_frames(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply) {
    if (!ctx.step) return emit_error(reply, "step callback not wired");
    uint64_t n = 0;
    if (!extract_uint(line, "\"n\"", n)) return emit_error(reply, "missing n");
    // Bounds how long one request can hold the calling thread.
    if (n > 1000000) return emit_error(reply, "n too large");
    uint64_t keys = 0;
    if (extract_uint(line, "\"keyinput\"", keys)) {
        if (!ctx.bus) return emit_error(reply, "bus unavailable");
        // Keeps the low ten bits, one for each button in KEYINPUT. The lambda borrows locals by
        // reference, so it must have finished running before this block is left.
        auto set = [&] { set_keys(ctx, static_cast<uint16_t>(keys & 0x3FF)); };
        if (!ctx.on_guest_thread) {
            set();
        } else if (!ctx.on_guest_thread(set)) {
            return emit_error(reply, "shutting down");
        }
    }
    // Stops at the first step that returns false. With n = 5 and the third step failing, the reply
    // has ok false and frames 2; n = 0 succeeds without stepping.
    uint64_t done = 0;
    while (done < n && ctx.step()) ++done;
    appendf(reply, "{\"ok\":%s,\"frames\":%llu,\"frame\":%llu}", done == n ? "true" : "false",
            static_cast<unsigned long long>(done), static_cast<unsigned long long>(current_frame(ctx)));
}

void step_inst(const TcpDebugServer::Context& ctx, std::string& reply) {
    if (!ctx.step_inst) return emit_error(reply, "step_inst callback not wired");
    std::string error;
    const bool ok = ctx.step_inst(error);
    // A failure with a text becomes an error reply. One without a text still gets the full reply,
    // with ok false.
    if (!ok && !error.empty()) return emit_error(reply, error.c_str());
    appendf(reply, "{\"ok\":%s,\"pc\":%u,\"frame\":%llu,\"cycles\":%u,\"cycles_elapsed\":%llu", ok ? "true" : "false",
            cpu_reg(ctx, 15), static_cast<unsigned long long>(current_frame(ctx)),
            ctx.last_step_cycles ? *ctx.last_step_cycles : 0u,
            static_cast<unsigned long long>(value_of(ctx.cycles_elapsed)));
    // Left out altogether when not wired, unlike the cycle fields, which then read 0.
    if (ctx.last_step_instructions)
        appendf(reply, ",\"instructions\":%llu", static_cast<unsigned long long>(*ctx.last_step_instructions));
    if (has_cpu(ctx)) {
        // Stops at r14, since r15 is already in the reply as pc.
        for (int r = 0; r < 15; ++r) appendf(reply, ",\"r%d\":%u", r, cpu_reg(ctx, r));
        appendf(reply, ",\"cpsr\":%u", cpu_cpsr(ctx));
    }
    reply += "}";
}

void matrix_state(const gba::GbaBus& bus, std::string& reply) {
    const gba::GbaMatrixMemory& m = bus.matrix;
    appendf(reply,
            "{\"ok\":true,\"active\":%s,\"command\":%u,\"physical\":%u,\"virtual\":%u,\"size\":%u,"
            "\"commands\":%u,\"mappings\":[",
            m.active ? "true" : "false", m.command, m.physical, m.virt, m.size, static_cast<uint32_t>(m.commands));
    // The array has kPages entries whether or not active is set.
    for (int i = 0; i < gba::GbaMatrixMemory::kPages; ++i) appendf(reply, "%s%u", i ? "," : "", m.mappings[i]);
    reply += "]}";
}

void m4a_detect(const gba::GbaBus& bus, std::string& reply) {
    reply = "{\"ok\":true,\"sigs\":[";
    // Without a ROM the list is empty and the reply still says ok, so a client cannot tell that
    // case from a ROM with no match.
    const std::vector<gba::Mp2kSig> sigs =
        bus.rom ? gba::mp2k_detect(bus.rom, bus.rom_size) : std::vector<gba::Mp2kSig>{};
    for (size_t i = 0; i < sigs.size(); ++i)
        appendf(reply, "%s{\"sound_main_off\":%llu,\"sound_main_ram\":%u}", i ? "," : "",
                static_cast<unsigned long long>(sigs[i].rom_offset), sigs[i].param);
    reply += "]}";
}

void symbol(std::string_view line, std::string& reply) {
    uint64_t addr = 0;
    if (!extract_uint(line, "\"addr\"", addr)) return emit_error(reply, "missing addr");
    uint32_t offset = 0, data_offset = 0;
    // The lookups use the low 32 bits of the address, while the reply repeats the full value the
    // client sent.
    const char* name = gba_symbol_lookup(static_cast<uint32_t>(addr), &offset);
    const char* data_name = gba_data_symbol_lookup(static_cast<uint32_t>(addr), &data_offset);
    appendf(reply, "{\"ok\":true,\"addr\":%llu,\"name\":", static_cast<unsigned long long>(addr));
    // Completes a member whose key has already been written, then adds its offset. An address
    // without a symbol gives null and offset 0, so both keys are present either way.
    auto named = [&reply](const char* n, const char* key, uint32_t off) {
        if (n) {
            reply += "\"";
            json_escape_into(reply, n);
            appendf(reply, "\",\"%s\":%u", key, off);
        } else {
            appendf(reply, "null,\"%s\":0", key);
        }
    };
    named(name, "offset", offset);
    reply += ",\"data_name\":";
    named(data_name, "data_offset", data_offset);
    reply += "}";
}

void ppu_state(const gba::GbaBus& bus, const gba::GbaPpu& ppu, std::string& reply) {
    // The registers are read through read16 on a non-const io, although this function takes the
    // bus as const.
    gba::GbaIo& io = const_cast<gba::GbaBus&>(bus).io;
    auto r16 = [&io](uint32_t off) { return static_cast<unsigned long long>(io.read16(off)); };
    // Joins two halfwords, low half first: 0x0100 at off and 0x0001 at off + 2 give 0x10100. The
    // result is the unsigned register word, with no sign extension.
    auto r32 = [&](uint32_t off) { return r16(off) | r16(off + 2) << 16; };
    appendf(reply, "{\"ok\":true,\"frame\":%llu", static_cast<unsigned long long>(ppu.frame_count));
    appendf(reply, ",\"dispcnt\":%llu,\"dispstat\":%llu,\"vcount\":%llu", r16(0x00), r16(0x04), r16(0x06));
    // Control registers are 2 bytes apart and scroll pairs 4 bytes apart: background 2 reads 0x0C,
    // 0x18 and 0x1A.
    for (uint32_t n = 0; n < 4; ++n)
        appendf(reply, ",\"bg%ucnt\":%llu,\"bg%uhofs\":%llu,\"bg%uvofs\":%llu", n, r16(0x08 + 2 * n), n,
                r16(0x10 + 4 * n), n, r16(0x12 + 4 * n));
    // The halfword registers are split into three tables so that the 32-bit reference points can
    // go between them, which keeps the reply in address order.
    static const std::pair<const char*, uint32_t> k16[] = {
        {"bg2pa", 0x20}, {"bg2pb", 0x22}, {"bg2pc", 0x24}, {"bg2pd", 0x26}};
    static const std::pair<const char*, uint32_t> k16b[] = {
        {"bg3pa", 0x30}, {"bg3pb", 0x32}, {"bg3pc", 0x34}, {"bg3pd", 0x36}};
    static const std::pair<const char*, uint32_t> k16c[] = {
        {"win0h", 0x40},  {"win1h", 0x42},  {"win0v", 0x44},  {"win1v", 0x46},    {"winin", 0x48},
        {"winout", 0x4A}, {"mosaic", 0x4C}, {"bldcnt", 0x50}, {"bldalpha", 0x52}, {"bldy", 0x54}};
    for (const auto& [name, off] : k16) appendf(reply, ",\"%s\":%llu", name, r16(off));
    appendf(reply, ",\"bg2x\":%llu,\"bg2y\":%llu", r32(0x28), r32(0x2C));
    for (const auto& [name, off] : k16b) appendf(reply, ",\"%s\":%llu", name, r16(off));
    appendf(reply, ",\"bg3x\":%llu,\"bg3y\":%llu", r32(0x38), r32(0x3C));
    for (const auto& [name, off] : k16c) appendf(reply, ",\"%s\":%llu", name, r16(off));
    reply += "}";
}

void screenshot(gba::GbaBus& bus, gba::GbaPpu& ppu, std::string& reply) {
    const uint32_t w = ppu.frame_width(), h = ppu.frame_height();
    appendf(reply, "{\"ok\":true,\"w\":%u,\"h\":%u,\"data\":", w, h);
    // A latched frame is sent as it stands, three bytes a pixel, so front_buffer must hold at
    // least w * h * 3 bytes. At 240 by 160 that is 115200.
    if (ppu.latched) {
        json_emit_hex(reply, ppu.front_buffer.data(), size_t{w} * h * 3);
    } else {
        // With no latched frame the picture is drawn now from current registers and memory, into a
        // buffer of its own that starts out zeroed.
        std::vector<uint8_t> frame(size_t{w} * h * 3, 0);
        ppu.render(frame.data(), bus.io.read16(0), bus.io.regs, bus.vram, bus.oam, bus.palette);
        json_emit_hex(reply, frame.data(), frame.size());
    }
    reply += "}";
}

void state_hash_reply(const gba::GbaBus& bus, std::string& reply) {
    const StateHash s = state_hash(bus, g_runtime_cycles);
    // Hashes go out as strings of 16 hex digits, since a JSON reader that keeps numbers as doubles
    // would lose bits above 2 to the 53rd.
    appendf(reply,
            "{\"ok\":true,\"cycles\":%llu,\"iwram\":\"%016llx\",\"ewram\":\"%016llx\",\"vram\":\"%016llx\","
            "\"pal\":\"%016llx\",\"oam\":\"%016llx\",\"hash\":\"%016llx\"}",
            static_cast<unsigned long long>(s.cycles), static_cast<unsigned long long>(s.iwram),
            static_cast<unsigned long long>(s.ewram), static_cast<unsigned long long>(s.vram),
            static_cast<unsigned long long>(s.pal), static_cast<unsigned long long>(s.oam),
            static_cast<unsigned long long>(s.hash));
}

// Unlike step_inst, this lists the program counter as r15.
void registers(const TcpDebugServer::Context& ctx, std::string& reply) {
    if (!has_cpu(ctx)) return emit_error(reply, "cpu unavailable");
    reply = "{\"ok\":true";
    for (int r = 0; r < 16; ++r) appendf(reply, ",\"r%d\":%u", r, cpu_reg(ctx, r));
    appendf(reply, ",\"cpsr\":%u}", cpu_cpsr(ctx));
}

void counters(const TcpDebugServer::Context& ctx, std::string& reply) {
    // This command is answered on the calling thread while the guest may be running, hence the
    // atomic loads. Relaxed order makes each value whole but does not make the set a snapshot:
    // steps and cycles_elapsed may belong to different moments. Null pointers read as 0.
    auto v = [](uint64_t* p) {
        return static_cast<unsigned long long>(p ? std::atomic_ref<uint64_t>(*p).load(std::memory_order_relaxed) : 0);
    };
    appendf(
        reply,
        "{\"ok\":true,\"steps\":%llu,\"irq_entries\":%llu,\"swi_entries\":%llu,\"halt_steps\":%llu,"
        "\"vblank_irqs_raised\":%llu,\"cycles_elapsed\":%llu,\"last_step_cycles\":%u,\"sync_frames\":%llu}",
        v(ctx.steps), v(ctx.irq_entries), v(ctx.swi_entries), v(ctx.halt_steps), v(ctx.vblank_irqs_raised),
        v(ctx.cycles_elapsed),
        ctx.last_step_cycles ? std::atomic_ref<uint32_t>(*ctx.last_step_cycles).load(std::memory_order_relaxed) : 0u,
        v(ctx.frame));
}

// "savestate_save" and "savestate_load": the path checked, then the session's callback.
void savestate(const TcpDebugServer::Context& ctx, bool save, std::string_view line, std::string& reply) {
    // One body serves both directions, and save selects the callback, the name used in errors and
    // the form of the reply.
    const auto& callback = save ? ctx.savestate_save : ctx.savestate_load;
    const char* name = save ? "savestate_save" : "savestate_load";
    if (!callback) return emit_error(reply, (std::string(name) + " callback not wired").c_str());
    std::string path;
    // An empty path is treated like a missing one.
    if (!extract_string(line, "\"path\"", path) || path.empty()) return emit_error(reply, "missing path");
    if (const char* refused = client_path_error(path)) return emit_error(reply, refused);
    std::string error;
    if (!callback(path, error)) {
        // The temporary string lives until the end of the full expression, so its c_str stays
        // valid for the whole call to emit_error.
        return emit_error(reply, error.empty() ? (std::string(name) + " failed").c_str() : error.c_str());
    }
    if (save) {
        reply = "{\"ok\":true,\"saved\":\"";
        json_escape_into(reply, path);
        reply += "\"}";
    } else {
        // Read after the callback has returned, so pc and frame describe the state just loaded.
        appendf(reply, "{\"ok\":true,\"pc\":%u,\"frame\":%llu}", cpu_reg(ctx, 15),
                static_cast<unsigned long long>(current_frame(ctx)));
    }
}

void fp_save(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply) {
    if (!ctx.fp_save) return emit_error(reply, "fp_save callback not wired (insn fingerprinting unavailable)");
    std::string path;
    if (!extract_string(line, "\"path\"", path) || path.empty()) return emit_error(reply, "missing path");
    if (const char* refused = client_path_error(path)) return emit_error(reply, refused);
    std::string error;
    const uint32_t count = ctx.fp_save(path, error);
    // Failure is judged by the error text alone, so a count of 0 with no text is a success. The
    // callback has to fill in error when it fails.
    if (!error.empty()) return emit_error(reply, error.c_str());
    appendf(reply, "{\"ok\":true,\"count\":%u}", count);
}

// The commands that read or change machine state.
void machine_command(const TcpDebugServer::Context& ctx, Cmd cmd, std::string_view line, std::string& reply) {
    // Lists the commands that do without this test, so a new command is refused without a bus
    // unless it is added here. ppu_state and screenshot are listed because their own cases test
    // the bus together with the PPU.
    const bool needs_bus = cmd != Cmd::set_break_pc && cmd != Cmd::symbol && cmd != Cmd::registers &&
                           cmd != Cmd::misses && cmd != Cmd::runtime_trace && cmd != Cmd::cyc_anchor &&
                           cmd != Cmd::irq_cap && cmd != Cmd::mmio_cap && cmd != Cmd::ppu_state &&
                           cmd != Cmd::screenshot && cmd != Cmd::frame && cmd != Cmd::fp_save;
    if (needs_bus && !ctx.bus) return emit_error(reply, "bus unavailable");
    uint64_t value = 0;
    switch (cmd) {
        case Cmd::read_oam:
        case Cmd::read_pal:
        case Cmd::read_vram:
        case Cmd::read_iwram:
        case Cmd::read_ewram:
        case Cmd::read_io: return read_region(ctx, cmd, line, reply);
        case Cmd::matrix_state: return matrix_state(*ctx.bus, reply);
        case Cmd::m4a_dump: return gba::mp2k_dump_live(*ctx.bus, reply);
        case Cmd::m4a_detect: return m4a_detect(*ctx.bus, reply);
        case Cmd::set_keyinput:
            if (!extract_uint(line, "\"value\"", value)) return emit_error(reply, "missing value");
            // Only the low ten bits are passed on, as in run_frames.
            set_keys(ctx, static_cast<uint16_t>(value & 0x3FF));
            reply = "{\"ok\":true}";
            return;
        case Cmd::set_break_pc:
            if (!extract_uint(line, "\"value\"", value)) return emit_error(reply, "missing value");
            // Takes the low 32 bits of the value. No check is made that the address holds code.
            g_runtime_break_pc = static_cast<uint32_t>(value);
            reply = "{\"ok\":true}";
            return;
        case Cmd::symbol: return symbol(line, reply);
        case Cmd::ppu_state:
            if (!ctx.bus || !ctx.ppu) return emit_error(reply, "ppu unavailable");
            return ppu_state(*ctx.bus, *ctx.ppu, reply);
        case Cmd::screenshot:
            if (!ctx.bus || !ctx.ppu) return emit_error(reply, "ppu unavailable");
            return screenshot(*ctx.bus, *ctx.ppu, reply);
        case Cmd::audio_samples: return cmd_audio_samples(*ctx.bus, line, reply);
        case Cmd::audio_cap: return cmd_audio_cap(*ctx.bus, line, reply);
        case Cmd::audio_state: return cmd_audio_state(*ctx.bus, reply);
        case Cmd::audio_trace: return cmd_audio_trace(*ctx.bus, line, reply);
        case Cmd::runtime_trace: return cmd_runtime_trace(ctx, line, reply);
        case Cmd::cyc_anchor: return cmd_cyc_anchor(line, reply);
        case Cmd::irq_cap: return cmd_irq_cap(line, reply);
        case Cmd::mmio_cap: return cmd_mmio_cap(line, reply);
        case Cmd::state_hash: return state_hash_reply(*ctx.bus, reply);
        case Cmd::registers: return registers(ctx, reply);
        case Cmd::misses:
            if (!ctx.misses_query) return emit_error(reply, "misses_query callback not wired");
            // The callback supplies the complete reply, not a fragment to be wrapped.
            reply = ctx.misses_query();
            return;
        case Cmd::frame:
            appendf(reply, "{\"ok\":true,\"%s\":%llu}", "frame", static_cast<unsigned long long>(current_frame(ctx)));
            return;
        case Cmd::fp_save: return fp_save(ctx, line, reply);
        // Reached if touches_machine names a command that has no case here.
        default: return emit_error(reply, "unknown command");
    }
}

}  // namespace

// Offers the line to the session's own handler, then recognises a command and runs it on the
// guest's thread or on the calling one. Each path leaves its answer in reply, and quit is only
// ever set to true, so the caller must start it as false.
void dispatch(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply, bool& quit) {
    reply.clear();
    // The extra handler goes first and can therefore take over a built-in command word by
    // returning true.
    if (ctx.extra_command && ctx.extra_command(std::string(line), reply)) return;
    // A handler that declined may still have written something, and most commands append to reply.
    reply.clear();
    const Cmd cmd = recognise(line);
    if (touches_machine(cmd)) {
        // Everything is captured by reference, so on_guest_thread must not return while work can
        // still run: line and reply belong to the caller.
        auto work = [&] { machine_command(ctx, cmd, line, reply); };
        if (!ctx.on_guest_thread) {
            work();
        } else if (!ctx.on_guest_thread(work)) {
            // A false return is taken to mean that the work was not done, so reply holds nothing
            // but this error.
            emit_error(reply, "shutting down");
        }
        return;
    }
    switch (cmd) {
        case Cmd::ping: reply = "{\"ok\":true,\"who\":\"pelmarine_native\"}"; return;
        case Cmd::run_frames: return run_frames(ctx, line, reply);
        case Cmd::step_inst: return step_inst(ctx, reply);
        case Cmd::step:
        case Cmd::step_to_vblank: {
            if (!ctx.step) return emit_error(reply, "step callback not wired");
            // Both words advance by one call of ctx.step, the same call that run_frames repeats.
            const bool ok = ctx.step();
            appendf(reply, "{\"ok\":%s,\"frame\":%llu}", ok ? "true" : "false",
                    static_cast<unsigned long long>(current_frame(ctx)));
            return;
        }
        case Cmd::cont:
        case Cmd::resume:
            // Without a callback nothing is resumed, but the reply is the same.
            if (ctx.resume) ctx.resume();
            reply = "{\"ok\":true,\"run\":\"running\"}";
            return;
        case Cmd::pause:
            if (ctx.pause) ctx.pause();
            // The status is asked for after the pause call, so it can reflect the pause. The fixed
            // text stands in when no status callback is wired.
            reply = ctx.run_status ? ctx.run_status() : "{\"ok\":true,\"run\":\"paused\"}";
            return;
        case Cmd::run_status:
            // There is no fixed fallback here, unlike for pause: without the callback the state is
            // unknown and the reply is an error.
            if (!ctx.run_status) return emit_error(reply, "no run_status");
            reply = ctx.run_status();
            return;
        case Cmd::counters: return counters(ctx, reply);
        case Cmd::savestate_save: return savestate(ctx, true, line, reply);
        case Cmd::savestate_load: return savestate(ctx, false, line, reply);
        case Cmd::quit:
            reply = "{\"ok\":true,\"bye\":true}";
            // Only raises the flag. Ending the session is left to the caller, which still has this
            // reply to deliver.
            quit = true;
            return;
        default: return emit_error(reply, "unknown command");
    }
}

}  // namespace pelmarine::debug
