/*
 * Pins two things game code depends on: the addresses for which tovik_force_interp_hook asks for
 * interpretation, and the byte offsets of FrameStartInfo.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "session/game_hooks.h"
#include "session/run_options.h"

TEST(GameHooks, ForceInterpretWindowIsTheIwramBlockAt7D00) {
    struct Case {
        uint32_t pc;
        bool interpret;
    };
    // Both edges are tested from each side. The last two addresses share the low bits 7D00 but lie
    // elsewhere, so a check that masks off the upper bits would fail.
    const Case cases[] = {
        {0x03007CFF, false}, {0x03007D00, true},  {0x03007D80, true},  {0x03007DFF, true},
        {0x03007E00, false}, {0x08000000, false}, {0x02007D00, false}, {0x03017D00, false},
    };
    for (const auto& c : cases) {
        for (uint32_t thumb : {0u, 1u}) {
            EXPECT_EQ(tovik_force_interp_hook(c.pc, thumb), c.interpret) << std::hex << c.pc << " thumb " << thumb;
        }
    }
}

// Game code is compiled against this record: its layout is the interface.
TEST(GameHooks, FrameStartInfoLayout) {
    using pelmarine::FrameStartInfo;
    // The offsets are literal numbers, so inserting or reordering a field fails here instead of
    // shifting what compiled game code reads.
    EXPECT_EQ(offsetof(FrameStartInfo, frame), 0u);
    EXPECT_EQ(offsetof(FrameStartInfo, view_width), 8u);
    EXPECT_EQ(offsetof(FrameStartInfo, margin_left), 12u);
    EXPECT_EQ(offsetof(FrameStartInfo, margin_right), 16u);
    EXPECT_EQ(offsetof(FrameStartInfo, view_height), 20u);
    EXPECT_EQ(offsetof(FrameStartInfo, margin_top), 24u);
    EXPECT_EQ(offsetof(FrameStartInfo, margin_bottom), 28u);
    EXPECT_EQ(offsetof(FrameStartInfo, io_regs), 32u);
    EXPECT_EQ(offsetof(FrameStartInfo, io_regs_len), 40u);
    EXPECT_EQ(offsetof(FrameStartInfo, state_epoch), 48u);
}
