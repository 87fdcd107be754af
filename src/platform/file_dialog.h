// Native file pickers and message boxes. Pickers run zenity (when it is on PATH and a display is
// available) with an argument vector, never through a shell; without it they report unavailable.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pelmarine::platform {

enum class DialogResult { chosen, cancelled, unavailable };

// filters: (description, pattern list) pairs; pattern lists separate patterns with ';'.
DialogResult open_file_dialog(const std::string& title, const std::vector<std::pair<std::string, std::string>>& filters,
                              std::string* chosen);

enum class MessageKind { info, warning, error };

// A modal message box with an OK button; prints to standard error when no display can show it.
void message_box(MessageKind kind, const std::string& caption, const std::string& text);

// Runs argv (argv[0] looked up on PATH) with standard input from /dev/null, collects its standard
// output and returns its exit status (-1 when it could not be started).
int run_capture(const std::vector<std::string>& argv, std::string* output);

// True when an executable of that name is on PATH.
bool on_path(const std::string& name);

}  // namespace pelmarine::platform
