/*
 * Ties an ImGui modal popup to a flag the caller holds, which is checked again each time
 * modal_begin runs.
 */
#include "launcher/gui/modal_frame.h"

#include <imgui.h>

bool modal_begin(const char* title, bool want_open, int window_flags) {
    if (want_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (want_open) {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                                ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | window_flags)) return false;
    // CloseCurrentPopup acts on the popup being drawn, so a cleared flag is handled after the
    // begin. EndPopup is paired here because a caller that gets false must not call modal_end.
    if (!want_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void modal_end() { ImGui::EndPopup(); }
