// The files of the player's that the launcher and the game rewrite (settings, key bindings,
// remembered paths, netplay lists): whatever stands at a scratch name the write might use is left
// alone, nothing waits on a FIFO, and a replaced file keeps its mode.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "fixture/planted_files.h"
#include "fixture/test_folder.h"
#include "launcher/bindings/ini_kv_write.h"
#include "launcher/bindings/keybinds.h"
#include "launcher/model/remembered_paths.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/network_settings.h"
#include "launcher/seam/seam_config.h"
#include "session/asset_resolution.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::test::read_text;
using pelmarine::test::write_text;

// One row stands for one writer, not one file: config.ini and rom.cfg come up twice because two
// different functions write each. Both tests walk the whole table, so a new row is covered by
// both.
struct PlayerFile {
    const char* name;
    const char* file;  // in the folder the writer is pointed at
    const char* old_text;
    std::function<bool(const fs::path& file)> write;
    // Searched for as a substring, so it must not occur in old_text; otherwise a write that did
    // nothing would pass.
    const char* written;  // a line the written file holds
};

const PlayerFile kPlayerFiles[] = {
    {"config.ini from the settings page and the hotkeys", "config.ini", "[Launcher]\nvolume = 90\n",
     [](const fs::path& f) { return launcher_ini_kv_write(f.c_str(), "Launcher", "volume", "41"); }, "volume = 41\n"},
    {"config.ini at PLAY", "config.ini", "[KeyMap]\nPause = Shift+P\n",
     [](const fs::path& f) {
         // The whole config is saved, with just the volume set by hand. 37 is not in the old text,
         // so finding it shows that this save reached the file.
         pelmarine_seam::SeamConfig config;
         config.volume = 37;
         return pelmarine_seam::seam_config_save(f.string(), config);
     },
     "volume = 37\n"},
    {"keybinds.ini", "keybinds.ini", "[player1]\na = Q\n",
     [](const fs::path& f) {
         // The save takes no path, so init has to point the bindings at this case's folder first.
         // The reset follows init so that defaults are saved whatever init took from the old
         // file's "a = Q".
         recompui_keybinds_init((f.parent_path() / "program").c_str());
         recompui_keybinds_reset_player(1);
         return recompui_keybinds_save();
     },
     "a       = X\n"},
    {"rom.cfg from the launcher", "rom.cfg", "/old/game.gba\n",
     [](const fs::path& f) { return lm_write_sidecar_in_dir(f.parent_path().c_str(), "rom.cfg", "/games/tovik.gba"); },
     "/games/tovik.gba\n"},
    {"rom.cfg from the game", "rom.cfg", "/old/game.gba\n",
     [](const fs::path& f) { return pelmarine::write_remembered_path(f.string(), "/games/tovik.gba"); },
     "/games/tovik.gba\n"},
    {"moderation.ini", "moderation.ini", "",
     [](const fs::path& f) {
         // Here too the folder is given by the load and not by the save, which fixes the order of
         // the calls. The save returns 0 on success, hence the comparison.
         recomp_moderation_load(f.parent_path().c_str());
         recomp_moderation_set("b1", "Bo", kModerationBlocked);
         return recomp_moderation_save() == 0;
     },
     "b1"},
    {"network settings", "network settings", "lobby_url=old\n",
     [](const fs::path& f) {
         // The braces zero the fields that are not filled in, and the sizeof bounds cut a long
         // value short instead of overrunning the field.
         NpNetworkSettings s{};
         std::snprintf(s.lobby_server_url, sizeof s.lobby_server_url, "%s", "lobby.example:7000");
         std::snprintf(s.host_port, sizeof s.host_port, "%s", "7001");
         return np_write_network_settings(f.string(), s);
     },
     "lobby_url=lobby.example:7000\n"},
};

class PlayerFilesTest : public ::testing::Test {
protected:
    // The bindings are process-wide state, so both players are reset or one test's keys would show
    // up in the next.
    void SetUp() override {
        dir_ = pelmarine::test::fresh_test_folder("player_files");
        recompui_keybinds_reset_player(1);
        recompui_keybinds_reset_player(2);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // An empty folder for one case.
    fs::path folder() {
        // Every case reuses the same path, so a call wipes what the previous case left there,
        // planted things included.
        const fs::path f = dir_ / "game";
        fs::remove_all(f);
        fs::create_directories(f);
        return f;
    }
    // Parent of both "game" and outside.bin, so folder() can empty the first without touching the
    // second.
    fs::path dir_;
};

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky. A
// failed stat gives 0, which matches no mode expected in ModesAreKept.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST_F(PlayerFilesTest, ThingsAtScratchNamesAreLeftAlone) {
    using namespace pelmarine::test;
    const fs::path outside = dir_ / "outside.bin";
    for (const PlayerFile& c : kPlayerFiles) {
        for (const Planted kind : kPlantedKinds) {
            SCOPED_TRACE(std::string(c.name) + ", " + planted_name(kind));
            const fs::path file = folder() / c.file;
            write_text(file, c.old_text);
            // An empty string is the passing result; on failure the comparison prints the text
            // that came back.
            EXPECT_EQ(write_past_planted(kind, file, outside, [&] { return c.write(file); }), "");
            EXPECT_NE(read_text(file).find(c.written), std::string::npos) << read_text(file);
            // symlink_status does not follow links, so a link left at the file's name fails here
            // even if it leads to a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        }
    }
}

// A replaced file keeps its mode: a player's 0600 file stays private, a read-only one stays
// read-only. A new file is 0644 less the umask.
TEST_F(PlayerFilesTest, ModesAreKept) {
    struct Mode {
        int old_mode;  // -1: no file yet
        mode_t umask_value;
        mode_t expected;
    };
    // With 0600 under umask 022, a file simply created anew as 0644 would show up as 0644, so the
    // row proves the mode was carried over. For new files, 0644 less 027 leaves 0640.
    const Mode modes[] = {{0600, 022, 0600}, {0444, 022, 0444}, {-1, 022, 0644}, {-1, 027, 0640}};
    for (const PlayerFile& c : kPlayerFiles) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(testing::Message()
                         << c.name << std::oct << ", old mode " << m.old_mode << ", umask " << m.umask_value);
            const fs::path file = folder() / c.file;
            if (m.old_mode >= 0) {
                write_text(file, c.old_text);
                // chmod ignores the umask, so the old file has exactly the mode under test.
                ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(m.old_mode)), 0);
            }
            // The umask belongs to the whole process. It is put back straight after the write, and
            // the result is kept in ok so that no check runs before that.
            const mode_t saved = ::umask(m.umask_value);
            const bool ok = c.write(file);
            ::umask(saved);
            EXPECT_TRUE(ok);
            EXPECT_NE(read_text(file).find(c.written), std::string::npos) << read_text(file);
            EXPECT_EQ(mode_of(file), m.expected) << std::oct << mode_of(file);
        }
    }
}
