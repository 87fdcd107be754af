#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture/test_folder.h"
#include "fixture/testdata.h"
#include "gba/bios/sha1.h"
#include "launcher/seam/seam_config.h"

namespace {

using pelmarine_seam::SeamConfig;
using pelmarine_seam::SeamSolar;
namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

using pelmarine::test::read_text;

class SeamConfigTest : public ::testing::Test {
protected:
    void SetUp() override { dir = pelmarine::test::fresh_test_folder("seam"); }
    std::string ini() const { return (dir / "config.ini").string(); }
    SeamConfig load(const std::string& text) {
        write_text(ini(), text);
        SeamConfig c;
        pelmarine_seam::seam_config_load(ini(), &c);
        return c;
    }
    fs::path dir;
};

TEST_F(SeamConfigTest, LoadClampsAndParses) {
    SeamConfig c = load(
        "[Launcher]\r\nscale=12\nvolume = -5\n fullscreen\t=\t3 \ngyro_sensitivity=9\nScale=2\n"
        "screen=classic\nrom_patch_enabled=1\nassist_tools=7\n; scale=4\n");
    EXPECT_EQ(c.scale, 8);
    EXPECT_EQ(c.volume, 0);
    EXPECT_EQ(c.fullscreen, 0);
    EXPECT_FLOAT_EQ(c.gyro_sensitivity, 4.0f);
    EXPECT_EQ(c.screen, 4);
    EXPECT_EQ(c.rom_patch_enabled, 0);  // no patch path
    EXPECT_EQ(c.assist_tools, 1);

    c = load("[Launcher]\nscreen=Classic\nrom_patch_enabled=5\nrom_patch_path= /p/x.ips \ngyro_sensitivity=0.1\n");
    EXPECT_EQ(c.screen, 0);
    EXPECT_EQ(c.rom_patch_enabled, 1);
    EXPECT_EQ(c.rom_patch_path, "/p/x.ips");
    EXPECT_FLOAT_EQ(c.gyro_sensitivity, 0.25f);
}

// Values beyond what their field can hold, or no number at all, still end in range: an integer
// past 32 bits does not wrap around into another valid value, and "nan" leaves the default.
TEST_F(SeamConfigTest, ValuesPastTheirTypesStayInRange) {
    struct Case {
        const char* line;
        int32_t SeamConfig::*field;
        int32_t expected;
    } ints[] = {
        {"scale = 4294967299", &SeamConfig::scale, 8},
        {"scale = -4294967295", &SeamConfig::scale, 1},
        {"volume = 99999999999999999999999", &SeamConfig::volume, 100},
        {"fullscreen = 4294967297", &SeamConfig::fullscreen, 0},
        {"assist_rewind_key = 4294967326", &SeamConfig::assist_rewind_key, INT32_MAX},
    };
    for (const Case& c : ints)
        EXPECT_EQ(load(std::string("[Launcher]\n") + c.line + "\n").*c.field, c.expected) << c.line;

    struct FloatCase {
        const char* text;
        float expected;
    } floats[] = {{"nan", 1.0f}, {"-nan", 1.0f}, {"NAN(1)", 1.0f}, {"inf", 4.0f}, {"-inf", 0.25f}, {"1e40", 4.0f}};
    for (const FloatCase& c : floats) {
        SeamConfig loaded = load(std::string("[Launcher]\ngyro_sensitivity = ") + c.text + "\n");
        EXPECT_FLOAT_EQ(loaded.gyro_sensitivity, c.expected) << c.text;
        ASSERT_TRUE(pelmarine_seam::seam_config_save(ini(), loaded));
        EXPECT_EQ(read_text(ini()).find("nan"), std::string::npos) << c.text;
        EXPECT_EQ(read_text(ini()).find("inf"), std::string::npos) << c.text;
    }
}

TEST_F(SeamConfigTest, OnlyTheWholeSectionNameCounts) {
    SeamConfig c = load("[LauncherX]\nscale=5\n[Launcher]\nvolume=40\n[Other]\nvolume=10\n[Launcher]\nwidescreen=1\n");
    EXPECT_EQ(c.scale, 3);
    EXPECT_EQ(c.volume, 40);
    EXPECT_EQ(c.widescreen, 1);
}

TEST_F(SeamConfigTest, MissingFileChangesNothing) {
    SeamConfig c;
    c.scale = 0;  // out of range, but no file: not even clamped
    pelmarine_seam::seam_config_load((dir / "none.ini").string(), &c);
    EXPECT_EQ(c.scale, 0);
}

TEST_F(SeamConfigTest, SaveKeepsOtherSectionsAndWritesLayout) {
    write_text(ini(), "[KeyMap]\nA = 4\n\n[Launcher]\nscale=2\nunknown=1\n[Touch]\nmode = 1\n\n\n\n");
    SeamConfig c;
    c.gyro_sensitivity = 0.25f;
    c.screen = 2;
    c.rom_patch_path = "/tmp/p.bps";
    ASSERT_TRUE(pelmarine_seam::seam_config_save(ini(), c));
    EXPECT_EQ(read_text(ini()),
              "[KeyMap]\nA = 4\n\n[Touch]\nmode = 1\n\n"
              "[Launcher]\nscale = 3\nfullscreen = 0\nlinear_filter = 0\nsharp_filter = -1\naffine_filter = -1\n"
              "screen = frontlit\nvolume = 100\nskip_launcher = 0\nwidescreen = 0\naspect_index = 0\n"
              "adaptive_view = 0\nnetplay_view = 0\ngyro_sensitivity = 0.25\nassist_tools = -1\n"
              "assist_fast_forward_multiplier = 0\nassist_rewind_key = 30\nassist_fast_key = 31\n"
              "assist_rewind_pad = 109\nassist_fast_pad = 111\nrom_patch_enabled = 0\nrom_patch_path = /tmp/p.bps\n");
    // Round trip.
    SeamConfig back;
    pelmarine_seam::seam_config_load(ini(), &back);
    EXPECT_EQ(back.screen, 2);
    EXPECT_FLOAT_EQ(back.gyro_sensitivity, 0.25f);
    EXPECT_EQ(back.rom_patch_path, "/tmp/p.bps");
    EXPECT_FALSE(fs::exists(ini() + ".tmp"));
}

TEST_F(SeamConfigTest, MissingFileIsCreatedWithOnlyTheSection) {
    ASSERT_TRUE(pelmarine_seam::seam_config_save(ini(), SeamConfig{}));
    EXPECT_EQ(read_text(ini()).rfind("[Launcher]\nscale = 3\n", 0), 0u);
}

TEST_F(SeamConfigTest, RefusesLineBreaksAndUnreadableFiles) {
    write_text(ini(), "[KeyMap]\nA = 4\n");
    SeamConfig c;
    for (const char* path : {"/a\nb", "/a\rb"}) {
        c.rom_patch_path = path;
        EXPECT_FALSE(pelmarine_seam::seam_config_save(ini(), c));
        EXPECT_EQ(read_text(ini()), "[KeyMap]\nA = 4\n");
    }
    c.rom_patch_path.clear();
    if (::geteuid() != 0) {
        ::chmod(ini().c_str(), 0);
        EXPECT_FALSE(pelmarine_seam::seam_config_save(ini(), c));
        ::chmod(ini().c_str(), 0644);
        EXPECT_EQ(read_text(ini()), "[KeyMap]\nA = 4\n");
    }
    // A folder in the file's place is never replaced either.
    fs::create_directory(dir / "folder.ini");
    EXPECT_FALSE(pelmarine_seam::seam_config_save((dir / "folder.ini").string(), c));
    EXPECT_TRUE(fs::is_directory(dir / "folder.ini"));

    // Nor a pipe, which is not even opened (opening it would wait for a writer).
    const std::string pipe = (dir / "pipe.ini").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    SeamConfig loaded;
    loaded.scale = 0;  // out of range: the clamps run only after a read
    pelmarine_seam::seam_config_load(pipe, &loaded);
    EXPECT_EQ(loaded.scale, 0);
    SeamSolar solar;
    EXPECT_FALSE(pelmarine_seam::seam_config_save(pipe, c));
    EXPECT_FALSE(pelmarine_seam::seam_solar_save(pipe, solar));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(pelmarine_seam::toml_path_value(pipe, "bios", "path"), "");
}

TEST_F(SeamConfigTest, SolarKeepsUnknownKeys) {
    write_text(ini(), "[Solar]\nzip = 1\nextra = keep me\nnoequals\n\n[Launcher]\nscale = 2\n");
    SeamSolar s;
    pelmarine_seam::seam_solar_load(ini(), &s);
    EXPECT_EQ(s.zip, "1");
    EXPECT_EQ(s.country, "us");
    s.source = 1;
    s.zip = "98101";
    ASSERT_TRUE(pelmarine_seam::seam_solar_save(ini(), s));
    EXPECT_EQ(read_text(ini()),
              "[Launcher]\nscale = 2\n\n[Solar]\nzip = 98101\ncountry = us\nsource = manual\nmanual_step = 0\n"
              "full_sun = 900\nextra = keep me\n");
    SeamSolar back;
    pelmarine_seam::seam_solar_load(ini(), &back);
    EXPECT_EQ(back.source, 1);
}

TEST_F(SeamConfigTest, TomlPathValue) {
    fs::create_directories(dir / "d");
    const std::string toml = (dir / "d" / "game.toml").string();
    write_text(toml,
               "[bios]\n# path = \"no\"\nother = \"x\"\npath = \"files/bios.bin\"\n[rom]\npath = rom.gba\nabs = "
               "\"/abs/r.gba\"\n");
    EXPECT_EQ(pelmarine_seam::toml_path_value(toml, "bios", "path"),
              fs::weakly_canonical(dir / "d" / "files" / "bios.bin").string());
    EXPECT_EQ(pelmarine_seam::toml_path_value(toml, "rom", "path"), "");
    EXPECT_EQ(pelmarine_seam::toml_path_value(toml, "rom", "abs"), "/abs/r.gba");
    EXPECT_EQ(pelmarine_seam::toml_path_value(toml, "none", "path"), "");
    EXPECT_EQ(pelmarine_seam::toml_path_value((dir / "missing.toml").string(), "bios", "path"), "");
}

TEST_F(SeamConfigTest, BiosVerdictTexts) {
    RecompLauncherCBiosVerify v;
    EXPECT_EQ(pelmarine_seam::verify_retail_gba_bios("", nullptr), 0);
    ASSERT_EQ(pelmarine_seam::verify_retail_gba_bios(nullptr, &v), 1);
    EXPECT_EQ(v.status, 0);
    EXPECT_STREQ(v.message, "Retail Game Boy Advance BIOS required (16 KB).");

    // A refusal says first, in words, what the game needs; the check's detail follows on a line of
    // its own. It always fits the verdict, cut back to a whole character.
    write_text(dir / "short.bin", std::string(100, 'x'));
    struct Case {
        std::string path, message;
    };
    const Case cases[] = {
        {(dir / "short.bin").string(),
         "The game needs the BIOS dumped from your own GBA (16 KB).\nBIOS size mismatch: expected 16384 bytes, got "
         "100"},
        {(dir / "missing.bin").string(),
         "This BIOS file could not be read.\nopen failed: " + (dir / "missing.bin").string()},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(pelmarine_seam::verify_retail_gba_bios(c.path.c_str(), &v), 1);
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(std::string(v.message), c.message.substr(0, 159));
        EXPECT_EQ(v.verdict2, 0);
        EXPECT_EQ(v.needs_regen, 0);
    }
    // A path too long for the verdict, in two-byte characters (once at each parity): the text ends
    // on a whole character.
    for (size_t lead : {20u, 21u}) {
        std::string name(lead, 'x');
        for (int i = 0; i < 80; ++i) name += "\xC3\xA9";
        ASSERT_EQ(pelmarine_seam::verify_retail_gba_bios((dir / name).c_str(), &v), 1);
        const std::string shown = v.message;
        EXPECT_LE(shown.size(), 159u);
        EXPECT_EQ(shown.rfind("This BIOS file could not be read.\nopen failed: ", 0), 0u) << shown;
        EXPECT_EQ(static_cast<unsigned char>(shown.back()), 0xA9) << "a character cut in half";
    }
}

TEST_F(SeamConfigTest, FreeBiosIsNotTheRetailImage) {
    PELMARINE_NEEDS_TESTDATA();
    RecompLauncherCBiosVerify v;
    const std::string path = std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin";
    ASSERT_EQ(pelmarine_seam::verify_retail_gba_bios(path.c_str(), &v), 1);
    EXPECT_EQ(v.status, 0);
    const std::string image = read_text(path);
    EXPECT_EQ(std::string(v.message),
              "The game needs the BIOS dumped from your own GBA (16 KB).\nThis file is another one: SHA-1 " +
                  gba::sha1(reinterpret_cast<const uint8_t*>(image.data()), image.size()).hex());
}

struct ArgsCase {
    const char* what;
    SeamConfig config;
    pelmarine::RunOptions options;
    std::vector<std::string> tail;  // what follows "--screen", "<token>"
};

TEST(SeamAppendArgs, Table) {
    static const uint16_t widths[] = {240, 320, 400};
    auto cfg = [](auto change) {
        SeamConfig c;
        change(c);
        return c;
    };
    auto opts = [](auto change) {
        pelmarine::RunOptions o;
        change(o);
        return o;
    };
    auto wide_game = [](pelmarine::RunOptions& o) {
        o.widescreen_supported = true;
        o.widescreen_width = 400;
    };
    std::vector<ArgsCase> cases = {
        {"defaults", SeamConfig{}, pelmarine::RunOptions{}, {}},
        {"fullscreen", cfg([](SeamConfig& c) { c.fullscreen = 2; }), {}, {"--fullscreen=2"}},
        {"widescreen", cfg([](SeamConfig& c) { c.widescreen = 1; }), opts(wide_game), {"--view-width", "400"}},
        {"widescreen with resize",
         cfg([](SeamConfig& c) { c.widescreen = 1; }),
         opts([&](pelmarine::RunOptions& o) {
             wide_game(o);
             o.resize_view_supported = true;
             o.resize_width_max = 480;
         }),
         {"--resize-view"}},
        {"aspect entry",
         cfg([](SeamConfig& c) { c.aspect_index = 2; }),
         opts([](pelmarine::RunOptions& o) {
             o.aspect_count = 3;
             o.aspect_widths = widths;
         }),
         {"--view-width", "400"}},
        {"aspect index out of range takes the first",
         cfg([](SeamConfig& c) { c.aspect_index = 7; }),
         opts([](pelmarine::RunOptions& o) {
             o.aspect_count = 3;
             o.aspect_widths = widths;
         }),
         {}},
        {"adaptive with resize, fullscreen",
         cfg([](SeamConfig& c) {
             c.adaptive_view = 1;
             c.fullscreen = 1;
             c.widescreen = 1;
         }),
         opts([&](pelmarine::RunOptions& o) {
             wide_game(o);
             o.adaptive_view_supported = true;
             o.resize_view_supported = true;
             o.resize_width_max = 480;
         }),
         {"--fullscreen=1", "--resize-view"}},
        {"adaptive with resize, windowed widescreen",
         cfg([](SeamConfig& c) {
             c.adaptive_view = 1;
             c.widescreen = 1;
         }),
         opts([&](pelmarine::RunOptions& o) {
             wide_game(o);
             o.adaptive_view_supported = true;
             o.resize_view_supported = true;
             o.resize_width_max = 480;
         }),
         {"--resize-view", "--view-width", "400"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        pelmarine_seam::seam_append_setting_args(args, c.config, c.options);
        std::vector<std::string> expect = {"--scale",         "3", "--volume", "100",
                                           "--linear-filter", "0", "--screen", "raw"};
        expect.insert(expect.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(args, expect) << c.what;
    }

    pelmarine::RunOptions all;
    all.sharp_filter_supported = all.affine_filter_supported = all.gyro_supported = true;
    SeamConfig c;
    c.sharp_filter = 1;
    c.volume = 55;
    std::vector<std::string> args;
    pelmarine_seam::seam_append_setting_args(args, c, all);
    EXPECT_EQ(args,
              (std::vector<std::string>{"--scale", "3", "--volume", "55", "--linear-filter", "0", "--sharp-filter", "1",
                                        "--affine-filter", "1", "--screen", "raw", "--gyro-sensitivity", "1.000000"}));
}

}  // namespace
