/*
 * Checks compute_layout against a table of drawable sizes, surface sizes and resize settings,
 * comparing the whole resulting rectangle and scale at once.
 */
#include <gtest/gtest.h>

#include "host/presentation_layout.h"

using namespace pelmarine;

TEST(PresentationLayoutTest, WorkedExamples) {
    struct Case {
        const char* what;
        LayoutInput in;
        PresentLayout out;
    };
    // A 240x160 surface in 1280x720 is limited by height: 720 / 160 = 4.5, so 1080x720 with (1280
    // - 1080) / 2 = 100 on the left. A 304x160 surface grows in 19x10 units: 67 fit, giving
    // 1273x670. An inset cannot push the picture out: 600 becomes 1200 - 667 = 533. An output
    // without a drawable or a whole unit is all defaults.
    const Case cases[] = {
        {"console surface, wide drawable", {1280, 720, 240, 160, false, false, 0}, {100, 0, 1080, 720, 0}},
        {"console surface, tall drawable", {720, 1280, 240, 160, false, false, 0}, {0, 400, 720, 480, 0}},
        {"console surface, same aspect", {960, 640, 240, 160, false, false, 0}, {0, 0, 960, 640, 0}},
        {"console surface, no drawable", {0, 640, 240, 160, false, false, 0}, {}},
        {"wide surface, aspect units", {1280, 720, 304, 160, false, false, 0}, {3, 25, 1273, 670, 0}},
        {"wide surface, whole multiple", {1440, 960, 480, 320, false, false, 0}, {0, 0, 1440, 960, 3}},
        {"wide surface, smaller than a unit", {18, 9, 304, 160, false, false, 0}, {}},
        {"resize-driven, portrait", {1000, 1200, 240, 160, true, false, 0}, {0, 266, 1000, 667, 0}},
        {"resize-driven, anchored to the inset", {1000, 1200, 240, 160, true, true, 40}, {0, 40, 1000, 667, 0}},
        {"resize-driven, inset past the bottom", {1000, 1200, 240, 160, true, true, 600}, {0, 533, 1000, 667, 0}},
        {"resize-driven, square is not portrait", {1000, 1000, 240, 160, true, true, 40}, {0, 166, 1000, 667, 0}},
        {"resize-driven, exact triple", {720, 480, 240, 160, true, false, 0}, {0, 0, 720, 480, 3}},
        {"resize-driven, wide drawable", {1920, 480, 240, 160, true, false, 0}, {600, 0, 720, 480, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(compute_layout(c.in), c.out) << c.what;
}
