/*
 * Checks the UDP port helpers against real loopback sockets and the endpoint text helpers against
 * tables of strings. HeldPort makes a port busy by binding it, so the probe and search tests work
 * from a known busy port, and its destructor frees the port again. Other programs may own ports in
 * the fixed ranges, so several expectations there accept more than one outcome.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "launcher/netplay/udp_ports.h"

namespace {

// Holds a UDP port bound on the loopback address for the life of the object; port 0 lets the
// system choose a free one.
struct HeldPort {
    explicit HeldPort(unsigned want = 0) {
        fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(want));
        // port stays 0 when the socket or the bind fails, so the tests look at port and not at fd.
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            socklen_t len = sizeof(addr);
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
            port = ntohs(addr.sin_port);
        }
    }
    ~HeldPort() {
        // An implicit copy would share fd and close it a second time; the guest-bind test
        // therefore keeps its objects by pointer.
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    unsigned port = 0;
};

TEST(UdpPorts, StartupReportsFirstThenAlready) {
    int first = kvt_net_startup();
    // Something earlier in the same process may have started the network already, so 1 is a right
    // answer here too.
    EXPECT_TRUE(first == 0 || first == 1);
    EXPECT_EQ(kvt_net_startup(), 1);
}

TEST(UdpPorts, BusyPortIsNotAvailableAndFreeOneIs) {
    HeldPort held;
    ASSERT_NE(held.port, 0u);
    EXPECT_EQ(launcher_udp_port_available(held.port), 0);
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    // One past the largest 16-bit port; a plain cast to uint16_t would turn it into 0.
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
    unsigned free_port = held.port;
    {
        HeldPort other;
        // The system picks a port other than the held one, and the end of the block releases it.
        free_port = other.port;
    }
    EXPECT_EQ(launcher_udp_port_available(free_port), 1);
}

TEST(UdpPorts, FindFreePortSkipsBusyPortsAndStopsAtTheRangeEnd) {
    HeldPort held;
    ASSERT_NE(held.port, 0u);
    int found = launcher_udp_find_free_port(held.port, 8);
    EXPECT_GT(found, static_cast<int>(held.port));
    EXPECT_EQ(launcher_udp_find_free_port(held.port, 1), -1);

    int high = launcher_udp_find_free_port(65535, 32);  // only 65535 is tried
    EXPECT_TRUE(high == 65535 || high == -1);
    int defaulted = launcher_udp_find_free_port(0, 0);  // 7777..7808
    EXPECT_TRUE(defaulted == -1 || (defaulted >= 7777 && defaulted <= 7808)) << defaulted;
}

TEST(UdpPorts, GuestBindTakesTheFirstFreePortOfItsRange) {
    std::vector<HeldPort*> held;
    // Occupy 7778 when it is free, so the guest has to move on.
    auto* first = new HeldPort(7778);
    held.push_back(first);
    char out[32] = "untouched";
    int rc = launcher_udp_prepare_guest_bind(out, sizeof(out));
    // Other programs could fill the range, so the endpoint is checked only on success.
    if (rc == 0) {
        int port = 0;
        ASSERT_EQ(std::sscanf(out, "0.0.0.0:%d", &port), 1);
        // 7778 is busy either through first or because somebody else had it.
        EXPECT_GE(port, 7779);
        EXPECT_LE(port, 7809);
        // The call only names a port and does not keep it bound, so the probe must still find it
        // free.
        EXPECT_EQ(launcher_udp_port_available(port), 1);
    }
    char small[15] = "untouched";
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof(small)), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);

    // With the whole range busy there is no endpoint and out stays as it was.
    for (unsigned p = 7779; p <= 7809; ++p) held.push_back(new HeldPort(p));
    std::strcpy(out, "untouched");
    bool all_held = true;
    // A port this test failed to bind might be freed at any time, so the full-range check runs
    // only when all 32 are held here.
    for (HeldPort* h : held) all_held = all_held && h->port != 0;
    if (all_held) {
        EXPECT_EQ(launcher_udp_prepare_guest_bind(out, sizeof(out)), -1);
        EXPECT_STREQ(out, "untouched");
    }
    for (HeldPort* h : held) delete h;
}

TEST(UdpPorts, EndpointPortReadsAfterTheLastColon) {
    struct Case {
        const char* text;
        int port;
    } cases[] = {{"127.0.0.1:9000", 9000}, {"127.0.0.1", 7777}, {"host:", 7777},    {"host:0", 7777},
                 {"host:70000", 7777},     {"host:abc", 7777},  {"a:b:1234", 1234}, {"h: 42x", 42},
                 {"h:-5", 7777},           {"", 7777},          {nullptr, 7777},    {"h:99999999999999999999", 7777}};
    for (const Case& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "null");
}

TEST(UdpPorts, EndpointSetPortRewritesOrRefuses) {
    struct Case {
        const char* text;
        // The size told to the call; buf really has 32 bytes, so small values test the limit
        // without an overrun.
        size_t size;
        unsigned port;
        int rc;
        // Expected also on refusal: a bad port leaves the text alone, but "host:1" with size 8
        // ends as "host:77", the seven characters that fit.
        const char* result;
    } cases[] = {
        {"10.0.0.2:7777", 32, 7780, 0, "10.0.0.2:7780"},
        {":7777", 32, 7780, 0, "0.0.0.0:7780"},
        {"", 32, 7780, 0, "0.0.0.0:7780"},
        {"lobby.example", 32, 7780, 0, "lobby.example:7780"},
        {"a:b:1", 32, 2, 0, "a:b:2"},
        {"10.0.0.2:7777", 32, 0, -1, "10.0.0.2:7777"},
        {"10.0.0.2:7777", 32, 65536, -1, "10.0.0.2:7777"},
        {"h:1", 3, 7780, -1, "h:1"},
        {"host:1", 8, 7780, -1, "host:77"},
    };
    for (const Case& c : cases) {
        char buf[32];
        std::strcpy(buf, c.text);
        EXPECT_EQ(launcher_endpoint_set_port(buf, c.size, c.port), c.rc) << c.text;
        EXPECT_STREQ(buf, c.result) << c.text;
    }
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 32, 7780), -1);
    char longhost[128];
    std::memset(longhost, 'h', 100);
    std::strcpy(longhost + 100, ":1");
    EXPECT_EQ(launcher_endpoint_set_port(longhost, sizeof(longhost), 5), 0);
    // A host of 100 characters is cut to 63, and the call still reports success.
    EXPECT_EQ(std::string(longhost), std::string(63, 'h') + ":5");
}

}  // namespace
