// The widescreen probes' shared pieces: report closing and the reset for tests.
#include "debug/widescreen_probes.h"

#include <cstdio>

#include "debug/widescreen_probe_support.h"

namespace pelmarine {

namespace ws_probe {

// Closes a report; a write or close error is reported and makes the report fail.
bool finish_report(FILE* f, const char* path, const char* who) {
    const bool write_error = std::ferror(f) != 0;
    const bool close_error = std::fclose(f) != 0;
    if (write_error || close_error) {
        std::fprintf(stderr, "[%s] failed to write %s\n", who, path);
        return false;
    }
    return true;
}

}  // namespace ws_probe

void ws_probes_reset_for_tests() {
    ws_probe::reset_provenance();
    ws_probe::reset_sidecar();
}

}  // namespace pelmarine
