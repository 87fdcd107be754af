#include "session/save_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gba/cart/save.h"
#include "gba/cart/header.h"
#include "session/args.h"
#include "session/game_config.h"

namespace pelmarine {

namespace fs = std::filesystem;

std::string effective_save_path(const std::string& configured, const std::string& rom_path) {
    if (!configured.empty()) return configured;
    if (rom_path.empty()) return {};
    return fs::path(rom_path).replace_extension(".sav").string();
}

bool load_save_at_start(gba::GbaSave& save, gba::RomHeader& header, const Args& args, const std::string& rom_path,
                        SaveConfiguration* config) {
    std::optional<gba::SaveType> configured;
    if (args.save_type_set) configured = static_cast<gba::SaveType>(args.save_type);
    std::string error;
    if (!resolve_save_configuration(header.save_type, configured, args.save_size, std::getenv("PELMARINE_SAVE_TYPE"),
                                    config, &error)) {
        std::fprintf(stderr, "[pelmarine:runtime] %s\n", error.c_str());
        return false;
    }
    if (config->source != SaveTypeSource::rom_signature) {
        std::printf("save_config source=%s type=%s size=%zu (detected=%s signature=\"%s\" @ 0x%06X)\n",
                    save_type_source_name(config->source), gba::save_type_name(config->type),
                    static_cast<size_t>(config->size), gba::save_type_name(header.save_type),
                    header.save_signature.c_str(), header.save_signature_offset);
    }
    const char* kind = nullptr;
    size_t capacity = 0;
    switch (config->type) {
        case gba::SaveType::sram:
            save.configure_sram(config->size ? config->size : 32768);
            kind = "SRAM";
            capacity = save.sram_bytes().size();
            break;
        case gba::SaveType::flash512:
        case gba::SaveType::flash1m:
            save.configure_flash(config->size ? config->size
                                              : (config->type == gba::SaveType::flash1m ? 131072 : 65536));
            kind = "flash";
            capacity = save.flash_bytes().size();
            break;
        case gba::SaveType::eeprom:
            // With no size configured the chip learns it from the game's first request.
            if (config->size_configured) save.configure_eeprom(config->size);
            else save.configure_eeprom_sized_by_game();
            kind = "EEPROM";
            capacity = save.eeprom_bytes().size();
            break;
        default:
            break;
    }
    header.save_type = config->type;
    if (!kind) return true;

    const std::string path = effective_save_path(args.save_path, rom_path);
    std::error_code ec;
    if (path.empty() || !fs::exists(fs::path(path), ec) || ec) return true;
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, error)) {
        std::fprintf(stderr, "[pelmarine:runtime] %s\n", error.c_str());
        return false;
    }
    if (bytes.size() > capacity) {
        std::fprintf(stderr, "[pelmarine:runtime] save file too large: %s (%zu bytes, %s is %zu bytes)\n", path.c_str(),
                     bytes.size(), kind, capacity);
        return false;
    }
    bool loaded = false;
    if (config->type == gba::SaveType::sram) loaded = save.load_sram_bytes(bytes.data(), bytes.size());
    else if (config->type == gba::SaveType::eeprom) loaded = save.load_eeprom_bytes(bytes.data(), bytes.size());
    else loaded = save.load_flash_bytes(bytes.data(), bytes.size());
    if (!loaded) {
        std::fprintf(stderr, "[pelmarine:runtime] failed to load %s save %s\n", kind, path.c_str());
        return false;
    }
    if (!args.quiet) std::printf("save_loaded path=\"%s\" size=%zu/%zu\n", path.c_str(), bytes.size(), capacity);
    return true;
}

bool flush_save(gba::GbaSave& save, const std::string& save_path, bool quiet, std::string* error) {
    std::vector<uint8_t> bytes;
    if (save.sram_present) bytes = save.sram_bytes();
    else if (save.flash_present) bytes = save.flash_bytes();
    else if (save.eeprom_present) bytes = save.eeprom_bytes();
    else return true;
    if (save_path.empty() || !save.dirty) return true;

    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        std::fprintf(stderr, "[pelmarine:runtime] %s\n", text.c_str());
        return false;
    };
    const std::string tmp = save_path + ".tmp";
    const fs::path folder = fs::path(tmp).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fail("could not create save directory " + folder.string() + ": " + ec.message());
    }
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return fail("could not open save file for write " + tmp);
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = ok && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) return fail("could not write save file " + tmp);
    if (std::rename(tmp.c_str(), save_path.c_str()) != 0) {
        // Both the old file and the new ".tmp" stay for the player to recover.
        const std::string reason = std::strerror(errno);
        if (error) *error = "save rename failed: " + reason;
        std::fprintf(stderr, "[pelmarine:runtime] save rename failed: %s\n", reason.c_str());
        return false;
    }
    save.dirty = 0;
    if (!quiet) std::printf("save_flushed path=\"%s\" size=%zu\n", save_path.c_str(), bytes.size());
    return true;
}

}  // namespace pelmarine
