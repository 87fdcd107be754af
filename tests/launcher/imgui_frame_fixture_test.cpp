#include <gtest/gtest.h>
#include <imgui.h>

#include "fixture/imgui_frame.h"

// The fixture the launcher view tests stand on: the logged text is what the view drew, and a
// click at a button's place presses it.
TEST(ImGuiFrameFixture, LogsTheTextsAFrameDrawsAndClicksAButton) {
    ImGuiFrameFixture fx;
    int pressed = 0;
    ImVec2 place;
    auto view = [&] {
        ImGui::TextUnformatted("Cartridge");
        place = ImGui::GetCursorScreenPos();
        if (ImGui::Button("PLAY", ImVec2(120, 30))) ++pressed;
    };
    std::string text = fx.frame(view);
    EXPECT_NE(text.find("Cartridge"), std::string::npos) << text;
    EXPECT_NE(text.find("PLAY"), std::string::npos) << text;
    fx.click(place.x + 10, place.y + 10, view);
    EXPECT_EQ(pressed, 1);
}
