// Every key the launcher's HOTKEYS panel lists for this game works in the game's window: the key
// shown (the default, or one the player set in the launcher) is pressed in a window of the game's
// host under an X server of the test's own, and the window's input pump reports that hotkey.
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixture/private_x_server.h"
#include "fixture/system_library_allocations.h"
#include "fixture/test_folder.h"
#include "host/host_window.h"
#include "host/input_config.h"
#include "launcher/bindings/binding_code.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/model/model_ops.h"
#include "launcher/model/system_profile.h"

namespace {

namespace fs = std::filesystem;

// Sets a variable for the test's span and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// What the window's pump reports for the game's hotkey `index` (the order of kHotkeyNames).
bool reported(const pelmarine::HostInputState& s, int index) {
    const bool fields[pelmarine::kHotkeyCount] = {s.toggle_fullscreen, s.toggle_pause, s.fast_forward, s.window_bigger,
                                                  s.window_smaller,    s.volume_up,    s.volume_down,  s.display_perf,
                                                  s.solar_brighter,    s.solar_dimmer, s.solar_live};
    return fields[index];
}

void push_key(const pelmarine::HotkeyBinding& key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key.keycode;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key.keycode);
    // One key of each modifier the hotkey names, as a keyboard sends them.
    e.key.keysym.mod = static_cast<Uint16>(key.modifiers & (KMOD_LSHIFT | KMOD_LCTRL | KMOD_LALT));
    SDL_PushEvent(&e);
}

}  // namespace

TEST(HotkeysInTheGame, EachKeyTheLauncherListsWorksInTheGamesWindow) {
    pelmarine::test::PrivateXServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb could not be started";
    ScopedVariable display("DISPLAY", x.display().c_str());
    ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    ScopedVariable video("SDL_VIDEODRIVER", nullptr);
    ScopedVariable audio("SDL_AUDIODRIVER", "dummy");
    const fs::path dir = pelmarine::test::fresh_test_folder("hotkeys_in_game");
    const std::string config = (dir / "config.ini").string();

    // The player gives "Window bigger" a key in the launcher; the other rows keep their defaults.
    g_launcher_config_path = config.c_str();
    unsigned bigger = kHotkeySlots;
    for (unsigned i = 0; i < kHotkeySlots; ++i) {
        if (std::string(kHotkeyKey[i]) == "WindowBigger") bigger = i;
    }
    ASSERT_LT(bigger, kHotkeySlots);
    ASSERT_TRUE(set_hotkey_in_config(nullptr, bigger, SDLK_b, KMOD_LCTRL));
    HotkeyLabels labels;
    load_hotkey_labels(labels, config.c_str());
    g_launcher_config_path = nullptr;

    const pelmarine::test::SystemLibraryAllocations system_libraries;
    pelmarine::HostWindow window;
    pelmarine::HostWindowOptions options;
    options.title = "hotkeys in the game";
    ASSERT_TRUE(window.open(options));
    window.load_input_config(dir.c_str(), true, 4);

    std::vector<std::string> pressed;
    for (unsigned i = 0; i < kHotkeySlots; ++i) {
        if (!(kSystemProfileGba.hotkey_mask & (1u << i))) continue;  // not a row of this game's panel
        SCOPED_TRACE(launcher_hotkey_name(i));
        const std::string label = labels[i];
        if (label.empty() || label == kUnboundLabel) continue;  // shown as "(unbound)": no key to press
        int game = -1;
        for (int j = 0; j < pelmarine::kHotkeyCount; ++j) {
            if (std::string(kHotkeyKey[i]) == pelmarine::kHotkeyNames[j]) game = j;
        }
        ASSERT_GE(game, 0) << "the game has no such hotkey";
        const pelmarine::HotkeyBinding key = pelmarine::parse_hotkey(label.c_str());
        ASSERT_NE(key.keycode, 0) << "the game cannot read the key " << label;
        window.pump();
        push_key(key, true);
        EXPECT_TRUE(reported(window.pump(), game)) << label;
        push_key(key, false);
        EXPECT_FALSE(reported(window.pump(), game)) << label;
        pressed.push_back(std::string(launcher_hotkey_name(i)) + " " + label);
    }
    EXPECT_EQ(pressed, (std::vector<std::string>{"Fullscreen Alt+Return", "Pause Shift+P", "Fast-forward Tab",
                                                 "Window bigger Ctrl+B", "Volume up Keypad +", "Volume down Keypad -",
                                                 "FPS readout F"}));
    window.close();
    SDL_Quit();
    fs::remove_all(dir);
}
