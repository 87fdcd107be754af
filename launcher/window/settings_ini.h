// The launcher's own settings file for products that keep their settings in an INI file (the
// SUPER NINTENDO product): a fixed table of keys mapped onto settings fields. For every other
// product, this one included, it reads and writes nothing.
#pragma once

#include "launcher/model/game_config.h"
#include "launcher/model/settings.h"

// Whole-text equality ignoring ASCII case.
bool equal(const char* a, const char* b);

// True for a product named "SUPER NINTENDO" (ignoring case).
bool launcher_settings_supported(const RecompLauncherCGameConfig* config);

// Fills settings from the file (config_ini_path, "config.ini" when null or empty); values that do
// not convert, are out of range or belong to options the product does not offer are skipped.
void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCGameConfig* config);

// Writes the values of current that differ from loaded, one key at a time, keeping every other line.
void launcher_settings_save(const RecompLauncherCSettings* current, const RecompLauncherCSettings* loaded,
                            const RecompLauncherCGameConfig* config);
