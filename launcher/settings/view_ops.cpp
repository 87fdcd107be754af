// The view switch and the two confirmations of the settings pages (restore defaults, skip the
// launcher on boot).

#include <algorithm>
#include <iterator>

#include "launcher/model/model_ops.h"
#include "launcher/settings/value_steps.h"

namespace {

constexpr unsigned kViewNetplayBrowser = 3;
// Highest view number launcher_model_set_view accepts; 10 and above leave the current view in
// place instead of being clamped.
constexpr unsigned kLastView = 9;

}  // namespace

void launcher_model_set_view(LauncherModel* m, unsigned view) {
    if (!m || view > kLastView) return;
    // The lobby browser lists the lobbies again the next time it is entered.
    if (unsigned(m->view) == kViewNetplayBrowser && view != kViewNetplayBrowser) m->np_browser_listing = 0;
    m->view = int32_t(view);
}

void launcher_model_open_config(LauncherModel* m, int player) {
    if (!m) return;
    m->view = 2;
    m->selected_player = std::clamp(player, 0, 7);
}

const char* launcher_view_name(unsigned index) {
    static const char* const kNames[] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                         "Mods",      "Assist Tools", "Credits",    "Lobby"};
    // The table holds eight names, so index 7 gives "Lobby" and 8 gives "?".
    return index < std::size(kNames) ? kNames[index] : "?";
}

bool launcher_model_can_restore_defaults(LauncherModel* m) { return m && m->has_defaults; }

// Only opens the question. The settings stay untouched until launcher_model_restore_defaults runs.
void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m && m->has_defaults) m->restore_confirm_open = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->restore_confirm_open = 0;
}

void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->has_defaults) return;
    RecompLauncherCSettings& s = m->settings;
    // The whole struct is replaced, including paths and player sources. The product's defaults may
    // hold values the settings pages don't offer, so the checks must follow the copy: a depth of
    // 120 becomes 50, an interval of 10 becomes 15 and a run-ahead of 9 becomes 4.
    s = m->defaults;
    if (!launcher_settings::in_list(launcher_settings::kRewindDepths, s.rewind_depth)) s.rewind_depth = 50;
    if (!launcher_settings::in_list(launcher_settings::kRewindIntervals, s.rewind_interval)) s.rewind_interval = 15;
    s.run_ahead = std::clamp(s.run_ahead, 0, 4);
    m->restore_confirm_open = 0;
}

void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    // Switching the skip off takes effect at once; switching it on waits for
    // launcher_model_skip_confirm, since the launcher would no longer appear on boot.
    if (m->settings.skip_launcher) {
        m->settings.skip_launcher = 0;
    } else {
        m->skip_confirm_open = 1;
    }
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    // Nothing needs undoing, because the request left `skip_launcher` at 0.
    if (m) m->skip_confirm_open = 0;
}
