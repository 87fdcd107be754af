// The compilers that turn overlay source units into loadable modules: which back end is used,
// where the compilers and the overlay header are found, their argument vectors, and running one
// compiler process with a time limit.
#pragma once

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

// The include options of one compile, one "-I<folder>" element each.
std::vector<std::string> overlay_include_flags();
// The compiler's argument vector for the back end: module written to tmp_path, unit at src_path.
std::vector<std::string> overlay_compile_argv(HealBackend backend, const std::string& tmp_path,
                                              const std::string& src_path);

// Longest run of one compiler process; 120 s unless changed (tests shorten it).
uint32_t overlay_compile_limit_ms();
void set_overlay_compile_limit_ms(uint32_t ms);

// Runs argv[0] (looked up on PATH when it has no '/') with standard input from /dev/null and
// standard output and error into a new log at log_path, waits for it at most limit_ms and then
// kills it. Returns its exit code; -1 when it could not be started ("posix_spawn(compiler)
// failed: <errno>"), was killed at the limit ("timed out after <n> s") or ended by a signal.
int run_process(const std::vector<std::string>& argv, const std::string& log_path, uint32_t limit_ms,
                std::string* error_out);

}  // namespace pelmarine
