// The GPIO port's registers, read enable, direction mask and the pins its devices drive.
#include <gtest/gtest.h>

#include <vector>

#include "gba/cart/gpio.h"

namespace {

struct FakeDevice : gba::GpioDevice {
    bool on = true;
    int levels[4] = {-1, -1, -1, -1};
    std::vector<uint8_t> writes;
    bool gpio_active() const override { return on; }
    void gpio_write(uint8_t pins) override { writes.push_back(pins); }
    int gpio_drive(int pin) const override { return levels[pin]; }
};

TEST(GpioPort, AttachRules) {
    gba::GpioPort port;
    FakeDevice d[5];
    port.attach(nullptr);
    port.attach(&d[0]);
    port.attach(&d[0]);
    EXPECT_EQ(port.count, 1);
    for (int i = 1; i < 5; ++i) port.attach(&d[i]);
    EXPECT_EQ(port.count, 4);
    EXPECT_EQ(port.devices[3], &d[3]);
}

TEST(GpioPort, ActiveOnlyWithAnActiveDevice) {
    gba::GpioPort port;
    EXPECT_FALSE(port.active());
    FakeDevice a, b;
    a.on = b.on = false;
    port.attach(&a);
    port.attach(&b);
    EXPECT_FALSE(port.active());
    b.on = true;
    EXPECT_TRUE(port.active());
}

TEST(GpioPort, ReadEnableGatesEveryRegister) {
    gba::GpioPort port;
    FakeDevice dev;
    dev.levels[1] = 1;
    port.attach(&dev);
    port.write(0xC6, 0xF5);
    port.write(0xC4, 0xFF);
    port.write(0xC8, 0);
    EXPECT_EQ(port.read(0xC4), 0);
    EXPECT_EQ(port.read(0xC6), 0);
    EXPECT_EQ(port.read(0xC8), 0);
    port.write(0xC8, 0x03);  // only bit 0 counts
    EXPECT_EQ(port.read_enable, 1);
    EXPECT_EQ(port.read(0xC8), 1);
    EXPECT_EQ(port.read(0xC6), 0x5);
    EXPECT_EQ(port.read(0xC5), 0);
    EXPECT_EQ(port.read(0xC9), 0);
    // Direction 0x5: bits 0 and 2 from the console, pin 1 from the device, pin 3 undriven.
    EXPECT_EQ(port.read(0xC4), 0x7);
    port.write(0xC4, 0x0A);
    EXPECT_EQ(port.read(0xC4), 0x2);
}

TEST(GpioPort, DevicesSeeAllFourBitsAndFirstDriverWins) {
    gba::GpioPort port;
    FakeDevice off, first, second;
    off.on = false;
    off.levels[0] = off.levels[1] = off.levels[2] = off.levels[3] = 1;
    first.levels[2] = 0;
    second.levels[2] = 1;
    second.levels[3] = 1;
    port.attach(&off);
    port.attach(&first);
    port.attach(&second);
    port.write(0xC6, 0x1);  // only pin 0 is an output
    port.write(0xC4, 0x1E);
    EXPECT_TRUE(off.writes.empty());  // inactive devices are not written
    ASSERT_EQ(first.writes.size(), 1u);
    EXPECT_EQ(first.writes[0], 0x0E);  // the whole low nibble, whatever the direction
    EXPECT_EQ(port.driven, 0x8);       // pin 2: first says 0; pin 3: second says 1
    EXPECT_EQ(port.read_data(), 0x8);

    // Driven levels are latched at data and direction writes only.
    second.levels[3] = 0;
    EXPECT_EQ(port.read_data(), 0x8);
    port.write(0xC6, 0xF);  // all outputs: console pins latch 0 from the devices
    EXPECT_EQ(port.driven, 0);
    EXPECT_EQ(port.read_data(), 0xE);
    port.write(0xC7, 0x0);  // not a register
    EXPECT_EQ(port.direction, 0xF);
}

}  // namespace
