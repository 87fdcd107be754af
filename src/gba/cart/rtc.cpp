/*
 * Emulates a serial clock chip: pin writes become commands, and commands read or set a time kept
 * as a source plus an offset. gpio_write turns clock edges into clock_bit calls; eight bits reach
 * decode_command, which prepares data for sending or waits for bytes that commit_write applies.
 * Setting the clock changes only offset, never the source, so the time keeps running from the new
 * value. configure takes the base time once, and snapshots store the resulting time rather than
 * its parts.
 */
#include "gba/cart/rtc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/local_time.h"

namespace gba {
namespace {

// Signed sums and differences of seconds wrap instead of overflowing: restored snapshots may
// carry any value.
int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrap_sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// C++ division truncates towards zero, so a negative inexact quotient is lowered by one. Second -1
// thus falls on day -1, not on day 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0 && ((a % b < 0) != (b < 0))) ? 1 : 0); }

uint8_t to_bcd(unsigned v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
// Digits above 9 are not rejected: 0xFF gives 165. Callers that need a range limit the result
// themselves.
unsigned from_bcd(uint8_t x) { return 10u * (x >> 4) + (x & 0x0Fu); }

uint8_t reverse_bits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>((r << 1) | ((b >> i) & 1));
    return r;
}

}  // namespace

GbaRtc::GbaRtc() {
    if (const char* text = std::getenv("RECOMP_RTC_EPOCH")) {
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(text, &end, 10);
        // Text without a leading number leaves the host clock in use. Digits followed by other
        // text are accepted up to the first character that does not fit.
        if (end != text) {
            fixed_epoch = 1;
            epoch = v;
        }
    }
    trace = std::getenv("RECOMP_TRACE_RTC") != nullptr;
}

void GbaRtc::configure(const uint8_t* rom, uint64_t size) {
    enabled = 0;
    if (std::getenv("RECOMP_RTC_OFF") != nullptr) return;
    if (!rom || size < 8) return;
    static const char kSig[] = "SIIRTC_V";
    bool found = false;
    // The signature may sit at any byte offset, so the scan moves one byte at a time.
    for (uint64_t p = 0; p + 8 <= size; ++p) {
        if (rom[p] == 'S' && std::memcmp(rom + p, kSig, 8) == 0) {
            found = true;
            break;
        }
    }
    if (!found) return;
    enabled = 1;
    seed_boot_time();
}

void GbaRtc::seed_boot_time() {
    // Configuring again must not restart the clock, so an existing base stays, including one from
    // set_emulated_clock.
    if (seeded) return;
    base_seconds = fixed_epoch ? epoch : linear_seconds(host_now());
    seed_steady_seconds = pelmarine::platform::steady_seconds();
    offset = 0;
    status &= 0x7F;
    seeded = 1;
}

GbaRtc::Civil GbaRtc::host_now() const {
    if (fixed_epoch) return civil_from_seconds(epoch);
    const pelmarine::platform::LocalTime t = pelmarine::platform::local_time_now();
    Civil c;
    c.year = t.year;
    c.month = static_cast<uint8_t>(t.month);
    c.day = static_cast<uint8_t>(t.day);
    c.weekday = static_cast<uint8_t>(t.weekday);
    c.hour = static_cast<uint8_t>(t.hour);
    c.minute = static_cast<uint8_t>(t.minute);
    c.second = static_cast<uint8_t>(t.second);
    return c;
}

int64_t GbaRtc::source_seconds() const {
    // The emulated clock outranks the other sources. The shift divides by 2^24, so 33,554,432
    // cycles add 2 seconds.
    if (emulated_clock) return wrap_add(base_seconds, static_cast<int64_t>(emulated_cycles >> 24));
    if (seeded) {
        // A fixed epoch stands still: without an emulated clock, only a write by the game or a
        // restored snapshot moves the time.
        if (fixed_epoch) return base_seconds;
        // Elapsed time comes from the steady clock, so a change of the host's wall clock during a
        // run does not make the game's clock jump.
        return wrap_add(base_seconds, wrap_sub(pelmarine::platform::steady_seconds(), seed_steady_seconds));
    }
    return linear_seconds(host_now());
}

int64_t GbaRtc::current_seconds() const { return wrap_add(source_seconds(), offset); }

int64_t GbaRtc::linear_seconds(const Civil& c) {
    const int64_t m = c.month;
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    const int64_t y = static_cast<int64_t>(c.year) - (m <= 2 ? 1 : 0);
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    // The (153 * m + 2) / 5 term gives the days before a month counted from March: 0 for March, 31
    // for April, 306 for January. The day is simply added, so 31 February 2001 comes out as 3
    // March.
    const int64_t doy = (153 * (m <= 2 ? m + 9 : m - 3) + 2) / 5 + c.day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146,097 days, and 719,468 moves day 0 to 1970-01-01. That date has
    // era 4 and doe 135,080, so 584,388 + 135,080 - 719,468 = 0.
    const int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

GbaRtc::Civil GbaRtc::civil_from_seconds(int64_t s) {
    Civil c;
    const int64_t days = floor_div(s, 86400);
    int64_t r = s % 86400;
    // The time of day must be non-negative to match the floored day: second -1 becomes 23:59:59 on
    // 1969-12-31.
    if (r < 0) r += 86400;
    c.hour = static_cast<uint8_t>(r / 3600);
    c.minute = static_cast<uint8_t>((r % 3600) / 60);
    c.second = static_cast<uint8_t>(r % 60);
    const int64_t z = days + 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // Taking out the leap days passed so far makes each year 365 days long, so the division gives
    // the year within the era.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    c.year = static_cast<int32_t>(year);
    c.month = static_cast<uint8_t>(month);
    c.day = static_cast<uint8_t>(day);
    // Day 0 was a Thursday, which is 4 when Sunday is 0.
    int64_t wd = (days + 4) % 7;
    if (wd < 0) wd += 7;
    c.weekday = static_cast<uint8_t>(wd);
    return c;
}

void GbaRtc::set_offset_from(const Civil& civil) {
    // The offset is measured against the source at this moment, so current_seconds returns the
    // written time now and advances with the source afterwards. The weekday in civil has no
    // influence.
    offset = wrap_sub(linear_seconds(civil), source_seconds());
    if (trace) {
        std::fprintf(stderr, "rtc: clock set to %04d-%02u-%02u %02u:%02u:%02u (offset %lld s)\n", civil.year,
                     civil.month, civil.day, civil.hour, civil.minute, civil.second, static_cast<long long>(offset));
    }
}

void GbaRtc::reset_clock() {
    // Clearing status also selects 12-hour mode, and clearing offset returns the clock to its
    // source time.
    status = 0;
    offset = 0;
}

void GbaRtc::set_emulated_clock(int64_t base, uint64_t cycles) {
    emulated_clock = 1;
    emulated_cycles = cycles;
    base_seconds = base;
    // Marking the base as taken keeps a later configure from replacing it with host time.
    seeded = 1;
    offset = 0;
}

void GbaRtc::advance_emulated_clock(uint64_t cycles) {
    if (emulated_clock) emulated_cycles += cycles;
}

// --- Serial protocol ---------------------------------------------------------------------------

void GbaRtc::gpio_write(uint8_t pins) {
    const uint8_t sck = pins & 1;
    const uint8_t sio = (pins >> 1) & 1;
    const uint8_t cs = (pins >> 2) & 1;
    // Dropping CS ends the transfer at once; a write whose bytes have not all arrived is never
    // committed.
    if (last_cs && !cs) phase = 0;
    if (!last_cs && cs) {
        phase = 1;
        command = 0;
        bit_index = 0;
    }
    // CS is handled before the clock, so a write that raises CS and SCK together already counts as
    // the first command bit.
    if (cs && !last_sck && sck) clock_bit(sio);
    last_sck = sck;
    last_cs = cs;
}

// bit_index must stay in 0 to 7, or the subtraction wraps and the shifts in clock_bit become
// invalid.
unsigned GbaRtc::bit_pos() const { return data_lsb_first ? bit_index : 7u - bit_index; }

void GbaRtc::advance_byte(bool last) {
    if (bit_index >= 7) {
        bit_index = 0;
        ++byte_index;
        // The commit happens once, with the last bit of the last byte. Afterwards byte_index
        // equals data_length, and clock_bit ignores further bits until a new command.
        if (last && byte_index >= data_length) commit_write();
    } else {
        ++bit_index;
    }
}

void GbaRtc::clock_bit(uint8_t bit) {
    const uint64_t length = std::min<uint64_t>(data_length, sizeof data);
    switch (phase) {
        case 1:
            // Command bits enter from the right, so the first bit received ends up as bit 7.
            command = static_cast<uint8_t>((command * 2 + (bit & 1)) & 0xFF);
            if (++bit_index >= 8) decode_command();
            break;
        case 2:
            if (byte_index < length) {
                // The next bit is put out on the rising edge. When the data runs out, the pin
                // keeps its last level.
                sio_out = (data[byte_index] >> bit_pos()) & 1;
                advance_byte(false);
            }
            break;
        case 3:
            if (byte_index < length) {
                const uint8_t mask = static_cast<uint8_t>(1u << bit_pos());
                data[byte_index] = (bit & 1) ? (data[byte_index] | mask) : (data[byte_index] & ~mask);
                advance_byte(true);
            }
            break;
        default: break;
    }
}

void GbaRtc::decode_command() {
    std::memset(data, 0, sizeof data);
    byte_index = 0;
    bit_index = 0;
    uint8_t b = command;
    // The upper nibble tells the bit order. 0x65 is used directly and its data goes lowest bit
    // first; 0xA6 reverses to 0x65, the same read of register 2, with data highest bit first.
    if ((b >> 4) == 0x6) {
        data_lsb_first = 1;
    } else {
        data_lsb_first = 0;
        b = reverse_bits(b);
    }
    reg = (b >> 1) & 7;
    const bool read = b & 1;
    switch (reg) {
        case 0:
            // The reset takes effect on the command alone, whether its read bit is set or not.
            // With length 0, any following clocks are ignored.
            reset_clock();
            data_length = 0;
            break;
        case 1:
            data_length = 1;
            if (read) data[0] = status;
            break;
        case 2:
            data_length = 7;
            if (read) load_datetime();
            break;
        case 3:
            data_length = 3;
            if (read) load_time();
            break;
        default: data_length = 0; break;
    }
    phase = read ? 2 : 3;
    if (trace) {
        std::fprintf(stderr, "rtc: cmd reg=%u %s len=%zu %s\n", static_cast<unsigned>(reg), read ? "read" : "write",
                     static_cast<size_t>(data_length), data_lsb_first ? "msb" : "lsb");
    }
}

uint8_t GbaRtc::encode_hour(unsigned hour) const {
    if (status & 0x40) return to_bcd(hour);
    // In 12-hour mode midnight and noon are both written as 12, with bit 7 set from noon on: hour
    // 0 gives 0x12, 12 gives 0x92, 13 gives 0x81.
    unsigned h12 = hour % 12;
    if (h12 == 0) h12 = 12;
    return static_cast<uint8_t>(to_bcd(h12) | (hour >= 12 ? 0x80 : 0));
}

unsigned GbaRtc::decode_hour(uint8_t h) const {
    // Only two tens bits are used, so the noon flag does not enter the number. In 12-hour mode
    // 0x92 gives 12 % 12 + 12 = 12, and 0x12 gives 0.
    const unsigned v = 10u * ((h >> 4) & 3u) + (h & 0x0Fu);
    if (status & 0x40) return std::min(v, 23u);
    return (v % 12) + ((h & 0x80) ? 12 : 0);
}

void GbaRtc::load_datetime() {
    const Civil c = civil_from_seconds(current_seconds());
    int32_t y = c.year % 100;
    // The remainder of a negative year is negative, while to_bcd needs 0 to 99.
    if (y < 0) y += 100;
    data[0] = to_bcd(static_cast<unsigned>(y));
    data[1] = to_bcd(c.month);
    data[2] = to_bcd(c.day);
    data[3] = c.weekday & 7;
    data[4] = encode_hour(c.hour);
    data[5] = to_bcd(c.minute);
    data[6] = to_bcd(c.second);
}

void GbaRtc::load_time() {
    // Only the position within the day matters here, so no calendar conversion is needed.
    int64_t s = current_seconds() % 86400;
    if (s < 0) s += 86400;
    data[0] = encode_hour(static_cast<unsigned>(s / 3600));
    data[1] = to_bcd(static_cast<unsigned>((s % 3600) / 60));
    data[2] = to_bcd(static_cast<unsigned>(s % 60));
}

void GbaRtc::commit_write() {
    switch (reg) {
        // The new mode applies from the next hour encoded or decoded. The stored time does not
        // depend on it.
        case 1: status = data[0]; break;
        case 2: {
            Civil c;
            // The chip holds two year digits, taken as years from 2000. The limits below keep
            // malformed digits within field ranges, though not within the length of the month.
            c.year = 2000 + static_cast<int32_t>(from_bcd(data[0]));
            c.month = static_cast<uint8_t>(std::clamp(from_bcd(data[1]), 1u, 12u));
            c.day = static_cast<uint8_t>(std::clamp(from_bcd(data[2]), 1u, 31u));
            // This value does not reach the offset; later reads work the weekday out from the
            // date.
            c.weekday = data[3] & 7;
            c.hour = static_cast<uint8_t>(decode_hour(data[4]));
            c.minute = static_cast<uint8_t>(std::min(from_bcd(data[5]), 59u));
            c.second = static_cast<uint8_t>(std::min(from_bcd(data[6]), 59u));
            set_offset_from(c);
            break;
        }
        case 3: {
            // Starting from the current date makes a time write change only the hour, minute and
            // second.
            Civil c = civil_from_seconds(current_seconds());
            c.hour = static_cast<uint8_t>(decode_hour(data[0]));
            c.minute = static_cast<uint8_t>(std::min(from_bcd(data[1]), 59u));
            c.second = static_cast<uint8_t>(std::min(from_bcd(data[2]), 59u));
            set_offset_from(c);
            break;
        }
        default: break;
    }
}

// --- Snapshot block ---------------------------------------------------------------------------

void GbaRtc::serialize(pelmarine::debug::SnapshotWriter& w) const {
    w.u8(enabled);
    w.u8(last_sck);
    w.u8(last_cs);
    w.u8(sio_out);
    w.u8(static_cast<uint8_t>(phase));
    w.u8(command);
    w.u8(bit_index);
    w.u64(byte_index);
    w.u64(data_length);
    w.bytes(data, sizeof data);
    w.u8(reg);
    w.u8(data_lsb_first);
    w.u8(status);
    // Base, offset and elapsed time are stored as one sum, so the block does not depend on the
    // steady clock of the run that saved it.
    w.u64(static_cast<uint64_t>(current_seconds()));
    w.u8(seeded);
}

bool GbaRtc::deserialize(pelmarine::debug::SnapshotReader& r) {
    // Initialisers in one declaration run from left to right, so these reads follow the order in
    // serialize.
    const uint8_t en = r.flag(), sck = r.flag(), cs = r.flag(), sio = r.flag();
    const uint8_t ph = r.u8(), cmd = r.u8(), bit = r.u8();
    const uint64_t bytei = r.u64(), len = r.u64();
    uint8_t buf[7];
    r.bytes(buf, sizeof buf);
    const uint8_t rg = r.u8(), lsb = r.flag(), st = r.u8();
    const int64_t secs = static_cast<int64_t>(r.u64());
    const uint8_t sd = r.flag();
    if (!r.ok) return false;
    enabled = en;
    last_sck = sck;
    last_cs = cs;
    sio_out = sio;
    // Restored values may be anything, so the limits keep the indexes within data, the bit shifts
    // within a byte, and phase and reg within the handled cases.
    phase = std::min<uint32_t>(ph, 3);
    command = cmd;
    bit_index = std::min<uint8_t>(bit, 7);
    byte_index = std::min<uint64_t>(bytei, 7);
    data_length = std::min<uint64_t>(len, 7);
    std::memcpy(data, buf, sizeof data);
    reg = std::min<uint8_t>(rg, 3);
    data_lsb_first = lsb;
    status = st;
    seeded = sd;
    // The saved time already contains the old offset, so offset must become 0 or it would count
    // twice. Taking a new steady start leaves out the time between saving and loading.
    base_seconds = secs;
    offset = 0;
    seed_steady_seconds = pelmarine::platform::steady_seconds();
    return true;
}

}  // namespace gba
