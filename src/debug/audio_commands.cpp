// Debug commands that look into the sound unit.
#include <vector>

#include "debug/debug_commands.h"
#include "gba/bus/bus.h"

namespace pelmarine::debug {

namespace {

// Clock cycles in one second, 2 to the 24th. A sample period of 512 cycles therefore gives
// 16777216 / 512 = 32768 samples a second.
constexpr uint32_t kClock = 16777216;

// A zero period gives rate 0 instead of a division by zero, so code that divides by the rate has
// to test it again.
uint32_t sample_rate(const gba::GbaAudio& audio) { return audio.sample_period ? kClock / audio.sample_period : 0; }

// Starts with a comma, so the object must already hold a member. All 16 samples are written
// whatever count says.
void append_fifo_state(std::string& reply, const char* name, const gba::GbaAudio::FifoDebugState& s) {
    appendf(reply,
            ",\"%s\":{\"write\":%u,\"read\":%u,\"count\":%u,\"shift_word\":%u,\"bytes_remaining\":%u,\"samples\":[",
            name, s.write_index, s.read_index, s.count, s.shift_word, s.bytes_remaining);
    for (int i = 0; i < 16; ++i) appendf(reply, "%s%d", i ? "," : "", s.samples[i]);
    reply += "]}";
}

// The 16-bit values, least significant byte first, as one hex string.
void emit_samples(std::string& reply, const int16_t* values, size_t n) {
    std::vector<uint8_t> bytes(n * 2);
    for (size_t i = 0; i < n; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(values[i]);
        // The cast to unsigned comes before the shift, so a negative value moves as its bit
        // pattern: -2 is 0xFFFE and gives the bytes FE, FF.
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(values[i]) >> 8);
    }
    json_emit_hex(reply, bytes.data(), bytes.size());
}

}  // namespace

// Called through machine_command, which has already refused a null bus. The object stays open
// until the last line, with each part adding its own leading comma.
void cmd_audio_state(gba::GbaBus& bus, std::string& reply) {
    const gba::GbaAudio& a = bus.audio;
    const uint32_t rate = sample_rate(a);
    // cycles_per_sample is divided back out of the rounded rate, so it can differ from
    // sample_period: 10000 gives rate 1677, and 16777216 / 1677 gives 10004.
    appendf(reply,
            "{\"ok\":true,\"rate\":%u,\"samples_generated\":%llu,\"soundbias\":%u,\"cycles_per_sample\":%u,"
            "\"samples_per_event\":%u,\"cycle_accumulator\":%u,\"cycles_until_event\":%u",
            rate, static_cast<unsigned long long>(a.samples_generated), a.soundbias, rate ? kClock / rate : 0,
            a.samples_per_event(), a.cycle_accumulator, a.cycles_until_next_sample_event());
    append_fifo_state(reply, "fifo_a", a.debug_fifo_state(0));
    append_fifo_state(reply, "fifo_b", a.debug_fifo_state(1));
    // Channels 1 and 2 are the DMA channels that can feed the sound FIFOs.
    for (int ch = 1; ch <= 2; ++ch)
        appendf(reply, ",\"dma%d\":{\"next_source\":%u,\"next_dest\":%u,\"runs\":%llu,\"words\":%llu}", ch,
                bus.io.dma.src[ch], bus.io.dma.dst[ch], static_cast<unsigned long long>(bus.io.dma.runs[ch]),
                static_cast<unsigned long long>(bus.io.dma.units[ch]));
    reply += "}";
}

void cmd_audio_samples(gba::GbaBus& bus, std::string_view line, std::string& reply) {
    // "max" wins over "count", and "count" over "samples". The cap of 16384 also bounds the buffer
    // allocated below.
    const uint64_t count = read_count(line, {"\"max\"", "\"count\"", "\"samples\""}, 4096, 16384);
    std::vector<int16_t> samples(count, 0);
    // The returned n, not the requested count, sizes the reply.
    const uint64_t n = bus.audio.drain_samples(samples.data(), count);
    appendf(reply,
            "{\"ok\":true,\"rate\":%u,\"count\":%llu,\"samples_generated\":%llu,\"data\":", sample_rate(bus.audio),
            static_cast<unsigned long long>(n), static_cast<unsigned long long>(bus.audio.samples_generated));
    emit_samples(reply, samples.data(), n);
    reply += "}";
}

void cmd_audio_cap(gba::GbaBus& bus, std::string_view line, std::string& reply) {
    constexpr uint64_t kRing = 262144;
    const uint64_t count = read_count(line, {"\"count\"", "\"max\""}, 8192, kRing);
    const uint64_t head = bus.audio.samples_generated;
    // With head at 300000 the oldest index is 300000 - 262144 = 37856. Until the ring has filled
    // once it is 0.
    const uint64_t oldest = head >= kRing ? head - kRing : 0;
    // By default the window ends at head: count 8192 and head 10000 start at 1808. The comparison
    // keeps the unsigned subtraction from wrapping.
    uint64_t start = count < head ? head - count : 0;
    extract_uint(line, "\"start\"", start);
    std::vector<gba::GbaAudio::CapSample> records(count);
    // Passed by reference, so the query can report a first index other than the requested start.
    uint64_t first = start;
    const uint64_t n = bus.audio.query_capture(start, count, records.data(), first);
    appendf(reply, "{\"ok\":true,\"rate\":%u,\"count\":%llu,\"first\":%llu,\"head\":%llu,\"oldest\":%llu",
            sample_rate(bus.audio), static_cast<unsigned long long>(n), static_cast<unsigned long long>(first),
            static_cast<unsigned long long>(head), static_cast<unsigned long long>(oldest));
    std::vector<int16_t> field(n);
    using Pick = int16_t (*)(const gba::GbaAudio::CapSample&);
    // The lambdas capture nothing and so convert to plain function pointers. Row order is the
    // order of the arrays in the reply.
    const std::pair<const char*, Pick> fields[] = {
        {"mixed", [](const gba::GbaAudio::CapSample& c) { return c.sample; }},
        {"ch1", [](const gba::GbaAudio::CapSample& c) { return c.tap.ch1; }},
        {"ch2", [](const gba::GbaAudio::CapSample& c) { return c.tap.ch2; }},
        {"ch3", [](const gba::GbaAudio::CapSample& c) { return c.tap.ch3; }},
        {"ch4", [](const gba::GbaAudio::CapSample& c) { return c.tap.ch4; }},
        {"direct_a", [](const gba::GbaAudio::CapSample& c) { return c.tap.fifo_a; }},
        {"direct_b", [](const gba::GbaAudio::CapSample& c) { return c.tap.fifo_b; }},
    };
    // Turns records into one string per field, reusing a single buffer. The same position in each
    // string belongs to the same record.
    for (const auto& [name, pick] : fields) {
        for (uint64_t i = 0; i < n; ++i) field[i] = pick(records[i]);
        appendf(reply, ",\"%s\":", name);
        emit_samples(reply, field.data(), n);
    }
    reply += "}";
}

void cmd_audio_trace(gba::GbaBus& bus, std::string_view line, std::string& reply) {
    const uint64_t count = read_count(line, {"\"max\"", "\"count\""}, 128, 1024);
    const uint64_t total = bus.audio.trace_count;
    const uint64_t n = std::min(total, count);
    appendf(reply, "{\"ok\":true,\"enabled\":%s,\"entries\":[",
            gba::GbaAudio::debug_fifo_trace_enabled() ? "true" : "false");
    // Walks the newest n entries, oldest first: total 1000 and count 128 cover 872 to 999.
    for (uint64_t i = total - n; i < total; ++i) {
        const gba::FifoTraceEntry e = bus.audio.debug_trace_entry(static_cast<uint32_t>(i));
        appendf(reply,
                "%s{\"base\":%llu,\"fifo\":%u,\"until\":%u,\"start\":%u,\"slots\":%u,\"count\":%u,"
                "\"remaining\":%u,\"sample\":%d}",
                i == total - n ? "" : ",", static_cast<unsigned long long>(e.base), e.fifo, e.until, e.start, e.slots,
                e.count, e.remaining, e.sample);
    }
    reply += "]}";
}

}  // namespace pelmarine::debug
