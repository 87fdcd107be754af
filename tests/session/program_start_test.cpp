// The game program's start: one program folder and one save location whatever the kind of start.
#include "session/program_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/test_folder.h"

using namespace pelmarine;
namespace fs = std::filesystem;

namespace {

class ProgramStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = pelmarine::test::fresh_test_folder("pelmarine_start");
        fs::create_directories(dir_ / "build");
        fs::create_directories(dir_ / "elsewhere" / "saves");
        old_cwd_ = fs::current_path();
        program_ = (dir_ / "build" / "TovikQuestRecomp").string();
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }
    fs::path dir_, old_cwd_;
    std::string program_;
};

}  // namespace

TEST_F(ProgramStartTest, EveryKindOfStartUsesTheSaveBesideTheProgram) {
    // A save in the working folder is never picked up: it would depend on where the start was.
    std::ofstream(dir_ / "elsewhere" / "saves" / "tovik_quest_kqze.sav") << "other";
    const std::string save = (dir_ / "build" / "saves" / "tovik_quest_kqze.sav").string();
    struct Case {
        const char* name;
        fs::path cwd;
        std::vector<std::string> args;  // as started: args[0] is the program as typed
        std::vector<std::string> appended;
    };
    const Case cases[] = {
        {"bare, relative path", dir_, {"./build/TovikQuestRecomp"}, {"--save", save, "--window"}},
        {"bare, absolute path", dir_ / "elsewhere", {program_}, {"--save", save, "--window"}},
        {"bare, found on PATH", dir_ / "elsewhere", {"TovikQuestRecomp"}, {"--save", save, "--window"}},
        {"relative path with arguments",
         dir_,
         {"build/TovikQuestRecomp", "--no-window", "--frames", "5"},
         {"--save", save}},
        {"absolute path with arguments", dir_ / "elsewhere", {program_, "--no-window"}, {"--save", save}},
        {"--save without a value", dir_ / "elsewhere", {program_, "--no-window", "--save"}, {"--save", save}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::current_path(c.cwd);
        std::vector<std::string> args = c.args;
        const GameStart start = plan_game_start(args, program_);
        EXPECT_EQ(start.folder, (dir_ / "build").string());
        EXPECT_EQ(start.save_path, save);
        EXPECT_EQ(start.bare, c.args.size() == 1);
        EXPECT_EQ(args[0], program_);
        EXPECT_TRUE(fs::is_directory(dir_ / "build" / "saves"));

        std::vector<std::string> expected(c.args.begin(), c.args.end());
        if (expected.back() == "--save") expected.pop_back();
        expected[0] = program_;
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        finish_game_arguments(args, start);
        EXPECT_EQ(args, expected);
    }
}

TEST_F(ProgramStartTest, SaveSearchAndTheGivenSave) {
    fs::current_path(dir_);
    // An older save directly beside the program is still found.
    std::ofstream(dir_ / "build" / "tovik_quest_kqze.sav") << "old";
    std::vector<std::string> args = {program_};
    EXPECT_EQ(plan_game_start(args, program_).save_path, (dir_ / "build" / "tovik_quest_kqze.sav").string());
    EXPECT_FALSE(fs::exists(dir_ / "build" / "saves"));

    // A save given on the command line is kept as given and not appended again.
    args = {program_, "--save-path", "mine.sav", "--no-window"};
    const GameStart start = plan_game_start(args, program_);
    EXPECT_TRUE(start.save_given);
    EXPECT_EQ(start.save_path, "mine.sav");
    finish_game_arguments(args, start);
    EXPECT_EQ(args, (std::vector<std::string>{program_, "--save-path", "mine.sav", "--no-window"}));

    // Without the running executable's name, the program path as started decides.
    args = {"build/TovikQuestRecomp", "--no-window"};
    EXPECT_EQ(plan_game_start(args, "").folder, (dir_ / "build").string());
    EXPECT_EQ(args[0], program_);
}
