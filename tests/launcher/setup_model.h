// A launcher model for the setup tests: zeroed as init starts it, with a selected cartridge whose
// size label is known, and helpers for files in a private folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/model/model.h"
#include "fixture/test_folder.h"
#include "launcher/model/model_ops.h"
#include "launcher/model/remembered_paths.h"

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

// The setup operations write the remembered-path files into the working folder and the program's
// folder; while a test runs both are a private folder of its own.
class PrivateSidecarFolders {
public:
    PrivateSidecarFolders()
        : previous_(std::filesystem::current_path()), folder_(pelmarine::test::fresh_test_folder("launcher_sidecars")) {
        std::filesystem::current_path(folder_);
        lm_set_program_folder(folder_.c_str());
    }
    ~PrivateSidecarFolders() {
        lm_set_program_folder(nullptr);
        std::filesystem::current_path(previous_);
    }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

}  // namespace setup_test
