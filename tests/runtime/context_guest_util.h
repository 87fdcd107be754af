// Guest programs of the runtime tests: symbol addresses read from their ELF files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The address of `symbol` in the guest program `program` (built into PELMARINE_GUEST_DIR), or 0.
inline uint32_t guest_symbol(const std::string& program, const std::string& symbol) {
    const std::string cmd = "arm-none-eabi-nm '" + std::string(PELMARINE_GUEST_DIR) + "/" + program + ".elf'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    char line[256];
    uint32_t found = 0;
    while (std::fgets(line, sizeof line, p)) {
        unsigned addr = 0;
        char type = 0;
        char name[200] = {};
        if (std::sscanf(line, "%x %c %199s", &addr, &type, name) == 3 && symbol == name) found = addr;
    }
    pclose(p);
    return found;
}
