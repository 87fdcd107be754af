/*
 * Checks scripted key presses twice: directly, as a function of mode, strategy and frame, and
 * through the stateful object that takes its mode from the environment. The function reports
 * pressed keys as set bits; the object's step hands them over inverted.
 */
#include "session/demo_input.h"

#include <gtest/gtest.h>

using namespace pelmarine;

TEST(DemoInput, PatternsByFrame) {
    struct Case {
        DemoMode mode;
        const char* strategy;
        uint64_t frame;
        uint16_t pressed;
    };
    // Neighbouring frames pin the edges: menu holds 0x008 through frame 5 and lets go at 6, and
    // campaign is idle at 8999 but pressing at 9000.
    const Case cases[] = {
        {DemoMode::menu, "", 0, 0x008},
        {DemoMode::menu, "", 5, 0x008},
        {DemoMode::menu, "", 6, 0},
        {DemoMode::menu, "", 11, 0},
        {DemoMode::menu, "", 12, 0x001},
        {DemoMode::campaign, "", 8999, 0},
        {DemoMode::walk, "", 0, 0x011},
        {DemoMode::walk, "", 1, 0x011},
        {DemoMode::walk, "", 2, 0x010},
        {DemoMode::walk, "", 180, 0x081},
        {DemoMode::walk, "", 720, 0x011},
        {DemoMode::walk, "", 61, 0x011},
        {DemoMode::campaign, "", 9000, 0x011},
        {DemoMode::campaign_combat, "", 9030, 0x211},  // Right, L, A (T=30: r=30, T%12=6)
        {DemoMode::campaign_traverse, "", 9000, 0x212},
        {DemoMode::campaign_clear, "nobody", 14500, 0x012},  // Right, B, no A
        {DemoMode::campaign_clear, "golem_attempt", 14530, 0x101},
        {DemoMode::campaign_clear, "golem_attempt", 20000, 0x010},
        {DemoMode::campaign_clear, "stand_fire", 14503, 0},
        {DemoMode::campaign_clear, "retreat_jump_fire", 14520, 0x023},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(demo_keys_for_frame(c.mode, c.strategy, c.frame), c.pressed)
            << "mode " << static_cast<int>(c.mode) << " frame " << c.frame;
    }
    // An unknown mode name falls back to the menu pattern.
    EXPECT_EQ(parse_demo_mode("marathon"), DemoMode::menu);
}

TEST(DemoInput, StepsOncePerFrameAndOnlyHeadless) {
    ::setenv("PELMARINE_DEMO_INPUT", "walk", 1);
    DemoInput windowed;
    // True means a windowed session, which stays inactive although the variable is set.
    windowed.setup_from_env(true);
    EXPECT_FALSE(windowed.active);

    DemoInput d;
    d.setup_from_env(false);
    ASSERT_TRUE(d.active);
    uint16_t keys = 0;
    EXPECT_TRUE(d.step(0, false, &keys));
    // The ten key bits are active low, so 0x011 pressed becomes 0x3EE.
    EXPECT_EQ(keys, 0x011 ^ 0x3FF);
    EXPECT_FALSE(d.step(0, false, &keys));
    EXPECT_FALSE(d.step(1, true, &keys));  // replaying input wins
    ::unsetenv("PELMARINE_DEMO_INPUT");
}
