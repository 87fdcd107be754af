// Launcher digests and patches: throughput of CRC-32, SHA-1 and SHA-256 over a 32 MiB image, and
// of an IPS patch application to it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "launcher/digest/digest.h"
#include "launcher/patch/rom_patch.h"

namespace {

// Times work three times and reports the fastest round. The rate uses decimal megabytes but the
// size binary ones: 32 MiB in 0.1 s prints as 335.5 MB/s.
template <typename Work>
void report(const char* what, size_t bytes, Work work) {
    const int rounds = 3;
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    std::printf("%-10s %8.1f MB/s  (%.1f ms for %zu MiB, best of %d)\n", what, double(bytes) / best / 1e6, best * 1e3,
                bytes >> 20, rounds);
}

}  // namespace

int main() {
    std::vector<uint8_t> image(size_t(32) << 20);
    uint32_t x = 0x12345678;
    // Unsigned arithmetic wraps at 32 bits and the start value is fixed, so every start of the
    // benchmark hashes the same bytes.
    for (auto& b : image) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    // Being volatile, it must really be read and written, which keeps the checksum and digest
    // results in use.
    volatile uint32_t sink = 0;
    uint8_t digest[32];
    report("crc32", image.size(), [&] { sink = sink + recompui_crc32_compute(image.data(), image.size()); });
    report("sha1", image.size(), [&] {
        recompui_sha1_compute(image.data(), image.size(), digest);
        sink = sink + digest[0];
    });
    report("sha256", image.size(), [&] {
        recompui_sha256_compute(image.data(), image.size(), digest);
        sink = sink + digest[0];
    });
    const uint8_t patch[] = {'P', 'A', 'T', 'C', 'H', 0x10, 0x00, 0x00, 0x00, 0x02, 0xAB, 0xCD, 'E', 'O', 'F'};
    report("ips-apply", image.size(), [&] {
        uint8_t* out = nullptr;
        size_t out_size = 0;
        // A successful call leaves a buffer that the caller must free; this happens inside the
        // timed work, so its cost counts too.
        if (rom_patch_apply(image.data(), image.size(), patch, sizeof patch, &out, &out_size)) std::free(out);
    });
    return 0;
}
