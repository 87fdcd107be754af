// The widescreen sidecar: a world-indexed cache of tilemap entries, filled from the game's buffers
// or by running the game's drawing routine for metatiles just outside the view, served as the
// widescreen tilemap provider.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/widescreen_probe_support.h"
#include "debug/widescreen_probes.h"
#include "gba/ppu/wide.h"
#include "runtime/runtime.h"

using namespace pelmarine::ws_probe;

namespace {

namespace sc {
// Serves tilemap entries for screen positions beyond the normal view from a cache indexed by world
// tile. Cells are filled in two ways: the entry hook notes which world tile owns each ring slot
// and the frame sync copies those slots' entries, while the active fill runs the game's drawing
// routine into scratch video memory for metatiles beside the view. The active fill also publishes
// the camera origin and the I/O register pointer, without which lookups miss. The dump reports how
// far the cache covers a widened row.
struct Owner {
    int16_t x = 0, y = 0;
    uint8_t valid = 0;
};
// Both sizes must stay powers of two, and cell_of repeats them as the masks 63 and 31, so they
// have to change together.
constexpr int kCacheW = 64, kCacheH = 32, kCells = kCacheW * kCacheH;
// One target per layer, standing in for the game's own buffers while the active fill runs.
constexpr uint32_t kScratch[3] = {0x0600C000, 0x0600C800, 0x0600D000};
constexpr uint32_t kReturnSentinel = 0xF0000001;

bool g_enabled = false;
uint32_t g_dm_pc = 0, g_tilemap_ptrs = 0, g_mapheader = 0, g_gmain = 0, g_cb2_overworld = 0, g_curcoords = 0;
bool g_active_mode = false, g_log_dm = false;
// The first pair is subtracted from the player's doubled coordinates to estimate the view's
// top-left world tile. The _c2 pair is added to the scroll position in lookup.
int g_center_x = 14, g_center_y = 9, g_center_x_c2 = 12, g_center_y_c2 = 14;
Owner g_owner[1024];
uint16_t g_cache[3][kCells];
// The valid flag and the world key are shared by the three layers, so a cell's layers have to be
// stored together.
uint8_t g_cache_valid[kCells];
uint32_t g_cache_world[kCells];
bool g_cam_valid = false;
int g_cam_w0x = 0, g_cam_w0y = 0;
// Borrowed pointer into the bus's register array, set by ws_sidecar_active_fill. It is null until
// then.
const uint8_t* g_io_raw = nullptr;
bool g_in_active_fill = false;
bool g_iwram_warned = false;
uint64_t g_draws = 0, g_syncs = 0, g_active_calls = 0, g_cache_fills = 0;

// Masking also wraps negative coordinates: (-1, 33) maps to 1 * 64 + 63 = 127. World tiles 64
// columns or 32 rows apart share a cell, which is why the world key exists.
int cell_of(int wx, int wy) { return (wy & 31) * kCacheW + (wx & 63); }
// Packs the low 16 bits of each coordinate, y on top: (-1, 2) becomes 0x0002FFFF. Without the mask
// a negative x would overwrite the y half.
uint32_t key_of(int wx, int wy) { return static_cast<uint32_t>(wy) << 16 | (static_cast<uint32_t>(wx) & 0xFFFF); }

void clear_state() {
    for (Owner& o : g_owner) o = Owner{};
    std::memset(g_cache, 0, sizeof g_cache);
    std::memset(g_cache_valid, 0, sizeof g_cache_valid);
    for (uint32_t& k : g_cache_world) k = 0xFFFFFFFFu;
}

// Translates a screen pixel on a layer into a world tile and returns 1 with its entry. On a miss
// it returns 0 and leaves *out untouched. Every call is counted, including rejected ones.
int lookup(int layer, int x, int y, uint16_t* out) {
    ++pelmarine::g_prov_calls;
    if (!g_enabled || layer < 1 || layer > 3 || !out || !g_io_raw || !g_cam_valid) return 0;
    const uint32_t off = 0x10 + 4 * static_cast<uint32_t>(layer);
    const int hofs = g_io_raw[off] | g_io_raw[off + 1] << 8;
    const int vofs = g_io_raw[off + 2] | g_io_raw[off + 3] << 8;
    // The scroll value gives the column only modulo 32, so the loops shift it by whole rings until
    // it lies within 16 of the camera estimate. With hofs 200, centre 12 and g_cam_w0x 100: 25 +
    // 12 = 37, then 69, then 101.
    int cx = ((hofs & 0xFF) >> 3) + g_center_x_c2;
    while (cx - g_cam_w0x > 16) cx -= 32;
    while (g_cam_w0x - cx > 16) cx += 32;
    int cy = ((vofs & 0xFF) >> 3) + g_center_y_c2;
    while (cy - g_cam_w0y > 16) cy -= 32;
    while (g_cam_w0y - cy > 16) cy += 32;
    // Adds the number of tile borders between the screen's left edge and x. The division must
    // floor for the left margin: with hofs 4, x = -5 gives -1 and so the tile to the left, where
    // truncation would give 0.
    const int wx = cx + floor_div8(int64_t{x} + hofs) - (hofs >> 3);
    const int wy = cy + floor_div8(int64_t{y} + vofs) - (vofs >> 3);
    const int cell = cell_of(wx, wy);
    // The key comparison rejects a cell that holds a different world tile with the same masked
    // position.
    if (!g_cache_valid[cell] || g_cache_world[cell] != key_of(wx, wy)) return 0;
    *out = g_cache[layer - 1][cell];
    ++pelmarine::g_prov_hits;
    return 1;
}

// g_cache_fills counts only cells that go from empty to valid, not overwrites. With write_key
// false the cell keeps the key it had.
void store_cell(int wx, int wy, int layer, uint16_t entry, bool write_key) {
    const int cell = cell_of(wx, wy);
    g_cache[layer][cell] = entry;
    if (!g_cache_valid[cell]) {
        g_cache_valid[cell] = 1;
        ++g_cache_fills;
    }
    if (write_key) g_cache_world[cell] = key_of(wx, wy);
}
}  // namespace sc

}  // namespace

// Records world tile owners, where the provenance probe records metatiles. Calls made by the
// active fill are ignored: they draw at offset 0 and would claim slots 0, 1, 32 and 33 for
// metatiles the game never put there.
extern "C" void ws_sidecar_fn_entry_hook(uint32_t entry) {
    using namespace sc;
    if (!g_enabled || g_in_active_fill || (entry & ~1u) != g_dm_pc) return;
    const uint32_t offset = g_cpu.R[1] & 1023;
    const int32_t mtx = static_cast<int32_t>(g_cpu.R[2]);
    const int32_t mty = static_cast<int32_t>(g_cpu.R[3]);
    if (g_log_dm) {
        std::fprintf(stderr, "[ws-dm] off=%u col=%u row=%u mtx=%d mty=%d wtileTL=(%d,%d)\n", offset, offset & 31,
                     offset >> 5, mtx, mty, 2 * mtx, 2 * mty);
        std::fflush(stderr);
    }
    ++g_draws;
    const int32_t wx = 2 * mtx, wy = 2 * mty;
    // Slot distance paired with the tile's position inside the metatile. Metatile (10, 7) at
    // offset 64 gives slot 64 = (20, 14), 65 = (21, 14), 96 = (20, 15) and 97 = (21, 15).
    const struct {
        uint32_t d;
        int32_t dx, dy;
    } slots[] = {{0, 0, 0}, {1, 1, 0}, {32, 0, 1}, {33, 1, 1}};
    for (const auto& s : slots) {
        Owner& o = g_owner[(offset + s.d) & 1023];
        o.x = static_cast<int16_t>(wx + s.dx);
        o.y = static_cast<int16_t>(wy + s.dy);
        o.valid = 1;
    }
}

// Layers above 3 become -1, which lookup rejects, so no large unsigned value is ever converted to
// int.
extern "C" int ws_sidecar_provider_adapter(uint32_t layer, int32_t x, int32_t y, uint16_t* out) {
    return sc::lookup(layer > 3 ? -1 : static_cast<int>(layer), x, y, out);
}

namespace pelmarine {

uint64_t g_prov_calls = 0;
uint64_t g_prov_hits = 0;

// Arms once. The main variable must parse as a non-zero number, so a word such as "yes" leaves the
// sidecar off, whereas the ACTIVE and LOGDM switches accept it.
void ws_sidecar_init_from_env() {
    using namespace sc;
    if (g_enabled) return;
    if (env_number("PELMARINE_WS_SIDECAR") == 0) return;
    g_dm_pc = env_number("PELMARINE_WS_SC_DRAWMETATILE") & ~1u;
    g_tilemap_ptrs = env_number("PELMARINE_WS_SC_TILEMAP_PTRS");
    g_mapheader = env_number("PELMARINE_WS_SC_MAPHEADER");
    g_gmain = env_number("PELMARINE_WS_SC_GMAIN");
    g_cb2_overworld = env_number("PELMARINE_WS_SC_CB2_OVERWORLD") & ~1u;
    g_curcoords = env_number("PELMARINE_WS_SC_CURCOORDS");
    bool present = false;
    const bool active = env_switch("PELMARINE_WS_SC_ACTIVE", &present);
    if (present) g_active_mode = active;
    const bool log = env_switch("PELMARINE_WS_SC_LOGDM", &present);
    if (present) g_log_dm = log;
    // Zero means unset here, so a centre of 0 cannot be chosen through the environment.
    auto centre = [](const char* name, int fallback) {
        const uint32_t v = env_number(name);
        return v != 0 ? static_cast<int>(v) : fallback;
    };
    g_center_x = centre("PELMARINE_WS_SC_CENTERX", 14);
    g_center_y = centre("PELMARINE_WS_SC_CENTERY", 9);
    g_center_x_c2 = centre("PELMARINE_WS_SC_C2X", 12);
    g_center_y_c2 = centre("PELMARINE_WS_SC_C2Y", 14);
    // Checked before anything is installed, so a failed attempt leaves the hook and the provider
    // as they were.
    if (g_dm_pc == 0 || g_tilemap_ptrs == 0) {
        std::fprintf(stderr, "[ws-sidecar] NOT armed: need PELMARINE_WS_SC_DRAWMETATILE and _TILEMAP_PTRS\n");
        return;
    }
    clear_state();
    if (g_runtime_fn_entry_hook && g_runtime_fn_entry_hook != ws_sidecar_fn_entry_hook)
        std::fprintf(stderr,
                     "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar "
                     "overriding\n");
    g_enabled = true;
    g_runtime_fn_entry_hook = ws_sidecar_fn_entry_hook;
    g_ws_tilemap_provider = ws_sidecar_provider_adapter;
    std::fprintf(stderr, "[ws-sidecar] armed: DrawMetatileAt=0x%08X tilemap_ptrs=0x%08X cache=%dx%d\n", g_dm_pc,
                 g_tilemap_ptrs, kCacheW, kCacheH);
}

bool ws_sidecar_enabled() { return sc::g_enabled; }
bool ws_sidecar_active_mode() { return sc::g_active_mode; }

// Copies the current entry of every owned ring slot into the cache for all three layers. A null
// first pointer means there are no buffers to read, and the cache is left alone.
void ws_sidecar_sync_frame() {
    using namespace sc;
    GbaBus* bus = active_bus();
    if (!g_enabled || !bus) return;
    const uint32_t ptr[3] = {rd32(bus, g_tilemap_ptrs), rd32(bus, g_tilemap_ptrs + 4), rd32(bus, g_tilemap_ptrs + 8)};
    if (ptr[0] == 0) return;
    for (uint32_t k = 0; k < 1024; ++k) {
        const Owner& o = g_owner[k];
        if (!o.valid) continue;
        // Slot k lies 2 * k bytes into a buffer, as entries are 16 bits wide. rd16 yields 0 for a
        // pointer outside work RAM and video memory, and that 0 is stored.
        for (int layer = 0; layer < 3; ++layer) store_cell(o.x, o.y, layer, rd16(bus, ptr[layer] + 2 * k), false);
    }
    ++g_syncs;
}

// Updates the camera origin, then draws the metatiles left and right of the view by running the
// guest's own routine on the host's initiative. Guest state is saved, redirected to scratch
// memory, and restored before returning.
void ws_sidecar_active_fill() {
    using namespace sc;
    GbaBus* bus = active_bus();
    if (!g_enabled || !g_mapheader || !bus) return;
    // Outside the overworld callback the view is pillarboxed, and the camera and cache stay as
    // they are. If either address is unset, the test is skipped and pillarboxing is off.
    if (g_gmain && g_cb2_overworld) {
        const uint32_t cb = rd32(bus, g_gmain + 4) & ~1u;
        if (cb != g_cb2_overworld) {
            g_ws_pillarbox = 1;
            return;
        }
    }
    g_ws_pillarbox = 0;
    const uint32_t layout = rd32(bus, g_mapheader);
    // Without a map layout or player position there is no origin, so lookups are made to miss
    // rather than use an old camera.
    if (!g_curcoords || layout == 0) {
        g_cam_valid = false;
        return;
    }
    const int px = static_cast<int16_t>(rd16(bus, g_curcoords));
    const int py = static_cast<int16_t>(rd16(bus, g_curcoords + 2));
    // Player coordinates count metatiles, hence the doubling: x = 20 with centre 14 gives world
    // tile 26 and metatile column 13.
    g_cam_w0x = 2 * px - g_center_x;
    g_cam_w0y = 2 * py - g_center_y;
    g_cam_valid = true;
    g_io_raw = bus->io.regs;
    // The shift rounds down for negative origins: -3 becomes -2, where division would give -1.
    const int mx0 = g_cam_w0x >> 1, my0 = g_cam_w0y >> 1;

    // The host-run routine draws through the pointer table; redirected into scratch VRAM only when
    // the table lies in IWRAM, otherwise it would draw into the game's real buffers.
    if (!in_iwram(g_tilemap_ptrs, 12)) {
        if (!g_iwram_warned) {
            std::fprintf(stderr, "[ws-sidecar] active fill needs the pointer table in IWRAM\n");
            g_iwram_warned = true;
        }
        return;
    }

    // From here to the end of the function, every item saved needs its matching restore. The
    // routine runs on the live CPU state and the live pointer table, so a skipped restore would
    // send the game's next draw into scratch memory.
    const ArmCpuState saved_cpu = g_cpu;
    // Cannot be null: in_iwram has just accepted the same 12 bytes.
    uint8_t* table = ram_span(bus, g_tilemap_ptrs, 12);
    uint8_t saved_table[12];
    std::memcpy(saved_table, table, 12);
    const uint32_t saved_shadow_tick = g_runtime_shadow_tick;
    const uint64_t saved_shadow_cycles = g_runtime_shadow_cycles;
    // 128 bytes are two rows of 32 two-byte entries, which covers a metatile drawn at offset 0.
    uint8_t saved_scratch[3][128];
    for (int i = 0; i < 3; ++i) std::memcpy(saved_scratch[i], bus->vram + (kScratch[i] - 0x06000000), 128);
    for (int i = 0; i < 3; ++i) {
        const uint32_t v = kScratch[i];
        // Guest pointers are little-endian: 0x0600C800 is written as 00 C8 00 06.
        for (int b = 0; b < 4; ++b) table[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    // runtime_refresh_fast_gate follows each change of the tick, here and again after the old
    // value is restored.
    g_runtime_shadow_tick = 1;
    runtime_refresh_fast_gate();
    g_in_active_fill = true;

    auto fill = [&](int mx, int my) {
        const int cell = cell_of(2 * mx, 2 * my);
        // Testing the top-left tile is enough, because a fill stores all four tiles of a metatile
        // with their keys together.
        if (g_cache_valid[cell] && g_cache_world[cell] == key_of(2 * mx, 2 * my)) return;
        // R1 to R3 carry the same arguments the entry hook reads: buffer offset, metatile x and
        // metatile y. R0 holds the map layout.
        g_cpu.R[0] = layout;
        g_cpu.R[1] = 0;
        g_cpu.R[2] = static_cast<uint32_t>(mx);
        g_cpu.R[3] = static_cast<uint32_t>(my);
        g_cpu.R[14] = kReturnSentinel;
        // Sets the Thumb state bit, matching the low bit set in the dispatched address.
        g_cpu.cpsr |= 0x20;
        // The push and the cancel bracket the dispatch and must name the same return address that
        // was placed in R14.
        runtime_call_push_return(kReturnSentinel);
        runtime_dispatch(g_dm_pc | 1);
        runtime_call_cancel_return(kReturnSentinel);
        for (int layer = 0; layer < 3; ++layer) {
            const uint8_t* s = bus->vram + (kScratch[layer] - 0x06000000);
            auto at = [s](int off) { return static_cast<uint16_t>(s[off] | s[off + 1] << 8); };
            // Byte offsets into the scratch map: 2 is the next entry and 64 the next row, 32
            // entries of two bytes.
            store_cell(2 * mx, 2 * my, layer, at(0), true);
            store_cell(2 * mx + 1, 2 * my, layer, at(2), true);
            store_cell(2 * mx, 2 * my + 1, layer, at(64), true);
            store_cell(2 * mx + 1, 2 * my + 1, layer, at(66), true);
        }
        ++g_active_calls;
    };
    // Thirteen rows with four columns on the left and five on the right, at most 117 guest calls.
    // Columns mx0 to mx0 + 14 are skipped; those 15 metatiles are the 240-pixel view.
    for (int my = my0 - 1; my <= my0 + 11; ++my) {
        for (int mx = mx0 - 4; mx <= mx0 - 1; ++mx) fill(mx, my);
        for (int mx = mx0 + 15; mx <= mx0 + 19; ++mx) fill(mx, my);
    }

    g_in_active_fill = false;
    g_runtime_shadow_tick = saved_shadow_tick;
    runtime_refresh_fast_gate();
    g_runtime_shadow_cycles = saved_shadow_cycles;
    std::memcpy(table, saved_table, 12);
    for (int i = 0; i < 3; ++i) std::memcpy(bus->vram + (kScratch[i] - 0x06000000), saved_scratch[i], 128);
    g_cpu = saved_cpu;
}

int ws_sidecar_tilemap_entry(int layer, int x, int y, uint16_t* out) { return sc::lookup(layer, x, y, out); }

// In active mode the cache is filled first, so the report shows what a lookup could find now.
// Returns false if the sidecar is off, the path is empty, there is no bus, or the file fails to
// open, write or close.
bool ws_sidecar_dump(const char* path, int extra_px) {
    using namespace sc;
    if (!g_enabled || !path || !*path) return false;
    if (g_active_mode) ws_sidecar_active_fill();
    GbaBus* bus = active_bus();
    if (!bus) return false;
    FILE* f = std::fopen(path, "w");
    if (!f) return false;
    int filled = 0;
    for (uint8_t v : g_cache_valid) filled += v;
    const uint16_t dispcnt = io16(bus, 0);
    std::fprintf(f, "# widescreen sidecar verify report\n");
    std::fprintf(f, "draws=%llu syncs=%llu active_calls=%llu cache_filled=%d/%d extra_px=%d\n",
                 static_cast<unsigned long long>(g_draws), static_cast<unsigned long long>(g_syncs),
                 static_cast<unsigned long long>(g_active_calls), filled, kCells, extra_px);
    std::fprintf(f, "provider_calls=%llu provider_hits=%llu pillarbox=%d\n",
                 static_cast<unsigned long long>(g_prov_calls), static_cast<unsigned long long>(g_prov_hits),
                 g_ws_pillarbox);
    std::fprintf(f, "DISPCNT=0x%04X mode=%d\n", dispcnt, dispcnt & 7);
    static const char* const kSizes[4] = {"256x256", "512x256", "256x512", "512x512"};
    for (int bg = 0; bg < 4; ++bg) {
        const uint16_t cnt = io16(bus, 0x08 + 2 * bg);
        // Character bases count 0x4000-byte blocks and screen bases 0x800-byte blocks, so screen
        // base 29 is 0xE800. The shift by 14 leaves two bits, which keeps size within kSizes.
        const int cb = (cnt >> 2) & 3, sb = (cnt >> 8) & 31, size = cnt >> 14;
        std::fprintf(f, "BG%dCNT=0x%04X prio=%d charBase=%d(0x%05X) scrBase=%d(0x%05X) size=%d(%s)\n", bg, cnt, cnt & 3,
                     cb, cb * 0x4000, sb, sb * 0x800, size, kSizes[size]);
    }

    const int hofs = io16(bus, 0x14), vofs = io16(bus, 0x16);
    const int ref_c = (hofs >> 3) & 31, ref_r = (vofs >> 3) & 31;
    // Shortest signed distance on a ring of 32, from -16 to 15: 31 becomes -1.
    auto wrap = [](int d) { return ((d + 16) & 31) - 16; };
    int best = -1, ox = 0, oy = 0, valid = 0;
    for (const Owner& o : g_owner) valid += o.valid;
    // Finds the owned slot nearest to the top-left visible one and extrapolates the world origin
    // from it. With ref_c 2 and an owner x of 50 in column 31, dx is 3 and the origin 53. An exact
    // match ends both loops.
    for (int r = 0; r < 32 && best != 0; ++r) {
        for (int c = 0; c < 32; ++c) {
            const Owner& o = g_owner[r * 32 + c];
            if (!o.valid) continue;
            const int dx = wrap(ref_c - c), dy = wrap(ref_r - r);
            const int dist = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
            if (best < 0 || dist < best) {
                best = dist;
                ox = o.x + dx;
                oy = o.y + dy;
                if (dist == 0) break;
            }
        }
    }
    // No slot is owned, so there is no origin to report from; the short report still counts as a
    // success if it is written.
    if (best < 0) {
        std::fprintf(f, "central slot not owned yet (no field draw seen)\n");
        return finish_report(f, path, "ws-sidecar");
    }
    std::fprintf(f, "BG1 hofs=%d vofs=%d  world_origin(scan)=(%d,%d)\n", hofs, vofs, ox, oy);
    // Second estimate of the origin, taken from the slot 15 columns and 10 rows into the view. It
    // is only compared with the scan result; the span below uses the scan.
    const int rc = ((hofs >> 3) + 15) & 31, rr = ((vofs >> 3) + 10) & 31;
    const Owner& centre = g_owner[rr * 32 + rc];
    std::fprintf(f, "owner_slots=%d/%d  center_slot(rc=%d,rr=%d) owned=%s ref_world=(%d,%d)\n", valid, 1024, rc, rr,
                 centre.valid ? "YES" : "NO", centre.x, centre.y);
    if (centre.valid) {
        const int cx = centre.x - 15, cy = centre.y - 10;
        std::fprintf(f, "world_origin(center-sample)=(%d,%d)%s\n", cx, cy,
                     (cx == ox && cy == oy) ? "  == scan" : "  != scan (ORIGIN MISMATCH)");
    } else {
        std::fprintf(f, "world_origin(center-sample)=FALLBACK-TO-ANCHOR\n");
    }
    std::fprintf(f, "# expanded-span resolution at screen_y=%d (o = output tile col; central 0..29, margins outside)\n",
                 80);
    std::fprintf(f, "# o  world_tile(x,y)  cached  entry\n");
    const int extra_tiles = (extra_px + 7) / 8;
    int resolved = 0;
    bool consecutive = true, first = true;
    int prev_x = 0;
    for (int o = -extra_tiles; o <= 29 + extra_tiles; ++o) {
        const int wx = ox + floor_div8(int64_t{o} * 8 + hofs) - (hofs >> 3);
        const int wy = oy + 10;
        const int cell = cell_of(wx, wy);
        const bool cached = g_cache_valid[cell] != 0;
        resolved += cached;
        if (!first && wx != prev_x + 1) consecutive = false;
        first = false;
        prev_x = wx;
        std::fprintf(f, "%4d  (%d,%d)  %s  0x%04X%s\n", o, wx, wy, cached ? "YES" : "no", cached ? g_cache[0][cell] : 0,
                     (o < 0 || o > 29) ? "  <margin>" : "");
    }
    const int span = 30 + 2 * extra_tiles;
    std::fprintf(f, "\nSUMMARY: span=%d  resolved_from_cache=%d  world_tiles_consecutive(no-alias)=%s\n", span,
                 resolved, consecutive ? "YES" : "NO");
    std::fprintf(
        f, "  resolved==span AND consecutive == sidecar supplies the TRUE extended world (Step B seam eliminated).\n");
    if (!finish_report(f, path, "ws-sidecar")) return false;
    std::fprintf(stderr, "[ws-sidecar] wrote %s (cache_filled=%d resolved=%d/%d)\n", path, filled, resolved, span);
    return true;
}

namespace ws_probe {

// The hook and provider pointers stay installed, and both paths do nothing useful to the game
// while g_enabled is false: the hook returns and lookup misses. The two mode flags are cleared
// here because initialisation leaves them unchanged when their variables are unset.
void reset_sidecar() {
    sc::g_enabled = false;
    sc::g_active_mode = false;
    sc::g_log_dm = false;
    sc::g_cam_valid = false;
    sc::g_io_raw = nullptr;
    sc::g_iwram_warned = false;
    sc::g_draws = sc::g_syncs = sc::g_active_calls = sc::g_cache_fills = 0;
    sc::clear_state();
    g_prov_calls = g_prov_hits = 0;
}

}  // namespace ws_probe

}  // namespace pelmarine
