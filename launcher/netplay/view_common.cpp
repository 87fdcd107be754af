/*
 * Draws a combo box that writes the picked index straight into the model's settings, and draws
 * nothing when there are fewer than two views to choose from.
 */
#include "launcher/netplay/view_common.h"

#include <imgui.h>

#include "launcher/model/model.h"

void np_display_choice(LauncherModel* m) {
    if (!m || !m->netplay_view_labels || m->netplay_view_label_count <= 1) return;
    int count = m->netplay_view_label_count;
    int& choice = m->settings.netplay_view;
    // A saved index outside the current list shows an empty preview and is kept until the user
    // picks an entry.
    const char* preview =
        choice >= 0 && choice < count && m->netplay_view_labels[choice] ? m->netplay_view_labels[choice] : "";
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("Your display##netplay_view", preview)) {
        for (int i = 0; i < count; ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(m->netplay_view_labels[i] ? m->netplay_view_labels[i] : "", i == choice)) choice = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Only changes your view. Other players can use a different size.");
    ImGui::Spacing();
}
