// Sound unit: the AUD0 snapshot payload.
#include <bit>
#include <cstring>
#include <vector>

#include "debug/snapshot_io.h"
#include "gba/apu/apu.h"

namespace gba {

using pelmarine::debug::SnapshotReader;
using pelmarine::debug::SnapshotWriter;

namespace {

// The record is 28 bytes. The zero fields are padding that keeps each 32-bit field at a multiple
// of four from its start: phase at 12, envelope_timer at 20 and length_timer at 24. get_tone()
// must follow any change here, padding included.
void put_tone(SnapshotWriter& w, const GbaAudio::ToneChannel& t) {
    w.u8(t.active);
    w.u8(t.duty);
    w.u8(t.length_counter);
    w.u8(t.length_enable);
    w.u8(t.initial_volume);
    w.u8(t.envelope_increase);
    w.u8(t.envelope_step_time);
    w.u8(t.current_volume);
    w.u16(t.frequency);
    w.u16(0);
    w.u32(t.phase);
    w.u8(t.duty_step);
    w.u8(0);
    w.u16(0);
    w.u32(t.envelope_timer);
    w.u32(t.length_timer);
}

// Reads the fields in the order of put_tone() and discards the padding. Ranges are not checked
// here; tone_valid() does that once the whole payload is in.
void get_tone(SnapshotReader& r, GbaAudio::ToneChannel& t) {
    t.active = r.u8();
    t.duty = r.u8();
    t.length_counter = r.u8();
    t.length_enable = r.u8();
    t.initial_volume = r.u8();
    t.envelope_increase = r.u8();
    t.envelope_step_time = r.u8();
    t.current_volume = r.u8();
    t.frequency = r.u16();
    r.u16();
    t.phase = r.u32();
    t.duty_step = r.u8();
    r.u8();
    r.u16();
    t.envelope_timer = r.u32();
    t.length_timer = r.u32();
}

void put_fifo(SnapshotWriter& w, const GbaAudio::DirectFifo& f) {
    for (uint32_t word : f.words) w.u32(word);
    w.u8(f.write_index);
    w.u8(f.read_index);
    w.u8(f.count);
    w.u8(0);
    w.u32(f.shift_word);
    w.u8(f.bytes_remaining);
    // Samples are stored as raw bytes; get_fifo() casts them back to int8_t, so 0xFF returns as
    // -1.
    for (int8_t s : f.slot_samples) w.u8(static_cast<uint8_t>(s));
    w.u8(0);
    w.u16(0);
}

void get_fifo(SnapshotReader& r, GbaAudio::DirectFifo& f) {
    // Starting from a fresh struct gives any member the payload does not carry its default value.
    f = GbaAudio::DirectFifo{};
    for (uint32_t& word : f.words) word = r.u32();
    f.write_index = r.u8();
    f.read_index = r.u8();
    f.count = r.u8();
    r.u8();
    f.shift_word = r.u32();
    f.bytes_remaining = r.u8();
    for (int8_t& s : f.slot_samples) s = static_cast<int8_t>(r.u8());
    r.u8();
    r.u16();
}

// The limits are the field widths that write_io8() can produce: 2-bit duty, 4-bit volumes, 3-bit
// envelope time and 11-bit frequency.
bool tone_valid(const GbaAudio::ToneChannel& t) {
    return t.duty <= 3 && t.duty_step <= 7 && t.initial_volume <= 15 && t.current_volume <= 15 &&
           t.envelope_step_time <= 7 && t.frequency <= 0x7FF;
}

// The indices stop at 7, but count may be 8, which is a full queue. bytes_remaining runs from 0 to
// 4, the bytes of one word.
bool fifo_valid(const GbaAudio::DirectFifo& f) {
    return f.write_index < 8 && f.read_index < 8 && f.count <= 8 && f.bytes_remaining <= 4;
}

// The payload's fields, read completely before anything of the unit changes.
struct Aud0 {
    GbaAudio::SweepChannel ch1;
    GbaAudio::ToneChannel ch2;
    uint8_t master = 0, left = 0, right = 0, enables[4] = {}, ratio = 0;
    GbaAudio::DirectFifo fa, fb;
    // The direct-sound flags in the order serialize() writes them: left, right, timer and full for
    // FIFO A, then the same for FIFO B.
    uint8_t ctl[8] = {};
    uint16_t bias = 0;
    uint32_t period = 0, acc = 0;
    std::vector<int16_t> ring;
    uint64_t write = 0, read = 0, generated = 0;
    int16_t slots[16] = {};
    uint32_t next = 0;
};

// Mirrors serialize() field by field and then checks the ranges. On false, `p` may be partly
// filled and must be thrown away.
bool read_payload(SnapshotReader& r, Aud0& p) {
    get_tone(r, p.ch1.tone);
    p.ch1.sweep_shift = r.u8();
    p.ch1.sweep_decrease = r.u8();
    p.ch1.sweep_time = r.u8();
    r.u8();
    p.ch1.sweep_timer = r.u32();
    get_tone(r, p.ch2);
    p.master = r.u8();
    p.left = r.u8();
    p.right = r.u8();
    for (uint8_t& e : p.enables) e = r.u8();
    p.ratio = r.u8();
    get_fifo(r, p.fa);
    get_fifo(r, p.fb);
    for (uint8_t& c : p.ctl) c = r.u8();
    p.bias = r.u16();
    p.period = r.u32();
    p.acc = r.u32();
    const uint32_t n = r.u32();
    // The stored ring length has to match before resize(), so a damaged length cannot cause a huge
    // allocation.
    if (!r.ok || n != GbaAudio::kRingLen) return false;
    p.ring.resize(n);
    for (int16_t& s : p.ring) s = static_cast<int16_t>(r.u16());
    p.write = r.u64();
    p.read = r.u64();
    p.generated = r.u64();
    for (int16_t& s : p.slots) s = static_cast<int16_t>(r.u16());
    p.next = r.u32();
    if (!r.ok) return false;

    // Besides being the values update_soundbias() can produce, these are powers of two, which
    // deserialize() relies on when it takes the logarithm by counting trailing zeros.
    const bool period_ok = p.period == 64 || p.period == 128 || p.period == 256 || p.period == 512;
    // The ring positions must lie inside the ring, while acc and next may equal their limits:
    // reset() itself stores kEventCycles in the accumulator.
    return period_ok && p.acc <= GbaAudio::kEventCycles && p.write < GbaAudio::kRingLen &&
           p.read < GbaAudio::kRingLen && p.next <= GbaAudio::kMaxSlots && p.left <= 7 && p.right <= 7 &&
           p.ratio <= 3 && tone_valid(p.ch1.tone) && tone_valid(p.ch2) && p.ch1.sweep_shift <= 7 &&
           p.ch1.sweep_time <= 7 && fifo_valid(p.fa) && fifo_valid(p.fb);
}

}  // namespace

// The order of the writes is the format: a field added or moved here needs the same change in
// read_payload().
void GbaAudio::serialize(SnapshotWriter& w) const {
    put_tone(w, ch1.tone);
    w.u8(ch1.sweep_shift);
    w.u8(ch1.sweep_decrease);
    w.u8(ch1.sweep_time);
    w.u8(0);
    w.u32(ch1.sweep_timer);
    put_tone(w, ch2);
    w.u8(master_enable);
    w.u8(left_volume);
    w.u8(right_volume);
    for (int i = 0; i < 4; ++i) w.u8(enables[i]);
    w.u8(psg_ratio);
    put_fifo(w, fifo_a);
    put_fifo(w, fifo_b);
    for (uint8_t c :
         {fifo_a_left, fifo_a_right, fifo_a_timer, fifo_a_full, fifo_b_left, fifo_b_right, fifo_b_timer, fifo_b_full})
        w.u8(c);
    w.u16(soundbias);
    w.u32(sample_period);
    w.u32(cycle_accumulator);
    w.u32(kRingLen);
    for (uint32_t i = 0; i < kRingLen; ++i) w.u16(static_cast<uint16_t>(ring[i]));
    w.u64(ring_write);
    w.u64(ring_read);
    w.u64(samples_generated);
    for (int16_t s : slot_samples) w.u16(static_cast<uint16_t>(s));
    w.u32(next_slot);
}

// Takes the reader by value, so the trial read does not move the caller's position, and the fields
// land in a temporary that is dropped.
bool GbaAudio::payload_valid(SnapshotReader r) {
    Aud0 p;
    return read_payload(r, p);
}

// All or nothing: the payload is read and checked in `p` first, so a rejected one leaves the unit
// as it was. Clearing r.ok makes a range failure look like a failed read to the caller.
bool GbaAudio::deserialize(SnapshotReader& r) {
    Aud0 p;
    if (!read_payload(r, p)) {
        r.ok = false;
        return false;
    }
    // Brings a stored flag to 0 or 1, so any nonzero byte counts as set.
    auto flag = [](uint8_t v) -> uint8_t { return v ? 1 : 0; };
    ch1 = p.ch1;
    ch2 = p.ch2;
    master_enable = flag(p.master);
    left_volume = p.left;
    right_volume = p.right;
    for (int i = 0; i < 4; ++i) enables[i] = flag(p.enables[i]);
    psg_ratio = p.ratio;
    fifo_a = p.fa;
    fifo_b = p.fb;
    fifo_a_left = flag(p.ctl[0]);
    fifo_a_right = flag(p.ctl[1]);
    fifo_a_timer = flag(p.ctl[2]);
    fifo_a_full = flag(p.ctl[3]);
    fifo_b_left = flag(p.ctl[4]);
    fifo_b_right = flag(p.ctl[5]);
    fifo_b_timer = flag(p.ctl[6]);
    fifo_b_full = flag(p.ctl[7]);
    soundbias = p.bias;
    sample_period = p.period;
    cycle_accumulator = p.acc;
    std::copy(p.ring.begin(), p.ring.end(), ring.get());
    // The payload keeps no rates: pending samples are taken as made at the restored period.
    std::memset(ring_period_log2.get(), std::countr_zero(sample_period), kRingLen);
    ring_write = p.write;
    ring_read = p.read;
    samples_generated = p.generated;
    std::copy(std::begin(p.slots), std::end(p.slots), slot_samples);
    next_slot = p.next;

    // Channels 3 and 4 are not in the payload: back to their reset state, enables kept.
    ch3 = WaveChannel{};
    ch3.length_counter = 256;
    ch4 = NoiseChannel{};
    ch4.length_counter = 64;
    ch4.lfsr = 0x7FFF;
    // coupling_in and coupling_out are not in this payload; serialize_coupling() and
    // deserialize_coupling() carry them separately.
    couple_at_rest();
    return true;
}

namespace {

// 4 bytes for coupling_in and 8 for coupling_out, as serialize_coupling() writes them.
constexpr size_t kCouplingBytes = 12;
// The mix of the four channels never leaves +-36,000, nor the coupling's output twice that.
constexpr int64_t kCouplingInMax = 36000;
// The output carries 16 fraction bits, so the bound is 72,001 * 65,536 = 4,718,657,536, which
// needs 64 bits. The extra 1 leaves room for a fraction above 72,000.
constexpr int64_t kCouplingOutMax = int64_t{2 * 36000 + 1} << 16;

}  // namespace

void GbaAudio::serialize_coupling(SnapshotWriter& w) const {
    w.u32(static_cast<uint32_t>(coupling_in));
    w.u64(static_cast<uint64_t>(coupling_out));
}

bool GbaAudio::coupling_valid(SnapshotReader r) {
    // An exact length is required, so neither a truncated payload nor one with trailing bytes
    // passes.
    if (r.remaining() != kCouplingBytes) return false;
    // The value was written as unsigned; the cast through int32_t restores the sign before
    // widening.
    const int64_t in = static_cast<int32_t>(r.u32());
    const int64_t out = static_cast<int64_t>(r.u64());
    return in >= -kCouplingInMax && in <= kCouplingInMax && out >= -kCouplingOutMax && out <= kCouplingOutMax;
}

bool GbaAudio::deserialize_coupling(SnapshotReader& r) {
    // The check works on a copy of the reader, so `r` still stands at the start of the payload for
    // the real reads below.
    if (!coupling_valid(r)) {
        r.ok = false;
        return false;
    }
    coupling_in = static_cast<int32_t>(r.u32());
    coupling_out = static_cast<int64_t>(r.u64());
    return true;
}

}  // namespace gba
