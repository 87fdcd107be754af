// Finding emoji sequences in UTF-8 text: one forward pass, no allocation.
#include <cstdint>

#include "launcher/netplay/emoji.h"
#include "launcher/netplay/emoji_utf8.h"

namespace {

// Both ends are included, so a single code point is written as the same value twice.
struct Range {
    uint32_t first, last;
};

// Code points that count as an emoji without any selector. The block from 0x1F300 also contains
// the skin tones, so a tone standing alone is an element too.
constexpr Range kEmojiPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points that are ordinary text by default. scan_element accepts them only when U+FE0F
// follows.
constexpr Range kTextPresentation[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122}, {0x2139, 0x2139},
    {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23ED, 0x23EF}, {0x23F1, 0x23F2},
    {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0}, {0x25FB, 0x25FC},
    {0x2600, 0x2604},   {0x260E, 0x260E},   {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D}, {0x2620, 0x2620},
    {0x2622, 0x2623},   {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668}, {0x267B, 0x267B},
    {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},   {0x269B, 0x269C}, {0x26A0, 0x26A0},
    {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},   {0x26CF, 0x26CF},   {0x26D1, 0x26D1}, {0x26D3, 0x26D3},
    {0x26E9, 0x26E9},   {0x26EB, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704}, {0x2708, 0x2709},
    {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764}, {0x27A1, 0x27A1},
    {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297}, {0x3299, 0x3299},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

// A plain linear search, so the order of the ranges does not matter. The array length is deduced,
// so ranges can be added without updating a count.
template <size_t N>
bool in_table(const Range (&table)[N], uint32_t cp) {
    for (const Range& r : table)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

constexpr uint32_t kVs16 = 0xFE0F;
constexpr uint32_t kZwj = 0x200D;
constexpr uint32_t kKeycap = 0x20E3;
constexpr uint32_t kCancelTag = 0xE007F;

// The 26 regional indicators, one for each letter A to Z; two in a row make a flag.
bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
// Stops one short of 0xE007F on purpose: that is the cancel tag, which ends a run and is handled
// apart.
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
bool is_keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }

// A cursor over [pos, end) that decodes without moving unless asked.
struct Cursor {
    const uint8_t* text;
    size_t pos, end;
    bool at_end() const { return pos >= end; }
    // Needs at least one byte left, since the decoder reads the first without asking. The take
    // functions therefore test at_end first.
    Utf8Char peek() const { return utf8_decode(text + pos, end - pos); }
    bool take_if(uint32_t cp) {
        if (at_end()) return false;
        Utf8Char c = peek();
        if (c.cp != cp || c.malformed) return false;
        pos += c.len;
        return true;
    }
    bool take_skin_tone() {
        if (at_end()) return false;
        Utf8Char c = peek();
        if (c.malformed || !is_skin_tone(c.cp)) return false;
        pos += c.len;
        return true;
    }
};

// A closed tag run (tag characters ended by the cancel tag) is taken whole, an open one not at all.
void take_tag_run(Cursor* c) {
    // Works on a copy and moves the caller's cursor only when the cancel tag is found. A black
    // flag with five tags and the cancel tag is 4 + 5 * 4 + 4 = 28 bytes; without the cancel tag
    // just the first 4 are taken.
    Cursor probe = *c;
    size_t tags = 0;
    while (!probe.at_end()) {
        Utf8Char ch = probe.peek();
        if (ch.malformed) return;
        // A cancel tag with no tags before it does not form a run and is left in the text.
        if (ch.cp == kCancelTag && tags > 0) {
            c->pos = probe.pos + ch.len;
            return;
        }
        if (!is_tag(ch.cp)) return;
        probe.pos += ch.len;
        ++tags;
    }
}

// Length of the emoji element at text[pos..end), or 0.
size_t scan_element(const uint8_t* text, size_t pos, size_t end) {
    if (pos >= end) return 0;
    Cursor c{text, pos, end};
    Utf8Char first = c.peek();
    if (first.malformed) return 0;
    c.pos += first.len;
    // Digits, # and * are emoji only when U+20E3 closes them. The digit 1 with U+FE0F and U+20E3
    // gives 1 + 3 + 3 = 7 bytes, while a bare 1 gives 0 and remains text.
    if (is_keycap_base(first.cp)) {
        c.take_if(kVs16);
        return c.take_if(kKeycap) ? c.pos - pos : 0;
    }
    if (is_regional(first.cp)) {
        // Takes at most one partner, so three indicators in a row become a pair and then a single
        // one. A lone indicator is still an element of 4 bytes.
        if (!c.at_end()) {
            Utf8Char next = c.peek();
            if (!next.malformed && is_regional(next.cp)) c.pos += next.len;
        }
        return c.pos - pos;
    }
    if (in_table(kEmojiPresentation, first.cp)) {
        c.take_if(kVs16);
        // A tone does not take another tone as its modifier, so two of them in a row are two
        // separate emoji.
        if (!is_skin_tone(first.cp)) c.take_skin_tone();
        take_tag_run(&c);
        return c.pos - pos;
    }
    if (in_table(kTextPresentation, first.cp)) {
        // U+2764 alone returns 0 and stays text; with U+FE0F behind it, it is an element of 6
        // bytes.
        if (!c.take_if(kVs16)) return 0;
        c.take_skin_tone();
        return c.pos - pos;
    }
    return 0;
}

}  // namespace

// Writes the outputs only on success. To walk a whole text, a caller continues from the offset
// plus the length just returned. A start at or past len simply yields 0.
int recomp_emoji_scan(const char* text, size_t len, size_t start, size_t* out_offset, size_t* out_len) {
    if (text == nullptr || out_offset == nullptr || out_len == nullptr) return 0;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    for (size_t pos = start; pos < len;) {
        size_t n = scan_element(t, pos, len);
        if (n == 0) {
            // Steps over a whole character, or a malformed part of at least one byte, so the loop
            // always advances and never starts inside a valid character.
            pos += utf8_step(t + pos, len - pos);
            continue;
        }
        size_t end = pos + n;
        // Extends the sequence over U+200D only when a complete element follows. Two 4-byte emoji
        // joined this way give 4 + 3 + 4 = 11 bytes, whereas a trailing joiner is left outside.
        while (end < len) {
            Utf8Char j = utf8_decode(t + end, len - end);
            if (j.malformed || j.cp != kZwj) break;
            size_t next = scan_element(t, end + j.len, len);
            if (next == 0) break;
            end += j.len + next;
        }
        *out_offset = pos;
        *out_len = end - pos;
        return 1;
    }
    return 0;
}
