// The steps of a play session, in the order run_game takes them (session.cpp), and the frame loop
// they lead to (frame_loop.cpp). Each step prints its own error and reports failure to its caller,
// so that a test can run one step on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gba/bios/bios.h"
#include "gba/bus/bus.h"
#include "gba/cart/header.h"
#include "gba/ppu/ppu.h"
#include "host/host_window.h"
#include "session/args.h"
#include "session/demo_input.h"
#include "session/frame_dump.h"
#include "session/frame_pacer.h"
#include "session/input_trace.h"
#include "session/memory_trace.h"
#include "session/observe_session.h"
#include "session/rewind.h"
#include "session/run_options.h"
#include "session/view_geometry.h"
#include "debug/snapshot.h"

namespace pelmarine {

// The cartridge and BIOS the session plays, read and checked.
struct LoadedGame {
    std::unique_ptr<gba::GbaBios> bios;
    std::vector<uint8_t> rom;
    std::string rom_sha1;
    gba::RomHeader header;
};

// The machine the session builds: the bus with its devices, the picture processor and the view.
struct Machine {
    std::unique_ptr<gba::GbaBus> bus;
    std::unique_ptr<gba::GbaPpu> ppu;
    ViewState view;
};

// Everything the frame loop shares with its hooks.
struct Loop {
    Loop(const RunOptions& o, Args& a, gba::GbaBus& b, gba::GbaPpu& p) : options(o), args(a), bus(b), ppu(p) {}
    const RunOptions& options;
    Args& args;
    gba::GbaBus& bus;
    gba::GbaPpu& ppu;
    bool quit = false;
    uint64_t start_frame = 0;
    uint64_t last_flush_frame = 0;
    uint64_t steps_done = 0;
    uint64_t slices_run = 0;  // the steps value of the exit line
    uint64_t halted_slices = 0;
    uint64_t halted_cycles = 0;
    uint32_t slice_cycles = 0;
    uint64_t slice_frame = 0;  // the picture processor's frame count after the last slice
    int frames_presented = 0;
    bool replaying = false;
    ReplayCursor replay;
    DemoInput demo;
    std::string rom_sha1;
    MemoryTrace memory_trace;

    // Windowed play (windowed_play.cpp).
    HostWindow* window = nullptr;       // open while the session plays in a window
    ViewState* view = nullptr;          // the machine's view: the window may resize it
    std::function<void()> frame_start;  // the game's frame-start notice (empty without one)
    bool paused = false;
    bool fast_forward_active = false;
    int fast_forward_multiplier = 4;
    uint64_t last_presented_frame = UINT64_MAX;
    int idle_slices = 0;
    int64_t presented_frame_limit = -1;  // windowed: frames presented before play ends (-1: none)
    std::vector<uint8_t> framebuffer;    // RGB888 of the view
    std::unique_ptr<FramePacer> pacer;
    FramePhaseRing* phase = nullptr;
    std::string program;                        // argv[0]: the configuration folder is its parent
    std::string save_path;                      // where the save chip is flushed
    std::unique_ptr<FrameDumper> frame_dumper;  // loop-presented frames only
    InputRecorder* recorder = nullptr;
    std::vector<AssistScriptEvent> assist_events;
    size_t assist_next = 0;
    uint64_t pumps = 0;
    bool script_fast_forward = false;
    RewindHistory rewind;
    bool suspended_at_termination = false;      // the pending marker then outlives the session
    std::unique_ptr<ObservingServer> observer;  // "--tcp-observe": served between frames

    // One guest slice: a dispatch from the current pc (or one interpreted instruction), or, while
    // halted, device time up to the next event, at most a frame's worth.
    void run_guest_slice();
    // Applies the replay's keys for the current frame.
    void apply_replay_input();
    // Applies the demo input's keys for the current frame, when they are due.
    void apply_demo_input();
    // Keys a script gave (the debug server's "set_keyinput" and "run_frames" "keyinput", headless
    // or observing): they reach KEYINPUT at the next frame start; -1 while none wait.
    int32_t scripted_keys = -1;
    // The script's keys since then (active low): in a window they stay pressed beside the
    // window's own keys until the script gives others, instead of the window's next keys
    // replacing them.
    uint16_t held_keys = 0x3FF;
    uint16_t window_keys = 0x3FF;  // the window's own keys at its last host service
    // Whether the game's touch-to-keys hook makes keys at each frame start (install_session_touch).
    bool touch_keys = false;
    // What the frame-start hook applies to KEYINPUT as the line counter wraps to 0 (replayed,
    // demo, scripted and touch-made keys), so that they land at the same instruction translated
    // and interpreted.
    void apply_frame_start_input();
    // The periodic save flush: once the chip has changed and more than 59 frames have passed
    // since the last one. Run by the frame loop and by the present hooks, which translated play
    // may never leave for the loop.
    void flush_save_when_due();
    // One step of the memory change trace (nothing when it is off); once per new frame.
    void trace_memory_changes() { memory_trace.step(); }
    // What the session's save states act on: the machine, the digest, the session's counters.
    debug::SnapshotContext snapshot_context();

private:
    void run_guest_slice_body();
};

// What the frame loop runs with besides the loop state: its limits and its recorders.
struct LoopPlan {
    FramePhaseRing phase;
    InputRecorder recorder;
    uint64_t step_limit = UINT64_MAX;
    bool frame_limited = false;
    uint64_t frame_limit = 0;
};

// Start-up steps (session.cpp).

// Prints "[pelmarine:runtime] <text>" on stderr.
void report_runtime_error(const std::string& text);

// Arguments: defaults, run options, the configuration file, the command line.
bool read_arguments(int argc, const char* const* argv, const RunOptions& options, Args& args);

// Configuration the arguments settle before any asset is read: the gyro calibration line and the
// affine filter, which netplay keeps off. True when the session hands off to netplay.
bool apply_configuration(const RunOptions& options, const Args& args);

// Assets: finds the BIOS and the cartridge files (asking the player where needed); an expected
// cartridge digest is required.
bool resolve_assets(Args& args, const std::string& program);

// Without a step, frame or debug-server limit the session plays in a window; --no-window alone
// runs one frame.
void choose_run_mode(Args& args, bool netplay);

// Reads the BIOS image and the cartridge bytes, checks the cartridge's size and digest, and parses
// its header.
bool load_game(const Args& args, LoadedGame& game);

// The status lines of the loaded BIOS and cartridge (none when quiet).
void report_loaded_game(const Args& args, const LoadedGame& game);

// The BIOS-call mode: high-level calls or the recompiled BIOS, from the arguments and environment.
void choose_bios_call_mode(Args& args);

// The CPU back end: translated code, or the interpreter when forced (refused in strict static mode).
bool choose_cpu_backend(const Args& args);

// View and debug settings the environment may override.
void apply_environment_overrides(Args& args);

// Machine: the bus and the picture processor, the BIOS-call mode, the CPU back end and the view.
bool build_machine(const RunOptions& options, Args& args, const LoadedGame& game, Machine& machine);

// The cartridge on the bus: its image, the mapper, the GPIO devices and the music-driver shadow.
void attach_cartridge(const RunOptions& options, const Args& args, const LoadedGame& game, gba::GbaBus& bus);

// Save: the save configuration and the save file read into the chip; the path it is written to.
bool load_save(Args& args, LoadedGame& game, gba::GbaBus& bus, std::string* save_path);

// Runtime: wires the machine together and starts the runtime on it with a reset CPU.
void start_runtime(Machine& machine);

// Boot: with no state to load, the BIOS intro runs or is skipped.
void boot(const Args& args);

// Hooks: the program identity and report paths for the coverage reports, the widescreen probes
// and the frame start hook of the run options. The overlay loader is not part of this build.
void install_hooks(const RunOptions& options, const LoadedGame& game, const Machine& machine);

// Detaches the machine from the runtime and stops it.
void stop_runtime();
// Stops the overlay loader, then the runtime (a session that ends before its loop).
void leave_runtime();

// Shut-down: the dumps of the loop, the window closed, the last save flush, diagnostics, the exit
// images and lines, the overlay loader stopped, then the exit reports and dumps, and the runtime
// stopped. The exit code says whether the save reached its file.
int shut_down(const Args& args, const LoadedGame& game, const Loop& loop, LoopPlan& plan, const std::string& save_path,
              std::string* flush_error);

// The frame start notice of the run options (FrameStartInfo of the moment), or an empty callable
// when the options have none.
std::function<void()> frame_start_notice(const RunOptions& options, gba::GbaBus* bus, gba::GbaPpu* ppu);

// The frame loop (frame_loop.cpp).

// Windowed play needs a display.
bool check_session_kind(const Args& args);

// Input recording or replay (never both), and the assist script.
bool prepare_input(const Args& args, const char* replay_env, Loop& loop, InputRecorder& recorder);

// "--load-state": loads the file before the first slice; false (with its line) when it fails.
bool load_state_at_start(const Args& args, Loop& loop);

// Everything between the hooks and the first slice: the session kind, the frame-phase ring, input,
// the limits, the refused state load, the demo input and, for a frame-limited plain run, the
// present-in-place hook that unwinds at the final frame.
bool prepare_frame_loop(const Args& args, Loop& loop, LoopPlan& plan);

// The frame loop: guest slices with their input, the widescreen sidecar, the periodic save flush,
// until a limit is reached or the session quits.
void run_frame_loop(Loop& loop, const LoopPlan& plan);

}  // namespace pelmarine
