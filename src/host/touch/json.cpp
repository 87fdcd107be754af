/*
 * Reads JSON text into a tree of values and builds the escaped error line. parse drives one parser
 * whose position moves forward through the text: value looks at the next character and hands over
 * to the matching routine, and arrays and objects call value again one level deeper. Each routine
 * starts at its own first character and leaves the position just past what it consumed. A failure
 * records its message once and travels up as false. The lookup methods then read members by name,
 * falling back to a default when one is absent or of an unsuitable kind.
 */
#include "host/touch/json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pelmarine::json {

// The result points into this object's map, so it lasts only as long as that member does.
const Value* Value::get(const char* name) const {
    if (kind != kObject) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &it->second;
}

double Value::num(const char* name, double def) const {
    const Value* v = get(name);
    return v && v->kind == kNumber ? v->number : def;
}

std::string Value::str(const char* name, const std::string& def) const {
    const Value* v = get(name);
    return v && v->kind == kString ? v->string : def;
}

int64_t Value::integer(const char* name, int64_t def) const {
    const Value* v = get(name);
    if (!v) return def;
    if (v->kind == kNumber) {
        double d = v->number;
        // Tested first because NaN fails both range comparisons below and would reach the cast,
        // which is undefined for it.
        if (std::isnan(d)) return 0;
        // 2^63 is exactly representable; anything at or beyond it saturates.
        if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    if (v->kind == kString) {
        const char* begin = v->string.c_str();
        char* end = nullptr;
        errno = 0;
        // Base 0 reads the prefix: "0x10" gives 16 and "010" gives 8. Text after the digits is
        // ignored, so "12ab" gives 12.
        long long n = std::strtoll(begin, &end, 0);  // saturates on overflow
        return end == begin ? def : static_cast<int64_t>(n);
    }
    return def;
}

namespace detail {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_number_byte(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// The thresholds are the largest code points that fit one, two and three bytes. 0x20AC takes
// three: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0xFFFF) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

// Returns false so that callers can write return fail(...). Only the first message is kept, with
// the position at that moment, so outer levels cannot overwrite the innermost cause.
bool Parser::fail(const char* message) {
    if (error.empty()) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s at offset %zu", message, static_cast<size_t>(pos));
        error = buf;
    }
    return false;
}

void Parser::skip_space() {
    while (pos < size && is_space(data[pos])) ++pos;
}

// Skips white space before the value but leaves any after it to the caller. The document itself is
// at depth 0.
bool Parser::value(Value& out, int depth) {
    // Bounds the recursion, and so the stack, on deeply nested input: depths 0 to 64 are accepted.
    if (depth > 64) return fail("nesting too deep");
    skip_space();
    if (at_end()) return fail("unexpected end");
    switch (data[pos]) {
        case '"': out.kind = kString; return string(out.string);
        case '[': return array(out, depth);
        case '{': return object(out, depth);
        case 't':
            out.kind = kBoolean;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.kind = kBoolean;
            out.boolean = false;
            return literal("false");
        case 'n': out.kind = kNull; return literal("null");
        default: return number(out);
    }
}

// Gathers the whole run of number characters first and then requires strtod to use all of it: for
// "1e" strtod stops after the 1, so the text is rejected.
bool Parser::number(Value& out) {
    uint64_t start = pos;
    uint64_t end = pos;
    if (end < size && (data[end] == '+' || data[end] == '-')) ++end;
    while (end < size && is_number_byte(data[end])) ++end;
    // Any character that starts no value ends up here, such as the bracket in "[1,]", where a
    // value must follow the comma.
    if (end == start) return fail("expected value");
    // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
    std::string text(data + start, end - start);
    // Moved before the check, so the offset in "bad number" is the end of the text, not its start.
    pos = end;
    // strtod follows the C locale here: the program never changes LC_NUMERIC.
    char* stop = nullptr;
    double d = std::strtod(text.c_str(), &stop);
    out.kind = kNumber;
    out.number = d;
    if (stop != text.c_str() + text.size()) return fail("bad number");
    return true;
}

// Does not look at what follows the word: "truex" passes here, and the x is rejected by whichever
// caller reads on.
bool Parser::literal(const char* word) {
    std::string_view w(word);
    // The length is compared first, so a word cut off by the end of the input is never read past
    // it.
    if (size - pos >= w.size() && std::string_view(data + pos, w.size()) == w) {
        pos += w.size();
        return true;
    }
    return fail("bad literal");
}

// Expects the position on the opening quote, which both callers have checked. Bytes other than
// quotes and backslashes are copied unchanged, so UTF-8 text passes through.
bool Parser::string(std::string& out) {
    ++pos;  // opening quote
    out.clear();
    for (;;) {
        if (at_end()) return fail("unterminated string");
        char c = data[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out.push_back(c);
            ++pos;
            continue;
        }
        // A backslash as the very last byte has no escape character to read.
        if (pos + 1 >= size) return fail("unterminated string");
        char e = data[pos + 1];
        switch (e) {
            case '"':
            case '\\':
            case '/':
                out.push_back(e);
                pos += 2;
                continue;
            case 'b':
                out.push_back('\b');
                pos += 2;
                continue;
            case 'f':
                out.push_back('\f');
                pos += 2;
                continue;
            case 'n':
                out.push_back('\n');
                pos += 2;
                continue;
            case 'r':
                out.push_back('\r');
                pos += 2;
                continue;
            case 't':
                out.push_back('\t');
                pos += 2;
                continue;
            case 'u': break;
            // Steps over the backslash so that the reported offset is that of the unknown escape
            // character.
            default: ++pos; return fail("bad escape");
        }
        pos += 2;  // past the backslash and the u
        // Advances digit by digit, so a bad digit is reported at its own offset.
        auto read_hex4 = [this](uint32_t& u) {
            if (size - pos < 4) return fail("short unicode escape");
            u = 0;
            for (int i = 0; i < 4; ++i) {
                int d = hex_digit(data[pos]);
                if (d < 0) return fail("bad unicode escape");
                u = u * 16 + static_cast<uint32_t>(d);
                ++pos;
            }
            return true;
        };
        uint32_t u = 0;
        if (!read_hex4(u)) return false;
        // All six bytes of a second escape are checked before any is consumed, so the read_hex4
        // below cannot fail and its result needs no test. The pair D83D DE00 gives 0x3D * 0x400 +
        // 0x200 + 0x10000 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && size - pos >= 6 && data[pos] == '\\' && data[pos + 1] == 'u' &&
            hex_digit(data[pos + 2]) >= 0 && hex_digit(data[pos + 3]) >= 0 && hex_digit(data[pos + 4]) >= 0 &&
            hex_digit(data[pos + 5]) >= 0) {
            pos += 2;
            uint32_t w = 0;
            read_hex4(w);
            // The low half is taken as given; an out-of-range one still yields a code point.
            uint32_t cp = (u - 0xD800) * 0x400 + (w - 0xDC00) + 0x10000;
            append_utf8(out, cp);
            continue;
        }
        append_utf8(out, u);
    }
}

bool Parser::array(Value& out, int depth) {
    out.kind = kArray;
    ++pos;
    skip_space();
    // The empty array is handled before the loop, because the loop demands a value on every round.
    if (!at_end() && data[pos] == ']') {
        ++pos;
        return true;
    }
    for (;;) {
        // The element is created first and filled in place, so a failed parse leaves it in the
        // array half-filled.
        out.array.emplace_back();
        if (!value(out.array.back(), depth + 1)) return false;
        skip_space();
        if (at_end()) return fail("expected , or ]");
        if (data[pos] == ',') {
            ++pos;
            continue;
        }
        if (data[pos] == ']') {
            ++pos;
            return true;
        }
        return fail("expected , or ]");
    }
}

bool Parser::object(Value& out, int depth) {
    out.kind = kObject;
    ++pos;
    skip_space();
    if (!at_end() && data[pos] == '}') {
        ++pos;
        return true;
    }
    for (;;) {
        // Needed on later rounds, where white space may follow the comma.
        skip_space();
        if (at_end() || data[pos] != '"') return fail("expected key");
        std::string key;
        if (!string(key)) return false;
        skip_space();
        if (at_end() || data[pos] != ':') return fail("expected :");
        ++pos;
        Value member;
        bool ok = value(member, depth + 1);
        // Assignment by key makes the last duplicate win: {"a":1,"a":2} holds 2. The member is
        // stored even when its value failed, so out then shows how far parsing came.
        out.object[key] = std::move(member);
        if (!ok) return false;
        skip_space();
        if (at_end()) return fail("expected , or }");
        if (data[pos] == ',') {
            ++pos;
            continue;
        }
        if (data[pos] == '}') {
            ++pos;
            return true;
        }
        return fail("expected , or }");
    }
}

}  // namespace detail

// The text needs no terminator, as the parser works by size. On failure out may hold a partial
// tree, and on success error is left untouched.
bool parse(std::string_view text, Value& out, std::string& error) {
    detail::Parser p;
    p.size = text.size();
    p.data = text.data();
    p.skip_space();
    if (!p.value(out, 0)) {
        error = p.error.empty() ? "invalid JSON" : p.error;
        return false;
    }
    // value stops right after the document, so trailing white space must be skipped before
    // checking for leftovers.
    p.skip_space();
    if (!p.at_end()) {
        error = "trailing characters after JSON value";
        return false;
    }
    return true;
}

std::string error_reply(std::string_view message) {
    std::string out = "{\"ok\":false,\"error\":\"";
    // Unsigned, so that bytes from 0x80 up do not turn negative and fall under the
    // control-character test; they are copied as they are.
    for (unsigned char c : message) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"}";
    return out;
}

}  // namespace pelmarine::json
