// The dashboard and the settings page of this product, drawn headless over a model built the way
// the launcher window builds it, checked through the text ImGui logs while they draw: the same
// pages the known-good window captures (golden/) show.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture/imgui_frame.h"
#include "fixture/test_folder.h"
#include "gba/bios/sha1.h"
#include "host/input_config.h"
#include "launcher/bindings/binding_bridge.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/gui/backend.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/model/remembered_paths.h"
#include "launcher/window/run_window.h"
#include "launcher/window/settings_ini.h"

namespace {

namespace fs = std::filesystem;

class ProductPages : public ::testing::Test {
protected:
    void SetUp() override {
        dir = pelmarine::test::fresh_test_folder("gui_pages");
        lm_set_program_folder(dir.c_str());  // nothing remembered from elsewhere
        config_ini = (dir / "config.ini").string();
        keybinds = (dir / "keybinds.ini").string();
        product = RecompLauncherCGameConfig{};
        launcher_profile_apply(&product, "GAME BOY ADVANCE");
        product.title = "Tovik Quest";
        product.region = "USA/Europe";
        product.config_ini_path = config_ini.c_str();
        product.keybinds_path = keybinds.c_str();
        settings = RecompLauncherCSettings{};
        launcher_settings_load(&settings, &product);
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), &settings, &product, nullptr);
        launcher_binds_load(model.get(), config_ini.c_str(), keybinds.c_str());
        g_th = &theme;
    }
    void TearDown() override { g_th = nullptr; }

    // The page's text once its fitted panels have measured themselves.
    std::string page(unsigned view) {
        launcher_model_set_view(model.get(), view);
        auto draw = [&] { draw_ui_contents(model.get(), &theme, 1100); };
        fx.frame(draw);
        fx.frame(draw);
        return fx.frame(draw);
    }

    fs::path dir;
    std::string config_ini, keybinds;
    RecompLauncherCGameConfig product{};
    RecompLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> model;
    LauncherTheme theme = launcher_theme_for_system("gba");
    ImGuiFrameFixture fx{1100, 880};
};

// Every text appears, in this order.
void expect_in_order(const std::string& text, const std::vector<const char*>& parts) {
    size_t at = 0;
    for (const char* part : parts) {
        const size_t found = text.find(part, at);
        EXPECT_NE(found, std::string::npos) << "\"" << part << "\" (in order) missing from:\n" << text;
        if (found != std::string::npos) at = found + 1;
    }
}

TEST_F(ProductPages, DashboardShowsTitleGamePanelPlayerCardAndFooter) {
    const std::string text = page(0);
    expect_in_order(
        text, {"Tovik Quest", "GAME BOY ADVANCE", "Settings", "No ROM loaded", "Region", "USA/Europe", "File", "(none)",
               "Browse For ROM", "PLAYER 1", "Configure", "Skip launcher on boot", "[PLAY]"});
    EXPECT_EQ(text.find("< Back"), std::string::npos) << text;
    EXPECT_EQ(text.find("Restore Defaults"), std::string::npos) << text;
}

TEST_F(ProductPages, SettingsPageShowsVideoAudioSystemThenHotkeys) {
    const std::string text = page(1);
    expect_in_order(text, {"Tovik Quest",  "< Back",
                           "DISPLAY",      "Window scale",
                           "Fullscreen",   "Linear filtering",
                           "Screen model", "Raw",
                           "AUDIO",        "Sample rate",
                           "Volume",       "SYSTEM",
                           "BIOS",         "Retail GBA BIOS required",
                           "Browse",       "HOTKEYS",
                           "Fullscreen",   "Alt+Return",
                           "Pause",        "Shift+P",
                           "[PLAY]"});
    EXPECT_EQ(text.find("Skip launcher on boot"), std::string::npos) << text;
}

// The region names the product's own cartridge: shown while no file is chosen and beside the
// verified cartridge, never under a file the check did not recognise.
TEST_F(ProductPages, RegionIsShownOnlyBesideTheProductsCartridge) {
    const std::string cart = (dir / "cart.gba").string(), other = (dir / "other.gba").string();
    pelmarine::test::write_text(cart, std::string(4096, 'c'));
    pelmarine::test::write_text(other, std::string(4096, 'o'));
    const std::string digest = gba::sha1(std::string(4096, 'c').data(), 4096).hex();
    const char* digests[] = {digest.c_str()};
    product.rom_sha1_list = digests;
    product.rom_sha1_count = 1;
    struct Case {
        const char* file;
        const char* status;
        bool region;
    };
    const Case cases[] = {
        {nullptr, "No ROM loaded", true}, {"cart", "ROM verified", true}, {"other", "ROM not recognized", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), &settings, &product, nullptr);
        if (c.file) launcher_model_set_rom(model.get(), (std::string(c.file) == "cart" ? cart : other).c_str());
        const std::string text = page(0);
        EXPECT_NE(text.find(c.status), std::string::npos) << text;
        EXPECT_EQ(text.find("USA/Europe") != std::string::npos, c.region) << text;
    }
}

// The HOTKEYS panel lists exactly the hotkeys the game's window reads (the solar ones only with a
// sensor), each with the key the game binds when config.ini names none.
TEST_F(ProductPages, HotkeysPanelListsExactlyTheGamesHotkeysWithItsKeys) {
    std::string expected;
    for (unsigned i = 0; i < kHotkeySlots; ++i) {
        for (int j = 0; j < pelmarine::kHotkeyCount; ++j) {
            if (std::string(kHotkeyKey[i]) != pelmarine::kHotkeyNames[j]) continue;
            if (std::string(kHotkeyKey[i]).rfind("Solar", 0) == 0) continue;  // this game has no sensor
            const char* key = pelmarine::kHotkeyDefaults[j];
            expected += std::string(launcher_hotkey_name(i)) + " [ " + (*key ? key : "(unbound)") + " ]\n";
        }
    }
    const std::string text = page(1);
    const size_t from = text.find("HOTKEYS\n"), to = text.find("[PLAY]");
    ASSERT_NE(from, std::string::npos) << text;
    std::string shown;
    for (size_t at = text.find('\n', from) + 1; at < to;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos || end > to) end = to;
        std::string line = text.substr(at, end - at);
        // A table row logs its cells side by side: one hotkey per cell.
        for (size_t cell = 0; (cell = line.find(" ]", cell)) != std::string::npos;) {
            size_t start = line.rfind(" | ", cell);
            start = start == std::string::npos ? line.find_first_not_of("| ") : start + 3;
            shown += line.substr(start, cell + 2 - start) + "\n";
            cell += 2;
        }
        at = end + 1;
    }
    EXPECT_EQ(shown, expected) << text;
}

}  // namespace
