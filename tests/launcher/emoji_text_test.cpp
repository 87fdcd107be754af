#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "fixture/imgui_frame.h"
#include "launcher/gui/emoji_text.h"

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";           // U+1F600
const std::string kHeart = "\xE2\x9D\xA4\xEF\xB8\x8F";  // U+2764 U+FE0F
const std::string kRocket = "\xF0\x9F\x9A\x80";         // U+1F680
const std::string kRow0 = "\xEE\x80\x80";               // U+E000, the first sprite
const std::string kRow1 = "\xEE\x80\x81";

std::map<std::string, int> g_calls;
std::string g_refuse;  // sequence the fake rasteriser cannot draw
int g_size = 2;        // sprite edge in pixels

int fake_render(const char* seq, size_t len, int, EmojiBitmap* out) {
    std::string key(seq, len);
    ++g_calls[key];
    *out = {};
    if (key == g_refuse) return 0;
    out->width = out->height = g_size;
    out->pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(g_size) * g_size * 4, 1));
    return 1;
}

class EmojiText : public ::testing::Test {
protected:
    void SetUp() override {
        g_emoji_sprites.clear();
        g_emoji_lookup.clear();
        g_emoji_sprite_bytes = 0;
        g_emoji_atlas_dirty = false;
        g_emoji_px = 18;
        g_calls.clear();
        g_refuse.clear();
        g_size = 2;
        emoji_set_renderer(fake_render);
    }
    void TearDown() override {
        emoji_set_renderer(nullptr);
        g_emoji_px = 0;
    }
    static std::string display(const std::string& s, size_t cap = 256) {
        std::string out(cap, '\0');
        size_t n = emoji_display(s.c_str(), out.data(), cap);
        EXPECT_EQ(n, std::strlen(out.c_str()));
        out.resize(n);
        return out;
    }
    static std::string restore(const std::string& s) {
        char out[kEmojiRestoreSize];
        emoji_restore(s.c_str(), out);
        return out;
    }
};

TEST_F(EmojiText, PlainTextIsCopiedAndCutAtTheCapacity) {
    EXPECT_EQ(display("hello"), "hello");
    EXPECT_EQ(display("hello", 4), "hel");
    EXPECT_EQ(display("hello", 1), "");
    EXPECT_EQ(display(""), "");
}

TEST_F(EmojiText, CutsFallOnCharacterBoundariesAndEndTheOutput) {
    const std::string euro = "\xE2\x82\xAC";  // U+20AC, 3 bytes
    struct Case {
        const char* name;
        int px;
        std::string src;
        size_t capacity;
        std::string expected;
    } cases[] = {
        {"two-byte letter at the edge", 18, "h\xC3\xA9llo", 3, "h"},
        {"three-byte letter at the edge", 18, "ab" + euro + "cd", 5, "ab"},
        {"letter that just fits", 18, "ab" + euro + "cd", 6, "ab" + euro},
        // A cut ends the output: text after an emoji is not appended behind the gap.
        {"cut text before an emoji", 18, "abcd" + euro + kGrin + "x", 6, "abcd"},
        {"cut emoji kept as text", 0, "abcd" + kGrin + "x", 6, "abcd"},
        {"emoji kept as text that fits", 0, "a" + kGrin + "x", 7, "a" + kGrin + "x"},
    };
    for (const Case& c : cases) {
        g_emoji_px = c.px;
        EXPECT_EQ(display(c.src, c.capacity), c.expected) << c.name;
    }
}

TEST_F(EmojiText, FirstEmojiBecomesTheFirstSpriteAndRestoresByteForByte) {
    std::string shown = display("hi " + kGrin + "!");
    EXPECT_EQ(shown, "hi " + kRow0 + "!");
    EXPECT_TRUE(g_emoji_atlas_dirty);
    EXPECT_EQ(g_emoji_sprite_bytes, 16u);
    EXPECT_EQ(restore(shown), "hi " + kGrin + "!");
}

TEST_F(EmojiText, SameSequenceGetsOneRowAndOneRendering) {
    EXPECT_EQ(display(kGrin + kRocket + kGrin), kRow0 + kRow1 + kRow0);
    EXPECT_EQ(display(kGrin), kRow0);
    EXPECT_EQ(g_calls[kGrin], 1);
    EXPECT_EQ(g_emoji_sprites.size(), 2u);
}

TEST_F(EmojiText, NoPixelSizeMeansNoConversion) {
    g_emoji_px = 0;
    EXPECT_EQ(display("a" + kGrin), "a" + kGrin);
    EXPECT_TRUE(g_emoji_sprites.empty());
}

TEST_F(EmojiText, FailedSequenceStaysTextAndIsNotTriedAgain) {
    g_refuse = kHeart;
    EXPECT_EQ(display(kHeart + "x"), kHeart + "x");
    EXPECT_EQ(display(kHeart), kHeart);
    EXPECT_EQ(g_calls[kHeart], 1);
    // The failed row still holds its code point; the next sequence gets the one after it.
    EXPECT_EQ(display(kGrin), kRow1);
}

TEST_F(EmojiText, SpriteThatWouldReachTheCapacityEndsTheOutput) {
    // "ab" + 3 bytes = 5: reaches a capacity of 5, so the sprite and what follows are dropped.
    EXPECT_EQ(display("ab" + kGrin + "cd", 5), "ab");
    EXPECT_EQ(display("ab" + kGrin + "cd", 6), "ab" + kRow0 + "");
    EXPECT_EQ(display("ab" + kGrin + "cd", 7), "ab" + kRow0 + "c");
}

TEST_F(EmojiText, TableAndByteBudgetLimitNewRows) {
    // Fill the table with 1,024 distinct rows (keycaps and flags give distinct sequences).
    for (int i = 0; g_emoji_sprites.size() < kEmojiSpriteRows; ++i) {
        EmojiSprite row{"seq" + std::to_string(i),
                        kEmojiSpriteBase + static_cast<uint32_t>(g_emoji_sprites.size()),
                        2,
                        2,
                        std::vector<uint8_t>(16),
                        true,
                        -1};
        g_emoji_lookup.emplace(row.seq, static_cast<int32_t>(g_emoji_sprites.size()));
        g_emoji_sprites.push_back(row);
    }
    EXPECT_EQ(display(kGrin), kGrin);
    EXPECT_EQ(g_calls[kGrin], 0);

    SetUp();
    g_emoji_sprite_bytes = kEmojiSpriteByteBudget + 1;
    EXPECT_EQ(display(kGrin), kGrin);
    g_emoji_sprite_bytes = kEmojiSpriteByteBudget;  // at the budget a row is still made
    EXPECT_EQ(display(kGrin), kRow0);
}

TEST_F(EmojiText, RestoreKeepsUnknownSpritesAndNeverSplitsACharacter) {
    display(kGrin);
    EXPECT_EQ(restore(kRow1 + "x"), kRow1 + "x");
    // 1,021 bytes then a sprite whose sequence (4 bytes) does not fit in the 2 left.
    std::string head(1021, 'a');
    EXPECT_EQ(restore(head + kRow0 + "b"), head);
    std::string full(1030, 'z');
    EXPECT_EQ(restore(full), std::string(1023, 'z'));
    // A cut 3-byte character at the end is copied byte by byte.
    EXPECT_EQ(restore("a\xEE\x80"), "a\xEE\x80");
}

TEST_F(EmojiText, PeerTextCannotPoseAsASprite) {
    display(kGrin);  // row 0 exists
    std::string shown = emoji_display_peer((kRow0 + "%s%n\x1B[2J").c_str(), 256);
    EXPECT_EQ(shown, "\xEF\xBF\xBD%s%n [2J");
    EXPECT_EQ(restore(shown), shown);
    EXPECT_EQ(emoji_display_peer((kGrin + "\n").c_str(), 64), kRow0 + " ");
}

// The input field keeps display form: a pasted emoji turns into its sprite at once and the
// cursor stays behind it; a field too small for the result is left alone.
TEST_F(EmojiText, InputCallbackRewritesTheEditedField) {
    ImGuiFrameFixture fx;
    ImGuiInputTextCallbackData data{};
    char buf[64];
    std::snprintf(buf, sizeof buf, "a%sb", kGrin.c_str());
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buf;
    data.BufSize = sizeof buf;
    data.BufTextLen = static_cast<int>(std::strlen(buf));
    data.CursorPos = 1 + 4;  // behind the emoji
    EXPECT_EQ(emoji_input_callback(&data), 0);
    EXPECT_EQ(std::string(buf), "a" + kRow0 + "b");
    EXPECT_EQ(data.CursorPos, 4);
    EXPECT_EQ(data.SelectionStart, 4);
    EXPECT_EQ(data.SelectionEnd, 4);

    // Already in display form: untouched.
    data.CursorPos = 2;
    emoji_input_callback(&data);
    EXPECT_EQ(data.CursorPos, 2);

    // Another event kind: untouched.
    std::snprintf(buf, sizeof buf, "%s", kRocket.c_str());
    data.BufTextLen = 4;
    data.EventFlag = ImGuiInputTextFlags_CallbackAlways;
    emoji_input_callback(&data);
    EXPECT_EQ(std::string(buf), kRocket);

    // Display form would not fit the buffer: untouched ("xx" + sprite = 5 bytes, buffer 5).
    ImGuiInputTextCallbackData s{};
    s.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    char tiny[8] = "xx";
    std::memcpy(tiny + 2, kRocket.data(), 4);
    tiny[6] = '\0';
    s.Buf = tiny;
    s.BufSize = 5;
    s.BufTextLen = 6;
    s.CursorPos = 6;
    emoji_input_callback(&s);
    EXPECT_EQ(std::string(tiny), "xx" + kRocket);
}

}  // namespace
