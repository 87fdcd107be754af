/*
 * Writes small TOML files into a fresh folder for each test, runs load_config on them and compares
 * the Args fields or the exact error text. The cases cover parsing, bad save settings, absent
 * files and the region overlays, which load_config looks up in the config folder beside the main
 * file. The last test checks read_file in the same folder.
 */
#include "session/game_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fixture/test_folder.h"
#include "session/save_config.h"

using namespace pelmarine;
namespace fs = std::filesystem;

namespace {

class GameConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = pelmarine::test::fresh_test_folder("pelmarine_cfg");
        fs::create_directories(dir_ / "config");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode keeps the carriage return and the zero byte some tests write. The temporary
    // stream closes at the end of the statement, so the file is complete before it is loaded.
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    fs::path dir_;
};

}  // namespace

TEST_F(GameConfigTest, ReadsSectionsQuotesAndComments) {
    write(dir_ / "game.toml",
          "# header comment\n"
          "[ video ]\n"
          "view_width = 200\n"
          "sharp_filter = true\n"
          "affine_filter = TRUE\n"
          "[Video]\n"
          "screen = \"ignored\"\n"
          "[rom]\n"
          "path = \"../roms/#1/game.gba\" # trailing comment\n"
          "sha1 = \"TBD\"\n"
          "crc32 = \"0xDEADBEEF\"\n"
          "[save]\n"
          "size = 0x20000\r\n"
          "[audio]\n"
          "shadow = 1\n");
    Args a;
    // Starts non-empty so that the empty result below proves the "TBD" entry cleared it.
    a.rom_sha1 = "preset";
    a.config_path = (dir_ / "game.toml").string();
    std::string err;
    ASSERT_TRUE(load_config(a, err)) << err;
    EXPECT_EQ(a.view_width, 240);  // 200 is ignored without an error
    EXPECT_TRUE(a.sharp_filter);
    // Only lowercase true was accepted: TRUE leaves the flag off.
    EXPECT_FALSE(a.affine_filter);
    // Section names are case-sensitive, so [Video] does not set screen, while the spaces inside [
    // video ] are tolerated.
    EXPECT_EQ(a.screen, "");
    // A relative path is resolved against the configuration's folder, and a # inside quotes does
    // not start a comment.
    EXPECT_EQ(a.rom_path, (dir_.parent_path() / "roms" / "#1" / "game.gba").lexically_normal().string());
    EXPECT_EQ(a.rom_sha1, "");
    EXPECT_EQ(a.rom_crc32, 0xDEADBEEFu);
    EXPECT_EQ(a.save_size, 131072u);
    EXPECT_TRUE(a.audio_shadow);
}

TEST_F(GameConfigTest, SaveErrorsNameTheFile) {
    const fs::path f = dir_ / "bad.toml";
    write(f, "[save]\ntype = \"flashy\"\n");
    Args a;
    a.config_path = f.string();
    std::string err;
    EXPECT_FALSE(load_config(a, err));
    EXPECT_EQ(err,
              "invalid [save].type value \"flashy\" in " + f.string() + " (expected sram|eeprom|flash512|flash1m)");

    write(f, "[save]\ntype = eeprom\nsize = 512k\n");
    Args b;
    b.config_path = f.string();
    EXPECT_FALSE(load_config(b, err));
    EXPECT_EQ(err, "invalid [save].size value in " + f.string());
    EXPECT_TRUE(b.save_type_set);  // fields set before the error stay set
}

TEST_F(GameConfigTest, MissingFiles) {
    Args a;
    // An absent game.toml in the current folder is no error, unlike the absent nope.toml below.
    a.config_path = "game.toml";
    std::string err;
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    // EXPECT rather than ASSERT, so a failure still reaches the line that restores the
    // process-wide current folder.
    EXPECT_TRUE(load_config(a, err));
    fs::current_path(old);

    a.config_path = (dir_ / "nope.toml").string();
    EXPECT_FALSE(load_config(a, err));
    EXPECT_EQ(err, "config file does not exist: " + a.config_path);

    // A folder given as the configuration exists but cannot be applied.
    fs::create_directories(dir_ / "folder.toml");
    a.config_path = (dir_ / "folder.toml").string();
    EXPECT_FALSE(load_config(a, err));
    EXPECT_EQ(err, "could not open config " + a.config_path);
}

TEST_F(GameConfigTest, RegionOverlaysInOrder) {
    write(dir_ / "game.toml", "[game]\nshort_name = tovik_quest\ndefault_region = usa\n[video]\nwidescreen = 1\n");
    write(dir_ / "config" / "usa.toml", "[video]\nwidescreen = 2\n[save]\npath = saves/x.sav\n");
    write(dir_ / "config" / "tovik_quest_usa.toml", "[video]\nwidescreen = 3\n[game]\ndefault_region = eur\n");
    write(dir_ / "config" / "tovikquest_usa.toml", "[video]\nwidescreen = 4\n");
    write(dir_ / "config" / "eur.toml", "[video]\nwidescreen = 99\n");
    Args a;
    a.config_path = (dir_ / "game.toml").string();
    std::string err;
    ASSERT_TRUE(load_config(a, err)) << err;
    // The width is 240 plus twice the widescreen value: 240 + 2 * 4 = 248, from
    // tovikquest_usa.toml, the name without its underscore. The eur region set by an overlay does
    // not bring in eur.toml, whose 99 would give 438.
    EXPECT_EQ(a.view_width, 248);  // the third overlay is applied last
    // A relative path in an overlay starts from the overlay's own folder, here config.
    EXPECT_EQ(a.save_path, (dir_ / "config" / "saves" / "x.sav").string());
}

TEST_F(GameConfigTest, ReadFileRefusesFoldersAndMissingFiles) {
    std::vector<uint8_t> bytes;
    std::string err;
    EXPECT_FALSE(read_file(dir_.string(), bytes, err));
    EXPECT_EQ(err, "could not open " + dir_.string());
    EXPECT_FALSE(read_file((dir_ / "none").string(), bytes, err));
    // The explicit length of 3 is needed because the text would otherwise end at its zero byte.
    write(dir_ / "f.bin", std::string("\x01\x00\x02", 3));
    ASSERT_TRUE(read_file((dir_ / "f.bin").string(), bytes, err));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 2}));
}
