/*
 * Drawing helpers shared by the launcher's views, from headings, marks and buttons to child
 * windows that take the height of their content. Painted widgets reserve their room with an
 * ordinary ImGui item and draw through the window's draw list, so they need an open window.
 * Colours come from g_th, or from the neutral palette while it is null, unless a theme is passed
 * in. Tooltip timing and child heights are kept between frames in statics. Apart from the drawing,
 * asset turns relative resource paths into paths below the program folder.
 */
#include "launcher/gui/widgets.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "launcher/model/remembered_paths.h"

const LauncherTheme* g_th = nullptr;

namespace {

const LauncherTheme& theme_in_use() {
    static const LauncherTheme s_fallback = launcher_theme_for_system(nullptr);
    return g_th ? *g_th : s_fallback;
}

// Copies at most out_size - 1 bytes of text into out, ending on a whole UTF-8 character.
void copy_cut(const char* text, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    const size_t n = utf8_cut(text, std::min(std::strlen(text), out_size - 1));
    std::memcpy(out, text, n);
    out[n] = '\0';
}

std::string slashes(const char* text) {
    std::string s = text ? text : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace

// Moves n back to the start of the character it would split. It reads text[n], so n must not
// exceed the length. In a text of one two-byte character, n = 1 lands on its second byte and
// becomes 0, while n = 2 meets the terminator and stays.
size_t utf8_cut(const char* text, size_t n) {
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::string asset(const char* path) {
    std::string p = slashes(path);
    const bool drive = p.size() >= 3 && std::isalpha(uint8_t(p[0])) && p[1] == ':' && p[2] == '/';
    if (!p.empty() && (p[0] == '/' || drive)) return p;
    std::string b;
    if (lm_program_folder_chosen()) {
        b = slashes(lm_program_folder());
        // The path stays relative here, since joining it to an empty folder would put "/" in front
        // and make it absolute.
        if (b.empty()) return p;
    } else {
        char* base = SDL_GetBasePath();
        if (!base) return p;
        b = slashes(base);
        SDL_free(base);
    }
    if (b.empty() || b.back() != '/') b += '/';
    return b + p;
}

void eyebrow_tracked(const char* text) {
    const LauncherTheme& t = theme_in_use();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    const ImU32 col = theme_color_u32(t.highlight);
    dl->AddRectFilled(ImVec2(at.x, at.y + 0.12f * h), ImVec2(at.x + 3.0f, at.y + 0.9f * h), col, 1.5f);
    float x = at.x + 10.0f;
    // Draws one character at a time to get the extra 2.2 spacing, each step taking a lead byte
    // with its continuation bytes.
    for (const char* c = text ? text : ""; *c;) {
        const char* next = c + 1;
        while ((uint8_t(*next) & 0xC0) == 0x80) ++next;
        dl->AddText(ImVec2(x, at.y), col, c, next);
        x += ImGui::CalcTextSize(c, next).x + 2.2f;
        c = next;
    }
    // Text put straight on the draw list is not seen by ImGui's logging, so it is logged by hand.
    ImGui::LogText("%s\n", text ? text : "");
    ImGui::Dummy(ImVec2(x - at.x, h));
    ImGui::Spacing();
}

void state_mark(bool ok, const LauncherTheme* theme) {
    const LauncherTheme& t = theme ? *theme : theme_in_use();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    if (ok) {
        const ImU32 c = theme_color_u32(t.ok);
        const ImVec2 pts[3] = {ImVec2(p.x + 0.16f * h, p.y + 0.5f * h), ImVec2(p.x + 0.4f * h, p.y + 0.76f * h),
                               ImVec2(p.x + 0.84f * h, p.y + 0.24f * h)};
        dl->AddPolyline(pts, 3, c, 0, 2.0f);
    } else {
        const ImU32 c = theme_color_u32(t.warn);
        const float x0 = p.x + 0.22f * h, y0 = p.y + 0.26f * h, x1 = p.x + 0.78f * h, y1 = p.y + 0.74f * h;
        dl->AddLine(ImVec2(x0, y0), ImVec2(x1, y1), c, 2.0f);
        dl->AddLine(ImVec2(x0, y1), ImVec2(x1, y0), c, 2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

// InvisibleButton supplies input and ID, and the look is painted on top. size must be positive:
// ImGui rejects zero, and the label is centred from size itself.
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool primary) {
    const LauncherTheme& t = theme_in_use();
    const float r = t.rounding_frame;
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton(id, size);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused() && !ImGui::GetCurrentContext()->NavDisableHighlight;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Through the style's alpha, which a disabled button has lowered: it must look disabled.
    auto col = [](const float(&c)[4], float alpha = 1.0f) { return ImGui::GetColorU32(theme_color(c, alpha)); };

    // The glow says "press me": a disabled button has none.
    const float s = !enabled ? 0.0f : hovered ? 0.16f : 0.1f;
    // Six layers from 12 out to 2 out, with alpha rising from s / 6 to s. As they overlap, the
    // glow is strongest at the edge of the button.
    for (int n = 6; n >= 1 && s > 0.0f; --n) {
        const float g = 2.0f * float(n);
        dl->AddRectFilled(ImVec2(a.x - g, a.y - g), ImVec2(b.x + g, b.y + g), col(t.accent, float(7 - n) * s / 6.0f),
                          r + g);
    }
    dl->AddRectFilled(a, b, col(t.accent_dim), r);
    dl->PushClipRect(a, b, true);
    dl->AddRectFilledMultiColor(a, b, col(t.accent), col(t.accent), col(t.accent_dim), col(t.accent_dim));
    dl->PopClipRect();
    dl->AddRect(a, b, col(t.accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
    if (focused) {
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), col(t.focus), r + 2, 0, t.focus_width);
    }

    const ImVec2 ts = ImGui::CalcTextSize(label, nullptr, true);
    const float tri_w = primary ? 11.0f : 0.0f, tri_gap = primary ? 10.0f : 0.0f;
    const float total = tri_w + tri_gap + ts.x;
    // Triangle, gap and label are centred as one: a width of 200 and a text of 79 give 11 + 10 +
    // 79 = 100, so x starts 50 in.
    float x = a.x + (size.x - total) * 0.5f;
    const float cy = a.y + size.y * 0.5f;
    const ImU32 on = col(t.on_accent);
    if (primary) {
        const float half = 0.55f * 11.0f;
        dl->AddTriangleFilled(ImVec2(x, cy - half), ImVec2(x, cy + half), ImVec2(x + tri_w, cy), on);
        x += tri_w + tri_gap;
    }
    const char* end = ImGui::FindRenderedTextEnd(label);
    dl->AddText(ImVec2(x, cy - ts.y * 0.5f), on, label, end);
    ImGui::LogText("[%.*s]\n", int(end - label), label);
    // Ends after the painting, because GetColorU32 reads the alpha that BeginDisabled lowered.
    if (!enabled) ImGui::EndDisabled();
    return enabled && pressed;
}

// Keeps the end of the text, which in a path is the file name. Each pass drops one more character
// from the front, so the first candidate that fits is the longest.
void elide_left(const char* text, float width, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    const char* src = text ? text : "";
    if (ImGui::CalcTextSize(src).x <= width) {
        copy_cut(src, out, out_size);
        return;
    }
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const size_t len = std::strlen(src);
    char candidate[320];
    for (size_t start = 1; start < len; ++start) {
        if ((uint8_t(src[start]) & 0xC0) == 0x80) continue;  // never start inside a character
        std::strcpy(candidate, kEllipsis);
        const size_t room = sizeof candidate - 1 - (sizeof kEllipsis - 1);
        const size_t n = utf8_cut(src + start, std::min(len - start, room));
        std::memcpy(candidate + sizeof kEllipsis - 1, src + start, n);
        candidate[sizeof kEllipsis - 1 + n] = '\0';
        if (ImGui::CalcTextSize(candidate).x <= width) {
            copy_cut(candidate, out, out_size);
            return;
        }
    }
    copy_cut(kEllipsis, out, out_size);
}

void image_fit(const LauncherTexture& texture, float max_width, float max_height) {
    if (texture.id == 0 || texture.width <= 0 || texture.height <= 0) {
        ImGui::Dummy(ImVec2(max_width, max_height));
        return;
    }
    // The smaller ratio keeps the proportions: 100 by 50 in a box of 240 by 20 gives min(2.4, 0.4)
    // and so 40 by 20. Small pictures are enlarged.
    const float scale = std::min(max_width / float(texture.width), max_height / float(texture.height));
    ImGui::Image(ImTextureID(uintptr_t(texture.id)),
                 ImVec2(float(texture.width) * scale, float(texture.height) * scale), ImVec2(0, 0), ImVec2(1, 1));
}

bool text_link(const char* label) {
    const LauncherTheme& t = theme_in_use();
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t.highlight));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const bool hovered = ImGui::IsItemHovered();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y - 1), ImVec2(b.x, b.y - 1),
                                        theme_color_u32(t.highlight, hovered ? 1.0f : 0.6f), 1.0f);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Text has no ID, so this reacts to the press over the rectangle, not the release, and
    // keyboard navigation cannot reach it.
    return ImGui::IsItemClicked(ImGuiMouseButton_Left);
}

void tooltip_on_hover(const char* text, bool at_once) {
    static ImGuiID s_item = 0;
    static double s_since = 0;
    const ImVec2 a = ImGui::GetItemRectMin();
    // Text items have no ID, so the corner position is mixed into the key; an item that moves
    // starts its wait again.
    const ImGuiID key = ImGui::GetID(&a) ^ ImHashData(&a, sizeof a);
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        // Only the item being timed may clear the timer; this branch also runs for other,
        // unhovered items in the same frame.
        if (s_item == key) s_item = 0;
        return;
    }
    const double now = ImGui::GetTime();
    if (s_item != key) {
        s_item = key;
        s_since = now;
    }
    if (at_once || now - s_since >= 0.5) ImGui::SetTooltip("%s", text);
}

namespace {
// Heights last between frames; the stack tells end_child_fit which child it closes, also when
// children are nested.
std::unordered_map<ImGuiID, float> s_child_heights;
std::vector<ImGuiID> s_child_stack;
}  // namespace

bool begin_child_fit(const char* id, float width, bool border, int window_flags) {
    const ImGuiID key = ImGui::GetID(id);
    auto it = s_child_heights.find(key);
    // Before the first measurement the child takes the room that is left, so nothing is clipped.
    const float h = it != s_child_heights.end() ? it->second : std::max(ImGui::GetContentRegionAvail().y, 1.0f);
    s_child_stack.push_back(key);
    return ImGui::BeginChild(id, ImVec2(width, h), border, window_flags | ImGuiWindowFlags_NoScrollbar);
}

void end_child_fit() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Screen positions turned into a height: a window at 100 with content down to 300, no scroll
    // and padding 24 needs 224. begin_child_fit uses it from the next frame on, so a change of
    // content shows one frame late.
    const float content = w->DC.CursorMaxPos.y - w->Pos.y + w->Scroll.y + w->WindowPadding.y;
    if (!s_child_stack.empty()) {
        s_child_heights[s_child_stack.back()] = std::max(content, 1.0f);
        s_child_stack.pop_back();
    }
    ImGui::EndChild();
}
