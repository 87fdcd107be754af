// Reference interpreter throughput: runs the loop-heavy guest program (ARM and Thumb builds) on
// an in-memory bus, decoding every instruction as the dispatch-miss bridge does, and prints
// guest instructions per second.
#include <chrono>
#include <cstdio>
#include <string>

#include "../tests/armv4t/flat_bus.h"

namespace {

// Repeats whole runs of one guest program and divides all instructions by all elapsed wall time.
// The ROM is loaded into the bus once, while each run gets a new CPU state set up by
// reset_for_cartridge.
void bench(const char* name, bool with_cycles) {
    const std::string base = std::string(PELMARINE_GUEST_DIR) + "/" + name;
    armv4t_test::FlatBus bus;
    if (!bus.load_rom(base + ".gba")) {
        std::printf("%s: cannot read %s.gba (build the guest programs first)\n", name, base.c_str());
        return;
    }
    const uint32_t done = armv4t_test::elf_symbol(base + ".elf", "guest_done");
    uint64_t instructions = 0;
    int runs = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    // The clock is looked at only between runs, so the last run goes past 1.5 s: runs of 0.4 s
    // give four runs and 1.6 s.
    while (seconds < 1.5) {
        armv4t::CPUState cpu;
        armv4t_test::reset_for_cartridge(cpu);
        const armv4t_test::RunResult res = armv4t_test::run_until(bus, cpu, done, 100'000'000, with_cycles);
        // A run counts only if it reaches guest_done within 100,000,000 and leaves r12 at zero;
        // otherwise the function returns without printing a rate.
        if (!res.reached || cpu.r[12] != 0) {
            std::printf("%s: the program did not finish cleanly (r12=%u)\n", name, cpu.r[12]);
            return;
        }
        instructions += res.instructions;
        ++runs;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::printf("interpreter %-16s %-10s %10.2f M guest instructions/s (%d runs, %llu instructions, %.2f s)\n", name,
                with_cycles ? "cycles" : "no-cycles", instructions / seconds / 1e6, runs,
                static_cast<unsigned long long>(instructions), seconds);
}

}  // namespace

int main() {
    for (const char* program : {"cpu_loops_arm", "cpu_loops_thumb"}) {
        bench(program, true);
        bench(program, false);
    }
    return 0;
}
