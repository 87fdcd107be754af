/*
 * Connects a debug server on its own thread to the frame loop through a slot for one request. A
 * server callback places its request and sleeps in submit; the frame loop runs it in
 * execute_pending and wakes the caller. mutex_ guards the slot, the results and the shutdown flag.
 * Status, trace and miss queries bypass the slot and run on the calling thread. At shutdown
 * sleeping callers are released before the thread is joined, or the join could wait forever.
 */
#include "session/observe_session.h"

#include <cstdio>

#include "gba/ppu/ppu.h"
#include "runtime/coverage_report.h"
#include "runtime/runtime_arm.h"
#include "runtime/trace.h"
#include "session/state_files.h"

namespace pelmarine {

// Must not be called on the frame loop's thread, which would then wait for itself.
bool ObservingServer::submit(Request& request, std::string& error) {
    std::unique_lock lock(mutex_);
    if (shutting_down_) {
        error = "shutting down";
        return false;
    }
    if (pending_) {
        error = "another request pending";
        return false;
    }
    pending_ = &request;
    // Waiting releases mutex_, which lets execute_pending take it. The condition also covers
    // wake-ups without cause.
    wake_.wait(lock, [&] { return request.done || shutting_down_; });
    // A request that already ran keeps its result even during shutdown. An unfinished one is taken
    // out of the slot, because it lives on the caller's stack and is gone after the return.
    if (!request.done) {
        pending_ = nullptr;
        error = "shutting down";
        return false;
    }
    error = request.message;
    return request.ok;
}

// Reads setup_, so start stores that first. Some callbacks capture this, so the object must
// outlive them.
debug::TcpDebugServer::Context ObservingServer::context() {
    debug::TcpDebugServer::Context ctx;
    ctx.arm_cpu = &g_cpu;
    ctx.bus = setup_.bus;
    ctx.ppu = setup_.ppu;
    auto state_request = [this](int kind) {
        return [this, kind](const std::string& path, std::string& error) {
            Request r;
            r.kind = kind;
            r.path = path;
            return submit(r, error);
        };
    };
    ctx.savestate_save = state_request(1);
    ctx.savestate_load = state_request(0);
    ctx.trace_copy = [](RuntimeTraceEntry* out, uint32_t max) { return runtime_trace_copy_recent(out, max); };
    ctx.misses_query = [] { return self_heal_misses_json(); };
    gba::GbaPpu* ppu = setup_.ppu;
    // Runs while the guest may be changing these values. Each atomic read is whole, but the three
    // can come from slightly different moments.
    ctx.run_status = [ppu] {
        char text[192];
        std::snprintf(text, sizeof text,
                      "{\"ok\":true,\"run\":\"windowed\",\"parked\":false,\"pc\":\"0x%08X\",\"frame\":%llu,"
                      "\"vblank_starts\":%llu}",
                      std::atomic_ref<uint32_t>(g_cpu.R[15]).load(std::memory_order_relaxed),
                      static_cast<unsigned long long>(
                          ppu ? std::atomic_ref<uint64_t>(ppu->frame_count).load(std::memory_order_relaxed) : 0),
                      static_cast<unsigned long long>(
                          std::atomic_ref<uint64_t>(g_runtime_vblank_starts).load(std::memory_order_relaxed)));
        return std::string(text);
    };
    ctx.extra_command = setup_.game_command;
    ctx.set_keys = setup_.set_keys;
    ctx.on_guest_thread = [this](const std::function<void()>& work) {
        Request r;
        r.kind = 2;
        // Keeping only a pointer is enough: submit returns after the work has run or been
        // withdrawn.
        r.work = &work;
        std::string error;
        // Requests come from the one server thread and never overlap: only shutting down refuses.
        return submit(r, error);
    };
    return ctx;
}

// For one use per object: stop leaves shutting_down_ set, and later requests would be refused.
void ObservingServer::start(const Setup& setup) {
    setup_ = setup;
    server_ = std::make_unique<debug::TcpDebugServer>();
    debug::TcpDebugServer* server = server_.get();
    // The thread holds a bare server pointer, which stays valid because stop joins the thread
    // before it resets server_.
    thread_ = std::thread([server, ctx = context(), port = setup.port] { server->run(port, ctx); });
    std::fprintf(stderr,
                 "[pelmarine:runtime] windowed observe TCP on 127.0.0.1:%d (reads, touch_*, game commands, queued "
                 "savestates; no step)\n",
                 setup.port);
}

void ObservingServer::stop() {
    // A second stop, such as the destructor's, ends here.
    if (!server_) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a caller cannot miss it between testing its condition and going
        // to sleep.
        shutting_down_ = true;
        wake_.notify_all();
    }
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

ObservingServer::Executed ObservingServer::execute_pending() {
    Executed result;
    // Held while the request runs, so submit cannot withdraw it meanwhile. The work must not call
    // submit itself, which would lock the same mutex again.
    std::lock_guard lock(mutex_);
    Request* r = pending_;
    if (!r || r->done) return result;
    result.any = true;
    if (r->kind == 2) {
        (*r->work)();
        r->ok = true;
    } else if (r->kind == 1) {
        r->ok = debug::save_state(r->path.c_str(), setup_.snapshots, &r->message);
    } else {
        r->ok = load_state_file(setup_.snapshots, r->path, &r->message);
        result.state_loaded = r->ok;
    }
    if (r->kind != 2) {
        std::printf("observer_savestate_%s path=\"%s\" ok=%d\n", r->kind == 1 ? "saved" : "loaded", r->path.c_str(),
                    r->ok ? 1 : 0);
        std::fflush(stdout);
    }
    // The request must not be touched once the lock is released, since its owner may then return
    // and destroy it.
    r->done = true;
    pending_ = nullptr;
    wake_.notify_all();
    return result;
}

}  // namespace pelmarine
