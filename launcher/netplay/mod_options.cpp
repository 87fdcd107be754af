/*
 * Draws one ImGui row for a mod option and turns a finished edit into value text in the caller's
 * buffer. draw_mod_option_row picks the drawing function by type, and that function writes the
 * buffer just when it returns true. Bool and choice rows rebuild what they show from the option in
 * every frame. Text and integer rows keep unfinished edits in function statics keyed by ImGui id,
 * so the caller's id scope must be stable and distinct for each option. The integer row reads its
 * number through parse and clamp, and passes a finished one through mod_integer_finish before
 * writing it.
 */
#include "launcher/netplay/mod_options.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

constexpr float kControlX = 260.0f;
constexpr float kControlWidth = 230.0f;

// Texts are cut to 127 bytes.
void copy_value(char* buffer, const char* text) {
    // An option's value field can hold 255 characters, so a 200-character value arrives as its
    // first 127, with the terminator at index 127. The buffer must have room for kModValueSize
    // bytes.
    size_t n = strnlen(text, kModValueSize - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// The width applies to the next item only, so the control has to be the first item drawn after
// this call.
void label_and_place(const RecompLauncherCModOption& option) {
    ImGui::TextUnformatted(option.label);
    ImGui::SameLine(kControlX);
    ImGui::SetNextItemWidth(kControlWidth);
}

// Tests the item drawn last, so call it directly after the control. The hover flag lets a
// disabled, read-only row still explain itself.
void description_tooltip(const RecompLauncherCModOption& option) {
    if (!option.description[0] || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextUnformatted(option.description);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// State of one integer field between frames. text is the option text that value was read from;
// seen marks a used entry, because a new entry's empty text would otherwise equal an empty option
// value and leave 0 in place of min.
struct IntegerEdit {
    int64_t value = 0;
    std::string text;
    bool seen = false;
};

}  // namespace

// The test against min comes last so that min wins: with min 10 and max 5, the value 7 becomes 5
// and then 10.
int64_t mod_integer_clamp(const RecompLauncherCModOption& option, int64_t value) {
    if (value > option.max) value = option.max;
    if (value < option.min) value = option.min;
    return value;
}

int64_t mod_integer_parse(const RecompLauncherCModOption& option) {
    const char* text = option.value;
    if (!text[0]) return option.min;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look out of range.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    // Text such as "12abc" or a number beyond 64 bits falls back to min instead of being used in
    // part. The result is not clamped yet; callers do that.
    if (errno == ERANGE || end == text || *end != '\0') return option.min;
    return v;
}

int64_t mod_integer_finish(const RecompLauncherCModOption& option, int64_t value) {
    int64_t step = option.step > 0 ? option.step : 1;
    value = mod_integer_clamp(option, value);
    // After the clamp the value is not below min, so the offset is not negative. Unsigned
    // arithmetic holds it even when min is INT64_MIN and the value INT64_MAX. With min 1, max 10
    // and step 4, the value 8 has offset 7, remainder 3, and becomes 5; 10 becomes 9, so max is
    // reached only when it lies on the grid.
    uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(option.min);
    return static_cast<int64_t>(static_cast<uint64_t>(value) - offset % static_cast<uint64_t>(step));
}

bool draw_mod_bool_option(const RecompLauncherCModOption& option, char* buffer) {
    // Only the exact text "true" is on. The box is set from the option in each frame, so a change
    // the caller does not store disappears in the next one.
    bool checked = std::strcmp(option.value, "true") == 0;
    bool changed = ImGui::Checkbox(option.label, &checked);
    description_tooltip(option);
    if (changed) copy_value(buffer, checked ? "true" : "false");
    return changed;
}

bool draw_mod_choice_option(const RecompLauncherCModOption& option, char* buffer, const ModChoiceFetch& fetch) {
    // The closed combo needs its text before BeginCombo, so the choices are searched first. If
    // none matches, the raw value is shown; a match without a label shows its value.
    std::string closed = option.value;
    RecompLauncherCModChoice choice;
    for (int i = 0; fetch && i < option.choice_count; ++i) {
        // Cleared before each fetch so that no text of the previous choice remains in fields the
        // fetch leaves alone.
        std::memset(&choice, 0, sizeof choice);
        if (!fetch(i, &choice)) continue;
        if (std::strcmp(choice.value, option.value) == 0) {
            closed = choice.label[0] ? choice.label : choice.value;
            break;
        }
    }
    label_and_place(option);
    bool chosen = false;
    if (ImGui::BeginCombo("##choice", closed.c_str())) {
        for (int i = 0; fetch && i < option.choice_count; ++i) {
            std::memset(&choice, 0, sizeof choice);
            if (!fetch(i, &choice)) continue;
            bool selected = std::strcmp(choice.value, option.value) == 0;
            ImGui::PushID(i);
            // Clicking the choice that is already selected also reports a change.
            if (ImGui::Selectable(choice.label, selected)) {
                copy_value(buffer, choice.value);
                chosen = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    description_tooltip(option);
    return chosen;
}

bool draw_mod_text_option(const RecompLauncherCModOption& option, char* buffer) {
    static ImGuiID owner = 0;
    static char edit[kModValueSize];
    label_and_place(option);
    ImGuiID id = ImGui::GetID("##text");
    // The row that owns the static buffer edits there. Other rows show a fresh copy of their
    // option's value, so a value changed elsewhere appears at once.
    bool owned = owner == id;
    char shown[kModValueSize];
    copy_value(shown, option.value);
    ImGui::InputText("##text", owned ? edit : shown, kModValueSize);
    bool active = ImGui::IsItemActive();
    bool finished = owned && ImGui::IsItemDeactivatedAfterEdit();
    description_tooltip(option);
    if (!owned && active) {
        owner = id;
        copy_value(edit, option.value);
    } else if (owned && !active) {
        // Giving up ownership leaves the edit buffer as it is, so the copy below still finds the
        // typed text.
        owner = 0;
    }
    if (finished) copy_value(buffer, edit);
    return finished;
}

bool draw_mod_integer_option(const RecompLauncherCModOption& option, char* buffer) {
    static std::unordered_map<ImGuiID, IntegerEdit> edits;
    ImGui::TextUnformatted(option.label);
    ImGui::SameLine(kControlX);
    ImGuiID id = ImGui::GetID("##integer");
    IntegerEdit& entry = edits[id];
    // Typing does not alter option.value, so an unfinished number survives from frame to frame.
    // When the option's text changes, or the caller could not store the last edit, the texts
    // differ and the field is read again from the option.
    if (!entry.seen || entry.text != option.value) {
        entry.value = mod_integer_clamp(option, mod_integer_parse(option));
        entry.text = option.value;
        entry.seen = true;
    }
    int64_t step = option.step > 0 ? option.step : 1;
    // A number field with minus and plus buttons (the buttons step at once, the field when left).
    float button = ImGui::GetFrameHeight();
    float gap = ImGui::GetStyle().ItemInnerSpacing.x;
    ImGui::BeginGroup();
    // Two buttons and two gaps come out of the width: with buttons of 20 and gaps of 4, the field
    // gets 230 - 48 = 182. The floor of 1 matters because ImGui gives zero and negative widths
    // other meanings.
    ImGui::SetNextItemWidth(std::max(1.0f, kControlWidth - 2 * (button + gap)));
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &entry.value, nullptr, nullptr, "%lld");
    // Must be asked before the buttons are drawn, since it refers to the last item.
    bool finished = ImGui::IsItemDeactivatedAfterEdit();
    ImGui::SameLine(0, gap);
    if (ImGui::Button("-", ImVec2(button, button))) {
        // On overflow the builtin stores a wrapped number, which is replaced by the extreme value;
        // mod_integer_finish then brings it into range.
        if (__builtin_sub_overflow(entry.value, step, &entry.value)) entry.value = INT64_MIN;
        finished = true;
    }
    ImGui::SameLine(0, gap);
    if (ImGui::Button("+", ImVec2(button, button))) {
        if (__builtin_add_overflow(entry.value, step, &entry.value)) entry.value = INT64_MAX;
        finished = true;
    }
    ImGui::EndGroup();
    description_tooltip(option);
    if (!finished) return false;
    // Stored text and field now agree. With min 0, max 100 and step 5, a shown 7 plus one step is
    // 12 and ends as 10.
    entry.value = mod_integer_finish(option, entry.value);
    std::snprintf(buffer, kModValueSize, "%lld", static_cast<long long>(entry.value));
    entry.text = buffer;
    return true;
}

bool draw_mod_option_row(const RecompLauncherCModOption& option, char* buffer, const ModChoiceFetch& fetch,
                         bool read_only) {
    ImGui::BeginDisabled(read_only);
    bool changed = false;
    switch (option.type) {
        case kModOptionBool: changed = draw_mod_bool_option(option, buffer); break;
        case kModOptionChoice: changed = draw_mod_choice_option(option, buffer, fetch); break;
        case kModOptionText: changed = draw_mod_text_option(option, buffer); break;
        // Unknown type numbers are drawn as integers too.
        default: changed = draw_mod_integer_option(option, buffer); break;
    }
    ImGui::EndDisabled();
    return changed && !read_only;
}
