/*
 * Checks the launcher's two stores of controls: the two players' key bindings in keybinds.ini and
 * the hotkeys in the [KeyMap] section of config.ini. Bindings are changed in memory and then saved
 * as a whole, while a hotkey is written at once by a writer that edits one key line and keeps the
 * rest of the file. Several tests follow a value the full way, from a key code to text in the file
 * and back through the game's own load_input_config, so that launcher and game agree on the
 * format. The remaining tests cover the labels shown for keys, mouse buttons and pad inputs. The
 * binding functions take no handle and share one state for the whole process, so tests reset both
 * players and work in a folder of their own.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixture/test_folder.h"
#include "launcher/bindings/binding_labels.h"
#include "host/input_config.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/bindings/ini_kv_write.h"
#include "launcher/bindings/keybinds.h"

namespace {

namespace fs = std::filesystem;

using pelmarine::test::read_text;
using pelmarine::test::write_text;

// The section a fresh file holds for one player, with the lines in the order of the store's button
// numbers: a is 0, start 6, select 7, r3 15. The closing empty line belongs to the section, so two
// of them can be joined without anything between.
std::string default_section(const char* name) {
    return std::string("[") + name + "]\n" +
           "a       = X\n"
           "b       = Z\n"
           "x       = S\n"
           "y       = A\n"
           "l       = C\n"
           "r       = V\n"
           "start   = Return\n"
           "select  = Right Shift\n"
           "up      = Up\n"
           "down    = Down\n"
           "left    = Left\n"
           "right   = Right\n"
           "l2      = Q\n"
           "r2      = E\n"
           "l3      = None\n"
           "r3      = None\n"
           "\n";
}

class KeybindsTest : public ::testing::Test {
protected:
    // Bindings set by an earlier test would still be in memory, and a new folder alone does not
    // clear them.
    void SetUp() override {
        dir = pelmarine::test::fresh_test_folder("keybinds");
        recompui_keybinds_reset_player(1);
        recompui_keybinds_reset_player(2);
    }
    // The store is pointed at dir through a path beside the program, as the bridge passes it.
    void init() { recompui_keybinds_init((dir / "program").string().c_str()); }
    fs::path file() const { return dir / "keybinds.ini"; }
    fs::path dir;
};

TEST_F(KeybindsTest, FirstStartWritesTheDefaultFileExactly) {
    // The comparison of the file below uses this same constant and would accept an altered header;
    // the fixed length catches a change in its size.
    EXPECT_EQ(std::strlen(kKeybindsHeader), 638u);
    ::testing::internal::CaptureStdout();
    init();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Keybinds] Wrote " + file().string() + "\n");
    EXPECT_EQ(read_text(file()),
              std::string(kKeybindsHeader) + default_section("player1") + default_section("player2"));
    // A leftover .tmp would mean that the written text was not moved into place.
    EXPECT_FALSE(fs::exists(file().string() + ".tmp"));

    ::testing::internal::CaptureStdout();
    // The file exists now, so the second start must take the loading path and not write the
    // defaults again.
    init();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + file().string() + "\n");
}

TEST_F(KeybindsTest, PathWithoutFolderMeansTheWorkingFolder) {
    const fs::path old = fs::current_path();
    // The store is given no folder here, so only the working folder can lead it to dir; the file
    // check at the end proves that it did.
    fs::current_path(dir);
    ::testing::internal::CaptureStdout();
    recompui_keybinds_init("program");
    EXPECT_STREQ(recompui_keybinds_path(), "keybinds.ini");
    recompui_keybinds_init(nullptr);
    EXPECT_STREQ(recompui_keybinds_path(), "keybinds.ini");
    ::testing::internal::GetCapturedStdout();
    // The working folder belongs to the whole process and would otherwise stay changed for the
    // tests that follow.
    fs::current_path(old);
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(KeybindsTest, ReadsValuesAsTheGameDoes) {
    struct Case {
        const char* text;
        unsigned button;
        int player;
        BindingCode expected;
    };
    // Buttons are numbered in file order, so 0 is a, 1 is b, 6 is start and 7 is select; the
    // expected numbers are SDL scancodes. An unknown name, an empty value and None all give 0,
    // which differs from a's default 27 (X). Lines that must be ignored leave b at its default 29
    // (Z).
    const Case cases[] = {
        {"[player1]\nA = enter\n", 0, 1, 40},
        {"[player1]\na = Left Shift\n", 0, 1, 225},
        {"[player1]\na = NoSuchKey\n", 0, 1, 0},
        {"[player1]\na =\n", 0, 1, 0},
        {"[player1]\na = None\n", 0, 1, 0},
        {"[player1]\na = Z # my jump key\n", 0, 1, 29},  // the remark is cut, as the game does
        {"[Player1]\n  start\t=  tab \n", 6, 1, 43},     // section and key names ignore case
        {"[player2]\nselect = esc\n", 7, 2, 41},
        {"[player2]\nselect = esc\n", 7, 1, 229},     // player 1 keeps its default
        {"[player1]\nb = A\nb = lalt\n", 1, 1, 226},  // the last line wins
        {"b = A\n[other]\nb = A\n", 1, 1, 29},        // outside the players' sections
        {"[player1]\n; b = A\nb A\n", 1, 1, 29},      // comment and a line without '='
    };
    for (const Case& c : cases) {
        // Start each case from the defaults, so that a value loaded by the case before cannot pass
        // for this one's result.
        recompui_keybinds_reset_player(1);
        recompui_keybinds_reset_player(2);
        write_text(file(), c.text);
        ::testing::internal::CaptureStdout();
        init();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(recompui_keybinds_get_button(c.player, c.button), c.expected) << c.text;
    }
}

TEST_F(KeybindsTest, AccessorsAndRanges) {
    EXPECT_EQ(recompui_keybinds_button_count(), 16u);
    EXPECT_STREQ(recompui_keybinds_button_name(7), "select");
    EXPECT_STREQ(recompui_keybinds_button_name(16), "?");
    // The valid numbers are 0 to 15; one past the end gives a harmless answer, "?" for the name
    // and 0 for the code.
    EXPECT_EQ(recompui_keybinds_get_button(1, 16), 0);
    recompui_keybinds_set_button(1, 0, 44);
    EXPECT_EQ(recompui_keybinds_get_button(3, 0), 44);  // any player but 2 is player 1
    EXPECT_EQ(recompui_keybinds_get()[0].a, 44);
    EXPECT_EQ(recompui_keybinds_get()[1].a, 27);
    recompui_keybinds_set_button(2, 16, 44);  // ignored
    // Button 15 (r3) is unbound by default, so 0 here shows that the write to 16 did not land in
    // the last slot.
    EXPECT_EQ(recompui_keybinds_get_button(2, 15), 0);
    recompui_keybinds_reset_player(1);
    EXPECT_EQ(recompui_keybinds_get_button(1, 0), 27);

    // One entry for each scancode, in the form of SDL's keyboard state, where 1 means held down.
    uint8_t keys[512] = {};
    keys[27] = 1;   // X: a
    keys[229] = 1;  // Right Shift: select
    keys[20] = 1;   // Q: l2, never reported
    // The result's bits do not follow the button numbers: a is button 0 but bit 3, select is
    // button 7 but bit 9. Held together they give 8 + 512 = 520, and l2 adds nothing.
    EXPECT_EQ(recompui_keybinds_read_player(keys, 1), (1u << 3) | (1u << 9));
    EXPECT_EQ(recompui_keybinds_read_player(nullptr, 1), 0);
    // Code 513 lies beyond the 512 entries of keys, so using it as an index would read past the
    // array.
    recompui_keybinds_set_button(1, 0, 513);  // a mouse code is never looked up
    EXPECT_EQ(recompui_keybinds_read_player(keys, 1), 1u << 9);
}

// The saved file is read twice, first by the game's loader and then by the store itself, because a
// spelling that only one of them understands would lose the player's binding.
TEST_F(KeybindsTest, SavedFileIsWhatTheGameReads) {
    ::testing::internal::CaptureStdout();
    init();
    recompui_keybinds_set_button(1, 0, SDL_SCANCODE_SPACE);    // a
    recompui_keybinds_set_button(1, 5, SDL_SCANCODE_KP_PLUS);  // r
    recompui_keybinds_set_button(1, 7, 0);                     // select unbound
    recompui_keybinds_set_button(1, 4, 515);                   // l: a mouse code has no text
    recompui_keybinds_set_button(2, 0, SDL_SCANCODE_J);
    ASSERT_TRUE(recompui_keybinds_save());
    ::testing::internal::GetCapturedStdout();
    const std::string text = read_text(file());
    // The file can only name keys, so code 515 is saved as None and the mouse binding does not
    // survive a restart.
    EXPECT_NE(text.find("l       = None\n"), std::string::npos);
    EXPECT_NE(text.find("r       = Keypad +\n"), std::string::npos);

    pelmarine::InputConfig game = pelmarine::default_input_config();
    pelmarine::load_input_config(dir.string(), true, 4, game);
    // The game's order: a, b, select, start, right, left, up, down, r, l.
    const int32_t expected[pelmarine::kConsoleKeys] = {SDL_SCANCODE_SPACE,   29, 0, 40, 79, 80, 82, 81,
                                                       SDL_SCANCODE_KP_PLUS, 0};
    // Buttons left alone keep player 1's defaults: 29 is Z for b, 40 is Return for start, and 79
    // to 82 are the arrows. The two zeros are select, which was unbound, and l, whose mouse code
    // was saved as None.
    for (int i = 0; i < pelmarine::kConsoleKeys; ++i)
        EXPECT_EQ(game.key_bindings[i], expected[i]) << pelmarine::kBindKeys[i];

    // Reading the written file back gives the same codes, apart from the mouse code.
    recompui_keybinds_reset_player(1);
    ::testing::internal::CaptureStdout();
    init();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(recompui_keybinds_get_button(1, 0), SDL_SCANCODE_SPACE);
    // The reset put l back to C, so 0 can only come from the None in the file.
    EXPECT_EQ(recompui_keybinds_get_button(1, 4), 0);
    EXPECT_EQ(recompui_keybinds_get_button(2, 0), SDL_SCANCODE_J);
}

// When the file is there but its content is unknown, saving would replace the player's bindings
// with the defaults in memory. So the save must report failure and leave what is on disk alone,
// even after a binding was changed.
TEST_F(KeybindsTest, UnreadableFileIsNeverOverwritten) {
    fs::create_directory(file());  // exists, cannot be read as a file
    ::testing::internal::CaptureStderr();
    init();
    recompui_keybinds_set_button(1, 0, 44);
    EXPECT_FALSE(recompui_keybinds_save());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot be read"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_TRUE(fs::is_empty(file()));
}

// Only names config.ini and does not create it; each test decides what is there before the writer
// runs.
class IniKvWriteTest : public ::testing::Test {
protected:
    void SetUp() override { dir = pelmarine::test::fresh_test_folder("ini_kv"); }
    std::string path() const { return (dir / "config.ini").string(); }
    fs::path dir;
};

TEST_F(IniKvWriteTest, EditsOneKeyAndKeepsEveryOtherLine) {
    struct Case {
        const char* name;
        const char* before;  // null: no file
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    // Section and key names match whole and in any case. A matching line is replaced entirely, so
    // its indentation and remark go: "  pause=Tab # old" becomes "Pause = F1". With no such line,
    // a commented-out one gives its place, else the key follows the section's last key line, ahead
    // of the empty lines. A missing section is added at the end after one empty line, and CR LF
    // becomes LF throughout.
    const Case cases[] = {
        {"missing file", nullptr, "KeyMap", "Pause", "F1", "[KeyMap]\nPause = F1\n"},
        {"empty file", "", "KeyMap", "Pause", "F1", "[KeyMap]\nPause = F1\n"},
        {"new key after the last key line", "[A]\nx = 1\n\n[B]\ny = 2\n", "a", "z", "3",
         "[A]\nx = 1\nz = 3\n\n[B]\ny = 2\n"},
        {"replaces the key line whole", "[KeyMap]\n  pause=Tab # old\n", "KeyMap", "Pause", "F1",
         "[KeyMap]\nPause = F1\n"},
        {"a longer key is another key", "[KeyMap]\nPauseDimmed = P\n", "KeyMap", "Pause", "F1",
         "[KeyMap]\nPauseDimmed = P\nPause = F1\n"},
        {"commented-out key comes back in place", "[KeyMap]\nTurbo = Tab\n#  PAUSE = F2\nFullscreen = F11\n", "KeyMap",
         "Pause", "F1", "[KeyMap]\nTurbo = Tab\nPause = F1\nFullscreen = F11\n"},
        {"CR LF becomes LF", "[KeyMap]\r\nTurbo = Tab\r\n[Other]\r\nk = v\r", "KeyMap", "Turbo", "F2",
         "[KeyMap]\nTurbo = F2\n[Other]\nk = v\n"},
        {"missing section after an empty last line", "[Other]\nk = v\n\n", "KeyMap", "Turbo", "F2",
         "[Other]\nk = v\n\n[KeyMap]\nTurbo = F2\n"},
        {"missing section, no line end", "[Other]\nk = v", "KeyMap", "Turbo", "F2",
         "[Other]\nk = v\n\n[KeyMap]\nTurbo = F2\n"},
        {"a longer section name is another section", "[KeyMapX]\nTurbo = Tab\n", "KeyMap", "Turbo", "F2",
         "[KeyMapX]\nTurbo = Tab\n\n[KeyMap]\nTurbo = F2\n"},
        {"empty section body", "[KeyMap]\n\n\n[Other]\n", "KeyMap", "Turbo", "F2",
         "[KeyMap]\nTurbo = F2\n\n\n[Other]\n"},
        {"later sections of the name lose the key",
         "[KeyMap]\nTurbo = Tab\n[keymap]\nTurbo = Q\n# Turbo = W\nPause = P\n", "KeyMap", "Turbo", "F2",
         "[KeyMap]\nTurbo = F2\n[keymap]\n# Turbo = W\nPause = P\n"},
        {"key lines before any header are never matched", "Turbo = Tab\n[KeyMap]\n", "KeyMap", "Turbo", "F2",
         "Turbo = Tab\n[KeyMap]\nTurbo = F2\n"},
        {"null value", "[S]\n", "S", "k", nullptr, "[S]\nk = \n"},
    };
    for (const Case& c : cases) {
        // For a case with a null before, the file must really be missing, so that the writer has
        // to create it.
        fs::remove(path());
        if (c.before) write_text(path(), c.before);
        EXPECT_TRUE(launcher_ini_kv_write(path().c_str(), c.section, c.key, c.value)) << c.name;
        // Comparing the whole file also checks the lines the edit should not touch.
        EXPECT_EQ(read_text(path()), c.after) << c.name;
        EXPECT_FALSE(fs::exists(path() + ".tmp")) << c.name;
    }
}

TEST_F(IniKvWriteTest, RefusesLineBreaksAndUnreadableFiles) {
    write_text(path(), "[KeyMap]\nTurbo = Tab\n");
    ::testing::internal::CaptureStderr();
    // A line feed in the value would end the key line and let the rest be read as a section
    // header; names are refused for the same reason, and a lone carriage return counts as a line
    // break too.
    EXPECT_FALSE(launcher_ini_kv_write(path().c_str(), "KeyMap", "Turbo", "F2\n[Evil]"));
    EXPECT_FALSE(launcher_ini_kv_write(path().c_str(), "Key\rMap", "Turbo", "F2"));
    EXPECT_FALSE(launcher_ini_kv_write(path().c_str(), "KeyMap", "Tu\nrbo", "F2"));
    const fs::path folder = dir / "folder.ini";
    fs::create_directory(folder);
    EXPECT_FALSE(launcher_ini_kv_write(folder.string().c_str(), "KeyMap", "Turbo", "F2"));
    // The writer creates a missing file but not missing folders.
    EXPECT_FALSE(launcher_ini_kv_write((dir / "no" / "such" / "config.ini").string().c_str(), "KeyMap", "Turbo", "F2"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot be read"), std::string::npos);
    // The first three refusals were aimed at this file, and none may have changed it, not even in
    // part.
    EXPECT_EQ(read_text(path()), "[KeyMap]\nTurbo = Tab\n");
    EXPECT_TRUE(fs::is_empty(folder));
}

// A refused name is quoted with its control characters escaped: a line feed in a section name
// cannot start a forged line on standard error.
TEST_F(IniKvWriteTest, RefusedNamesAreQuotedOnOneLine) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(launcher_ini_kv_write(path().c_str(), "Key\n[pelmarine] all saved", "Turbo\r", "F2"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The one line feed is the end of the message itself.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos) << err;
    EXPECT_NE(err.find("[Key\\n[pelmarine] all saved] Turbo\\r"), std::string::npos) << err;
    // The names are checked before anything is written, so a refusal does not leave an empty file
    // behind.
    EXPECT_FALSE(fs::exists(path()));
}

class HotkeyTest : public IniKvWriteTest {
protected:
    void SetUp() override {
        // The base class makes the folder first, since path() is built from it.
        IniKvWriteTest::SetUp();
        config = path();
        // The global keeps a bare pointer into config's text, so config must be neither changed
        // nor destroyed while it is set. That is why the text is a member and not a local.
        g_launcher_config_path = config.c_str();
    }
    // Cleared before config is destroyed with the fixture, or the pointer would dangle into the
    // next test.
    void TearDown() override { g_launcher_config_path = nullptr; }
    std::string config;
};

TEST_F(HotkeyTest, ValueText) {
    struct Case {
        int32_t key;
        uint16_t mods;
        const char* text;
    };
    // Left and right modifiers read the same, and the GUI key, Caps Lock and Num Lock are left
    // out. A key that is 0 or that SDL cannot name gives None, without the modifiers: Ctrl alone
    // is not a hotkey.
    const Case cases[] = {
        {SDLK_p, KMOD_LCTRL | KMOD_RSHIFT, "Ctrl+Shift+P"},
        {SDLK_RETURN, KMOD_RALT, "Alt+Return"},
        {SDLK_F8, KMOD_LGUI | KMOD_CAPS | KMOD_NUM, "F8"},
        {SDLK_KP_PLUS, 0, "Keypad +"},
        {0, KMOD_CTRL, "None"},
        {0x7FFFFFF0, KMOD_CTRL, "None"},
    };
    for (const Case& c : cases) EXPECT_EQ(hotkey_value(c.key, c.mods), c.text) << c.text;
}

TEST_F(HotkeyTest, CaptureWritesKeyMapThatTheGameReads) {
    write_text(config, "[Launcher]\nassist_tools = 0\n\n[KeyMap]\nTurbo = Q\n\n[Touch]\npad_visible = 1\n");
    HotkeyLabels labels{};
    EXPECT_TRUE(set_hotkey_in_config(&labels, 2, SDLK_p, KMOD_LCTRL | KMOD_LSHIFT));  // Pause
    // Key 0 clears the hotkey. The file then says None, while the label shows "(unbound)".
    EXPECT_TRUE(set_hotkey_in_config(&labels, 4, 0, 0));                              // Turbo cleared
    EXPECT_TRUE(set_hotkey_in_config(&labels, 0, SDLK_F11, 0));                       // Fullscreen
    // A slot number out of range is refused, and the file comparison below shows that it added no
    // line.
    EXPECT_FALSE(set_hotkey_in_config(&labels, 18, SDLK_F11, 0));
    EXPECT_STREQ(labels[2], "Ctrl+Shift+P");
    EXPECT_STREQ(labels[4], "(unbound)");
    // Turbo is replaced where it stood; Pause and Fullscreen are new and go after the section's
    // last key line in the order they were set.
    EXPECT_EQ(read_text(config),
              "[Launcher]\nassist_tools = 0\n\n[KeyMap]\nTurbo = None\nPause = Ctrl+Shift+P\nFullscreen = F11\n\n"
              "[Touch]\npad_visible = 1\n");

    pelmarine::InputConfig game = pelmarine::default_input_config();
    pelmarine::load_input_config(dir.string(), true, 4, game);
    EXPECT_FALSE(game.assist_tools);
    EXPECT_EQ(game.hotkeys[pelmarine::kHotkeyPause], pelmarine::parse_hotkey("Ctrl+Shift+P"));
    EXPECT_EQ(game.hotkeys[pelmarine::kHotkeyPause].modifiers, pelmarine::kModCtrl | pelmarine::kModShift);
    EXPECT_EQ(game.hotkeys[pelmarine::kHotkeyTurbo].keycode, 0);
    EXPECT_EQ(game.hotkeys[pelmarine::kHotkeyFullscreen].keycode, SDLK_F11);

    HotkeyLabels loaded{};
    load_hotkey_labels(loaded, config.c_str());
    // Slots that were not set have an empty text in labels and no line in the file, so loading
    // must give them their default.
    for (unsigned i = 0; i < kHotkeySlots; ++i) EXPECT_STREQ(loaded[i], labels[i][0] ? labels[i] : kHotkeyDef[i]) << i;
}

TEST_F(HotkeyTest, LabelsFromKeyMap) {
    HotkeyLabels labels{};
    load_hotkey_labels(labels, config.c_str());  // no file: the default texts
    // Without a file the defaults apply, and a slot with no default key, such as 5, stays empty
    // rather than reading "(unbound)".
    for (unsigned i = 0; i < kHotkeySlots; ++i) EXPECT_STREQ(labels[i], kHotkeyDef[i]);
    EXPECT_STREQ(labels[5], "");

    write_text(config,
               "[keymap]\r\n"
               "   turbo \t=  Tab\t# fast\r\n"
               "Pause = none\n"
               "Reset = (UNBOUND)\n"
               "Fullscreen = 0123456789012345678901234567890123456789\n"
               "[Other]\n"
               "Rewind = F1\n"
               "[KeyMap]\n"
               "Rewind = F2\n"
               "Rewind = F3\n"
               "VolumeUp =\n");
    load_hotkey_labels(labels, config.c_str());
    EXPECT_STREQ(labels[4], "Tab");
    EXPECT_STREQ(labels[2], "(unbound)");
    EXPECT_STREQ(labels[1], "(unbound)");
    // The value has 40 characters, and the label keeps the first 31 of them.
    EXPECT_STREQ(labels[0], "0123456789012345678901234567890");
    // Both sections count because their names differ only in case, F1 under [Other] does not, and
    // the last of the two lines left wins.
    EXPECT_STREQ(labels[14], "F3");
    // An empty value unbinds the hotkey; only a key the file does not mention, like slot 9 below,
    // falls back to its default.
    EXPECT_STREQ(labels[7], "(unbound)");
    EXPECT_STREQ(labels[9], "F");
}

// One number covers keys and mouse buttons: below 512 it is an SDL scancode, above it 512 plus the
// mouse button, so 515 is Mouse3. 512 itself would be button 0 and 518 button 6, and neither has a
// label.
TEST(BindingCodeTest, KeyLabels) {
    EXPECT_EQ(key_label(0), "(unbound)");
    EXPECT_EQ(key_label(515), "Mouse3");
    EXPECT_EQ(key_label(512), "(unbound)");
    EXPECT_EQ(key_label(518), "(unbound)");
    EXPECT_EQ(key_label(SDL_SCANCODE_RSHIFT), "Right Shift");
    EXPECT_EQ(key_label(SDL_SCANCODE_UNKNOWN + 510), "(unbound)");  // a scancode SDL does not name
    EXPECT_EQ(key_label(-1), "(unbound)");
}

}  // namespace

namespace {

TEST_F(KeybindsTest, GbaPlayerLabels) {
    static PlayerBindingLabels labels{};
    ::testing::internal::CaptureStdout();
    init();
    ::testing::internal::GetCapturedStdout();
    recompui_keybinds_set_button(2, 4, 515);  // l of player 2: a mouse code
    // Asks for more players than the store has; the loop below checks that players 3 to 8 get no
    // labels, instead of a copy of player 1's.
    for (int player = 1; player <= 8; ++player) reload_generic_player_labels(labels.key_labels1, "gba", player);
    // The rows have their own order, not the store's: the directions come first, then a, b, l, r,
    // start and select.
    const char* const expected[10] = {"Up", "Down", "Left", "Right", "X", "Z", "C", "V", "Return", "Right Shift"};
    for (int row = 0; row < 10; ++row) EXPECT_STREQ(labels.key_labels1[0][row], expected[row]) << row;
    // Row 6 is l. The label can show the mouse code although the file has no text for it.
    EXPECT_STREQ(labels.key_labels1[1][6], "Mouse3");
    for (int p = 0; p < kLabelPlayers; ++p) {
        for (int row = 0; row < kLabelButtons; ++row) {
            // Beyond two players and ten rows nothing may be filled in, and the second key column
            // and the pad labels must stay untouched.
            if (p >= 2 || row >= 10) {
                EXPECT_STREQ(labels.key_labels1[p][row], "") << p << " " << row;
            }
            EXPECT_STREQ(labels.key_labels2[p][row], "");
            EXPECT_STREQ(labels.pad_labels[p][row], "");
        }
    }
    reload_generic_player_labels(labels.key_labels1, "snes", 1);
    // The rows depend on the system: with x and y added, row 6 is x (S) instead of l, and select
    // moves from row 9 to row 11.
    EXPECT_STREQ(labels.key_labels1[0][6], "S");
    EXPECT_STREQ(labels.key_labels1[0][11], "Right Shift");
}

// The first argument chooses the kind: 1 is a button, 2 an axis whose direction becomes the sign
// at the end, 0 no binding. An unknown button reads as unbound, but an unknown axis still shows
// "axis" with its sign. With kind 0 the number is ignored, although 0 is a real button in SDL.
TEST(BindingCodeTest, GenesisPadLabels) {
    EXPECT_EQ(genesis_pad_label(1, SDL_CONTROLLER_BUTTON_START, 0), "start");
    EXPECT_EQ(genesis_pad_label(1, 99, 0), "(unbound)");
    EXPECT_EQ(genesis_pad_label(2, SDL_CONTROLLER_AXIS_LEFTY, -1), "lefty-");
    EXPECT_EQ(genesis_pad_label(2, 99, 1), "axis+");
    EXPECT_EQ(genesis_pad_label(0, 0, 0), "(unbound)");
}

}  // namespace
