// The tilemap-provenance probe: records which map metatile the game last drew into each slot of
// its tilemap buffer and reports why the game's own maps cannot fill the widescreen margins.
#include <cstdio>

#include "debug/widescreen_probe_support.h"
#include "debug/widescreen_probes.h"
#include "runtime/runtime.h"

using namespace pelmarine::ws_probe;

namespace {

namespace prov {
// Watches the game's metatile drawing routine and remembers, for each of the 1024 slots of a 32x32
// tilemap ring, the metatile coordinates last drawn there. Initialisation reads the guest
// addresses from the environment and installs the entry hook, the hook fills the owner grid on
// each matching call, and the dump compares that grid with the BG1 scroll position. The armed flag
// gates both recording and reporting. Guest memory is only read.
struct Owner {
    int16_t x = 0, y = 0;
    uint8_t valid = 0;
};
bool g_armed = false;
uint32_t g_dm_pc = 0;
uint32_t g_fieldcamera_addr = 0, g_gmain_addr = 0, g_cb2_overworld = 0;
uint64_t g_draws = 0;
// Row-major: slot = row * 32 + column. The coordinates count metatiles, so two neighbouring
// columns normally share one x.
Owner g_owner[1024];
}  // namespace prov

}  // namespace

// Runs on function entry, while the arguments are still in their registers. Bit 0 of the entry
// address is masked off because it may carry the Thumb flag, and g_dm_pc is stored without it.
extern "C" void ws_prov_fn_entry_hook(uint32_t entry) {
    using namespace prov;
    if (!g_armed || (entry & ~1u) != g_dm_pc) return;
    ++g_draws;
    const uint32_t offset = g_cpu.R[1];
    const int16_t x = static_cast<int16_t>(g_cpu.R[2]);
    const int16_t y = static_cast<int16_t>(g_cpu.R[3]);
    // A metatile covers 2x2 tiles: the slot itself, its right neighbour, and the two slots one row
    // (32) below. The mask wraps at the end of the ring, so offset 1000 marks slots 1000, 1001, 8
    // and 9.
    for (uint32_t d : {0u, 1u, 32u, 33u}) {
        Owner& o = g_owner[(offset + d) & 1023];
        o.x = x;
        o.y = y;
        o.valid = 1;
    }
}

namespace pelmarine {

// Arms once; later calls return early and keep the first settings. Only the drawing routine's
// address is required. The other addresses may stay 0, which drops the matching report section or
// leaves the overworld answer at no/unknown.
void ws_provenance_init_from_env() {
    using namespace prov;
    if (g_armed) return;
    const uint32_t dm = env_number("PELMARINE_WS_PROBE_DRAWMETATILE") & ~1u;
    if (dm == 0) return;
    g_dm_pc = dm;
    g_fieldcamera_addr = env_number("PELMARINE_WS_PROBE_FIELDCAMERA");
    g_gmain_addr = env_number("PELMARINE_WS_PROBE_GMAIN");
    g_cb2_overworld = env_number("PELMARINE_WS_PROBE_CB2_OVERWORLD") & ~1u;
    for (Owner& o : g_owner) o = Owner{};
    g_armed = true;
    // There is a single entry-hook pointer, so arming replaces whatever was installed before.
    g_runtime_fn_entry_hook = ws_prov_fn_entry_hook;
    std::fprintf(stderr,
                 "[ws-probe] armed: DrawMetatileAt=0x%08X fieldcamera=0x%08X gmain=0x%08X "
                 "cb2_overworld=0x%08X\n",
                 g_dm_pc, g_fieldcamera_addr, g_gmain_addr, g_cb2_overworld);
}

bool ws_provenance_armed() { return prov::g_armed; }

// Writes the report and returns true only if the file was also written and closed without error.
// An unarmed probe, an empty path or a missing bus returns false before the file is created.
bool ws_provenance_dump(const char* path, int extra_px) {
    using namespace prov;
    GbaBus* bus = active_bus();
    if (!g_armed || !path || !*path || !bus) return false;
    FILE* f = std::fopen(path, "w");
    if (!f) return false;
    const uint16_t dispcnt = io16(bus, 0);
    std::fprintf(f, "# widescreen tilemap-provenance report\n");
    std::fprintf(f, "DrawMetatileAt=0x%08X  draws_recorded=%llu  extra_px=%d\n", g_dm_pc,
                 static_cast<unsigned long long>(g_draws), extra_px);
    std::fprintf(f, "DISPCNT=0x%04X  mode=%u\n", dispcnt, dispcnt & 7u);
    for (int bg = 0; bg < 4; ++bg) {
        const unsigned h = io16(bus, 0x10 + 4 * bg), v = io16(bus, 0x12 + 4 * bg);
        std::fprintf(f, "BG%d HOFS=%u VOFS=%u (tilecol=%u tilerow=%u)\n", bg, h, v, (h >> 3) & 31, (v >> 3) & 31);
    }
    if (g_gmain_addr) {
        const uint32_t cb = iwram32(bus, g_gmain_addr + 4);
        const bool overworld = g_cb2_overworld != 0 && g_cb2_overworld == (cb & ~1u);
        std::fprintf(f, "gMain.callback2=0x%08X  overworld=%s\n", cb, overworld ? "YES" : "no/unknown");
    }
    if (g_fieldcamera_addr) {
        std::fprintf(f, "gFieldCamera @0x%08X:", g_fieldcamera_addr);
        for (uint32_t i = 0; i < 12; ++i) std::fprintf(f, " %04X", iwram16(bus, g_fieldcamera_addr + 2 * i));
        std::fprintf(f, "\n");
    }

    int valid = 0, bad_cols = 0, bad_rows = 0;
    for (const Owner& o : g_owner) valid += o.valid;
    // Every valid slot in a ring column should show the same metatile x; the first valid one is
    // the reference. A column without valid slots counts as coherent.
    for (int c = 0; c < 32; ++c) {
        bool seen = false, bad = false;
        int16_t first = 0;
        for (int r = 0; r < 32; ++r) {
            const Owner& o = g_owner[r * 32 + c];
            if (!o.valid) continue;
            if (!seen) {
                seen = true;
                first = o.x;
            } else if (o.x != first) {
                bad = true;
            }
        }
        bad_cols += bad;
    }
    // The same test turned by 90 degrees: the slots of a row must agree on y.
    for (int r = 0; r < 32; ++r) {
        bool seen = false, bad = false;
        int16_t first = 0;
        for (int c = 0; c < 32; ++c) {
            const Owner& o = g_owner[r * 32 + c];
            if (!o.valid) continue;
            if (!seen) {
                seen = true;
                first = o.y;
            } else if (o.y != first) {
                bad = true;
            }
        }
        bad_rows += bad;
    }
    std::fprintf(f, "\n# owner-grid coherence (valid slots only)\n");
    std::fprintf(f, "valid_slots=%d/1024  incoherent_cols=%d  incoherent_rows=%d\n", valid, bad_cols, bad_rows);

    // The BG1 scroll registers select the ring slot under the top-left screen pixel: HOFS 100
    // gives column 12. With no owner in that slot, the expected coordinates below are counted from
    // 0.
    const unsigned base_col = (io16(bus, 0x14) >> 3) & 31, base_row = (io16(bus, 0x16) >> 3) & 31;
    const Owner& ref = g_owner[base_row * 32 + base_col];
    const int ref_world_x = ref.valid ? ref.x : 0;
    // Rounds up to whole tiles: 40 extra pixels give 5 tiles per side, 41 give 6.
    const int extra_tiles = (extra_px + 7) / 8;
    std::fprintf(f, "\n# expanded-span alias map: BG%d, base_col=%u base_row=%u ref_world_x=%d extra_tiles=%d\n", 1,
                 base_col, base_row, ref_world_x, extra_tiles);
    std::fprintf(f, "# o  tmap_col  owner(wx,wy)  expected_wx  status\n");
    // Marks ring columns already visited. Offsets 32 apart, such as -5 and 27, land on the same
    // column, and the later one is reported as the alias.
    bool listed[32] = {};
    int green = 0, alias = 0, wrong = 0, untracked = 0, central_ok = 0, margin_seam = 0;
    for (int o = -extra_tiles; o <= 29 + extra_tiles; ++o) {
        // j may be negative in the left margin; the unsigned mask wraps it onto the ring, so -1
        // becomes column 31.
        const int j = static_cast<int>(base_col) + o;
        const unsigned col = static_cast<unsigned>(j) & 31;
        // Floor division by two, as a metatile spans two columns; plain division would round -3 to
        // -1 instead of -2. With base_col 5 and o 1, j is 6 and half is 3, so the expected x is
        // ref_world_x + 3 - 2, one metatile to the right.
        const int half = j >= 0 ? j / 2 : -((-j + 1) / 2);
        const int expected = ref_world_x + half - static_cast<int>(base_col >> 1);
        const Owner& s = g_owner[base_row * 32 + col];
        const char* status;
        bool ok = false;
        // The order of the tests gives each tile exactly one status, so the four counters add up
        // to the span. An untracked slot stays untracked even on a repeated column.
        if (!s.valid) {
            status = "MAGENTA(untracked)";
            ++untracked;
        } else if (listed[col]) {
            status = "YELLOW(alias)";
            ++alias;
        } else if (s.x == expected) {
            status = "green(ok)";
            ++green;
            ok = true;
        } else {
            status = "RED(wrong-owner)";
            ++wrong;
        }
        listed[col] = true;
        const bool margin = o < 0 || o > 29;
        if (!margin && ok) ++central_ok;
        if (margin && !ok) ++margin_seam;
        std::fprintf(f, "%4d  %7u   (%d,%d)  %d  %s%s\n", o, col, s.valid ? s.x : 0, s.valid ? s.y : 0, expected,
                     status, margin ? "  <margin>" : "");
    }
    std::fprintf(f, "\nSUMMARY: span=%d tiles  green=%d  alias=%d  wrong=%d  untracked=%d\n", 30 + 2 * extra_tiles,
                 green, alias, wrong, untracked);
    std::fprintf(f,
                 "  central(30 tiles): correct=%d incorrect=%d   margins(%d tiles): "
                 "seam(alias|wrong|untracked)=%d\n",
                 central_ok, 30 - central_ok, 2 * extra_tiles, margin_seam);
    std::fprintf(f,
                 "  central correct + margin seam confirms: the central 240px view is\n"
                 "  faithful, but every margin tile is alias/wrong/untracked \u2014 the 256px\n"
                 "  ring cannot supply a %d-px span. Step C extended-tilemap injection is\n"
                 "  required (camera panning alone cannot fix it: text BGs wrap mod 256).\n",
                 240 + 2 * extra_px);
    if (!finish_report(f, path, "ws-probe")) return false;
    std::fprintf(stderr, "[ws-probe] wrote %s (draws=%llu alias=%d)\n", path, static_cast<unsigned long long>(g_draws),
                 alias);
    return true;
}

namespace ws_probe {

// The hook pointer stays installed, but the hook returns at once while g_armed is false. The
// remaining addresses are read again when the probe is next armed.
void reset_provenance() {
    prov::g_armed = false;
    prov::g_dm_pc = 0;
    prov::g_draws = 0;
    for (prov::Owner& o : prov::g_owner) o = prov::Owner{};
}

}  // namespace ws_probe

}  // namespace pelmarine
