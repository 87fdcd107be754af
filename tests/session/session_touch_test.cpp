// The session's touch step on a running machine: scripted touches drained at each frame start
// reach the game's touch policy, its keys reach KEYINPUT where the guest reads them, and the
// key-synthesis samples record host, synthesised and composed keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixture/machine_fixture.h"
#include "host/touch/json.h"
#include "host/touch/touch_commands.h"
#include "host/touch/touch_hub.h"
#include "runtime/runtime.h"
#include "session/args.h"
#include "session/run_options.h"
#include "session/session_steps.h"
#include "session/session_touch.h"
#include "session/touch_policy.h"

namespace {

const std::string kTouchKeys = std::string(PELMARINE_GUEST_DIR) + "/touch_keys.gba";

uint16_t ewram16(const pelmarine::test::MachineFixture& m, uint32_t offset) {
    uint16_t v;
    std::memcpy(&v, m.bus->ewram + offset, 2);
    return v;
}

// Presses A while any pointer is down inside the view.
uint16_t press_a_while_touched(const pelmarine::TouchPolicyInput* in) {
    for (size_t i = 0; i < in->point_count; ++i) {
        const auto& p = in->points[i];
        if (p.x >= 0 && p.y >= 0 && p.x < in->view_width && p.y < in->view_height) return 0x3FE;
    }
    return 0x3FF;
}

// The session's frame-start hook, as its frame loop installs it: the frame's input, touch-made
// keys among it, as the line counter wraps to 0. Removed again at the end of the test.
struct FrameStartInput {
    explicit FrameStartInput(pelmarine::Loop& loop) {
        runtime_set_frame_start_hook([&loop] { loop.apply_frame_start_input(); });
    }
    ~FrameStartInput() { runtime_set_frame_start_hook({}); }
};

TEST(SessionTouch, ScriptedTapPressesTheGamesKeyForItsFrames) {
    pelmarine::TouchHub::instance().reset_for_tests();
    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(kTouchKeys));
    m.start_with_hle_bios();
    pelmarine::RunOptions options;
    options.touch_policy = press_a_while_touched;
    options.gesture_claims = 2;
    pelmarine::Args args;
    args.quiet = true;
    pelmarine::Loop loop(options, args, *m.bus, *m.ppu);
    FrameStartInput input(loop);
    pelmarine::install_session_touch(loop);

    const auto status = pelmarine::TouchHub::instance().presentation();
    EXPECT_EQ(status.drawable.width, 960);
    EXPECT_EQ(status.scale, 4);
    EXPECT_FLOAT_EQ(status.px_per_mm, 16.0f);
    EXPECT_EQ(pelmarine::TouchHub::instance().claims(), 2u);

    m.run_frames(3);
    EXPECT_EQ(ewram16(m, 0), 0x3FF);
    EXPECT_EQ(ewram16(m, 4), 0);

    std::string reply;
    ASSERT_TRUE(pelmarine::touch_tcp_command(R"({"cmd":"touch_tap","x":100,"y":60,"hold_frames":4})", reply));
    EXPECT_EQ(reply, "{\"ok\":true,\"queued_steps\":2}");
    m.run_frames(2);
    EXPECT_EQ(ewram16(m, 0), 0x3FE) << "the guest reads A while the finger is down";
    m.run_frames(6);
    EXPECT_EQ(ewram16(m, 0), 0x3FF) << "and released after the tap";
    EXPECT_EQ(ewram16(m, 4), 1);

    // Four frames with A synthesised, composed with the untouched host keys.
    pelmarine::json::Value samples;
    std::string error;
    ASSERT_TRUE(pelmarine::json::parse(pelmarine::TouchHub::instance().key_synth_json(0, 0), samples, error)) << error;
    int pressed = 0;
    for (const auto& s : samples.get("samples")->array) {
        EXPECT_EQ(s.num("host", 0), 0x3FF);
        EXPECT_EQ(s.num("composed", 0), s.num("synth", 0));
        pressed += s.num("synth", 0) == 0x3FE;
    }
    EXPECT_EQ(pressed, 4);
    pelmarine::json::Value gestures;
    ASSERT_TRUE(pelmarine::json::parse(pelmarine::TouchHub::instance().gestures_json(0, 0), gestures, error));
    ASSERT_EQ(gestures.get("gestures")->array.size(), 1u);
    EXPECT_EQ(gestures.get("gestures")->array[0].str("kind", ""), "tap");
    EXPECT_GT(gestures.get("gestures")->array[0].num("frame", 0), 0);
}

// A program that reads the keys at line 80 and again in the VBlank lines of each frame (kept per
// frame in internal work RAM): the keys a tap makes land as the frame starts, so both reads of
// every frame agree, and the program sees A for the frames the finger is down.
TEST(SessionTouch, TouchMadeKeysLandAtTheFrameStart) {
    pelmarine::TouchHub::instance().reset_for_tests();
    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(std::string(PELMARINE_GUEST_DIR) + "/hostile_key_poll.gba"));
    m.start_with_hle_bios();
    pelmarine::RunOptions options;
    options.touch_policy = press_a_while_touched;
    pelmarine::Args args;
    args.quiet = true;
    pelmarine::Loop loop(options, args, *m.bus, *m.ppu);
    FrameStartInput input(loop);
    pelmarine::install_session_touch(loop);
    m.run_frames(3);
    std::string reply;
    ASSERT_TRUE(pelmarine::touch_tcp_command(R"({"cmd":"touch_tap","x":100,"y":60,"hold_frames":4})", reply));
    m.run_frames(12);
    auto polled = [&m](uint32_t at) {
        uint16_t v;
        std::memcpy(&v, m.bus->iwram + at, 2);
        return v;
    };
    int pressed = 0;
    for (uint32_t n = 0; n < 12; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        EXPECT_EQ(polled(0x1000 + 2 * n), polled(0x2000 + 2 * n));
        pressed += polled(0x1000 + 2 * n) == 0x3FE;
    }
    EXPECT_EQ(pressed, 4);
}

TEST(SessionTouch, ReplaySuspendsThePolicyAndCommandsComeFirst) {
    pelmarine::TouchHub::instance().reset_for_tests();
    pelmarine::test::MachineFixture m;
    ASSERT_TRUE(m.load_cartridge(kTouchKeys));
    m.start_with_hle_bios();
    pelmarine::RunOptions options;
    options.touch_policy = [](const pelmarine::TouchPolicyInput*) -> uint16_t { return 0x3F0; };
    pelmarine::Args args;
    args.quiet = true;
    pelmarine::Loop loop(options, args, *m.bus, *m.ppu);
    loop.replaying = true;
    FrameStartInput input(loop);
    pelmarine::install_session_touch(loop);
    m.run_frames(3);
    EXPECT_EQ(ewram16(m, 4), 0) << "no keys are made from touch while a replay runs";

    int game_calls = 0;
    auto handler = pelmarine::touch_commands_then([&](const std::string&, std::string& reply) {
        ++game_calls;
        reply = "game";
        return true;
    });
    std::string reply;
    EXPECT_TRUE(handler(R"({"cmd":"touch_status"})", reply));
    EXPECT_EQ(reply.rfind("{\"ok\":true,\"claims\":0", 0), 0u);
    EXPECT_EQ(game_calls, 0);
    EXPECT_TRUE(handler(R"({"cmd":"regs"})", reply));
    EXPECT_EQ(reply, "game");
    std::string untouched = "x";
    EXPECT_FALSE(pelmarine::touch_commands_then({})(R"({"cmd":"regs"})", untouched));
    EXPECT_EQ(untouched, "x");
}

}  // namespace
