// A small JSON reader for command lines: a document value, a recursive-descent parser that reports
// the first error with its byte offset, lookups with defaults, and the protocol's error line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pelmarine::json {

enum ValueKind : int32_t { kNull = 0, kBoolean = 1, kNumber = 2, kString = 3, kArray = 4, kObject = 5 };

struct Value {
    ValueKind kind = kNull;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Value> array;
    std::map<std::string, Value> object;

    // The member of that name when this is an object holding it, else null.
    const Value* get(const char* name) const;
    // The member's number, or def when this is no object or the member is no number.
    double num(const char* name, double def) const;
    // The member's string, or def when this is no object or the member is no string.
    std::string str(const char* name, const std::string& def) const;
    // A number truncated toward zero (saturating to the 64-bit range, NaN gives 0), or a string
    // converted with base prefixes as strtoll does; def when absent, of another kind, or when the
    // string holds no digits.
    int64_t integer(const char* name, int64_t def) const;
};

namespace detail {

struct Parser {
    uint64_t size = 0;
    const char* data = nullptr;
    uint64_t pos = 0;
    std::string error;

    bool value(Value& out, int depth);
    bool string(std::string& out);
    bool array(Value& out, int depth);
    bool object(Value& out, int depth);
    bool literal(const char* word);
    bool number(Value& out);
    bool fail(const char* message);
    void skip_space();
    bool at_end() const { return pos >= size; }
};

}  // namespace detail

// Parses one whole document (white space around it allowed). On failure error holds the message
// with its byte offset, "invalid JSON", or "trailing characters after JSON value".
bool parse(std::string_view text, Value& out, std::string& error);

// {"ok":false,"error":"<message, escaped>"}
std::string error_reply(std::string_view message);

}  // namespace pelmarine::json
