/*
 * Checks what the exit dumps write and print, and how a cartridge's game code is cleaned for use
 * in reports. The dumps are steered by environment variables, so the first test points one
 * variable per memory region at a file, calls the writer, and compares its captured output and the
 * file sizes with a table. It then repeats the call with paths that cannot be opened.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "gba/bus/bus.h"
#include "gba/cart/header.h"
#include "session/session_exit.h"

namespace fs = std::filesystem;

namespace {

const char* const kDumpVars[] = {"PELMARINE_IWRAM_DUMP", "PELMARINE_VRAM_DUMP", "PELMARINE_PAL_DUMP",
                                 "PELMARINE_EWRAM_DUMP"};

// Cleans up in its destructor, so the dump variables do not leak into later tests of the same
// process even when an expectation fails.
struct ExitDumpEnv {
    ExitDumpEnv() {
        ::setenv("PELMARINE_MISS_FRAG", "/dev/null", 1);
        ::setenv("PELMARINE_COVERAGE_JSON", "/dev/null", 1);
        for (const char* v : {"PELMARINE_FP_SAVE", "PELMARINE_IRQ_LOG", "PELMARINE_SWI_LOG"}) ::unsetenv(v);
    }
    ~ExitDumpEnv() {
        for (const char* v : kDumpVars) ::unsetenv(v);
        ::unsetenv("PELMARINE_MISS_FRAG");
        ::unsetenv("PELMARINE_COVERAGE_JSON");
    }
};

}  // namespace

TEST(ExitDumps, MemoryDumpsReportSuccessAndEveryFailure) {
    ExitDumpEnv env;
    auto bus = std::make_unique<gba::GbaBus>();
    bus->iwram[5] = 0x42;
    gba::RomHeader header;
    header.game_code = "KQZE";
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("pelmarine_exitdump_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    struct Case {
        const char* var;
        const char* file;
        size_t bytes;
        const char* status;
        const char* name;
    };
    const Case cases[] = {
        {"PELMARINE_IWRAM_DUMP", "iwram.bin", 32768, "iwram_dump_saved", "IWRAM"},
        {"PELMARINE_VRAM_DUMP", "vram.bin", 98304, "vram_dump_saved", "VRAM"},
        {"PELMARINE_PAL_DUMP", "pal.bin", 1024, "pal_dump_saved", "PAL"},
        {"PELMARINE_EWRAM_DUMP", "ewram.bin", 262144, "ewram_dump_saved", "EWRAM"},
    };
    // setenv copies the string, so the temporary path may die at the end of the statement.
    for (const auto& c : cases) ::setenv(c.var, (dir / c.file).c_str(), 1);
    ::testing::internal::CaptureStdout();
    pelmarine::write_exit_dumps(*bus, header);
    std::string out = ::testing::internal::GetCapturedStdout();
    for (const auto& c : cases) {
        const std::string path = (dir / c.file).string();
        // The closing newline pins the whole number: without it, bytes=1024 would also match
        // bytes=10240.
        EXPECT_NE(out.find(std::string(c.status) + " path=\"" + path + "\" bytes=" + std::to_string(c.bytes) + "\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(fs::file_size(path), c.bytes);
    }

    // A folder that does not exist: every memory dump says so on standard error, none on stdout.
    for (const auto& c : cases) ::setenv(c.var, (dir / "missing" / c.file).c_str(), 1);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    pelmarine::write_exit_dumps(*bus, header);
    out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    for (const auto& c : cases) {
        const std::string path = (dir / "missing" / c.file).string();
        EXPECT_NE(err.find(std::string("[pelmarine:runtime] could not write ") + c.name + " dump \"" + path + "\"\n"),
                  std::string::npos)
            << err;
        // Searches for the status word alone, so a success line with any path fails the test.
        EXPECT_EQ(out.find(c.status), std::string::npos) << out;
    }
    fs::remove_all(dir);
}

TEST(ExitDumps, ReportCodeKeepsLettersAndDigits) {
    EXPECT_EQ(pelmarine::report_code("KQZE"), "KQZE");
    EXPECT_EQ(pelmarine::report_code("A-1 "), "A1");
    // The explicit length keeps the four NUL bytes; built from the literal alone, the string would
    // be empty.
    EXPECT_EQ(pelmarine::report_code(std::string("\0\0\0\0", 4)), "unknown");
}
