// The C library's character set for text that leaves the program through it.
#pragma once

namespace pelmarine::platform {

// Window titles reach the desktop through the C library's multibyte conversion: in the default
// "C" locale a title's UTF-8 is taken for Latin-1, so the name the window system keeps is garbled
// and the name desktops show is never updated. Switches the character set (LC_CTYPE only: numbers
// and messages keep the "C" forms) to UTF-8 when it is not already; returns whether text is UTF-8.
bool use_utf8_text();

}  // namespace pelmarine::platform
