/*
 * Turns a save type from the environment, the game configuration or the cartridge's detection into
 * one checked pair of type and size. resolve_save_configuration picks the source, fills in a
 * missing size through default_save_size and lets valid_save_size judge the result. The functions
 * keep no state, and failures come back as text for the caller to print.
 */
#include "session/save_config.h"

namespace pelmarine {

namespace {

// These numbers are cast straight to and from gba::SaveType, so they must stay equal to its
// enumerators.
constexpr uint32_t kUnknown = 0, kSram = 1, kFlash64 = 2, kFlash128 = 3, kEeprom = 4;

gba::SaveType as_type(uint32_t v) { return static_cast<gba::SaveType>(v); }
uint32_t as_u32(gba::SaveType t) { return static_cast<uint32_t>(t); }

const char* expected_sizes(uint32_t type) {
    switch (type) {
        case kUnknown: return "0";
        case kSram: return "32768";
        case kFlash64: return "65536";
        case kFlash128: return "131072";
        case kEeprom: return "512 or 8192";
        default: return "0";
    }
}

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

bool parse_save_type(std::string_view text, gba::SaveType* out) {
    if (text.empty() || !out) return false;
    std::string lower(text);
    // Folds ASCII letters only, so the result does not depend on the locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    uint32_t v;
    if (lower == "sram") v = kSram;
    else if (lower == "eeprom") v = kEeprom;
    else if (lower == "flash512") v = kFlash64;
    else if (lower == "flash1m") v = kFlash128;
    else return false;
    *out = as_type(v);
    return true;
}

uint64_t default_save_size(gba::SaveType type) {
    switch (as_u32(type)) {
        case kSram: return 32768;
        case kFlash64: return 65536;
        case kFlash128: return 131072;
        // EEPROM has two valid sizes; the larger is the default. size_configured stays false then,
        // which lets load_save_at_start leave the real size to the game.
        case kEeprom: return 8192;
        default: return 0;
    }
}

bool valid_save_size(gba::SaveType type, uint64_t size) {
    switch (as_u32(type)) {
        // A cartridge without a known save type is valid only with size 0, so a size configured
        // for it is refused.
        case kUnknown: return size == 0;
        case kSram: return size == 32768;
        case kFlash64: return size == 65536;
        case kFlash128: return size == 131072;
        case kEeprom: return size == 512 || size == 8192;
        default: return false;
    }
}

const char* save_type_source_name(SaveTypeSource source) {
    switch (source) {
        case SaveTypeSource::rom_signature: return "rom-signature";
        case SaveTypeSource::game_config: return "game-config";
        case SaveTypeSource::environment: return "environment";
    }
    return "unknown";
}

bool resolve_save_configuration(gba::SaveType detected, std::optional<gba::SaveType> configured,
                                uint64_t configured_size, const char* env_value, SaveConfiguration* out,
                                std::string* error) {
    if (!out) {
        set_error(error, "save configuration output is null");
        return false;
    }
    gba::SaveType type{};
    SaveTypeSource source;
    // A variable that is set but empty still counts as given: parsing fails and the start is
    // refused, with no fall back to the configured type.
    if (env_value) {
        if (!parse_save_type(env_value, &type)) {
            set_error(error, std::string("unknown PELMARINE_SAVE_TYPE=\"") + env_value +
                                 "\" (expected sram|eeprom|flash512|flash1m)");
            return false;
        }
        source = SaveTypeSource::environment;
    } else if (configured) {
        type = *configured;
        source = SaveTypeSource::game_config;
    } else {
        type = detected;
        source = SaveTypeSource::rom_signature;
    }
    uint64_t size = configured_size;
    // Size 0 means not configured. The range test leaves an unknown type at 0, which passes the
    // check below.
    if (size == 0 && as_u32(type) >= kSram && as_u32(type) <= kEeprom) size = default_save_size(type);
    // The size is checked against the winning type: 131072 configured for flash1m fails once the
    // environment selects flash512, which expects 65536.
    if (!valid_save_size(type, size)) {
        set_error(error, "save size " + std::to_string(size) + " is incompatible with " + gba::save_type_name(type) +
                             " (expected " + expected_sizes(as_u32(type)) + ")");
        return false;
    }
    // Written only after every check has passed, so a failed call leaves the caller's structure as
    // it was.
    out->type = type;
    out->size = size;
    out->size_configured = configured_size != 0;
    out->source = source;
    return true;
}

}  // namespace pelmarine
