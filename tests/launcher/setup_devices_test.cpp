/*
 * Checks the launcher model's device settings and save file handling: memory cards, multitap,
 * stylus, transfer paks, light sensor, save import and clearing, and the light gun. Tests change a
 * model through its toggle and set functions, then read the stored settings, the derived answers
 * and, where files are involved, the files in a fresh test folder. Card and pak contents come from
 * small inspector functions installed on the model. Several switches have three states, where 1 is
 * on, -1 is off and 0 is a default whose meaning depends on the device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fixture/test_folder.h"
#include "launcher/bindings/binding_bridge.h"
#include "launcher/bindings/nes_binds.h"
#include "launcher/memcard/memcard.h"
#include "launcher/setup/setup.h"
#include "setup_model.h"

namespace {

using pelmarine::test::read_text;
using pelmarine::test::write_text;
using setup_test::cartridge_model;

// Block 14 is marked with 0x80 rather than 1 to show that any nonzero byte counts as used. Each
// used block becomes one bit of the mask: bit 0 is 1 and bit 14 is 0x4000, together the 0x4001
// expected below.
int inspect_blocks_0_and_14(const char*, MemcardInfo* info) {
    info->valid = 1;
    info->block_used[0] = 1;
    info->block_used[14] = 0x80;
    return 1;
}
int inspect_fails(const char*, MemcardInfo*) { return 0; }

TEST(LauncherDevices, MemoryCardBlocks) {
    auto model = cartridge_model();
    // Nothing read yet and no way to read it: the preview masks.
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 37);
    // The preview is a bit mask too: 9 is 1 + 8, so blocks 0 and 3 appear used. A slot beyond the
    // two cards, or a null model, gives 0.
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 1), 9);
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 2), 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(nullptr, 0), 0);

    const std::filesystem::path dir = pelmarine::test::fresh_test_folder("launcher_memcard");
    const std::string card = (dir / "card1.mcd").string();
    // Creating a card writes the full image, stores its path and marks the slot as new. From then
    // on the slot reports 0 used blocks in place of the preview value 9.
    launcher_model_new_memcard(model.get(), 1, card.c_str());
    EXPECT_EQ(std::filesystem::file_size(card), kMemcardImageSize);
    EXPECT_EQ(std::string(model->settings.memcard_path[1]), card);
    EXPECT_TRUE(model->memcard_new[1]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 1), 0);
    // A card that cannot be written changes nothing.
    launcher_model_new_memcard(model.get(), 0, (dir / "no/such/folder/card.mcd").string().c_str());
    // Slot 0 had no path before, so an empty path shows that the failed write was not recorded as
    // a card.
    EXPECT_EQ(std::string(model->settings.memcard_path[0]), "");

    model->inspect_memcard = inspect_blocks_0_and_14;
    // Setting a path calls the inspector at once. The file need not exist, since the installed
    // function never opens it.
    launcher_model_set_memcard_path(model.get(), 0, "/cards/a.mcd");
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 0x4001);
    EXPECT_TRUE(model->memcard_formatted[0]);
    EXPECT_TRUE(model->memcard_inspected[0]);
    model->inspect_memcard = inspect_fails;
    launcher_model_set_memcard_path(model.get(), 0, "/cards/b.mcd");
    // The previous card had set this flag, so a failed read must actively clear it; otherwise card
    // b would be shown with the blocks of card a.
    EXPECT_FALSE(model->memcard_inspected[0]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 0);  // a reader exists: empty card
}

// The toggle goes from 1 to -1 and back to 1 and does not pass through 0. The last call expects
// nothing beyond returning without touching memory outside the slots.
TEST(LauncherDevices, MemoryCardOffIsStoredAsMinusOne) {
    auto model = cartridge_model();
    model->settings.memcard_enabled[0] = 1;
    launcher_model_toggle_memcard(model.get(), 0);
    EXPECT_EQ(model->settings.memcard_enabled[0], -1);
    launcher_model_toggle_memcard(model.get(), 0);
    EXPECT_EQ(model->settings.memcard_enabled[0], 1);
    launcher_model_toggle_memcard(model.get(), 5);  // not a slot
}

TEST(LauncherDevices, MultitapPlayersAndStylus) {
    auto model = cartridge_model();
    model->max_players = 4;
    EXPECT_FALSE(launcher_model_multitap_available(model.get()));  // not a PlayStation
    EXPECT_EQ(launcher_model_visible_player_count(model.get()), 4);
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
    // The count is capped at 8 whatever the product asks for, and a null model above still counts
    // one player.
    model->max_players = 12;
    EXPECT_EQ(launcher_model_visible_player_count(model.get()), 8);

    model->profile = &setup_test::kDiscProfile;
    model->max_players = 4;
    model->settings.multitap_enabled = 1;
    // Player indexes start at 0, so 3 is the fourth player. Turning the multitap off leaves two
    // visible players, and the selection has to move to index 1, the last one still shown.
    model->selected_player = 3;
    EXPECT_EQ(launcher_model_visible_player_count(model.get()), 4);
    launcher_model_toggle_multitap(model.get());
    EXPECT_FALSE(launcher_model_multitap_enabled(model.get()));
    EXPECT_EQ(launcher_model_visible_player_count(model.get()), 2);
    EXPECT_EQ(model->selected_player, 1);

    model->pad_mode_from_profile = 1;
    EXPECT_TRUE(launcher_model_multitap_analog_available(model.get()));
    launcher_model_toggle_multitap_analog(model.get());
    EXPECT_TRUE(launcher_model_multitap_analog_enabled(model.get()));
    model->pad_mode_from_profile = 0;
    model->default_pad_mode = 2;  // D-Pad only
    EXPECT_FALSE(launcher_model_multitap_analog_available(model.get()));

    EXPECT_FALSE(launcher_model_virtual_stylus_available(model.get()));
    // Not offered yet, so the toggle must leave the setting at 0.
    launcher_model_toggle_virtual_stylus(model.get());
    EXPECT_EQ(model->settings.virtual_stylus, 0);
    model->virtual_stylus_offered = 1;
    // The stored value is still 0, which counts as on once the stylus is offered. The first toggle
    // therefore goes to -1, not to 1.
    EXPECT_TRUE(launcher_model_virtual_stylus_enabled(model.get()));
    launcher_model_toggle_virtual_stylus(model.get());
    EXPECT_EQ(model->settings.virtual_stylus, -1);
    EXPECT_FALSE(launcher_model_virtual_stylus_enabled(model.get()));
    launcher_model_toggle_virtual_stylus(model.get());
    EXPECT_EQ(model->settings.virtual_stylus, 1);
}

// The inspector is a plain function pointer without a context argument, so it reports through
// globals. They keep their values between tests, which is why the counter is reset before use.
// g_tpak_save holds the pointer it was given, not a copy, so it may be read only while that text
// still exists.
int g_tpak_calls = 0;
const char* g_tpak_save = nullptr;
int inspect_tpak_title(const char*, const char* save, TpakInfo* info) {
    ++g_tpak_calls;
    g_tpak_save = save;
    std::strcpy(reinterpret_cast<char*>(info->bytes), "POKEMON");
    return 1;
}

TEST(LauncherDevices, TransferPaks) {
    auto model = cartridge_model();
    model->max_players = 4;
    model->pak_port_count = 2;
    EXPECT_EQ(launcher_model_pak_ports(model.get()), 2);
    // A changed copy of the profile, referenced by pointer from the model. With the cap lifted the
    // ports follow max_players (4) instead of pak_port_count (2). The normal profile is put back
    // afterwards because the checks on port 2 depend on the cap.
    LauncherSystemProfile uncapped = setup_test::kCartridgeProfile;
    uncapped.pak_ports_uncapped = 1;
    model->profile = &uncapped;
    EXPECT_EQ(launcher_model_pak_ports(model.get()), 4);
    model->profile = &setup_test::kCartridgeProfile;

    // State 0 is automatic and follows the cartridge path: on with one, off without. The toggle
    // reverses what the player sees, not the stored number, so 0 becomes -1 in the first row and 1
    // in the second.
    struct Case {
        const char* name;
        int32_t state;
        const char* rom;
        bool enabled;
        int32_t after_toggle;
    } cases[] = {
        {"automatic with cartridge", 0, "/gb/a.gb", true, -1},
        {"automatic without cartridge", 0, "", false, 1},
        {"on", 1, "", true, -1},
        {"off", -1, "/gb/a.gb", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->settings.tpak_enabled[1] = c.state;
        std::strcpy(model->settings.tpak_rom_path[1], c.rom);
        EXPECT_EQ(launcher_model_tpak_enabled(model.get(), 1), c.enabled);
        launcher_model_toggle_tpak(model.get(), 1);
        EXPECT_EQ(model->settings.tpak_enabled[1], c.after_toggle);
    }
    // Ports beyond the pak ports are ignored.
    launcher_model_set_tpak_rom(model.get(), 2, "/gb/b.gb");
    EXPECT_EQ(std::string(model->settings.tpak_rom_path[2]), "");
    EXPECT_FALSE(launcher_model_tpak_enabled(model.get(), 2));
    EXPECT_FALSE(launcher_model_tpak_enabled(model.get(), -1));

    model->inspect_tpak = inspect_tpak_title;
    g_tpak_calls = 0;
    launcher_model_set_tpak_save(model.get(), 0, "/gb/a.sav");  // no cartridge yet: nothing to read
    EXPECT_EQ(g_tpak_calls, 0);
    // With a cartridge present the inspector runs once and receives the save path stored earlier.
    // Choosing a cartridge also switches the pak on, from 0 to 1.
    launcher_model_set_tpak_rom(model.get(), 0, "/gb/a.gb");
    EXPECT_EQ(g_tpak_calls, 1);
    EXPECT_STREQ(g_tpak_save, "/gb/a.sav");
    EXPECT_EQ(model->settings.tpak_enabled[0], 1);
    EXPECT_TRUE(model->tpak_info_ok[0]);
    EXPECT_STREQ(reinterpret_cast<const char*>(model->tpak_info[0].bytes), "POKEMON");
    // Clearing goes back to automatic and wipes the title without calling the inspector, so the
    // counter stays at 1.
    launcher_model_clear_tpak(model.get(), 0);
    EXPECT_EQ(g_tpak_calls, 1);
    EXPECT_FALSE(model->tpak_info_ok[0]);
    EXPECT_EQ(model->tpak_info[0].bytes[0], 0);
    EXPECT_EQ(model->settings.tpak_enabled[0], 0);
    EXPECT_EQ(std::string(model->settings.tpak_save_path[0]), "");
}

TEST(LauncherDevices, LightSensorSettings) {
    auto model = cartridge_model();
    launcher_model_set_solar_zip(model.get(), "12345");
    EXPECT_EQ(std::string(model->settings.solar_zip), "");  // not offered
    model->solar_offered = 1;
    // Spaces and tabs are trimmed from both ends before storing. Overlong text is cut instead of
    // refused: below, 20 letters become 15, and the country keeps the 7 letters "Deutsch" after
    // trimming.
    launcher_model_set_solar_zip(model.get(), " \t12345\t ");
    EXPECT_EQ(std::string(model->settings.solar_zip), "12345");
    launcher_model_set_solar_zip(model.get(), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(std::string(model->settings.solar_zip), "ABCDEFGHIJKLMNO");
    launcher_model_set_solar_zip(model.get(), nullptr);
    EXPECT_EQ(std::string(model->settings.solar_zip), "");
    launcher_model_set_solar_country(model.get(), "  Deutschland ");
    EXPECT_EQ(std::string(model->settings.solar_country), "Deutsch");
    // Numbers out of range move to the nearest limit: source 5 becomes 1, manual steps stay within
    // 0 to 8, and full sun within 300 to 1200.
    launcher_model_set_solar_source(model.get(), 5);
    EXPECT_EQ(model->settings.solar_source, 1);
    launcher_model_set_solar_manual_step(model.get(), 9);
    EXPECT_EQ(model->settings.solar_manual_step, 8);
    launcher_model_set_solar_manual_step(model.get(), -1);
    EXPECT_EQ(model->settings.solar_manual_step, 0);
    launcher_model_set_solar_full_sun(model.get(), 100);
    EXPECT_EQ(model->settings.solar_full_sun, 300);
    launcher_model_set_solar_full_sun(model.get(), 5000);
    EXPECT_EQ(model->settings.solar_full_sun, 1200);
}

TEST(LauncherDevices, SaveImportKeepsABackupFirst) {
    const std::filesystem::path dir = pelmarine::test::fresh_test_folder("launcher_sram");
    const std::string save = (dir / "game.sav").string();
    const std::string chosen = (dir / "chosen.srm").string();
    auto model = cartridge_model();
    // The model gets a pointer into this string, so save must stay alive and unchanged while the
    // model uses it.
    model->save_path = save.c_str();

    write_text(chosen, "NEW");
    launcher_model_import_sram(model.get(), chosen.c_str());  // no save yet: no backup
    EXPECT_EQ(read_text(save), "NEW");
    EXPECT_FALSE(std::filesystem::exists(save + ".bak"));

    // The second import finds "NEW" in place, so that text must move to the .bak file before
    // "NEWER" replaces it. The .tmp file may not be left behind.
    write_text(chosen, "NEWER");
    launcher_model_import_sram(model.get(), chosen.c_str());
    EXPECT_EQ(read_text(save), "NEWER");
    EXPECT_EQ(read_text(save + ".bak"), "NEW");
    EXPECT_FALSE(std::filesystem::exists(save + ".tmp"));
    EXPECT_EQ(std::string(model->status_text), "");

    // A source that is not a readable file leaves the save alone.
    launcher_model_import_sram(model.get(), dir.string().c_str());
    EXPECT_EQ(read_text(save), "NEWER");
    EXPECT_EQ(std::string(model->status_text), "Could not import the save file.");

    // Without a backup the save is neither replaced nor cleared.
    std::filesystem::remove(save + ".bak");
    // A directory under the backup's name makes writing the backup fail. The old .bak file has to
    // be removed first, because a directory cannot be created where a file stands.
    std::filesystem::create_directory(save + ".bak");
    launcher_model_import_sram(model.get(), chosen.c_str());
    EXPECT_EQ(std::string(model->status_text), "Could not back up the save file; nothing was imported.");
    launcher_model_clear_sram(model.get());
    EXPECT_EQ(read_text(save), "NEWER");
    EXPECT_EQ(std::string(model->status_text), "Could not back up the save file; it was not cleared.");
}

// Clearing removes the save but keeps its contents in the .bak file. With no save there is nothing
// to keep, so no backup appears.
TEST(LauncherDevices, ClearingTheSaveKeepsABackup) {
    const std::filesystem::path dir = pelmarine::test::fresh_test_folder("launcher_sram_clear");
    const std::string save = (dir / "game.sav").string();
    auto model = cartridge_model();
    model->save_path = save.c_str();
    launcher_model_clear_sram(model.get());  // nothing to clear
    EXPECT_FALSE(std::filesystem::exists(save + ".bak"));
    write_text(save, "SAVE");
    launcher_model_clear_sram(model.get());
    EXPECT_FALSE(std::filesystem::exists(save));
    EXPECT_EQ(read_text(save + ".bak"), "SAVE");
    // Without a save path both functions have to return quietly; the test passes if neither call
    // crashes.
    model->save_path = nullptr;
    launcher_model_clear_sram(model.get());
    launcher_model_import_sram(model.get(), save.c_str());
}

TEST(LauncherDevices, LightGunTogglesWriteTheBindingsFile) {
    const std::filesystem::path dir = pelmarine::test::fresh_test_folder("launcher_zapper");
    static std::string config;  // the bindings layer keeps the paths it was given
    static std::string keybinds;
    config = (dir / "config.ini").string();
    keybinds = (dir / "keybinds.ini").string();
    // The braces set every other field to zero or null, so the id alone tells the model which
    // system this is.
    LauncherSystemProfile nes{};
    nes.id = "nes";
    auto model = cartridge_model();
    model->profile = &nes;
    launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());  // sets both flags from the file
    // The starting values are recorded instead of assumed, so the checks below hold whichever
    // defaults the load picks.
    const bool mouse_at_start = model->zapper_mouse;
    const bool crosshair_at_start = model->zapper_crosshair;
    launcher_model_toggle_zapper_mouse(model.get());
    EXPECT_EQ(bool(model->zapper_mouse), mouse_at_start);  // not offered
    model->zapper_offered = 1;
    // -1 is neither on nor off, so the comparisons below fail if rui_nes_zapper_get leaves a value
    // unwritten.
    int mouse = -1;
    int crosshair = -1;
    launcher_model_toggle_zapper_mouse(model.get());
    rui_nes_zapper_get(keybinds.c_str(), &mouse, &crosshair);
    EXPECT_EQ(bool(model->zapper_mouse), !mouse_at_start);
    EXPECT_EQ(mouse, model->zapper_mouse);
    EXPECT_EQ(crosshair, model->zapper_crosshair);
    // Both flags are read back from the file after this second toggle, because saving the
    // crosshair must not lose the mouse setting written before.
    launcher_model_toggle_zapper_crosshair(model.get());
    rui_nes_zapper_get(keybinds.c_str(), &mouse, &crosshair);
    EXPECT_EQ(bool(model->zapper_crosshair), !crosshair_at_start);
    EXPECT_EQ(mouse, model->zapper_mouse);
    EXPECT_EQ(crosshair, model->zapper_crosshair);
    EXPECT_NE(pelmarine::test::read_text(keybinds).find("[zapper]"), std::string::npos);
}

}  // namespace
