// Save states: the container's byte layout, every refusal with a crafted image (and that a refused
// image changes nothing), the file forms, and a running program saved, run on, restored and run
// again to the same state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debug/mod_state.h"
#include "debug/snapshot.h"
#include "debug/state_hash.h"
#include "fixture/machine_fixture.h"
#include "runtime/runtime.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::debug::ModStateProvider;
using pelmarine::debug::ModStateRegistry;
using pelmarine::debug::SnapshotContext;
using pelmarine::debug::SnapshotReader;
using pelmarine::test::MachineFixture;

const std::string kScene = std::string(PELMARINE_GUEST_DIR) + "/debug_scene.gba";

// Bytes promote to int before a shift, so the top byte is widened to uint32_t first: 0x80 << 24
// would not fit an int. The bytes 78 56 34 12 give 0x12345678. The caller must make sure that at +
// 4 lies within b.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
// Overwrites four bytes that must already exist; it never grows b, which is why Image::bytes
// resizes before each call.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An image taken apart into its header fields and records, to be changed and put back together.
struct Image {
    uint32_t version = 2;
    // Has to hold 40 bytes so that it fills offsets 8 to 47; bytes() takes it as it is and puts
    // the section count right behind, at 48.
    std::string sha1_field;  // 40 bytes
    struct Section {
        std::string tag;
        std::vector<uint8_t> payload;
    };
    std::vector<Section> sections;

    // Reads without bounds checks, so it is only for images that save() or bytes() produced. The
    // header is magic at 0, version at 4, digest at 8 and section count at 48; records follow from
    // 52. The magic and any bytes behind the last counted record are not kept.
    static Image parse(const std::vector<uint8_t>& b) {
        Image img;
        img.version = le32(b, 4);
        img.sha1_field.assign(reinterpret_cast<const char*>(&b[8]), 40);
        const uint32_t count = le32(b, 48);
        size_t at = 52;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t len = le32(b, at + 4);
            img.sections.push_back({std::string(reinterpret_cast<const char*>(&b[at]), 4),
                                    std::vector<uint8_t>(b.begin() + at + 8, b.begin() + at + 8 + len)});
            // A record is a four-byte tag, a four-byte length and the payload, with no padding:
            // one at 100 with 24 payload bytes is followed by the next at 132.
            at += 8 + len;
        }
        return img;
    }
    // Works out the count and every length afresh from the sections, so a change made through
    // Image still gives a consistent container. A test that wants a wrong count or length has to
    // patch the finished bytes instead. Tags are written at their own length and must therefore be
    // four characters.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b = {'G', 'B', 'A', 'S', 0, 0, 0, 0};
        put32(b, 4, version);
        b.insert(b.end(), sha1_field.begin(), sha1_field.end());
        // Magic, version and digest end at 48; this adds the four bytes that the count is written
        // into.
        b.resize(52);
        put32(b, 48, static_cast<uint32_t>(sections.size()));
        for (const Section& s : sections) {
            b.insert(b.end(), s.tag.begin(), s.tag.end());
            b.resize(b.size() + 4);
            put32(b, b.size() - 4, static_cast<uint32_t>(s.payload.size()));
            b.insert(b.end(), s.payload.begin(), s.payload.end());
        }
        return b;
    }
    // The reference points into the sections vector, so it must not be used after a push_back or
    // drop. An unknown tag throws, which GoogleTest reports as a failure of the test, so a
    // misspelt tag cannot pass for an unchanged image.
    Section& at(const std::string& tag) {
        for (Section& s : sections)
            if (s.tag == tag) return s;
        throw std::runtime_error("no section " + tag);
    }
    // Removes every section with this tag and says nothing when there is none.
    void drop(const std::string& tag) {
        std::erase_if(sections, [&](const Section& s) { return s.tag == tag; });
    }
};

// Each test gets a machine of its own that has run three frames, and a context that borrows
// pointers to that machine and to the fixture's counters. The suite setup runs before the first
// fixture object is built, so the epoch is already in the environment when m is constructed.
class SnapshotTest : public testing::Test {
protected:
    // The clock block of an image holds the host's time; a fixed epoch keeps it still, so that
    // two saves of an unchanged machine are equal.
    static void SetUpTestSuite() { setenv("RECOMP_RTC_EPOCH", "1000000000", 1); }
    static void TearDownTestSuite() { unsetenv("RECOMP_RTC_EPOCH"); }

    void SetUp() override {
        // A failed ASSERT here returns before ctx is filled; GoogleTest then skips the test body,
        // so no test runs with a half-built context.
        ASSERT_TRUE(m.load_cartridge(kScene));
        m.start_with_hle_bios();
        m.run_frames(3);
        ctx.bus = m.bus.get();
        ctx.ppu = m.ppu.get();
        ctx.steps = &steps;
        ctx.cycles = &cycles;
        ctx.frame = &frame;
    }

    // Uses EXPECT because an ASSERT can only stand in a function that returns void. After a failed
    // save the test goes on with whatever out holds.
    std::vector<uint8_t> save() {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(pelmarine::debug::save_state_bytes(&out, ctx, &error)) << error;
        return out;
    }
    // Loads and answers the error text ("" on success).
    std::string load(const std::vector<uint8_t>& image) {
        std::string error;
        const bool ok = pelmarine::debug::load_state_bytes(image.data(), image.size(), ctx, &error);
        // Checks both directions of the contract: success leaves the text empty, and a refusal has
        // to set one. The tests can therefore compare the returned text alone.
        EXPECT_EQ(ok, error.empty()) << error;
        return error;
    }

    // Everything a load could change: the machine, the call-return stack and the counters.
    std::vector<uint8_t> capture() { return save(); }

    MachineFixture m;
    SnapshotContext ctx;
    // Three different values, so a counter stored in another's place would show: ImageLayout looks
    // for 11, 22 and 33 at offsets 0, 8 and 16 of META.
    uint64_t steps = 11, cycles = 22, frame = 33;
};

TEST_F(SnapshotTest, ImageLayout) {
    const uint32_t stack[3] = {0x08000100, 0x08000200, 0x03000010};
    // The call stack belongs to the runtime and not to the fixture, so it outlives a test; the
    // tests that fill it empty it again at their end.
    runtime_call_stack_restore(stack, 3);
    ctx.rom_sha1 = "0123456789abcdef0123456789ABCDEF01234567tail";
    const std::vector<uint8_t> b = save();

    ASSERT_GE(b.size(), 52u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "GBAS");
    EXPECT_EQ(le32(b, 4), 2u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 48), "0123456789abcdef0123456789ABCDEF01234567")
        << "the digest field keeps the first 40 characters, no terminator";
    const Image img = Image::parse(b);
    // parse drops anything behind the last counted record, so the rebuilt image can only equal the
    // saved one if nothing follows that record.
    EXPECT_EQ(img.bytes(), b) << "the image ends exactly where its last record ends";
    std::vector<std::string> tags;
    for (const auto& s : img.sections) tags.push_back(s.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"CPU0", "BUS0", "IO_0", "AUD0", "SAV0", "PPU0", "META", "AUDC"}));

    const auto& cpu = img.sections[0].payload;
    // 180 bytes of processor state, a four-byte depth at 180, then four bytes per stack entry from
    // 184: three entries make 196 bytes.
    ASSERT_EQ(cpu.size(), 184u + 4 * 3);
    EXPECT_EQ(std::memcmp(cpu.data(), &g_cpu, 180), 0);
    EXPECT_EQ(le32(cpu, 180), 3u);
    EXPECT_EQ(le32(cpu, 184), 0x08000100u);
    // Entry i sits at 184 + 4 * i, so the third one, index 2, is at 192. The entries keep the
    // order in which they were handed to the runtime.
    EXPECT_EQ(le32(cpu, 192), 0x03000010u);

    const auto& meta = img.sections[6].payload;
    // Three 64-bit counters. The checks below read only the low half of each, which is enough for
    // values this small.
    ASSERT_EQ(meta.size(), 24u);
    EXPECT_EQ(le32(meta, 0), 11u);
    EXPECT_EQ(le32(meta, 8), 22u);
    EXPECT_EQ(le32(meta, 16), 33u);

    // A digest shorter than the field is padded with zero bytes, and a null one leaves all 40
    // bytes zero.
    ctx.rom_sha1 = "ab";
    const std::vector<uint8_t> short_digest = save();
    EXPECT_EQ(std::string(short_digest.begin() + 8, short_digest.begin() + 48),
              std::string("ab") + std::string(38, '\0'));
    ctx.rom_sha1 = nullptr;
    const std::vector<uint8_t> no_digest = save();
    EXPECT_EQ(std::string(no_digest.begin() + 8, no_digest.begin() + 48), std::string(40, '\0'));
    runtime_call_stack_restore(nullptr, 0);
}

TEST_F(SnapshotTest, LoadRestoresCountersAndCallStack) {
    const uint32_t stack[2] = {0x08000100, 0x08000200};
    runtime_call_stack_restore(stack, 2);
    const std::vector<uint8_t> b = save();
    runtime_call_stack_restore(nullptr, 0);
    // Clears what the image holds, so that the values checked below can only come from the load.
    steps = cycles = frame = 0;
    ASSERT_EQ(load(b), "");
    EXPECT_EQ(steps, 11u);
    EXPECT_EQ(cycles, 22u);
    EXPECT_EQ(frame, 33u);
    ASSERT_EQ(runtime_call_stack_depth(), 2u);
    EXPECT_EQ(runtime_call_stack_data()[1], 0x08000200u);
    runtime_call_stack_restore(nullptr, 0);

    Image img = Image::parse(b);
    img.drop("META");
    // 5 differs from the 11 in the saved image, so a load that took the counters from anywhere
    // else would be noticed.
    steps = 5;
    ASSERT_EQ(load(img.bytes()), "");
    EXPECT_EQ(steps, 5u) << "without META the counters keep their values";
}

// Each crafted image is refused with its text, and the machine is left exactly as it was.
TEST_F(SnapshotTest, RefusalsChangeNothing) {
    const std::vector<uint8_t> good = save();
    using Craft = std::function<std::vector<uint8_t>()>;
    // Answers a function that parses a fresh copy of good each time, so no change carries over
    // from one case to the next. The change is captured by value because the parameter is gone
    // once with returns; good lives as long as the test and is captured by reference.
    auto with = [&](std::function<void(Image&)> change) -> Craft {
        return [&good, change] {
            Image img = Image::parse(good);
            change(img);
            return img.bytes();
        };
    };
    auto cut = [&](size_t n) -> Craft {
        return [&good, n] { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    };
    // The digest becomes ctx.rom_sha1 for this one load; with nullptr the digest is not compared,
    // which lets a case reach the checks behind it.
    struct Case {
        const char* what;
        Craft image;
        const char* digest;
        std::string error;
    };
    // An image cut right after the magic has no version bytes, and the expected text shows that
    // they count as 0: "file v0".
    const std::string version_text = "snapshot: version mismatch (file v";
    const Case cases[] = {
        {"empty", [] { return std::vector<uint8_t>(); }, nullptr, "snapshot: empty/unreadable memory state"},
        {"magic only", cut(4), nullptr, version_text + "0, runtime v2)"},
        {"bad magic",
         [&] {
             auto b = good;
             b[0] = 'X';
             return b;
         },
         nullptr, "snapshot: bad magic (not a GBAS file)"},
        {"three bytes", cut(3), nullptr, "snapshot: bad magic (not a GBAS file)"},
        {"version 3", with([](Image& i) { i.version = 3; }), nullptr, version_text + "3, runtime v2)"},
        {"other cartridge", [&] { return good; }, "deadbeef",
         "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
        {"cut in digest, with digest", cut(20), "deadbeef",
         "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
        {"cut in digest, no digest", cut(20), nullptr, "snapshot: truncated header"},
        {"header only",
         [] {
             // A complete 52-byte header with a section count of 0: the container itself is in
             // order, and only the required sections are lacking.
             Image i;
             i.sha1_field.assign(40, '\0');
             return i.bytes();
         },
         nullptr, "snapshot: missing required section"},
        {"count one high",
         [&] {
             auto b = good;
             // The image holds eight sections, so the reader looks for a ninth record header
             // exactly where the data ends.
             put32(b, 48, 9);
             return b;
         },
         nullptr, "snapshot: truncated section header"},
        {"count impossible",
         [&] {
             auto b = good;
             // So many records would need 2 GiB for their eight-byte headers alone, so the size of
             // the image rules the count out; the text differs from that for a count that is
             // merely one too high.
             put32(b, 48, 0x10000000);
             return b;
         },
         nullptr, "snapshot: impossible section count"},
        {"payload overruns",
         [&] {
             auto b = good;
             // AUDC comes last with 12 payload bytes, so its length field starts 16 bytes before
             // the end. A length of 13 reaches one byte past the image.
             put32(b, b.size() - 16, 13);
             return b;
         },
         nullptr, "snapshot: section overruns file"},
        {"trailing byte",
         [&] {
             auto b = good;
             b.push_back(0);
             return b;
         },
         nullptr, "snapshot: trailing container data"},
        {"duplicate tag", with([](Image& i) {
             // One XTRA section is accepted in version 2, as AcceptedVariants shows, so the
             // refusal here comes from the repeated tag.
             i.sections.push_back({"XTRA", {}});
             i.sections.push_back({"XTRA", {}});
         }),
         nullptr, "snapshot: duplicate section"},
        {"missing PPU0", with([](Image& i) { i.drop("PPU0"); }), nullptr, "snapshot: missing required section"},
        {"v1 unknown tag", with([](Image& i) {
             i.version = 1;
             i.at("META").tag = "XTRA";
         }),
         nullptr, "snapshot: unsupported legacy v1 section catalog"},
        {"CPU0 short", with([](Image& i) { i.at("CPU0").payload.resize(183); }), nullptr,
         "snapshot: invalid CPU0 payload"},
        {"CPU0 depth 1025", with([](Image& i) {
             auto& p = i.at("CPU0").payload;
             // The payload gets exactly the 4284 bytes that a depth of 1025 asks for, so its size
             // agrees and the depth itself is what gets refused.
             p.resize(184 + 4 * 1025);
             put32(p, 180, 1025);
         }),
         nullptr, "snapshot: invalid CPU0 payload"},
        {"CPU0 entries missing", with([](Image& i) { put32(i.at("CPU0").payload, 180, 2); }), nullptr,
         "snapshot: invalid CPU0 payload"},
        // A pc the processor cannot fetch at in its state (R15 at 60, the CPSR at 64), and one at the
        // top of memory.
        {"CPU0 ARM pc on a halfword", with([](Image& i) {
             auto& p = i.at("CPU0").payload;
             // Bit 5 of the CPSR selects Thumb. It is clear in 0x1F, so the processor is in ARM
             // state and needs a pc that is a multiple of four; 0x08000002 is only a multiple of
             // two.
             put32(p, 64, 0x1F);
             put32(p, 60, 0x08000002);
         }),
         nullptr, "snapshot: invalid CPU0 payload"},
        {"CPU0 Thumb pc odd", with([](Image& i) {
             auto& p = i.at("CPU0").payload;
             // 0x3F has bit 5 set, which means Thumb state, where an even pc is enough; 0x08000001
             // is odd.
             put32(p, 64, 0x3F);
             put32(p, 60, 0x08000001);
         }),
         nullptr, "snapshot: invalid CPU0 payload"},
        {"CPU0 pc 0xFFFFFFFF", with([](Image& i) {
             auto& p = i.at("CPU0").payload;
             put32(p, 64, 0x1F);
             put32(p, 60, 0xFFFFFFFF);
         }),
         nullptr, "snapshot: invalid CPU0 payload"},
        {"CPU0 ARM pc at the top", with([](Image& i) {
             auto& p = i.at("CPU0").payload;
             put32(p, 64, 0x1F);
             // A multiple of four, so the alignment is right for ARM state, but pc + 4 wraps round
             // to 0.
             put32(p, 60, 0xFFFFFFFC);
         }),
         nullptr, "snapshot: invalid CPU0 payload"},
        {"CPU0 Thumb pc at the top", with([](Image& i) {
             auto& p = i.at("CPU0").payload;
             put32(p, 64, 0x3F);
             // Even, so the alignment is right for Thumb state, but pc + 2 wraps round to 0.
             put32(p, 60, 0xFFFFFFFE);
         }),
         nullptr, "snapshot: invalid CPU0 payload"},
        {"BUS0 short", with([](Image& i) { i.at("BUS0").payload.resize(1000); }), nullptr,
         "snapshot: invalid BUS0 payload"},
        {"BUS0 mapper block cut", with([](Image& i) {
             auto& p = i.at("BUS0").payload;
             p.resize(p.size() - 60);
         }),
         nullptr, "snapshot: invalid BUS0 payload"},
        {"IO_0 short", with([](Image& i) { i.at("IO_0").payload.pop_back(); }), nullptr,
         "snapshot: invalid IO_0 payload"},
        {"AUD0 short", with([](Image& i) { i.at("AUD0").payload.resize(40); }), nullptr,
         "snapshot: invalid AUD0 payload"},
        {"SAV0 short", with([](Image& i) { i.at("SAV0").payload.resize(3); }), nullptr,
         "snapshot: invalid SAV0 payload"},
        {"PPU0 line 228", with([](Image& i) { put32(i.at("PPU0").payload, 0, 228); }), nullptr,
         "snapshot: invalid PPU0 payload"},
        {"PPU0 dot 308", with([](Image& i) { put32(i.at("PPU0").payload, 4, 308); }), nullptr,
         "snapshot: invalid PPU0 payload"},
        {"META cut", with([](Image& i) { i.at("META").payload.resize(20); }), nullptr,
         "snapshot: invalid META payload"},
        {"AUDC cut", with([](Image& i) { i.at("AUDC").payload.resize(11); }), nullptr,
         "snapshot: invalid AUDC payload"},
        {"AUDC beyond any mix", with([](Image& i) { put32(i.at("AUDC").payload, 0, 40000); }), nullptr,
         "snapshot: invalid AUDC payload"},
        {"MODS for providers this session lacks", with([](Image& i) {
             // Two little-endian words, 1 and a provider count of 1, while the context has no mod
             // registry. The same section with a count of 0 loads, as AcceptedVariants shows.
             i.sections.push_back({"MODS", {1, 0, 0, 0, 1, 0, 0, 0}});
         }),
         nullptr, "mod state: catalog format or provider count mismatch"},
    };
    const std::vector<uint8_t> before = capture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx.rom_sha1 = c.digest;
        EXPECT_EQ(load(c.image()), c.error);
        // Has to be cleared before capture(): a save writes the digest into the header, so a
        // digest left in place would make the image differ from before although the machine is
        // unchanged.
        ctx.rom_sha1 = nullptr;
        EXPECT_TRUE(capture() == before) << "a refused image changed the machine";
    }
}

TEST_F(SnapshotTest, AcceptedVariants) {
    const std::vector<uint8_t> good = save();
    ctx.rom_sha1 = nullptr;
    Image zero_digest = Image::parse(good);
    zero_digest.sha1_field.assign(40, '\0');
    EXPECT_EQ(load(zero_digest.bytes()), "") << "a context without a digest accepts any field";

    Image unknown = Image::parse(good);
    unknown.sections.push_back({"XTRA", {1, 2, 3}});
    EXPECT_EQ(load(unknown.bytes()), "") << "version 2 ignores unknown sections";

    Image legacy = Image::parse(good);
    legacy.version = 1;
    legacy.drop("AUDC");  // a version 1 image never carried it
    EXPECT_EQ(load(legacy.bytes()), "");

    Image empty_catalog = Image::parse(good);
    empty_catalog.sections.push_back({"MODS", {1, 0, 0, 0, 0, 0, 0, 0}});
    EXPECT_EQ(load(empty_catalog.bytes()), "") << "an empty mod catalog loads without providers";

    // The two digests agree in their first 40 characters and differ only from the 41st on.
    ctx.rom_sha1 = "0123456789012345678901234567890123456789-and-more";
    const std::vector<uint8_t> long_digest = save();
    ctx.rom_sha1 = "0123456789012345678901234567890123456789-other";
    EXPECT_EQ(load(long_digest), "") << "only the first 40 characters are compared";
}

TEST_F(SnapshotTest, ModCatalogTravelsWithTheImage) {
    struct Counter {
        uint32_t value = 0;
    } counter{7};
    // The callbacks capture nothing and reach the counter through user, so counter has to stay
    // alive for as long as the registry is used.
    ModStateProvider p;
    p.id = "test.counter";
    p.schema_version = 1;
    p.user = &counter;
    p.save = [](void* u, std::vector<uint8_t>* out, std::string*) {
        const uint32_t v = static_cast<Counter*>(u)->value;
        for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
        return true;
    };
    // Reads the same four bytes as restore but stores nothing, so the payload can be examined
    // before any mod state changes. The two must keep reading exactly what save wrote.
    p.preflight = [](void*, SnapshotReader* r, std::string*) {
        r->u32();
        return true;
    };
    p.restore = [](void* u, SnapshotReader* r) { static_cast<Counter*>(u)->value = r->u32(); };

    // Saved before the registry is attached, so this image has the usual eight sections and no
    // MODS; with the registry there are nine.
    const std::vector<uint8_t> without_mods = save();
    ModStateRegistry registry;
    ASSERT_TRUE(registry.register_provider(p, nullptr));
    ctx.mods = &registry;
    const std::vector<uint8_t> with_mods = save();
    EXPECT_EQ(le32(with_mods, 48), 9u);
    EXPECT_EQ(Image::parse(with_mods).sections.back().tag, "MODS");

    counter.value = 99;
    EXPECT_EQ(load(with_mods), "");
    EXPECT_EQ(counter.value, 7u);
    EXPECT_EQ(load(without_mods), "snapshot: missing MODS section for active mod catalog");
    // Turned into a proper version 1 image, without AUDC, so that the lack of mod state is the
    // only thing left to refuse.
    Image legacy = Image::parse(without_mods);
    legacy.version = 1;
    legacy.drop("AUDC");
    EXPECT_EQ(load(legacy.bytes()), "snapshot: legacy v1 has no MODS migration for active mod catalog");

    ctx.mods = nullptr;
    EXPECT_EQ(load(with_mods), "mod state: catalog format or provider count mismatch")
        << "mod state for providers this session lacks is refused";
}

class SnapshotFileTest : public SnapshotTest {
protected:
    void SetUp() override {
        // A failed ASSERT in there only leaves the base SetUp; the directory is still created, and
        // GoogleTest then skips the test body.
        SnapshotTest::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // directory. An old directory under the same id is removed first, so every test starts
        // with an empty one.
        dir = fs::temp_directory_path() / ("pelmarine_snapshot_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(SnapshotFileTest, SaveAndLoadThroughFiles) {
    const std::string path = (dir / "slot1.state").string();
    std::string error;
    ASSERT_TRUE(pelmarine::debug::save_state(path.c_str(), ctx, &error)) << error;
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(fs::file_size(path), save().size());
    ASSERT_TRUE(pelmarine::debug::save_state(path.c_str(), ctx, &error)) << "a save replaces the old file";
    EXPECT_TRUE(pelmarine::debug::load_state(path.c_str(), ctx, &error)) << error;

    struct Case {
        std::string path;
        std::string error;
    };
    // Opening a stream for writing creates the file, and closing it at once leaves it with no
    // bytes.
    std::ofstream(dir / "empty.state").close();
    // A directory is expected to fail like the empty file, as unreadable, and not like the missing
    // one, which cannot be opened at all.
    const Case loads[] = {
        {(dir / "missing.state").string(), "snapshot: cannot open for read: " + (dir / "missing.state").string()},
        {(dir / "empty.state").string(), "snapshot: empty/unreadable: " + (dir / "empty.state").string()},
        {dir.string(), "snapshot: empty/unreadable: " + dir.string()},
    };
    for (const Case& c : loads) {
        // Without this, the text of the previous case could still be there and be taken for the
        // answer to this one.
        error.clear();
        EXPECT_FALSE(pelmarine::debug::load_state(c.path.c_str(), ctx, &error));
        EXPECT_EQ(error, c.error);
    }

    // The parent directories do not exist, and the save is expected to fail rather than create
    // them.
    const std::string nowhere = (dir / "no" / "such" / "dir" / "x.state").string();
    EXPECT_FALSE(pelmarine::debug::save_state(nowhere.c_str(), ctx, &error));
    EXPECT_EQ(error, "snapshot: cannot open for write: " + nowhere);
    EXPECT_FALSE(fs::exists(nowhere));
}

// Saved at frame N, run on to M, restored and run to M again: the same picture and state.
TEST(SnapshotRoundTrip, RunningProgramReachesTheSameState) {
    // The clock block of the image holds the host's time; a fixed epoch keeps it still.
    setenv("RECOMP_RTC_EPOCH", "1000000000", 1);
    MachineFixture m;
    // The variable is set only while m is constructed, so the clock has to take its epoch there
    // for the images compared below to hold the same time.
    unsetenv("RECOMP_RTC_EPOCH");
    ASSERT_TRUE(m.load_cartridge(kScene));
    m.start_with_hle_bios();
    SnapshotContext ctx;
    ctx.bus = m.bus.get();
    ctx.ppu = m.ppu.get();
    // Bound to the runtime's own cycle counter, so the load also turns that back; state_hash is
    // given this counter, and the cycles are compared at the end. The step and frame counters are
    // left out of this context.
    ctx.cycles = &g_runtime_cycles;

    m.run_frames(10);
    std::vector<uint8_t> at_n;
    ASSERT_TRUE(pelmarine::debug::save_state_bytes(&at_n, ctx, nullptr));
    m.run_frames(15);
    const uint64_t frame_m = m.ppu->frame_count;
    const auto hash_m = pelmarine::debug::state_hash(*m.bus, g_runtime_cycles);
    // A copy, because the frames run after the restore draw into the buffers again.
    const std::vector<uint8_t> picture_m = m.ppu->front_buffer;
    std::vector<uint8_t> at_m;
    ASSERT_TRUE(pelmarine::debug::save_state_bytes(&at_m, ctx, nullptr));

    std::string error;
    ASSERT_TRUE(pelmarine::debug::load_state_bytes(at_n.data(), at_n.size(), ctx, &error)) << error;
    // Shows that the load really left the state at M. Without it, a program whose hashed state
    // never changes would pass the comparisons below whatever the load did.
    EXPECT_NE(pelmarine::debug::state_hash(*m.bus, g_runtime_cycles).hash, hash_m.hash);
    m.run_frames(15);
    EXPECT_EQ(m.ppu->frame_count, frame_m);
    const auto again = pelmarine::debug::state_hash(*m.bus, g_runtime_cycles);
    EXPECT_EQ(again.hash, hash_m.hash);
    EXPECT_EQ(again.cycles, hash_m.cycles);
    EXPECT_TRUE(m.ppu->front_buffer == picture_m);
    std::vector<uint8_t> again_m;
    ASSERT_TRUE(pelmarine::debug::save_state_bytes(&again_m, ctx, nullptr));
    EXPECT_TRUE(again_m == at_m) << "the whole machine, not only the hashed memories";
}

}  // namespace

namespace {

// Thousands of damaged images: cut anywhere, or with bits flipped in the header, the record
// headers or anywhere at all. None crashes; every refused one leaves the machine as it was.
TEST_F(SnapshotTest, DamagedImagesNeverCrashNorChangeARefusedMachine) {
    const std::vector<uint8_t> good = save();
    const std::vector<uint8_t> before = capture();
    std::vector<size_t> header_bytes;
    for (size_t i = 0; i < 52; ++i) header_bytes.push_back(i);
    // Walks the records by their own lengths, as Image::parse does, and collects the offsets of
    // each tag and length field. These few bytes steer the loader, while flips spread over the
    // whole image would seldom hit them.
    for (size_t at = 52; at < good.size(); at += 8 + le32(good, at + 4))
        for (size_t i = 0; i < 8; ++i) header_bytes.push_back(at + i);

    // A fixed seed makes every run damage the images in the same way, so a reported round can be
    // repeated. It must not be zero, since the shifts and xors below would then give zero for
    // ever.
    uint64_t rng = 0x9E3779B97F4A7C15ull;
    auto next = [&rng] {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return rng;
    };
    int refused = 0, accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> img = good;
        switch (round % 3) {
            // The remainder lies between 0 and good.size() - 1, so the image always loses at least
            // one byte and may end up empty.
            case 0: img.resize(next() % good.size()); break;
            case 1:
                // One to three flips. They may hit the same bit twice and cancel out, so a round
                // of this kind can also end with an undamaged image, which loads.
                for (int flips = 1 + next() % 3; flips > 0; --flips) {
                    const size_t at = header_bytes[next() % header_bytes.size()];
                    img[at] ^= static_cast<uint8_t>(1u << (next() % 8));
                }
                break;
            default: img[next() % img.size()] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
        }
        std::string error;
        if (pelmarine::debug::load_state_bytes(img.data(), img.size(), ctx, &error)) {
            ++accepted;
            // An accepted image may have put its flipped bits into the machine. Loading good
            // brings back the state that before was taken from, which the later comparisons rely
            // on.
            ASSERT_EQ(load(good), "");
            continue;
        }
        ++refused;
        ASSERT_FALSE(error.empty());
        // Checking the whole machine after every refusal would dominate the run; every tenth does.
        if (round % 10 == 0) {
            // The kind of damage goes by round % 3, and rounds 0, 10 and 20 give 0, 1 and 2, so
            // the sampled rounds take in all three kinds.
            ASSERT_TRUE(capture() == before) << "round " << round << ": " << error;
        }
    }
    // Also catches a change left by a refusal that was not sampled, as long as no reload of good
    // has come after it.
    EXPECT_TRUE(capture() == before);
    // Only 1000 of the 3000 rounds cut the image, so more than 1000 refusals mean that at least
    // one image with flipped bits was refused too.
    EXPECT_GT(refused, 1000);
    EXPECT_GT(accepted, 0) << "flips inside memory payloads load";
}

}  // namespace
