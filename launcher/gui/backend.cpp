/*
 * Runs the launcher window from ImGui setup to the final action, and defines the pictures,
 * controller list and flags that drawing and event code share as globals. launcher_backend_run
 * repeats one fixed frame order until the model has an exit code or the window is asked to close:
 * wait for events, refresh metrics and fonts, poll controllers, update bindings, draw, present.
 * Pictures are loaded after the OpenGL back end is up and freed before it goes down. final_action
 * then works only from the model, the platform flags and the last polled controller list.
 */
#include "launcher/gui/backend.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/automation/automation.h"
#include "launcher/bindings/binding_bridge.h"
#include "launcher/bindings/binding_grid.h"
#include "launcher/gui/emoji_text.h"
#include "launcher/gui/fonts.h"
#include "launcher/gui/frame_state.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/mod_records.h"
#include "launcher/netplay/emoji.h"
#include "launcher/netplay/moderation.h"
#include "launcher/platform/gamepads.h"
#include "launcher/platform/pictures.h"
#include "launcher/platform/platform.h"
#include "platform/regular_file.h"

LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_tpak;
LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
// Only the first g_pad_count entries are valid; the array's size must match the limit given to
// launcher_input_poll.
LauncherGamepad g_pads[8];
int32_t g_pad_count = 0;
// Set by launcher_route_event on the first controller press outside a capture and cleared at the
// start of each run.
bool s_pad_nav_armed = false;
bool g_lobby_settings_synced = false;

namespace {

constexpr const char* kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                       "cart_green.tga"};

// free_pictures walks this list, so a picture added above must be added here as well or its
// texture is never released.
LauncherTexture* const kAllPictures[] = {&g_boxart,       &g_pad,     &g_pad_analog, &g_pad_digital,  &g_brand,
                                         &g_wordmark,     &g_cart[0], &g_cart[1],    &g_cart[2],      &g_cart[3],
                                         &g_cart[4],      &g_tpak,    &g_verdict_ok, &g_verdict_warn, &g_verdict_bad,
                                         &g_verdict_none, &g_memcard};

// Returns a temporary string: using its c_str() inside the same call is fine, but the pointer must
// not be kept beyond that statement.
std::string img(const char* name) { return asset((std::string("assets/img/") + name).c_str()); }

// The controller picture: 32-bit TGA files as they are, anything else with the colour of the
// top-left pixel keyed out.
LauncherTexture load_pad_picture(const char* name) {
    const std::string path = img(name);
    unsigned char header[18];
    bool rgba = false;
    if (FILE* f = pelmarine::platform::open_regular_file(path)) {
        // Byte 16 of a TGA header is the pixel depth. A missing or short file leaves rgba false
        // and takes the colour-key path.
        rgba = std::fread(header, 1, sizeof header, f) == sizeof header && header[16] == 32;
        std::fclose(f);
    }
    return rgba ? launcher_texture_load(path.c_str()) : launcher_texture_load_colorkey(path.c_str(), 24);
}

void load_pictures(LauncherModel* model) {
    const LauncherSystemProfile* profile = model->profile;
    // The string from img() lives until the end of this whole statement, so the pointer stays
    // valid during the load.
    g_boxart = launcher_texture_load(model->boxart_path && *model->boxart_path ? model->boxart_path
                                                                               : img("boxart.tga").c_str());
    g_pad = load_pad_picture(profile && profile->pad_picture ? profile->pad_picture : "pad.tga");
    if (profile && profile->pad_picture_analog)
        g_pad_analog = launcher_texture_load(img(profile->pad_picture_analog).c_str());
    if (profile && profile->pad_picture_digital) {
        g_pad_digital = launcher_texture_load(img(profile->pad_picture_digital).c_str());
    }
    // A null brand picture selects the default mark, while an empty name means no mark at all and
    // leaves g_brand blank.
    const char* brand = profile && profile->brand_picture ? profile->brand_picture : "brand_mark.tga";
    if (*brand) g_brand = launcher_texture_load(img(brand).c_str());
    if (profile && profile->wordmark_picture && *profile->wordmark_picture) {
        g_wordmark = launcher_texture_load(img(profile->wordmark_picture).c_str());
    }
    // Without pak ports the cartridge and pak textures stay blank, so drawing code must not count
    // on them.
    if (launcher_model_pak_ports(model) > 0) {
        for (int i = 0; i < 5; ++i) g_cart[i] = launcher_texture_load(img(kCartFiles[i]).c_str());
        g_tpak = launcher_texture_load(img("tpak_empty.tga").c_str());
    }
    g_verdict_ok = launcher_texture_load(img("verdict_ok.tga").c_str());
    g_verdict_warn = launcher_texture_load(img("verdict_warn.tga").c_str());
    g_verdict_bad = launcher_texture_load(img("verdict_bad.tga").c_str());
    g_verdict_none = launcher_texture_load(img("verdict_none.tga").c_str());
    g_memcard = launcher_texture_load(img("memcard.tga").c_str());
    if (!recomp_emoji_flags_load(img("flags.png").c_str())) {
        std::fprintf(stderr, "[rui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    }
}

// Resetting each entry matters because load_pictures skips some of them depending on the profile;
// a later run would otherwise find the handle of a freed texture.
void free_pictures() {
    for (LauncherTexture* t : kAllPictures) {
        launcher_texture_free(t);
        *t = LauncherTexture{};
    }
}

// Text that is not a number gives 0, which means a normal run without a frame limit.
int smoke_frames() {
    const char* v = std::getenv("KVT_SMOKE_FRAMES");
    return v ? std::atoi(v) : 0;
}

bool nav_always() {
    const char* v = std::getenv("KVT_NAV_ALWAYS");
    return v && v[0] == '1';
}

// ImGui 1.86 adaptation: 1.91.9b switches gamepad navigation per frame the same way; here the
// flag is ImGuiConfigFlags_NavEnableGamepad.
void set_pad_navigation(const LauncherModel* m) {
    // ConfigFlags lasts from frame to frame, so the flag has to be cleared as well as set.
    ImGuiIO& io = ImGui::GetIO();
    if (launcher_pad_navigation_allowed(m, s_pad_nav_armed)) {
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    } else {
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    }
}

// Tells whether the video driver reports a pointer position in desktop coordinates. Only the start
// of the driver name is compared; "wayland" matches no entry and gives false.
bool sdl_has_global_mouse() {
    static const char* const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    for (const char* w : kWhitelist) {
        if (std::strncmp(driver, w, std::strlen(w)) == 0) return true;
    }
    return false;
}

// With a window scale other than 1, ImGui lays out in logical units.
void display_fix(const LauncherPlatform* p) {
    // Must run between ImGui_ImplSDL2_NewFrame, which writes its own display size and mouse
    // position, and ImGui::NewFrame, which uses them.
    if (p->window_scale == 1.0f || p->width <= 0 || p->height <= 0) return;
    ImGuiIO& io = ImGui::GetIO();
    if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0, 0);
        return;
    }
    io.DisplaySize = ImVec2(float(p->width), float(p->height));
    io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
    if (sdl_has_global_mouse() && SDL_GetKeyboardFocus() == p->window) {
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(p->window, &wx, &wy);
        // Turns the desktop position into logical window units: pointer at 400, window at 100 and
        // a scale of 1.5 give 200, the same division that unscale_mouse applies to events.
        io.MousePos = ImVec2(float(gx - wx) / p->window_scale, float(gy - wy) / p->window_scale);
    }
}

// A PlayStation d-pad press that came without a button event still completes its capture.
void psx_dpad_check(LauncherModel* m) {
    if (!m->capturing || !m->capture_pad) return;
    // Clamped to 0 to 7 because it indexes the per-player arrays; the binding functions count
    // players from 1, hence player + 1 below.
    const int player = m->selected_player < 0 ? 0 : (m->selected_player > 7 ? 7 : m->selected_player);
    const int32_t pad = m->pad_instance_ids[player];
    if (m->map_all_pad) {
        if (pad == 0) return;
        // While map_all_pad is set nothing binds until the controller is at rest, so a button
        // still held from one binding cannot fill the next.
        if (launcher_input_gamepad_at_rest(pad)) m->map_all_pad = 0;
    }
    if (!m->capturing || m->map_all_pad) return;
    const int index = m->capture_index;
    if (index < 0 || index > 3 || pad == 0) return;
    if (!m->profile || !m->profile->id || std::strcmp(m->profile->id, "psx") != 0) return;
    // Capture indexes 0 to 3 are up, down, left and right, and these are SDL's d-pad buttons in
    // that order: index 2 waits for button 13, bit 13 of the mask. Another direction is ignored.
    static const int kExpect[4] = {11, 12, 13, 14};
    if (launcher_input_gamepad_button_mask(pad) & (1u << kExpect[index])) {
        launcher_binds_set_pad_button(m, player + 1, index, 1, kExpect[index], 0);
        // The same ending as capture_end in the event router: map-all goes on to its next button,
        // a single capture stops.
        if (m->map_all_active) {
            launcher_model_map_all_advance(m);
        } else {
            launcher_model_cancel_capture(m);
        }
    }
}

// The window rests when nothing can change without an event: no event for a while (hover delays
// and sizes measured a frame earlier have settled), no script command due, no setup job, capture
// or auto map running, no text field with a blinking caret, and no network view that changes on
// its own. A resting launcher draws one frame per wake-up instead of sixty a second.
constexpr Uint32 kPaceMs = 16;
// Also the longest delay before a resting window notices a change that brings no event, such as a
// newly polled controller state.
constexpr Uint32 kRestWaitMs = 250;
constexpr Uint32 kSettleMs = 1000;

bool window_at_rest(const LauncherModel* m, Uint32 last_event_ms) {
    // Unsigned subtraction keeps the elapsed time right even when the tick counter wraps around.
    if (SDL_GetTicks() - last_event_ms < kSettleMs) return false;
    if (launcher_debug_pending()) return false;
    if (m->job_running || m->capturing || m->hotkey_capturing || m->camera_capturing) return false;
    if (binding_grid_automap_running()) return false;
    if (ImGui::GetIO().WantTextInput) return false;
    // A view that changes without input must be listed here, or once settled it is redrawn only
    // about four times a second.
    switch (m->view) {
        case kLauncherViewNetplay:
        case kLauncherViewLobby:
        case kLauncherViewNetplayMode:
        case kLauncherViewSignIn: return false;
        default: return true;
    }
}

// Waits for the next frame's events (at the 16 ms pace, or up to 250 ms at rest) and routes them;
// true when any came.
bool route_events(LauncherPlatform* platform, LauncherModel* model, bool at_rest) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, int(at_rest ? kRestWaitMs : kPaceMs))) return false;
    do {
        // Drains the queue before drawing, so a burst of mouse moves costs one frame and not one
        // frame per event.
        launcher_route_event(platform, model, &e);
    } while (SDL_PollEvent(&e));
    return true;
}

void render(const LauncherPlatform* p, const LauncherTheme* theme) {
    ImGui::Render();
    // The viewport is in drawable pixels, while the layout uses the logical size.
    glViewport(0, 0, p->drawable_width, p->drawable_height);
    glClearColor(theme->bg[0], theme->bg[1], theme->bg[2], theme->bg[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// What the run ends with: closing the window resumes a running game, else quits.
int final_action(LauncherPlatform* platform, LauncherModel* model) {
    // The exit code is checked too, so an action picked in the same frame as the close request
    // wins over it.
    if (platform->close_requested && model->exit_code == 0) {
        if (model->settings_preloaded) {
            const RecompLauncherCModCallbacks* mods = model->mods;
            if (mods && mods->prepare_launch &&
                !mods->prepare_launch(mods->user_data, launcher_model_effective_rom_path(model))) {
                const char* err = mods->last_error ? mods->last_error(mods->user_data) : nullptr;
                std::snprintf(model->status_text, sizeof model->status_text, "%s",
                              err && *err ? err : "The mod operation failed.");
                std::fprintf(stderr, "[pelmarine:launcher] %s\n", model->status_text);
            }
            model->exit_code = kLauncherBackendPlay;
        } else {
            model->exit_code = kLauncherBackendQuit;
        }
    }
    if (model->exit_code == kLauncherBackendPlay || model->exit_code == kLauncherBackendRelaunch) {
        // Controller input is already shut down at this point; the list still holds the result of
        // the last poll. Quitting skips this step.
        launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
    }
    return model->exit_code;
}

}  // namespace

bool launcher_pad_navigation_allowed(const LauncherModel* m, bool armed) {
    // Navigation stays off during a capture because the press being bound would otherwise also
    // move the focus or activate a control.
    const bool capture = m->capturing || m->hotkey_capturing || m->camera_capturing;
    return armed && !capture && !binding_grid_automap_running();
}

int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
    launcher_boot_timing_mark("rui:backend_run:begin");
    g_th = theme;
    // These globals outlive a run, so a second run in the same process must not inherit an armed
    // state or old controllers.
    s_pad_nav_armed = false;
    g_pad_count = 0;
    ImGuiContext* context = ImGui::CreateContext();
    // ImGui 1.86 adaptation: 1.91.9b checks its own version "1.91.9b"; this checks 1.86's layout.
    IMGUI_CHECKVERSION();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Stops ImGui from reading and writing its imgui.ini layout file.
    io.IniFilename = nullptr;
    const bool always_nav = nav_always();
    ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("rui:imgui_gl_ready");

    load_pictures(model);
    launcher_boot_timing_mark("rui:textures_loaded");
    LauncherFontPaths fonts = launcher_font_paths();
    launcher_debug_init();
    recomp_moderation_load(asset("").c_str());
    const int smoke = smoke_frames();

    // No real scale equals -1, so the first pass always builds the fonts; the same value marks
    // that first build for the timing log.
    float built_scale = -1.0f;
    bool first_swap = true;
    int frames = 0;
    Uint32 last_event_ms = SDL_GetTicks();
    while (model->exit_code == 0 && !platform->close_requested) {
        // With a limit of 3, passes 1 to 3 draw and the fourth asks for the close, which
        // final_action then handles like a closed window.
        if (smoke > 0 && ++frames > smoke) {
            platform->close_requested = true;
            break;
        }
        // A smoke run never rests, so its frames do not wait for up to 250 ms each.
        const bool at_rest = smoke == 0 && window_at_rest(model, last_event_ms);
        if (route_events(platform, model, at_rest)) last_event_ms = SDL_GetTicks();
        launcher_platform_refresh_metrics(platform);
        const float scale = platform->ui_scale > 0 ? platform->ui_scale : 1.0f;
        // A dirty emoji atlas forces a rebuild at an unchanged scale. This has to happen before
        // ImGui::NewFrame, since ImGui locks the font atlas during a frame.
        if (scale != built_scale || g_emoji_atlas_dirty) {
            launcher_fonts_apply_scale(*theme, scale, fonts);
            if (built_scale < 0) launcher_boot_timing_mark("rui:fonts_built");
            built_scale = scale;
        }
        // The poll comes before the steps that read the list. Events routed above therefore still
        // see the list of the previous frame.
        g_pad_count = launcher_input_poll(g_pads, 8, model->gyro_offered);
        launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
        launcher_binds_hydrate_snes_pad_names(model, g_pads, g_pad_count);
        psx_dpad_check(model);

        ImGui_ImplOpenGL3_NewFrame();
        // Set ahead of the SDL back end's new-frame call, which reads the controllers only when
        // the navigation flag is on.
        set_pad_navigation(model);
        ImGui_ImplSDL2_NewFrame();
        display_fix(platform);
        ImGui::NewFrame();
        // ImGui 1.86 adaptation: 1.91.9b keeps the cursor visible with io.ConfigNavCursorVisibleAlways.
        if (always_nav) context->NavDisableHighlight = false;
        draw_ui(model, theme, float(platform->width));
        render(platform, theme);
        // Runs between drawing and presenting, while the finished frame is still in the back
        // buffer.
        launcher_debug_step(platform, model);
        launcher_platform_present(platform);
        if (first_swap) {
            launcher_boot_timing_mark("rui:first_swap");
            first_swap = false;
        }
    }

    launcher_boot_timing_mark("rui:action_requested");
    launcher_input_shutdown();
    launcher_boot_timing_mark("rui:input_closed");
    // Textures are released while the OpenGL back end still exists, and both back ends shut down
    // before the ImGui context they store their data in.
    free_pictures();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
    launcher_boot_timing_mark("rui:backend_closed");
    // The theme belongs to the caller and may go away after the return.
    g_th = nullptr;
    return final_action(platform, model);
}
