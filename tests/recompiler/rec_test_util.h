// Helpers of the recompiler tests: reading guest programs and their ELF symbols.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace rec_test {

// Loads a whole file into memory, builds the path of a guest program and reads the symbol table of
// its ELF file. elf_symbols() goes through read_file(), which gives an empty vector when the file
// cannot be opened, and then returns an empty map, so callers have to check for that.
inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::string guest_path(const std::string& name, const char* ext) {
    return std::string(PELMARINE_GUEST_DIR) + "/" + name + ext;
}

// Symbol name -> value of an ELF32 little-endian file (bit 0 of Thumb functions kept).
inline std::map<std::string, uint32_t> elf_symbols(const std::string& path) {
    std::map<std::string, uint32_t> out;
    const std::vector<uint8_t> d = read_file(path);
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(d[o] | (d[o + 1] << 8)); };
    auto u32 = [&](size_t o) {
        return static_cast<uint32_t>(d[o] | (d[o + 1] << 8) | (d[o + 2] << 16) |
                                     (static_cast<uint32_t>(d[o + 3]) << 24));
    };
    // The lambdas above do not check bounds, so the 52-byte header must be present before the
    // first field is read. The magic is split because \x7FE would be read as one escape.
    if (d.size() < 52 || std::memcmp(d.data(),
                                     "\x7F"
                                     "ELF",
                                     4) != 0)
        return out;
    const uint32_t shoff = u32(32), shentsize = u16(46), shnum = u16(48);
    for (uint32_t i = 0; i < shnum; ++i) {
        const size_t sh = shoff + i * shentsize;
        if (u32(sh + 4) != 2) continue;  // SHT_SYMTAB
        const uint32_t off = u32(sh + 16), size = u32(sh + 20), link = u32(sh + 24);
        // A symbol table's link field is the index of the section that holds its names.
        const size_t strsh = shoff + link * shentsize;
        const uint32_t stroff = u32(strsh + 16);
        for (uint32_t s = 0; s + 16 <= size; s += 16) {
            const uint32_t name = u32(off + s), value = u32(off + s + 4);
            // Name offset 0 means an unnamed symbol. If a name repeats, the last value stays.
            if (name) out[reinterpret_cast<const char*>(&d[stroff + name])] = value;
        }
    }
    return out;
}

}  // namespace rec_test
