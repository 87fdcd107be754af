/*
 * Keeps the list of mod state providers and turns their combined state into a catalog of bytes and
 * back. Registration checks and stores a provider; saving asks the providers for their payloads
 * and writes them in registration order behind id, schema version and length. Loading is meant as
 * two passes over the same bytes through one shared walk: the first lets providers check, the
 * second applies. The first save or check closes registration, since the walk pairs records with
 * providers by position and needs equal counts.
 */
#include "debug/mod_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelmarine::debug {

namespace {

bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

bool id_char_allowed(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// The first character must be a letter or digit, while '-', '.' and '_' are accepted after it:
// "my-mod.2" passes; ".mod", "MyMod" and an empty id fail.
bool valid_id(const char* id) {
    if (!id) return false;
    const size_t n = std::strlen(id);
    if (n == 0 || n > ModStateRegistry::kMaxIdLength) return false;
    const char first = id[0];
    if (!((first >= 'a' && first <= 'z') || (first >= '0' && first <= '9'))) return false;
    for (size_t i = 0; i < n; ++i)
        if (!id_char_allowed(id[i])) return false;
    return true;
}

// A provider broke its contract on restore: the preflight accepted these very bytes.
[[noreturn]] void provider_contract_broken(const std::string& id, std::string* error) {
    if (error && error->empty()) *error = "mod state: provider payload rejected";
    std::fprintf(stderr, "mod state: provider '%s' rejected a payload its preflight accepted\n", id.c_str());
    // Providers earlier in the walk have already applied their payloads and nothing rolls them
    // back, so returning would leave a half-restored state.
    std::abort();
}

}  // namespace

bool ModStateRegistry::register_provider(const ModStateProvider& provider, std::string* error) {
    if (closed) return fail(error, "mod state: registration is closed after first snapshot");
    if (providers.size() >= kMaxProviders) return fail(error, "mod state: provider limit reached");
    // All three callbacks are required because they are later called without a null test; a null
    // user pointer is accepted.
    if (!valid_id(provider.id) || !provider.save || !provider.preflight || !provider.restore)
        return fail(error, "mod state: invalid provider registration");
    for (const Entry& e : providers)
        if (e.id == provider.id) return fail(error, "mod state: duplicate provider id");
    // The id is copied into the entry first, then the caller's pointer is cleared, so the registry
    // never depends on how long that string lives.
    Entry entry{provider, provider.id};
    entry.provider.id = nullptr;
    providers.push_back(std::move(entry));
    return true;
}

// The header and earlier records are already written when a later provider refuses, so after a
// false return the writer's content must be discarded.
bool ModStateRegistry::serialize(SnapshotWriter& writer, std::string* error) const {
    closed = true;
    writer.u32(kCatalogFormat);
    writer.u32(static_cast<uint32_t>(providers.size()));
    for (const Entry& e : providers) {
        std::vector<uint8_t> payload;
        if (!e.provider.save(e.provider.user, &payload, error)) return false;
        // The same limit is applied when reading, so a payload accepted here is not refused later
        // for its length.
        if (payload.size() > kMaxPayload) return fail(error, "mod state: provider payload too large");
        // A record with the id "abc" and a 10-byte payload takes 2 + 3 + 4 + 4 + 10 = 23 bytes.
        writer.u16(static_cast<uint16_t>(e.id.size()));
        writer.bytes(e.id.data(), e.id.size());
        writer.u32(e.provider.schema_version);
        writer.u32(static_cast<uint32_t>(payload.size()));
        writer.bytes(payload.data(), payload.size());
    }
    return true;
}

bool ModStateRegistry::preflight(SnapshotReader& reader, std::string* error) const {
    closed = true;
    return parse_catalog(*this, reader, true, false, error);
}

bool ModStateRegistry::restore(SnapshotReader& reader, std::string* error) const {
    return parse_catalog(*this, reader, false, true, error);
}

// Record i must belong to provider i, so the same providers registered in another order are
// refused. With apply set, providers change state as the walk goes, and a mismatch found at the
// third one comes too late for the first two; hence preflight has to pass over the same bytes
// first.
bool parse_catalog(const ModStateRegistry& registry, SnapshotReader& reader, bool check, bool apply,
                   std::string* error) {
    const uint32_t format = reader.u32();
    const uint32_t count = reader.u32();
    if (!reader.ok || format != ModStateRegistry::kCatalogFormat || count != registry.providers.size())
        return fail(error, "mod state: catalog format or provider count mismatch");

    for (const ModStateRegistry::Entry& entry : registry.providers) {
        const uint16_t id_len = reader.u16();
        char id[ModStateRegistry::kMaxIdLength];
        // The length is tested before the bytes are copied, because the id buffer holds just
        // kMaxIdLength bytes.
        if (!reader.ok || id_len > ModStateRegistry::kMaxIdLength || id_len > reader.remaining() ||
            !reader.bytes(id, id_len))
            return fail(error, "mod state: invalid provider id in snapshot");
        const uint32_t schema = reader.u32();
        const uint32_t length = reader.u32();
        if (!reader.ok || length > ModStateRegistry::kMaxPayload || length > reader.remaining())
            return fail(error, "mod state: invalid provider payload length");
        if (entry.id.size() != id_len || std::memcmp(entry.id.data(), id, id_len) != 0 ||
            schema != entry.provider.schema_version)
            return fail(error, "mod state: provider catalog/schema mismatch");

        // The provider reads its own copy and never sees bytes outside its payload.
        std::vector<uint8_t> payload(reader.cur, reader.cur + length);
        reader.cur += length;
        SnapshotReader own(payload);
        if (check) {
            const bool accepted = entry.provider.preflight(entry.provider.user, &own, error);
            // Accepting is not enough: a provider that reads too little or too much is refused as
            // well, which catches a layout that differs from its schema.
            if (!accepted || !own.ok || !own.at_end()) {
                if (!error || error->empty()) return fail(error, "mod state: provider payload rejected");
                return false;
            }
        }
        if (apply) {
            entry.provider.restore(entry.provider.user, &own);
            if (!own.ok || !own.at_end()) provider_contract_broken(entry.id, error);
        }
    }
    if (!reader.ok || !reader.at_end()) return fail(error, "mod state: trailing data in MODS section");
    return true;
}

// A function-local static is built on the first call, so code registering from a static
// initializer elsewhere finds it ready whatever the initialization order.
ModStateRegistry& global_mod_state_registry() {
    static ModStateRegistry registry;
    return registry;
}

bool register_mod_state_provider(const ModStateProvider& provider, std::string* error) {
    return global_mod_state_registry().register_provider(provider, error);
}

}  // namespace pelmarine::debug
