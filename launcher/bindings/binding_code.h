// The one integer by which every keyboard binding store names an input, and its display text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// 0: none; 1..511: an SDL scancode; 513..517: mouse buttons 1..5 (512 + SDL's button number).
using BindingCode = int32_t;

inline constexpr BindingCode kBindingMouseBase = 512;
inline constexpr size_t kBindingLabelSize = 32;  // display texts, terminator included

extern const char* const kMouseNames[5];

// The text shown for an unbound input or one that has no name.
inline constexpr const char* kUnboundLabel = "(unbound)";

// SDL's scancode name of a code in 1..511; an empty text for any other code or an unnamed one.
std::string scancode_text(BindingCode code);

// The display text of a keyboard binding: "(unbound)" for 0 or a code without a name,
// "Mouse1".."Mouse5" for mouse codes, otherwise the scancode name; at most 31 characters.
std::string key_label(BindingCode code);

// Copies text into a display cell, cut to fit (31 characters and the terminator).
void set_label(char (&cell)[kBindingLabelSize], std::string_view text);
