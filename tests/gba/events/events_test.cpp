// The devices' next events: the distance to the earliest, the sources whose events fall on the
// cycle a chunk ends at (several at once included), and which sources must be asked again.
#include <gtest/gtest.h>

#include <vector>

#include "gba/events/events.h"

namespace {

using gba::DeviceEvents;
using gba::event_bit;
using gba::EventSource;

constexpr uint32_t kSound = event_bit(EventSource::kSound), kTimers = event_bit(EventSource::kTimers),
                   kSerial = event_bit(EventSource::kSerial), kVideo = event_bit(EventSource::kVideo);

// One source's next event, as a device answers it.
struct Next {
    EventSource source;
    uint32_t distance;
};

// A walk from event to event: after scheduling `next`, chunks of at most the distance are
// advanced; each step lists the chunk, the sources due at its end and the distance after it.
struct Step {
    uint32_t chunk;
    uint32_t due;
    uint32_t distance_after;
};

struct WalkCase {
    const char* name;
    std::vector<Next> next;
    uint32_t distance;
    std::vector<Step> steps;
};

TEST(DeviceEvents, WalksFromEventToEvent) {
    const WalkCase kCases[] = {
        {"earliest of four",
         {{EventSource::kSound, 1024},
          {EventSource::kTimers, 300},
          {EventSource::kSerial, DeviceEvents::kNoEvent},
          {EventSource::kVideo, 1008}},
         300,
         {{100, 0, 200}, {200, kTimers, 708}, {708, kVideo, 16}, {16, kSound, DeviceEvents::kNoEvent}}},
        {"several on one cycle",
         {{EventSource::kSound, 224},
          {EventSource::kTimers, 224},
          {EventSource::kSerial, 224},
          {EventSource::kVideo, 224}},
         224,
         {{224, kSound | kTimers | kSerial | kVideo, DeviceEvents::kNoEvent}}},
        {"two of three on one cycle",
         {{EventSource::kTimers, 64}, {EventSource::kSerial, 64}, {EventSource::kVideo, 65}},
         64,
         {{64, kTimers | kSerial, 1}, {1, kVideo, DeviceEvents::kNoEvent}}},
        {"an event due at once", {{EventSource::kVideo, 0}}, 1, {{1, kVideo, DeviceEvents::kNoEvent}}},
        {"nothing timed", {}, DeviceEvents::kNoEvent, {{5000, 0, DeviceEvents::kNoEvent}}},
    };
    for (const WalkCase& c : kCases) {
        SCOPED_TRACE(c.name);
        DeviceEvents ev;
        EXPECT_EQ(ev.stale(), DeviceEvents::kAllSources) << "a new record has asked nothing";
        for (EventSource s : {EventSource::kSound, EventSource::kTimers, EventSource::kSerial, EventSource::kVideo})
            ev.schedule(s, DeviceEvents::kNoEvent);
        for (const Next& n : c.next) ev.schedule(n.source, n.distance);
        EXPECT_EQ(ev.stale(), 0u);
        EXPECT_EQ(ev.distance(), c.distance);
        for (const Step& s : c.steps) {
            EXPECT_EQ(ev.advance(s.chunk), s.due);
            EXPECT_EQ(ev.stale(), s.due) << "a due source is asked again; the others keep their event";
            for (EventSource src :
                 {EventSource::kSound, EventSource::kTimers, EventSource::kSerial, EventSource::kVideo})
                if (s.due & event_bit(src)) ev.schedule(src, DeviceEvents::kNoEvent);
            EXPECT_EQ(ev.distance(), s.distance_after);
        }
    }
}

// A source scheduled again moves the earliest event either way, and an invalidated one waits to
// be asked without losing the others'.
TEST(DeviceEvents, RescheduledAndInvalidatedSources) {
    DeviceEvents ev;
    ev.schedule(EventSource::kSound, 1000);
    ev.schedule(EventSource::kTimers, 400);
    ev.schedule(EventSource::kSerial, DeviceEvents::kNoEvent);
    ev.schedule(EventSource::kVideo, 700);
    EXPECT_EQ(ev.advance(100), 0u);
    ev.invalidate(EventSource::kTimers);
    EXPECT_EQ(ev.stale(), kTimers);
    ev.schedule(EventSource::kTimers, 5000);  // a write stopped it earlier than its overflow
    EXPECT_EQ(ev.distance(), 600u);
    ev.schedule(EventSource::kSerial, 10);  // a transfer started
    EXPECT_EQ(ev.distance(), 10u);
    EXPECT_EQ(ev.advance(10), kSerial);
    EXPECT_EQ(ev.position(), 110u);
    ev.invalidate_all();
    EXPECT_EQ(ev.stale(), DeviceEvents::kAllSources);
}

}  // namespace
