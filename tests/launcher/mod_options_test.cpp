/*
 * Draws single mod option rows in ImGui frames, feeds them clicks and typed characters, and checks
 * which values they ask to store. Each test describes an option and wraps it in a row that plays
 * the product: it hands over the current text every frame and takes the new one when the row
 * reports a finished change. A row must be drawn once before it is clicked, since the click
 * positions come from where it was last drawn. The integer rules are also called directly, without
 * a frame.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture/imgui_frame.h"
#include "launcher/netplay/mod_options.h"

namespace {

// The label is made from the key, so a test can look for "Label b" in the drawn text.
RecompLauncherCModOption option(const char* key, int32_t type, const char* value, int64_t min = 0, int64_t max = 0,
                                int64_t step = 1) {
    RecompLauncherCModOption o{};
    std::snprintf(o.key, sizeof o.key, "%s", key);
    std::snprintf(o.label, sizeof o.label, "Label %s", key);
    std::snprintf(o.value, sizeof o.value, "%s", value);
    o.type = type;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}

// One option row in a frame; a finished change is stored the way the product would (the next
// frame's value is the stored text) unless the product refuses.
struct Row {
    RecompLauncherCModOption opt;
    std::vector<std::string> stored{};
    bool read_only = false;
    bool product_refuses = false;
    std::vector<RecompLauncherCModChoice> choices{};
    // Screen position of the row's top left corner, taken again at each draw. It is zero until the
    // first one.
    ImVec2 top{};

    void draw() {
        char buffer[kModValueSize];
        // The buffer is filled from the option again on every frame, so an edit in progress has to
        // survive outside it until the row reports it.
        std::snprintf(buffer, sizeof buffer, "%.127s", opt.value);
        top = ImGui::GetCursorScreenPos();
        ImGui::PushID(opt.key);
        // Stands in for the product's choice list; an index outside it yields false and leaves the
        // output untouched.
        ModChoiceFetch fetch = [this](int i, RecompLauncherCModChoice* out) {
            if (i < 0 || i >= static_cast<int>(choices.size())) return false;
            *out = choices[i];
            return true;
        };
        if (draw_mod_option_row(opt, buffer, fetch, read_only)) {
            // Logged even when the product refuses, so the tests can tell what was asked for from
            // what was kept in opt.value.
            stored.push_back(buffer);
            if (!product_refuses) std::snprintf(opt.value, sizeof opt.value, "%s", buffer);
        }
        ImGui::PopID();
    }
};

// Queues the characters for whichever field has focus, then draws one frame to consume them. It
// passes one byte as one character, so the text has to be ASCII.
void type_text(ImGuiFrameFixture& fx, Row& row, const char* text) {
    for (const char* p = text; *p; ++p) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(*p));
    fx.frame([&] { row.draw(); });
}

// Clicks far from the row to take the focus off it. The further frame collects a change that the
// field reports only after losing focus.
void click_away(ImGuiFrameFixture& fx, Row& row) {
    fx.click(1000, 850, [&] { row.draw(); });
    fx.frame([&] { row.draw(); });
}

// Values are held to the range first, then rounded down to a grid that starts at the minimum. With
// minimum 5 and step 10, 23 is 18 above it and becomes 5 + 10 = 15. Steps of 0 and -3 leave 7 as
// it is.
TEST(ModOptionRows, IntegerTypedValuesAreClampedAndPutOnTheStepGridWhenTheFieldIsLeft) {
    struct Case {
        const char* typed;
        int64_t min, max, step;
        const char* stored;
    } cases[] = {
        {"47", 0, 100, 10, "40"}, {"250", 0, 100, 10, "100"}, {"-5", 0, 100, 10, "0"}, {"23", 5, 100, 10, "15"},
        {"7", 0, 100, 0, "7"},    {"7", 0, 100, -3, "7"},     {"9", 50, 10, 1, "50"},  // max below min: min wins
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps focus and half-finished edits from carrying over to
        // the next.
        ImGuiFrameFixture fx;
        Row row{option("n", kModOptionInteger, "3", c.min, c.max, c.step)};
        fx.frame([&] { row.draw(); });
        // The typed text has to replace the old "3": if it were added to it, "347" or "473" would
        // be held to 100 and not give 40.
        fx.click(row.top.x + 270, row.top.y + 6, [&] { row.draw(); });
        type_text(fx, row, c.typed);
        EXPECT_TRUE(row.stored.empty()) << "typing alone stores nothing: " << c.typed;
        click_away(fx, row);
        ASSERT_EQ(row.stored.size(), 1u) << c.typed;
        EXPECT_EQ(row.stored[0], c.stored) << c.typed;
    }
}

TEST(ModOptionRows, IntegerButtonsStoreAtOnceAndABadValueCountsAsTheMinimum) {
    ImGuiFrameFixture fx;
    Row row{option("n", 7 /* unknown types are integers */, "12abc", 5, 100, 2)};
    fx.frame([&] { row.draw(); });
    // The plus button is the last frame-height square of the 230-wide control.
    float plus_x = 260 + 230 - ImGui::GetFrameHeight() / 2;
    fx.click(plus_x, row.top.y + 6, [&] { row.draw(); });
    ASSERT_FALSE(row.stored.empty());
    EXPECT_EQ(row.stored[0], "7");  // "12abc" -> min 5, plus 2
    EXPECT_EQ(std::string(row.opt.value), "7");

    // A refused value leaves the old text, and the field falls back to it.
    row.product_refuses = true;
    row.stored.clear();
    // Had the field kept the refused 9, the second click would ask for 11.
    fx.click(plus_x, row.top.y + 6, [&] { row.draw(); });
    fx.click(plus_x, row.top.y + 6, [&] { row.draw(); });
    ASSERT_EQ(row.stored.size(), 2u);
    EXPECT_EQ(row.stored[1], "9");  // 7 stays the stored value: 7 + 2 again
}

TEST(ModOptionRows, IntegerParseRules) {
    struct Case {
        const char* value;
        int64_t parsed;
    } cases[] = {{"42", 42}, {"-3", -3}, {"", 5}, {"abc", 5}, {"4x", 5}, {"99999999999999999999", 5}};
    // The whole text must be a number that fits 64 bits, otherwise the minimum 5 is used: "4x"
    // does not count as 4. Parsing does not apply the range, so -3 stays below the minimum.
    for (const Case& c : cases) EXPECT_EQ(mod_integer_parse(option("k", 2, c.value, 5, 100)), c.parsed) << c.value;
    // The distance from INT64_MIN to INT64_MAX overflows a signed integer, so it is computed
    // unsigned. It is 2^64 - 1, a multiple of 3, so the largest value lies on the grid and comes
    // back unchanged.
    RecompLauncherCModOption wide = option("k", 2, "0", INT64_MIN, INT64_MAX, 3);
    EXPECT_EQ(mod_integer_finish(wide, INT64_MAX),
              INT64_MAX - ((static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(INT64_MIN)) % 3));
}

TEST(ModOptionRows, TextIsStoredOnlyWhenTheFieldLosesFocusAfterAnEdit) {
    ImGuiFrameFixture fx;
    Row row{option("t", kModOptionText, "old")};
    fx.frame([&] { row.draw(); });
    // Clicking near the right end of the field puts the caret behind "old", so typing "er" makes
    // "older".
    fx.click(row.top.x + 480, row.top.y + 6, [&] { row.draw(); });
    type_text(fx, row, "er");
    // The product's value changes meanwhile; the focused field keeps the player's edit.
    std::strcpy(row.opt.value, "changed elsewhere");
    fx.frame([&] { row.draw(); });
    EXPECT_TRUE(row.stored.empty());
    click_away(fx, row);
    ASSERT_EQ(row.stored.size(), 1u);
    EXPECT_EQ(row.stored[0], "older");

    // Focus and leave without an edit: nothing.
    fx.click(row.top.x + 480, row.top.y + 6, [&] { row.draw(); });
    click_away(fx, row);
    EXPECT_EQ(row.stored.size(), 1u);
}

TEST(ModOptionRows, OnOffIsCheckedOnlyForLowerCaseTrue) {
    // A box drawn unchecked stores "true" when clicked. If "1" or "TRUE" counted as checked, the
    // click would store "false".
    for (const char* value : {"TRUE", "1", "True", "false", ""}) {
        ImGuiFrameFixture fx;
        Row row{option("b", kModOptionBool, value)};
        fx.frame([&] { row.draw(); });
        fx.click(row.top.x + 8, row.top.y + 8, [&] { row.draw(); });
        ASSERT_EQ(row.stored.size(), 1u) << value;
        EXPECT_EQ(row.stored[0], "true") << value;
    }
    ImGuiFrameFixture fx;
    Row row{option("b", kModOptionBool, "true")};
    fx.frame([&] { row.draw(); });
    fx.click(row.top.x + 8, row.top.y + 8, [&] { row.draw(); });
    ASSERT_EQ(row.stored.size(), 1u);
    EXPECT_EQ(row.stored[0], "false");
}

TEST(ModOptionRows, ReadOnlyRowsAreDrawnButNeverStore) {
    ImGuiFrameFixture fx;
    Row row{option("b", kModOptionBool, "false")};
    row.read_only = true;
    std::string text = fx.frame([&] { row.draw(); });
    EXPECT_NE(text.find("Label b"), std::string::npos);
    // The same spot toggles the box in a writable row, so the empty log is due to read_only.
    fx.click(row.top.x + 8, row.top.y + 8, [&] { row.draw(); });
    EXPECT_TRUE(row.stored.empty());
}

TEST(ModOptionRows, ChoiceShowsTheMatchingLabelOrTheRawValueAndStoresTheChosenValue) {
    ImGuiFrameFixture fx;
    Row row{option("c", kModOptionChoice, "mid")};
    // The count is in the option while the entries come through the fetch callback, so the two
    // have to agree.
    row.opt.choice_count = 3;
    row.choices = {{"low", "Low"}, {"mid", ""}, {"high", "High"}};
    std::string text = fx.frame([&] { row.draw(); });
    EXPECT_NE(text.find("mid"), std::string::npos) << text;  // empty label: the value
    std::strcpy(row.opt.value, "zz");
    text = fx.frame([&] { row.draw(); });
    EXPECT_NE(text.find("zz"), std::string::npos) << text;
    std::strcpy(row.opt.value, "low");
    text = fx.frame([&] { row.draw(); });
    EXPECT_NE(text.find("Low"), std::string::npos) << text;

    // Open the combo and take "High" (third entry below the field).
    fx.click(row.top.x + 300, row.top.y + 6, [&] { row.draw(); });
    float line = ImGui::GetTextLineHeightWithSpacing();
    float frame_h = ImGui::GetFrameHeight();
    // Goes down past the field and two list lines, then half a line more to hit the middle of the
    // third entry.
    fx.click(row.top.x + 300, row.top.y + frame_h + 8 + 2 * line + line / 2, [&] { row.draw(); });
    ASSERT_EQ(row.stored.size(), 1u);
    EXPECT_EQ(row.stored[0], "high");
}

}  // namespace
