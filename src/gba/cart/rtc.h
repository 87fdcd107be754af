// The cartridge's serial real-time clock on the GPIO port (SCK pin 0, SIO pin 1, CS pin 2).
// Time comes from the host's local clock (or a fixed epoch, or an emulated cycle count) plus the
// offset the game sets when it writes the clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "debug/snapshot_io.h"
#include "gba/cart/gpio.h"

namespace gba {

class GbaRtc : public GpioDevice {
public:
    struct Civil {
        int32_t year = 1970;
        uint8_t month = 1;    // 1-12
        uint8_t day = 1;      // 1-31
        uint8_t weekday = 4;  // 0-6, 0 = Sunday
        uint8_t hour = 0;
        uint8_t minute = 0;
        uint8_t second = 0;
    };

    // Reads RECOMP_RTC_EPOCH (fixed epoch, linear seconds) and RECOMP_TRACE_RTC.
    GbaRtc();

    // Switches the clock on for a cartridge carrying "SIIRTC_V" (unless RECOMP_RTC_OFF exists)
    // and takes the base time once.
    void configure(const uint8_t* rom, uint64_t size);

    bool gpio_active() const override { return enabled != 0; }
    void gpio_write(uint8_t pins) override;
    int gpio_drive(int pin) const override { return pin == 1 ? sio_out : -1; }

    int64_t current_seconds() const;  // the clock's time in linear seconds
    Civil now() const { return civil_from_seconds(current_seconds()); }
    Civil host_now() const;  // host local time, or the fixed epoch

    // Seconds since 1970-01-01 00:00:00 of the proleptic Gregorian calendar, no time zone.
    static int64_t linear_seconds(const Civil& civil);
    static Civil civil_from_seconds(int64_t seconds);

    void set_offset_from(const Civil& civil);
    void seed_boot_time();
    void reset_clock();
    void set_emulated_clock(int64_t base, uint64_t cycles);
    void advance_emulated_clock(uint64_t cycles);

    // Protocol steps.
    void clock_bit(uint8_t bit);
    void advance_byte(bool last);  // last: the call is for a receive
    unsigned bit_pos() const;
    void decode_command();
    void load_datetime();
    void load_time();
    void commit_write();

    // The clock block of the bus snapshot.
    void serialize(pelmarine::debug::SnapshotWriter& w) const;
    // Refuses (reader ok cleared, nothing changed, false) a block cut short.
    bool deserialize(pelmarine::debug::SnapshotReader& r);

    uint8_t emulated_clock = 0;
    uint64_t emulated_cycles = 0;  // 2^24 cycles per second
    uint8_t enabled = 0;
    uint8_t last_sck = 0;
    uint8_t last_cs = 0;
    uint8_t sio_out = 0;
    uint32_t phase = 0;  // 0 idle, 1 command, 2 sending, 3 receiving
    uint8_t command = 0;
    uint8_t bit_index = 0;
    uint64_t byte_index = 0;
    uint64_t data_length = 0;
    uint8_t data[7] = {};
    uint8_t reg = 0;
    uint8_t data_lsb_first = 0;
    uint8_t status = 0;  // bit 6: 24-hour mode
    int64_t offset = 0;
    uint8_t seeded = 0;
    int64_t base_seconds = 0;
    int64_t seed_steady_seconds = 0;
    uint8_t fixed_epoch = 0;
    int64_t epoch = 0;
    uint8_t trace = 0;

private:
    int64_t source_seconds() const;  // the time source without the offset
    uint8_t encode_hour(unsigned hour) const;
    unsigned decode_hour(uint8_t h) const;
};

}  // namespace gba
