// The frame loop of a headless session: its set-up (session kind, input recording and replay, the
// assist script, limits, present-in-place), the guest slices with their input, the widescreen
// sidecar and the periodic save flush.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "debug/widescreen_probes.h"
#include "recompiler/overlay_loader.h"
#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"
#include "session/game_config.h"
#include "session/save_file.h"
#include "session/session_touch.h"
#include "session/session_steps.h"
#include "session/state_files.h"
#include "session/suspend.h"
#include "session/windowed_play.h"

namespace pelmarine {

namespace {

constexpr uint32_t kFrameCycles = 280896;

}  // namespace

void Loop::run_guest_slice() {
    run_guest_slice_body();
    ++slices_run;
    slice_frame = ppu.frame_count;
}

debug::SnapshotContext Loop::snapshot_context() {
    return session_snapshot_context(bus, ppu, rom_sha1, {&slices_run, &g_runtime_cycles, &slice_frame});
}

void Loop::run_guest_slice_body() {
    slice_cycles = 0;
    overlay_drain_ready();
    if (bus.io.halted) {
        ++halted_slices;
        uint32_t budget = kFrameCycles;
        while (bus.io.halted && budget > 0 && !g_frame_present_quit) {
            uint32_t c = runtime_cycles_to_next_event();
            if (c == 0 || c == 0xFFFFFFFFu) c = 1;
            c = std::min(c, budget);
            runtime_tick(c);
            halted_cycles += c;
            slice_cycles += c;
            budget -= c;
        }
        return;
    }
    if (g_force_interp) {
        runtime_force_interp_run(UINT32_MAX);
    } else if (g_runtime_force_interp_hook &&
               g_runtime_force_interp_hook(g_cpu.R[15] & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0)) {
        runtime_force_interp_step();
    } else {
        runtime_dispatch(g_cpu.R[15]);
    }
}

void Loop::flush_save_when_due() {
    if (!bus.save.dirty || ppu.frame_count - last_flush_frame <= 59) return;
    std::string error;  // the flush prints its own failure; the final flush decides the exit code
    flush_save(bus.save, save_path, args.quiet, &error);
    last_flush_frame = ppu.frame_count;
}

void Loop::apply_replay_input() {
    uint16_t keys = 0;
    if (replay.keys_for_frame(ppu.frame_count, &keys)) bus.io.set_keyinput(keys);
}

void Loop::apply_demo_input() {
    uint16_t keys = 0;
    if (demo.step(ppu.frame_count, replaying, &keys)) bus.io.set_keyinput(keys);
}

void Loop::apply_frame_start_input() {
    if (replaying) apply_replay_input();
    else apply_demo_input();
    if (scripted_keys >= 0) {
        held_keys = static_cast<uint16_t>(scripted_keys);
        bus.io.set_keyinput(held_keys & window_keys);
        scripted_keys = -1;
    }
    if (touch_keys) synthesize_touch_keys(*this);
}

namespace {

// The frame-start hook of a session: the game's notice, the input of the new frame, and, with a
// frame limit, the end of play at the frame start that reaches it (wherever the guest is: inside
// an interrupt handler, the interpreter bridge or a BIOS wait too, at the same instruction for
// translated and interpreted runs).
void install_frame_start_hook(Loop& loop, bool frame_limited, uint64_t frame_limit) {
    std::function<void()> notify = frame_start_notice(loop.options, &loop.bus, &loop.ppu);
    runtime_set_frame_start_hook([notify, &loop, frame_limited, frame_limit]() {
        if (notify) notify();
        loop.apply_frame_start_input();
        if (frame_limited && loop.ppu.frame_count - loop.start_frame >= frame_limit) runtime_end_play();
    });
}

}  // namespace

// Windowed play needs a display.
bool check_session_kind(const Args& args) {
    if (args.tcp_port > 0) return true;
    if (args.window && !HostWindow::display_available()) {
        report_runtime_error("no display to open a window on (DISPLAY is not set); run headless with --no-window");
        return false;
    }
    return true;
}

// Input recording or replay (never both), and the assist script.
bool prepare_input(const Args& args, const char* replay_env, Loop& loop, InputRecorder& recorder) {
    const char* record_env = std::getenv("PELMARINE_INPUT_RECORD");
    const bool recording = record_env && *record_env;
    if (recording && loop.replaying) {
        report_runtime_error("PELMARINE_INPUT_RECORD and PELMARINE_INPUT_REPLAY are mutually exclusive");
        return false;
    }
    if (recording) {
        if (!recorder.open(record_env)) {
            std::fprintf(stderr, "[pelmarine:runtime] could not create input trace %s\n", record_env);
            return false;
        }
        if (!args.quiet) std::printf("input_record=ENABLED path=\"%s\"\n", record_env);
    }
    if (loop.replaying) {
        std::vector<uint8_t> text;
        std::string read_error;
        if (!read_file(replay_env, text, read_error)) {
            std::fprintf(stderr, "[pelmarine:runtime] could not open input trace %s\n", replay_env);
            return false;
        }
        std::string bad;
        if (!parse_replay_text(std::string(text.begin(), text.end()), &loop.replay.events, &bad)) {
            report_runtime_error("invalid input trace line: " + bad);
            return false;
        }
        if (loop.replay.events.empty()) {
            std::fprintf(stderr, "[pelmarine:runtime] input trace has no events: %s\n", replay_env);
            return false;
        }
        if (!args.quiet) {
            std::printf("input_replay=ENABLED path=\"%s\" events=%zu\n", replay_env, loop.replay.events.size());
        }
    } else if (!args.quiet) {
        std::printf("input_replay=DISABLED\n");
    }
    if (const char* script = std::getenv("PELMARINE_ASSIST_SCRIPT"); script && *script) {
        std::vector<AssistScriptEvent> events;
        std::string bad;
        if (!parse_assist_script(script, &events, &bad)) {
            report_runtime_error("invalid Assist script event: " + bad);
            return false;
        }
        // The script acts through the host services of windowed play; a headless run only parses it.
        if (!args.quiet) std::printf("assist_script=ENABLED events=%zu\n", events.size());
        loop.assist_events = std::move(events);
    }
    return true;
}

// "--load-state": the file is loaded before the first slice, or the session ends.
bool load_state_at_start(const Args& args, Loop& loop) {
    std::string error;
    if (!load_state_file(loop.snapshot_context(), args.load_state, &error)) {
        std::fprintf(stderr, "[pelmarine:runtime] --load-state \"%s\" failed: %s\n", args.load_state.c_str(),
                     error.c_str());
        return false;
    }
    std::printf("savestate_loaded path=\"%s\" pc=0x%08x frame=%llu\n", args.load_state.c_str(), g_cpu.R[15],
                static_cast<unsigned long long>(loop.slice_frame));
    std::fflush(stdout);
    return true;
}

// Everything between the hooks and the first slice: the session kind, the frame-phase ring, input,
// the limits, the refused state load, the demo input and, for a frame-limited plain run, the
// present-in-place hook that unwinds at the final frame.
bool prepare_frame_loop(const Args& args, Loop& loop, LoopPlan& plan) {
    const char* replay_env = std::getenv("PELMARINE_INPUT_REPLAY");
    loop.replaying = replay_env && *replay_env;
    if (!check_session_kind(args)) return false;
    if (const char* p = std::getenv("PELMARINE_FRAME_PHASE"); p && *p) plan.phase.configure(p);
    if (args.window && !open_session_window(loop)) return false;
    loop.phase = &plan.phase;
    if (!prepare_input(args, replay_env, loop, plan.recorder)) return false;
    loop.recorder = &plan.recorder;
    if (args.window) {
        HostWindow* window = loop.window;
        runtime_set_host_service_hook([window]() { window->service_events(); });
    }

    const char* pip = std::getenv("PELMARINE_PRESENT_IN_PLACE");
    const bool present_in_place = !(pip && pip[0] == '0') && !ws_sidecar_enabled();
    if (args.window && present_in_place) {
        std::fprintf(stderr,
                     "[pelmarine:runtime] present-in-place ON (frame-boundary resume misses eliminated "
                     "structurally; PELMARINE_PRESENT_IN_PLACE=0 to disable)\n");
        runtime_set_frame_present_hook([&loop]() { return present_frame_in_place(loop); });
    }
    plan.step_limit = args.steps_set ? static_cast<uint64_t>(std::max<int32_t>(args.steps, 0)) : UINT64_MAX;
    loop.slice_frame = loop.ppu.frame_count;
    if (!args.load_state.empty()) {
        if (!load_state_at_start(args, loop)) return false;
    } else if (loop.options.resume_suspended) {
        resume_suspended_state(args.rom_path, loop);
    }
    loop.memory_trace.setup_from_env(loop.bus);

    // A session the debug server drives takes its keys from the client, never from the demo.
    if (args.tcp_port <= 0) loop.demo.setup_from_env(false);
    loop.start_frame = loop.last_flush_frame = loop.ppu.frame_count;
    if (args.window) {
        // Windowed play counts presented frames.
        loop.presented_frame_limit = args.frames_set && args.frames >= 0 ? args.frames : -1;
        if (loop.replaying) loop.apply_replay_input();
        else loop.apply_demo_input();
        install_frame_start_hook(loop, false, 0);
        loop.rewind.configure(loop.options.rewind_seconds, loop.options.rewind_interval, loop.ppu.frame_count);
        host_services(loop);
        return true;
    }
    plan.frame_limited = args.frames_set && args.frames >= 0;
    plan.frame_limit = plan.frame_limited ? static_cast<uint64_t>(args.frames) : 0;
    if (plan.frame_limited && !loop.demo.active && !loop.replaying && present_in_place) {
        std::fprintf(stderr,
                     "[pelmarine:runtime] headless present-in-place ON (unwind at final frame only; "
                     "PELMARINE_PRESENT_IN_PLACE=0 to disable)\n");
        const gba::GbaPpu* ppu = &loop.ppu;
        const uint64_t frame_limit = plan.frame_limit;
        runtime_set_frame_present_hook([&loop, ppu, frame_limit]() {
            loop.flush_save_when_due();
            return ppu->frame_count - loop.start_frame >= frame_limit;
        });
    }
    install_frame_start_hook(loop, plan.frame_limited, plan.frame_limit);
    if (loop.replaying) loop.apply_replay_input();
    else loop.apply_demo_input();
    return true;
}

// The frame loop: guest slices (their input comes from the frame-start hook), the widescreen
// sidecar, the periodic save flush, until a limit is reached or the session quits.
void run_frame_loop(Loop& loop, const LoopPlan& plan) {
    gba::GbaPpu& ppu = loop.ppu;
    uint64_t last_sidecar_frame = UINT64_MAX;
    if (plan.step_limit == 0) return;
    uint64_t traced_frame = ppu.frame_count;
    for (;;) {
        if (loop.quit) break;
        if (loop.window) {
            wait_while_paused(loop);
            if (loop.quit) break;
        }
        loop.run_guest_slice();
        if (ppu.frame_count != traced_frame) {
            loop.trace_memory_changes();
            traced_frame = ppu.frame_count;
        }
        if (ws_sidecar_enabled() && ppu.frame_count != last_sidecar_frame) {
            if (ws_sidecar_active_mode()) {
                if (ppu.frame_width() > 240) ws_sidecar_active_fill();
            } else {
                ws_sidecar_sync_frame();
            }
            last_sidecar_frame = ppu.frame_count;
        }
        if (loop.window) windowed_loop_step(loop);
        loop.flush_save_when_due();
        if (plan.frame_limited && ppu.frame_count - loop.start_frame >= plan.frame_limit) break;
        ++loop.steps_done;
        if (loop.steps_done == plan.step_limit) break;
    }
}

}  // namespace pelmarine
