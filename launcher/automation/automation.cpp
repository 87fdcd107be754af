/*
 * Splits a semicolon-separated script from the environment into a queue of commands and feeds them
 * to the launcher one step at a time. A command either changes the model or window directly or
 * pushes synthetic SDL events for the launcher's event loop to pick up. The queue, wait counter
 * and flags are file-level state, so launcher_debug_init has to run before the step and query
 * functions mean anything. Each step uses up a pending wait first, then a command, and an
 * exhausted script ends the launcher by setting its exit code. Captures read the OpenGL
 * framebuffer, so they need a current context with the frame already drawn.
 */
#include "launcher/automation/automation.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/model/model_ops.h"

namespace {

// Holds the script text that g_cmds points into. It is cut into pieces in place, so it must not
// change while commands are still queued.
char g_script[2048];
const char* g_cmds[64];
int32_t g_cmd_count = 0;
int32_t g_cmd_index = 0;
int32_t g_wait_frames = 0;
bool g_active = false;
bool g_staying = false;  // the script has ended with "stay": the launcher goes on untouched
char s_text[256];

// On a match *rest points into text just past the prefix, so "wait:30" tested against "wait:"
// yields "30". Without a match *rest is left as it was.
bool starts_with(const char* text, const char* prefix, const char** rest) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0) return false;
    *rest = text + n;
    return true;
}

struct ViewName {
    const char* name;
    int32_t view;
};
// The numbers are what launcher_model_set_view receives. View 4 has no name here, so a script
// cannot ask for it.
constexpr ViewName kViews[] = {{"dashboard", 0},    {"settings", 1}, {"controller", 2}, {"netplay", 3},
                               {"assist_tools", 5}, {"credits", 6},  {"lobby", 7},      {"netplay_mode", 8}};

Uint32 window_id(LauncherPlatform* p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

void push_click(LauncherPlatform* p, float fx, float fy) {
    const int x = int(fx), y = int(fy);
    if (p && p->window) SDL_WarpMouseInWindow(p->window, x, y);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id(p);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        // SDL_Event is a union, so the motion fields left from above would otherwise show through
        // in the button event.
        std::memset(&e, 0, sizeof e);
        e.type = type;
        e.button.windowID = window_id(p);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}

void push_key(const char* name) {
    SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        // The scancode is derived from the keycode through the current layout, so handlers that
        // read either field see the same key.
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&e);
    }
}

// Text beyond the event's capacity is dropped, so longer input takes several commands. It cannot
// contain ';', which has already split the script.
void push_text(const char* text) {
    std::snprintf(s_text, sizeof s_text, "%s", text);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    const size_t n = std::min(std::strlen(s_text), sizeof e.text.text - 1);  // the event holds 31 bytes
    std::memcpy(e.text.text, s_text, n);
    e.text.text[n] = '\0';
    SDL_PushEvent(&e);
}

void run_command(const char* cmd, LauncherPlatform* platform, LauncherModel* model) {
    const char* arg = nullptr;
    if (starts_with(cmd, "view:", &arg)) {
        for (const ViewName& v : kViews) {
            if (std::strcmp(arg, v.name) == 0) {
                if (v.view == kLauncherViewNetplay) model->np_browser_listing = 0;  // list the lobbies again
                launcher_model_set_view(model, unsigned(v.view));
            }
        }
    } else if (starts_with(cmd, "player:", &arg)) {
        // The index is zero-based and clamped, so "player:9" selects 7 and text that is not a
        // number selects 0.
        model->selected_player = std::clamp(std::atoi(arg), 0, 7);
    } else if (starts_with(cmd, "capbtn:", &arg)) {
        launcher_model_begin_capture(model, std::atoi(arg));
    } else if (starts_with(cmd, "caphk:", &arg)) {
        launcher_model_begin_hk_capture(model, unsigned(std::atoi(arg)));  // a negative number is no hotkey
    } else if (starts_with(cmd, "size:", &arg)) {
        int w = 0, h = 0;
        if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && platform && platform->window) {
            SDL_SetWindowSize(platform->window, w, h);
            launcher_platform_refresh_metrics(platform);
        }
    } else if (starts_with(cmd, "click:", &arg)) {
        float x = 0, y = 0;
        if (std::sscanf(arg, "%f,%f", &x, &y) == 2) push_click(platform, x, y);
    } else if (starts_with(cmd, "key:", &arg)) {
        push_key(arg);
    } else if (starts_with(cmd, "text:", &arg)) {
        push_text(arg);
    } else if (starts_with(cmd, "wait:", &arg)) {
        // "wait:3" makes the next three steps do nothing, and the following command runs on the
        // fourth. Zero or a negative number means no wait.
        g_wait_frames = std::atoi(arg);
    } else if (starts_with(cmd, "shot:", &arg)) {
        if (platform && platform->drawable_width > 0 && platform->drawable_height > 0) {
            launcher_capture_png(arg, platform->drawable_width, platform->drawable_height);
        }
    } else if (std::strcmp(cmd, "quit") == 0) {
        model->exit_code = kLauncherExitQuit;
    } else if (std::strcmp(cmd, "close") == 0) {
        // What SDL hands the launcher when the player closes its only window.
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    } else if (std::strcmp(cmd, "stay") == 0) {
        // Later steps return at once, which also skips the automatic quit at the end of the queue.
        // Commands placed after this one do not run.
        g_staying = true;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
}

}  // namespace

void launcher_debug_init() {
    const char* value = SDL_getenv("KVT_SCRIPT");
    if (!value || !*value) return;
    std::snprintf(g_script, sizeof g_script, "%s", value);
    g_cmd_count = 0;
    g_cmd_index = 0;  // a new launcher session runs its script from the start
    g_wait_frames = 0;
    g_staying = false;
    char* piece = g_script;
    for (char* end = g_script;; ++end) {
        // Noted before the separator is overwritten, because afterwards a ';' and the real end of
        // the text are both NUL.
        const bool last = *end == '\0';
        if (*end == ';' || last) {
            *end = '\0';
            while (*piece == ' ') ++piece;
            // Empty pieces are skipped, so "view:settings; wait:2;" gives two commands despite the
            // trailing separator.
            if (*piece) {
                // The queue is full at 64 commands, and the rest of the script is dropped.
                if (g_cmd_count == 64) break;
                g_cmds[g_cmd_count++] = piece;
            }
            piece = end + 1;
        }
        if (last) break;
    }
    g_active = g_cmd_count > 0;
    if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

bool launcher_debug_active() { return g_active; }

bool launcher_debug_pending() { return g_active && !g_staying && (g_wait_frames > 0 || g_cmd_index < g_cmd_count); }

void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model) {
    if (!g_active || g_staying || !model || model->exit_code != kLauncherRunning) return;
    if (g_wait_frames > 0) {
        --g_wait_frames;
        return;
    }
    // Quitting takes a step of its own after the last command, so that command's effect can still
    // be handled before the launcher ends.
    if (g_cmd_index >= g_cmd_count) {
        model->exit_code = kLauncherExitQuit;
        return;
    }
    run_command(g_cmds[g_cmd_index++], platform, model);
}

int launcher_capture_png(const char* path, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(size_t(width) * size_t(height) * 4);
    } catch (...) {
        return 0;
    }
    // Rows must be packed without gaps for the indexing below. With an alignment of 8, a 3-pixel
    // RGBA row of 12 bytes would be padded to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // RGB rows, top row first.
    const size_t row = size_t(width) * 3;
    std::vector<uint8_t> rgb(row * size_t(height));
    for (int y = 0; y < height; ++y) {
        // OpenGL's first row is the bottom one, so for height 160 output row 0 comes from row 159.
        // Alpha is dropped in the copy.
        const uint8_t* src = pixels.data() + size_t(height - 1 - y) * size_t(width) * 4;
        uint8_t* dst = rgb.data() + size_t(y) * row;
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[4 * x];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
    if (!path || !stbi_write_png(path, width, height, 3, rgb.data(), int(row))) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

const char* launcher_i18n_language() { return "en"; }

const char* launcher_i18n_text(const char* text) { return text ? text : ""; }
