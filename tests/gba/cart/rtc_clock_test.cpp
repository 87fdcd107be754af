// The real-time clock: calendar arithmetic, the serial protocol through the GPIO port, BCD date
// and time, status register, fixed epoch, host time, emulated clock and the snapshot block.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "test_env.h"
#include "gba/cart/gpio.h"
#include "gba/cart/rtc.h"

namespace {

using Civil = gba::GbaRtc::Civil;

// Fills every field but weekday, which the calendar works out itself. Nothing is range-checked, so
// impossible dates such as 31 February pass through.
Civil civil(int y, int mo, int d, int h, int mi, int s) {
    Civil c;
    c.year = y;
    c.month = static_cast<uint8_t>(mo);
    c.day = static_cast<uint8_t>(d);
    c.hour = static_cast<uint8_t>(h);
    c.minute = static_cast<uint8_t>(mi);
    c.second = static_cast<uint8_t>(s);
    return c;
}

// Seconds count from 1970-01-01 00:00:00 and may be negative.
TEST(RtcCalendar, KnownValuesAndRoundTrip) {
    EXPECT_EQ(gba::GbaRtc::linear_seconds(civil(2000, 3, 1, 0, 0, 0)), 951868800);
    EXPECT_EQ(gba::GbaRtc::linear_seconds(civil(1970, 1, 1, 0, 0, 0)), 0);
    // One second before zero must borrow through every field, giving 23:59:59 on 31 December 1969.
    // Division that truncated toward zero would go wrong here.
    const Civil m1 = gba::GbaRtc::civil_from_seconds(-1);
    EXPECT_EQ(m1.year, 1969);
    EXPECT_EQ(m1.month, 12);
    EXPECT_EQ(m1.day, 31);
    EXPECT_EQ(m1.hour, 23);
    EXPECT_EQ(m1.minute, 59);
    EXPECT_EQ(m1.second, 59);
    EXPECT_EQ(m1.weekday, 3);

    struct Case {
        Civil c;
        // Expected weekday counted from Sunday as 0: 29 February 2024 was a Thursday, so 4. It is
        // held apart from c because civil() leaves that field unset.
        int weekday;
    } cases[] = {
        {civil(2024, 2, 29, 13, 5, 9), 4},   {civil(2000, 2, 29, 0, 0, 0), 2},    {civil(1900, 3, 1, 12, 0, 0), 4},
        {civil(2100, 2, 28, 23, 59, 59), 0}, {civil(2099, 12, 1, 23, 59, 59), 2}, {civil(1, 1, 1, 0, 0, 0), 1},
        {civil(-400, 3, 1, 6, 7, 8), 3},
    };
    // Each date goes to seconds and back, so the two conversions must be exact inverses on both
    // sides of 1970, across the leap rules of 1900, 2000 and 2100, and for a negative year.
    for (const auto& k : cases) {
        const int64_t s = gba::GbaRtc::linear_seconds(k.c);
        const Civil back = gba::GbaRtc::civil_from_seconds(s);
        EXPECT_EQ(back.year, k.c.year);
        EXPECT_EQ(back.month, k.c.month);
        EXPECT_EQ(back.day, k.c.day);
        EXPECT_EQ(back.hour, k.c.hour);
        EXPECT_EQ(back.minute, k.c.minute);
        EXPECT_EQ(back.second, k.c.second);
        EXPECT_EQ(back.weekday, k.weekday) << k.c.year;
    }
    // 31 February carries into March.
    EXPECT_EQ(gba::GbaRtc::linear_seconds(civil(2023, 2, 31, 0, 0, 0)),
              gba::GbaRtc::linear_seconds(civil(2023, 3, 3, 0, 0, 0)));
}

// A zero-filled image with the signature at 0x301. The offset is odd, so a search stepping by two
// or four bytes would miss it. The length 11 leaves out the string's terminator.
std::vector<uint8_t> cart_with_signature() {
    std::vector<uint8_t> rom(0x400, 0);
    std::memcpy(&rom[0x301], "SIIRTC_V001", 11);  // any byte position
    return rom;
}

// A clock on a GPIO port, driven the way a game drives it: SCK pin 0, SIO pin 1, CS pin 2.
struct RtcBench {
    // Declared before port, so the clock is built first and destroyed last, while the port holds
    // on to its address.
    gba::GbaRtc rtc;
    gba::GpioPort port;

    // Passing false leaves the clock unconfigured, so a restored snapshot has to supply the
    // enabled state by itself.
    explicit RtcBench(bool configure = true) {
        if (configure) {
            auto rom = cart_with_signature();
            rtc.configure(rom.data(), rom.size());
        }
        port.attach(&rtc);
        // Setting bit 0 of 0xC8 makes the port registers readable, which recv_byte depends on.
        // 0xC6 holds pin directions, and 0x7 makes all three pins outputs.
        port.write(0xC8, 1);
        port.write(0xC6, 0x7);
    }
    // A transfer starts on the rising edge of CS while SCK is high. Writing CS low first
    // guarantees that edge whatever level the pin had before.
    void begin() {
        port.write(0xC4, 0x1);  // CS low, SCK high
        port.write(0xC4, 0x5);  // CS rises
    }
    void end() { port.write(0xC4, 0x1); }
    // SIO is set while SCK is low and held while SCK rises, the edge on which the clock takes the
    // bit. A 1 goes out as 0x6 then 0x7, a 0 as 0x4 then 0x5.
    void send_bit(int b) {
        port.write(0xC4, static_cast<uint8_t>(0x4 | (b << 1)));
        port.write(0xC4, static_cast<uint8_t>(0x5 | (b << 1)));
    }
    void send_byte(uint8_t v, bool msb_first) {
        for (int i = 0; i < 8; ++i) send_bit(msb_first ? (v >> (7 - i)) & 1 : (v >> i) & 1);
    }
    // Reads SIO, bit 1 of the data register, after each rising SCK edge, then turns the pin back
    // into an output so a send can follow. Least significant bit first, bit i lands at position i;
    // otherwise each new bit pushes the earlier ones up.
    uint8_t recv_byte(bool msb_first) {
        port.write(0xC6, 0x5);  // SIO becomes an input
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            port.write(0xC4, 0x4);
            port.write(0xC4, 0x5);
            const int bit = (port.read(0xC4) >> 1) & 1;
            v = static_cast<uint8_t>(msb_first ? (v << 1) | bit : v | (bit << i));
        }
        port.write(0xC6, 0x7);
        return v;
    }
    // The command byte goes out with its fixed code first; data bytes come least significant bit
    // first.
    std::vector<uint8_t> read(uint8_t cmd, size_t n) {
        begin();
        send_byte(cmd, true);
        std::vector<uint8_t> out;
        // With n of 0 just the command goes out, which is how the read form of reset is sent.
        for (size_t i = 0; i < n; ++i) out.push_back(recv_byte(false));
        end();
        return out;
    }
    void write(uint8_t cmd, const std::vector<uint8_t>& bytes) {
        begin();
        send_byte(cmd, true);
        for (uint8_t b : bytes) send_byte(b, false);
        end();
    }
};

// The upper four bits are the fixed code 6, bits 3 to 1 pick the register and bit 0 means read.
// 0x65 is 0110 010 1: register 2, read.
constexpr uint8_t kReset = 0x60, kStatusW = 0x62, kStatusR = 0x63, kDateW = 0x64, kDateR = 0x65, kTimeW = 0x66,
                  kTimeR = 0x67;

int64_t at(int y, int mo, int d, int h, int mi, int s) {
    return gba::GbaRtc::linear_seconds(civil(y, mo, d, h, mi, s));
}

TEST(RtcProtocol, DateTimeReadBothBitOrders) {
    const std::string epoch = std::to_string(at(2024, 2, 29, 13, 5, 9));
    // The variables are set before the bench is built, because fixed_epoch is expected to be true
    // straight after construction.
    ScopedEnv e("RECOMP_RTC_EPOCH", epoch.c_str());
    ScopedEnv t("RECOMP_TRACE_RTC", "1");
    RtcBench b;
    ASSERT_TRUE(b.rtc.fixed_epoch);
    ASSERT_TRUE(b.port.active());
    // BCD year, month and day, then the weekday, then the time. In 12-hour mode 13:05:09 has hour
    // 1 with the PM bit 0x80, so 0x81.
    const std::vector<uint8_t> expect{0x24, 0x02, 0x29, 4, 0x81, 0x05, 0x09};

    testing::internal::CaptureStderr();
    EXPECT_EQ(b.read(kDateR, 7), expect);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("rtc: cmd reg=2 read len=7 msb"), std::string::npos) << log;

    // The same command least significant bit first: data then comes most significant bit first.
    testing::internal::CaptureStderr();
    // Spelled out by hand because read() sends the command most significant bit first. Sent from
    // the other end, 0x65 arrives as 1,0,1,0,0,1,1,0, which is 0xA6, so the position of the fixed
    // code tells the clock which order is in use.
    b.begin();
    b.send_byte(kDateR, false);
    std::vector<uint8_t> got;
    for (int i = 0; i < 7; ++i) got.push_back(b.recv_byte(true));
    b.end();
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, expect);
    EXPECT_NE(log.find("rtc: cmd reg=2 read len=7 lsb"), std::string::npos) << log;

    // The time command returns the last three bytes of the date block.
    EXPECT_EQ(b.read(kTimeR, 3), (std::vector<uint8_t>{0x81, 0x05, 0x09}));
    // The clock stands still with a fixed epoch.
    EXPECT_EQ(b.read(kDateR, 7), expect);
}

TEST(RtcProtocol, EpochZero) {
    ScopedEnv e("RECOMP_RTC_EPOCH", "0");
    RtcBench b;
    // An epoch of 0 is a valid fixed time. Midnight in 12-hour mode reads as 12 without the PM
    // bit, so 0x12, and 1 January 1970 was a Thursday, 4.
    EXPECT_EQ(b.read(kDateR, 7), (std::vector<uint8_t>{0x70, 0x01, 0x01, 4, 0x12, 0x00, 0x00}));
    EXPECT_EQ(b.rtc.current_seconds(), 0);
}

TEST(RtcProtocol, StatusAndTwentyFourHourMode) {
    ScopedEnv e("RECOMP_RTC_EPOCH", std::to_string(at(2024, 6, 1, 12, 0, 0)).c_str());
    RtcBench b;
    EXPECT_EQ(b.read(kTimeR, 3)[0], 0x92);  // noon in 12-hour mode
    // Bit 0x40 selects 24-hour mode. Noon then reads as plain 0x12 instead of 0x92.
    b.write(kStatusW, {0x40});
    EXPECT_EQ(b.rtc.status, 0x40);
    EXPECT_EQ(b.read(kStatusR, 1), std::vector<uint8_t>{0x40});
    EXPECT_EQ(b.read(kTimeR, 3)[0], 0x12);
    b.write(kStatusW, {0xC3});  // all eight bits are taken
    EXPECT_EQ(b.read(kStatusR, 1), std::vector<uint8_t>{0xC3});
}

TEST(RtcProtocol, DateWriteLimitsFieldsAndResetRestoresHostTime) {
    ScopedEnv e("RECOMP_RTC_EPOCH", std::to_string(at(2010, 5, 5, 5, 5, 5)).c_str());
    RtcBench b;
    // 24-hour mode first, so that hour 0x25 is limited to 23 and not treated as a 12-hour value.
    b.write(kStatusW, {0x40});
    // Each field is limited on its own: month 13 becomes 12, day 0 becomes 1, hour 25 becomes 23,
    // and 61 becomes 59. The written weekday 0 is dropped; the read-back 2 follows from the date,
    // a Tuesday.
    b.write(kDateW, {0x99, 0x13, 0x00, 0, 0x25, 0x61, 0x61});
    EXPECT_EQ(b.rtc.current_seconds(), at(2099, 12, 1, 23, 59, 59));
    EXPECT_EQ(b.read(kDateR, 7), (std::vector<uint8_t>{0x99, 0x12, 0x01, 2, 0x23, 0x59, 0x59}));

    // Reset clears the status and the offset that earlier writes built up, so the time falls back
    // to the epoch.
    b.write(kReset, {});
    EXPECT_EQ(b.rtc.status, 0);
    EXPECT_EQ(b.rtc.offset, 0);
    EXPECT_EQ(b.rtc.current_seconds(), at(2010, 5, 5, 5, 5, 5));
    // The read form of the reset command resets too.
    b.write(kDateW, {0x11, 0x01, 0x01, 0, 0x01, 0x00, 0x00});
    // Shows that the write moved the clock, otherwise the zero offset after the reset would prove
    // nothing.
    EXPECT_NE(b.rtc.offset, 0);
    b.read(0x61, 0);
    EXPECT_EQ(b.rtc.offset, 0);
}

TEST(RtcProtocol, TwelveHourTimeWrite) {
    ScopedEnv e("RECOMP_RTC_EPOCH", std::to_string(at(2020, 1, 2, 8, 0, 0)).c_str());
    RtcBench b;
    // PM 12 is noon and AM 12 is hour 0, while PM 1 is 13. 0x23 is no valid 12-hour value and
    // comes out as 11.
    struct Case {
        uint8_t hour_byte;
        int hour;
    } cases[] = {{0x92, 12}, {0x12, 0}, {0x81, 13}, {0x11, 11}, {0x23, 11}};
    for (const auto& c : cases) {
        b.write(kTimeW, {c.hour_byte, 0x05, 0x00});
        const Civil now = b.rtc.now();
        EXPECT_EQ(now.hour, c.hour) << std::hex << int(c.hour_byte);
        EXPECT_EQ(now.minute, 5);
        EXPECT_EQ(now.day, 2);  // the date is kept
    }
    b.write(kTimeW, {0x81, 0x05, 0x00});
    EXPECT_EQ(b.read(kTimeR, 3), (std::vector<uint8_t>{0x81, 0x05, 0x00}));
}

TEST(RtcProtocol, TransferCutShortCommitsNothing) {
    ScopedEnv e("RECOMP_RTC_EPOCH", "1000000");
    RtcBench b;
    b.begin();
    b.send_byte(kDateW, true);
    // A date write takes seven bytes and is applied when the last one is complete, so six leave
    // the offset alone.
    for (int i = 0; i < 6; ++i) b.send_byte(0x11, false);
    b.end();  // CS falls before the seventh byte
    EXPECT_EQ(b.rtc.offset, 0);
    EXPECT_EQ(b.rtc.phase, 0u);
    // Unused registers transfer nothing.
    b.write(0x68, {0xFF});
    EXPECT_EQ(b.rtc.offset, 0);
}

TEST(RtcSwitch, SignatureAndOff) {
    {
        // While this variable is set, an image with the signature still gets no clock, and the
        // port stays inactive.
        ScopedEnv off("RECOMP_RTC_OFF", "");
        RtcBench b;
        EXPECT_FALSE(b.rtc.enabled);
        EXPECT_FALSE(b.port.active());
    }
    ScopedEnv off("RECOMP_RTC_OFF", nullptr);
    gba::GbaRtc rtc;
    std::vector<uint8_t> plain(0x400, 0);
    rtc.configure(plain.data(), plain.size());
    EXPECT_FALSE(rtc.enabled);
    // A null image is refused whatever size comes with it.
    rtc.configure(nullptr, 100);
    EXPECT_FALSE(rtc.enabled);
    std::vector<uint8_t> tail(16, 0);
    // Offset 8 is the last place where eight bytes fit into 16, so the search must include its
    // final position. The version suffix is not needed for a match.
    std::memcpy(&tail[8], "SIIRTC_V", 8);  // ends exactly at the image end
    rtc.configure(tail.data(), tail.size());
    EXPECT_TRUE(rtc.enabled);
    EXPECT_TRUE(rtc.seeded);
}

TEST(RtcTimeSource, HostLocalTime) {
    // Declared ahead of the TZ overrides, so it is destroyed after them and tzset() runs once the
    // old value is back.
    struct TzReset {
        ~TzReset() { tzset(); }
    } tz_reset;
    ScopedEnv e("RECOMP_RTC_EPOCH", nullptr);
    ScopedEnv tz("TZ", "UTC0");
    tzset();
    RtcBench b;
    EXPECT_FALSE(b.rtc.fixed_epoch);
    // In UTC the host's local calendar time is the Unix time.
    const int64_t unix_now = static_cast<int64_t>(std::time(nullptr));
    EXPECT_NEAR(static_cast<double>(b.rtc.current_seconds()), static_cast<double>(unix_now), 2.0);
    // A clock that was never configured still answers with host time.
    gba::GbaRtc unseeded;
    EXPECT_NEAR(static_cast<double>(unseeded.current_seconds()), static_cast<double>(unix_now), 2.0);
    const Civil host = unseeded.host_now();
    EXPECT_EQ(host.weekday, gba::GbaRtc::civil_from_seconds(gba::GbaRtc::linear_seconds(host)).weekday);
    // POSIX counts zones westward, so JST-9 lies nine hours ahead of UTC, hence the added 9 *
    // 3600.
    ScopedEnv tz2("TZ", "JST-9");
    tzset();
    EXPECT_NEAR(static_cast<double>(unseeded.current_seconds()), static_cast<double>(unix_now + 9 * 3600), 2.0);
}

TEST(RtcTimeSource, EmulatedClockRunsOnAfterAWrite) {
    RtcBench b;
    b.rtc.set_emulated_clock(at(2030, 1, 1, 0, 0, 0), 0);
    b.write(kDateW, {0x31, 0x07, 0x04, 5, 0x10, 0x20, 0x30});  // 2031-07-04 10:20:30 (12-hour mode)
    // 2^24 cycles make one second, so this is five seconds and 10:20:30 becomes 10:20:35.
    b.rtc.advance_emulated_clock(5ull << 24);
    EXPECT_EQ(b.rtc.current_seconds(), at(2031, 7, 4, 10, 20, 35));
}

TEST(RtcSnapshot, RoundTripResumesAtSavedTime) {
    RtcBench a;
    a.rtc.set_emulated_clock(at(2022, 3, 4, 12, 0, 0), 0);
    a.begin();
    a.send_byte(kDateR, true);
    a.recv_byte(false);  // mid-transfer: byte 1 of 7
    pelmarine::debug::SnapshotWriter w;
    a.rtc.serialize(w);
    // Seven single bytes, byte index and data length at eight bytes each, the 7-byte buffer, three
    // single bytes, an eight-byte number and a last flag: 42 bytes.
    EXPECT_EQ(w.buf.size(), 7u + 16 + 7 + 3 + 8 + 1);

    RtcBench b(false);
    // Starts at 1970 on purpose: the noon expected below can come from the snapshot alone.
    b.rtc.set_emulated_clock(0, 0);
    pelmarine::debug::SnapshotReader r(w.buf);
    ASSERT_TRUE(b.rtc.deserialize(r));
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(b.rtc.phase, 2u);
    EXPECT_EQ(b.rtc.byte_index, 1u);
    EXPECT_EQ(b.rtc.enabled, 1);
    b.rtc.advance_emulated_clock(1ull << 24);
    const Civil now = b.rtc.now();
    EXPECT_EQ(now.hour, 12);
    EXPECT_EQ(now.second, 1);
    // The rest of the transfer continues from the saved buffer.
    EXPECT_EQ(b.recv_byte(false), 0x03);
}

TEST(RtcSnapshot, OutOfRangeFieldsAreLimitedAndShortBlockRefused) {
    pelmarine::debug::SnapshotWriter w;
    for (uint8_t v : {1, 0, 1, 0, 9, 0x65, 200}) w.u8(v);  // phase 9, bit index 200
    w.u64(1000);                                           // byte index
    w.u64(~0ull);                                          // data length
    for (int i = 0; i < 7; ++i) w.u8(0xAA);
    w.u8(6);  // register
    w.u8(1);
    w.u8(0);
    w.u64(12345);
    w.u8(1);
    gba::GbaRtc rtc;
    pelmarine::debug::SnapshotReader r(w.buf);
    ASSERT_TRUE(rtc.deserialize(r));
    // Values are limited, not masked: phase 9 becomes 3 and register 6 becomes 3, where a two-bit
    // mask would give 1 and 2.
    EXPECT_EQ(rtc.phase, 3u);
    EXPECT_EQ(rtc.bit_index, 7);
    EXPECT_EQ(rtc.byte_index, 7u);
    EXPECT_EQ(rtc.data_length, 7u);
    EXPECT_EQ(rtc.reg, 3);
    // 64 clocks are eight bytes' worth, one more than the buffer holds.
    for (int i = 0; i < 64; ++i) rtc.clock_bit(1);  // stays inside the 7-byte buffer

    gba::GbaRtc other;
    other.status = 0x40;
    // One byte short. The block must be refused before any field is assigned, so status and seeded
    // keep their values.
    pelmarine::debug::SnapshotReader cut(w.buf.data(), w.buf.size() - 1);
    EXPECT_FALSE(other.deserialize(cut));
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(other.status, 0x40);
    EXPECT_EQ(other.seeded, 0);
}

}  // namespace
