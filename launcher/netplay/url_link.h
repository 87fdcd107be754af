// Links from mod metadata. Only http:// and https:// addresses are opened, with xdg-open started
// from an argument vector (never through a shell); any other address is shown as plain text.
#pragma once

struct ImVec4;

// True for an address that may be handed to the desktop's opener.
bool launcher_url_openable(const char* url);

// Opens the address with the desktop's default handler; false when it is refused or xdg-open
// cannot be started.
bool launcher_open_url(const char* url);

// Replaces the opener (the launcher's starts xdg-open); null restores it.
using LauncherUrlOpener = bool (*)(const char* url);
void launcher_set_url_opener(LauncherUrlOpener opener);

// ImGui 1.86 adaptation: 1.91.9b draws TextLinkOpenURL. Here an underlined text in the link
// colour with a hand cursor; a click opens the address. An address that may not be opened is
// drawn as plain text in the link colour. Returns true on the frame it was clicked and opened.
bool launcher_text_link(const char* text, const char* url, const ImVec4& colour);
