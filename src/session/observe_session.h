// The observing debug server of windowed play ("--tcp-observe <port>" or PELMARINE_TCP_OBSERVE):
// the server runs on a thread of its own beside the frame loop. It answers reads, keys, the game's
// own commands and save-state requests, all of which it hands to the frame loop through one
// request slot; the frame loop runs them between frames (`execute_pending`, from the host services). It
// offers no stepping.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "debug/snapshot.h"
#include "debug/tcp_debug_server.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace pelmarine {

class ObservingServer {
public:
    struct Setup {
        int port = 0;
        gba::GbaBus* bus = nullptr;
        gba::GbaPpu* ppu = nullptr;
        debug::SnapshotContext snapshots;
        std::function<bool(const std::string& line, std::string& reply)> game_command;
        // Takes the keys of "set_keyinput" and "run_frames" "keyinput" (on the frame loop's
        // thread) for the next frame start.
        std::function<void(uint16_t keys)> set_keys;
    };
    // What a request run by the frame loop did.
    struct Executed {
        bool any = false;
        bool state_loaded = false;  // the caller treats the current frame as new, resets its pacer
    };

    ~ObservingServer() { stop(); }

    // Starts the server thread and prints its line.
    void start(const Setup& setup);
    // Refuses waiting and further requests ("shutting down"), stops the server, joins its thread.
    void stop();
    // Frame loop: runs the pending request, if any.
    Executed execute_pending();

    // The server's context (its callbacks queue work for the frame loop).
    debug::TcpDebugServer::Context context();

private:
    // One request for the frame loop: a state save or load, or a command's machine work.
    struct Request {
        int kind = 0;  // 0 load, 1 save, 2 work
        std::string path;
        const std::function<void()>* work = nullptr;
        bool done = false;
        bool ok = false;
        std::string message;
    };
    bool submit(Request& request, std::string& error);

    Setup setup_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool shutting_down_ = false;
    Request* pending_ = nullptr;
    std::unique_ptr<debug::TcpDebugServer> server_;
    std::thread thread_;
};

}  // namespace pelmarine
