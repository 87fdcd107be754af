#include "panel_harness.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "launcher/gui/widgets.h"
#include "op_recorder.h"

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

PanelHarness::PanelHarness() : model_(std::make_unique<LauncherModel>()) {
    theme_ = launcher_theme_for_system("gba");
    g_th = &theme_;
    LauncherModel& m = *model_;
    m.title = "Tovik Quest";
    m.region = "USA/Europe";
    m.system_name = "GAME BOY ADVANCE";
    m.media_noun = "ROM";
    m.profile = &kSystemProfileGba;
    m.screen_kind_offered = 1;
    m.bios_used = 1;
    m.solar_offered = 1;
    m.save_offered = 1;
    m.save_path = "";
    m.settings.window_scale = 3;
    m.settings.volume = 80;
    m.settings.vsync_mode = 1;
    m.disc_selected = -1;
    std::strcpy(m.rom_display_name, "(none)");
    std::strcpy(m.rom_size_label, "--");
    recorded_ops().clear();
    recorded_picks().clear();
    g_recorded_memcard_mask = 0;
}

PanelHarness::~PanelHarness() { g_th = nullptr; }

// ImGui ends logging when a popup window ends, so the fixture's text would lose a frame that
// shows a modal. Here the panel is logged to the "clipboard", which ImGui hands over (to the
// collector below) each time logging ends; logging restarts for the fixture afterwards.
std::string PanelHarness::frame(const std::function<void()>& draw) {
    std::string text;
    ImGuiIO& io = ImGui::GetIO();
    io.SetClipboardTextFn = [](void* user, const char* part) { *static_cast<std::string*>(user) += part; };
    io.ClipboardUserData = &text;
    fx_.frame([&] {
        ImGui::LogFinish();
        ImGui::LogToClipboard();
        draw();
        ImGui::LogFinish();
        ImGui::LogToBuffer();
    });
    io.SetClipboardTextFn = nullptr;
    io.ClipboardUserData = nullptr;
    return text;
}

namespace {
ImGuiWindow* find_window(const char* name) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    std::string tail = std::string("/") + name + "_";
    for (ImGuiWindow* w : g.Windows) {
        if (!w->Active && !w->WasActive) continue;
        std::string n = w->Name;
        if (n == name) return w;
        size_t at = n.rfind('/');
        if (at != std::string::npos && n.compare(at, tail.size(), tail) == 0) return w;
    }
    return nullptr;
}
}  // namespace

bool PanelHarness::click(const std::function<void()>& draw, const char* window, std::initializer_list<IdPart> path) {
    // Two frames first: a child that grows to its content takes its measured height on the
    // second, so the scanned area holds every widget.
    fx_.frame(draw);
    fx_.frame(draw);
    ImGuiWindow* w = find_window(window);
    if (!w) return false;
    ImGuiID id = w->ID;
    for (const IdPart& part : path)
        id = part.text ? ImHashStr(part.text, 0, id) : ImHashData(&part.number, sizeof part.number, id);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImRect area = w->Rect();
    ImGuiIO& io = ImGui::GetIO();
    for (float y = area.Min.y + 2; y < area.Max.y; y += 5) {
        for (float x = area.Min.x + 2; x < area.Max.x; x += 8) {
            io.MousePos = ImVec2(x, y);
            fx_.frame(draw);
            if (g.HoveredId == id) {
                fx_.click(x, y, draw);
                io.MousePos = ImVec2(-1, -1);
                return true;
            }
        }
    }
    io.MousePos = ImVec2(-1, -1);
    return false;
}
