// A flat in-memory bus for running guest programs on the reference interpreter: the cartridge
// image at 0x08000000 (read-only), external work RAM at 0x02000000 (256 KiB, mirrored) and
// internal work RAM at 0x03000000 (32 KiB, mirrored). Other addresses read 0 and ignore writes.
// Shared by the interpreter tests and the interpreter benchmark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/bus.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"

namespace armv4t_test {

class FlatBus : public armv4t::Bus {
public:
    std::vector<uint8_t> rom;
    std::vector<uint8_t> ewram = std::vector<uint8_t>(256 * 1024);
    std::vector<uint8_t> iwram = std::vector<uint8_t>(32 * 1024);

    uint8_t read8(uint32_t a) override {
        const uint8_t* p = locate(a);
        return p ? *p : 0;
    }
    uint16_t read16(uint32_t a) override { return static_cast<uint16_t>(read8(a) | (read8(a + 1) << 8)); }
    uint32_t read32(uint32_t a) override { return read16(a) | (uint32_t{read16(a + 2)} << 16); }
    void write8(uint32_t a, uint8_t v) override {
        if (uint8_t* p = writable(a)) *p = v;
    }
    void write16(uint32_t a, uint16_t v) override {
        write8(a, static_cast<uint8_t>(v));
        write8(a + 1, static_cast<uint8_t>(v >> 8));
    }
    void write32(uint32_t a, uint32_t v) override {
        write16(a, static_cast<uint16_t>(v));
        write16(a + 2, static_cast<uint16_t>(v >> 16));
    }

    bool load_rom(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !rom.empty();
    }

private:
    uint8_t* writable(uint32_t a) {
        switch (a >> 24) {
            case 0x02: return &ewram[a & 0x3FFFFu];
            case 0x03: return &iwram[a & 0x7FFFu];
            default: return nullptr;
        }
    }
    const uint8_t* locate(uint32_t a) {
        if (uint8_t* p = writable(a)) return p;
        if ((a >> 24) >= 0x08 && (a >> 24) <= 0x09) {
            const uint32_t off = a - 0x08000000u;
            return off < rom.size() ? &rom[off] : nullptr;
        }
        return nullptr;
    }
};

// Address of a symbol in an .elf file, looked up with arm-none-eabi-nm; 0 when missing.
inline uint32_t elf_symbol(const std::string& elf, const std::string& name) {
    const std::string cmd = "arm-none-eabi-nm " + elf;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return 0;
    char line[512];
    uint32_t address = 0;
    while (std::fgets(line, sizeof line, p)) {
        unsigned long value = 0;
        char type = 0;
        char sym[400] = {};
        if (std::sscanf(line, "%lx %c %399s", &value, &type, sym) == 3 && name == sym) {
            address = static_cast<uint32_t>(value);
        }
    }
    ::pclose(p);
    return address;
}

struct RunResult {
    armv4t::StepStatus last = armv4t::StepStatus::Next;
    uint64_t instructions = 0;
    uint64_t cycles = 0;
    bool reached = false;  // the pc reached the stop address
};

// Starts a cartridge at 0x08000000 in ARM state, system mode with interrupts masked, and steps
// until the pc reaches `stop`, a step reports SWI/undefined/not implemented, or `limit` steps ran.
inline RunResult run_until(FlatBus& bus, armv4t::CPUState& cpu, uint32_t stop, uint64_t limit,
                           bool count_cycles = true) {
    RunResult res;
    while (res.instructions < limit) {
        const uint32_t pc = cpu.r[15];
        if (pc == stop) {
            res.reached = true;
            break;
        }
        const armv4t::Instr in = cpu.thumb ? armv4t::ThumbDecoder::decode(bus.read16(pc), pc)
                                           : armv4t::ArmDecoder::decode(bus.read32(pc), pc);
        uint32_t cycles = 1;
        res.last = armv4t::Interpreter::step(cpu, bus, in, count_cycles ? &cycles : nullptr);
        ++res.instructions;
        res.cycles += cycles;
        if (res.last == armv4t::StepStatus::Swi || res.last == armv4t::StepStatus::Undefined ||
            res.last == armv4t::StepStatus::NotImplemented) {
            break;
        }
    }
    return res;
}

inline void reset_for_cartridge(armv4t::CPUState& cpu) {
    cpu = armv4t::CPUState{};
    cpu.cpsr.mode = armv4t::kModeSystem;
    cpu.cpsr.I = 1;
    cpu.cpsr.F = 1;
    cpu.r[15] = 0x08000000;
}

}  // namespace armv4t_test
