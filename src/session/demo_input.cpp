/*
 * Turns a frame number into pressed keys by fixed arithmetic, so the same mode, strategy and frame
 * give the same keys on each run. setup_from_env picks the mode and strategy, and step then asks
 * demo_keys_for_frame once per new frame and converts the answer to the register's form. The
 * campaign modes begin with 9000 frames of the menu pattern; campaign_clear changes to a boss
 * strategy at frame 14500.
 */
#include "session/demo_input.h"

#include <cstdlib>

namespace pelmarine {

namespace {

constexpr uint16_t A = 0x001, B = 0x002, START = 0x008, RIGHT = 0x010, LEFT = 0x020, UP = 0x040, DOWN = 0x080,
                   R = 0x100, L = 0x200;
constexpr uint16_t kDirs[4] = {RIGHT, DOWN, LEFT, UP};
constexpr uint16_t kButtons[12] = {START, A, A, DOWN, A, RIGHT, B, A, LEFT, A, UP, B};

// Each entry is held for 6 frames and released for 6, so two equal entries in a row count as two
// presses. Frame 27 gives 27 / 12 = 2, an A; frame 30 falls in the released half and gives 0. The
// cycle lasts 144 frames.
uint16_t menu_pattern(uint64_t f) {
    if ((f / 6) % 2 == 1) return 0;
    return kButtons[(f / 12) % 12];
}

// Holds A from 18 to 49 and adds R from 30 to 37: x = 35 gives 0x101.
uint16_t jump(uint64_t x) {
    if (x < 18 || x > 49) return 0;
    return static_cast<uint16_t>(A | ((x >= 30 && x <= 37) ? R : 0));
}

// Needs f of at least 14500, as the unsigned subtraction would wrap below that. A strategy name
// that matches nothing gets the last line: right, fire and hop together.
uint16_t boss(const std::string& strategy, uint64_t f) {
    const uint64_t g = f - 14500, r = g % 120;
    if (strategy == "golem_attempt") {
        if (f <= 19999) return jump(r);
        if (f <= 20053) return RIGHT;
        if (f <= 20699) return ((f - 20054) % 12 <= 3) ? A : 0;
        if (f <= 24199) return jump((f - 20700) % 120);
        if (f <= 24319) return ((f - 20054) % 12 <= 3) ? A : 0;
        // The closing phase counts from its own start: right with a late A, right with B taps,
        // then B taps and a hop in each 120 frames.
        const uint64_t k = f - 24320;
        if (k <= 49) return static_cast<uint16_t>(RIGHT | (k >= 18 ? A : 0));
        if (k <= 69) return static_cast<uint16_t>(RIGHT | (k % 12 < 4 ? B : 0));
        return static_cast<uint16_t>((k % 12 < 4 ? B : 0) | ((k % 120 >= 18 && k % 120 <= 49) ? A : 0));
    }
    const uint16_t fire = (g % 10 <= 2) ? B : 0;
    const uint16_t hop = (r >= 18 && r <= 49) ? A : 0;
    if (strategy == "stand_fire") return fire;
    if (strategy == "jump_fire") return static_cast<uint16_t>(fire | hop);
    if (strategy == "retreat_jump_fire") return static_cast<uint16_t>((g <= 179 ? LEFT : 0) | fire | hop);
    if (strategy == "jump_slash") return hop ? static_cast<uint16_t>(A | ((r >= 30 && r <= 35) ? B : 0)) : 0;
    // B is held for 72 frames of each 120 and let go for 48, with A pressed from 30 to 65 inside
    // the hold.
    if (strategy == "charge_jump") return r <= 71 ? static_cast<uint16_t>(B | ((r >= 30 && r <= 65) ? A : 0)) : 0;
    if (strategy == "saber_jump") return jump(r);
    if (strategy == "saber_charge_jump") return r <= 71 ? static_cast<uint16_t>(R | ((r >= 30 && r <= 65) ? A : 0)) : 0;
    return static_cast<uint16_t>(RIGHT | fire | hop);
}

}  // namespace

DemoMode parse_demo_mode(const std::string& text) {
    if (text == "walk") return DemoMode::walk;
    if (text == "campaign") return DemoMode::campaign;
    if (text == "campaign-combat") return DemoMode::campaign_combat;
    if (text == "campaign-traverse") return DemoMode::campaign_traverse;
    if (text == "campaign-safe") return DemoMode::campaign_safe;
    if (text == "campaign-clear") return DemoMode::campaign_clear;
    return DemoMode::menu;
}

uint16_t demo_keys_for_frame(DemoMode mode, const std::string& strategy, uint64_t f) {
    if (mode == DemoMode::walk) {
        // The direction changes every 180 frames and A is pressed for 2 of every 60. Frame 540
        // gives up with A, 0x041; frame 400 gives left alone.
        return static_cast<uint16_t>(kDirs[(f / 180) % 4] | (f % 60 < 2 ? A : 0));
    }
    if (mode == DemoMode::menu || f <= 8999) return menu_pattern(f);
    const uint64_t t = f - 9000;
    switch (mode) {
        case DemoMode::campaign: return static_cast<uint16_t>(kDirs[(t / 180) % 4] | (t % 60 < 2 ? A : 0));
        case DemoMode::campaign_combat: {
            const uint64_t r = t % 180;
            return static_cast<uint16_t>(RIGHT | (t % 12 < 3 ? B : 0) | (r <= 49 ? L : 0) |
                                         ((r >= 30 && r <= 39) ? A : 0));
        }
        case DemoMode::campaign_traverse: {
            const uint64_t r = t % 120;
            return static_cast<uint16_t>(RIGHT | (t % 10 < 3 ? B : 0) | (r <= 74 ? L : 0) |
                                         ((r >= 18 && r <= 49) ? A : 0));
        }
        case DemoMode::campaign_clear:
            // Before this frame the mode plays exactly like campaign_safe, by falling through.
            if (f >= 14500) return boss(strategy, f);
            [[fallthrough]];
        case DemoMode::campaign_safe: {
            const uint64_t r = t % 120;
            return static_cast<uint16_t>(RIGHT | (t % 10 < 3 ? B : 0) | ((r >= 18 && r <= 49) ? A : 0));
        }
        default: return menu_pattern(f);
    }
}

void DemoInput::setup_from_env(bool windowed) {
    const char* mode_env = std::getenv("PELMARINE_DEMO_INPUT");
    // The variable only has to be set; a text that names no mode still activates the menu pattern.
    active = mode_env != nullptr && !windowed;
    if (!active) return;
    mode = parse_demo_mode(mode_env);
    const char* s = std::getenv("PELMARINE_BOSS_STRATEGY");
    strategy = s ? s : "golem_attempt";
}

// Gives one key state per frame: a repeated call for the same frame returns false and leaves
// *keyinput alone. The start value UINT64_MAX makes frame 0 count as new. Pressed bits become
// zeros, so right with A, 0x011, is stored as 0x3EE.
bool DemoInput::step(uint64_t f, bool replaying, uint16_t* keyinput) {
    if (!active || replaying || f == last_demo_frame) return false;
    *keyinput = static_cast<uint16_t>(demo_keys_for_frame(mode, strategy, f) ^ 0x3FF);
    last_demo_frame = f;
    return true;
}

}  // namespace pelmarine
