/*
 * Draws clickable links and hands their addresses to a replaceable opener function. A click passes
 * through launcher_open_url, which checks the address again before calling the opener, so a
 * replacement opener gets the same filtering. The default opener starts a child process and
 * reports only whether it could be started, not whether a page was shown.
 */
#include "launcher/netplay/url_link.h"

#include <imgui.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <thread>

extern char** environ;

namespace {

bool spawn_xdg_open(const char* url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Gives the child an empty standard input instead of the launcher's own.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // The opener hands the address on and ends; reap it off the GUI thread.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// Never null, because the setter puts the default back for a null argument; launcher_open_url
// calls it unchecked.
LauncherUrlOpener g_opener = spawn_xdg_open;

}  // namespace

bool launcher_url_openable(const char* url) {
    if (!url) return false;
    bool scheme = strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
    if (!scheme) return false;
    // Read as unsigned so that UTF-8 bytes from 0x80 up pass; as signed chars they would be
    // negative and count as control characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
        if (*p < 0x20 || *p == 0x7F) return false;
    return true;
}

bool launcher_open_url(const char* url) { return launcher_url_openable(url) && g_opener(url); }

void launcher_set_url_opener(LauncherUrlOpener opener) { g_opener = opener ? opener : spawn_xdg_open; }

bool launcher_text_link(const char* text, const char* url, const ImVec4& colour) {
    if (!launcher_url_openable(url)) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
        return false;
    }
    ImGui::PushID(url);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    // These queries describe the last submitted item, so no other widget may come between the text
    // and them.
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    bool hovered = ImGui::IsItemHovered();
    bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y - 1), ImVec2(max.x, max.y - 1), ImGui::GetColorU32(colour),
                                        1.0f);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    ImGui::PopID();
    return clicked && launcher_open_url(url);
}
