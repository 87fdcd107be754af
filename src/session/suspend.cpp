/*
 * Saves a session on its way to the background and brings it back at a later start, through two
 * files beside the cartridge. The state holds the machine; the marker only says that a state is
 * waiting to be used. Suspending writes the state first and the marker second. Resuming needs
 * both, and removes the marker after one attempt while leaving the state file in place.
 */
#include "session/suspend.h"

#include <cstdio>
#include <filesystem>

#include "platform/atomic_file.h"
#include "session/save_file.h"
#include "session/session_diagnostics.h"
#include "session/session_steps.h"
#include "session/state_files.h"

namespace pelmarine {

namespace fs = std::filesystem;

std::string suspend_state_path(const std::string& rom_path) {
    // Only the last extension is replaced: game.gba becomes game.suspend.state.
    return fs::path(rom_path).replace_extension(".suspend.state").string();
}

std::string suspend_pending_path(const std::string& rom_path) {
    return fs::path(rom_path).replace_extension(".suspend.pending").string();
}

void clear_suspend_pending(const std::string& rom_path) {
    if (rom_path.empty()) return;
    std::error_code ec;
    fs::remove(suspend_pending_path(rom_path), ec);
}

SuspendResult suspend_session(const SuspendRequest& request, const debug::SnapshotContext& context, uint64_t frame) {
    SuspendResult result;
    const char* reason = request.terminating ? "terminating" : "background";
    std::string flush_error;
    // A null save stops at the &&, so save_flushed stays false; a failed flush does not keep the
    // state from being written.
    result.save_flushed = request.save && flush_save(*request.save, request.save_path, request.quiet, &flush_error);
    if (request.options) write_session_diagnostics(*request.options, reason, frame);
    const std::string state = suspend_state_path(request.rom_path);
    result.state_written = debug::save_state(state.c_str(), context, &result.error);
    // The marker follows only a written state, so a failed save_state does not announce one.
    if (result.state_written) {
        const std::string marker = std::to_string(frame) + "\n";
        result.marker_written =
            platform::write_file_atomic(suspend_pending_path(request.rom_path), marker, &result.error);
    }
    const bool ok = result.state_written && result.marker_written;
    std::fprintf(stderr, "[pelmarine:runtime] %s: save=%s suspend_state=%s%s%s\n",
                 request.terminating ? "terminating" : "entering background",
                 result.save_flushed ? "flushed" : "FAILED", ok ? state.c_str() : "FAILED ",
                 ok ? "" : result.error.c_str(), "");
    std::fflush(stderr);
    return result;
}

bool resume_suspended_state(const std::string& rom_path, Loop& loop) {
    if (rom_path.empty()) return false;
    std::error_code ec;
    const std::string state = suspend_state_path(rom_path);
    if (!fs::exists(suspend_pending_path(rom_path), ec) || !fs::exists(state, ec)) return false;
    std::string error;
    const bool loaded = load_state_file(loop.snapshot_context(), state, &error);
    if (loaded) {
        std::printf("suspend_resumed path=\"%s\" frame=%llu\n", state.c_str(),
                    static_cast<unsigned long long>(loop.slice_frame));
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "[pelmarine:runtime] suspend resume failed: %s (booting normally)\n", error.c_str());
    }
    // Also done after a failed load, so that a state that cannot be read is not tried again at
    // every start.
    clear_suspend_pending(rom_path);
    return loaded;
}

}  // namespace pelmarine
