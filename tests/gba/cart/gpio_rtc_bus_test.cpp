// The clock on the cartridge's GPIO port reached through the console bus at 0x080000C4, with
// 16-bit accesses as games make them, and the registers hidden while no device is active.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "test_env.h"
#include "gba/bus/bus.h"

namespace {

class GpioBusTest : public testing::Test {
protected:
    void SetUp() override {
        rom.assign(0x1000, 0);
        for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i);
        std::memcpy(&rom[0x800], "SIIRTC_V001", 11);
        bus = std::make_unique<gba::GbaBus>();
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->matrix.configure(rom.data(), rom.size());
    }
    void pins(uint16_t v) { bus->write16(0x080000C4, v); }
    void send_byte(uint8_t v) {
        for (int i = 7; i >= 0; --i) {
            const uint16_t b = static_cast<uint16_t>(((v >> i) & 1) << 1);
            pins(0x4 | b);
            pins(0x5 | b);
        }
    }
    uint8_t recv_byte() {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            pins(0x4);
            pins(0x5);
            v = static_cast<uint8_t>(v | (((bus->read16(0x080000C4) >> 1) & 1) << i));
        }
        return v;
    }

    std::vector<uint8_t> rom;
    std::unique_ptr<gba::GbaBus> bus;
};

TEST_F(GpioBusTest, HiddenUntilAClockIsOn) {
    ScopedEnv off("RECOMP_RTC_OFF", "1");
    bus->rtc.configure(rom.data(), rom.size());
    bus->gpio.attach(&bus->rtc);
    bus->write16(0x080000C8, 1);
    EXPECT_EQ(bus->read16(0x080000C4), 0xC5C4);  // cartridge bytes
    EXPECT_EQ(bus->gpio.read_enable, 0);         // the port never saw the write
}

TEST_F(GpioBusTest, DateReadThroughTheBus) {
    ScopedEnv off("RECOMP_RTC_OFF", nullptr);
    ScopedEnv epoch("RECOMP_RTC_EPOCH", "951868800");  // 2000-03-01 00:00:00, a Wednesday
    bus->rtc = gba::GbaRtc();
    bus->rtc.configure(rom.data(), rom.size());
    bus->gpio.attach(&bus->rtc);
    EXPECT_EQ(bus->read16(0x080000C4), 0xC5C4);  // read enable still clear: cartridge bytes
    bus->write16(0x080000C8, 1);
    bus->write16(0x080000C6, 0x7);
    EXPECT_EQ(bus->read16(0x080000C6), 0x7);
    EXPECT_EQ(bus->read16(0x080000C8), 1);
    pins(0x1);
    pins(0x5);
    send_byte(0x65);
    bus->write16(0x080000C6, 0x5);
    std::vector<uint8_t> got;
    for (int i = 0; i < 7; ++i) got.push_back(recv_byte());
    pins(0x1);
    EXPECT_EQ(got, (std::vector<uint8_t>{0x00, 0x03, 0x01, 3, 0x12, 0x00, 0x00}));
    // The registers sit in every cartridge window.
    EXPECT_EQ(bus->read16(0x0A0000C6), 0x5);
    EXPECT_EQ(bus->read16(0x0C0000C8), 1);
}

}  // namespace
