// Game controllers for the launcher's controller views: up to 8 open at once, found again by SDL
// instance id, remembered by the views through their GUID text (never by name).
#pragma once

#include <cstdint>

struct LauncherGamepad {
    int32_t instance_id;  // SDL joystick instance id
    char name[64];        // SDL's controller name, "Gamepad" when SDL has none
    char guid[40];        // SDL joystick GUID text (32 hex digits)
    int32_t gyro_valid;   // 1 when gyro_z holds a reading taken during this poll
    float gyro_z;         // rotation about the Z axis, radians per second
};

constexpr int kLauncherMaxGamepads = 8;

// Fills up to min(capacity, 8) records with the connected game controllers and returns how many;
// opens controllers seen for the first time and closes those no longer reported. gyro non-zero
// turns the controllers' gyro sensors on and reads them; zero turns them off.
int launcher_input_poll(LauncherGamepad* out, int capacity, int gyro);
// 1 when no button 0..20 is held and the six axes lie within -7999..7999; 1 for an unknown id.
int launcher_input_gamepad_at_rest(int instance_id);
// Bit n set while game-controller button n (0..20, SDL's order) is held; 0 for an unknown id.
uint32_t launcher_input_gamepad_button_mask(int instance_id);
// Closes every controller the poll opened (gyro sensors off first).
void launcher_input_shutdown();
