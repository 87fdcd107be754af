// Scripted runs of the launcher (KVT_SCRIPT: commands separated by ';', one per frame, then
// quit; a script that ends with "stay" leaves the launcher running untouched, "close" closes the
// window as the player does) and PNG captures of what the launcher has just drawn.
#pragma once

#include "launcher/model/model.h"
#include "launcher/platform/platform.h"

void launcher_debug_init();
bool launcher_debug_active();
// True while script commands or waits are still due: the launcher keeps its frame pace for them.
bool launcher_debug_pending();
// Runs at most one command; called after a frame is rendered and before it is presented.
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);

// Writes the lower-left width x height pixels of the current read buffer as an RGB PNG.
int launcher_capture_png(const char* path, int width, int height);

const char* launcher_i18n_language();
const char* launcher_i18n_text(const char* text);
