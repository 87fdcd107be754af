// The touch hub's read-only reports: status, events, gestures, key-synthesis samples, and the
// diagnostics object that combines them. Each report is one consistent snapshot under the mutex.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "host/touch/touch_hub.h"

namespace pelmarine {

namespace {

// Formats into a stack buffer and uses the heap only for longer results, so no entry is cut short.
// The attribute lets the compiler check the arguments against the format.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // A negative count means formatting failed; the output is left unchanged.
    if (n < 0) return;
    // The count leaves out the terminator, so 511 characters fit in the buffer and 512 do not.
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out.append(big.data(), static_cast<size_t>(n));
}

const char* boolean(bool b) { return b ? "true" : "false"; }

// A float as a JSON number: printf writes "inf" and "nan", which no JSON reader takes. The touch
// commands refuse such positions; this keeps every report valid whatever else fed the hub.
double number(float v) { return std::isfinite(v) ? static_cast<double>(v) : 0.0; }

using ull = unsigned long long;

// First sequence number still held by a ring of `size` entries, and the oldest reported.
struct RingWindow {
    // Last number given out, or 0 before the first.
    uint64_t newest;
    // Where a read loop may start; 1 even while the ring is empty, which makes the loop end at
    // once.
    uint64_t first_held;
    // Equal to first_held, except that it is 0 when nothing has been numbered yet.
    uint64_t oldest;
};

// With 8192 slots and next_seq 8194, newest is 8193 and first_held is 2, because 8193 has
// overwritten number 1. next_seq starts at 1, so newest cannot wrap below zero.
RingWindow ring_window(uint64_t next_seq, size_t size) {
    RingWindow w;
    w.newest = next_seq - 1;
    w.first_held = w.newest < size ? 1 : next_seq - size;
    w.oldest = w.newest == 0 ? 0 : w.first_held;
    return w;
}

}  // namespace

std::string TouchHub::status_json() const {
    std::lock_guard lock(mutex_);
    const TouchPresentation& p = presentation_;
    std::string out;
    // The totals count everything since the start or the last reset, not what the rings still
    // hold. script_clock can be true with script_pending at 0, while a pointer outlasts the steps.
    appendf(out,
            "{\"ok\":true,\"claims\":%u,\"active_pointers\":%zu,\"script_pending\":%zu,\"script_clock\":%s,"
            "\"events\":%llu,\"gestures\":%llu,\"synth_frames\":%llu,\"drawable\":[%d,%d],\"layout\":[%d,%d,%d,%d],"
            "\"view\":[%d,%d],\"margins\":[%u,%u,%u,%u],\"px_per_mm\":%.3f,\"insets\":[%d,%d,%d,%d]}",
            claims_, recognizer_.active_count(), script_.size(), boolean(script_clock_), (ull)events_total_,
            (ull)gestures_total_, (ull)synth_total_, p.drawable.width, p.drawable.height, p.layout.x, p.layout.y,
            p.layout.width, p.layout.height, p.view.width, p.view.height, p.margins.left, p.margins.right,
            p.margins.top, p.margins.bottom, number(p.px_per_mm), p.insets.left, p.insets.top, p.insets.right,
            p.insets.bottom);
    return out;
}

std::string TouchHub::events_json(uint64_t since, uint64_t limit) const {
    std::lock_guard lock(mutex_);
    // Zero asks for the default page size, not for an empty list.
    if (limit == 0) limit = 512;
    RingWindow w = ring_window(next_event_seq_, kEventRing);
    std::string out;
    appendf(out, "{\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"newest\":%llu,\"events\":[", (ull)events_total_,
            (ull)w.oldest, (ull)w.newest);
    uint64_t written = 0;
    // Oldest first, beginning just after `since`, so a reader pages by passing the last number it
    // saw. If that entry's successors were overwritten, reading resumes at first_held, and
    // `oldest` in the header shows the gap.
    for (uint64_t seq = std::max(since + 1, w.first_held); seq <= w.newest && written < limit; ++seq, ++written) {
        const TouchEvent& e = event_ring_[(seq - 1) % kEventRing];
        // The frame is filled in by drain, so an event still pending shows the value it was
        // submitted with.
        appendf(out,
                "%s{\"seq\":%llu,\"t_ms\":%u,\"frame\":%llu,\"pointer\":%d,\"phase\":\"%s\",\"source\":\"%s\","
                "\"dx\":%.1f,\"dy\":%.1f,\"vx\":%.2f,\"vy\":%.2f,\"in_view\":%s}",
                written ? "," : "", (ull)e.seq, e.t_ms, (ull)e.frame, e.pointer, touch_phase_name(e.phase),
                touch_source_name(e.source), number(e.dx), number(e.dy), number(e.vx), number(e.vy),
                boolean(e.in_view));
    }
    out += "]}";
    return out;
}

std::string TouchHub::gestures_json(uint64_t since, uint64_t limit) const {
    std::lock_guard lock(mutex_);
    if (limit == 0) limit = 512;
    // Gestures have their own numbering; a `since` taken from the events report does not apply
    // here.
    RingWindow w = ring_window(next_gesture_seq_, kGestureRing);
    std::string out;
    appendf(out, "{\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"newest\":%llu,\"gestures\":[", (ull)gestures_total_,
            (ull)w.oldest, (ull)w.newest);
    uint64_t written = 0;
    for (uint64_t seq = std::max(since + 1, w.first_held); seq <= w.newest && written < limit; ++seq, ++written) {
        const Gesture& g = gesture_ring_[(seq - 1) % kGestureRing];
        appendf(out,
                "%s{\"seq\":%llu,\"kind\":\"%s\",\"t_ms\":%u,\"frame\":%llu,\"pointer\":%d,\"x\":%.2f,\"y\":%.2f,"
                "\"start_x\":%.2f,\"start_y\":%.2f,\"velocity_x\":%.1f,\"velocity_y\":%.1f,\"duration_ms\":%u,"
                "\"swipe\":\"%s\",\"fingers\":%u,\"start_in_view\":%s,\"source\":\"%s\"}",
                written ? "," : "", (ull)g.seq, gesture_kind_name(g.kind), g.t_ms, (ull)g.frame, g.pointer, number(g.x),
                number(g.y), number(g.start_x), number(g.start_y), number(g.velocity_x), number(g.velocity_y),
                g.duration_ms, swipe_name(g.swipe), unsigned{g.fingers}, boolean(g.start_in_view),
                touch_source_name(g.source));
    }
    out += "]}";
    return out;
}

std::string TouchHub::key_synth_json(uint64_t since_frame, uint64_t limit) const {
    std::lock_guard lock(mutex_);
    if (limit == 0) limit = 1024;
    std::string out;
    appendf(out, "{\"ok\":true,\"total\":%llu,\"samples\":[", (ull)synth_total_);
    uint64_t written = 0;
    // Samples carry no sequence number, so the range comes from the total: 16400 recorded in 16384
    // slots start at 16, and anything up to a full ring starts at 0.
    uint64_t first = synth_total_ - std::min<uint64_t>(synth_total_, kSynthRing);
    // `written` rises only for samples that pass the filter, so the limit counts output and not
    // slots scanned.
    for (uint64_t n = first; n < synth_total_ && written < limit; ++n) {
        const KeySynthSample& s = synth_ring_[n % kSynthRing];
        // Inclusive, unlike `since` in the other reports: a sample of since_frame itself is
        // returned. Skipping instead of stopping means the frames need not be in order.
        if (s.frame < since_frame) continue;
        appendf(out, "%s{\"frame\":%llu,\"host\":%u,\"synth\":%u,\"composed\":%u}", written ? "," : "", (ull)s.frame,
                unsigned{s.host}, unsigned{s.synth}, unsigned{s.composed});
        ++written;
    }
    out += "]}";
    return out;
}

// Takes no lock itself, since each report locks the non-recursive mutex. The four parts are
// therefore taken one after another, and events may arrive between them. Passing the ring sizes as
// limits returns whole rings instead of the default page.
std::string TouchHub::diagnostics_json() const {
    return "{\"status\":" + status_json() + ",\"events\":" + events_json(0, kEventRing) +
           ",\"gestures\":" + gestures_json(0, kGestureRing) + ",\"key_synth\":" + key_synth_json(0, kSynthRing) + "}";
}

}  // namespace pelmarine
