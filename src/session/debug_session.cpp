/*
 * Lets debug commands steer a guest that runs on a thread of its own. CoreControl holds the shared
 * state: command methods change command_ under one mutex and signal one condition variable, and
 * core_main reads the command, runs up to a frame and comes back for the next. Work that must run
 * on the core thread is posted as a task and served between slices or while parked.
 * headless_context binds these methods and the live counters to the server's callbacks.
 * run_debug_session starts the thread, serves, then quits and joins it.
 */
#include "session/debug_session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "runtime/coverage_report.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"
#include "session/session_steps.h"
#include "session/state_files.h"

namespace pelmarine {

namespace {

// The values index the names in command_name, so both must keep the same order.
enum Command : int { kPaused = 0, kRunning = 1, kStepping = 2, kQuit = 3 };
// Most slices one run may take without a vertical blank starting. It keeps a guest that never
// reaches one from blocking step() for good.
constexpr uint64_t kSliceBudget = 2000000;
constexpr auto kParkWait = std::chrono::seconds(2);
constexpr auto kParkedPulse = std::chrono::milliseconds(4);
constexpr const char* kNotParked = "core not parked (running/wedged) \xE2\x80\x94 pause first";

const char* command_name(int c) {
    static const char* const kNames[] = {"paused", "running", "stepping", "quit"};
    return c >= 0 && c <= 3 ? kNames[c] : "paused";
}

// The state the core thread shares with the server's callbacks.
class CoreControl {
public:
    explicit CoreControl(Loop& loop) : loop_(loop) {}

    // The core thread: parks while paused, runs frames while running or stepping.
    void core_main() {
        for (;;) {
            int c;
            bool pass_break;
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    // Served before the command is looked at, so a task posted while parked runs
                    // without leaving the park.
                    serve_task_locked();
                    // Only the core thread writes this flag, at this one place, so it turns true
                    // only when the core is back in its loop and out of guest code.
                    parked_ = command_ == kPaused;
                    if (command_ != kPaused) break;
                    wake_.notify_all();
                    // The wait also ends every 4 ms without a signal; the loop then looks at the
                    // task and the command afresh.
                    wake_.wait_for(lock, kParkedPulse, [&] { return command_ != kPaused || task_ != nullptr; });
                }
                c = command_;
                // Taken and cleared under the same lock as the command, so one request passes a
                // break point once and later frames of a free run stop at it.
                pass_break = pass_break_;
                pass_break_ = false;
            }
            if (c == kQuit) return;
            // A step or continue asked for by a client goes on from a break point it stands at.
            if (pass_break) runtime_break_pass();
            run_until_frame(c);
        }
    }

    // Blocks until the core has finished one frame. Returns false when a break point or the slice
    // budget ended the run before a vertical blank started.
    bool step() {
        std::unique_lock lock(mutex_);
        // Cleared before the command is set; a flag left from the previous step would end the wait
        // at once.
        step_done_ = false;
        command_ = kStepping;
        pass_break_ = true;
        wake_.notify_all();
        wake_.wait(lock, [&] { return step_done_; });
        return step_ok_;
    }

    void resume() {
        std::lock_guard lock(mutex_);
        // A resume while already running must not arm the pass, or the run would slip by the next
        // break point.
        if (command_ != kRunning) pass_break_ = true;
        command_ = kRunning;
        wake_.notify_all();
    }

    // Stops free running and waits up to 2 seconds for the core to park; true once parked.
    bool pause() {
        std::unique_lock lock(mutex_);
        // Only free running is changed; a quit stays in force.
        if (command_ == kRunning) command_ = kPaused;
        wake_.notify_all();
        // Both conditions are needed. After a step command_ is already kPaused while the core is
        // still on its way back, and after a resume parked_ can still be true from the earlier
        // park.
        return wake_.wait_for(lock, kParkWait, [&] { return parked_ && command_ == kPaused; });
    }

    void quit() {
        std::lock_guard lock(mutex_);
        command_ = kQuit;
        wake_.notify_all();
    }

    // Runs work on the core thread between two slices (or in its park) and waits for it.
    void on_core(const std::function<void()>& work) {
        std::unique_lock lock(mutex_);
        // Only the address is kept, which is valid because the caller stays here until the core
        // sets it back to null. There is one slot, so one caller at a time.
        task_ = &work;
        task_posted_.store(true, std::memory_order_release);
        wake_.notify_all();
        wake_.wait(lock, [&] { return task_ == nullptr; });
    }

    std::string run_status() {
        bool parked;
        int c;
        {
            // The lock covers only the run state; the registers and counters are loaded after it
            // and can be from a slightly later moment.
            std::lock_guard lock(mutex_);
            parked = parked_;
            c = command_;
        }
        char text[192];
        std::snprintf(text, sizeof text,
                      "{\"ok\":true,\"run\":\"%s\",\"parked\":%s,\"pc\":\"0x%08X\",\"cpsr\":\"0x%08X\",\"frame\":%llu,"
                      "\"vblank_starts\":%llu}",
                      command_name(c), parked ? "true" : "false",
                      std::atomic_ref<uint32_t>(g_cpu.R[15]).load(std::memory_order_relaxed),
                      std::atomic_ref<uint32_t>(g_cpu.cpsr).load(std::memory_order_relaxed),
                      static_cast<unsigned long long>(
                          std::atomic_ref<uint64_t>(loop_.ppu.frame_count).load(std::memory_order_relaxed)),
                      static_cast<unsigned long long>(
                          std::atomic_ref<uint64_t>(g_runtime_vblank_starts).load(std::memory_order_relaxed)));
        return text;
    }

    uint64_t step_instructions = 0;  // instructions of the last step_inst

private:
    // The caller holds mutex_, and the work runs with it held. Work must therefore not call step,
    // resume, pause, quit, run_status or on_core, which would lock the same mutex again.
    void serve_task_locked() {
        if (!task_) return;
        (*task_)();
        task_ = nullptr;
        task_posted_.store(false, std::memory_order_relaxed);
        wake_.notify_all();
    }

    // Runs slices until a vertical blank starts, a break point is hit or the budget is used up.
    // The argument is the command as it was when the run began; command_ may have changed since.
    void run_until_frame(int c) {
        const uint64_t vblanks = g_runtime_vblank_starts;
        for (uint64_t slices = 0; slices < kSliceBudget; ++slices) {
            // The atomic flag spares the lock on each slice; the mutex is taken only when a task
            // is waiting.
            if (task_posted_.load(std::memory_order_acquire)) {
                std::lock_guard lock(mutex_);
                serve_task_locked();
            }
            loop_.run_guest_slice();
            // Compared with the count at entry. A free run returns here too, which lets core_main
            // notice a pause or quit after each frame.
            if (g_runtime_vblank_starts != vblanks) {
                loop_.trace_memory_changes();
                std::lock_guard lock(mutex_);
                if (c == kStepping) finish_step(true);
                return;
            }
            // At a break point the guest cannot go on until a client steps or continues past it.
            if (runtime_break_hit()) break;
        }
        std::lock_guard lock(mutex_);
        if (c == kStepping) finish_step(false);
        // A run that ended without a new frame parks itself, unless another command has replaced
        // it meanwhile.
        if (c == kRunning && command_ == kRunning) command_ = kPaused;
        wake_.notify_all();
    }

    // The caller holds mutex_. Result, flag and command change together, so step() wakes to a
    // complete answer with the core set to park.
    void finish_step(bool ok) {
        step_ok_ = ok;
        step_done_ = true;
        command_ = kPaused;
        wake_.notify_all();
    }

    Loop& loop_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int command_ = kPaused;
    bool pass_break_ = false;  // the next run begins by passing a break point at the pc
    bool parked_ = true;
    bool step_done_ = false;
    bool step_ok_ = true;
    const std::function<void()>* task_ = nullptr;
    std::atomic<bool> task_posted_{false};
};

// The callbacks hold references to the loop and the core, so both must outlive the server's run.
debug::TcpDebugServer::Context headless_context(Loop& loop, CoreControl& core, const DebugSessionSetup& setup) {
    debug::TcpDebugServer::Context ctx;
    ctx.arm_cpu = &g_cpu;
    ctx.bus = &loop.bus;
    ctx.ppu = &loop.ppu;
    ctx.step = [&core] { return core.step(); };
    // The core is parked first, the slice runs on this thread, and the core stays parked. A
    // translated routine runs many instructions in one slice: the reply says how many ran.
    ctx.step_inst = [&core, &loop, &instructions = core.step_instructions](std::string& error) {
        if (!core.pause()) {
            error = kNotParked;
            return false;
        }
        // Without this a step from a break point would stop at that same point again.
        runtime_break_pass();
        runtime_insn_count_begin();
        loop.run_guest_slice();
        instructions = runtime_insn_count_end();
        return true;
    };
    // Copied into both callbacks, so they do not depend on the setup object.
    const debug::SnapshotContext snapshots = setup.snapshots;
    ctx.savestate_save = [&core, snapshots](const std::string& path, std::string& error) {
        if (!core.pause()) {
            error = kNotParked;
            return false;
        }
        return debug::save_state(path.c_str(), snapshots, &error);
    };
    ctx.savestate_load = [&core, snapshots](const std::string& path, std::string& error) {
        if (!core.pause()) {
            error = kNotParked;
            return false;
        }
        return load_state_file(snapshots, path, &error);
    };
    ctx.fp_save = [](const std::string& path, std::string& error) {
        std::string reason;
        const uint64_t count = runtime_fp_write_file(path, &reason);
        if (!reason.empty()) error = "fp_save: cannot write " + path + ": " + reason;
        return static_cast<uint32_t>(count);
    };
    ctx.trace_copy = [](RuntimeTraceEntry* out, uint32_t max) { return runtime_trace_copy_recent(out, max); };
    // These are addresses of live counters, not copies: the server sees the values as they
    // advance.
    ctx.irq_entries = &g_runtime_irq_entries;
    ctx.swi_entries = &g_runtime_swi_entries;
    ctx.halt_steps = &loop.halted_slices;
    ctx.vblank_irqs_raised = &g_runtime_vblank_irqs_raised;
    ctx.steps = &loop.slices_run;
    ctx.cycles_elapsed = &g_runtime_cycles;
    ctx.last_step_cycles = &loop.slice_cycles;
    ctx.last_step_instructions = &core.step_instructions;
    ctx.frame = &loop.slice_frame;
    ctx.misses_query = [] { return self_heal_misses_json(); };
    ctx.resume = [&core] { core.resume(); };
    ctx.pause = [&core] { core.pause(); };
    ctx.run_status = [&core] { return core.run_status(); };
    ctx.extra_command = setup.game_command;
    ctx.on_guest_thread = [&core](const std::function<void()>& work) {
        core.on_core(work);
        return true;
    };
    ctx.set_keys = [&loop](uint16_t keys) { loop.scripted_keys = keys; };
    return ctx;
}

}  // namespace

bool run_debug_session(Loop& loop, const DebugSessionSetup& setup) {
    CoreControl core(loop);
    std::thread core_thread([&core] { core.core_main(); });
    debug::TcpDebugServer server;
    const debug::TcpDebugServer::Context ctx = headless_context(loop, core, setup);
    const bool ok = server.run(setup.port, ctx);
    // Needed even when the server did not start, since destroying a thread that was not joined
    // ends the program. The core sees the quit after the frame it is in.
    core.quit();
    core_thread.join();
    return ok;
}

}  // namespace pelmarine
