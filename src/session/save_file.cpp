/*
 * Carries the save between its file and the emulated chip. At start, load_save_at_start settles
 * type and size, configures the matching chip, whose buffer length then bounds the file, and
 * copies the file in. During play the chip's dirty flag records changes; flush_save writes the
 * whole chip out and clears the flag once the file is replaced. save_path_is_safe has to pass
 * before any flush, since a flush overwrites whatever the path names.
 */
#include "session/save_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gba/cart/header.h"
#include "gba/cart/save.h"
#include "platform/atomic_file.h"
#include "session/args.h"
#include "session/game_config.h"

namespace pelmarine {

namespace fs = std::filesystem;

std::string effective_save_path(const std::string& configured, const std::string& rom_path) {
    // A configured path is used exactly as given, without adding an extension.
    if (!configured.empty()) return configured;
    if (rom_path.empty()) return {};
    // Only the last extension is replaced: "games/a.b.gba" becomes "games/a.b.sav".
    return fs::path(rom_path).replace_extension(".sav").string();
}

namespace {

// Whether two paths name one file: the same file system entry when both exist, else the same
// resolved path.
bool same_file(const std::string& a, const std::string& b) {
    // An empty path names no file, so an image that is not yet resolved never conflicts with the
    // save path.
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    // Comparing file system entries also catches hard links, which have different resolved paths.
    if (fs::exists(fs::path(a), ec) && fs::exists(fs::path(b), ec)) {
        const bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
        return !ec && same;
    }
    // Reached when at least one file is missing, as on a first start without a save.
    // weakly_canonical accepts a missing tail and resolves the part that exists, so "x/../a.sav"
    // and "a.sav" compare equal.
    const fs::path ra = fs::weakly_canonical(fs::path(a), ec);
    if (ec) return false;
    const fs::path rb = fs::weakly_canonical(fs::path(b), ec);
    return !ec && ra == rb;
}

}  // namespace

bool save_path_is_safe(const std::string& save_path, const std::string& rom_path, const std::string& bios_path) {
    const struct {
        const std::string& image;
        const char* what;
    } images[] = {{rom_path, "cartridge"}, {bios_path, "BIOS"}};
    for (const auto& i : images) {
        if (!same_file(save_path, i.image)) continue;
        std::fprintf(stderr, "[pelmarine:runtime] the save file %s is the %s image %s; choose another save path\n",
                     save_path.c_str(), i.what, i.image.c_str());
        return false;
    }
    return true;
}

bool load_save_at_start(gba::GbaSave& save, gba::RomHeader& header, const Args& args, const std::string& rom_path,
                        SaveConfiguration* config) {
    std::optional<gba::SaveType> configured;
    // Left empty when no type was configured, so that the detected type can apply; save_type alone
    // could not tell the two cases apart.
    if (args.save_type_set) configured = static_cast<gba::SaveType>(args.save_type);
    std::string error;
    if (!resolve_save_configuration(header.save_type, configured, args.save_size, std::getenv("PELMARINE_SAVE_TYPE"),
                                    config, &error)) {
        std::fprintf(stderr, "[pelmarine:runtime] %s\n", error.c_str());
        return false;
    }
    // Printed even in quiet mode, but only when the environment or the configuration decided the
    // type.
    if (config->source != SaveTypeSource::rom_signature) {
        std::printf("save_config source=%s type=%s size=%zu (detected=%s signature=\"%s\" @ 0x%06X)\n",
                    save_type_source_name(config->source), gba::save_type_name(config->type),
                    static_cast<size_t>(config->size), gba::save_type_name(header.save_type),
                    header.save_signature.c_str(), header.save_signature_offset);
    }
    // Stays null for a type without a chip, which ends the load early below.
    const char* kind = nullptr;
    // Taken from the chip's own buffer after it is configured, so the limit on the file matches
    // what the chip can hold.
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
        default: break;
    }
    // Has to follow the report above, which still prints the detected type from this field. Later
    // readers of the header see the type in effect.
    header.save_type = config->type;
    if (!kind) return true;

    const std::string path = effective_save_path(args.save_path, rom_path);
    std::error_code ec;
    // A missing file is the normal first start: the chip keeps its freshly configured contents and
    // the session goes on. A path whose existence cannot be determined is treated the same way.
    if (path.empty() || !fs::exists(fs::path(path), ec) || ec) return true;
    // The size comes from the file system: a file larger than the chip is never read.
    const uintmax_t on_disk = fs::is_regular_file(fs::path(path), ec) ? fs::file_size(fs::path(path), ec) : 0;
    // Only larger files are refused here; for shorter ones the chip's own load function decides. A
    // path that is not a regular file counts as 0 bytes and is left to read_file.
    if (!ec && on_disk > capacity) {
        std::fprintf(stderr, "[pelmarine:runtime] save file too large: %s (%ju bytes, %s is %zu bytes)\n", path.c_str(),
                     on_disk, kind, capacity);
        return false;
    }
    std::vector<uint8_t> bytes;
    // The capacity is passed along as well, because the file could change between the size query
    // and the read.
    if (!read_file(path, bytes, error, capacity)) {
        std::fprintf(stderr, "[pelmarine:runtime] %s\n", error.c_str());
        return false;
    }
    bool loaded = false;
    if (config->type == gba::SaveType::sram) loaded = save.load_sram_bytes(bytes.data(), bytes.size());
    else if (config->type == gba::SaveType::eeprom) loaded = save.load_eeprom_bytes(bytes.data(), bytes.size());
    else loaded = save.load_flash_bytes(bytes.data(), bytes.size());
    // Refusing to start keeps a later flush from replacing a file whose contents never reached the
    // chip.
    if (!loaded) {
        std::fprintf(stderr, "[pelmarine:runtime] failed to load %s save %s\n", kind, path.c_str());
        return false;
    }
    if (!args.quiet) std::printf("save_loaded path=\"%s\" size=%zu/%zu\n", path.c_str(), bytes.size(), capacity);
    return true;
}

bool flush_save(gba::GbaSave& save, const std::string& save_path, bool quiet, std::string* error) {
    std::vector<uint8_t> bytes;
    // The order matters only if several flags are set: the first chip present is the one written.
    // With no chip there is nothing to save, which counts as success.
    if (save.sram_present) bytes = save.sram_bytes();
    else if (save.flash_present) bytes = save.flash_bytes();
    else if (save.eeprom_present) bytes = save.eeprom_bytes();
    else return true;
    // An unchanged chip leaves the file untouched, so the function can be called again at exit or
    // on a fatal error at no cost to the file.
    if (save_path.empty() || !save.dirty) return true;

    // Gives the caller and standard error the same text, and returns false so that each failure
    // can return its result directly.
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        std::fprintf(stderr, "[pelmarine:runtime] %s\n", text.c_str());
        return false;
    };
    // Through a symbolic link the link's target is replaced, in the target's own folder.
    const std::string target = platform::write_target(save_path);
    // Taken from the resolved target, not from save_path: behind a link, the target's folder is
    // the one that must exist. It is empty for a bare file name, where no folder has to be
    // created.
    const fs::path folder = fs::path(target).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fail("could not create save directory " + folder.string() + ": " + ec.message());
    }
    // Receives the original path and reports the step that failed, with the names involved, so
    // each message below can name the file concerned.
    const platform::ReplaceResult r = platform::replace_file(save_path, bytes.data(), bytes.size(), true);
    const std::string reason = r.reason();
    switch (r.failed) {
        case platform::ReplaceStep::none: break;
        case platform::ReplaceStep::target:
            return fail("could not open save file for write " + r.target + ": " + reason);
        case platform::ReplaceStep::open: return fail("could not open save file for write " + r.tmp + ": " + reason);
        case platform::ReplaceStep::write: return fail("could not write save file " + r.tmp + ": " + reason);
        case platform::ReplaceStep::rename:
            // Both the old file and the new scratch file stay for the player to recover.
            if (error) *error = "save rename failed: " + reason;
            std::fprintf(stderr, "[pelmarine:runtime] save rename failed: %s\n", reason.c_str());
            return false;
    }
    // Cleared only here, after the replacement succeeded. Every failure above leaves it set, so
    // the next flush tries again; clearing it earlier would lose the change without a further
    // attempt.
    save.dirty = 0;
    if (!quiet) std::printf("save_flushed path=\"%s\" size=%zu\n", save_path.c_str(), bytes.size());
    return true;
}

}  // namespace pelmarine
