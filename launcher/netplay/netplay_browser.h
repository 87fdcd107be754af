// The way into netplay: the mode page (LAN and direct IP, or online), the lobby browser with its
// lobby table, the players online and the server chat. The view router draws them; the identity
// panel is in the panel registry.
#pragma once

struct LauncherTheme;

// A clickable card of the mode page, width x 150 at the cursor; true on the frame it is clicked.
// The cursor then stands at the card's left edge, 164 below its top.
bool np_mode_card(const LauncherTheme* theme, const char* id, const char* title, const char* description, float width,
                  bool primary);

// The network settings file has been read (once per process, by the first browser frame).
extern bool network_settings_loaded;
// GUI time at which the transport began reporting the saved sign-in check; 0 when not running.
extern double quiet_signin_since;
