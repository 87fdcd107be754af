// Which save chip and size the session uses, and where its kind came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gba/cart/save_type.h"

namespace pelmarine {

enum class SaveTypeSource : uint32_t { rom_signature = 0, game_config = 1, environment = 2 };

struct SaveConfiguration {
    gba::SaveType type{};
    uint64_t size = 0;
    bool size_configured = false;  // false: size is the type's default
    SaveTypeSource source = SaveTypeSource::rom_signature;
};

// "sram", "eeprom", "flash512", "flash1m" (any letter case); writes out only on a match.
bool parse_save_type(std::string_view text, gba::SaveType* out);
uint64_t default_save_size(gba::SaveType type);
bool valid_save_size(gba::SaveType type, uint64_t size);
const char* save_type_source_name(SaveTypeSource source);

// The environment value (when not null) overrides the configured type, which overrides the
// detected one; the configured size is checked against whichever type wins.
bool resolve_save_configuration(gba::SaveType detected, std::optional<gba::SaveType> configured,
                                uint64_t configured_size, const char* env_value, SaveConfiguration* out,
                                std::string* error);

}  // namespace pelmarine
