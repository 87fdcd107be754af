// The first-run setup wizard ("First-run setup"): its toolchain page, then the media page of
// setup_media_page.cpp (BIOS, game image and prepare steps); and the "Setup progress" modal shown
// while a setup job runs.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/gui/panels/panel_rows.h"
#include "launcher/gui/panels/panels.h"
#include "launcher/gui/panels/setup_media_page.h"
#include "launcher/gui/panels/setup_rows.h"

using namespace panel_rows;
using namespace setup_rows;

namespace {

// Draws the setup popups from the state in LauncherModel, once per call. draw_setup_wizard_modal
// first polls the job; while one runs it shows only the progress modal, otherwise the wizard popup
// with the built-in picker, the toolchain page or the media page inside. A page returns true when
// the popup should close, and if a job is then running the progress modal opens in the same frame.
// Moving between pages is done through toolchain_step_done, which the media page's Back button
// clears.
constexpr const char* kWizardPopup = "First-run setup";
// Both names serve as window title and as popup ID, so opening, testing and beginning a popup have
// to use the same constant at the same ID level.
constexpr const char* kProgressPopup = "Setup progress";
constexpr const char* kToolchainRepoUrl = "https://github.com/Quorvane/zeplind-toolchains";
constexpr const char* kToolchainReleasesUrl = "https://github.com/Quorvane/zeplind-toolchains/releases";

// Both flags are needed: a picker opened from elsewhere in the launcher must not take over the
// wizard's contents.
bool builtin_picker_in_wizard() { return g_picker.open && g_picker.in_wizard; }

// True when the page started a job this frame (the popup then closes at once).
bool draw_toolchain_page(LauncherModel* m, const LauncherTheme& theme) {
    // Skipping sets the page back to its plain install wording. With no toolchain present there is
    // nothing to update, so that wording is used as well.
    bool update = m->toolchain_present && m->toolchain_update_available && !m->toolchain_update_skipped;
    page_title(theme, update ? "Toolchain update" : "Build tools");
    explain(theme, update ? format_n(512,
                                     "%s found a newer portable cmake/clang pack. Update now (recommended), keep "
                                     "your current install for this session, or install from an offline zip.",
                                     game_title(m))
                                .c_str()
                          : format_n(512,
                                     "%s builds game sources on your machine. Install the portable cmake/clang "
                                     "pack (cmake-clang-v1), or provide a matching zip for offline setup.",
                                     game_title(m))
                                .c_str());
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::TextUnformatted("1. Portable toolchain");
    explain(theme,
            "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
            "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
            "asset from the repo below).");
    // Shown for an update or when either version is known. A missing one appears as a dash, so a
    // first install can list the latest version alone.
    if (update || m->toolchain_installed_version[0] || m->toolchain_latest_version[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        std::string versions = format_n(160, "Installed: %s   Latest: %s",
                                        m->toolchain_installed_version[0] ? m->toolchain_installed_version : "—",
                                        m->toolchain_latest_version[0] ? m->toolchain_latest_version : "—");
        text_colored(update ? theme.warn : theme.ok, versions.c_str());
    }
    ImGui::Dummy(ImVec2(0, 4));
    text_colored(theme.text_dim, "Source / manual download:");
    ImGui::SameLine();
    link_to("Quorvane/zeplind-toolchains", kToolchainRepoUrl);
    ImGui::Dummy(ImVec2(0, 6));
    // The checkbox needs a bool to edit, so the setting is copied here and written back only on a
    // change. Turning the download on also drops an earlier error.
    bool download = m->toolchain_autodownload != 0;
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                        &download)) {
        m->toolchain_autodownload = download;
        if (download) m->error_text[0] = '\0';
    }
    // Reads the setting after the checkbox may have changed it, so the zip row appears or
    // disappears in the frame of the click.
    if (!m->toolchain_autodownload) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextUnformatted("Toolchain zip");
        explain(theme, "Select a cmake-clang-v1-*.zip from Quorvane/zeplind-toolchains releases.");
        link_to("Open zeplind-toolchains releases", kToolchainReleasesUrl);
        ImGui::Dummy(ImVec2(0, 4));
        // "OK" here means only that a path has been chosen, not that the zip has been examined.
        status_path_row(theme, m->toolchain_zip_path[0] != '\0', m->toolchain_zip_path, "(none selected)", 320);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (ImGui::Button("Browse zip…##tc", ImVec2(128, 32))) {
            PickRequest request;
            request.title = "Select cmake-clang-v1 toolchain zip";
            request.filters = {"*.zip"};
            request.filter_desc = "Toolchain zip archives";
            request.start_path = m->toolchain_zip_path;
            request.in_wizard = true;
            // Can run after this page has returned, so the model must outlive the picker. A null
            // path keeps the earlier zip and its error; a new one replaces the path and clears the
            // error.
            request.on_pick = [m](const char* path) {
                if (!path) return;
                launcher_copy_text(m->toolchain_zip_path, path);
                m->error_text[0] = '\0';
            };
            ui_pick(m, std::move(request));
        }
        ImGui::PopStyleVar();
    }
    draw_messages(m, theme);
    bool can_advance = launcher_model_can_advance_toolchain(m);
    ImGui::BeginDisabled(!can_advance);
    bool started = false;
    if (ImGui::Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34))) {
        launcher_model_start_ensure_toolchain(m);
        // Taken from the model after the start call, so a start that leaves no job running keeps
        // the page open and its error visible.
        started = m->job_running;
    }
    ImGui::EndDisabled();
    if (!can_advance) tooltip_on_hover("Enable automatic download or select a toolchain zip");
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
        tooltip_on_hover("Keep the installed toolchain for this session.");
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Quit"), ImVec2(100, 34))) m->exit_code = kLauncherExitQuit;
    return started;
}

// Fits the progress text into two lines: the longest prefix (never inside a UTF-8 character)
// that, with "…" appended, wraps to no more than `max_h`.
std::string fit_two_lines(const char* text, float wrap_w, float max_h) {
    // The copy into 260 bytes ends on a whole character too.
    std::string s(text, utf8_cut(text, std::min<size_t>(std::strlen(text), 259)));
    // Measures with the same wrap width that the text is drawn with; a different width would break
    // the lines elsewhere and make the limit meaningless.
    auto height = [&](const std::string& t) { return ImGui::CalcTextSize(t.c_str(), nullptr, false, wrap_w).y; };
    if (height(s) <= max_h) return s;
    size_t lo = 0, hi = s.size();
    while (lo < hi) {
        // Halves the range of prefix lengths, where lo is known to fit. Rounding up keeps two
        // neighbouring values from repeating forever. With 100 ASCII bytes of which 60 fit, mid
        // runs 50, 75, 62, 56, 59, 60, 61 and lo ends at 60.
        size_t mid = utf8_cut(s.c_str(), (lo + hi + 1) / 2);
        // Cutting back to a character boundary can bring mid down to lo, where no progress is
        // possible; without this exit the loop would not end.
        if (mid <= lo) break;
        if (height(s.substr(0, mid) + "…") <= max_h) lo = mid;
        else hi = mid - 1;
    }
    return s.substr(0, utf8_cut(s.c_str(), lo)) + "…";
}

// Applies to the next window begun, so it has to come before that Begin. The pivot of 0.5 puts the
// window's middle on the viewport's centre, and repeating it on each frame keeps the window
// centred as its height changes.
void centre_next_window() {
    ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

}  // namespace

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& theme) {
    // Opens the popup only if it isn't open yet, which allows calling this on each frame of a job.
    if (!ImGui::IsPopupOpen(kProgressPopup)) ImGui::OpenPopup(kProgressPopup);
    centre_next_window();
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    // A height of 0 fits the height to the content on every frame; the width stays 480.
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
    if (ImGui::BeginPopupModal(kProgressPopup, nullptr, flags)) {
        // The job's own title comes first, then the model's setup title, then a fixed word.
        // job_title is an array, while setup_title can be null and needs the null-aware test.
        const char* title = m->job_title[0] ? m->job_title : nonempty(m->setup_title) ? m->setup_title : "Setup";
        text_colored(theme.accent, title);
        text_wrapped_colored(
            theme.text_dim,
            format_n(320, "Please wait — %s is working. Do not close this window.", game_title(m)).c_str());
        ImGui::Dummy(ImVec2(0, 14));
        const char* message = m->job_status[0] ? m->job_status : "Working…";
        float line_h = ImGui::GetTextLineHeight();
        // Room for two lines plus one pixel of slack for the comparison. With 13 pixel lines the
        // limit is 27: two lines take 26 and fit, three take 39 and don't.
        float area_h = 2 * line_h + 1;
        float wrap_w = ImGui::GetContentRegionAvail().x;
        std::string shown = fit_two_lines(message, wrap_w, area_h);
        // Tests the full message and not the shortened one, so a warning cut off by the ellipsis
        // still gets its colour. The comparisons are case-sensitive, hence the two spellings.
        bool warning = std::strncmp(message, "WARNING", 7) == 0 || std::strstr(message, "Do not close") ||
                       std::strstr(message, "DO NOT");
        float y = ImGui::GetCursorPosY();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_w);
        text_colored(warning ? theme.warn : theme.accent, shown.c_str());
        ImGui::PopTextWrapPos();
        // Moves to the end of the two-line area however many lines were drawn, so the bar does not
        // jump when the message changes length.
        ImGui::SetCursorPosY(y + area_h);
        ImGui::Dummy(ImVec2(0, 8));
        // A negative progress means the amount is unknown, and the spinner value moves the bar
        // instead.
        float fraction = m->job_progress >= 0 ? m->job_progress : m->job_spinner;
        ImGui::ProgressBar(fraction, ImVec2(-1, 14), "");
        if (m->error_text[0]) {
            ImGui::Dummy(ImVec2(0, 8));
            text_wrapped_colored(theme.warn, m->error_text);
        }
        ImGui::EndPopup();
    }
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* theme_ptr) {
    // Draws nothing without a build pipeline, or when neither the wizard nor a job is active. A
    // running job is enough by itself, so its progress shows even with the wizard closed.
    if (!m || !theme_ptr || !m->build_pipeline || !(m->setup_open || m->job_running)) return;
    const LauncherTheme& theme = *theme_ptr;
    // Comes before job_running is read, so that the choice between progress and wizard uses the
    // state the poll leaves behind.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, theme);
        return;
    }
    bool browser = builtin_picker_in_wizard();
    centre_next_window();
    ImGui::SetNextWindowSize(ImVec2(browser ? 720.0f : 640.0f, 0));
    // The height follows the content but stops at 92% of the viewport, about 993 pixels on a 1080
    // pixel screen, so a long page still fits.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, 0.92f * ImGui::GetMainViewport()->Size.y));
    // setup_open is tested again because a job alone may have passed the first check and ended
    // during the poll; the wizard must not open then.
    if (!ImGui::IsPopupOpen(kWizardPopup) && m->setup_open) ImGui::OpenPopup(kWizardPopup);
    if (!ImGui::BeginPopupModal(kWizardPopup, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) return;
    ImGui::PushTextWrapPos(0.0f);
    bool close = false;
    // The picker takes the page's place inside the same popup. No page runs in that frame, so
    // close stays false and the popup remains for the page to return to.
    if (browser) draw_builtin_rom_picker_contents(&theme, false);
    else if (m->toolchain_step && m->toolchain_step_done == 0) close = draw_toolchain_page(m, theme);
    else close = draw_setup_media_page(m, theme);
    ImGui::PopTextWrapPos();
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // Runs after EndPopup so that the progress popup opens at the same level as on later frames
    // and not nested in the wizard. Doing it now avoids a frame with neither popup.
    if (close && m->job_running) draw_setup_progress_modal(m, theme);
}
