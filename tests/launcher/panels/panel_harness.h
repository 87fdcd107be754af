// A Game Boy Advance launcher model (the product's capabilities on the console's profile) with a theme, drawn headless; clicks find their widget by its
// id inside a named window.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "fixture/imgui_frame.h"
#include "launcher/gui/theme.h"
#include "launcher/model/model.h"

// One step of a widget's id path: a pushed or drawn label, or a pushed number (PushID(int)).
struct IdPart {
    IdPart(const char* text) : text(text) {}
    IdPart(int number) : number(number) {}
    const char* text = nullptr;
    int number = 0;
};

class PanelHarness {
public:
    PanelHarness();
    ~PanelHarness();

    LauncherModel& model() { return *model_; }
    const LauncherTheme& theme() const { return theme_; }

    // Draws one frame and returns its logged text.
    std::string frame(const std::function<void()>& draw);
    // Clicks the widget whose id path (labels as drawn, pushed id scopes first) lies in the window
    // whose name is `window` or ends in "/<window>_<id>". False when no such widget was found.
    bool click(const std::function<void()>& draw, const char* window, std::initializer_list<IdPart> path);
    ImGuiFrameFixture& fixture() { return fx_; }

private:
    ImGuiFrameFixture fx_;
    std::unique_ptr<LauncherModel> model_;
    LauncherTheme theme_;
};

bool contains(const std::string& text, const std::string& part);
