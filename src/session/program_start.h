// What the programs settle before anything else runs: the development outputs, and for the game
// program its folder and the one save location every kind of start uses.
#pragma once

#include <string>
#include <vector>

namespace pelmarine {

// True when "--dev" is among the arguments after the program name.
bool dev_requested(const std::vector<std::string>& args);

// Outside development runs the miss proposal, the coverage report and the session diagnostics go
// nowhere and nothing is compiled on the fly. Variables already present keep their values.
void switch_off_development_outputs();

// Checks the options as the session will parse them; false after one "[pelmarine:runtime] ..."
// line on standard error. Lets a program refuse a bad option before it opens any file.
bool options_are_valid(const std::vector<std::string>& args);

struct GameStart {
    std::string folder;     // the program's folder, absolute
    std::string save_path;  // the save file: as given with --save, else absolute beside the program
    bool bare = false;      // started without arguments
    bool save_given = false;
};

// Resolves the program's folder (from self_exe, the running executable, when known; else from
// args[0]) and the save path, once and before any change of folder. args[0] becomes the absolute
// program path, so every later reader finds "bios.cfg" and "rom.cfg" beside the program; a
// "--save" without a value is dropped (the default applies). Creates the "saves" folder when the
// default save does not exist yet.
GameStart plan_game_start(std::vector<std::string>& args, const std::string& self_exe);

// After validation: "--save <path>" unless one was given, and "--window" for a bare start.
void finish_game_arguments(std::vector<std::string>& args, const GameStart& start);

}  // namespace pelmarine
