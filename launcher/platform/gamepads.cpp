/*
 * Keeps a table of open SDL controllers in step with what SDL reports. Each poll lists the
 * connected controllers, opens those without a slot, reads their gyro if asked, and then closes
 * the slots missing from the new list. The button and axis queries look a controller up in the
 * same table, so a poll must have opened it before they can report on it. Nothing here pumps SDL
 * events, so the states are those of the last pump, and shutdown has to run while SDL is still up.
 */
#include "launcher/platform/gamepads.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

struct PadSlot {
    int32_t instance_id;
    SDL_GameController* handle;  // null = free slot
    int32_t gyro_on;
};

PadSlot s_open[kLauncherMaxGamepads];

constexpr int kButtonCount = 21;  // SDL_CONTROLLER_BUTTON_A .. SDL_CONTROLLER_BUTTON_TOUCHPAD
constexpr int kAxisCount = 6;     // both sticks and both triggers
constexpr int kAxisRest = 7999;

PadSlot* slot_for(int instance_id) {
    // The handle is tested first because a free slot holds instance id 0, which is also a valid
    // SDL id.
    for (PadSlot& slot : s_open)
        if (slot.handle && slot.instance_id == instance_id) return &slot;
    return nullptr;
}

void close_slot(PadSlot& slot) {
    if (slot.gyro_on) SDL_GameControllerSetSensorEnabled(slot.handle, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(slot.handle);
    slot = PadSlot{};
}

PadSlot* open_slot(int joystick_index, const LauncherGamepad& pad) {
    for (PadSlot& slot : s_open) {
        if (slot.handle) continue;
        SDL_GameController* handle = SDL_GameControllerOpen(joystick_index);
        if (!handle) return nullptr;
        slot = PadSlot{pad.instance_id, handle, 0};
        // SDL allocates this text, or returns null when there is no mapping, so it is released
        // with SDL_free once logged.
        char* mapping = SDL_GameControllerMapping(handle);
        std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                     unsigned(pad.instance_id), pad.name[0] ? pad.name : "Gamepad", pad.guid[0] ? pad.guid : "unknown",
                     mapping ? mapping : "");
        if (mapping) SDL_free(mapping);
        return &slot;
    }
    return nullptr;
}

void update_gyro(PadSlot& slot, LauncherGamepad& pad, int gyro) {
    if (!gyro) {
        if (slot.gyro_on) {
            SDL_GameControllerSetSensorEnabled(slot.handle, SDL_SENSOR_GYRO, SDL_FALSE);
            slot.gyro_on = 0;
        }
        return;
    }
    // A controller without a gyro, or one that refuses to start it, keeps gyro_on at 0; its record
    // then keeps the gyro_valid 0 written by the poll's memset.
    if (!slot.gyro_on && SDL_GameControllerHasSensor(slot.handle, SDL_SENSOR_GYRO) &&
        SDL_GameControllerSetSensorEnabled(slot.handle, SDL_SENSOR_GYRO, SDL_TRUE) == 0) {
        slot.gyro_on = 1;
    }
    float data[3] = {0, 0, 0};
    if (slot.gyro_on && SDL_GameControllerGetSensorData(slot.handle, SDL_SENSOR_GYRO, data, 3) == 0) {
        pad.gyro_valid = 1;
        pad.gyro_z = data[2];
    }
}

}  // namespace

int launcher_input_poll(LauncherGamepad* out, int capacity, int gyro) {
    if (!out || capacity < 1) return 0;
    if (capacity > kLauncherMaxGamepads) capacity = kLauncherMaxGamepads;
    std::memset(out, 0, sizeof(LauncherGamepad) * size_t(capacity));
    int count = 0;
    const int joysticks = SDL_NumJoysticks();
    for (int index = 0; index < joysticks && count < capacity; ++index) {
        if (!SDL_IsGameController(index)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        if (id < 0) continue;
        // The record is counted before the controller is opened, so one that cannot be opened is
        // still listed, only without gyro data.
        LauncherGamepad& pad = out[count++];
        pad.instance_id = id;
        const char* name = SDL_GameControllerNameForIndex(index);
        std::snprintf(pad.name, sizeof pad.name, "%s", name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), pad.guid, sizeof pad.guid);
        PadSlot* slot = slot_for(id);
        if (!slot) slot = open_slot(index, pad);
        if (slot) update_gyro(*slot, pad, gyro);
    }
    // Closing goes by the records just written. With a capacity below the number of controllers,
    // those that did not fit are closed here too, although they are still connected.
    for (PadSlot& slot : s_open) {
        if (!slot.handle) continue;
        bool listed = false;
        for (int i = 0; i < count && !listed; ++i) listed = out[i].instance_id == slot.instance_id;
        if (!listed) close_slot(slot);
    }
    return count;
}

int launcher_input_gamepad_at_rest(int instance_id) {
    const PadSlot* slot = slot_for(instance_id);
    if (!slot) return 1;
    for (int b = 0; b < kButtonCount; ++b)
        if (SDL_GameControllerGetButton(slot->handle, SDL_GameControllerButton(b))) return 0;
    for (int a = 0; a < kAxisCount; ++a) {
        // Widened to int, the axis value is compared with both bounds: 7999 still counts as rest,
        // 8000 as moved.
        const int v = SDL_GameControllerGetAxis(slot->handle, SDL_GameControllerAxis(a));
        if (v < -kAxisRest || v > kAxisRest) return 0;
    }
    return 1;
}

uint32_t launcher_input_gamepad_button_mask(int instance_id) {
    const PadSlot* slot = slot_for(instance_id);
    if (!slot) return 0;
    uint32_t mask = 0;
    for (int b = 0; b < kButtonCount; ++b)
        if (SDL_GameControllerGetButton(slot->handle, SDL_GameControllerButton(b))) mask |= 1u << b;
    return mask;
}

void launcher_input_shutdown() {
    for (PadSlot& slot : s_open)
        if (slot.handle) close_slot(slot);
}
