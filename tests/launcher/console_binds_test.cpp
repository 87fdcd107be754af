/*
 * Puts the launcher's key and pad binding stores through loading, editing, saving and reloading,
 * using real files in a test folder. The first test runs seven stores through one table-driven
 * loop; the later ones check file layouts, defaults, moved keys, out-of-range arguments and paths
 * that can't be opened. Inputs and slots are passed as plain zero-based numbers, so the expected
 * values depend on each store's input order. Apart from the generic keyboard, which takes the path
 * in init alone, the stores are told on each call which file is meant. The label test at the end
 * touches no file.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fixture/test_folder.h"
#include "launcher/bindings/console_binds.h"
#include "launcher/bindings/keybinds.h"
#include "launcher/bindings/nes_binds.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/bindings/retro_binds.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::test::read_text;
using pelmarine::test::write_text;

// Gives each test its own folder through SetUp, which runs before every test body. Tests count on
// it starting out empty: one expects runtime_prefs.ini not to exist after init.
class ConsoleBindsTest : public ::testing::Test {
protected:
    void SetUp() override { dir = pelmarine::test::fresh_test_folder("console_binds"); }
    // Returns a temporary string, so file(...).c_str() is valid only until the end of the
    // statement that uses it. Keep the string in a variable when the path is needed for longer.
    std::string file(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

// Every store: load a seeded file, change a binding, check the written line, load the file afresh
// and find the change.
TEST_F(ConsoleBindsTest, LoadEditSaveReload) {
    struct Case {
        const char* store;
        const char* file;
        const char* seed;
        std::function<void(const char* path)> load;
        std::function<void(const char* path)> edit;
        // Must appear in the saved file character for character, column padding included. It often
        // covers lines the edit didn't touch, to show that defaults and neighbouring entries are
        // written along with the change.
        const char* written;
        // Folds several checks into one bool, so a failure names the store but not the value that
        // differed.
        std::function<bool(const char* path)> reloaded;
    };
    const Case cases[] = {
        {"generic keyboard", "keybinds.ini", "[player1]\na = J\n", [](const char* p) { recompui_keybinds_init(p); },
         [](const char*) {
             // Players count from 1 in this store, from 0 in the other stores that have players.
             // Setting changes memory only and needs the separate save call; in the other cases
             // the edit is a single call that also writes the file.
             recompui_keybinds_set_button(2, 11, SDL_SCANCODE_L);
             recompui_keybinds_save();
         },
         "[player2]\na       = X\n",
         [](const char* p) {
             // The reset drops the edited key from memory, so L can only come back from the file.
             recompui_keybinds_reset_player(2);
             recompui_keybinds_init(p);
             return recompui_keybinds_get_button(2, 11) == SDL_SCANCODE_L &&
                    recompui_keybinds_get_button(1, 0) == SDL_SCANCODE_J;
         }},
        {"gamepad profiles", "input.ini", "[mapping]\nls_up = lefty-\n",
         [](const char* p) { rui_n64_pad_binds_init(p); },
         [](const char* p) { rui_n64_pad_binds_set(p, "guid1", 2, 1, SDL_CONTROLLER_BUTTON_X, 0); },
         "[mapping.guid1]\ndeadzone    = 15\nname_custom = 0\na           = a\nb           = b\nz           = x\n",
         [](const char* p) {
             rui_n64_pad_binds_init(p);
             char out[32];
             // Input 2 is z, after a and b. The button stored by the edit comes back as its name,
             // "x".
             rui_n64_pad_binds_source(p, "guid1", 2, out, sizeof out);
             return std::string(out) == "x";
         }},
        {"PlayStation keyboard", "psx/keybinds.ini", "[player2]\ncross = X, Space\ncircle = Mouse2\nl1 = lmb\n",
         [](const char* p) { rui_psx_binds_init(p); },
         [](const char* p) { rui_psx_binds_set_slot(p, 1, 7, 1, SDL_SCANCODE_B); }, "[player2]\nup        = Up\n",
         [](const char* p) {
             rui_psx_binds_init(p);
             // In this store's order circle is 5, cross 6, square 7 and l1 8. Keys are SDL
             // scancodes (X is 27, Space 44), and mouse buttons are 512 plus their number, so
             // Mouse2 gives 514 and lmb 513. Player index 0 has no section in the seed and keeps
             // its default, Up (82).
             return rui_psx_binds_get_slot(p, 1, 6, 0) == 27 && rui_psx_binds_get_slot(p, 1, 6, 1) == 44 &&
                    rui_psx_binds_get(p, 1, 5) == 514 && rui_psx_binds_get(p, 1, 8) == 513 &&
                    rui_psx_binds_get_slot(p, 1, 7, 1) == SDL_SCANCODE_B && rui_psx_binds_get(p, 0, 0) == 82;
         }},
        {"Nintendo 64", "n64/input.cfg", "kb.Z.1=key:4\nkb.Z.0=key:5\npad.A.0=joybtn:3\nKB.B.0=key:6\nkb.b.0=key:6\n",
         [](const char* p) { rui_n64_binds_init(p); },
         [](const char* p) { rui_n64_binds_set(p, 1, 17, 1, kN64AxisMinus, 0); },
         "pad.STICK_RIGHT.0=axis+:0\npad.STICK_RIGHT.1=axis-:0\n",
         [](const char* p) {
             rui_n64_binds_init(p);
             int32_t kind, code;
             // Device 1 is pad and device 0 is kb; input 17 is STICK_RIGHT. The edit fills slot 1
             // while slot 0 keeps its default, axis+:0.
             rui_n64_binds_get(p, 1, 17, 1, &kind, &code);
             if (kind != kN64AxisMinus || code != 0) return false;
             // The seed gives Z key 4 in slot 1 and then key 5 in slot 0. Reading a slot 0 line
             // clears slot 1, so only key 5 is left; a file must list slot 0 first to keep both.
             rui_n64_binds_get(p, 0, 2, 1, &kind, &code);  // slot 1 before slot 0: emptied
             if (kind != kN64None || code != -1) return false;
             rui_n64_binds_get(p, 0, 2, 0, &kind, &code);
             if (kind != kN64Key || code != 5) return false;
             rui_n64_binds_get(p, 1, 0, 0, &kind, &code);
             if (kind != kN64JoyButton || code != 3) return false;
             rui_n64_binds_get(p, 0, 1, 0, &kind, &code);  // upper-case device, lower-case input: ignored
             // 29 is the Z key, the default for B. Had either misspelt line been accepted, the
             // code would be 6.
             return kind == kN64Key && code == 29;
         }},
        {"Genesis", "gen/settings.ini",
         "[video]\nscale = 2\n[input.p1]\nkey.Up = 12\npad.A = axis:4:-\npad.B = axis:5\npad.C = none\n\n[audio]\nrate "
         "= 1\n",
         [](const char* p) { rui_genesis_binds_init(p); },
         [](const char* p) { rui_genesis_binds_set_pad(p, 0, 11, 2, 3, -5); },
         "[input.p1]\nkey.Up = 12\npad.A = axis:4:-\npad.B = axis:5:+\npad.C = none\nkey.Down = 81\n",
         [](const char* p) {
             rui_genesis_binds_init(p);
             int kind, code, direction;
             rui_genesis_binds_get_pad(p, 0, 11, &kind, &code, &direction);
             // The edit passed -5 as the direction; only its sign is kept, so it reads back as -1.
             // Kind 2 is an axis.
             if (kind != 2 || code != 3 || direction != -1) return false;
             // Inputs 4 and 6 are A and C: "axis:4:-" reads as kind 2, code 4, direction -1, and
             // "none" as kind 0.
             rui_genesis_binds_get_pad(p, 0, 4, &kind, &code, &direction);
             if (kind != 2 || code != 4 || direction != -1) return false;
             rui_genesis_binds_get_pad(p, 0, 6, &kind, &code, &direction);
             // Player index 1 has no section, so its C key is the default 54 (comma). The last
             // check shows that added lines go directly after the existing ones in [input.p1],
             // leaving the blank line and the [audio] section as they were.
             return kind == 0 && rui_genesis_binds_get_key(p, 0, 0) == 12 && rui_genesis_binds_get_key(p, 1, 6) == 54 &&
                    read_text(p).find("\n\n[audio]\nrate = 1\n") != std::string::npos;
         }},
        {"Game Boy", "gb/runtime_prefs.ini",
         "[keys]\n  keyboard.a.0 = key:82\nkeyboard.b.0=key:20\nkeyboard.start.0=key:20\nother=1\n",
         [](const char* p) { rui_gb_binds_init(p); }, [](const char* p) { rui_gb_binds_set(p, 7, SDL_SCANCODE_Z); },
         "[keys]\nkeyboard.a.0=key:82\nkeyboard.b.0=key:20\nkeyboard.start.0=none\nother=1\nkeyboard.up.0=none\n",
         [](const char* p) {
             rui_gb_binds_init(p);
             // Setting input 7 changes its first slot only; the second keeps its default, 229
             // (Right Shift). A key belongs to one input: the file gives 82 to a (4), so up (0)
             // loses its default, and of the two lines with 20 the earlier one, b (5), wins and
             // start (6) reads 0.
             return rui_gb_binds_get(p, 7) == SDL_SCANCODE_Z && rui_gb_binds_get_slot(p, 7, 1) == 229 &&
                    rui_gb_binds_get(p, 4) == 82 && rui_gb_binds_get(p, 0) == 0 && rui_gb_binds_get(p, 6) == 0 &&
                    rui_gb_binds_get(p, 5) == 20;
         }},
        {"NES", "nes/keybinds.ini", "[player1]\na = K\n[zapper]\nmouse = yes\ncrosshair = on\n[gamepad1]\na = a\n",
         [](const char* p) { rui_nes_binds_init(p); },
         [](const char* p) { rui_nes_binds_set(p, 2, 4, SDL_SCANCODE_M); },
         "[gamepad1]\na = a\n\n[camera]\nlook_up = Keypad 8\n",
         [](const char* p) {
             rui_nes_binds_init(p);
             // Both start at the opposite of the expected value, so a call that left them alone
             // would fail. "yes" reads as 1, "on" as 0.
             int mouse = 0, crosshair = 1;
             rui_nes_zapper_get(p, &mouse, &crosshair);
             // Player index 2 is [player3], which the seed lacks, and input 4 is a. The new
             // section goes at the end of the file with just the bound input in it. Camera input
             // 11 is toggle, with Keypad 0 (98) as its default.
             return mouse == 1 && crosshair == 0 && rui_nes_binds_get(p, 2, 4) == SDL_SCANCODE_M &&
                    rui_nes_binds_get(p, 0, 4) == SDL_SCANCODE_K && rui_nes_camera_bind_get(p, 11) == 98 &&
                    read_text(p).ends_with("toggle = Keypad 0\n\n[player3]\na = M\n");
         }},
    };
    // Three stores use the name keybinds.ini, so subfolders keep them apart. They have to exist
    // before the loop writes the seeds.
    fs::create_directory(dir / "nes");
    fs::create_directory(dir / "gen");
    fs::create_directory(dir / "gb");
    fs::create_directory(dir / "psx");
    fs::create_directory(dir / "n64");
    for (const Case& c : cases) {
        const std::string path = file(c.file);
        write_text(path, c.seed);
        ::testing::internal::CaptureStdout();
        c.load(path.c_str());
        c.edit(path.c_str());
        ::testing::internal::GetCapturedStdout();
        // Compared before the reload, because an init can itself write the file, as the
        // PlayStation one does when it replaces a foreign file.
        EXPECT_NE(read_text(path).find(c.written), std::string::npos) << c.store << "\n" << read_text(path);
        EXPECT_FALSE(fs::exists(path + ".tmp")) << c.store;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(c.reloaded(path.c_str())) << c.store;
        ::testing::internal::GetCapturedStdout();
    }
}

TEST_F(ConsoleBindsTest, PlayStationFileForm) {
    const std::string path = file("keybinds.ini");
    write_text(path, "[player1]\na = X\nb = Z\n");  // a generic store's file: replaced
    // Init writes the full default file at once, with a section for each of five players.
    rui_psx_binds_init(path.c_str());
    std::string text = read_text(path);
    EXPECT_TRUE(
        text.starts_with("# TandewickRecomp Keyboard Keybinds (keyboard -> DualShock).\n"
                         "# Written by vezuzu-ri's launcher (psx_keybinds-compatible format);\n"));
    EXPECT_NE(text.find("# Use SDL key names, or \"None\" to leave an input unbound.\n\n[player1]\nup        = Up\n"),
              std::string::npos);
    EXPECT_NE(text.find("[player5]\n"), std::string::npos);
    EXPECT_NE(text.find("rs_right  = None\n\n"), std::string::npos);

    rui_psx_binds_set_slot(path.c_str(), 0, 6, 1, SDL_SCANCODE_SPACE);
    EXPECT_NE(read_text(path).find("cross     = X, Space\n"), std::string::npos);
    rui_psx_binds_set(path.c_str(), 0, 6, SDL_SCANCODE_SPACE);  // takes the second key's code: it moves
    EXPECT_EQ(rui_psx_binds_get_slot(path.c_str(), 0, 6, 1), 0);
    rui_psx_binds_set_slot(path.c_str(), 0, 6, 1, SDL_SCANCODE_SPACE);  // and back
    EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 6), 0);
    // The move above emptied the first slot, so "None" holds its place in the list and the mouse
    // button stays second. 516 is 512 + 4, hence Mouse4.
    rui_psx_binds_set_slot(path.c_str(), 0, 6, 1, 516);
    EXPECT_NE(read_text(path).find("cross     = None, Mouse4\n"), std::string::npos);
    EXPECT_EQ(rui_psx_binds_get(path.c_str(), 5, 0), 0);  // out of range

    // A player set entirely to None gets its defaults back; sections beyond player5 are ignored.
    write_text(path,
               "up = J\n[player6]\nup = K\n[player1]\ncross = J\n[player2]\nup = None\ndown = None\nleft = None\n"
               "right = None\ntriangle = None\ncircle = None\ncross = None\nsquare = None\nl1 = None\nl2 = None\n"
               "r1 = None\nr2 = None\nl3 = None\nr3 = None\nstart = None\nselect = None\nls_up = None\n"
               "ls_down = None\nls_left = None\nls_right = None\n");
    // Init on a path already in use reads the file again and drops the earlier edits from memory.
    // The "up = J" line stands before any section header and is ignored, so player index 0 keeps
    // 82 for up.
    rui_psx_binds_init(path.c_str());
    EXPECT_EQ(rui_psx_binds_get(path.c_str(), 1, 0), 82);
    EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 6), SDL_SCANCODE_J);
    EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 0), 82);
    rui_psx_binds_reset(path.c_str(), 0);
    EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 6), 27);
}

TEST_F(ConsoleBindsTest, UnreadableFilesAreNeverRewritten) {
    // Directories stand where the files should be, so they can't be opened as files. That they are
    // still empty at the end shows that nothing was written into them.
    fs::create_directory(file("keybinds.ini"));
    fs::create_directory(file("input.cfg"));
    fs::create_directory(file("settings.ini"));
    fs::create_directory(file("runtime_prefs.ini"));
    ::testing::internal::CaptureStderr();
    rui_psx_binds_init(file("keybinds.ini").c_str());
    rui_psx_binds_set(file("keybinds.ini").c_str(), 0, 0, SDL_SCANCODE_K);
    rui_n64_binds_init(file("input.cfg").c_str());
    rui_n64_binds_set(file("input.cfg").c_str(), 0, 0, 0, kN64Key, SDL_SCANCODE_K);
    // No init comes before this call, so the setter has to cope with a path that hasn't been
    // loaded.
    rui_genesis_binds_set_key(file("settings.ini").c_str(), 0, 0, SDL_SCANCODE_K);
    rui_gb_binds_init(file("runtime_prefs.ini").c_str());
    rui_gb_binds_set(file("runtime_prefs.ini").c_str(), 0, SDL_SCANCODE_K);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_empty(file("settings.ini")));
    EXPECT_TRUE(fs::is_empty(file("runtime_prefs.ini")));
    EXPECT_NE(err.find("[psx_binds]"), std::string::npos);
    EXPECT_NE(err.find("[n64_binds]"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(file("keybinds.ini")));
    EXPECT_TRUE(fs::is_empty(file("input.cfg")));
    EXPECT_EQ(rui_psx_binds_get(file("keybinds.ini").c_str(), 0, 0), SDL_SCANCODE_K);  // kept in memory
}

TEST_F(ConsoleBindsTest, GenesisNewSectionAndGameBoyRules) {
    const std::string gen = file("settings.ini");
    // The last line has no newline; the store must add one before it appends a section, or the
    // header would run into "key.Up = 5".
    write_text(gen, "[input.p1]\nkey.Up = 5");
    rui_genesis_binds_init(gen.c_str());
    rui_genesis_binds_set_key(gen.c_str(), 1, 0, SDL_SCANCODE_T);
    const std::string text = read_text(gen);
    // Only the edited player's section is filled with defaults; [input.p1] keeps its single line.
    // 23 is T, the edit, and 14 is K, the default for Down.
    EXPECT_TRUE(text.starts_with("[input.p1]\nkey.Up = 5\n\n[input.p2]\nkey.Up = 23\nkey.Down = 14\n")) << text;
    EXPECT_NE(text.find("key.Mode = 56\npad.Up = button:11\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("pad.Mode = button:4\n"));
    rui_genesis_binds_set_key(gen.c_str(), 4, 0, 1);  // out of range
    EXPECT_EQ(rui_genesis_binds_get_key(gen.c_str(), 4, 0), 0);
    rui_genesis_binds_reset(gen.c_str(), 1);
    EXPECT_EQ(rui_genesis_binds_get_key(gen.c_str(), 1, 0), 12);

    const std::string gb = file("runtime_prefs.ini");
    rui_gb_binds_init(gb.c_str());  // no file: defaults, nothing written
    EXPECT_FALSE(fs::exists(gb));
    rui_gb_binds_set_slot(gb.c_str(), 0, 0, 513);  // mouse codes are refused
    EXPECT_EQ(rui_gb_binds_get(gb.c_str(), 0), 82);
    EXPECT_FALSE(fs::exists(gb));
    rui_gb_binds_set(gb.c_str(), 7, SDL_SCANCODE_Z);  // Z leaves a
    EXPECT_EQ(rui_gb_binds_get(gb.c_str(), 4), 0);
    // A new file has no section header, and each input takes two lines, slot 0 before slot 1.
    EXPECT_TRUE(read_text(gb).starts_with("keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0="));
    rui_gb_binds_reset(gb.c_str());
    // The reset gives Z back to a, and empty slots are written out as "none" instead of being left
    // out.
    EXPECT_EQ(rui_gb_binds_get(gb.c_str(), 4), SDL_SCANCODE_Z);
    EXPECT_NE(read_text(gb).find("keyboard.start.1=none\n"), std::string::npos);
}

TEST_F(ConsoleBindsTest, NesNewFile) {
    const std::string path = file("keybinds.ini");
    // Unlike the Game Boy store, this init creates the missing file.
    rui_nes_binds_init(path.c_str());
    const std::string text = read_text(path);
    EXPECT_TRUE(text.starts_with("# NES Controller Keybinds\n")) << text;
    // The literal holds a single backslash followed by a line break: the key name is written
    // without escaping.
    EXPECT_NE(text.find("\n\n[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"), std::string::npos);
    EXPECT_NE(text.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\n"), std::string::npos);
    EXPECT_NE(
        text.find(
            "\nmouse = true\n# Show a crosshair at the aim point (and hide the OS cursor).\ncrosshair = true\n\n"),
        std::string::npos);
    EXPECT_NE(text.find("[camera]\n# Optional Variv/3D camera keys. Gamepad look defaults to the right stick.\n"
                        "look_up = Keypad 8\n"),
              std::string::npos);
    EXPECT_NE(text.find("e.g. \"a, b\".\n"), std::string::npos);
    EXPECT_TRUE(
        text.ends_with("[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
                       "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n"));
    // A new file stops at two players; the NES case in the table gets [player3] by binding a key
    // there.
    EXPECT_EQ(text.find("[player3]"), std::string::npos);

    rui_nes_zapper_set(path.c_str(), 0, 5);
    EXPECT_NE(read_text(path).find("mouse = false\n# Show"), std::string::npos);
    // Camera inputs run from 0 (look_up) to 11 (toggle), so 12 is one past the end. In the next
    // call, code 0 clears a binding, which the file shows as "None".
    rui_nes_camera_bind_set(path.c_str(), 12, 4);  // out of range
    rui_nes_camera_bind_set(path.c_str(), 0, 0);
    EXPECT_NE(read_text(path).find("look_up = None\n"), std::string::npos);
    rui_nes_binds_reset(path.c_str(), 1);
    EXPECT_EQ(rui_nes_binds_get(path.c_str(), 1, 7), 229);
}

TEST(N64LabelTest, Texts) {
    struct Case {
        int32_t kind, code;
        const char* text;
    };
    // Codes just past a named range get a general label: button 14 has a name and 15 doesn't, and
    // axis 5 is "RT" while 6 is "Axis+". An empty or unknown kind gives a dash, here as UTF-8
    // bytes, and a key code with no SDL name shows its number.
    const Case cases[] = {{kN64AxisMinus, 1, "L-Stick Up"}, {kN64None, 0, "\xE2\x80\x94"},
                          {9, 0, "\xE2\x80\x94"},           {kN64Key, SDL_SCANCODE_RETURN, "Return"},
                          {kN64Key, 600, "Key 600"},        {kN64Button, 14, "D-Pad Right"},
                          {kN64Button, 15, "Button"},       {kN64AxisPlus, 5, "RT"},
                          {kN64AxisPlus, 6, "Axis+"},       {kN64JoyButton, 7, "Btn 7"},
                          {kN64JoyAxisPlus, 2, "Axis 2+"},  {kN64JoyAxisMinus, 3, "Axis 3-"}};
    for (const Case& c : cases) {
        char out[32] = "x";
        rui_n64_binds_label(c.kind, c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
    char small[4] = "abc";
    // With size 0 the buffer must stay untouched, without even a terminator.
    rui_n64_binds_label(kN64Button, 11, small, 0);
    EXPECT_STREQ(small, "abc");
    // The size includes the terminator, so four bytes hold three characters of the label.
    rui_n64_binds_label(kN64Button, 11, small, sizeof small);
    EXPECT_STREQ(small, "D-P");
}

}  // namespace
