// UTF-8 decoding shared by the emoji scanner, the renderer and the peer-text filter.
#pragma once

#include <cstddef>
#include <cstdint>

struct Utf8Char {
    uint32_t cp;     // U+FFFD when malformed
    size_t len;      // bytes used: the whole sequence when it is complete but not allowed, else 1
    bool malformed;  // cut short, a bad continuation byte, a lead byte of 11111xxx, or a complete
                     // sequence that is overlong, a surrogate (U+D800..U+DFFF) or above U+10FFFF
};

// One code point from text[0..avail), avail >= 1.
Utf8Char utf8_decode(const uint8_t* text, size_t avail);

// Bytes to step over one character: its length when well formed, else 1.
inline size_t utf8_step(const uint8_t* text, size_t avail) { return utf8_decode(text, avail).len; }
