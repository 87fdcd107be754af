// High-level BIOS calls through the runtime's SWI hook on a real console bus: mode switching,
// cycle charging, the boot skip, results landing in the bus's stores, and hostile arguments
// that must stay inside the store they address.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/bios_hle.h"
#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"

namespace {

using gba::BiosHleMode;

constexpr uint32_t kUserThumbZ = uint32_t{ARM_MODE_USER} | uint32_t{CPSR_T_BIT} | uint32_t{CPSR_Z_BIT};

class BiosHleOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = std::make_unique<gba::GbaBus>();
        ppu_ = std::make_unique<gba::GbaPpu>();
        pelmarine::set_active_bus(bus_.get());
        pelmarine::set_active_ppu(ppu_.get());
        g_cpu = {};
        g_cpu.cpsr = ARM_MODE_SYSTEM;
        g_cpu.R[15] = 0x08000100;
        gba::bios_hle_set_mode(BiosHleMode::HLE);
    }
    void TearDown() override {
        gba::bios_hle_set_mode(BiosHleMode::LLE);
        pelmarine::set_active_bus(nullptr);
        pelmarine::set_active_ppu(nullptr);
    }

    // Offers `swi` to the hook as runtime_swi does; answers the cycles charged.
    uint64_t swi(uint32_t number) {
        const uint64_t before = g_runtime_cycles;
        EXPECT_NE(g_bios_hle_hook, nullptr);
        EXPECT_EQ(g_bios_hle_hook(number), 1) << std::hex << number;
        return g_runtime_cycles - before;
    }
    void regs(uint32_t r0, uint32_t r1, uint32_t r2 = 0, uint32_t r3 = 0) {
        g_cpu.R[0] = r0;
        g_cpu.R[1] = r1;
        g_cpu.R[2] = r2;
        g_cpu.R[3] = r3;
    }

    std::unique_ptr<gba::GbaBus> bus_;
    std::unique_ptr<gba::GbaPpu> ppu_;
};

TEST_F(BiosHleOnBus, ModeInstallsAndRemovesTheHook) {
    struct Case {
        int32_t value;
        bool hook;
        const char* name;
    };
    const Case cases[] = {{1, true, "HLE (with LLE fallback)"},
                          {0, false, "LLE (recompiled BIOS)"},
                          {2, false, "unknown"},
                          {-1, false, "unknown"}};
    for (const Case& c : cases) {
        const auto mode = static_cast<BiosHleMode>(c.value);
        gba::bios_hle_set_mode(mode);
        EXPECT_EQ(gba::bios_hle_mode(), mode);
        EXPECT_EQ(g_bios_hle_hook != nullptr, c.hook) << c.value;
        EXPECT_STREQ(gba::bios_hle_mode_name(mode), c.name);
    }
}

TEST_F(BiosHleOnBus, UnservedNumbersFallBackWithoutCharging) {
    for (uint32_t number : {0x00u, 0x02u, 0x05u, 0x1Au, 0x1Eu, 0x20u, 0xFFu}) {
        regs(5, 0, 7, 9);
        const uint64_t before = g_runtime_cycles;
        EXPECT_EQ(g_bios_hle_hook(number), 0) << number;
        EXPECT_EQ(g_runtime_cycles, before);
        EXPECT_EQ(g_cpu.R[0], 5u);
        EXPECT_EQ(g_cpu.R[3], 9u);
    }
}

TEST_F(BiosHleOnBus, ServicesChargeTheirCostAndKeepOtherState) {
    g_cpu.R[4] = 0x44;
    g_cpu.R[14] = 0x0800ABCD;
    g_cpu.cpsr = kUserThumbZ;
    regs(5, 0, 0x22, 0x33);
    EXPECT_EQ(swi(0x06), 50u);
    EXPECT_EQ(g_cpu.R[0], 1u);
    EXPECT_EQ(g_cpu.R[1], 5u);
    EXPECT_EQ(g_cpu.R[3], 1u);
    EXPECT_EQ(g_cpu.R[4], 0x44u);
    EXPECT_EQ(g_cpu.R[14], 0x0800ABCDu);
    EXPECT_EQ(g_cpu.R[15], 0x08000100u);
    EXPECT_EQ(g_cpu.cpsr, kUserThumbZ);

    regs(0xFFFFFFFF, 0);
    EXPECT_EQ(swi(0x08), 552u);
    EXPECT_EQ(g_cpu.R[0], 0xFFFFu);

    EXPECT_EQ(swi(0x0D), 45u);
    EXPECT_EQ(g_cpu.R[0], 0xBAAE187Fu);
}

TEST_F(BiosHleOnBus, RuntimeSwiTakesTheNumberFromTheComment) {
    // ARM: bits 16-23 of the comment; Thumb: its low 8 bits. Served calls return in place.
    struct Case {
        uint32_t cpsr, comment;
    };
    for (const Case& c :
         {Case{ARM_MODE_SYSTEM, 0x060000}, Case{uint32_t{ARM_MODE_USER} | uint32_t{CPSR_T_BIT}, 0x06}}) {
        g_cpu.cpsr = c.cpsr;
        g_cpu.R[14] = 0x1234;
        g_cpu.R[15] = 0x08000200;
        regs(uint32_t(-7), 2);
        const uint64_t before = g_runtime_cycles;
        EXPECT_NE(runtime_swi(c.comment), 0);
        EXPECT_EQ(g_cpu.R[0], uint32_t(-3));
        EXPECT_EQ(g_cpu.R[1], uint32_t(-1));
        EXPECT_EQ(g_cpu.R[3], 3u);
        EXPECT_EQ(g_runtime_cycles - before, 30u * 13 + 11);
        EXPECT_EQ(g_cpu.cpsr, c.cpsr);
        EXPECT_EQ(g_cpu.R[14], 0x1234u);
        EXPECT_EQ(g_cpu.R[15], 0x08000200u);
    }
}

TEST_F(BiosHleOnBus, CopyAndDecompressIntoTheStores) {
    // CpuFastSet: EWRAM words to IWRAM, exactly the count given.
    for (uint32_t i = 0; i < 16; ++i) bus_->ewram[i] = static_cast<uint8_t>(0xA0 + i);
    regs(0x02000000, 0x03000000, 3);
    EXPECT_EQ(swi(0x0C), 16u);
    EXPECT_EQ(0, std::memcmp(bus_->iwram, bus_->ewram, 12));
    EXPECT_EQ(bus_->iwram[12], 0);

    // LZ77 into VRAM, halfword form: 'A' 'B' then a block of 4 at distance 1.
    const uint8_t stream[] = {0x10, 6, 0, 0, 0x20, 'A', 'B', 0x10, 0x01};
    std::memcpy(bus_->ewram + 0x100, stream, sizeof stream);
    regs(0x02000100, 0x06000010);
    EXPECT_EQ(swi(0x12), 20u + 14 + 64 + 74 + 14);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bus_->vram + 0x10), 6), "ABABAB");
    EXPECT_EQ(g_cpu.R[1], 0x06000016u);

    // Sound bias: the bias level only; the resolution a game chose (bits 14-15, and with them the
    // sound unit's output rate) and bits 10-13 stay.
    struct Bias {
        uint16_t before;
        uint32_t r0;
        uint16_t after;
        uint32_t period;
    };
    for (const Bias& b : {Bias{0x0000, 1, 0x0200, 512}, Bias{0x0200, 0, 0x0000, 512}, Bias{0x8000, 1, 0x8200, 128},
                          Bias{0xC3FF, 0, 0xC000, 64}, Bias{0x4155, 7, 0x4200, 256}}) {
        bus_->write16(0x04000088, b.before);
        regs(b.r0, 0);
        EXPECT_EQ(swi(0x19), 45u);
        EXPECT_EQ(bus_->read16(0x04000088), b.after) << std::hex << b.before;
        EXPECT_EQ(bus_->audio.sample_period, b.period) << std::hex << b.before;
    }
}

TEST_F(BiosHleOnBus, BootSkipLeavesTheIntroState) {
    for (int i = 0; i < 16; ++i) g_cpu.R[i] = 0x1111u * (i + 1);
    g_cpu.cpsr = uint32_t{ARM_MODE_SUPERVISOR} | uint32_t{CPSR_I_BIT} | uint32_t{CPSR_N_BIT};
    for (int b = 0; b < 6; ++b) {
        g_cpu.banked_r13[b] = 0xB13u + b;
        g_cpu.banked_r14[b] = 0xB14u + b;
        g_cpu.spsr[b] = 0x5u + b;
    }
    bus_->iwram[0x7FFC] = 0x12;
    bus_->iwram[0x7FFF] = 0x34;

    gba::bios_hle_boot_skip(0x08000000);

    for (int i = 0; i < 13; ++i) EXPECT_EQ(g_cpu.R[i], 0u) << i;
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
    EXPECT_EQ(g_cpu.R[14], 0u);
    EXPECT_EQ(g_cpu.R[15], 0x08000000u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    EXPECT_EQ(g_cpu.banked_r13[0], 0x03007F00u);
    EXPECT_EQ(g_cpu.banked_r13[2], 0x03007FA0u);
    EXPECT_EQ(g_cpu.banked_r13[3], 0x03007FE0u);
    EXPECT_EQ(g_cpu.banked_r14[2], 0u);
    EXPECT_EQ(g_cpu.banked_r14[3], 0u);
    // The I/O registers as the console's BIOS leaves them: the display in forced blank (a program
    // that never turns it on shows white), both affine backgrounds at the identity, POSTFLG set.
    EXPECT_EQ(bus_->io.read16(0x000), 0x0080u);
    for (uint32_t reg : {0x020u, 0x026u, 0x030u, 0x036u}) EXPECT_EQ(bus_->io.read16(reg), 0x0100u) << reg;
    EXPECT_EQ(bus_->io.read16(0x300) & 0xFF, 1u);
    // FIQ, abort and undefined banks and every SPSR are left alone.
    for (int b : {1, 4, 5}) {
        EXPECT_EQ(g_cpu.banked_r13[b], 0xB13u + b);
        EXPECT_EQ(g_cpu.banked_r14[b], 0xB14u + b);
    }
    for (int b = 0; b < 6; ++b) EXPECT_EQ(g_cpu.spsr[b], 0x5u + b);
    EXPECT_EQ(bus_->iwram[0x7FFC], 0);
    EXPECT_EQ(bus_->iwram[0x7FFF], 0);
}

// Hostile arguments: unaligned addresses at the end of a store and counts that run far past it.
// The bus wraps every access inside its stores; each call may change only the store it writes
// to, so the host arrays beside it prove nothing spilled (and the sanitizer build proves no
// access left the bus object).
TEST_F(BiosHleOnBus, HostileArgumentsStayInTheirStore) {
    enum Store { kEwram, kIwram, kPalette, kVram, kOam, kNone };
    struct Case {
        const char* name;
        uint32_t number, r0, r1, r2, r3;
        Store changes;
    };
    // EWRAM source data: a run-length stream and Huffman header with large sizes, a bit-unpack
    // parameter block, and filler everywhere else.
    const Case cases[] = {
        {"word fill past the end of EWRAM", 0x0C, 0x02000000, 0x0203FFFF, (1u << 24) | 0x1FFFFF, 0, kEwram},
        {"halfword copy, odd addresses, into OAM", 0x0B, 0x0203FFFF, 0x070003FF, 0x1FFFFF, 0, kOam},
        {"run-length halfwords at the end of VRAM", 0x15, 0x02001000, 0x06017FFF, 0, 0, kVram},
        {"LZ77 bytes at the end of palette", 0x11, 0x02002000, 0x050003FF, 0, 0, kPalette},
        {"Huffman at the end of IWRAM", 0x13, 0x02003000, 0x03007FFE, 0, 0, kIwram},
        {"bit unpack, longest source", 0x10, 0x0203FFFF, 0x03007FFD, 0x02004001, 0, kIwram},
        {"background affine, odd records", 0x0E, 0x0203FFF1, 0x03007FF3, 1000, 0, kIwram},
        {"sprite affine, odd stride", 0x0F, 0x0203FFFF, 0x03007FFF, 1000, 3, kIwram},
        {"8-bit filter, halfwords, odd VRAM", 0x17, 0x02005000, 0x06017FFF, 0, 0, kVram},
        {"16-bit filter at the end of OAM", 0x18, 0x02005000, 0x070003FF, 0, 0, kOam},
        {"MIDI key from the top of memory", 0x1F, 0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF, 0, kNone},
    };
    auto put32 = [&](uint32_t offset, uint32_t v) { std::memcpy(bus_->ewram + offset, &v, 4); };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < gba::GbaBus::kEwramSize; ++i) bus_->ewram[i] = static_cast<uint8_t>(i * 37 + 11);
        put32(0x1000, (0x30000u << 8) | 0x30);  // run-length, 192 KiB
        put32(0x2000, (0x800u << 8) | 0x10);    // LZ77, 2 KiB from filler tokens
        put32(0x3000, (0x8000u << 8) | 0x28);   // Huffman, 32 KiB, filler tree
        bus_->ewram[0x4001] = 0xFF;             // bit-unpack parameters at 0x02004001
        bus_->ewram[0x4002] = 0xFF;             // length 0xFFFF
        bus_->ewram[0x4003] = 1;                // 1-bit source units
        bus_->ewram[0x4004] = 32;               // 32-bit destination units
        put32(0x5000, (0x20000u << 8) | 0x80);  // filters, 128 KiB

        const std::vector<uint8_t> ewram(bus_->ewram, bus_->ewram + gba::GbaBus::kEwramSize);
        const std::vector<uint8_t> iwram(bus_->iwram, bus_->iwram + gba::GbaBus::kIwramSize);
        const std::vector<uint8_t> palette(bus_->palette, bus_->palette + gba::GbaBus::kPaletteSize);
        const std::vector<uint8_t> vram(bus_->vram, bus_->vram + gba::GbaBus::kVramSize);
        const std::vector<uint8_t> oam(bus_->oam, bus_->oam + gba::GbaBus::kOamSize);

        regs(c.r0, c.r1, c.r2, c.r3);
        swi(c.number);

        auto same = [](const std::vector<uint8_t>& before, const uint8_t* now) {
            return std::memcmp(before.data(), now, before.size()) == 0;
        };
        EXPECT_EQ(same(ewram, bus_->ewram), c.changes != kEwram);
        EXPECT_EQ(same(iwram, bus_->iwram), c.changes != kIwram);
        EXPECT_EQ(same(palette, bus_->palette), c.changes != kPalette);
        EXPECT_EQ(same(vram, bus_->vram), c.changes != kVram);
        EXPECT_EQ(same(oam, bus_->oam), c.changes != kOam);
        std::memset(bus_->iwram, 0, gba::GbaBus::kIwramSize);
        std::memset(bus_->palette, 0, gba::GbaBus::kPaletteSize);
        std::memset(bus_->vram, 0, gba::GbaBus::kVramSize);
        std::memset(bus_->oam, 0, gba::GbaBus::kOamSize);
    }
}

}  // namespace
