// The automation script's view and capture commands go through the model's operations. The script runner
// keeps one script per process, so the whole script runs in one test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "launcher/automation/automation.h"
#include "launcher/model/model_ops.h"

namespace {

TEST(LauncherAutomationCapture, ViewCapbtnAndCaphkChangeTheModel) {
    ::setenv("KVT_SCRIPT", "view:netplay;view:lobby;player:1;capbtn:3;capbtn:99;caphk:5;caphk:-1;caphk:18;capbtn:x", 1);
    launcher_debug_init();
    ::unsetenv("KVT_SCRIPT");
    ASSERT_TRUE(launcher_debug_active());
    auto m = std::make_unique<LauncherModel>();
    LauncherModel* model = m.get();
    auto step = [model] { launcher_debug_step(nullptr, model); };

    m->np_browser_listing = 1;
    step();  // view:netplay asks the browser to list again
    EXPECT_EQ(m->view, kLauncherViewNetplay);
    EXPECT_EQ(m->np_browser_listing, 0);
    m->np_browser_listing = 1;
    step();  // view:lobby leaves the browser, which lists again next time
    EXPECT_EQ(m->view, kLauncherViewLobby);
    EXPECT_EQ(m->np_browser_listing, 0);
    step();  // player:1
    EXPECT_EQ(m->selected_player, 1);
    step();  // capbtn:3
    EXPECT_TRUE(m->capturing);
    EXPECT_EQ(m->capture_index, 3);
    EXPECT_FALSE(m->capture_pad);
    launcher_model_set_captured_key(model, 41);  // what the frame loop does with the next key
    EXPECT_EQ(m->settings.key_binds[1][3], 41);
    step();  // capbtn:99 is beyond the pad: the open capture stays as it was
    EXPECT_TRUE(m->capturing);
    EXPECT_EQ(m->capture_index, 3);
    step();  // caphk:5 closes the button capture
    EXPECT_TRUE(m->hotkey_capturing);
    EXPECT_EQ(m->hotkey_index, 5);
    EXPECT_FALSE(m->capturing);
    step();  // caphk:-1
    step();  // caphk:18
    EXPECT_EQ(m->hotkey_index, 5);
    EXPECT_TRUE(m->hotkey_capturing);
    step();  // capbtn:x reads as button 0
    EXPECT_TRUE(m->capturing);
    EXPECT_EQ(m->capture_index, 0);
    EXPECT_FALSE(m->hotkey_capturing);
    EXPECT_EQ(m->exit_code, kLauncherRunning);
    step();  // the script has ended: quit
    EXPECT_EQ(m->exit_code, kLauncherExitQuit);
}

}  // namespace
