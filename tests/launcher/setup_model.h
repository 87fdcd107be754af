// A launcher model for the setup tests: zeroed as init starts it, with a selected cartridge whose
// size label is known, and helpers for files in a private folder.
#pragma once

#include <memory>
#include <string>

#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"

namespace setup_test {

// Stand-ins for the console profiles: what the setup code reads of them.
inline const LauncherSystemProfile kCartridgeProfile = [] {
    LauncherSystemProfile p{};
    p.id = "gba";
    return p;
}();
inline const LauncherSystemProfile kDiscProfile = [] {
    LauncherSystemProfile p{};
    p.id = "psx";
    p.media_kind = 1;
    return p;
}();

inline std::unique_ptr<LauncherModel> cartridge_model(const std::string& rom_path = "/roms/game.gba") {
    auto model = std::make_unique<LauncherModel>();
    model->profile = &kCartridgeProfile;
    model->rom_selected = true;
    launcher_copy_text(model->rom_path, rom_path.c_str());
    launcher_copy_text(model->rom_size_label, "16.00 MB (128 Mbit)");
    return model;
}

}  // namespace setup_test
