// Setting one key line inside one section of an INI file while keeping every other line.
#pragma once

// Sets "key = value" in the first section named `section` (names compared ignoring case; a
// missing section is appended, a missing file is created). An existing line for the key is
// replaced in place, else a commented-out one ("# key = ...") is, else the line goes after the
// section's last non-blank line. Lines for the key in later sections of the same name are removed,
// since readers take the last value. Line ends become LF. The file is replaced atomically.
// A null value writes an empty value. Returns false, changing nothing, when a text holds CR, LF
// or NUL, when the file exists but cannot be read (one line on standard error) or when the
// write fails.
bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
