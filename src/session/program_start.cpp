/*
 * Prepares the game's argument list: finds the program's folder, chooses the save file and adds
 * the defaults. plan_game_start makes args[0] a full path and records its choices in a GameStart,
 * which finish_game_arguments later turns into options, so the two must run in that order. The
 * option check parses into a temporary and leaves the list alone.
 */
#include "session/program_start.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "session/args.h"

namespace pelmarine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSaveName = "tovik_quest_kqze.sav";

bool exists_any(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec)) && !ec;
}

bool is_save_option(const std::string& a) { return a == "--save" || a == "--save-path"; }

}  // namespace

// Matches at any position after the program name, even where the text is another option's value.
bool dev_requested(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--dev") return true;
    }
    return false;
}

// The final 0 keeps variables that are already set, so the environment can still turn these
// outputs on.
void switch_off_development_outputs() {
    setenv("PELMARINE_SELFHEAL_RECOMPILE", "0", 0);
    setenv("PELMARINE_MISS_FRAG", "/dev/null", 0);
    setenv("PELMARINE_COVERAGE_JSON", "/dev/null", 0);
    setenv("PELMARINE_SESSION_DIAGNOSTICS", "0", 0);
}

bool options_are_valid(const std::vector<std::string>& args) {
    // Holds pointers into the strings of args, which must stay unchanged until parse_cli returns.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    Args scratch;
    std::string error;
    if (parse_cli(static_cast<int>(argv.size()), argv.data(), scratch, &error)) return true;
    std::fprintf(stderr, "[pelmarine:runtime] %s\n", error.c_str());
    return false;
}

GameStart plan_game_start(std::vector<std::string>& args, const std::string& self_exe) {
    GameStart start;
    // Taken before anything is added to the list; an empty list counts as bare too.
    start.bare = args.size() <= 1;

    std::error_code ec;
    // args[0] may be a name without a folder, which would resolve against the working folder, so
    // self_exe is preferred.
    const fs::path given = self_exe.empty() ? fs::path(args.empty() ? "" : args[0]) : fs::path(self_exe);
    fs::path program = given.empty() ? fs::path() : fs::absolute(given, ec);
    if (ec || program.empty()) program = fs::current_path(ec) / given.filename();
    // "/opt/a/../tovik/game" becomes "/opt/tovik/game", so the folder is "/opt/tovik".
    program = program.lexically_normal();
    start.folder = program.parent_path().string();
    if (args.empty()) args.push_back(program.string());
    else args[0] = program.string();

    for (size_t i = 1; i < args.size(); ++i) {
        if (!is_save_option(args[i])) continue;
        if (i + 1 < args.size()) {
            start.save_path = args[i + 1];
            start.save_given = true;
        } else {
            // The option is the last element here, so pop_back removes exactly it. Left in, it
            // would stand right before the "--save" added later.
            args.pop_back();  // no value: the default save applies
        }
        break;
    }
    if (start.save_given) return start;

    // One location whatever the start: beside the program, never in the working folder.
    const fs::path folder = start.folder;
    // A save in "saves" wins over one beside the program; if neither exists, the first path is
    // used for the new file.
    const fs::path candidates[] = {folder / "saves" / kSaveName, folder / kSaveName};
    for (const auto& c : candidates) {
        if (exists_any(c)) {
            start.save_path = c.string();
            return start;
        }
    }
    // With ec given, a folder that cannot be created does not throw, and the path is still
    // returned.
    fs::create_directories(folder / "saves", ec);
    start.save_path = candidates[0].string();
    return start;
}

void finish_game_arguments(std::vector<std::string>& args, const GameStart& start) {
    // A save path given by the user is still in args and needs no second option.
    if (!start.save_given) {
        args.push_back("--save");
        args.push_back(start.save_path);
    }
    if (start.bare) args.push_back("--window");
}

}  // namespace pelmarine
