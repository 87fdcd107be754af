// Every file the launcher reads may have been put there by the player or another program. With a
// FIFO at its path, each reader returns at once (it would otherwise wait for a writer forever and
// freeze the launcher), takes the file as unreadable, and leaves the FIFO where it is.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture/fifo_reader.h"
#include "fixture/test_folder.h"
#include "launcher/bindings/ini_kv_write.h"
#include "launcher/bindings/keybinds.h"
#include "launcher/bindings/retro_binds.h"
#include "launcher/model/model_ops.h"
#include "launcher/model/remembered_paths.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/network_settings.h"
#include "launcher/preboot/preboot.h"
#include "launcher/seam/seam_config.h"
#include "launcher/setup/setup.h"
#include "launcher/window/settings_ini.h"
#include "setup_model.h"

namespace {

namespace fs = std::filesystem;

struct Reader {
    const char* what;
    const char* file;                                // the name the FIFO takes in the test's folder
    std::function<void(const fs::path& file)> read;  // reads it as the launcher does
};

TEST(LauncherReaders, FifoAtEveryPathIsTakenAsUnreadableWithoutWaiting) {
    const fs::path dir = pelmarine::test::fresh_test_folder("launcher_fifo_readers");
    const Reader readers[] = {
        {"settings INI of a product that keeps one", "config.ini",
         [](const fs::path& f) {
             RecompLauncherCGameConfig product{};
             product.system_name = "SUPER NINTENDO";
             const std::string path = f.string();
             product.config_ini_path = path.c_str();
             RecompLauncherCSettings settings{};
             launcher_settings_load(&settings, &product);
         }},
        {"BIOS chosen in the launcher", "bios.bin",
         [](const fs::path& f) {
             auto model = setup_test::cartridge_model();
             model->bios_used = 1;
             launcher_copy_text(model->settings.bios_path, f.c_str());
             launcher_model_refresh_bios_status(model.get());
             EXPECT_FALSE(model->bios_ok);
         }},
        {"cartridge chosen in the launcher", "game.gba",
         [](const fs::path& f) {
             unsigned char* data = nullptr;
             size_t size = 0;
             EXPECT_FALSE(lm_read_whole_file(f.c_str(), &data, &size));
         }},
        {"ROM patch", "patch.ips",
         [](const fs::path& f) {
             std::vector<uint8_t> data;
             EXPECT_FALSE(launcher_read_regular_file(f.c_str(), data, 1 << 20));
         }},
        {"remembered path", "rom.cfg", [](const fs::path& f) { EXPECT_EQ(launcher_remembered_path(f.string()), ""); }},
        {"game.toml", "game.toml",
         [](const fs::path& f) { EXPECT_EQ(pelmarine_seam::toml_path_value(f.string(), "rom", "path"), ""); }},
        {"launcher settings (config.ini)", "seam.ini",
         [](const fs::path& f) {
             pelmarine_seam::SeamConfig config{};
             pelmarine_seam::seam_config_load(f.string(), &config);
         }},
        {"one setting written into config.ini", "kv.ini",
         [](const fs::path& f) { EXPECT_FALSE(launcher_ini_kv_write(f.c_str(), "Launcher", "volume", "5")); }},
        {"keybinds.ini", "keybinds.ini",
         [](const fs::path& f) {
             recompui_keybinds_init(f.c_str());
             EXPECT_FALSE(recompui_keybinds_save());
         }},
        {"console binding file", "genesis.ini", [](const fs::path& f) { rui_genesis_binds_init(f.c_str()); }},
        {"moderation.ini", "moderation.ini",
         [](const fs::path& f) {
             recomp_moderation_load(f.parent_path().c_str());
             EXPECT_NE(recomp_moderation_save(), 0);
         }},
        {"network settings", "network settings",
         [](const fs::path& f) {
             NpNetworkSettings settings{};
             np_load_network_settings(f.string(), &settings);
             EXPECT_FALSE(np_write_network_settings(f.string(), settings));
         }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.what);
        const fs::path fifo = dir / r.file;
        ASSERT_TRUE(pelmarine::test::make_fifo(fifo));
        EXPECT_TRUE(pelmarine::test::returns_without_waiting(fifo, [&] { r.read(fifo); }));
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    }
    fs::remove_all(dir);
}

}  // namespace
