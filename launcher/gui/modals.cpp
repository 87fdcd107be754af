/*
 * Draws the launcher's confirmation dialogs and the Mods view anew each frame from the state in
 * LauncherModel. Most dialogs here are held open by a flag in the model, and their buttons pass
 * the decision on to launcher_model_* calls. draw_modals runs the dialogs in a fixed order and
 * leaves out most netplay ones when there is no transport. draw_mods_view stacks the ROM patch,
 * the load problems and then either the feature or the package list, depending on which callbacks
 * the product supplies. A dialog that has begun must reach modal_end on its way out.
 */
#include "launcher/gui/modals.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/automation/automation.h"
#include "launcher/gui/modal_frame.h"
#include "launcher/gui/views.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/netplay/mod_records.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// ImGui takes the wrap position as an x inside the window, so the cursor's x is added to make
// width count from where the text starts. The fixed width also gives a modal that sizes itself to
// its content something definite to fit.
void wrapped(const char* text, float width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

// The text goes through "%s" so that a percent sign in it is not read as a format.
void dim(const LauncherTheme* t, const char* text) { ImGui::TextColored(theme_color(t->text_dim), "%s", text); }

// Null or empty text draws nothing, not even the gap above, so callers can pass a message buffer
// without testing it first.
void warn_line(const LauncherTheme* t, const char* text, float space) {
    if (!text || !*text) return;
    ImGui::Dummy(ImVec2(0, space));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t->warn));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// "Generate & rebuild…" of the two BIOS modals, with its tooltip while disabled.
bool generate_button(const LauncherModel* m) {
    // Both the flag and a non-empty path are needed before the disc counts as chosen.
    const bool medium = m->rom_selected && m->rom_path[0];
    // Either of the two prepare callbacks is enough to offer the build.
    const bool fn = m->prepare || m->prepare_progress;
    const bool enabled = medium && fn;
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(tr("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32));
    if (!enabled) {
        ImGui::EndDisabled();
        // A missing prepare callback is reported ahead of a missing disc, since picking a disc
        // would not enable the button in that case.
        const char* tip = !fn ? "Generate is unavailable (project/SDK not found).\nLaunch from Lodestar Launcher, or "
                                "run the game from its source tree (src/current)."
                          : medium ? "Generate is unavailable."
                                   : "Select a disc image first";
        tooltip_on_hover(tip, true);
    }
    return enabled && pressed;
}

// "A, B, or C." from the choices, the first one capitalised.
std::string choice_sentence(const std::vector<std::string>& choices) {
    std::string text;
    for (size_t i = 0; i < choices.size(); ++i) {
        // The last choice is joined with ", or " even when there are only two: {"a", "b"} gives
        // "A, or b." and {"a", "b", "c"} gives "A, b, or c."
        if (i > 0) text += i + 1 == choices.size() ? ", or " : ", ";
        text += choices[i];
    }
    // Only a plain a-z first letter is raised; "Generate" stays as it is. An empty list would give
    // just ".", but bios_play_modal puts in at least the cancel choice.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ".";
}

// The two BIOS modals offer only what the product has: "Generate & rebuild…" where it builds the
// game from the player's media, "Use OpenBIOS" where it has the built-in replacement.
struct BiosChoices {
    bool rebuild;
    bool open_bios;
};

BiosChoices bios_choices(LauncherModel* m) { return {m->build_pipeline != 0, launcher_model_open_bios_offered(m)}; }

// Asks what to do about a newly picked BIOS that the current build does not contain. The text and
// the buttons follow the same BiosChoices, so the dialog does not describe a way out that it has
// no button for.
void switch_bios_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!modal_begin("Switch BIOS?", m->bios_confirm_open)) return;
    const BiosChoices can = bios_choices(m);
    std::string text = "This retail BIOS is not compiled into the current build yet.";
    if (can.rebuild)
        text +=
            " Generate & rebuild will emit its BIOS C and rebuild the game binary with your current disc and "
            "toolchain.";
    if (can.open_bios) text += " OpenBIOS switches never need this \xE2\x80\x94 use Use OpenBIOS instead.";
    wrapped(text.c_str(), 420);
    ImGui::Dummy(ImVec2(0, 8));
    // The path shown is the pending one, not the one in the settings. When it is empty, the
    // wording depends on whether OpenBIOS is offered.
    if (m->bios_pending_path[0]) {
        dim(t, "Selected:");
        ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t->text_dim));
        ImGui::TextWrapped("%s", m->bios_pending_path);
        ImGui::PopStyleColor();
    } else {
        dim(t, can.open_bios ? "Selected: OpenBIOS" : "Selected: none");
    }
    warn_line(t, m->bios_message, 6);
    if (can.rebuild) {
        if (generate_button(m)) launcher_model_bios_confirm_accept(m);
        // SameLine stays inside the branch, so when this button is absent the next one starts the
        // row itself instead of being placed beside the text above.
        ImGui::SameLine();
    }
    if (can.open_bios) {
        if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) {
            // The pending switch is cancelled before the new request is made; in the opposite
            // order the cancel could undo what the request had just set up.
            launcher_model_bios_confirm_cancel(m);
            launcher_model_request_bios_path(m, "");
        }
        ImGui::SameLine();
    }
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
    modal_end();
}

// Shown when Play is held up by the BIOS. Unlike the switch dialog it reports the selection in the
// settings, and each button ends in its own launcher_model_bios_play_* call.
void bios_play_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!modal_begin("BIOS not ready to Play", m->bios_play_prompt_open)) return;
    const BiosChoices can = bios_choices(m);
    std::vector<std::string> choices;
    if (can.rebuild) choices.push_back("Generate & rebuild with it (same disc and toolchain)");
    if (can.open_bios) choices.push_back("switch to OpenBIOS to Play without rebuilding");
    // Without a rebuild or OpenBIOS the only remedy is another image, so the sentence becomes
    // "Choose a valid BIOS image in the settings, or cancel and keep the current selection."
    if (!can.rebuild && !can.open_bios) choices.push_back("choose a valid BIOS image in the settings");
    choices.push_back("cancel and keep the current selection");
    // The condition groups as (bios_needs_regen || can.rebuild): either one selects the "not
    // compiled" wording, and the general wording is left for when both are false.
    const char* why = m->bios_needs_regen || can.rebuild ? "The selected retail BIOS is not compiled into this build. "
                                                         : "The selected BIOS cannot be used to Play. ";
    wrapped((why + choice_sentence(choices)).c_str(), 440);
    if (m->settings.bios_path[0]) {
        ImGui::TextUnformatted("Current selection:");
        ImGui::TextWrapped("%s", m->settings.bios_path);
    } else {
        ImGui::TextUnformatted(can.open_bios ? "Current selection: OpenBIOS" : "Current selection: none");
    }
    warn_line(t, m->bios_message, 0);
    if (can.rebuild) {
        if (generate_button(m)) launcher_model_bios_play_generate(m);
        ImGui::SameLine();
    }
    if (can.open_bios) {
        if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
        ImGui::SameLine();
    }
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
    modal_end();
}

// Confirms the long training run before anything starts. The pushed text colours reach wrapped()
// because it draws in the current style, and each is popped before the buttons so that their
// captions keep the normal colour.
void pgo_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!modal_begin("Optimize FMV Playback?", m->pgo_confirm_open)) return;
    wrapped(
        "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
        "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
        "generated C is reused; the setup wizard is not run.",
        460);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t->warn));
    wrapped(
        "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
        "relaunches.",
        460);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t->text_dim));
    wrapped("Each peer may run this independently for rollback netplay. Digests must still match.", 460);
    ImGui::PopStyleColor();
    if (ImGui::Button(tr("Start training"), ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(m);
    modal_end();
}

// Same shape as the training dialog, but for a regenerate and rebuild without training. It has its
// own flag and its own accept and cancel calls, so the two confirmations do not share state.
void fmv_timing_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!modal_begin("Apply FMV Timing Opt?", m->fmv_confirm_open)) return;
    wrapped(
        "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It "
        "does not disable load-delay and does not run PGO training.",
        460);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t->warn));
    wrapped("Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.", 460);
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t->text_dim));
    wrapped("Both peers need the same load_charge_batch setting for matching rollback digests.", 460);
    ImGui::PopStyleColor();
    if (ImGui::Button(tr("Generate & rebuild"), ImVec2(180, 32))) launcher_model_fmv_timing_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(m);
    modal_end();
}

void builtin_picker_modal(const LauncherTheme* t) {
    const bool open = ui_builtin_picker_open_outside_wizard();
    // Must come before modal_begin, because ImGui applies next-window settings to the window that
    // is begun next. A height of 0 leaves the height to the content.
    if (open) ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Appearing);
    // The leading "##" keeps the title bar free of text while the string still serves as the
    // popup's id.
    if (!modal_begin("##builtin_picker_modal", open, ImGuiWindowFlags_NoMove)) return;
    draw_builtin_rom_picker_contents(t, true);
    modal_end();
}

void skip_modal(LauncherModel* m) {
    if (!modal_begin("Skip the launcher on boot?", m->skip_confirm_open)) return;
    // The wrap position grows with the font: at a 16 pixel font it is 16 * 28 = 448. It is counted
    // from the window's left edge, not from the cursor as in wrapped().
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
    // The key that brings the launcher back: the settings INI's where the product keeps its settings
    // there, else the game's own [Launcher] section.
    ImGui::TextUnformatted(m->settings_ini_in_use
                               ? "The launcher will no longer appear - the game boots straight in. Run with "
                                 "\"--launcher\" or set \"SkipLauncher = 0\" in config.ini to bring it back."
                               : "The launcher will no longer appear - the game boots straight in. Run with "
                                 "\"--launcher\" or set \"skip_launcher = 0\" under [Launcher] in config.ini to "
                                 "bring it back.");
    ImGui::PopTextWrapPos();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) launcher_model_skip_cancel(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Skip on Boot"), ImVec2(140, 0))) launcher_model_skip_confirm(m);
    modal_end();
}

// Resetting overwrites several groups of choices at once, so it goes through this confirmation,
// which also names the data that is left alone.
void restore_modal(LauncherModel* m) {
    if (!modal_begin("Restore default settings?", m->restore_confirm_open)) return;
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
    ImGui::TextUnformatted(
        "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, "
        "and save states are not changed.");
    ImGui::PopTextWrapPos();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) launcher_model_cancel_restore_defaults(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 0))) launcher_model_restore_defaults(m);
    modal_end();
}

}  // namespace

// Call this once per frame, also when no flag is set: modal_begin needs the call both to open a
// popup and to close one whose flag has been cleared since the last frame.
void draw_modals(LauncherModel* m, const LauncherTheme* t) {
    switch_bios_modal(m, t);
    bios_play_modal(m, t);
    pgo_modal(m, t);
    fmv_timing_modal(m, t);
    builtin_picker_modal(t);
    skip_modal(m);
    // Asked once, so that the netplay dialogs of a frame all go by the same answer.
    const bool netplay = launcher_netplay_available(m);
    if (netplay) draw_netplay_player_modal(m, t);
    if (netplay) network_settings_modal(m, t);
    if (netplay) draw_netplay_host_modal(m, t);
    if (netplay) join_lobby_modal(m, t);
    if (netplay) join_direct_modal(m, t);
    if (netplay) draw_netplay_automatch_modal(m, t);
    // Not tied to netplay being available: the ignore and block list is read through
    // recomp_moderation_* functions and needs no transport.
    moderation_modal(m, t);
    if (netplay) draw_netplay_report_modal(m, t);
    restore_modal(m);
}

void draw_mods_view(LauncherModel* m, const LauncherTheme* t) {
    bool patch = false;
    // The ROM patch does not depend on the mod callbacks, so it is drawn before the check that
    // ends the view when there are none.
    if (m->rom_patch_offered) {
        draw_rom_patch(m, t);
        patch = true;
    }
    const RecompLauncherCModCallbacks* mods = m->mods;
    if (!mods) return;
    if (patch) ImGui::Dummy(ImVec2(0, 8));
    // The count and the accessor are used as a pair; if either is missing, the whole problem
    // section is left out.
    if (mods->load_problem_count && mods->load_problem_at) {
        const int n = mods->load_problem_count(mods->user_data);
        if (n > 0) {
            char head[96];
            std::snprintf(head, sizeof head,
                          n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded", n);
            // The text doubles as the header's ImGui id, so a changed count makes it a new header
            // that starts open again.
            if (ImGui::CollapsingHeader(head, ImGuiTreeNodeFlags_DefaultOpen)) {
                dim(t, "These are not installed. Fix the manifest and restart, or run: tandemod validate <path>");
                for (int i = 0; i < n; ++i) {
                    // Cleared for each entry, so a resource the callback leaves unset reads as
                    // empty and its line is skipped.
                    RecompLauncherCModDiagnostic d{};
                    if (!mods->load_problem_at(mods->user_data, i, &d)) continue;
                    ImGui::TextColored(theme_color(t->warn), "%s", d.message);
                    if (d.resource[0]) ImGui::TextWrapped("%s", d.resource);
                }
            }
            ImGui::Separator();
        }
    }
    // The Features tab needs all five callbacks, those that read features as well as those that
    // change them. With any one missing the view falls back to packages alone.
    const bool features = mods->feature_count && mods->feature_at && mods->feature_option_at &&
                          mods->set_feature_enabled && mods->set_feature_option;
    if (features) {
        if (ImGui::RadioButton(tr("Features"), m->mods_tab == 0)) m->mods_tab = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(tr("Installed packages"), m->mods_tab == 1)) m->mods_tab = 1;
        if (m->mods_tab == 0) {
            draw_mod_features(m, t);
        } else {
            draw_mod_packages(m, t);
        }
    } else {
        // Keeps the stored tab in step with what is drawn; a leftover 0 would name a tab that is
        // not on offer.
        m->mods_tab = 1;
        draw_mod_packages(m, t);
    }
}
