// The local debug server: a line-oriented TCP server on 127.0.0.1 through which tools and tests
// drive and inspect a session. One request per line; one JSON object per reply line. A request
// names its command by the command word in double quotes anywhere in the line; arguments are read
// by key ("addr", "len", "path", ...) and are not parsed as JSON.
//
// The server only reads and answers; whatever runs or changes the guest goes through the
// Context's callbacks, which the session fills, and every command that reads or writes machine
// state is handed to the guest's thread through `on_guest_thread` when the session sets it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

struct ArmCpuState;
struct RuntimeTraceEntry;

namespace armv4t {
struct CPUState;
}
namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace pelmarine::debug {

class TcpDebugServer {
public:
    // What the commands act on. Any pointer may be null and any callback empty; commands answer
    // with their "not wired" or "unavailable" errors then, and null counters read as 0.
    struct Context {
        armv4t::CPUState* cpu = nullptr;  // read only when arm_cpu is null
        ArmCpuState* arm_cpu = nullptr;
        gba::GbaBus* bus = nullptr;
        gba::GbaPpu* ppu = nullptr;
        std::function<bool()> step;                         // run until the next VBlank starts
        std::function<bool(std::string& error)> step_inst;  // run one guest slice
        std::function<bool(const std::string& path, std::string& error)> savestate_save;
        std::function<bool(const std::string& path, std::string& error)> savestate_load;
        // The records written; a failed write sets error (nothing recorded: 0 and no error).
        std::function<uint32_t(const std::string& path, std::string& error)> fp_save;
        std::function<uint32_t(RuntimeTraceEntry* out, uint32_t max)> trace_copy;
        uint64_t* irq_entries = nullptr;
        uint64_t* swi_entries = nullptr;
        uint64_t* halt_steps = nullptr;
        uint64_t* vblank_irqs_raised = nullptr;
        uint64_t* steps = nullptr;
        uint64_t* cycles_elapsed = nullptr;
        uint32_t* last_step_cycles = nullptr;
        // Guest instructions run by the most recent "step_inst" (a translated routine runs many).
        uint64_t* last_step_instructions = nullptr;
        uint64_t* frame = nullptr;
        std::function<std::string()> misses_query;
        std::function<void()> resume;
        std::function<void()> pause;
        std::function<std::string()> run_status;
        std::function<bool(const std::string& line, std::string& reply)> extra_command;
        // Runs work that touches machine state on the thread that runs the guest and returns when
        // it is done; false when it could not run (the session is ending). Empty: the work runs
        // on the server's thread.
        std::function<bool(const std::function<void()>& work)> on_guest_thread;
        // Hands keys of "set_keyinput" and "run_frames" to the session, which puts them into
        // KEYINPUT at the next frame start (on the guest thread). Empty: KEYINPUT takes them at
        // once.
        std::function<void(uint16_t keys)> set_keys;
    };

    // The longest request line: the bytes before its newline. A longer one is never dispatched;
    // it gets {"ok":false,"error":"line too long"} and the connection ends.
    static constexpr size_t kMaxBufferedBytes = 262144;

    // How long a client may go without sending a byte or taking one of its reply's bytes before
    // its connection is closed, so that a stuck tool cannot hold the server (and with it a
    // headless session) for ever. PELMARINE_TCP_CLIENT_TIMEOUT_MS overrides the 30 seconds.
    static std::chrono::milliseconds default_client_timeout();
    std::chrono::milliseconds client_timeout = default_client_timeout();

    // Serves clients one at a time until one sends "quit" or stop() is called. False when the
    // listening socket could not be set up.
    bool run(int port, const Context& context);
    // Ends run soon; any thread, before, during or after run. A request being answered gets up
    // to a second to finish first.
    void stop();

    std::atomic<bool> stop_requested{false};
    std::atomic<int64_t> listen_socket{-1};
    std::atomic<int64_t> client_socket{-1};
    // Set while a request is answered, so that stop() lets a reply already under way (one that
    // a stopping session releases) reach its client.
    std::atomic<bool> in_request{false};

private:
    // Held while the client socket is published, shut down by stop() or closed by run(), so that
    // stop() never touches a descriptor that run() has already closed (and the system reused).
    std::mutex client_lock_;

    // Serves one connection; true when its last request was "quit".
    bool serve_client(int fd, const Context& context);
    // Ends a connection the server closes after its last reply, reading out what the client still
    // sends (more_coming: also when nothing has arrived yet).
    void close_gracefully(int fd, bool more_coming) const;
};

// One request line into one reply (the reply's old content is discarded); "quit" sets quit.
void dispatch(const TcpDebugServer::Context& context, std::string_view line, std::string& reply, bool& quit);

// The number after the first occurrence of key (with its quotes): blanks and quotes after the
// colon are skipped, "0x" selects hexadecimal. False when there is no number.
bool extract_uint(std::string_view line, std::string_view key, uint64_t& out);
// The quoted string after the first occurrence of key; a backslash takes the next character as
// it is. False when there is none or it has no closing quote.
bool extract_string(std::string_view line, std::string_view key, std::string& out);
// Appends a JSON string of lower-case hex digits.
void json_emit_hex(std::string& out, const void* data, size_t n);
// Appends text as the inside of a JSON string: quotes, backslashes and control bytes escaped, and
// every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
void json_escape_into(std::string& out, std::string_view text);
// Replaces every byte of text that is not part of a well-formed UTF-8 sequence by U+FFFD; text
// that is already UTF-8 is left as it is.
void make_valid_utf8(std::string& text);
// Replaces out with {"ok":false,"error":"<msg>"}.
void emit_error(std::string& out, const char* msg);

}  // namespace pelmarine::debug
