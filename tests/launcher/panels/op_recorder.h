// The panel tests link the model operations through a recorder: every wrapped operation notes
// its name and text argument instead of acting, so a test sees which operation a click calls.
#pragma once

#include <string>
#include <vector>

#include "launcher/gui/pickers/pickers.h"

struct RecordedOp {
    std::string name;
    std::string text;  // the text argument, or the number argument in decimal
};

std::vector<RecordedOp>& recorded_ops();
// True when `name` was recorded; `text` (when given) must match its argument.
bool op_called(const std::string& name, const char* text = nullptr);

// The requests handed to ui_pick, ui_pick_file and ui_pick_folder, newest last (callbacks kept, so a test can answer them).
std::vector<PickRequest>& recorded_picks();

// What launcher_model_memcard_blocks_used answers.
extern int g_recorded_memcard_mask;
