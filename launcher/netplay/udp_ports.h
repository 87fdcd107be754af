// Checks on this machine which UDP ports are free before the netplay service is asked to host or
// join, and reads or rewrites the port of an endpoint text ("host:port"). Launcher thread only.
#pragma once

#include <cstddef>

constexpr int kNetplayDefaultPort = 7777;
constexpr int kNetplayGuestFirstPort = 7778;
constexpr int kNetplayGuestPortCount = 32;

// Sockets need no start-up here: 0 on the first call, 1 afterwards.
int kvt_net_startup();

// 1 when an IPv4 UDP socket can be bound to the port on all interfaces now, else 0.
int launcher_udp_port_available(unsigned port);

// The first bindable port from start (7777 when start is not a port), trying at most count
// ports (32 when count is not positive) and never beyond 65535; -1 when none.
int launcher_udp_find_free_port(unsigned start, int count);

// out = "0.0.0.0:<port>" of the first bindable port of 7778..7809: 0, or -1 when none is free,
// out is null, size is under 16 or the text did not fit.
int launcher_udp_prepare_guest_bind(char* out, size_t size);

// The port after the last ':' of text; 7777 when there is none or it is outside 1..65535.
int launcher_endpoint_port(const char* text);

// Rewrites text (a buffer of size bytes) to its host, a colon and port ("0.0.0.0" for an empty
// host): 0, or -1 on bad arguments (text unchanged) or when the result was cut.
int launcher_endpoint_set_port(char* text, size_t size, unsigned port);
