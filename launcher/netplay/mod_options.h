// One row per typed mod option (on/off, choice, text, integer). The value crosses the mod table
// as text; a row reports a finished change only, with the new value text in the caller's 128-byte
// buffer, which the caller fills with the option's value before drawing. The caller pushes the
// option's key as ImGui id scope.
#pragma once

#include <functional>

#include "launcher/netplay/mod_records.h"

constexpr size_t kModValueSize = 128;

// Fetches choice i of the option being drawn; false when there is no such choice.
using ModChoiceFetch = std::function<bool(int index, RecompLauncherCModChoice* out)>;

bool draw_mod_bool_option(const RecompLauncherCModOption& option, char* buffer);
bool draw_mod_choice_option(const RecompLauncherCModOption& option, char* buffer, const ModChoiceFetch& fetch);
bool draw_mod_text_option(const RecompLauncherCModOption& option, char* buffer);
bool draw_mod_integer_option(const RecompLauncherCModOption& option, char* buffer);

// The row for the option's type; read_only draws it disabled and never reports a change.
bool draw_mod_option_row(const RecompLauncherCModOption& option, char* buffer, const ModChoiceFetch& fetch,
                         bool read_only);

// The integer rules: the value text parsed (min when not wholly a number), a number clamped to
// min..max (min wins) and moved down onto the step grid that starts at min.
int64_t mod_integer_parse(const RecompLauncherCModOption& option);
int64_t mod_integer_clamp(const RecompLauncherCModOption& option, int64_t value);
int64_t mod_integer_finish(const RecompLauncherCModOption& option, int64_t value);
