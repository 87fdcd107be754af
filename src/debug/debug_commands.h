// The debug server's command routines beyond the core set: sound-unit views and the runtime's and
// machine's diagnostic rings. Each replaces the reply with one JSON object.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "debug/tcp_debug_server.h"

namespace gba {
class GbaBus;
}

namespace pelmarine::debug {

// printf-style append of any length.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The value of the first key found, else the fallback; lowered to the limit.
uint64_t read_count(std::string_view line, std::initializer_list<std::string_view> keys, uint64_t fallback,
                    uint64_t limit);

// Sound unit.
void cmd_audio_state(gba::GbaBus& bus, std::string& reply);
void cmd_audio_samples(gba::GbaBus& bus, std::string_view line, std::string& reply);
void cmd_audio_cap(gba::GbaBus& bus, std::string_view line, std::string& reply);
void cmd_audio_trace(gba::GbaBus& bus, std::string_view line, std::string& reply);

// Runtime trace, fingerprint anchor, interrupt log and I/O write capture.
void cmd_runtime_trace(const TcpDebugServer::Context& context, std::string_view line, std::string& reply);
void cmd_cyc_anchor(std::string_view line, std::string& reply);
void cmd_irq_cap(std::string_view line, std::string& reply);
void cmd_mmio_cap(std::string_view line, std::string& reply);

}  // namespace pelmarine::debug
