/*
 * Turns guest addresses into symbol names by binary search over registered tables, which must be
 * sorted by address. Code lookups accept the nearest row at or below the address, however far away
 * it lies. Data lookups also check that the address falls within the row's size.
 */
#include "runtime/symbol_map.h"

#include <algorithm>

namespace {

const GbaSymbolEntry* g_cart = nullptr;
size_t g_cart_n = 0;
const GbaSymbolEntry* g_bios = nullptr;
size_t g_bios_n = 0;
const GbaDataSymbolEntry* g_data = nullptr;
size_t g_data_n = 0;

// The last row whose address is at most a, or null.
template <typename Row>
const Row* last_at_or_below(const Row* rows, size_t n, uint32_t a) {
    if (!rows || n == 0) return nullptr;
    // With rows at 0x100 and 0x200, address 0x1FF finds the second row and steps back to 0x100;
    // 0x50 finds the first and gives null.
    const Row* it = std::upper_bound(rows, rows + n, a, [](uint32_t v, const Row& r) { return v < r.addr; });
    return it == rows ? nullptr : it - 1;
}

}  // namespace

extern "C" {

void gba_symbol_register_cart(const GbaSymbolEntry* table, size_t count) {
    g_cart = table;
    g_cart_n = count;
}

void gba_symbol_register_bios(const GbaSymbolEntry* table, size_t count) {
    g_bios = table;
    g_bios_n = count;
}

void gba_data_symbol_register_cart(const GbaDataSymbolEntry* table, size_t count) {
    g_data = table;
    g_data_n = count;
}

const char* gba_symbol_lookup(uint32_t a, uint32_t* offset) {
    if (offset) *offset = 0;
    if (a <= 0x3FFFu) {
        if (const GbaSymbolEntry* row = last_at_or_below(g_bios, g_bios_n, a)) {
            if (offset) *offset = a - row->addr;
            if (row->name) return row->name;
        }
    }
    const GbaSymbolEntry* row = last_at_or_below(g_cart, g_cart_n, a);
    if (!row) return nullptr;
    if (offset) *offset = a - row->addr;
    return row->name;
}

const char* gba_data_symbol_lookup(uint32_t a, uint32_t* offset) {
    if (offset) *offset = 0;
    const GbaDataSymbolEntry* row = last_at_or_below(g_data, g_data_n, a);
    if (!row) return nullptr;
    const uint32_t size = row->size ? row->size : 32u;
    // Cannot wrap, since the row starts at or below a. A row at 0x1000 with size 0 covers up to
    // 0x101F.
    if (a - row->addr >= size) return nullptr;
    if (offset) *offset = a - row->addr;
    return row->name;
}

}  // extern "C"
