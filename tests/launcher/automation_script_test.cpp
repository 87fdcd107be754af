// The automation script: how KVT_SCRIPT is cut into commands, how the commands pace the frames and
// end the launcher, and the input events the key, text and click commands push.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/automation/automation.h"
#include "launcher/model/model_ops.h"

namespace {

// Holds one fresh model per test. A test loads a script through the environment and then calls
// step() once per frame, so the state after each command can be checked by itself; no window
// exists, and the platform argument is null.
class LauncherScript : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("KVT_SCRIPT"); }

    // Loads the script; returns what loading printed.
    std::string load(const std::string& script) {
        ::setenv("KVT_SCRIPT", script.c_str(), 1);
        // The capture has to surround the init call, because that is where the command count is
        // printed.
        testing::internal::CaptureStderr();
        launcher_debug_init();
        return testing::internal::GetCapturedStderr();
    }
    void step() { launcher_debug_step(nullptr, model.get()); }
    // Steps until the script ends the launcher; returns the number of frames that took.
    int frames_to_quit(int limit = 200) {
        // Frames count from 1, so a script that quits on the first step gives 1. The limit turns a
        // script that does not end into -1, a failed comparison rather than a hang.
        for (int frames = 1; frames <= limit; ++frames) {
            step();
            if (model->exit_code != kLauncherRunning) return frames;
        }
        return -1;
    }

    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
};

TEST_F(LauncherScript, CommandsAreCutAtSemicolonsWithLeadingSpacesDropped) {
    // Pieces that are blank once leading spaces go are not counted: six pieces, of which " " and
    // "" drop out, leave four commands.
    EXPECT_EQ(load(" view:settings ; ;wait:2;shot:settings.png;quit"), "[dbg] script: 4 commands\n");
    EXPECT_TRUE(launcher_debug_active());
    step();  // "view:settings " keeps its trailing space and names no view
    EXPECT_EQ(model->view, kLauncherViewDashboard);
    // wait:2 takes its own frame and two more; the shot (no drawable yet) does nothing; then quit.
    EXPECT_EQ(frames_to_quit(), 5);
    EXPECT_EQ(model->exit_code, kLauncherExitQuit);
    step();  // nothing runs once the launcher is ending
    EXPECT_EQ(model->exit_code, kLauncherExitQuit);
}

TEST_F(LauncherScript, SeventyCommandsKeepTheFirstSixtyFourAndQuitAfterThem) {
    std::string script;
    // The kept commands end at i = 63, which selects player 63 % 8 = 7; the quit then takes a 65th
    // step of its own.
    for (int i = 0; i < 70; ++i) script += "player:" + std::to_string(i % 8) + ";";
    EXPECT_EQ(load(script), "[dbg] script: 64 commands\n");
    for (int i = 0; i < 64; ++i) {
        step();
        ASSERT_EQ(model->exit_code, kLauncherRunning) << "command " << i;
        ASSERT_EQ(model->selected_player, i % 8);
    }
    step();
    EXPECT_EQ(model->exit_code, kLauncherExitQuit);
}

TEST_F(LauncherScript, EmptyScriptLoadsNothing) {
    EXPECT_EQ(load(""), "");
    EXPECT_EQ(load(" ; ;;"), "");
    EXPECT_FALSE(launcher_debug_active());
    step();
    EXPECT_EQ(model->exit_code, kLauncherRunning);
}

TEST_F(LauncherScript, PlayersAreClampedAndWaitsBelowOneWaitNoFrame) {
    load("player:9;player:-3;wait:0;player:2;wait:-2;player:3;player:x");
    const struct {
        const char* command;
        int player;
    } expect[] = {{"player:9", 7}, {"player:-3", 0}, {"wait:0", 0},  {"player:2", 2},
                  {"wait:-2", 2},  {"player:3", 3},  {"player:x", 0}};
    // One step per row keeps the table in line with the script. The two wait rows repeat the
    // player before them, which shows that each used up just its own frame.
    for (const auto& e : expect) {
        step();
        EXPECT_EQ(model->selected_player, e.player) << e.command;
    }
}

TEST_F(LauncherScript, UnknownCommandsAndKeysPrintTheirLineAndTheScriptGoesOn) {
    load("dance;key:Nope;view:nowhere;size:0x600;size:800;click:1;player:4");
    testing::internal::CaptureStderr();
    // Six steps cover everything up to click:1. Bad arguments to view, size and click are dropped
    // silently; an unknown command or key name prints a line.
    for (int i = 0; i < 6; ++i) step();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[dbg] unknown command: dance\n[dbg] unknown key: Nope\n");
    EXPECT_EQ(model->view, kLauncherViewDashboard);
    step();
    EXPECT_EQ(model->selected_player, 4);
    EXPECT_EQ(model->exit_code, kLauncherRunning);
}

TEST_F(LauncherScript, KeyTextAndClickCommandsPushTheirEvents) {
    // Key names resolve through the keyboard map, which comes with the video subsystem.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no dummy video driver: " << SDL_GetError();
    // Starting the video subsystem can queue events of its own, which would be read below in place
    // of the script's.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const std::string text(40, 'q');
    load("key:escape;key:Return;text:" + text + ";click:12.7,30.2");
    // Nothing polls between these steps, so the events of all four commands wait in the queue in
    // script order.
    for (int i = 0; i < 4; ++i) step();

    SDL_Event e;
    auto next = [&e] { return SDL_PollEvent(&e) == 1; };
    const struct {
        Uint32 type;
        SDL_Keycode key;
    } keys[] = {
        {SDL_KEYDOWN, SDLK_ESCAPE}, {SDL_KEYUP, SDLK_ESCAPE}, {SDL_KEYDOWN, SDLK_RETURN}, {SDL_KEYUP, SDLK_RETURN}};
    for (const auto& k : keys) {
        ASSERT_TRUE(next());
        EXPECT_EQ(e.type, k.type);
        EXPECT_EQ(e.key.keysym.sym, k.key);
        EXPECT_EQ(e.key.keysym.scancode, SDL_GetScancodeFromKey(k.key));
        EXPECT_EQ(e.key.keysym.mod, 0);
        EXPECT_EQ(e.key.state, k.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED);
    }
    ASSERT_TRUE(next());
    EXPECT_EQ(e.type, Uint32(SDL_TEXTINPUT));
    EXPECT_EQ(std::string(e.text.text), text.substr(0, 31)) << "the event holds 31 bytes of the text";

    ASSERT_TRUE(next());
    EXPECT_EQ(e.type, Uint32(SDL_MOUSEMOTION));
    // Coordinates are cut, not rounded: 12.7 becomes 12, where rounding would give 13.
    EXPECT_EQ(e.motion.x, 12);
    EXPECT_EQ(e.motion.y, 30);
    for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        ASSERT_TRUE(next());
        EXPECT_EQ(e.type, type);
        EXPECT_EQ(e.button.button, SDL_BUTTON_LEFT);
        EXPECT_EQ(e.button.clicks, 1);
        EXPECT_EQ(e.button.x, 12);
        EXPECT_EQ(e.button.y, 30);
    }
    // Four key events, one text event and three mouse events make eight, and no more may follow.
    EXPECT_FALSE(next());
    SDL_Quit();
}

TEST(LauncherI18n, TextsShowAsWritten) {
    EXPECT_STREQ(launcher_i18n_language(), "en");
    const char* text = "PLAY";
    // Both sides are pointers, so this asks for the very same address back and not merely equal
    // text.
    EXPECT_EQ(launcher_i18n_text(text), text);
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

}  // namespace
