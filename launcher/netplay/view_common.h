// What the netplay mode page, the browser and the lobby view draw first.
#pragma once

struct LauncherModel;

// The "Your display" choice, when the product offers more than one view size.
void np_display_choice(LauncherModel* model);
