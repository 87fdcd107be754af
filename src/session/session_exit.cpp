/*
 * Turns the final state of the emulated machine into image files, coverage reports, trace logs and
 * raw memory files. Images come either from a finished frame or from a new render of the bus
 * memories. The other outputs are chosen by environment variables, with the report paths set
 * before the reports are written. A failed image or memory dump prints a line on stderr and the
 * remaining outputs still follow.
 */
#include "session/session_exit.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "debug/widescreen_probes.h"
#include "gba/cart/header.h"
#include "runtime/coverage_report.h"
#include "runtime/trace.h"
#include "session/frame_images.h"

namespace pelmarine {

// The result becomes part of file names; "AB-1" gives "AB1".
std::string report_code(const std::string& game_code) {
    std::string code;
    // The cast matters because isalnum is undefined for negative values, which a plain char above
    // 0x7F can have.
    for (char c : game_code)
        if (std::isalnum(static_cast<unsigned char>(c))) code += c;
    return code.empty() ? "unknown" : code;
}

void write_exit_images(const gba::GbaBus& bus, const gba::GbaPpu& ppu, const std::string& bmp_path,
                       const std::string& png_path) {
    if (bmp_path.empty() && png_path.empty()) return;
    const uint32_t w = ppu.frame_width(), h = ppu.frame_height();
    std::vector<uint8_t> picture(ppu.frame_bytes(), 0);
    // 240 is the console's own screen width, so margins exist only in a wider frame.
    const bool sidecar_fill = ws_sidecar_enabled() && ws_sidecar_active_mode() && w > 240;
    if (sidecar_fill) ws_sidecar_active_fill();  // the margins' content, then a fresh render below
    // The latched frame is skipped after a sidecar fill, since it was drawn before the margins
    // were filled. The size check keeps the copy from reading past a front buffer smaller than the
    // current frame.
    if (!sidecar_fill && ppu.latched && ppu.front_buffer.size() >= picture.size()) {
        std::copy(ppu.front_buffer.begin(), ppu.front_buffer.begin() + static_cast<std::ptrdiff_t>(picture.size()),
                  picture.begin());
    } else {
        // DISPCNT is the first I/O register, stored low byte first: bytes 0x40 and 0x04 give
        // 0x0440.
        const uint16_t dispcnt = static_cast<uint16_t>(bus.io.regs[0] | (bus.io.regs[1] << 8));
        ppu.render(picture.data(), dispcnt, bus.io.regs, bus.vram, bus.oam, bus.palette);
    }
    if (!bmp_path.empty() && !write_bmp(bmp_path, picture.data(), w, h))
        std::fprintf(stderr, "[pelmarine:runtime] failed to write %s\n", bmp_path.c_str());
    if (!png_path.empty() && !write_png(png_path, picture.data(), w, h))
        std::fprintf(stderr, "[pelmarine:runtime] failed to write %s\n", png_path.c_str());
}

namespace {

// Succeeds only if both the write and the close do, because buffered bytes may reach the disk only
// at the close. The file is closed even after a short write.
bool dump_memory(const char* path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool wrote = std::fwrite(data, 1, size, f) == size;
    const bool closed = std::fclose(f) == 0;
    return wrote && closed;
}

}  // namespace

// With code ABCD and no variables set, the paths are recomp_master_misses_ABCD.toml.frag and
// recomp_coverage_ABCD.json. A variable that is set but empty still replaces the default.
void set_coverage_report_paths(const gba::RomHeader& header) {
    const std::string code = report_code(header.game_code);
    const char* frag = std::getenv("PELMARINE_MISS_FRAG");
    const char* json = std::getenv("PELMARINE_COVERAGE_JSON");
    // The default names are temporaries that live until this call returns.
    self_heal_set_report_paths(frag ? frag : ("recomp_master_misses_" + code + ".toml.frag").c_str(),
                               json ? json : ("recomp_coverage_" + code + ".json").c_str());
}

// Successful saves report on stdout as key=value lines, and failed memory dumps on stderr.
void write_exit_dumps(const gba::GbaBus& bus, const gba::RomHeader& header) {
    set_coverage_report_paths(header);
    self_heal_write_reports();
    if (const char* p = std::getenv("PELMARINE_FP_SAVE"))
        std::printf("fp_ring_saved path=\"%s\" records=%u\n", p, static_cast<unsigned>(runtime_fp_save_file(p)));
    if (const char* p = std::getenv("PELMARINE_IRQ_LOG"))
        std::printf("irq_log_saved path=\"%s\" records=%u\n", p, runtime_irq_log_save_file(p));
    if (const char* p = std::getenv("PELMARINE_SWI_LOG"))
        std::printf("swi_log_saved path=\"%s\" records=%u\n", p, runtime_swi_log_save_file(p));
    struct Dump {
        const char* var;
        const uint8_t* data;
        size_t size;
        const char* status;
        const char* name;
    };
    // sizeof gives a region's full size only while these bus members are arrays; as pointers they
    // would dump just a few bytes.
    const Dump dumps[] = {
        {"PELMARINE_IWRAM_DUMP", bus.iwram, sizeof bus.iwram, "iwram_dump_saved", "IWRAM"},
        {"PELMARINE_VRAM_DUMP", bus.vram, sizeof bus.vram, "vram_dump_saved", "VRAM"},
        {"PELMARINE_PAL_DUMP", bus.palette, sizeof bus.palette, "pal_dump_saved", "PAL"},
        {"PELMARINE_EWRAM_DUMP", bus.ewram, sizeof bus.ewram, "ewram_dump_saved", "EWRAM"},
    };
    for (const auto& d : dumps) {
        const char* path = std::getenv(d.var);
        // An unset variable skips its region, so each memory is dumped on request alone.
        if (!path) continue;
        if (dump_memory(path, d.data, d.size)) {
            std::printf("%s path=\"%s\" bytes=%zu\n", d.status, path, d.size);
        } else {
            std::fprintf(stderr, "[pelmarine:runtime] could not write %s dump \"%s\"\n", d.name, path);
        }
    }
}

}  // namespace pelmarine
