// Shared pieces of the self-healing tests: a private cache folder, environment settings that undo
// themselves, the guest program rec_heal with some of its routines taken out of the translated
// set, and a run of it to guest_done.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixture/machine_fixture.h"
#include "rec_test_util.h"
#include "recompiler/overlay_loader.h"
#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"

namespace heal_test {

namespace fs = std::filesystem;

// Sets environment variables for the scope, restoring the earlier values.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? std::string(old) : std::string(), old != nullptr});
            if (value) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had) {
                setenv(it->name, it->value.c_str(), 1);
            } else {
                unsetenv(it->name);
            }
        }
    }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool had;
    };
    std::vector<Saved> saved_;
};

// A fresh folder of this user's, private (0700), removed at the end.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/pelmarine_heal_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::map<std::string, uint32_t> heal_symbols() {
    return rec_test::elf_symbols(rec_test::guest_path("rec_heal", ".elf"));
}

// The translated table without the rows of the routines that start at the given entries.
inline std::vector<DispatchEntry> table_without(const std::vector<uint32_t>& entries) {
    std::vector<RuntimeHostFn> dropped;
    for (size_t i = 0; i < kDispatchTableLen; ++i) {
        for (uint32_t e : entries) {
            if (kDispatchTable[i].pc == (e & ~1u) && !kDispatchTable[i].interior)
                dropped.push_back(kDispatchTable[i].fn);
        }
    }
    std::vector<DispatchEntry> rows;
    for (size_t i = 0; i < kDispatchTableLen; ++i) {
        bool keep = true;
        for (RuntimeHostFn fn : dropped) keep = keep && kDispatchTable[i].fn != fn;
        if (keep) rows.push_back(kDispatchTable[i]);
    }
    return rows;
}

// The guest's end state that the runs compare.
struct GuestResult {
    uint32_t regs[16] = {};
    uint32_t cpsr = 0;
    std::vector<uint8_t> ewram, iwram;
    bool operator==(const GuestResult& o) const {
        return std::equal(regs, regs + 16, o.regs) && cpsr == o.cpsr && ewram == o.ewram && iwram == o.iwram;
    }
};

// Runs rec_heal from the cartridge entry to guest_done, collecting finished compiles between
// frames as the session does at each slice.
inline GuestResult run_heal_program(pelmarine::test::MachineFixture& m) {
    const uint32_t done = heal_symbols().at("guest_done");
    EXPECT_TRUE(m.load_cartridge(rec_test::guest_path("rec_heal", ".gba")));
    m.start_at_reset();
    g_cpu.cpsr = 0xDF;
    g_cpu.R[15] = 0x08000000u;
    for (int frame = 0; frame < 120 && g_cpu.R[15] != done; ++frame) {
        pelmarine::overlay_drain_ready();
        m.run_frames(1);
    }
    EXPECT_EQ(g_cpu.R[15], done) << "rec_heal did not reach guest_done";
    GuestResult r;
    std::copy(g_cpu.R, g_cpu.R + 16, r.regs);
    r.cpsr = g_cpu.cpsr;
    gba::GbaBus* bus = pelmarine::active_bus();
    r.ewram.assign(bus->ewram, bus->ewram + sizeof bus->ewram);
    r.iwram.assign(bus->iwram, bus->iwram + sizeof bus->iwram);
    return r;
}

// A stand-in compiler: what it does is chosen by FAKE_CC; the module path follows "-o".
inline constexpr const char* kFakeCompiler = R"(#!/bin/sh
out=; prev=
for a; do [ "$prev" = -o ] && out=$a; prev=$a; done
echo "fake compiler ($FAKE_CC): $@" >&2
case "$FAKE_CC" in
fail) exit 1 ;;
hang) echo $$ >> "$FAKE_CC_PIDS"; sleep 300 & sleep 300 ;;
empty) : ;;
missing) rm -f "$out" ;;
garbage) i=0; while [ $i -lt 200 ]; do printf 'garbage!garbage!'; i=$((i+1)); done > "$out" ;;
full-disk) tcc "$@" && head -c 1000 "$out" > "$out.part" && mv "$out.part" "$out" ;;
no-entry) printf 'unsigned overlay_abi(void) { return 5u; }\n' > "$out.c" && tcc -shared -o "$out" "$out.c"; rm -f "$out.c" ;;
esac
exit 0
)";

// kFakeCompiler as the program "fake-cc" in folder; its path.
inline std::string write_fake_compiler(const std::string& folder) {
    const std::string script = folder + "/fake-cc";
    std::ofstream(script) << kFakeCompiler;
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// The names in a cache folder that are scratch files of a compile (".tmp." in the name).
inline std::vector<std::string> scratch_files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.find(".tmp.") != std::string::npos) names.push_back(name);
    }
    return names;
}

// How many processes of the process group are still running (zombies not counted: they wait for
// a parent to reap them, and run nothing).
inline int live_group_members(pid_t group) {
    int live = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::ifstream f(e.path() / "stat");
        std::string stat;
        if (!std::getline(f, stat)) continue;
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3) continue;
        if (pgrp == group && state != 'Z' && state != 'X') ++live;
    }
    return live;
}

// Whether the process group ends within a few seconds (a killed process takes a moment to go).
inline bool group_ends(pid_t group) {
    for (int i = 0; i < 500; ++i) {
        if (live_group_members(group) == 0) return true;
        usleep(10000);
    }
    return false;
}

// Collects what is written to standard output or error (fd 1 or 2) until finish().
class CaptureFd {
public:
    explicit CaptureFd(int fd) : fd_(fd) {
        std::fflush(nullptr);
        char tmpl[] = "/tmp/pelmarine_heal_out_XXXXXX";
        file_ = mkstemp(tmpl);
        unlink(tmpl);
        saved_ = dup(fd);
        dup2(file_, fd);
    }
    std::string finish() {
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        std::string text;
        char buf[4096];
        lseek(file_, 0, SEEK_SET);
        for (ssize_t n; (n = read(file_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        close(file_);
        return text;
    }

private:
    int fd_, file_ = -1, saved_ = -1;
};

// The loader's state lives for the whole process, so every test that starts it runs in a child
// process of its own (no other thread runs when it forks). The child reports its failures as
// they happen and exits with 1 when there were any.
inline void in_child(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

}  // namespace heal_test
