#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/test_folder.h"
#include "launcher/digest/digest.h"
#include "launcher/setup/setup.h"
#include "setup_model.h"

namespace {

using pelmarine::test::read_text;
using pelmarine::test::write_text;

std::string sha1_of(const std::string& bytes) {
    uint8_t digest[20];
    recompui_sha1_compute(bytes.data(), bytes.size(), digest);
    char text[41];
    recompui_sha1_hex(digest, text);
    return text;
}

void le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

// IPS patch writing "XY" at offset 2.
const std::string kIps = std::string("PATCH") + std::string("\x00\x00\x02\x00\x02", 5) + "XY" + "EOF";

// BPS patch that turns "ABCDEFGH" into "ABCDxyGH" (source read 4, target read 2, source copy 2).
[[maybe_unused]] std::string bps_patch(const std::string& source, const std::string& target) {
    std::string p = "BPS1";
    p.push_back(char(0x80 | 8));
    p.push_back(char(0x80 | 8));
    p.push_back(char(0x80 | 0));
    p.push_back(char(0x80 | ((4 - 1) << 2 | 0)));  // source read 4
    p.push_back(char(0x80 | ((2 - 1) << 2 | 1)));  // target read 2
    p += "xy";
    p.push_back(char(0x80 | ((2 - 1) << 2 | 2)));  // source copy 2 ...
    p.push_back(char(0x80 | (2 << 1)));            // ... from relative offset +2
    le32(p, recompui_crc32_compute(source.data(), source.size()));
    le32(p, recompui_crc32_compute(target.data(), target.size()));
    le32(p, recompui_crc32_compute(p.data(), p.size()));
    return p;
}

class LauncherRomPatch : public ::testing::Test {
  public:
    void SetUp() override {
        dir = pelmarine::test::fresh_test_folder("launcher_rom_patch");
        cache = (dir / "rom-patches").string();
        std::filesystem::create_directories(cache);
        rom = (dir / "game.gba").string();
        write_text(rom, kRom);
        rom_sha1 = sha1_of(kRom);
        model = setup_test::cartridge_model(rom);
        sha1_list[0] = rom_sha1.c_str();
        model->rom_sha1_list = sha1_list;
        model->rom_sha1_count = 1;
        model->rom_sha1_ok = 1;
        launcher_copy_text(model->rom_sha1, rom_sha1.c_str());
        model->rom_patch_offered = true;
        model->rom_patch_cache_dir = cache.c_str();
    }
    std::string patch_file(const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        write_text(path, bytes);
        return path;
    }
    std::vector<std::string> cache_files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(cache)) names.push_back(entry.path().filename());
        return names;
    }

    const std::string kRom = "ABCDEFGH";
    std::filesystem::path dir;
    std::string cache;
    std::string rom;
    std::string rom_sha1;
    const char* sha1_list[1] = {};
    std::unique_ptr<LauncherModel> model;
};

TEST_F(LauncherRomPatch, CacheNames) {
    EXPECT_EQ(launcher_rom_patch_cache_name("C:\\cache\\", "aa", "bb", "/roms/game.gba"), "C:\\cache\\aa-bb.gba");
    EXPECT_EQ(launcher_rom_patch_cache_name("/cache/", "aa", "bb", "game.gba"), "/cache/aa-bb.gba");
    EXPECT_EQ(launcher_rom_patch_cache_name("/cache", "aa", "bb", "/roms/game"), "/cache/aa-bb.rom");
    EXPECT_EQ(launcher_rom_patch_cache_name("/cache", "aa", "bb", "/roms.d/game"), "/cache/aa-bb.rom");
    EXPECT_EQ(launcher_rom_patch_cache_name("/cache", "aa", "bb", "/roms/game.abcdefghijk"), "/cache/aa-bb.abcdefghijk");
    EXPECT_EQ(launcher_rom_patch_cache_name("/cache", "aa", "bb", "/roms/game.abcdefghijkl"), "/cache/aa-bb.rom");
}

TEST_F(LauncherRomPatch, SwitchedOffPlaysThePlainImage) {
    model->rom_sha1_ok = 0;  // even an unverified image
    std::strcpy(model->patched_rom_path, "/old/patched.gba");
    std::strcpy(model->settings.patched_rom_sha1, "old");
    std::strcpy(model->settings.patched_rom_crc32, "0badf00d");
    EXPECT_EQ(launcher_model_prepare_rom_patch(model.get()), 1);
    EXPECT_EQ(std::string(model->patched_rom_path), "");
    EXPECT_EQ(std::string(model->settings.patched_rom_sha1), "");
    EXPECT_EQ(std::string(model->settings.patched_rom_crc32), "");
    EXPECT_EQ(std::string(model->settings.patch_source_rom), rom);
    EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
}

TEST_F(LauncherRomPatch, ChoosingTogglingAndClearing) {
    launcher_model_toggle_rom_patch(model.get());
    EXPECT_EQ(model->settings.rom_patch_enabled, 0);
    EXPECT_EQ(std::string(model->rom_patch_status), "Select a patch file first.");
    launcher_model_set_rom_patch(model.get(), "/patches/p.bps");
    EXPECT_EQ(model->settings.rom_patch_enabled, 1);
    EXPECT_EQ(std::string(model->rom_patch_status), "");
    std::strcpy(model->patched_rom_path, "/cache/x.gba");
    launcher_model_toggle_rom_patch(model.get());
    EXPECT_EQ(model->settings.rom_patch_enabled, 0);
    EXPECT_EQ(std::string(model->patched_rom_path), "");
    launcher_model_set_rom_patch(model.get(), "");
    EXPECT_EQ(model->settings.rom_patch_enabled, 0);
    std::strcpy(model->settings.rom_patch_path, "/patches/p.bps");
    std::strcpy(model->settings.patched_rom_crc32, "12345678");
    launcher_model_clear_rom_patch(model.get());
    EXPECT_EQ(std::string(model->settings.rom_patch_path), "");
    EXPECT_EQ(std::string(model->settings.patched_rom_crc32), "");

    model->rom_patch_offered = false;
    launcher_model_set_rom_patch(model.get(), "/patches/p.bps");
    EXPECT_EQ(std::string(model->settings.rom_patch_path), "");
}

}  // namespace
