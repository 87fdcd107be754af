// The I/O register file: live display registers, write rules, interrupts, HALT, keypad, the
// serial port, unhandled accesses and the IO_0 payload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "debug/snapshot_io.h"
#include "gba/apu/apu.h"
#include "gba/bus/guest_position.h"
#include "gba/bus/io.h"
#include "gba/ppu/ppu.h"
#include "gba/bus/serial.h"

namespace {

using gba::GbaIo;

// Key bits are 0 while a key is held, so 0x3FF in KEYINPUT and in both key sources means that
// nothing is pressed.
TEST(IoRegisters, ConstructionState) {
    GbaIo io;
    EXPECT_EQ(io.read16(0x130), 0x03FFu);
    EXPECT_EQ(io.read16(0x088), 0x0200u);
    EXPECT_EQ(io.host_keys, 0x3FF);
    EXPECT_EQ(io.synth_keys, 0x3FF);
    EXPECT_FALSE(io.irq_pending());
}

// One beam position with the stored DISPSTAT value and the value a read must give. The read adds
// three live bits to the stored ones: 1 for VBlank, 2 for HBlank and 4 for the line match.
struct DispstatCase {
    uint32_t line, dot;
    uint16_t vcount;
    uint16_t stored;
    uint16_t expect16;
};

TEST(IoRegisters, LiveDispstatAndVcount) {
    auto ppu = std::make_unique<gba::GbaPpu>();
    GbaIo io;
    io.ppu = ppu.get();
    const DispstatCase cases[] = {
        {160, 0, 160, 0xA0F8, 0xA0F8 | 1 | 4},  // VBlank, match
        {10, 252, 10, 0xA0F8, 0xA0F8 | 2},      // HBlank, no match
        {10, 251, 10, 0x0A00, 0x0A00 | 4},      // last visible dot, match
        {227, 307, 227, 0x0000, 0x0000 | 2},    // the last line: VBlank flag clear
        {227, 0, 227, 0xE300, 0xE300 | 4},     {226, 307, 226, 0x0000, 0x0000 | 1 | 2},  // the flag's last line
        {159, 0, 159, 0x0000, 0x0000},         {0, 0, 0, 0x0000, 0x0000 | 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << "," << c.dot);
        ppu->line = c.line;
        ppu->dot = c.dot;
        ppu->vcount = c.vcount;
        io.set_reg16(0x004, c.stored);
        EXPECT_EQ(io.read16(0x004), c.expect16);
        EXPECT_EQ(io.read8(0x004), c.expect16 & 0xFF);
        EXPECT_EQ(io.read16(0x006), c.vcount);
        // DISPSTAT sits in the low half of the word and VCOUNT in the high half, and the live bits
        // must show on this path as well.
        EXPECT_EQ(io.read32(0x004), c.expect16 | (uint32_t{c.vcount} << 16));
    }
    EXPECT_EQ(io.dispstat(), 0x0000u);  // as stored
}

TEST(IoRegisters, DisplayRegistersWithoutPictureProcessor) {
    GbaIo io;
    // Without a linked picture processor the halfword read of VCOUNT gives 0, while the byte read
    // returns what the register array holds.
    io.regs[0x006] = 0x55;
    EXPECT_EQ(io.read16(0x006), 0u);
    EXPECT_EQ(io.read8(0x006), 0x55u);
    io.regs[0x004] = 0x07;
    EXPECT_EQ(io.read16(0x004), 0x0007u);
    // Bits 0 to 2 of DISPSTAT cannot be written. The same write of 0xFFFF stores 0xFFFF when they
    // were set before and 0xFFF8 when they were clear.
    io.write16(0x004, 0xFFFF);
    EXPECT_EQ(io.reg16(0x004), 0xFFFFu);  // bits 0-2 kept as they were (set)
    io.regs[0x004] = 0;
    io.write16(0x004, 0xFFFF);
    EXPECT_EQ(io.reg16(0x004), 0xFFF8u);
    // A write to VCOUNT is dropped, so the 0x55 placed in the array earlier is still there.
    io.write16(0x006, 0x1234);
    EXPECT_EQ(io.regs[0x006], 0x55);
}

TEST(IoRegisters, WriteRules) {
    GbaIo io;
    // Bits 11 and 15 are left out of the stored value: 0xFFFF without 0x8800 is 0x77FF.
    io.write16(0x082, 0xFFFF);  // no sound unit linked
    EXPECT_EQ(io.reg16(0x082), 0x77FFu);
    // POSTFLG has one usable bit, so writing 0xFF stores 1.
    io.write8(0x300, 0xFF);
    EXPECT_EQ(io.regs[0x300], 1);
    // Poking the array bypasses the write rule. The byte read still masks to bit 0 and gives 0,
    // whereas the halfword read returns the raw 0x00FE.
    io.regs[0x300] = 0xFE;
    EXPECT_EQ(io.read8(0x300), 0u);
    EXPECT_EQ(io.read16(0x300), 0x00FEu);
    // KEYINPUT is read-only for the guest; neither a byte nor a halfword write may make keys look
    // pressed.
    io.write8(0x130, 0);
    io.write16(0x130, 0);
    EXPECT_EQ(io.reg16(0x130), 0x3FFu);
    io.write32(0x130, 0x4001'0000);  // KEYINPUT stays, KEYCNT from the high half
    EXPECT_EQ(io.reg16(0x130), 0x3FFu);
    EXPECT_EQ(io.reg16(0x132), 0x4001u);
    io.write8(0x000, 0x80);
    io.write16(0x0008, 0x1F03);
    io.write32(0x0010, 0x00050004);
    EXPECT_EQ(io.read16(0), 0x0080u);
    EXPECT_EQ(io.read16(8), 0x1F03u);
    EXPECT_EQ(io.read32(0x10), 0x00050004u);
    // Writes that a rule drops or trims still count as handled accesses.
    EXPECT_EQ(io.io_unhandled, 0u);
}

// The two FIFO reset bits of SOUNDCNT_H (11 and 15) act on the write and never read back,
// whichever path the write takes.
TEST(IoRegisters, SoundcntHResetBitsNeverReadBack) {
    struct Case {
        const char* what;
        bool sound_linked;
        bool word_at_080;
    } cases[] = {
        {"16-bit, sound unit linked", true, false},
        {"32-bit at 0x080, sound unit linked", true, true},
        {"16-bit, no sound unit", false, false},
        {"32-bit at 0x080, no sound unit", false, true},
    };
    for (const auto& c : cases) {
        GbaIo io;
        gba::GbaAudio audio;
        if (c.sound_linked) io.audio = &audio;
        // On the console the registers from 0x060 to 0x081 ignore writes while the master enable,
        // bit 7 of 0x084, is clear. It therefore has to be set before the word write brings 0x0077
        // to 0x080.
        io.write16(0x084, 0x0080);  // sound on
        // The word carries SOUNDCNT_H in its high half, so 0xFFFF reaches 0x082 together with
        // 0x0077 at 0x080, and the reset bits have to be removed on this path too.
        if (c.word_at_080) io.write32(0x080, 0xFFFF'0077u);
        else io.write16(0x082, 0xFFFF);
        EXPECT_EQ(io.read16(0x082), 0x77FFu) << c.what;
        EXPECT_EQ(io.read32(0x080) >> 16, 0x77FFu) << c.what;
        if (c.word_at_080) {
            EXPECT_EQ(io.read16(0x080), 0x0077u) << c.what;
        }
    }
}

// Writing a 1 to a bit of IF clears that request and writing 0 leaves it alone. With requests 0
// and 1 set, writing 1 leaves 2.
TEST(IoRegisters, InterruptAcknowledgeAndPending) {
    GbaIo io;
    io.request_irq(3);
    io.write16(0x202, 1);
    EXPECT_EQ(io.if_reg(), 2u);
    // IF now holds 0x1003. The byte at 0x203 covers bits 8 to 15, so 0x10 clears bit 12 and the
    // two low requests stay.
    io.request_irq(0x1001);
    io.write8(0x203, 0x10);
    EXPECT_EQ(io.if_reg(), 0x0003u);
    io.write32(0x200, 0x0002'0002);  // IE = 2 and acknowledge bit 1 at once
    EXPECT_EQ(io.ie(), 2u);
    EXPECT_EQ(io.if_reg(), 1u);
    // Both low requests are set again and IE selects bit 1, so the clear IME is all that holds the
    // interrupt back until it is written below.
    io.request_irq(2);
    EXPECT_FALSE(io.irq_pending());  // IME clear
    io.write16(0x208, 1);
    EXPECT_TRUE(io.ime());
    EXPECT_TRUE(io.irq_pending());
    // IE now selects only bit 12 while IF holds bits 0 and 1, so nothing is pending even with IME
    // set.
    io.write16(0x200, 1 << 12);
    EXPECT_FALSE(io.irq_pending());  // nothing enabled is requested
}

// Where the guest stands for the register file: the pc a test sets.
uint32_t g_test_pc = 0;
// The position source is a function without arguments, so the test hands it the pc through
// g_test_pc.
gba::GuestPosition test_position() { return gba::GuestPosition{g_test_pc, 0}; }

// HALTCNT is reached by a byte write at 0x301 and by the upper byte of a halfword (or the low
// halfword of a word) at 0x300. It halts only for code in the BIOS, whatever bit 7 asks for.
TEST(IoRegisters, HaltcntAnswersOnlyTheBios) {
    // A write of the given width and offset, made by code at pc, and whether it must halt the
    // processor.
    struct Case {
        uint32_t pc;
        uint32_t offset;
        uint32_t width;
        uint32_t value;
        bool halts;
    };
    // The BIOS ends below 0x4000: code at 0x3FFC may halt and code at 0x4000 may not. In the wider
    // writes HALTCNT is bits 8 to 15, so 0x0001 and 0x00FF both bring it 0. A halfword at 0x302
    // does not touch it.
    const Case cases[] = {
        {0x00000C04, 0x301, 1, 0x00, true},        {0x00003FFC, 0x301, 1, 0x80, true},
        {0x00000C04, 0x300, 2, 0x0001, true},      {0x00000C04, 0x300, 4, 0x00000001, true},
        {0x00000C04, 0x300, 2, 0x00FF, true},      {0x00004000, 0x301, 1, 0x00, false},
        {0x08000100, 0x301, 1, 0x00, false},       {0x08000100, 0x301, 1, 0x80, false},
        {0x08000100, 0x300, 2, 0x0001, false},     {0x03000010, 0x301, 1, 0x00, false},
        {0x02000010, 0x300, 4, 0x00000001, false}, {0x00000C04, 0x302, 2, 0x0000, false},
    };
    // The source is shared by the whole process, so it is taken away again at the end of the test.
    // Otherwise later tests would run with this test's pc.
    gba::set_guest_position_source(test_position);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "pc " << c.pc << " offset " << c.offset << " width " << c.width);
        GbaIo io;
        // The marker tells a stored byte from a refused one. A refused write must leave 0x55 in
        // place, and an accepted one replaces it with the byte that was meant for HALTCNT.
        io.regs[0x301] = 0x55;
        g_test_pc = c.pc;
        if (c.width == 1) io.write8(c.offset, static_cast<uint8_t>(c.value));
        else if (c.width == 2) io.write16(c.offset, static_cast<uint16_t>(c.value));
        else io.write32(c.offset, c.value);
        EXPECT_EQ(io.halted, c.halts ? 1 : 0);
        EXPECT_EQ(io.regs[0x301], c.halts ? (c.width == 1 ? c.value : (c.value >> 8) & 0xFF) : 0x55u);
    }
    gba::set_guest_position_source(nullptr);
}

// POSTFLG keeps 1 once it is 1, whoever writes it and with whatever width.
TEST(IoRegisters, PostflgKeepsOne) {
    gba::set_guest_position_source(test_position);
    // One pc lies in the BIOS and one in the cartridge. The rule must be the same for both, unlike
    // that of HALTCNT in the neighbouring byte.
    for (uint32_t pc : {0x00000100u, 0x08000000u}) {
        g_test_pc = pc;
        GbaIo io;
        io.write8(0x300, 0);
        EXPECT_EQ(io.read8(0x300), 0u);
        io.write16(0x300, 0x0000);
        EXPECT_EQ(io.read8(0x300), 0u);
        // Bit 0 alone is kept from the 3. After that, zeros of all three widths must leave it set.
        io.write8(0x300, 3);
        EXPECT_EQ(io.read8(0x300), 1u);
        io.write8(0x300, 0);
        io.write16(0x300, 0x0000);
        io.write32(0x300, 0);
        EXPECT_EQ(io.read8(0x300), 1u);
        // The upper byte of this halfword belongs to HALTCNT, so the check masks it away.
        EXPECT_EQ(io.read16(0x300) & 1u, 1u);
    }
    gba::set_guest_position_source(nullptr);
}

// A KEYCNT value and the two key sources. Bits 0 to 9 of KEYCNT select keys, bit 14 enables the
// interrupt and bit 15 asks for all selected keys instead of one. In the sources a cleared bit
// means a held key, so 0x3FE is A and 0x3FD is B.
struct KeypadCase {
    uint16_t keycnt;
    uint16_t host, synth;
    bool irq;
};

TEST(IoKeypad, InterruptCondition) {
    const KeypadCase cases[] = {
        {0x4001, 0x3FE, 0x3FF, true},                                  // OR mode, A pressed
        {0x4001, 0x3FD, 0x3FF, false},                                 // OR mode, B is not selected
        {0x4003, 0x3FF, 0x3FD, true},                                  // OR mode, B through the scripted source
        {0xC003, 0x3FE, 0x3FF, false},                                 // AND mode, only A
        {0xC003, 0x3FE, 0x3FD, true},                                  // AND mode, A from the host, B scripted
        {0xC003, 0x3FC, 0x3FF, true},  {0x0003, 0x3FC, 0x3FF, false},  // interrupt not enabled
        {0x4000, 0x000, 0x3FF, false},                                 // empty mask
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.keycnt << " " << c.host << " " << c.synth);
        GbaIo io;
        // KEYCNT is written while all keys are up, so no request can come from this write and the
        // later one is due to the key updates.
        io.write16(0x132, c.keycnt);
        EXPECT_EQ(io.if_reg(), 0u);
        io.set_synthesized_keyinput(c.synth);
        io.set_keyinput(c.host);
        EXPECT_EQ((io.if_reg() & 0x1000) != 0, c.irq);
        // The sources are joined with AND, so a key counts as held when either source holds it:
        // 0x3FE and 0x3FD give 0x3FC, both A and B.
        EXPECT_EQ(io.reg16(0x130), c.host & c.synth);
    }
}

TEST(IoKeypad, KeycntWriteEvaluatesButByteWritesDoNot) {
    GbaIo io;
    io.set_keyinput(0xFFFE);  // masked to 10 bits
    EXPECT_EQ(io.host_keys, 0x3FE);
    // The two byte writes build 0x4001 while A is held, which meets the condition, yet raise
    // nothing. The same value written as a halfword raises bit 12 at once.
    io.write8(0x132, 0x01);
    io.write8(0x133, 0x40);
    EXPECT_EQ(io.if_reg(), 0u);
    io.write16(0x132, 0x4001);
    EXPECT_EQ(io.if_reg(), 0x1000u);
    io.write16(0x202, 0x1000);
    io.set_synthesized_keyinput(0x3FD);  // a held key raises it again on the next update
    EXPECT_EQ(io.if_reg(), 0x1000u);
    // The host still holds A and the scripted source now holds B, so both bits read 0.
    EXPECT_EQ(io.read16(0x130), 0x3FCu);
}

TEST(IoSerial, BuiltInTransferFinishesWithoutPartner) {
    GbaIo io;
    // 0xFFFFFFFF is the answer when no serial event is coming.
    EXPECT_EQ(io.cycles_until_next_sio_event(), 0xFFFFFFFFu);
    // Bit 7 starts the transfer, bit 0 selects the internal clock and bit 14 asks for an interrupt
    // at the end. Eight bits at 64 cycles each take 512 cycles.
    io.write16(0x128, 0x4081);
    EXPECT_EQ(io.sio_busy, 1);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 512u);
    io.write16(0x128, 0x4081);  // start bit still set: no restart
    io.tick_sio(500);
    EXPECT_EQ(io.sio_cycles_left, 12u);
    // The last 12 cycles finish the transfer. With nobody at the other end all four data bytes
    // read ones, the start bit drops and the serial interrupt, bit 7 of IF, is requested.
    io.tick_sio(12);
    EXPECT_EQ(io.sio_busy, 0);
    for (uint32_t r = 0x120; r <= 0x123; ++r) EXPECT_EQ(io.read8(r), 0xFFu);
    EXPECT_EQ(io.reg16(0x128) & 0x80, 0);
    EXPECT_EQ(io.if_reg(), 0x80u);
}

// Bit 12 picks 32 bits instead of 8, and bit 1 picks 8 cycles per bit instead of 64. So 0x1083
// takes 32 times 8, which is 256 cycles.
TEST(IoSerial, TransferLengths) {
    const struct {
        uint16_t siocnt;
        uint32_t cycles;
    } cases[] = {{0x0081, 512}, {0x0083, 64}, {0x1081, 2048}, {0x1083, 256}};
    for (const auto& c : cases) {
        GbaIo io;
        io.write16(0x128, c.siocnt);
        EXPECT_EQ(io.sio_cycles_left, c.cycles) << std::hex << c.siocnt;
        // The step runs 100 cycles past the end; an overshoot must not raise a request either.
        io.tick_sio(c.cycles + 100);
        EXPECT_EQ(io.if_reg(), 0u);  // bit 14 clear: no interrupt
    }
    GbaIo io;
    io.write16(0x128, 0x0080);  // external clock: nothing starts
    EXPECT_EQ(io.sio_busy, 0);
    io.write8(0x128, 0x81);  // byte writes only store
    EXPECT_EQ(io.sio_busy, 0);
}

// A partner that logs what the register file passes on and gives answers that are easy to
// recognise. A read returns 0xAB in the upper byte, and changes counts the notices of attaching
// and detaching.
struct FakeSerial : gba::GbaSerialDevice {
    std::vector<std::string> log;
    int changes = 0;
    uint16_t read16(uint32_t offset) override { return static_cast<uint16_t>(0xAB00 | offset); }
    void write16(uint32_t offset, uint16_t value, uint16_t mask) override {
        log.push_back(std::to_string(offset) + ":" + std::to_string(value) + "/" + std::to_string(mask));
    }
    void tick(uint32_t cycles) override { log.push_back("tick" + std::to_string(cycles)); }
    uint32_t cycles_until_next_event() override { return 99; }
    void connection_changed() override { ++changes; }
};

TEST(IoSerial, AttachedDeviceAnswersItsRegisters) {
    auto io = std::make_unique<GbaIo>();
    FakeSerial dev;
    io->write16(0x128, 0x4081);
    io->set_serial_device(&dev);
    // Attaching links both sides: the register file gets the device, and the device gets its owner
    // and one notice.
    EXPECT_EQ(dev.owner, io.get());
    EXPECT_EQ(dev.changes, 1);
    EXPECT_EQ(io->sio_busy, 0);  // attaching cancels the built-in transfer
    EXPECT_EQ(io->read16(0x120), 0xAB00 | 0x120);
    // The byte read at an odd offset is served from the halfword at 0x134, which the device
    // answers with 0xAB34; the upper byte is 0xAB.
    EXPECT_EQ(io->read8(0x135), 0xABu);
    io->write16(0x12A, 0x1234);
    // The device sees halfwords only, so a byte arrives with a mask. 0x56 at 0x121 becomes offset
    // 288 (0x120), value 22016 (0x5600) and mask 65280 (0xFF00).
    io->write8(0x121, 0x56);
    EXPECT_EQ(dev.log.at(0), "298:4660/65535");
    EXPECT_EQ(dev.log.at(1), "288:22016/65280");
    // With a device attached, time goes to the device, and the wait until the next event is the
    // device's own 99.
    io->tick_sio(7);
    EXPECT_EQ(dev.log.at(2), "tick7");
    EXPECT_EQ(io->cycles_until_next_sio_event(), 99u);
    dev.request_irq();
    EXPECT_EQ(io->if_reg(), 0x80u);

    // A device has at most one owner. The refused attach must leave the second register file
    // without a device.
    GbaIo other;
    EXPECT_THROW(other.set_serial_device(&dev), std::logic_error);
    EXPECT_EQ(other.serial, nullptr);
    io->set_serial_device(&dev);  // the same device again: nothing happens
    EXPECT_EQ(dev.changes, 1);
    io.reset();  // destruction detaches
    EXPECT_EQ(dev.owner, nullptr);
    EXPECT_EQ(dev.changes, 2);
}

TEST(IoSerial, DeviceDestructionDetaches) {
    GbaIo io;
    {
        FakeSerial dev;
        io.set_serial_device(&dev);
    }
    // The device went first, so its destruction has to clear the pointer held by the register
    // file. Otherwise the write below would go to a destroyed object instead of the register
    // array.
    EXPECT_EQ(io.serial, nullptr);
    io.write16(0x120, 5);
    EXPECT_EQ(io.reg16(0x120), 5u);
}

TEST(IoRegisters, AccessesBeyondTheFile) {
    GbaIo io;
    EXPECT_EQ(io.read8(0x800), 0u);
    // An access counts as outside when any of its bytes is: the halfword at 0x3FF and the word at
    // 0x3FE both run past the last offset, 0x3FF. The halfword at 0x3FE just fits.
    EXPECT_EQ(io.read16(0x3FF), 0u);
    EXPECT_EQ(io.read32(0x3FE), 0u);
    EXPECT_EQ(io.read16(0x3FE), io.reg16(0x3FE));
    io.write16(0x3FF, 1);
    io.write32(0x3FD, 1);
    io.write8(0xFFFFFF, 1);
    // Three reads and three writes fell outside the file. A refused access adds one to the
    // counter, whatever its width.
    EXPECT_EQ(io.io_unhandled, 6u);
    io.write8(0x410, 0xFF);  // the debug byte: counted nowhere
    io.write8(0x3FF, 0x12);
    EXPECT_EQ(io.io_unhandled, 6u);
    EXPECT_EQ(io.regs[0x3FF], 0x12);
}

// The verbose switch is decided once per process, so this runs in a fresh process.
TEST(IoRegistersDeathTest, VerboseWarningsPrintOncePerKey) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The counter reaches 72: two reads of 0x800 and 70 of different offsets. The repeated read
    // prints nothing new, and after 64 distinct warnings, one for 0x800 and 63 of the others, a
    // single closing line ends the output.
    EXPECT_EXIT(
        {
            setenv("PELMARINE_VERBOSE_IO_WARNINGS", "1", 1);
            GbaIo io;
            io.read8(0x800);
            io.read8(0x800);
            io.write8(0x410, 0xFF);
            for (uint32_t i = 0; i < 70; ++i) io.read8(0x1000 + i);
            std::exit(io.io_unhandled == 72 ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "\\[gba:io\\] unhandled R1 @ 0x04000800 = 0x0 pc=0x[0-9a-f]{8} cycles=[0-9]+\n"
        "(\\[gba:io\\] unhandled R1 @ 0x04001[0-9a-f]{3} = 0x0 pc=0x[0-9a-f]{8} cycles=[0-9]+\n){63}"
        "\\[gba:io\\] further unhandled-I/O warnings suppressed; the aggregate io_unhandled counter "
        "remains available\n$");
}

// A write of one or two bytes and the background axis whose dirty flag it must set.
struct AffineProbe {
    uint32_t offset;
    int width;
    int bg;
    bool is_y;
};

TEST(IoRegisters, AffineReferenceWritesAreAnnounced) {
    auto ppu = std::make_unique<gba::GbaPpu>();
    GbaIo io;
    io.ppu = ppu.get();
    // Each reference point takes four bytes, BG2X for example 0x028 to 0x02B. A write to the last
    // byte must announce the change just as a write to the first does.
    const AffineProbe cases[] = {
        {0x028, 2, 2, false}, {0x02C, 2, 2, true}, {0x02B, 1, 2, false}, {0x02F, 1, 2, true},
        {0x038, 2, 3, false}, {0x03E, 2, 3, true}, {0x03C, 1, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset);
        // The flags stay set once raised, so they are cleared before each case to show what this
        // one write does.
        ppu->bg2_ref = {};
        ppu->bg3_ref = {};
        if (c.width == 1) io.write8(c.offset, 1);
        else io.write16(c.offset, 1);
        const auto& ref = c.bg == 2 ? ppu->bg2_ref : ppu->bg3_ref;
        const auto& other = c.bg == 2 ? ppu->bg3_ref : ppu->bg2_ref;
        EXPECT_EQ(ref.x_dirty, c.is_y ? 0 : 1);
        EXPECT_EQ(ref.y_dirty, c.is_y ? 1 : 0);
        EXPECT_EQ(other.x_dirty | other.y_dirty, 0);
    }
    ppu->bg2_ref = {};
    // These are the neighbours of the BG2 points, 0x028 to 0x02F, on both sides, and must leave
    // the flags alone.
    io.write16(0x026, 1);
    io.write16(0x030, 1);
    io.write16(0x02F, 1);  // a halfword at an odd offset past BG2Y's start is not announced
    EXPECT_EQ(ppu->bg2_ref.x_dirty | ppu->bg2_ref.y_dirty, 0);
}

TEST(IoRegisters, FingerprintAndDump) {
    GbaIo a, b;
    EXPECT_EQ(a.cosim_hash(), b.cosim_hash());
    // The accumulator is internal timer state that no register shows; the fingerprint must tell
    // the two apart all the same.
    b.timers.acc[3] = 1;
    EXPECT_NE(a.cosim_hash(), b.cosim_hash());
    char buf[512];
    const uint32_t n = a.cosim_dump(buf, sizeof buf);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // dump begins with the given text.
    EXPECT_EQ(std::string(buf, n).rfind("ie 0000 if 0000 ime 0 dispstat 0000 waitcnt 0000 halted 0 t0_cnt 0000", 0),
              0u);
    EXPECT_EQ(buf[n - 1], '\n');
    // The dump is cut to fit and still ends in a zero byte at index 15. The returned length may be
    // at least the 15 characters that fit.
    char small[16];
    const uint32_t m = a.cosim_dump(small, sizeof small);
    EXPECT_GE(m, 15u);
    EXPECT_EQ(small[15], '\0');
}

// ---------------------------------------------------------------------------------------------
// IO_0 payload

void fill_io(GbaIo& io) {
    // Fields and channels get different values, so a swapped or skipped one shows in the payload.
    for (uint32_t i = 0; i < GbaIo::kSize; ++i) io.regs[i] = static_cast<uint8_t>(i * 13);
    io.halted = 1;
    io.io_unhandled = 42;
    for (int n = 0; n < 4; ++n) {
        io.dma.runs[n] = 100 + n;
        // These counts do not fit in 32 bits, so a narrower field in the payload would lose the
        // top.
        io.dma.units[n] = 0x100000000ull + n;
        io.timers.rld[n] = static_cast<uint16_t>(0xF000 + n);
        io.timers.cnt[n] = static_cast<uint16_t>(0xF100 + n);
        io.timers.ctl[n] = static_cast<uint16_t>(0x00C0 + n);
        io.timers.acc[n] = static_cast<uint32_t>(60 + n);
        io.dma.src[n] = 0x02000000u + n;
        io.dma.dst[n] = 0x06000000u + n;
    }
}

TEST(IoSnapshot, RoundTripIs1169Bytes) {
    GbaIo a;
    fill_io(a);
    pelmarine::debug::SnapshotWriter w1;
    a.serialize(w1);
    // The size adds up as 1024 register bytes, 1 for halted, 8 for the unhandled counter, 64 for
    // the DMA counts, 24 for three timer fields of 16 bits, and 48 for the accumulators and the
    // DMA addresses.
    EXPECT_EQ(w1.buf.size(), 1169u);
    GbaIo b;
    b.write16(0x128, 0x4081);  // a running transfer survives the restore
    // The host keys and the DMA stall count are not part of the payload, so loading must leave
    // them as they are here, like the transfer above.
    b.set_keyinput(0x3F0);
    b.dma.stall_cycles = 55;
    pelmarine::debug::SnapshotReader r(w1.buf);
    b.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.at_end());
    pelmarine::debug::SnapshotWriter w2;
    b.serialize(w2);
    EXPECT_EQ(w1.buf, w2.buf);
    EXPECT_EQ(b.sio_busy, 1);
    EXPECT_EQ(b.sio_cycles_left, 512u);
    EXPECT_EQ(b.host_keys, 0x3F0);
    EXPECT_EQ(b.dma.stall_cycles, 55u);
    // The transfer and host keys differ between the two, so this also shows that the fingerprint
    // does not cover them.
    EXPECT_EQ(b.cosim_hash(), a.cosim_hash());
}

// Saved states from earlier builds must keep loading: the payload's fields stay in this order.
TEST(IoSnapshot, PayloadKeepsItsFieldOrder) {
    GbaIo io;
    fill_io(io);
    pelmarine::debug::SnapshotWriter expected;
    // The payload is built by hand next to serialize, because a round trip alone would not notice
    // two fields changing places in both directions.
    expected.bytes(io.regs, sizeof io.regs);
    expected.u8(1);
    expected.u64(42);
    for (int n = 0; n < 4; ++n) expected.u64(100 + n);
    for (int n = 0; n < 4; ++n) expected.u64(0x100000000ull + n);
    // All four channels of one field come before the next field: reload values, then counters,
    // then control values.
    for (uint16_t base : {0xF000, 0xF100, 0x00C0})
        for (int n = 0; n < 4; ++n) expected.u16(static_cast<uint16_t>(base + n));
    for (int n = 0; n < 4; ++n) expected.u32(60 + n);
    for (int n = 0; n < 4; ++n) expected.u32(0x02000000u + n);
    for (int n = 0; n < 4; ++n) expected.u32(0x06000000u + n);
    pelmarine::debug::SnapshotWriter w;
    io.serialize(w);
    EXPECT_EQ(w.buf, expected.buf);
}

TEST(IoSnapshot, TruncatedAndDamagedPayloads) {
    GbaIo a;
    fill_io(a);
    pelmarine::debug::SnapshotWriter w;
    a.serialize(w);
    // The cuts fall in the register block, right after it, after halted, inside the unhandled
    // counter, and one byte before the end. The reader must report failure for each.
    for (size_t cut : {size_t{0}, size_t{5}, size_t{1024}, size_t{1025}, size_t{1030}, size_t{1168}}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> p(w.buf.begin(), w.buf.begin() + static_cast<std::ptrdiff_t>(cut));
        GbaIo b;
        pelmarine::debug::SnapshotReader r(p);
        b.deserialize(r);
        EXPECT_FALSE(r.ok);
        if (cut < 1024) {
            // A complete payload would put 13 here. With the cut at 5 this byte is present, yet
            // the incomplete block is given up as a whole.
            EXPECT_EQ(b.regs[1], 0);  // a short register block reads as zeros
        }
        // Timers loaded from a partial payload must still be able to run.
        b.tick_timers(1000);
    }
    // A damaged accumulator cannot make the next timer step spin through billions of overflows.
    std::vector<uint8_t> p = w.buf;
    // The first accumulator starts at 1121: after the registers, halted, the unhandled counter,
    // the DMA runs and units, and the three timer fields.
    const size_t acc0 = 1024 + 1 + 8 + 32 + 32 + 8 + 8 + 8;
    p[acc0] = p[acc0 + 1] = p[acc0 + 2] = p[acc0 + 3] = 0xFF;
    GbaIo b;
    pelmarine::debug::SnapshotReader r(p);
    b.deserialize(r);
    // 1024 cycles is the longest prescaler period, so a valid accumulator stays below it.
    EXPECT_LT(b.timers.acc[0], 1024u);
    b.timers.ctl[0] = 0x80;
    // A reload value of 0xFFFF overflows on every count, which gives the most work for a given
    // number of cycles.
    b.timers.rld[0] = 0xFFFF;
    b.tick_timers(10);
}

}  // namespace
