// The floor plan of the source tree: the program entries in src/programs sit above every library,
// so only they reach into the launcher, and no library includes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixture/include_graph.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::test::quoted_includes;
using pelmarine::test::source_files;

const fs::path kSource = PELMARINE_SOURCE_DIR;

TEST(FloorPlan, LibrariesNeverIncludeAFloorAboveThem) {
    const struct {
        const char* folder;  // the library files checked, programs excepted
        const char* above;   // an include that reaches up starts with this
    } kCases[] = {
        {"src", "launcher/"},
        {"src", "programs/"},
        {"launcher", "programs/"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.folder) + " must not include " + c.above);
        size_t files = 0;
        for (const fs::path& file : source_files(kSource / c.folder)) {
            if (file.lexically_relative(kSource).string().rfind("src/programs/", 0) == 0) continue;
            ++files;
            for (const auto& inc : quoted_includes(file)) {
                if (inc.target.rfind(c.above, 0) == 0)
                    ADD_FAILURE() << file.lexically_relative(kSource).string() << ":" << inc.line << " includes "
                                  << inc.target;
            }
        }
        EXPECT_GT(files, 50u) << "the library files were not found under " << (kSource / c.folder);
    }
}

}  // namespace
