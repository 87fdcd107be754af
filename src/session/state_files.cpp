/*
 * Ties a loaded state to the rest of the session: the context carries pointers to the caller's
 * counters, and after a load the bookkeeping outside the state is brought in line or reset.
 */
#include "session/state_files.h"

#include "debug/mod_state.h"
#include "gba/apu/mod_audio.h"
#include "gba/ppu/ppu.h"
#include "runtime/runtime_arm.h"
#include "runtime/trace.h"

namespace pelmarine {

debug::SnapshotContext session_snapshot_context(gba::GbaBus& bus, gba::GbaPpu& ppu, const std::string& rom_sha1,
                                                const SessionCounters& counters) {
    debug::SnapshotContext ctx;
    ctx.bus = &bus;
    ctx.ppu = &ppu;
    // Only the pointer is stored here, so the digest string must outlive the context.
    ctx.rom_sha1 = rom_sha1.c_str();
    ctx.steps = counters.steps;
    ctx.cycles = counters.cycles;
    ctx.frame = counters.frame;
    ctx.mods = &debug::global_mod_state_registry();
    return ctx;
}

void note_state_loaded(const debug::SnapshotContext& context, bool notify_mod_audio) {
    if (notify_mod_audio) gba_mod_audio_on_savestate_load();
    // Must run after the load, since it copies the restored picture processor's count; a null
    // frame pointer skips it.
    if (context.frame) *context.frame = context.ppu->frame_count;
    runtime_fp_reset();
    ++g_runtime_state_epoch;
}

bool load_state_file(const debug::SnapshotContext& context, const std::string& path, std::string* error) {
    if (!debug::load_state(path.c_str(), context, error)) return false;
    note_state_loaded(context, true);
    return true;
}

}  // namespace pelmarine
