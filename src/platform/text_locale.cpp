/*
 * Checks the current character set and, if needed, tries a few UTF-8 locales in turn.
 */
#include "platform/text_locale.h"

#include <clocale>
#include <cstring>
#include <initializer_list>
#include <langinfo.h>

namespace pelmarine::platform {

namespace {

bool codeset_is_utf8() {
    const char* set = nl_langinfo(CODESET);
    return set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

}  // namespace

bool use_utf8_text() {
    if (codeset_is_utf8()) return true;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        // A name that is not installed leaves the locale unchanged, so the next can be tried.
        if (std::setlocale(LC_CTYPE, name) && codeset_is_utf8()) return true;
    }
    return false;
}

}  // namespace pelmarine::platform
