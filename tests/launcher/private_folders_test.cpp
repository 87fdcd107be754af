// The launcher tests run in folders of their own (private_folders.h); this checks that the
// arrangement holds, so that no test of this program reaches the player's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/gui/widgets.h"
#include "launcher/private_folders.h"

namespace {

namespace fs = std::filesystem;

const bool kPrivateFolders = pelmarine::test::use_private_launcher_folders();

bool inside(const fs::path& path, const fs::path& folder) {
    const std::string p = fs::weakly_canonical(path).string() + "/";
    const std::string f = fs::weakly_canonical(folder).string() + "/";
    return p.compare(0, f.size(), f) == 0;
}

TEST(LauncherTestFolders, NeitherTheBuildFolderNorTheProgramFolder) {
    ASSERT_TRUE(kPrivateFolders);
    const fs::path build = PELMARINE_BINARY_DIR;
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path();
    for (const fs::path& used : {fs::current_path(), fs::path(lm_program_folder()), fs::path(asset("rom.cfg"))}) {
        EXPECT_FALSE(inside(used, build)) << used;
        EXPECT_FALSE(inside(used, program)) << used;
        EXPECT_TRUE(inside(used, fs::temp_directory_path())) << used;
    }
}

}  // namespace
