/*
 * Runs launcher_settings_load and launcher_settings_save against a real config.ini in a test
 * folder, checking which texts reach the settings struct and which changes reach the file. The
 * fixture points the product at that file and fills a baseline with window scale 2 and vsync mode
 * 1, so a rejected value shows as the baseline surviving. Loading writes into a struct that
 * already holds values. Saving takes the edited struct first and the earlier one second, and
 * writes the differences.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fixture/test_folder.h"
#include "launcher/window/settings_ini.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::test::read_text;
using pelmarine::test::write_text;

class SettingsIni : public ::testing::Test {
protected:
    void SetUp() override {
        dir = pelmarine::test::fresh_test_folder("settings_ini");
        ini = (dir / "config.ini").string();
        // Zeroing comes before the assignments below: a feature not switched on there, such as
        // rewind, then counts as not offered.
        std::memset(&product, 0, sizeof product);
        product.system_name = "Super Nintendo";
        // Borrows the buffer of ini, so ini must not be changed while product is in use.
        product.config_ini_path = ini.c_str();
        product.vsync_offered = 1;
        product.shader_offered = 1;
        std::memset(&settings, 0, sizeof settings);
        settings.window_scale = 2;
        settings.vsync_mode = 1;
    }
    fs::path dir;
    std::string ini;
    RecompLauncherCGameConfig product;
    RecompLauncherCSettings settings;
};

struct LoadCase {
    const char* line;
    // A pointer to member lets one loop check different settings.
    int32_t RecompLauncherCSettings::*field;
    int32_t expected;
};

TEST_F(SettingsIni, LoadConvertsEachKindAndSkipsWhatDoesNotFit) {
    const LoadCase cases[] = {
        {"[Graphics]\nVSync = adaptive ; comment\n", &RecompLauncherCSettings::vsync_mode, 3},
        {"[graphics]\nvsync = FALSE\n", &RecompLauncherCSettings::vsync_mode, 2},
        {"[Graphics]\nVSync = 2\n", &RecompLauncherCSettings::vsync_mode, 1},          // not a vsync text
        {"[Graphics]\nWindowScale = 9\n", &RecompLauncherCSettings::window_scale, 2},  // out of range
        {"[Graphics]\nWindowScale = 4x\n", &RecompLauncherCSettings::window_scale, 2},
        {"[Graphics]\r\nWindowScale = 5\r\n", &RecompLauncherCSettings::window_scale, 5},
        {"WindowScale = 5\n", &RecompLauncherCSettings::window_scale, 2},  // before any section
        {"[Graphics\nWindowScale = 5\n", &RecompLauncherCSettings::window_scale, 2},
        {"[GraphicsX]\nWindowScale = 5\n", &RecompLauncherCSettings::window_scale, 2},
        {"[Graphics]\nOutputMethod = sdl-software\n", &RecompLauncherCSettings::output_method, 1},
        {"[Sound]\nEnableAudio = true\n", &RecompLauncherCSettings::audio_enabled, 1},
        {"[Rewind]\nDepth = 600\n", &RecompLauncherCSettings::rewind_depth, 0},  // rewind not offered
    };
    for (const LoadCase& c : cases) {
        // Starting from the baseline again keeps a value accepted by one case from hiding a
        // rejection in the next.
        RecompLauncherCSettings s = settings;
        write_text(ini, c.line);
        launcher_settings_load(&s, &product);
        EXPECT_EQ(s.*c.field, c.expected) << c.line;
    }
}

TEST_F(SettingsIni, TextValuesKeepCommentCharacters) {
    // In a path the semicolon belongs to the value, whereas in the VSync case above it starts a
    // comment.
    write_text(ini, "[Graphics]\nShader = a;b.glslp\n[Controller]\nGuidP1 = " + std::string(40, 'f') + "\n");
    launcher_settings_load(&settings, &product);
    EXPECT_STREQ(settings.shader_path, "a;b.glslp");
    EXPECT_STREQ(settings.pad_guid[0], "");  // 40 characters do not fit with the terminator
}

TEST_F(SettingsIni, OtherProductsReadAndWriteNothing) {
    product.system_name = "GAME BOY ADVANCE";
    write_text(ini, "[Graphics]\nWindowScale = 5\n");
    launcher_settings_load(&settings, &product);
    EXPECT_EQ(settings.window_scale, 2);
    RecompLauncherCSettings changed = settings;
    // Volume now differs from the earlier settings, so the system name alone has to stop the save.
    changed.volume = 40;
    launcher_settings_save(&changed, &settings, &product);
    EXPECT_EQ(read_text(ini), "[Graphics]\nWindowScale = 5\n");
    EXPECT_FALSE(launcher_settings_supported(nullptr));
}

TEST_F(SettingsIni, SaveWritesOnlyChangedValues) {
    write_text(ini, "[KeyMap]\nA = 4\n");
    RecompLauncherCSettings changed = settings;
    // Index 1 is player 2: source 2 is written both as SourceP2 and as EnableGamepad2 = true.
    changed.player_source[1] = 2;
    changed.vsync_mode = 3;
    changed.window_scale = 9;  // out of range: not written
    launcher_settings_save(&changed, &settings, &product);
    const std::string text = read_text(ini);
    EXPECT_NE(text.find("[KeyMap]\nA = 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SourceP2 = 2"), std::string::npos) << text;
    EXPECT_NE(text.find("EnableGamepad2 = true"), std::string::npos) << text;
    EXPECT_NE(text.find("VSync = adaptive"), std::string::npos) << text;
    EXPECT_EQ(text.find("WindowScale"), std::string::npos) << text;
    EXPECT_EQ(text.find("SourceP1"), std::string::npos) << text;
    EXPECT_EQ(text.find("Volume"), std::string::npos) << text;

    // Rereading over the baseline, where these two fields are 0 and 1, proves that 2 and 3 come
    // from the file.
    RecompLauncherCSettings reread = settings;
    launcher_settings_load(&reread, &product);
    EXPECT_EQ(reread.player_source[1], 2);
    EXPECT_EQ(reread.vsync_mode, 3);
}

}  // namespace
