// What the launcher shows for an error code of the netplay transport's last error.
#pragma once

#include <string>

enum class NpErrorTarget {
    status,            // the netplay status line
    name_error,        // the Player Name modal's error line; the name is emptied and the modal opened
    lobby_name_error,  // the Host Lobby modal's lobby-name error line; the modal opened
};

struct NpErrorEffect {
    NpErrorTarget target;
    std::string text;
};

// The effect of code; cooldown_label (may be null) is the matchmaker's own cooldown text.
NpErrorEffect np_error_effect(const char* code, const char* cooldown_label);
