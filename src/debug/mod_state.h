// Mod state that travels inside snapshots: mods register providers with the process-wide
// registry, every snapshot then carries one payload per provider in its MODS section, and a
// snapshot is restored only once every provider has accepted its payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debug/snapshot_io.h"

namespace pelmarine::debug {

// The record a mod fills to register; the registry keeps a copy (and its own copy of the id).
struct ModStateProvider {
    const char* id = nullptr;  // 1-64 of [a-z0-9-._], starting with a letter or digit
    uint32_t schema_version = 0;
    void* user = nullptr;
    // Appends the provider's state to the empty vector; false refuses the save.
    bool (*save)(void* user, std::vector<uint8_t>* out, std::string* error) = nullptr;
    // Checks a payload without changing anything.
    bool (*preflight)(void* user, SnapshotReader* payload, std::string* error) = nullptr;
    // Applies a payload that preflight accepted; must read exactly what preflight read.
    void (*restore)(void* user, SnapshotReader* payload) = nullptr;
};

class ModStateRegistry {
public:
    static constexpr size_t kMaxProviders = 32;
    static constexpr size_t kMaxIdLength = 64;
    static constexpr uint32_t kMaxPayload = 4u * 1024 * 1024;
    static constexpr uint32_t kCatalogFormat = 1;

    struct Entry {
        ModStateProvider provider;  // id pointer cleared
        std::string id;
    };

    // Checks and appends one provider. Refused once the registry has taken part in a snapshot.
    bool register_provider(const ModStateProvider& provider, std::string* error);

    // The MODS payload: catalog format, provider count, then id, schema version and payload of
    // each provider in registration order. Closes registration, also when it fails.
    bool serialize(SnapshotWriter& writer, std::string* error) const;
    // Checks a MODS payload and lets every provider check its own payload. Closes registration.
    bool preflight(SnapshotReader& reader, std::string* error) const;
    // Applies a MODS payload that preflight accepted. A provider breaking its contract ends the
    // process.
    bool restore(SnapshotReader& reader, std::string* error) const;

    bool empty() const { return providers.empty(); }

    std::vector<Entry> providers;
    mutable bool closed = false;
};

// The catalog walk behind preflight (check) and restore (apply).
bool parse_catalog(const ModStateRegistry& registry, SnapshotReader& reader, bool check, bool apply,
                   std::string* error);

// The process-wide registry, created on first use.
ModStateRegistry& global_mod_state_registry();
// register_provider on the process-wide registry.
bool register_mod_state_provider(const ModStateProvider& provider, std::string* error);

}  // namespace pelmarine::debug
