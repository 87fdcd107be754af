// Names of the translated cartridge routines. This build translated no guest image, so the table
// is empty (one unused row, length 0). Registered before main runs.
#include "runtime/symbol_map.h"

extern "C" {
const GbaSymbolEntry kGbaSymbolMap[1] = {{0, 0, nullptr}};
const size_t kGbaSymbolMapLen = 0;
}

namespace {
const bool g_registered = [] {
    gba_symbol_register_cart(kGbaSymbolMap, kGbaSymbolMapLen);
    return true;
}();
}  // namespace
