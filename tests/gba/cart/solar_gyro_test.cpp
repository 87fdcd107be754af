// The light sensor's pulse counting and the rotation sensor's serial readings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_env.h"
#include "gba/cart/gyro.h"
#include "gba/cart/solar.h"

namespace {

// Light sensor pins: 0 clock, 1 reset, 2 select (low), 3 flag.
constexpr uint8_t kClock = 1, kReset = 2, kDeselect = 4;

// Plays the console's side of the sensor's pins. Its writes all leave the select pin low, so the
// sensor stays selected throughout.
struct SolarBench {
    gba::GbaSolarSensor s;
    // Pulses the reset pin with the clock low, so counting starts from 0; raising both pins
    // together would already count one pulse.
    void reset() {
        s.gpio_write(kReset);
        s.gpio_write(0);
    }
    // The rising edge counts; the return to 0 is what lets the next call make another edge.
    void pulse() {
        s.gpio_write(kClock);
        s.gpio_write(0);
    }
    // Pulses until the flag rises; returns the count, or -1 after limit pulses.
    int pulses_until_flag(int limit = 5000) {
        for (int n = 0; n <= limit; ++n) {
            // The flag is tested before each pulse, so a flag that is already up gives 0, as at
            // full light.
            if (s.gpio_drive(3) == 1) return n;
            pulse();
        }
        return -1;
    }
};

// The provider function takes no arguments, so the test hands it the level through this variable,
// set before the reset.
int s_level = 0;
int light_level() { return s_level; }

TEST(SolarSensor, LevelsGivePulseCounts) {
    ScopedEnv off("RECOMP_SOLAR_OFF", nullptr);
    ScopedEnv fixed("RECOMP_SOLAR_FIXED", nullptr);
    // The expected count is 255 minus the low byte of the level: 0x40 gives 255 - 64 = 191, and
    // 0x1C0 keeps 0xC0 = 192 and gives 63. With no provider the level counts as 0.
    struct Case {
        gba::GbaSolarSensor::LightProvider provider;
        int level, pulses;
    } cases[] = {
        {nullptr, 0, 255},        {light_level, 0, 255},    {light_level, 255, 0},
        {light_level, 0x40, 191}, {light_level, 0x1C0, 63},  // only the low 8 bits count
    };
    for (const auto& c : cases) {
        SolarBench b;
        testing::internal::CaptureStdout();
        b.s.configure(true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "solar_sensor=ENABLED\n");
        b.s.light_provider = c.provider;
        s_level = c.level;
        b.reset();
        EXPECT_EQ(b.pulses_until_flag(), c.pulses) << c.level;
    }
}

TEST(SolarSensor, FixedLevelFromEnvironment) {
    ScopedEnv off("RECOMP_SOLAR_OFF", nullptr);
    // The text is read with C number prefixes, so 0x40, 64 and octal 0100 all mean level 64 and
    // 191 pulses. Values outside 0 to 255 and text that is no number are not pinned; with no
    // provider set either, the level falls back to 0 and takes 255 pulses.
    struct Case {
        const char* text;
        bool pinned;
        int pulses;
    } cases[] = {
        {"0x40", true, 191}, {"64", true, 191},  {"0100", true, 191}, {"255", true, 0},
        {"256", false, 255}, {"-1", false, 255}, {"abc", false, 255}, {"", false, 255},
    };
    for (const auto& c : cases) {
        ScopedEnv fixed("RECOMP_SOLAR_FIXED", c.text);
        SolarBench b;
        testing::internal::CaptureStdout();
        b.s.configure(true);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.pinned ? "solar_sensor=ENABLED (RECOMP_SOLAR_FIXED pinned)\n" : "solar_sensor=ENABLED\n");
        b.reset();
        EXPECT_EQ(b.pulses_until_flag(), c.pulses) << c.text;
        if (c.pinned) {
            // The sample is the full 32-bit complement, 0xFFFFFFBF for level 0x40; the threshold
            // compared with the counter keeps only its low byte, 0xBF = 191.
            EXPECT_EQ(b.s.sample_threshold(), ~static_cast<uint32_t>(b.s.fixed_level));
        }
    }
}

TEST(SolarSensor, SelectResetAndWrap) {
    ScopedEnv off("RECOMP_SOLAR_OFF", nullptr);
    ScopedEnv fixed("RECOMP_SOLAR_FIXED", "0x40");
    SolarBench b;
    testing::internal::CaptureStdout();
    b.s.configure(true);
    testing::internal::GetCapturedStdout();
    b.reset();
    for (int i = 0; i < 10; ++i) b.pulse();
    // Deselect: counter and threshold stay, the flag pin is released.
    b.s.gpio_write(kDeselect | kClock);
    // The clock has now risen and fallen while deselected, and neither edge may move the counter
    // from 10.
    b.s.gpio_write(kDeselect);
    EXPECT_EQ(b.s.counter, 10);
    EXPECT_EQ(b.s.threshold, 0xBF);
    // -1 means the sensor does not drive the pin, which differs from driving it low.
    EXPECT_EQ(b.s.gpio_drive(3), -1);
    EXPECT_EQ(b.s.gpio_drive(0), -1);

    // A reset with the clock already high counts one pulse at once; holding it counts once.
    b.s.gpio_write(kReset | kClock);
    EXPECT_EQ(b.s.counter, 1);
    // Reset is released while the clock stays high, so there is no new rising edge to count.
    b.s.gpio_write(kClock);
    b.s.gpio_write(kClock);
    EXPECT_EQ(b.s.counter, 1);

    // The clock must fall first, or the first pulse below would bring no rising edge and the count
    // would end one short.
    b.s.gpio_write(0);
    // The counter holds 12 bits: the 1 already counted plus 4095 pulses make 4096, which wraps to
    // 0.
    for (int i = 1; i < 4096; ++i) b.pulse();
    EXPECT_EQ(b.s.counter, 0);  // wrapped
    EXPECT_EQ(b.s.gpio_drive(3), 0);
    // The wrap lowered the flag but kept the threshold, so the same 191 pulses raise it again
    // without a reset.
    EXPECT_EQ(b.pulses_until_flag(), 191);
}

// The variable beats the argument: even configure(true) leaves the sensor inactive and prints
// nothing.
TEST(SolarSensor, OffSwitchWins) {
    ScopedEnv off("RECOMP_SOLAR_OFF", "1");
    gba::GbaSolarSensor s;
    testing::internal::CaptureStdout();
    s.configure(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(s.gpio_active());
}

// Gyro pins: 0 capture, 1 serial clock (falling edge shifts), 2 data out.
std::vector<uint8_t> rom_with_code(const char* code, size_t size = 0x200) {
    std::vector<uint8_t> rom(size, 0);
    // The four-letter game code fills 0xAC to 0xAF, so an image needs 0xB0 = 176 bytes to hold it.
    if (size >= 0xB0) std::memcpy(&rom[0xAC], code, 4);
    return rom;
}

// Reads one 16-bit sample. Capture already puts bit 15 on the data pin, so that bit is taken
// before any clock edge and 15 falling edges bring the rest.
uint16_t read_gyro(gba::GbaGyro& g) {
    g.gpio_write(1);  // capture
    g.gpio_write(0);
    uint16_t v = static_cast<uint16_t>(g.gpio_drive(2));
    for (int i = 0; i < 15; ++i) {
        g.gpio_write(2);
        g.gpio_write(0);  // falling edge of pin 1
        v = static_cast<uint16_t>((v << 1) | g.gpio_drive(2));
    }
    return v;
}

TEST(Gyro, SwitchOnByGameCode) {
    ScopedEnv test("PELMARINE_GYRO_TEST", "100");
    // The last letter of the code may vary, as E, J and P show. 176 bytes is the smallest image
    // that holds the whole code; 175 cuts off its last letter.
    struct Case {
        const char* code;
        size_t size;
        bool on;
    } cases[] = {{"VQNE", 0x200, true},
                 {"VQNJ", 0x200, true},
                 {"VQNP", 176, true},
                 {"VQNE", 175, false},
                 {"KQZE", 0x200, false}};
    for (const auto& c : cases) {
        gba::GbaGyro g;
        // The buffer holds the full code even for the 175-byte case, so only the size passed to
        // configure can make it refuse.
        auto rom = rom_with_code(c.code, std::max<size_t>(c.size, 0xB0));
        g.configure(rom.data(), c.size);
        EXPECT_EQ(g.gpio_active(), c.on) << c.code << " " << c.size;
        EXPECT_EQ(g.sample_offset, c.on ? 100 : 0);  // the test offset only for a gyro cartridge
        EXPECT_EQ(g.gpio_drive(2), -1);              // nothing driven before the first capture
    }
    gba::GbaGyro g;
    g.configure(nullptr, 1000);
    EXPECT_FALSE(g.gpio_active());
}

TEST(Gyro, SamplesShiftOutMostSignificantFirst) {
    ScopedEnv test("PELMARINE_GYRO_TEST", nullptr);
    gba::GbaGyro g;
    auto rom = rom_with_code("VQNE");
    g.configure(rom.data(), rom.size());
    g.gpio_write(1);
    EXPECT_EQ(g.gpio_drive(2), 0);  // bit 15 of 0x0700
    g.gpio_write(0);
    EXPECT_EQ(read_gyro(g), 0x0700);
    // Further edges shift in zeros.
    for (int i = 0; i < 3; ++i) {
        g.gpio_write(2);
        g.gpio_write(0);
        EXPECT_EQ(g.gpio_drive(2), 0);
    }
    // A reading is 0x0700 = 1792 plus the offset, held within 0 to 4095: 300 gives 2092, 2303 just
    // reaches 4095, and 5000 and -5000 stop at the ends.
    struct Case {
        int32_t offset;
        uint16_t reading;
    } cases[] = {{5000, 4095}, {-5000, 0}, {300, 2092}, {-1536, 256}, {2303, 4095}};
    for (const auto& c : cases) {
        g.set_sample_offset(c.offset);
        EXPECT_EQ(read_gyro(g), c.reading) << c.offset;
    }
    g.set_sample_offset(7);
    EXPECT_EQ(g.capture_sample(), 1799);
}

// Every capture moves the sweep one step, so the readings depend on their order. It climbs from
// 512 to 3072 over 120 readings and falls back over the next 120: reading 1 is 512 + 2560 * 1 /
// 119 = 533, rounded down. Both end values come twice in a row, at 119 and 120 and at 239 and 240.
TEST(Gyro, SweepTriangle) {
    ScopedEnv test("PELMARINE_GYRO_TEST", "sweep");
    gba::GbaGyro g;
    auto rom = rom_with_code("VQNJ");
    g.configure(rom.data(), rom.size());
    g.set_sample_offset(500);  // ignored in sweep mode
    std::vector<uint16_t> r;
    // 481 readings cover two full periods of 240 and the first step of a third.
    for (int i = 0; i < 481; ++i) r.push_back(read_gyro(g));
    EXPECT_EQ(r[0], 512);
    EXPECT_EQ(r[1], 533);
    EXPECT_EQ(r[2], 555);
    EXPECT_EQ(r[119], 3072);
    EXPECT_EQ(r[120], 3072);
    EXPECT_EQ(r[121], 3050);
    EXPECT_EQ(r[239], 512);
    EXPECT_EQ(r[240], 512);
    EXPECT_EQ(r[359], 3072);
    for (int i = 1; i < 120; ++i) EXPECT_GT(r[i], r[i - 1]);
}

}  // namespace
