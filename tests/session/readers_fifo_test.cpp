// Every file a session reads may have been put there by the player or another program. With a
// FIFO at its path, each reader returns at once (it would otherwise wait for a writer forever,
// past any frame limit) and takes the file as unreadable.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "debug/snapshot.h"
#include "fixture/fifo_reader.h"
#include "fixture/test_folder.h"
#include "gba/bios/bios.h"
#include "host/input_config.h"
#include "session/args.h"
#include "session/asset_resolution.h"
#include "session/game_config.h"

namespace {

namespace fs = std::filesystem;

// The loop puts a FIFO at file and calls read on it, so each row's own expectations run while the
// helper is timing the call.
struct Reader {
    const char* what;
    const char* file;
    std::function<void(const fs::path& file)> read;
};

TEST(SessionReaders, FifoAtEveryPathIsTakenAsUnreadableWithoutWaiting) {
    const fs::path dir = pelmarine::test::fresh_test_folder("session_fifo_readers");
    const Reader readers[] = {
        {"cartridge", "game.gba",
         [](const fs::path& f) {
             std::string error;
             EXPECT_TRUE(pelmarine::read_file(f.string(), &error).empty());
             EXPECT_NE(error, "");
         }},
        {"BIOS", "bios.bin",
         [](const fs::path& f) {
             gba::GbaBios bios;
             std::string error;
             EXPECT_FALSE(bios.load_from_file(f.string(), "", &error));
         }},
        {"remembered path (rom.cfg)", "rom.cfg",
         [](const fs::path& f) { EXPECT_EQ(pelmarine::read_first_line(f.string(), "\r\n"), ""); }},
        {"game.toml", "game.toml",
         [](const fs::path& f) {
             pelmarine::Args args;
             std::string error;
             EXPECT_FALSE(pelmarine::apply_toml_file(f, args, nullptr, error));
         }},
        {"save file, input trace", "game.sav",
         [](const fs::path& f) {
             std::vector<uint8_t> bytes;
             std::string error;
             EXPECT_FALSE(pelmarine::read_file(f.string(), bytes, error, 1 << 20));
         }},
        {"save state", "game.state1",
         [](const fs::path& f) {
             std::string error;
             EXPECT_FALSE(pelmarine::debug::load_state(f.c_str(), {}, &error));
         }},
        {"keybinds.ini", "keybinds.ini",
         [](const fs::path& f) {
             // This reader takes the folder, not the file, so the row's file name must be the one
             // it looks for. Nothing is expected of config; only the return without waiting
             // counts.
             pelmarine::InputConfig config;
             pelmarine::load_input_config(f.parent_path().string(), true, 4, config);
         }},
    };
    // FIFOs from earlier rows stay in the folder, so later readers run with them still present.
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.what);
        const fs::path fifo = dir / r.file;
        ASSERT_TRUE(pelmarine::test::make_fifo(fifo));
        EXPECT_TRUE(pelmarine::test::returns_without_waiting(fifo, [&] { r.read(fifo); }));
        // The status call looks at the entry without opening it, so the check itself cannot block.
        // It fails if a reader removed or replaced the FIFO.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    }
    // config.ini beside keybinds.ini: its [Touch] section is read and rewritten.
    const fs::path ini = dir / "config.ini";
    // This file stands outside the table because it goes through a read and then a write on the
    // same path.
    ASSERT_TRUE(pelmarine::test::make_fifo(ini));
    EXPECT_TRUE(pelmarine::test::returns_without_waiting(ini, [&] {
        pelmarine::TouchConfig touch;
        pelmarine::read_touch_config(dir.string(), touch);
        // The reader gets the folder as an argument, but the writer gets only the struct, so the
        // folder has to be stored in it before saving.
        touch.config_dir = dir.string();
        testing::internal::CaptureStderr();
        // Saving has to report failure here. Whatever it prints on standard error is captured and
        // dropped to keep the test log short.
        EXPECT_FALSE(pelmarine::save_touch_config(touch));
        testing::internal::GetCapturedStderr();
    }));
    // A writer that renamed a new file over the path would leave a regular file here.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(ini)));
    fs::remove_all(dir);
}

}  // namespace
