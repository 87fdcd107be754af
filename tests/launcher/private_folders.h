// Every launcher test runs in folders of its own: before it starts, the working folder becomes a
// fresh temporary folder, and the launcher's idea of the program's folder (where it remembers the
// player's cartridge and BIOS and finds its assets) another. Both are removed when the test ends.
// A launcher test can then never read, rewrite or delete the player's rom.cfg, config.ini or
// moderation.ini in the folder the suite was started from or beside the test program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "fixture/test_folder.h"
#include "launcher/model/remembered_paths.h"

namespace pelmarine::test {

class PrivateLauncherFolders : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        started_in_ = std::filesystem::current_path();
        root_ = fresh_test_folder("launcher_test");
        std::filesystem::create_directories(root_ / "work");
        std::filesystem::create_directories(root_ / "program");
        std::filesystem::current_path(root_ / "work");
        lm_set_program_folder((root_ / "program").c_str());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        lm_set_program_folder(nullptr);
        std::error_code ec;
        std::filesystem::current_path(started_in_, ec);
        std::filesystem::remove_all(root_, ec);
    }

private:
    std::filesystem::path started_in_, root_;
};

// Call once per test program, during static initialisation.
inline bool use_private_launcher_folders() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PrivateLauncherFolders);
    return true;
}

}  // namespace pelmarine::test
