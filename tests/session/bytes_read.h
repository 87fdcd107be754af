// How many bytes this process has read so far, by the kernel's own count: tests use it to show
// that a huge (sparse) file was refused on its size instead of being read.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

inline uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}
