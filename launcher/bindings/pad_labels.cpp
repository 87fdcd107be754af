// The controller labels the binding views share.
#include "launcher/bindings/pad_labels.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/bindings/binding_code.h"
#include "launcher/bindings/bridge_model.h"
#include "launcher/gui/frame_state.h"
#include "launcher/platform/gamepads.h"

namespace {

using namespace bridge;

// Turns SDL buttons and assist pad codes into the short text the binding views draw, and decides
// whether a controller column makes sense. Codes are split by range, and single buttons and chords
// both go through settings_pad_button_label, so a button reads the same alone or in a chord.
constexpr size_t kPadLabelMax = 95;

}  // namespace

const char* settings_pad_button_label(int button) {
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    if (!name || !*name) return "button";
    static const struct {
        const char* sdl;
        const char* shown;
    } kRenamed[] = {
        {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& r : kRenamed) {
        if (std::strcmp(name, r.sdl) == 0) return r.shown;
    }
    return name;
}

void settings_pad_label(int code, char* out, size_t size) {
    std::string text;
    if (code <= 0) {
        text = kUnboundLabel;
    } else if (code < 100) {
        // Button codes are one above SDL's numbers because 0 means unbound: code 1 is SDL button
        // 0, "a".
        text = settings_pad_button_label(code - 1);
    } else if (code < 1000) {
        // The lowest bit is the direction and the rest the axis: 100 is axis 0 with "-", 101 axis
        // 0 with "+", 103 axis 1 with "+".
        const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>((code >> 1) - 50));
        text = std::string(axis ? axis : "axis") + ((code & 1) ? '+' : '-');
    } else {
        // Code 1003 leaves the bits 3, buttons 0 and 1, shown as "a + b".
        const uint32_t bits = static_cast<uint32_t>(code - 1000);
        for (int b = 0; b < 32; ++b) {
            if (!(bits & (1u << b))) continue;
            if (!text.empty()) text += " + ";
            text += settings_pad_button_label(b);
            if (text.size() >= kPadLabelMax) break;
        }
        if (text.empty()) text = kUnboundLabel;
    }
    text = text.substr(0, kPadLabelMax);
    if (out && size) std::snprintf(out, size, "%s", text.c_str());
}

bool assist_pad_column_available(const LauncherModel* model) {
    if (!model || std::strcmp(system_id(model), "psx") != 0) return true;
    LauncherModel* m = const_cast<LauncherModel*>(model);
    if (source_kind(m, 0) != kSourceGamepad || g_pad_count < 1) return false;
    for (int i = 0; i < std::min<int>(g_pad_count, 8); ++i) {
        // Instance id 0 stands for no live controller, so it must not match; the GUID test below
        // still finds the controller under another instance id.
        if (g_pads[i].instance_id != 0 && g_pads[i].instance_id == pad_instance(m, 0)) return true;
        if (pad_guid(m, 0)[0] && std::strcmp(g_pads[i].guid, pad_guid(m, 0)) == 0) return true;
    }
    return false;
}
