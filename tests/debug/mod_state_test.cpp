// The mod state registry: registration rules, the MODS catalog written and checked, and the
// provider contract on restore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/mod_state.h"

namespace {

using pelmarine::debug::ModStateProvider;
using pelmarine::debug::ModStateRegistry;
using pelmarine::debug::SnapshotReader;
using pelmarine::debug::SnapshotWriter;

// A provider whose payload is `bytes`; preflight reads `consume` bytes of it (all by default).
struct Fake {
    explicit Fake(std::vector<uint8_t> b = {}) : bytes(std::move(b)) {}
    std::vector<uint8_t> bytes;
    // When false, save fails with its own error text.
    bool save_ok = true;
    // A negative value means all remaining bytes. A smaller count than the payload imitates a
    // preflight that stops early.
    long consume = -1;
    std::vector<uint8_t> restored;
    int preflights = 0;
};

// The callbacks capture nothing and reach their state through the user pointer, so the Fake has to
// outlive every use of the registry it is registered with.
ModStateProvider provider(const char* id, Fake* fake, uint32_t schema = 1) {
    ModStateProvider p;
    p.id = id;
    p.schema_version = schema;
    p.user = fake;
    p.save = [](void* u, std::vector<uint8_t>* out, std::string* error) {
        auto* f = static_cast<Fake*>(u);
        if (!f->save_ok) {
            // Callers may pass no error output, so the pointer is checked before it is written.
            if (error) *error = "fake: refused";
            return false;
        }
        *out = f->bytes;
        return true;
    };
    p.preflight = [](void* u, SnapshotReader* r, std::string*) {
        auto* f = static_cast<Fake*>(u);
        ++f->preflights;
        // This preflight accepts whatever it is given. Leaving bytes unread is the only way it can
        // lead to a refusal, and the registry has to notice that.
        const size_t n = f->consume < 0 ? r->remaining() : static_cast<size_t>(f->consume);
        std::vector<uint8_t> skip(n);
        r->bytes(skip.data(), n);
        return true;
    };
    p.restore = [](void* u, SnapshotReader* r) {
        auto* f = static_cast<Fake*>(u);
        // Restore takes everything between cur and end, then moves cur to the end to mark the
        // payload as used up.
        f->restored.assign(r->cur, r->end);
        r->cur = r->end;
    };
    return p;
}

std::string register_id(ModStateRegistry& reg, const std::string& id) {
    // The Fake is static because the provider keeps a pointer to it after this function returns.
    // Its state is shared by every registry filled through this helper.
    static Fake fake;
    std::string error;
    // The result is dropped because the text says enough: an empty string means the provider was
    // accepted.
    reg.register_provider(provider(id.c_str(), &fake), &error);
    return error;
}

TEST(ModStateRegistry, ProviderIds) {
    const std::string invalid = "mod state: invalid provider registration";
    struct Case {
        std::string id;
        std::string error;
    };
    // An id has 1 to 64 characters and starts with a lower-case letter or a digit. Dots, hyphens
    // and underscores may follow. Upper case is refused, not folded.
    const Case cases[] = {
        {"a", ""},
        {"7", ""},
        {"a-b.c_d9", ""},
        {std::string(64, 'x'), ""},
        {"", invalid},
        {"Abc", invalid},
        {"-a", invalid},
        {".a", invalid},
        {"a b", invalid},
        {"a/b", invalid},
        {std::string(65, 'x'), invalid},
    };
    for (const Case& c : cases) {
        // A new registry for each id keeps the duplicate and count rules out of the result.
        ModStateRegistry reg;
        EXPECT_EQ(register_id(reg, c.id), c.error) << c.id;
    }
    ModStateRegistry reg;
    Fake f;
    ModStateProvider no_restore = provider("ok", &f);
    // A provider without a restore callback is refused at registration, with the same message as a
    // bad id.
    no_restore.restore = nullptr;
    std::string error;
    EXPECT_FALSE(reg.register_provider(no_restore, &error));
    EXPECT_EQ(error, invalid);
    ModStateProvider null_id = provider("ok", &f);
    null_id.id = nullptr;
    EXPECT_FALSE(reg.register_provider(null_id, &error));
}

TEST(ModStateRegistry, LimitDuplicatesAndClosing) {
    ModStateRegistry reg;
    // p0 to p31 fill all 32 places, so the next id fails on the limit although its form is valid
    // and it is new.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(register_id(reg, "p" + std::to_string(i)), "");
    EXPECT_EQ(register_id(reg, "p32"), "mod state: provider limit reached");

    ModStateRegistry dup;
    EXPECT_EQ(register_id(dup, "same"), "");
    EXPECT_EQ(register_id(dup, "same"), "mod state: duplicate provider id");

    SnapshotWriter w;
    // Serializing fixes the list of providers. Later registrations are refused, as they would no
    // longer match the catalog already written.
    EXPECT_TRUE(dup.serialize(w, nullptr));
    EXPECT_EQ(register_id(dup, "late"), "mod state: registration is closed after first snapshot");

    ModStateRegistry checked;
    SnapshotWriter empty_catalog;
    // A catalog of format 1 with a count of 0 matches a registry without providers, so this
    // preflight succeeds. It closes registration just as serializing does.
    empty_catalog.u32(1);
    empty_catalog.u32(0);
    SnapshotReader r(empty_catalog.buf);
    EXPECT_TRUE(checked.preflight(r, nullptr));
    EXPECT_EQ(register_id(checked, "late"), "mod state: registration is closed after first snapshot");
}

TEST(ModStateRegistry, CatalogLayoutAndRoundTrip) {
    ModStateRegistry reg;
    Fake a({1, 2, 3}), b;
    ASSERT_TRUE(reg.register_provider(provider("alpha", &a, 4), nullptr));
    ASSERT_TRUE(reg.register_provider(provider("b", &b, 9), nullptr));
    SnapshotWriter w;
    ASSERT_TRUE(reg.serialize(w, nullptr));
    // Numbers are little-endian. After the 4-byte format and count, each provider has a 2-byte id
    // length, the id, a 4-byte schema, a 4-byte payload length and the payload, in order of
    // registration.
    const std::vector<uint8_t> expected = {1, 0, 0,   0,   2,   0,   0,   0,  // format, count
                                           5, 0, 'a', 'l', 'p', 'h', 'a', 4, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3,  // alpha
                                           1, 0, 'b', 9,   0,   0,   0,   0, 0, 0, 0};  // b, empty payload
    EXPECT_EQ(w.buf, expected);

    SnapshotReader check(w.buf);
    EXPECT_TRUE(reg.preflight(check, nullptr));
    EXPECT_EQ(b.preflights, 1) << "an empty payload reaches preflight as an empty reader";
    // The first reader has been used up by preflight, so restore gets a new one at the start of
    // the same bytes.
    SnapshotReader apply(w.buf);
    EXPECT_TRUE(reg.restore(apply, nullptr));
    EXPECT_EQ(a.restored, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(b.restored.empty());
}

TEST(ModStateRegistry, SaveRefusals) {
    ModStateRegistry reg;
    Fake big(std::vector<uint8_t>(ModStateRegistry::kMaxPayload));
    ASSERT_TRUE(reg.register_provider(provider("big", &big), nullptr));
    SnapshotWriter w;
    std::string error;
    EXPECT_TRUE(reg.serialize(w, &error)) << "exactly 4 MiB is saved";
    // One byte over the limit is refused, so kMaxPayload itself is the largest size allowed.
    big.bytes.push_back(0);
    EXPECT_FALSE(reg.serialize(w, &error));
    EXPECT_EQ(error, "mod state: provider payload too large");
    // The payload is emptied first, so that size can no longer be the reason for the next refusal.
    big.bytes.clear();
    big.save_ok = false;
    EXPECT_FALSE(reg.serialize(w, &error));
    EXPECT_EQ(error, "fake: refused") << "the provider's own text is the message";
}

// Catalogs checked against a registry of two providers, "one" (schema 1) and "two" (schema 2).
TEST(ModStateRegistry, PreflightRefusals) {
    Fake one({0xAA}), two({0xBB, 0xCC});
    // Each call gives a fresh registry, but all of them point to the same two Fakes, so a change
    // to one or two shows in every registry made here.
    auto registry = [&] {
        ModStateRegistry reg;
        reg.register_provider(provider("one", &one, 1), nullptr);
        reg.register_provider(provider("two", &two, 2), nullptr);
        return reg;
    };
    SnapshotWriter good_writer;
    ASSERT_TRUE(registry().serialize(good_writer, nullptr));
    const std::vector<uint8_t> good = good_writer.buf;

    // Same ids, schemas and payloads in the other order. The refusal below shows that providers
    // are matched by position and not looked up by id.
    auto swapped = [&] {
        ModStateRegistry reg;
        reg.register_provider(provider("two", &two, 2), nullptr);
        reg.register_provider(provider("one", &one, 1), nullptr);
        SnapshotWriter w;
        reg.serialize(w, nullptr);
        return w.buf;
    };
    auto edited = [&](size_t at, uint8_t v) {
        auto b = good;
        b[at] = v;
        return b;
    };
    auto plus = [&](std::vector<uint8_t> b, std::vector<uint8_t> tail) {
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        std::string error;
    };
    const std::string mismatch = "mod state: catalog format or provider count mismatch";
    // Offsets into the good catalog: the header takes 0-7, then "one" has its id length at 8, id
    // at 10, schema at 13, payload length at 17 and payload at 21. Setting byte 18 to 1 turns the
    // length 1 into 257, while only 16 bytes remain.
    const Case cases[] = {
        {"format 2", edited(0, 2), mismatch},
        {"count 1", edited(4, 1), mismatch},
        {"cut in header", std::vector<uint8_t>(good.begin(), good.begin() + 6), mismatch},
        {"id length 65", edited(8, 65), "mod state: invalid provider id in snapshot"},
        {"id cut", std::vector<uint8_t>(good.begin(), good.begin() + 11), "mod state: invalid provider id in snapshot"},
        {"payload length beyond the end", edited(18, 1), "mod state: invalid provider payload length"},
        {"other order", swapped(), "mod state: provider catalog/schema mismatch"},
        {"schema raised", edited(13, 7), "mod state: provider catalog/schema mismatch"},
        {"trailing byte", plus(good, {0}), "mod state: trailing data in MODS section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModStateRegistry reg = registry();
        SnapshotReader r(c.payload);
        std::string error;
        EXPECT_FALSE(reg.preflight(r, &error));
        EXPECT_EQ(error, c.error);
    }

    // A preflight that accepts but leaves a byte unread rejects the payload.
    ModStateRegistry reg = registry();
    // The payload of "two" has two bytes. Its preflight reads one and still returns true, so the
    // refusal comes from the registry's own check for unread bytes.
    two.consume = 1;
    SnapshotReader r(good);
    std::string error;
    EXPECT_FALSE(reg.preflight(r, &error));
    EXPECT_EQ(error, "mod state: provider payload rejected");
    two.consume = -1;
}

TEST(ModStateRegistryDeathTest, RestoreThatBreaksTheContractEndsTheProcess) {
    Fake f({1, 2});
    ModStateRegistry reg;
    ModStateProvider p = provider("lazy", &f);
    // Preflight still reads both bytes and accepts, so only the restore step breaks the contract,
    // by leaving its reader where it was.
    p.restore = [](void*, SnapshotReader*) {};  // reads nothing
    ASSERT_TRUE(reg.register_provider(p, nullptr));
    SnapshotWriter w;
    ASSERT_TRUE(reg.serialize(w, nullptr));
    // The block runs in a child process, so this test goes on after the abort. The text is matched
    // against what the child prints to stderr.
    EXPECT_DEATH(
        {
            SnapshotReader r(w.buf);
            reg.restore(r, nullptr);
        },
        "rejected a payload its preflight accepted");
}

TEST(ModStateRegistry, GlobalRegistryIsOneObject) {
    // Equal addresses show that the function returns a reference to one shared object and not a
    // new registry for each call.
    EXPECT_EQ(&pelmarine::debug::global_mod_state_registry(), &pelmarine::debug::global_mod_state_registry());
}

}  // namespace
