// The dashboard's "identity" panel: the console nickname other players see online.

#include <imgui.h>

#include "launcher/automation/automation.h"
#include "launcher/gui/panels.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/netplay/np_draw.h"

// A null model counts as not offered, so this can be asked before a model exists.
bool avail_identity(const LauncherModel* m) { return m && m->identity_offered; }

void panel_identity_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    begin_child_fit("identity", 0, true);
    eyebrow_tracked(launcher_i18n_text("ONLINE"));
    ImGui::TextUnformatted(launcher_i18n_text("Player name"));
    ImGui::SetNextItemWidth(-1);
    // Edits the settings buffer in place. The sizeof is the limit for typing, so console_nickname
    // has to remain an array; with a pointer it would measure the pointer.
    ImGui::InputTextWithHint("##identity_name", launcher_i18n_text("console default"), m->settings.console_nickname,
                             sizeof m->settings.console_nickname);
    // Refers to the item drawn last, so nothing may be drawn between the input field and this
    // test.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s",
                          "The name other players see online (the console nickname). Leave empty for the default.");
    if (m->identity_note && *m->identity_note) {
        ImGui::Dummy(ImVec2(0, 4));
        np_text_wrapped(t->text_dim, m->identity_note);
    }
    end_child_fit();
}
