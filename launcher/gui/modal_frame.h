// The launcher's modal frame: an ImGui modal popup that sizes itself to its content, opens
// centred whenever its flag is set and closes when the flag is cleared.
#pragma once

// True while the modal is open this frame; then call modal_end() after its contents.
bool modal_begin(const char* title, bool want_open, int window_flags = 0);
void modal_end();
