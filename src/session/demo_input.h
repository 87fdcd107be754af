// Demo input: in unattended headless runs a fixed function of the frame number chooses the keys.
#pragma once

#include <cstdint>
#include <string>

namespace pelmarine {

enum class DemoMode { menu, walk, campaign, campaign_combat, campaign_traverse, campaign_safe, campaign_clear };

// Any text that names no mode selects the menu pattern.
DemoMode parse_demo_mode(const std::string& text);

// Pressed key bits (A 0x001 ... L 0x200) for frame f; the key register receives them XOR 0x3FF.
uint16_t demo_keys_for_frame(DemoMode mode, const std::string& strategy, uint64_t f);

struct DemoInput {
    bool active = false;
    DemoMode mode = DemoMode::menu;
    std::string strategy = "golem_attempt";
    uint64_t last_demo_frame = UINT64_MAX;

    // Reads PELMARINE_DEMO_INPUT and PELMARINE_BOSS_STRATEGY; active only without a window.
    void setup_from_env(bool windowed);
    // True when a new key state for frame f is due; *keyinput receives the active-low value.
    bool step(uint64_t f, bool replaying, uint16_t* keyinput);
};

}  // namespace pelmarine
