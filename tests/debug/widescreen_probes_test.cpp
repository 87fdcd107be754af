// Widescreen probes: arming from the environment, the provenance report on a hand-made draw
// history, the sidecar's passive sync, its active fill through a stand-in drawing routine, the
// provider lookup and the verification report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fixture/machine_fixture.h"
#include "debug/widescreen_probes.h"
#include "gba/ppu/wide.h"
#include "runtime/runtime.h"

namespace {

const char* const kEnvNames[] = {"PELMARINE_WS_PROBE_DRAWMETATILE",
                                 "PELMARINE_WS_PROBE_FIELDCAMERA",
                                 "PELMARINE_WS_PROBE_GMAIN",
                                 "PELMARINE_WS_PROBE_CB2_OVERWORLD",
                                 "PELMARINE_WS_SIDECAR",
                                 "PELMARINE_WS_SC_DRAWMETATILE",
                                 "PELMARINE_WS_SC_TILEMAP_PTRS",
                                 "PELMARINE_WS_SC_MAPHEADER",
                                 "PELMARINE_WS_SC_GMAIN",
                                 "PELMARINE_WS_SC_CB2_OVERWORLD",
                                 "PELMARINE_WS_SC_ACTIVE",
                                 "PELMARINE_WS_SC_LOGDM",
                                 "PELMARINE_WS_SC_CURCOORDS",
                                 "PELMARINE_WS_SC_CENTERX",
                                 "PELMARINE_WS_SC_CENTERY",
                                 "PELMARINE_WS_SC_C2X",
                                 "PELMARINE_WS_SC_C2Y"};

constexpr uint32_t kDrawRoutine = 0x08001234;

struct ProbeTest : testing::Test {
    pelmarine::test::MachineFixture m;
    void SetUp() override {
        for (const char* n : kEnvNames) unsetenv(n);
        pelmarine::ws_probes_reset_for_tests();
        g_runtime_fn_entry_hook = nullptr;
        gba::ws_reset_hooks();
        m.start_at_reset();
    }
    void TearDown() override {
        for (const char* n : kEnvNames) unsetenv(n);
        pelmarine::ws_probes_reset_for_tests();
        g_runtime_fn_entry_hook = nullptr;
        gba::ws_reset_hooks();
        runtime_reset_dispatch_tables();
    }
    void put16(uint32_t address, uint16_t v) {
        uint8_t* base =
            address >= 0x03000000 ? m.bus->iwram + (address - 0x03000000) : m.bus->ewram + (address - 0x02000000);
        std::memcpy(base, &v, 2);
    }
    void put32(uint32_t address, uint32_t v) {
        put16(address, static_cast<uint16_t>(v));
        put16(address + 2, static_cast<uint16_t>(v >> 16));
    }
    void io16(uint32_t off, uint16_t v) { std::memcpy(&m.bus->io.regs[off], &v, 2); }
    // One call of the game's drawing routine as the function-entry hook sees it.
    void draw(void (*hook)(uint32_t), uint32_t offset, int32_t mx, int32_t my) {
        g_cpu.R[1] = offset;
        g_cpu.R[2] = static_cast<uint32_t>(mx);
        g_cpu.R[3] = static_cast<uint32_t>(my);
        hook(kDrawRoutine);
    }
    static std::string read_file(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string temp_path(const char* name) { return std::string(::testing::TempDir()) + "/" + name; }
};

TEST_F(ProbeTest, ProvenanceReportOnAFullBuffer) {
    setenv("PELMARINE_WS_PROBE_DRAWMETATILE", "0x08001235", 1);
    setenv("PELMARINE_WS_PROBE_GMAIN", "0x03000100", 1);
    setenv("PELMARINE_WS_PROBE_CB2_OVERWORLD", "0x08002001", 1);
    setenv("PELMARINE_WS_PROBE_FIELDCAMERA", "0x03000200", 1);
    testing::internal::CaptureStderr();
    pelmarine::ws_provenance_init_from_env();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pelmarine::ws_provenance_armed());
    EXPECT_EQ(g_runtime_fn_entry_hook, &ws_prov_fn_entry_hook);
    EXPECT_NE(err.find("[ws-probe] armed: DrawMetatileAt=0x08001234 fieldcamera=0x03000200 gmain=0x03000100 "
                       "cb2_overworld=0x08002000"),
              std::string::npos);
    put32(0x03000104, 0x08002001);
    put16(0x03000202, 0xBEEF);
    // The whole 32 x 32 buffer drawn from metatiles (0..15, 0..15): buffer column c holds metatile
    // x c / 2. Draws of another routine are ignored.
    for (int my = 0; my < 16; ++my)
        for (int mx = 0; mx < 16; ++mx) draw(ws_prov_fn_entry_hook, static_cast<uint32_t>(my * 64 + mx * 2), mx, my);
    g_cpu.R[1] = 0;
    ws_prov_fn_entry_hook(0x08009999);
    io16(0x00, 0x1F40);
    io16(0x14, 0);  // BG1 HOFS 0: base column 0
    const std::string path = temp_path("provenance.txt");
    EXPECT_FALSE(pelmarine::ws_provenance_dump("", 16));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(pelmarine::ws_provenance_dump(path.c_str(), 16));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(draws=256 alias=2)"), std::string::npos);
    const std::string r = read_file(path);
    EXPECT_EQ(r.rfind("# widescreen tilemap-provenance report\n", 0), 0u);
    EXPECT_NE(r.find("DrawMetatileAt=0x08001234  draws_recorded=256  extra_px=16\n"), std::string::npos);
    EXPECT_NE(r.find("DISPCNT=0x1F40  mode=0\n"), std::string::npos);
    EXPECT_NE(r.find("gMain.callback2=0x08002001  overworld=YES\n"), std::string::npos);
    EXPECT_NE(r.find("gFieldCamera @0x03000200: 0000 BEEF 0000"), std::string::npos);
    EXPECT_NE(r.find("valid_slots=1024/1024  incoherent_cols=0  incoherent_rows=0\n"), std::string::npos);
    // Margin tiles: o = -2 and -1 read buffer columns 30 and 31 (metatile 15, expected -1); o = 30
    // and 31 read them again (alias).
    EXPECT_NE(r.find("  -2       30   (15,0)  -1  RED(wrong-owner)  <margin>\n"), std::string::npos);
    EXPECT_NE(r.find("   0        0   (0,0)  0  green(ok)\n"), std::string::npos);
    EXPECT_NE(r.find("  31       31   (15,0)  15  YELLOW(alias)  <margin>\n"), std::string::npos);
    EXPECT_NE(r.find("SUMMARY: span=34 tiles  green=30  alias=2  wrong=2  untracked=0\n"), std::string::npos);
    EXPECT_NE(r.find("central(30 tiles): correct=30 incorrect=0   margins(4 tiles): seam(alias|wrong|untracked)=4"),
              std::string::npos);
    EXPECT_NE(r.find("ring cannot supply a 272-px span"), std::string::npos);
}

TEST_F(ProbeTest, SidecarArming) {
    setenv("PELMARINE_WS_SIDECAR", "1", 1);
    setenv("PELMARINE_WS_SC_DRAWMETATILE", "0x08001234", 1);
    testing::internal::CaptureStderr();
    pelmarine::ws_sidecar_init_from_env();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "[ws-sidecar] NOT armed: need PELMARINE_WS_SC_DRAWMETATILE and _TILEMAP_PTRS\n"),
              std::string::npos);
    EXPECT_FALSE(pelmarine::ws_sidecar_enabled());
    EXPECT_EQ(g_ws_tilemap_provider, nullptr);

    setenv("PELMARINE_WS_SC_TILEMAP_PTRS", "0x03000300", 1);
    setenv("PELMARINE_WS_SC_ACTIVE", "0", 1);
    g_runtime_fn_entry_hook = ws_prov_fn_entry_hook;
    testing::internal::CaptureStderr();
    pelmarine::ws_sidecar_init_from_env();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: fn-entry hook already installed"), std::string::npos);
    EXPECT_NE(err.find("[ws-sidecar] armed: DrawMetatileAt=0x08001234 tilemap_ptrs=0x03000300 cache=64x32\n"),
              std::string::npos);
    EXPECT_TRUE(pelmarine::ws_sidecar_enabled());
    EXPECT_FALSE(pelmarine::ws_sidecar_active_mode());
    EXPECT_EQ(g_runtime_fn_entry_hook, &ws_sidecar_fn_entry_hook);
    EXPECT_EQ(g_ws_tilemap_provider, &ws_sidecar_provider_adapter);

    pelmarine::ws_probes_reset_for_tests();
    setenv("PELMARINE_WS_SC_ACTIVE", "yes", 1);
    testing::internal::CaptureStderr();
    pelmarine::ws_sidecar_init_from_env();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(pelmarine::ws_sidecar_active_mode());
}

// A stand-in for the game's metatile routine, installed as a translated routine: it writes the
// 2 x 2 entries of metatile (r2, r3) through the pointer table and clobbers registers.
gba::GbaBus* g_fake_bus = nullptr;
int g_fake_calls = 0;
void fake_draw_metatile() {
    ++g_fake_calls;
    const int32_t mx = static_cast<int32_t>(g_cpu.R[2]), my = static_cast<int32_t>(g_cpu.R[3]);
    for (uint32_t layer = 0; layer < 3; ++layer) {
        uint32_t ptr;
        std::memcpy(&ptr, g_fake_bus->iwram + 0x300 + 4 * layer, 4);
        uint8_t* buf = g_fake_bus->vram + (ptr - 0x06000000);
        const uint16_t base = static_cast<uint16_t>((layer << 12) | ((mx & 0x3F) << 4) | ((my & 3) << 2));
        const uint32_t offs[4] = {0, 2, 64, 66};
        for (uint32_t k = 0; k < 4; ++k) {
            const uint16_t v = static_cast<uint16_t>(base | k);
            std::memcpy(buf + offs[k], &v, 2);
        }
    }
    g_cpu.R[4] = 0xDEAD;
    g_runtime_shadow_cycles += 50;
    g_cpu.R[15] = g_cpu.R[14] & ~1u;
}
const DispatchEntry kFakeTable[] = {{kDrawRoutine, 1, 0, 0, fake_draw_metatile}};

TEST_F(ProbeTest, SidecarPassiveSyncActiveFillProviderAndReport) {
    setenv("PELMARINE_WS_SIDECAR", "1", 1);
    setenv("PELMARINE_WS_SC_DRAWMETATILE", "0x08001234", 1);
    setenv("PELMARINE_WS_SC_TILEMAP_PTRS", "0x03000300", 1);
    setenv("PELMARINE_WS_SC_MAPHEADER", "0x03000400", 1);
    setenv("PELMARINE_WS_SC_GMAIN", "0x03000500", 1);
    setenv("PELMARINE_WS_SC_CB2_OVERWORLD", "0x08005001", 1);
    setenv("PELMARINE_WS_SC_CURCOORDS", "0x03000600", 1);
    testing::internal::CaptureStderr();
    pelmarine::ws_sidecar_init_from_env();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pelmarine::ws_sidecar_enabled());

    // The game's buffers in EWRAM, drawn at metatile (3, 4) into buffer offset 0.
    put32(0x03000300, 0x02000000);
    put32(0x03000304, 0x02000800);
    put32(0x03000308, 0x02001000);
    put16(0x02000800, 0x1111);  // BG2 buffer, slot 0
    draw(ws_sidecar_fn_entry_hook, 0, 3, 4);
    pelmarine::ws_sidecar_sync_frame();
    // Passive mode writes no world keys: the provider finds nothing yet.
    uint16_t entry = 0;
    m.bus->io.regs[0x14] = 0;
    EXPECT_EQ(pelmarine::ws_sidecar_tilemap_entry(1, -8, 0, &entry), 0);

    // Outside the overworld: pillarbox, no calls.
    runtime_install_dispatch_tables(kFakeTable, 1, nullptr, 0);
    g_fake_bus = m.bus.get();
    g_fake_calls = 0;
    put32(0x03000504, 0x08006001);
    pelmarine::ws_sidecar_active_fill();
    EXPECT_EQ(g_ws_pillarbox, 1);
    EXPECT_EQ(g_fake_calls, 0);

    // In the overworld, player at metatile (20, 10): view origin (40 - 14, 20 - 9) = (26, 11),
    // metatile origin (13, 5); 13 rows x 9 columns of metatiles around the view.
    put32(0x03000504, 0x08005001);
    put32(0x03000400, 0x08100000);
    put16(0x03000600, 20);
    put16(0x03000602, 10);
    m.bus->vram[0xC000] = 0x5A;
    g_cpu.R[4] = 0x1234;
    g_cpu.R[13] = 0x03007F00;
    const ArmCpuState before = g_cpu;
    const uint64_t shadow_before = g_runtime_shadow_cycles;
    const uint64_t cycles_before = g_runtime_cycles;
    pelmarine::ws_sidecar_active_fill();
    EXPECT_EQ(g_ws_pillarbox, 0);
    EXPECT_EQ(g_fake_calls, 13 * 9);
    EXPECT_EQ(std::memcmp(&before, &g_cpu, sizeof g_cpu), 0);
    EXPECT_EQ(m.bus->vram[0xC000], 0x5A);
    uint32_t ptr0;
    std::memcpy(&ptr0, m.bus->iwram + 0x300, 4);
    EXPECT_EQ(ptr0, 0x02000000u);
    EXPECT_EQ(g_runtime_shadow_cycles, shadow_before);
    EXPECT_EQ(g_runtime_cycles, cycles_before);
    // A standing camera costs no calls.
    pelmarine::ws_sidecar_active_fill();
    EXPECT_EQ(g_fake_calls, 13 * 9);

    // Provider, BG1 with HOFS = VOFS = 0: cx = 0 + 12 (within 16 of w0x 26), cy = 0 + 14 (within
    // 16 of w0y 11), so sample (x, y) lies in world tile (12 + x / 8, 14 + y / 8). Sample (48, 0)
    // is world tile (18, 14): metatile (9, 7), one of the filled columns 9..12, rows 4..16.
    ASSERT_EQ(pelmarine::ws_sidecar_tilemap_entry(1, 48, 0, &entry), 1);
    EXPECT_EQ(entry, (0u << 12) | (9u << 4) | (3u << 2) | 0u);    // layer 0, mx 9, my & 3 = 3, slot 0
    ASSERT_EQ(ws_sidecar_provider_adapter(2, 56, 8, &entry), 1);  // world (19, 15): slot 3
    EXPECT_EQ(entry, (1u << 12) | (9u << 4) | (3u << 2) | 3u);
    EXPECT_EQ(pelmarine::ws_sidecar_tilemap_entry(0, 48, 0, &entry), 0);  // BG0 never
    EXPECT_EQ(pelmarine::ws_sidecar_tilemap_entry(1, 48, 0, nullptr), 0);
    EXPECT_EQ(pelmarine::ws_sidecar_tilemap_entry(1, 48 + 8 * 8, 0, &entry), 0);  // view: not filled

    // The verification report.
    const std::string path = temp_path("sidecar.txt");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(pelmarine::ws_sidecar_dump(path.c_str(), 8));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[ws-sidecar] wrote "), std::string::npos);
    const std::string r = read_file(path);
    EXPECT_EQ(r.rfind("# widescreen sidecar verify report\n", 0), 0u);
    EXPECT_NE(r.find("draws=1 syncs=1 active_calls=117 cache_filled="), std::string::npos);
    EXPECT_NE(r.find("BG0CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)\n"),
              std::string::npos);
    // The one owned slot (0, 0) holds world (6, 8): origin (6, 8) by scan.
    EXPECT_NE(r.find("BG1 hofs=0 vofs=0  world_origin(scan)=(6,8)\n"), std::string::npos);
    EXPECT_NE(r.find("owner_slots=4/1024  center_slot(rc=15,rr=10) owned=NO"), std::string::npos);
    EXPECT_NE(r.find("world_origin(center-sample)=FALLBACK-TO-ANCHOR\n"), std::string::npos);
    EXPECT_NE(r.find("SUMMARY: span=32  resolved_from_cache="), std::string::npos);
    EXPECT_NE(r.find("world_tiles_consecutive(no-alias)=YES"), std::string::npos);
}

TEST_F(ProbeTest, ActiveFillNeedsThePointerTableInIwram) {
    setenv("PELMARINE_WS_SIDECAR", "1", 1);
    setenv("PELMARINE_WS_SC_DRAWMETATILE", "0x08001234", 1);
    setenv("PELMARINE_WS_SC_TILEMAP_PTRS", "0x02000300", 1);
    setenv("PELMARINE_WS_SC_MAPHEADER", "0x03000400", 1);
    setenv("PELMARINE_WS_SC_CURCOORDS", "0x03000600", 1);
    testing::internal::CaptureStderr();
    pelmarine::ws_sidecar_init_from_env();
    testing::internal::GetCapturedStderr();
    put32(0x03000400, 0x08100000);
    runtime_install_dispatch_tables(kFakeTable, 1, nullptr, 0);
    g_fake_bus = m.bus.get();
    g_fake_calls = 0;
    testing::internal::CaptureStderr();
    pelmarine::ws_sidecar_active_fill();
    pelmarine::ws_sidecar_active_fill();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_fake_calls, 0);
    const std::string line = "[ws-sidecar] active fill needs the pointer table in IWRAM\n";
    ASSERT_NE(err.find(line), std::string::npos);
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos);  // once
}

// World columns left of the buffer's origin come from floor division (a sample at x -1 lies one
// world tile left of x 0, not in the same one); the drawing log names each observed call.
TEST_F(ProbeTest, ProviderFloorDivisionAndDrawLog) {
    setenv("PELMARINE_WS_SIDECAR", "1", 1);
    setenv("PELMARINE_WS_SC_DRAWMETATILE", "0x08001234", 1);
    setenv("PELMARINE_WS_SC_TILEMAP_PTRS", "0x03000300", 1);
    setenv("PELMARINE_WS_SC_MAPHEADER", "0x03000400", 1);
    setenv("PELMARINE_WS_SC_CURCOORDS", "0x03000600", 1);
    setenv("PELMARINE_WS_SC_C2X", "19", 1);
    setenv("PELMARINE_WS_SC_LOGDM", "1", 1);
    testing::internal::CaptureStderr();
    pelmarine::ws_sidecar_init_from_env();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pelmarine::ws_sidecar_enabled());

    testing::internal::CaptureStderr();
    draw(ws_sidecar_fn_entry_hook, 33, -2, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ws-dm] off=33 col=1 row=1 mtx=-2 mty=3 wtileTL=(-4,6)\n");

    // Player at metatile (20, 10): view origin (26, 11); the fill covers metatile columns 9-12.
    put32(0x03000300, 0x02000000);
    put32(0x03000400, 0x08100000);
    put16(0x03000600, 20);
    put16(0x03000602, 10);
    runtime_install_dispatch_tables(kFakeTable, 1, nullptr, 0);
    g_fake_bus = m.bus.get();
    pelmarine::ws_sidecar_active_fill();
    // BG1 HOFS = VOFS = 0: cx = 0 + 19, cy = 0 + 14; sample (x, 0) lies in world tile
    // (19 + floor(x / 8), 14), metatile row 7.
    struct Case {
        int x;
        int result;
        uint16_t entry;  // mx << 4 | (my & 3) << 2 | slot
    } cases[] = {
        {0, 1, 9 << 4 | 3 << 2 | 1},   // world 19: right half of metatile 9
        {-1, 1, 9 << 4 | 3 << 2 | 0},  // world 18: left half
        {-8, 1, 9 << 4 | 3 << 2 | 0},
        {-9, 0, 0},  // world 17: metatile 8, not filled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        uint16_t entry = 0;
        EXPECT_EQ(pelmarine::ws_sidecar_tilemap_entry(1, c.x, 0, &entry), c.result);
        EXPECT_EQ(entry, c.entry);
    }
}

// Without margins the provenance report lists the 30 view columns only; the closing text stays.
TEST_F(ProbeTest, ProvenanceReportWithoutMargins) {
    setenv("PELMARINE_WS_PROBE_DRAWMETATILE", "0x08001234", 1);
    testing::internal::CaptureStderr();
    pelmarine::ws_provenance_init_from_env();
    testing::internal::GetCapturedStderr();
    const std::string path = temp_path("provenance0.txt");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(pelmarine::ws_provenance_dump(path.c_str(), 0));
    testing::internal::GetCapturedStderr();
    const std::string r = read_file(path);
    EXPECT_EQ(r.find("<margin>"), std::string::npos);
    EXPECT_EQ(r.find("gMain"), std::string::npos);
    EXPECT_EQ(r.find("gFieldCamera"), std::string::npos);
    EXPECT_NE(r.find("  29       29   (0,0)  14  MAGENTA(untracked)\n"), std::string::npos);
    EXPECT_NE(r.find("SUMMARY: span=30 tiles  green=0  alias=0  wrong=0  untracked=30\n"), std::string::npos);
    EXPECT_NE(r.find("ring cannot supply a 240-px span"), std::string::npos);
}

}  // namespace
