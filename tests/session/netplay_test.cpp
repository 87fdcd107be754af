/*
 * Starts run_game with an active netplay session and a BIOS that is not the retail one, and
 * expects exit code 1, the refusal message and no call of the netplay function.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gba/bios/sha1.h"
#include "session/asset_resolution.h"
#include "session/run_options.h"
#include "session/session.h"
#include "fixture/testdata.h"

using namespace pelmarine;
namespace fs = std::filesystem;

namespace {

// Counts calls of fake_run, which has no other way to report to the test; reset before each case.
int g_runs = 0;
int fake_run(GbaNetplaySession*, const GbaNetplayBoot&) {
    ++g_runs;
    // Differs from the expected exit code 1, so a result passed through from here would be
    // noticed.
    return 7;
}

}  // namespace

// The hand-off needs this build's cartridge and the retail BIOS; the free replacement BIOS is
// refused before the netplay function is called.
TEST(Netplay, RefusesImagesOtherThanTheOriginals) {
    PELMARINE_NEEDS_TESTDATA();
    const fs::path dir = fs::temp_directory_path() / ("pelmarine_netplay_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string cart = std::string(PELMARINE_TESTDATA_DIR) + "/gba-tests/none.gba";
    const std::string bios = std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin";
    std::string error;
    const std::vector<uint8_t> rom = read_file(cart, &error);
    // Taken from the cartridge itself so that the ROM matches the build, which leaves the BIOS as
    // the reason for refusal.
    const std::string sha = gba::sha1(rom.data(), rom.size()).hex();

    struct Case {
        const char* rom_sha1;
        bool with_run;
    };
    // The second case leaves the run function unset and must end with the same message.
    const Case cases[] = {{sha.c_str(), true}, {sha.c_str(), false}};
    for (const auto& c : cases) {
        RunOptions options;
        options.title = "t";
        options.rom_sha1 = c.rom_sha1;
        options.netplay_session = std::make_shared<GbaNetplaySession>();
        options.netplay_session->active = 1;
        if (c.with_run) options.netplay_session->run = fake_run;
        const std::string program = (dir / "prog").string();
        const char* argv[] = {program.c_str(), "--rom", cart.c_str(), "--bios", bios.c_str(), "--frames", "5"};
        g_runs = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_game(7, argv, options), 1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[pelmarine:netplay] netplay requires this build's original ROM and retail BIOS\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(g_runs, 0);
    }
    fs::remove_all(dir);
}
