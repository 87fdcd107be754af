// A small reader for the TOML subset the translation configuration uses: array-of-table headers,
// plain tables, and key = value lines with integers, strings and booleans.
#include "recompiler/recomp_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace pelmarine {
namespace {

// Reads configuration text line by line into a RecompConfig and checks it at two levels.
// ConfigReader gathers the key and value pairs of one table in its current entry; the next header,
// or the end of the text, makes it validate that entry and append it to the result. Errors inside
// a line carry the line being read, while errors about a finished entry carry the line of its
// header. The first error stops the reading, and the caller's configuration is assigned only after
// the whole text has passed. A separate check then compares the stored addresses with the image's
// range.
struct Value {
    // Tells which one of the members below parse_value filled; the others keep their defaults.
    // need_int and need_str test it before they use the value.
    enum Kind { Int, Str, Bool } kind = Int;
    uint64_t i = 0;
    std::string s;
    bool b = false;
};

// Carriage return counts as blank, so text with CRLF line ends reads the same as text with LF.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Key characters without the hyphen, and no digit in front: "sub_1" passes, "sub-1" and "1sub"
// don't.
bool valid_c_name(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!(is_key_char(c) && c != '-')) return false;
    return true;
}

// Parses one value at s[pos]; advances pos past it.
bool parse_value(const std::string& s, size_t& pos, Value* v, std::string* what) {
    if (pos >= s.size()) {
        *what = "missing value";
        return false;
    }
    // A quoted string is consumed here up to its closing quote, so a '#' or '=' inside it never
    // reaches parse_pairs as a comment or a separator.
    if (s[pos] == '"') {
        v->kind = Value::Str;
        ++pos;
        while (pos < s.size() && s[pos] != '"') {
            char c = s[pos++];
            if (c == '\\') {
                // A backslash as the last character leaves the loop with pos at the end, which the
                // test below reports as an unterminated string.
                if (pos >= s.size()) break;
                char e = s[pos++];
                switch (e) {
                    case 'n': c = '\n'; break;
                    case 't': c = '\t'; break;
                    case '"': c = '"'; break;
                    case '\\': c = '\\'; break;
                    default: *what = std::string("unknown escape \\") + e + " in string"; return false;
                }
            }
            v->s += c;
        }
        if (pos >= s.size()) {
            *what = "unterminated string";
            return false;
        }
        ++pos;
        return true;
    }
    // An unquoted value ends at the next blank, so a comment after it needs a space: "4 # note"
    // gives 4, but "4# note" gives the token "4#", which is rejected.
    size_t end = pos;
    while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != '\r') ++end;
    std::string tok = s.substr(pos, end - pos);
    pos = end;
    if (tok == "true" || tok == "false") {
        v->kind = Value::Bool;
        v->b = tok == "true";
        return true;
    }
    // Underscores are dropped before the base is determined, so 0x0800_0100 reads as 0x08000100.
    std::string digits;
    for (char c : tok)
        if (c != '_') digits += c;
    int base = 10;
    size_t start = 0;
    // At least one character must follow the prefix. A bare "0x" stays decimal and fails on its x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        start = 2;
    }
    // Reached by a token made of underscores alone, which has no digits left.
    if (start >= digits.size()) {
        *what = "bad value \"" + tok + "\"";
        return false;
    }
    uint64_t n = 0;
    for (size_t i = start; i < digits.size(); ++i) {
        char c = digits[i];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) {
            *what = "bad value \"" + tok + "\" (expected a number, a quoted string or a boolean)";
            return false;
        }
        n = n * base + d;
        // Tested after each digit, so n is at most 0xFFFFFFFF before the next multiplication, and
        // the 64-bit product can't wrap however long the token is. 0xFFFFFFFF passes; 0x100000000
        // fails at its ninth digit.
        if (n > 0xFFFFFFFFull) {
            *what = "number \"" + tok + "\" does not fit in 32 bits";
            return false;
        }
    }
    v->kind = Value::Int;
    v->i = n;
    return true;
}

enum class Section { None, Other, ExtraFunc, JumpTable, DataRange, CodeCopy, Exclude };

// The translation tables, in the order error texts list them.
const char* const kTableNames[] = {"extra_func", "jump_table", "data_range", "code_copy", "exclude"};

// Counts the fewest single-letter insertions, deletions and replacements that turn a into b,
// keeping one row of the usual table. While row is overwritten, diag holds the previous row's
// value at j - 1 and up saves its value at j for the next step. "extra_fun" against "extra_func"
// gives 1.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// The translation table a header name means: the name itself, or the one it is a slip of the
// keyboard away from (at most two letters). Null when it names none of them.
const char* meant_table(const std::string& name) {
    for (const char* t : kTableNames)
        if (name == t) return t;
    // Runs only after no name matched exactly, so a correct name is never taken for a slip of
    // another one.
    for (const char* t : kTableNames)
        if (edit_distance(name, t) <= 2) return t;
    return nullptr;
}

std::string hex8(uint64_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
    return buf;
}

// One table as read so far. The line is that of its header, and keys holds only pairs whose names
// the table allows.
struct Entry {
    Section section = Section::None;
    int line = 0;
    std::map<std::string, Value> keys;
};

// The keys each translation table takes.
const std::map<std::string, std::vector<std::string>>& table_keys() {
    // Each name in kTableNames needs a row here, because parse_pairs looks up the section with
    // at(), which throws for an unknown name. A new key must be listed here and also fetched in
    // the matching finish method; otherwise it is accepted and has no effect.
    static const std::map<std::string, std::vector<std::string>> kKeys = {
        {"extra_func", {"addr", "mode", "name", "note"}},
        {"jump_table", {"addr", "stride", "count", "format", "entries_mode", "note"}},
        {"data_range", {"start", "end", "label"}},
        {"code_copy", {"run", "source", "size", "label"}},
        {"exclude", {"addr", "reason"}},
    };
    return kKeys;
}

// Reads one configuration text line by line: the entry being read is finished (checked and
// stored) when the next table header or the end of the text comes.
struct ConfigReader {
    // A reference, so the string passed to the constructor must outlive the reader.
    // parse_recomp_config keeps the reader as a local for that reason.
    const std::string& file_name;
    std::string* error;
    RecompConfig cfg;
    Entry cur;
    std::string section_name;
    int line_no = 0;
    std::map<std::string, int> name_lines;  // [[extra_func]] names and where they were given

    ConfigReader(const std::string& file, std::string* err) : file_name(file), error(err) { cfg.file = file; }

    bool read(const std::string& text);
    bool fail(int line, const std::string& what);
    bool open_table(const std::string& l);
    bool parse_pairs(const std::string& rest);
    bool need_int(const char* k, uint32_t* v, bool required);
    bool need_str(const char* k, std::string* v, bool required);
    bool finish();
    bool finish_extra_func();
    bool finish_jump_table();
    bool finish_data_range();
    bool finish_code_copy();
    bool finish_exclude();
};

bool ConfigReader::read(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        ++line_no;
        std::string l = trim(raw);
        if (l.empty() || l[0] == '#') continue;
        if (l[0] == '[') {
            if (!open_table(l)) return false;
            continue;
        }
        // The section is None only until the first header has been opened.
        if (cur.section == Section::None)
            return fail(line_no, "key outside any table (expected [[extra_func]], [[jump_table]], ...)");
        if (!parse_pairs(l)) return false;
    }
    // No header follows the last entry, so it is validated and stored here.
    return finish();
}

// Returns false in every case, so that callers can report and give up in one return statement.
bool ConfigReader::fail(int line, const std::string& what) {
    if (error) *error = file_name + ":" + std::to_string(line) + ": " + what;
    return false;
}

// A table header: finishes the entry before it and starts the next.
bool ConfigReader::open_table(const std::string& l) {
    // Must come before cur is replaced, or the previous entry would be lost unchecked. By now
    // line_no is already that of the new header, which is why the finish methods report cur.line
    // instead.
    if (!finish()) return false;
    cur = Entry{};
    cur.line = line_no;
    const bool array = l.size() > 1 && l[1] == '[';
    const size_t close = l.find(array ? "]]" : "]");
    if (close == std::string::npos) return fail(line_no, "unterminated table header");
    // For "[[extra_func]] addr = 4", close is 12, so the name is the 10 characters from index 2,
    // and the pairs are parsed from index 14.
    const std::string name = trim(l.substr(array ? 2 : 1, close - (array ? 2 : 1)));
    if (name.empty()) return fail(line_no, "empty table name");
    section_name = name;
    const char* meant = meant_table(name);
    // A near miss is refused with a suggestion rather than accepted, so an array table gets past
    // this point only under its exact name.
    if (array && (!meant || name != meant)) {
        std::string what = "unknown table [[" + name + "]]";
        what += meant ? std::string(" (did you mean [[") + meant + "]]?)"
                      : " (expected [[extra_func]], [[jump_table]], [[data_range]], [[code_copy]] or "
                        "[[exclude]])";
        return fail(line_no, what);
    }
    // Near misses count here too: [jump_tabel] is an error, while [game] is more than two letters
    // from every table name and becomes Other.
    if (!array && meant)
        return fail(line_no,
                    "[" + name + "] is not read: translation entries are arrays of tables, write [[" + meant + "]]");
    if (array && name == "extra_func") cur.section = Section::ExtraFunc;
    else if (array && name == "jump_table") cur.section = Section::JumpTable;
    else if (array && name == "data_range") cur.section = Section::DataRange;
    else if (array && name == "code_copy") cur.section = Section::CodeCopy;
    else if (array && name == "exclude") cur.section = Section::Exclude;
    else cur.section = Section::Other;
    // The proposal's comment form puts the keys on the header line.
    return parse_pairs(l.substr(close + (array ? 2 : 1)));
}

// The key = value pairs of one line (several may share it), up to a comment.
bool ConfigReader::parse_pairs(const std::string& rest) {
    size_t pos = 0;
    for (;;) {
        while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t')) ++pos;
        if (pos >= rest.size() || rest[pos] == '#') return true;
        size_t k = pos;
        while (pos < rest.size() && is_key_char(rest[pos])) ++pos;
        std::string key = rest.substr(k, pos - k);
        while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t')) ++pos;
        // A key ends at the first character that is_key_char refuses, so a dotted key such as a.b
        // fails here at its dot.
        if (key.empty() || pos >= rest.size() || rest[pos] != '=') return fail(line_no, "expected key = value");
        ++pos;
        while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t')) ++pos;
        Value v;
        std::string what;
        if (!parse_value(rest, pos, &v, &what)) return fail(line_no, what);
        // Pairs of skipped tables are still parsed, because pos has to move past the value to find
        // the next pair. They are dropped before the check for known and repeated keys.
        if (cur.section == Section::Other || cur.section == Section::None) continue;
        const auto& allowed = table_keys().at(section_name);
        bool ok = false;
        for (const auto& a : allowed) ok = ok || a == key;
        if (!ok) return fail(line_no, "unknown key \"" + key + "\" in [[" + section_name + "]]");
        // emplace leaves an existing key alone and reports false, which is how a repeat within one
        // entry is noticed.
        if (!cur.keys.emplace(key, v).second) return fail(line_no, "key \"" + key + "\" given twice");
    }
}

// A missing optional key returns true and leaves *v alone, so the caller's initial value serves as
// the default. A key of the wrong kind is an error even when optional. The narrowing cast loses
// nothing, since parse_value caps numbers at 32 bits.
bool ConfigReader::need_int(const char* k, uint32_t* v, bool required) {
    auto it = cur.keys.find(k);
    if (it == cur.keys.end()) {
        if (required) return fail(cur.line, std::string("missing key \"") + k + "\"");
        return true;
    }
    if (it->second.kind != Value::Int) return fail(cur.line, std::string("key \"") + k + "\" needs a number");
    *v = static_cast<uint32_t>(it->second.i);
    return true;
}

bool ConfigReader::need_str(const char* k, std::string* v, bool required) {
    auto it = cur.keys.find(k);
    if (it == cur.keys.end()) {
        if (required) return fail(cur.line, std::string("missing key \"") + k + "\"");
        return true;
    }
    if (it->second.kind != Value::Str) return fail(cur.line, std::string("key \"") + k + "\" needs a quoted string");
    *v = it->second.s;
    return true;
}

// Validates and stores the finished entry.
bool ConfigReader::finish() {
    // None and Other have nothing to store. This also covers the call made for the first header,
    // when no entry precedes it.
    switch (cur.section) {
        case Section::ExtraFunc: return finish_extra_func();
        case Section::JumpTable: return finish_jump_table();
        case Section::DataRange: return finish_data_range();
        case Section::CodeCopy: return finish_code_copy();
        case Section::Exclude: return finish_exclude();
        default: return true;
    }
}

bool ConfigReader::finish_extra_func() {
    const int ln = cur.line;
    RecompConfig::ExtraFunc f;
    f.line = ln;
    std::string mode;
    if (!need_int("addr", &f.addr, true) || !need_str("mode", &mode, true) || !need_str("name", &f.name, false))
        return false;
    if (mode == "thumb") f.mode = CpuMode::Thumb;
    else if (mode == "arm") f.mode = CpuMode::Arm;
    else return fail(ln, "mode must be \"thumb\" or \"arm\", not \"" + mode + "\"");
    // Thumb addresses must be even and ARM addresses multiples of 4: 0x08000102 is accepted for
    // thumb and refused for arm. The mode bit must not be put in a thumb address, so 0x08000103 is
    // refused.
    if (f.addr & (f.mode == CpuMode::Thumb ? 1u : 3u)) return fail(ln, "addr is not aligned for its mode");
    if (!f.name.empty() && !valid_c_name(f.name)) return fail(ln, "name \"" + f.name + "\" is not a C identifier");
    if (!f.name.empty()) {
        // When the name is taken, emplace returns the earlier element, whose stored line goes into
        // the message. Unnamed entries are left out, so any number of them may occur.
        const auto [at, added] = name_lines.emplace(f.name, ln);
        if (!added)
            return fail(ln, "name \"" + f.name + "\" is already given to the [[extra_func]] at line " +
                                std::to_string(at->second));
    }
    cfg.extra_funcs.push_back(f);
    return true;
}

bool ConfigReader::finish_jump_table() {
    const int ln = cur.line;
    RecompConfig::JumpTable t;
    t.line = ln;
    // These defaults, and the stride of 4 from the struct, stay in force when the keys are absent.
    // The checks below run on the defaults as well as on given values.
    std::string format = "abs32";
    t.entries_mode = "auto";
    if (!need_int("addr", &t.addr, true) || !need_int("stride", &t.stride, false) ||
        !need_int("count", &t.count, true) || !need_str("format", &format, false) ||
        !need_str("entries_mode", &t.entries_mode, false))
        return false;
    if (t.stride != 4) return fail(ln, "stride must be 4");
    if (format != "abs32") return fail(ln, "format must be \"abs32\", not \"" + format + "\"");
    if (t.entries_mode != "auto" && t.entries_mode != "thumb" && t.entries_mode != "arm")
        return fail(ln, "entries_mode must be \"auto\", \"thumb\" or \"arm\", not \"" + t.entries_mode + "\"");
    if (t.count == 0 || t.count > 4096) return fail(ln, "count must be between 1 and 4096");
    if (t.addr & 3) return fail(ln, "addr of a jump table must be a multiple of 4");
    cfg.jump_tables.push_back(t);
    return true;
}

bool ConfigReader::finish_data_range() {
    RecompConfig::DataRange r;
    if (!need_int("start", &r.start, true) || !need_int("end", &r.end, true) || !need_str("label", &r.label, false))
        return false;
    // An empty range is refused along with a reversed one.
    if (r.end <= r.start) return fail(cur.line, "end must be above start");
    cfg.data_ranges.push_back(r);
    return true;
}

bool ConfigReader::finish_code_copy() {
    RecompConfig::CodeCopy c;
    c.line = cur.line;
    if (!need_int("run", &c.run, true) || !need_int("source", &c.source, true) || !need_int("size", &c.size, true) ||
        !need_str("label", &c.label, false))
        return false;
    if (c.size == 0) return fail(cur.line, "size must not be 0");
    cfg.code_copies.push_back(c);
    return true;
}

bool ConfigReader::finish_exclude() {
    RecompConfig::Exclude e;
    if (!need_int("addr", &e.addr, true) || !need_str("reason", &e.reason, false)) return false;
    cfg.excludes.push_back(e);
    return true;
}

}  // namespace

bool parse_recomp_config(const std::string& text, const std::string& file_name, RecompConfig* out, std::string* error) {
    ConfigReader reader(file_name, error);
    if (!reader.read(text)) return false;
    *out = std::move(reader.cfg);
    return true;
}

bool check_recomp_config_against_image(const RecompConfig& config, uint32_t base, uint64_t size, std::string* error) {
    // Widened to 64 bits before adding, so a range that reaches the top of the 32-bit space
    // doesn't wrap to a small number. The end is exclusive; the messages show the last byte: base
    // 0x08000000 with size 0x1000 prints as 0x08000000-0x08000FFF.
    const uint64_t end = static_cast<uint64_t>(base) + size;
    const std::string image = "the image (" + hex8(base) + "-" + hex8(end - 1) + ")";
    auto fail = [&](int line, const std::string& what) {
        if (error) *error = config.file + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    for (const auto& c : config.code_copies) {
        if (c.source < base || static_cast<uint64_t>(c.source) + c.size > end)
            return fail(c.line, "[[code_copy]] source " + hex8(c.source) + "-" +
                                    hex8(static_cast<uint64_t>(c.source) + c.size - 1) + " lies outside " + image);
    }
    for (const auto& f : config.extra_funcs) {
        if (f.addr >= base && f.addr < end) continue;
        bool copied = false;
        // The run stretch is half open: run 0x03000000 with size 0x200 covers 0x030001FF but not
        // 0x03000200.
        for (const auto& c : config.code_copies)
            copied =
                copied || (f.addr >= c.run && static_cast<uint64_t>(f.addr) < static_cast<uint64_t>(c.run) + c.size);
        if (copied) continue;
        // The top byte of the address tells the two work RAM regions apart: 0x03001234 gives 0x03,
        // IWRAM. Only these get the hint about adding a [[code_copy]]; other addresses are
        // reported as outside the image.
        const uint32_t region = f.addr >> 24;
        if (region == 0x02 || region == 0x03) {
            return fail(f.line, "[[extra_func]] at " + hex8(f.addr) + " lies in " +
                                    (region == 0x02 ? "EWRAM" : "IWRAM") +
                                    " but no [[code_copy]] covers it; add a [[code_copy]] (run, source, size) for "
                                    "the code the program copies there");
        }
        return fail(f.line, "[[extra_func]] at " + hex8(f.addr) + " lies outside " + image);
    }
    return true;
}

bool load_recomp_config(const std::string& path, RecompConfig* out, std::string* error) {
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing. A folder is
    // turned away here too, before any attempt to open it as a stream.
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (error) *error = path + ": not a readable file";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    // The path doubles as the file name, so it prefixes parse errors and stays in the
    // configuration for the later check against the image.
    return parse_recomp_config(ss.str(), path, out, error);
}

}  // namespace pelmarine
