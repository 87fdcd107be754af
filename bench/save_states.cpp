// Save states and the debug server: save_state and load_state time and image size on a running
// guest program, the debug server's "ping" round trip over loopback (median of many), and the
// frame rate of that program with rewind capture off and on. Prints the figures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debug/snapshot.h"
#include "debug/tcp_debug_server.h"
#include "gba/bios/bios.h"
#include "gba/bus/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/bios_hle.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime.h"
#include "session/rewind.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes its samples by value, so sorting leaves the caller's order alone. An even count yields the
// upper of the two middle values: 200 samples give index 100. No samples give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The guest program on a machine of its own, every instruction interpreted.
struct Machine {
    // The bus, its I/O block and the runtime receive raw pointers to these members, so a started
    // machine has to stay in place and outlive every use of them.
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    std::vector<uint8_t> rom;
    gba::GbaBios bios;  // empty: the high-level BIOS calls serve

    // Returns false before anything is wired up when the file is missing or empty, as both leave
    // the vector empty. After that the bus points into the vector's storage, so the ROM must not
    // be resized.
    bool start(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        rom.assign(std::istreambuf_iterator<char>(in), {});
        if (rom.empty()) return false;
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->matrix.configure(rom.data(), rom.size());
        bus->bios = &bios;
        bus->io.ppu = ppu.get();
        bus->io.bus = bus.get();
        pelmarine::set_active_bus(bus.get());
        pelmarine::set_active_ppu(ppu.get());
        runtime_init(bus.get());
        g_cpu = ArmCpuState{};
        // 0x80 and 0x40 mask IRQ and FIQ, and 0x13 is supervisor mode: together 0xD3, with the
        // Thumb bit clear.
        g_cpu.cpsr = 0xD3;  // reset: supervisor mode, interrupts masked
        gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
        gba::bios_hle_boot_skip(0x08000000);
        g_force_interp = 1;
        runtime_resync_horizon();
        return true;
    }
    // Steps the interpreter until n more vertical blanks have begun: from a count of 30, n = 1
    // stops at 31. It therefore halts at the start of a blank, and n = 0 runs nothing.
    void run_frames(uint64_t n) {
        const uint64_t stop = g_runtime_vblank_starts + n;
        while (g_runtime_vblank_starts < stop) runtime_force_interp_step();
    }
    pelmarine::debug::SnapshotContext context() {
        pelmarine::debug::SnapshotContext c;
        c.bus = bus.get();
        c.ppu = ppu.get();
        return c;
    }
};

// Each load puts back the state saved just before it, so the guest does not advance between
// rounds. The in-memory figures are medians of 200 rounds, the file figures single measurements.
void bench_states(Machine& m) {
    const auto ctx = m.context();
    std::vector<double> saves, loads;
    std::vector<uint8_t> image;
    for (int i = 0; i < 200; ++i) {
        const auto t0 = Clock::now();
        pelmarine::debug::save_state_bytes(&image, ctx, nullptr);
        const auto t1 = Clock::now();
        pelmarine::debug::load_state_bytes(image.data(), image.size(), ctx, nullptr);
        const auto t2 = Clock::now();
        saves.push_back(micros(t1 - t0));
        loads.push_back(micros(t2 - t1));
    }
    // The process id keeps simultaneous runs from sharing a file.
    const std::string file = "/tmp/pelmarine_bench_" + std::to_string(getpid()) + ".state";
    const auto f0 = Clock::now();
    pelmarine::debug::save_state(file.c_str(), ctx, nullptr);
    const auto f1 = Clock::now();
    pelmarine::debug::load_state(file.c_str(), ctx, nullptr);
    const auto f2 = Clock::now();
    std::remove(file.c_str());
    std::printf("save_state_bytes median_us=%.1f load_state_bytes median_us=%.1f image_bytes=%zu\n", median(saves),
                median(loads), image.size());
    std::printf("save_state file_us=%.1f (with fsync) load_state file_us=%.1f\n", micros(f1 - f0), micros(f2 - f1));
}

void bench_ping() {
    pelmarine::debug::TcpDebugServer server;
    pelmarine::debug::TcpDebugServer::Context ctx;
    int port = 0;
    {
        // Binding to port 0 makes the kernel choose a free port, which getsockname reads back. The
        // socket is then closed so that the server can bind that number itself.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::close(fd);
    }
    // The thread uses the server, port and context by reference, so it has to be joined before
    // this function returns.
    std::thread serving([&] { server.run(port, ctx); });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // The server thread may not be listening yet, so a refused connection is retried every 5 ms,
    // up to 200 times or about one second.
    for (int i = 0; i < 200 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<double> rtt;
    char buf[256];
    for (int i = 0; i < 5000; ++i) {
        const auto t0 = Clock::now();
        ::send(fd, "ping\n", 5, MSG_NOSIGNAL);
        size_t got = 0;
        // TCP may deliver a reply in pieces, so reading goes on until the last byte is a newline.
        // Testing got first avoids indexing before the buffer; a closed connection or an error
        // ends the loop.
        while (got == 0 || buf[got - 1] != '\n') {
            const ssize_t n = ::recv(fd, buf + got, sizeof buf - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        rtt.push_back(micros(Clock::now() - t0));
    }
    ::close(fd);
    // Has to come before the join, which waits for the server's run call to return.
    server.stop();
    serving.join();
    std::printf("debug_server ping round_trip median_us=%.1f (5000 requests over loopback)\n", median(rtt));
}

void bench_rewind(Machine& m) {
    const int kFrames = 120;
    // Each call starts with a fresh history but continues the same guest, so the three settings
    // time successive stretches of 120 frames. Interval 0 also passes 0 as the first setting, and
    // capture is still called after every frame, so the call itself counts in all three figures.
    auto fps = [&](uint32_t interval) {
        pelmarine::RewindHistory history;
        history.configure(interval ? 10 : 0, interval, m.ppu->frame_count);
        const auto ctx = m.context();
        const auto t0 = Clock::now();
        for (int f = 0; f < kFrames; ++f) {
            m.run_frames(1);
            history.capture(ctx, m.ppu->frame_count);
        }
        return kFrames / std::chrono::duration<double>(Clock::now() - t0).count();
    };
    const double off = fps(0), every15 = fps(15), every1 = fps(1);
    std::printf("rewind frames_per_second off=%.1f interval15=%.1f interval1=%.1f (interpreted guest, %d frames)\n",
                off, every15, every1, kFrames);
}

}  // namespace

int main() {
    Machine m;
    if (!m.start(std::string(PELMARINE_GUEST_DIR) + "/debug_scene.gba")) {
        std::fprintf(stderr, "guest program debug_scene missing (build the tests first)\n");
        return 1;
    }
    // Lets the guest run before its state is measured. The save and load rounds end on that same
    // state, from which the rewind runs carry on.
    m.run_frames(30);
    bench_states(m);
    bench_ping();
    bench_rewind(m);
    return 0;
}
