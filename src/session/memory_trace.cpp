/*
 * Logs guest memory in two ways: bytes that changed between steps, and captured I/O writes as CSV.
 * For the first, open selects the memories that meet the address window, and each step compares
 * them with shadow copies and updates those. Regions hold raw pointers into the bus, so the bus
 * must outlive the stepping. The CSV dump is independent of the trace and reads the capture in
 * batches.
 */
#include "session/memory_trace.h"

#include <cstdlib>

#include "gba/bus/bus.h"
#include "gba/bus/io_capture.h"

namespace pelmarine {

MemoryTrace::~MemoryTrace() {
    if (file_) std::fclose(file_);
}

void MemoryTrace::setup_from_env(const gba::GbaBus& bus) {
    const char* path = std::getenv("PELMARINE_WRAM_TRACE");
    if (!path) return;
    // Base 0 lets the bounds be written in decimal, as 0x hexadecimal or as octal with a leading
    // 0. Text that is not a number gives 0, not the fallback.
    auto bound = [](const char* name, uint32_t fallback) {
        const char* v = std::getenv(name);
        return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
    };
    // A variable that is set but empty selects the default file name. If the file cannot be
    // opened, tracing just stays off.
    open(*path ? path : "pelmarine_trace.jsonl", bound("PELMARINE_WRAM_TRACE_LO", 0),
         bound("PELMARINE_WRAM_TRACE_HI", 0xFFFFFFFFu), bus);
}

bool MemoryTrace::open(const std::string& path, uint32_t low, uint32_t high, const gba::GbaBus& bus) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) return false;
    // The window must be set before the regions are added, because add_region filters by it.
    low_ = low;
    high_ = high;
    add_region(0x02000000, bus.ewram, sizeof bus.ewram);
    add_region(0x03000000, bus.iwram, sizeof bus.iwram);
    add_region(0x04000000, bus.io.regs, sizeof bus.io.regs);
    add_region(0x05000000, bus.palette, sizeof bus.palette);
    add_region(0x06000000, bus.vram, sizeof bus.vram);
    add_region(0x07000000, bus.oam, sizeof bus.oam);
    return true;
}

void MemoryTrace::add_region(uint32_t base, const uint8_t* live, uint64_t length) {
    // The window includes high_, while the region's end is exclusive. The sum is 64-bit so that it
    // cannot wrap. With low_ = 0x03000000, 0x40000 bytes at 0x02000000 end at 0x02040000 and are
    // left out.
    if (base > high_ || uint64_t{base} + length <= low_) return;
    regions_.push_back({base, live, length, std::vector<uint8_t>(length, 0)});
}

void MemoryTrace::step() {
    if (!file_) return;
    for (Region& r : regions_) {
        for (uint64_t i = 0; i < r.length; ++i) {
            const uint8_t now = r.live[i];
            if (now == r.shadow[i]) continue;
            const uint64_t address = r.base + i;
            // The window limits only the output; the shadow follows the whole region. Before the
            // first step has ended the shadow is not yet a real earlier state, so differences are
            // not written.
            if (primed_ && address >= low_ && address <= high_) {
                std::fprintf(file_, "{\"f\":%llu,\"adr\":\"0x%08x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
                             static_cast<unsigned long long>(frame_), static_cast<uint32_t>(address), r.shadow[i], now);
            }
            r.shadow[i] = now;
        }
    }
    // The first step counts as frame 0 without writing lines, so the lowest "f" in the file is 1.
    primed_ = true;
    ++frame_;
    std::fflush(file_);
}

bool write_mmio_capture_csv(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs("idx,cycle,pc,addr,value,size\n", f);
    const uint64_t oldest = gba::gba_mmio_cap_oldest();
    const uint64_t total = gba::gba_mmio_cap_total();
    std::vector<gba::MmioCapEntry> batch(1024);
    for (uint64_t first = oldest; first < total;) {
        // The query can move the start through actual. Rows are numbered from it, and the next
        // batch follows it: with actual = 100 and n = 50, reading goes on at 150.
        uint64_t actual = first;
        const uint64_t n = gba::gba_mmio_cap_query(first, batch.size(), batch.data(), actual);
        // Without entries first would not advance, and the loop would not end.
        if (n == 0) break;
        for (uint64_t i = 0; i < n; ++i) {
            const gba::MmioCapEntry& e = batch[i];
            std::fprintf(f, "%llu,%llu,0x%08x,0x%08x,0x%x,%u\n", static_cast<unsigned long long>(actual + i),
                         static_cast<unsigned long long>(e.cycle), e.pc, e.address, e.value, e.size);
        }
        first = actual + n;
    }
    std::fclose(f);
    std::fprintf(stderr, "[mmio-dump] wrote %llu..%llu -> %s\n", static_cast<unsigned long long>(oldest),
                 static_cast<unsigned long long>(total), path.c_str());
    return true;
}

// An empty value writes nothing here; unlike the trace, there is no default name.
void write_mmio_capture_dump() {
    const char* path = std::getenv("PELMARINE_MMIO_DUMP");
    if (path && *path) write_mmio_capture_csv(path);
}

}  // namespace pelmarine
