// The compilers that turn overlay source units into loadable modules: which back end is used,
// where the compilers and the overlay header are found, their argument vectors, and running one
// compiler process with a time limit.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmarine {

enum class HealBackend : uint32_t { Gcc = 0, Tcc = 1 };

// "tcc" for Tcc, "gcc" for every other value.
const char* heal_backend_name(HealBackend backend);

// The folder of the running executable; empty when it cannot be had.
std::string exe_dir();
// exe_dir()/overlay_toolchain/tcc/tcc when that entry exists, else empty.
std::string bundled_tcc_path();
bool overlay_bundled_tcc_available();
// Whether g++, gcc, cc or clang is in one of PATH's folders; searched once per process.
bool gcc_toolchain_available();
// The back end chosen from PELMARINE_HEAL_BACKEND and what is installed.
HealBackend choose_heal_backend();

// The interface identity of the overlay headers this program was built with. Every compile gets
// it as PELMARINE_OVERLAY_INTERFACE, every module returns it from overlay_interface(), and only
// modules with the program's own are loaded.
uint64_t overlay_interface_id();

// The include options of one compile, one "-I<folder>" element each.
std::vector<std::string> overlay_include_flags();
// The compiler's argument vector for the back end: module written to tmp_path, unit at src_path.
std::vector<std::string> overlay_compile_argv(HealBackend backend, const std::string& tmp_path,
                                              const std::string& src_path);

// Longest run of one compiler process; 120 s unless changed (tests shorten it).
uint32_t overlay_compile_limit_ms();
void set_overlay_compile_limit_ms(uint32_t ms);

// Runs argv[0] (looked up on PATH when it has no '/') in a process group of its own, with
// standard input from /dev/null and standard output and error into the log at log_path, waits for
// it at most limit_ms (or until *cancel turns true) and then kills the whole group: a compiler
// driver's children (cc1, as, ld) end with it. What the process left running in its group when it
// exited is killed too. Returns its exit code; -1 when it could not be started
// ("posix_spawn(compiler) failed: <errno>"), was killed at the limit ("timed out after <n> s"),
// was cancelled ("cancelled") or ended by a signal.
int run_process(const std::vector<std::string>& argv, const std::string& log_path, uint32_t limit_ms,
                std::string* error_out, const std::atomic<bool>* cancel = nullptr);

}  // namespace pelmarine
