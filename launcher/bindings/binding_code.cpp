/*
 * Turns binding codes into display text: mouse codes index a fixed name table, other codes go to
 * SDL, and the results are cut to fit a label cell.
 */
#include "launcher/bindings/binding_code.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

const char* const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

std::string scancode_text(BindingCode code) {
    if (code < 1 || code >= SDL_NUM_SCANCODES) return {};
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return name ? name : "";
}

std::string key_label(BindingCode code) {
    std::string text;
    if (code > kBindingMouseBase && code <= kBindingMouseBase + 5) {
        // Code 513 gives index 0, "Mouse1"; code 517 gives index 4, "Mouse5".
        text = kMouseNames[code - kBindingMouseBase - 1];
    } else {
        text = scancode_text(code);
    }
    if (text.empty()) text = kUnboundLabel;
    return text.substr(0, kBindingLabelSize - 1);
}

void set_label(char (&cell)[kBindingLabelSize], std::string_view text) {
    const size_t n = std::min(text.size(), kBindingLabelSize - 1);
    std::memcpy(cell, text.data(), n);
    cell[n] = '\0';
}
