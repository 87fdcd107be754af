// Mod state slot files: key rules, the file layout with its CRC, the backup kept on every
// replacement, reading back with the backup as fall-back, and the temporary file never read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "debug/mod_state_slots.h"
#include "gba/cart/crc32.h"

namespace {

namespace fs = std::filesystem;
using namespace pelmarine::debug;

// A file that cannot be opened gives an empty vector, so callers that index into the result should
// check its size first.
std::vector<uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// Opening truncates an existing file. The temporary stream closes at the end of the statement, so
// the bytes can be read back at once.
void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class ModSlotTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. The folder is only
        // named here, not made, because the first write is expected to create it with its parents.
        dir = fs::temp_directory_path() / ("pelmarine_modslots_" + std::to_string(getpid())) / "saves" / "mods";
        // Two steps up from "saves/mods" is the folder with the process id, so the whole tree
        // goes, including what an earlier run left behind.
        fs::remove_all(dir.parent_path().parent_path());
    }
    void TearDown() override { fs::remove_all(dir.parent_path().parent_path()); }
    // Returns the error text, where an empty string means success. Each call also checks that the
    // result and the text agree: success leaves the text empty and failure fills it.
    std::string read(const std::string& key, const std::string& identity, std::vector<uint8_t>* out) {
        std::string error;
        const bool ok = read_mod_state_slot(dir, key, identity, out, &error);
        EXPECT_EQ(ok, error.empty());
        return error;
    }
    fs::path dir;
};

TEST(ModSlotKey, Rules) {
    struct Case {
        std::string key, canonical, error;
    };
    // The canonical key becomes a file name, so letter case is folded and separators are refused.
    // The longest key allowed has 48 characters. A refused key leaves the canonical output empty.
    const Case cases[] = {
        {"Slot_1", "slot_1", ""},
        {"SLOT_1", "slot_1", ""},
        {"9lives", "9lives", ""},
        {std::string(48, 'k'), std::string(48, 'k'), ""},
        {"-slot", "", "mod state: slot key must start alphanumeric"},
        {"_auto", "", "mod state: slot key must start alphanumeric"},
        {"a.b", "", "mod state: slot key contains unsafe characters"},
        {"a b", "", "mod state: slot key contains unsafe characters"},
        {"a/b", "", "mod state: slot key contains unsafe characters"},
        {"", "", "mod state: invalid slot key"},
        {std::string(49, 'k'), "", "mod state: invalid slot key"},
    };
    for (const Case& c : cases) {
        std::string canonical, error;
        const bool ok = canonical_mod_slot_key(c.key, &canonical, &error);
        EXPECT_EQ(ok, c.error.empty()) << c.key;
        EXPECT_EQ(error, c.error) << c.key;
        EXPECT_EQ(canonical, c.canonical) << c.key;
    }
    // On Windows, a drive letter with no slash after the colon means the current folder of that
    // drive, so where the path leads depends on the process. A slash or backslash after the colon
    // makes it absolute.
    for (const char* d : {"E:", "E:saves"}) EXPECT_TRUE(is_drive_relative_path(d)) << d;
    for (const char* d : {"E:\\saves", "E:/saves", "saves/mods", "/tmp"}) EXPECT_FALSE(is_drive_relative_path(d)) << d;
}

TEST_F(ModSlotTest, FileLayoutAndLimits) {
    ASSERT_TRUE(write_mod_state_slot(dir, "Slot_1", "game/mod", {1, 2, 3}, nullptr));
    EXPECT_TRUE(fs::exists(dir)) << "the folder and its parents are made";
    const std::vector<uint8_t> b = file_bytes(dir / "slot_1.mods");
    // The file is a 24-byte header, the 8 characters of "game/mod" and 3 payload bytes, 35 in all.
    // The check must stop the test on failure because the lines below index into the vector.
    ASSERT_EQ(b.size(), 24u + 8 + 3);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "GBAMODS1");
    EXPECT_EQ(b[8], 1);
    // The identity length starts at offset 12 and the payload length at offset 16. Both values are
    // small enough to show in the first byte.
    EXPECT_EQ(b[12], 8);
    EXPECT_EQ(b[16], 3);
    std::vector<uint8_t> zeroed = b;
    // The CRC covers the whole file, header included, with its own four bytes at offset 20 counted
    // as zero. A reader has to zero them in the same way before comparing.
    std::fill(zeroed.begin() + 20, zeroed.begin() + 24, 0);
    const uint32_t crc = gba::crc32(zeroed.data(), zeroed.size());
    // The field is little-endian. The top byte is widened to uint32_t first, because shifting a
    // promoted int left by 24 could run into the sign bit.
    EXPECT_EQ(b[20] | b[21] << 8 | b[22] << 16 | uint32_t(b[23]) << 24, crc);
    EXPECT_EQ(std::string(b.begin() + 24, b.begin() + 32), "game/mod");
    EXPECT_FALSE(fs::exists(dir / "slot_1.tmp"));
    EXPECT_FALSE(fs::exists(dir / "slot_1.bak")) << "the first write makes no backup";

    std::string error;
    // An identity of 256 characters and a payload of kModSlotPayloadMax bytes are both still
    // accepted. One more identity character is refused below.
    EXPECT_TRUE(
        write_mod_state_slot(dir, "edge", std::string(256, 'i'), std::vector<uint8_t>(kModSlotPayloadMax), &error));
    EXPECT_FALSE(write_mod_state_slot(dir, "edge", std::string(257, 'i'), {}, &error));
    EXPECT_EQ(error, "mod state: sidecar identity or payload too large");
    EXPECT_FALSE(write_mod_state_slot("E:saves", "edge", "", {}, &error));
    EXPECT_EQ(error, "mod state: drive-relative sidecar directory rejected");

    ASSERT_TRUE(write_mod_state_slot(dir, "empty", "", {}, nullptr));
    EXPECT_EQ(fs::file_size(dir / "empty.mods"), 24u);
    // The vector starts non-empty to show that reading an empty payload clears it. The upper-case
    // key shows that reading folds case as writing does.
    std::vector<uint8_t> out = {9};
    EXPECT_EQ(read("EMPTY", "", &out), "");
    EXPECT_TRUE(out.empty());
}

TEST_F(ModSlotTest, BackupAndFallBack) {
    ASSERT_TRUE(write_mod_state_slot(dir, "s", "id", {0xA}, nullptr));
    ASSERT_TRUE(write_mod_state_slot(dir, "s", "id", {0xB}, nullptr));
    std::vector<uint8_t> out;
    EXPECT_EQ(read("s", "id", &out), "");
    EXPECT_EQ(out, std::vector<uint8_t>{0xB});
    // The payload is the last part of the file, so with a one-byte payload the last byte tells
    // which write the file came from.
    EXPECT_EQ(file_bytes(dir / "s.bak").back(), 0xA);

    // A damaged current file (one bit) falls back to the backup; so does a missing one.
    std::vector<uint8_t> cur = file_bytes(dir / "s.mods");
    cur[26] ^= 1;
    write_bytes(dir / "s.mods", cur);
    EXPECT_EQ(read("s", "id", &out), "");
    EXPECT_EQ(out, std::vector<uint8_t>{0xA});
    fs::remove(dir / "s.mods");
    EXPECT_EQ(read("s", "id", &out), "");
    EXPECT_EQ(out, std::vector<uint8_t>{0xA});

    // A complete file in ".tmp" is never read.
    fs::copy_file(dir / "s.bak", dir / "s.tmp");
    std::vector<uint8_t> bak = file_bytes(dir / "s.bak");
    bak.push_back(0);  // trailing byte: invalid
    write_bytes(dir / "s.bak", bak);
    out = {7};
    EXPECT_EQ(read("s", "id", &out), "mod state: no valid sidecar slot");
    EXPECT_EQ(out, std::vector<uint8_t>{7}) << "the payload is untouched on failure";
}

TEST_F(ModSlotTest, IdentityAndDamagedFiles) {
    ASSERT_TRUE(write_mod_state_slot(dir, "s", "mine", {1}, nullptr));
    // Writing does not compare identities, so this replaces the slot of "mine" and moves that file
    // to the backup. A read for "mine" then fails on the current file although the backup would
    // match.
    ASSERT_TRUE(write_mod_state_slot(dir, "s", "theirs", {2}, nullptr));
    std::vector<uint8_t> out;
    EXPECT_EQ(read("s", "mine", &out), "mod state: sidecar identity mismatch") << "the backup is not tried";
    // With the current file gone, the backup written for "mine" is checked, and its mismatch has a
    // message of its own.
    fs::remove(dir / "s.mods");
    EXPECT_EQ(read("s", "other", &out), "mod state: backup identity mismatch");

    ASSERT_TRUE(write_mod_state_slot(dir, "t", "id", {1, 2, 3}, nullptr));
    std::vector<uint8_t> b = file_bytes(dir / "t.mods");
    // The file has 24 + 2 + 3 = 29 bytes, but a payload of 9 would need 35.
    b[16] = 9;  // payload length beyond the file
    write_bytes(dir / "t.mods", b);
    EXPECT_EQ(read_sidecar_file(dir / "t.mods", "id", &out), SidecarRead::invalid);
    EXPECT_EQ(read_sidecar_file(dir / "none.mods", "id", &out), SidecarRead::missing);
    EXPECT_EQ(read_sidecar_file(dir, "id", &out), SidecarRead::invalid) << "a folder is not a slot file";
    std::string error;
    // The current file is damaged at this point and has no backup, yet the error names the null
    // output, so that argument is checked before the slot's contents are judged.
    EXPECT_FALSE(read_mod_state_slot(dir, "t", "id", nullptr, &error));
    EXPECT_EQ(error, "mod state: null payload output");
}

// Whatever stands at the old fixed scratch name stays as it is: the write never opens it.
TEST_F(ModSlotTest, ThingsAtTheScratchNameAreLeftAlone) {
    ASSERT_TRUE(write_mod_state_slot(dir, "s", "id", {1}, nullptr));
    // Opening a FIFO for writing blocks until a reader appears, so a write that used this name
    // would hang here.
    ASSERT_EQ(::mkfifo((dir / "s.tmp").c_str(), 0644), 0);
    ASSERT_TRUE(write_mod_state_slot(dir, "s", "id", {2}, nullptr));
    // symlink_status looks at the entry itself without following links, so this also shows that
    // the FIFO was not replaced.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "s.tmp")));
    fs::remove(dir / "s.tmp");
    write_bytes(dir / "outside", {0x55});
    // A write through this link would change "outside", whose single byte is checked below.
    fs::create_symlink(dir / "outside", dir / "s.tmp");
    ASSERT_TRUE(write_mod_state_slot(dir, "s", "id", {3}, nullptr));
    EXPECT_EQ(file_bytes(dir / "outside"), std::vector<uint8_t>{0x55});
    std::vector<uint8_t> out;
    EXPECT_EQ(read("s", "id", &out), "");
    EXPECT_EQ(out, std::vector<uint8_t>{3});
    EXPECT_EQ(file_bytes(dir / "s.bak").back(), 2) << "the version before is the backup";
}

}  // namespace
