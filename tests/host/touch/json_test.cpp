/*
 * Checks the JSON parser, the typed accessors of its Value and the error reply builder. Parsing
 * fills a Value and returns true, or returns false with a message that in nearly all cases names
 * an offset; both paths are compared exactly. Accessors are tried on values of the wrong kind or
 * out of range, where they must fall back or clamp. The last test throws generated input at the
 * parser for a fixed time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "host/touch/json.h"

using pelmarine::json::error_reply;
using pelmarine::json::parse;
using pelmarine::json::Value;

namespace {

// Builds the given text wrapped in depth arrays, which places the innermost value at offset depth.
std::string nested_arrays(int depth, const char* inner) {
    return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

struct ErrorCase {
    std::string text;
    std::string error;
};

TEST(JsonParse, ErrorsNameTheFirstFaultAndItsOffset) {
    // The offset depends on the fault: a bad literal points at its first character, a bad number
    // just past the characters read as a number, so "1.2.3" gives 5. In "0x10" the number ends
    // after 0 and the rest counts as trailing. Objects count as levels too: {"a": takes 5
    // characters and one level, so the 64th bracket after it fails at 5 + 64 = 69.
    const ErrorCase cases[] = {
        {"tru", "bad literal at offset 0"},
        {"[1,]", "expected value at offset 3"},
        {"-", "bad number at offset 1"},
        {"1.2.3", "bad number at offset 5"},
        {"1e", "bad number at offset 2"},
        {"0x10", "trailing characters after JSON value"},
        {"", "unexpected end at offset 0"},
        {"   ", "unexpected end at offset 3"},
        {"{\"a\" 1}", "expected : at offset 5"},
        {"{\"name\":true , 7}", "expected key at offset 15"},
        {"{\"a\":1 \"b\":2}", "expected , or } at offset 7"},
        {"[1 2]", "expected , or ] at offset 3"},
        {"[1", "expected , or ] at offset 2"},
        {"\"abc", "unterminated string at offset 4"},
        {"\"abc\\", "unterminated string at offset 4"},
        {"\"\\q\"", "bad escape at offset 2"},
        {"\"\\u12\"", "short unicode escape at offset 3"},
        {"\"\\u12g4\"", "bad unicode escape at offset 5"},
        {"\"\\ud83d\\u12z4\"", "bad unicode escape at offset 11"},
        {"{", "expected key at offset 1"},
        {"nul", "bad literal at offset 0"},
        {"[true, falsy]", "bad literal at offset 7"},
        {"1 2", "trailing characters after JSON value"},
        {nested_arrays(65, "1"), "nesting too deep at offset 65"},
        {"{\"a\":" + nested_arrays(64, "1") + "}", "nesting too deep at offset 69"},
    };
    for (const ErrorCase& c : cases) {
        Value v;
        std::string error;
        EXPECT_FALSE(parse(c.text, v, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(JsonParse, DepthLimitAllowsSixtyFourLevelsAroundAValue) {
    Value v;
    std::string error;
    ASSERT_TRUE(parse(nested_arrays(64, "1"), v, error)) << error;
    const Value* inner = &v;
    for (int i = 0; i < 64; ++i) {
        // ASSERT stops the descent as soon as a level is not an array, before its first element is
        // asked for.
        ASSERT_EQ(inner->kind, pelmarine::json::kArray);
        inner = &inner->array.at(0);
    }
    EXPECT_EQ(inner->kind, pelmarine::json::kNumber);
    EXPECT_EQ(inner->number, 1.0);
}

TEST(JsonParse, NumbersAcceptedLeniently) {
    // Leading zeros are decimal here, so 007 is 7. Strings read through integer() follow other
    // rules, where 017 is octal.
    const std::pair<const char*, double> cases[] = {
        {"+5", 5.0}, {"007", 7.0}, {"-.5", -0.5}, {"1E3", 1000.0}, {"2.5e-1", 0.25}, {"-0", 0.0}, {"1e+2", 100.0},
    };
    for (const auto& [text, expected] : cases) {
        Value v;
        std::string error;
        ASSERT_TRUE(parse(text, v, error)) << text << ": " << error;
        EXPECT_EQ(v.kind, pelmarine::json::kNumber) << text;
        EXPECT_DOUBLE_EQ(v.number, expected) << text;
    }
}

TEST(JsonParse, StringEscapesAndUtf8) {
    // A surrogate pair joins into one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four
    // bytes in UTF-8. The expected zero byte is built with a length because a plain literal would
    // end at it and compare as empty.
    const std::pair<const char*, std::string> cases[] = {
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\ud83d\"", "\xED\xA0\xBD"},    // lone high surrogate: three bytes
        {"\"\\ude00x\"", "\xED\xB8\x80x"},  // lone low surrogate: three bytes
        {"\"\\ud83dx\"", "\xED\xA0\xBDx"},
        {"\"\\u0000\"", std::string(1, '\0')},
        {"\"\\u07FF\"", "\xDF\xBF"},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"raw\ttab\x01\xFF\"", "raw\ttab\x01\xFF"},  // control and high bytes pass unchanged
    };
    for (const auto& [text, expected] : cases) {
        Value v;
        std::string error;
        ASSERT_TRUE(parse(text, v, error)) << text << ": " << error;
        EXPECT_EQ(v.kind, pelmarine::json::kString);
        EXPECT_EQ(v.string, expected) << text;
    }
}

TEST(JsonParse, ObjectsKeepTheLastOfARepeatedKeyAndSortKeys) {
    Value v;
    std::string error;
    ASSERT_TRUE(parse(" { \"b\" : [ ] , \"a\":1, \"a\":2, \"c\":{}, \"d\":null, \"e\":false } ", v, error)) << error;
    ASSERT_EQ(v.kind, pelmarine::json::kObject);
    // Six members are written but "a" appears twice, leaving five keys. The later value 2 replaces
    // the 1.
    EXPECT_EQ(v.object.size(), 5u);
    EXPECT_EQ(v.num("a", 0.0), 2.0);
    EXPECT_EQ(v.object.begin()->first, "a");
    EXPECT_EQ(v.get("b")->kind, pelmarine::json::kArray);
    EXPECT_TRUE(v.get("b")->array.empty());
    EXPECT_EQ(v.get("c")->kind, pelmarine::json::kObject);
    EXPECT_EQ(v.get("d")->kind, pelmarine::json::kNull);
    EXPECT_EQ(v.get("e")->kind, pelmarine::json::kBoolean);
    EXPECT_FALSE(v.get("e")->boolean);
    EXPECT_EQ(v.get("z"), nullptr);
}

TEST(JsonValue, AccessorsFallBackToTheirDefaults) {
    Value v;
    std::string error;
    ASSERT_TRUE(parse(R"({"hex":"0x1F","oct":"017","mixed":"12abc","word":"abc","neg":-2.9,"ws":"  -7",)"
                      R"("big":1e300,"small":-1e300,"huge":"99999999999999999999","t":true,"s":"text","n":3})",
                      v, error))
        << error;
    // Strings are read by their prefix: 0x means hexadecimal (31), a leading 0 octal (1 * 8 + 7 =
    // 15), trailing letters are dropped and leading spaces skipped. With no digits at all the
    // default is returned.
    EXPECT_EQ(v.integer("hex", 5), 31);
    EXPECT_EQ(v.integer("oct", 5), 15);
    EXPECT_EQ(v.integer("mixed", 5), 12);
    EXPECT_EQ(v.integer("word", 5), 5);
    // Fractions are cut towards zero, so -2.9 is -2 and not -3.
    EXPECT_EQ(v.integer("neg", 5), -2);
    EXPECT_EQ(v.integer("ws", 5), -7);
    // Values beyond the 64-bit range clamp to its nearest end, whether they arrive as a number or
    // as a string of digits.
    EXPECT_EQ(v.integer("big", 5), INT64_MAX);
    EXPECT_EQ(v.integer("small", 5), INT64_MIN);
    EXPECT_EQ(v.integer("huge", 5), INT64_MAX);
    EXPECT_EQ(v.integer("t", 5), 5);
    EXPECT_EQ(v.integer("missing", 5), 5);
    // Unlike integer(), num() and str() do not convert between numbers and strings; another kind
    // gives the default.
    EXPECT_EQ(v.num("s", 1.5), 1.5);
    EXPECT_EQ(v.num("n", 1.5), 3.0);
    EXPECT_EQ(v.str("s", "d"), "text");
    EXPECT_EQ(v.str("n", "d"), "d");

    Value array;
    ASSERT_TRUE(parse("[1]", array, error));
    // Keys do not index arrays: "0" finds nothing although the array has an element at 0.
    EXPECT_EQ(array.get("0"), nullptr);
    EXPECT_EQ(array.integer("0", 9), 9);
}

TEST(JsonErrorReply, EscapesQuotesControlsAndBackslashes) {
    EXPECT_EQ(error_reply("say \"hi\"\nnow"), "{\"ok\":false,\"error\":\"say \\\"hi\\\"\\nnow\"}");
    EXPECT_EQ(error_reply(std::string("a\x01\t\r\\b\x1f\xC3\xA9", 9)),
              "{\"ok\":false,\"error\":\"a\\u0001\\t\\r\\\\b\\u001f\xC3\xA9\"}");
    // The reply parses back to the message.
    Value v;
    std::string error;
    ASSERT_TRUE(parse(error_reply("x\"y\x02"), v, error)) << error;
    EXPECT_EQ(v.str("error", ""), "x\"y\x02");
}

// Random bytes, and random mixes of JSON's own punctuation, for a bounded time: every input ends
// in a result, never a crash or a hang.
TEST(JsonParse, ArbitraryInputAlwaysEndsInAResult) {
    // The fixed seed repeats the same inputs in the same order on each run; how many of them are
    // reached depends on the machine's speed.
    std::mt19937 rng(20);
    // The letters cover true, false and null, so the mixes can get past the first character of a
    // literal.
    const char alphabet[] = "{}[]\",:\\u0123456789abcdefEe+-. \t\ntrufalsn";
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    size_t runs = 0;
    while (std::chrono::steady_clock::now() < stop) {
        std::string text(rng() % 200, '\0');
        bool punctuation = rng() % 2;
        // The - 1 leaves out the terminating zero of the alphabet.
        for (char& c : text)
            c = punctuation ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng() & 0xFF);
        Value v;
        std::string error;
        // Either result is accepted, as random text can be valid JSON, but a refusal must come
        // with a message.
        if (!parse(text, v, error)) {
            EXPECT_FALSE(error.empty());
        }
        ++runs;
    }
    // Guards against a loop that passes because it hardly ran within its time.
    EXPECT_GT(runs, 100u);
    // Deep nesting by the megabyte stops at the limit without recursing further.
    Value v;
    std::string error;
    EXPECT_FALSE(parse(std::string(1 << 20, '['), v, error));
    EXPECT_EQ(error, "nesting too deep at offset 65");
}

}  // namespace
