// Windowed play: the host window opened and configured for the session, the per-frame work done
// in place at each new frame (picture, sound, host services, pacing), and the host services with
// their hotkeys, save-state slots and live controls.
#pragma once

#include <cstdint>
#include <string>

namespace pelmarine {

struct Loop;

// Whether there is a display to open the window on; false with the one line that says so.
bool display_for_window();

// Opens and configures the window for the loop's view; false (with one line) when it cannot open.
bool open_session_window(Loop& loop);

// The runtime's frame-present hook in windowed play; answers whether play ends.
bool present_frame_in_place(Loop& loop);

// The loop's share of windowed play after each guest slice (frames the hook did not handle).
void windowed_loop_step(Loop& loop);

// While paused: services, presents and sleeps until play resumes or quits.
void wait_while_paused(Loop& loop);

// Input, keys, sensors, quit, window controls, slots; once per presented frame.
void host_services(Loop& loop);

// The cartridge path with its extension replaced by ".state<slot>".
std::string slot_state_path(const std::string& rom_path, int slot);

// The light level the cartridge's light sensor reads: the override step, else the game's provider.
int solar_host_brightness();
void reset_solar_override(bool sensor_enabled, uint8_t (*game_provider)());

}  // namespace pelmarine
