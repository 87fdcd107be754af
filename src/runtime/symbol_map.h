// Names of translated routines by guest entry address, for logs and the debug server.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct GbaSymbolEntry {
    uint32_t addr;
    uint32_t reserved;  // 0
    const char* name;   // the routine's generated name, e.g. "gf_tfunc_0871E4D0"
};
static_assert(sizeof(GbaSymbolEntry) == 16);

struct GbaDataSymbolEntry {
    uint32_t addr;
    uint32_t size;  // bytes; 0 means 32
    const char* name;
};

// The generated cartridge table (generated/symbols/symbol_map.cpp): at least one row, of which
// the first kGbaSymbolMapLen count; sorted by address without duplicates. That unit registers it
// before main runs.
extern const GbaSymbolEntry kGbaSymbolMap[];
extern const size_t kGbaSymbolMapLen;

// Tables are kept by pointer and must outlive the process.
void gba_symbol_register_cart(const GbaSymbolEntry* table, size_t count);
void gba_symbol_register_bios(const GbaSymbolEntry* table, size_t count);
void gba_data_symbol_register_cart(const GbaDataSymbolEntry* table, size_t count);

// The code symbol at or below address (offset = address - its entry), or null.
const char* gba_symbol_lookup(uint32_t address, uint32_t* offset);
// The data symbol whose range holds address, or null.
const char* gba_data_symbol_lookup(uint32_t address, uint32_t* offset);

}  // extern "C"
