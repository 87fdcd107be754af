/*
 * Checks the list of ignored and blocked players through its C-style functions and through the
 * exact bytes of its file. The functions take no handle: they share one table, and loading
 * replaces its contents and picks the folder for later saves. Each test therefore loads before
 * anything else. Setting an entry changes the table and writes the file at once, so tests can
 * compare the file directly or load again to see what survives the round trip.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixture/test_folder.h"
#include "launcher/netplay/moderation.h"

namespace {

namespace fs = std::filesystem;

// Compared byte for byte with the saved file, so any change to the header text must be made here
// as well.
const std::string kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller loads it.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Row {
    std::string id, label;
    int level;
    // The defaulted comparison covers id, label and level, so whole tables can be compared in one
    // step, order included.
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows() {
    std::vector<Row> out;
    for (int i = 0; i < recomp_moderation_count(); ++i) {
        // An id buffer of 40 holds the longest accepted id, 39 characters, and its terminator.
        char id[40], label[64];
        int32_t level = -1;
        EXPECT_EQ(recomp_moderation_get(i, id, sizeof(id), label, sizeof(label), &level), 1);
        out.push_back({id, label, level});
    }
    return out;
}

class ModerationTest : public ::testing::Test {
protected:
    // Only prepares the paths. The table outlives the fixture object, so rows from an earlier test
    // remain until the test loads.
    void SetUp() override {
        dir = pelmarine::test::fresh_test_folder("moderation");
        file = dir / "moderation.ini";
    }
    void load(const std::string& text) {
        write_text(file, text);
        recomp_moderation_load(dir.c_str());
    }
    fs::path dir, file;
};

TEST_F(ModerationTest, EmptyListWritesTheHeaderAloneAndSectionsInOrder) {
    recomp_moderation_load(dir.c_str());
    EXPECT_EQ(recomp_moderation_count(), 0);
    // Loading from a folder without the file gives an empty list and must not create the file.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(recomp_moderation_save(), 0);
    EXPECT_EQ(read_text(file), kHeader);

    // The blocked player is added first, yet the ignored section comes first in the file. Within a
    // section the rows keep their table order.
    recomp_moderation_set("b1", "Bo", 2);
    recomp_moderation_set("i1", "Ida", 1);
    recomp_moderation_set("i2", "", 1);
    EXPECT_EQ(read_text(file), kHeader + "\n[ignored]\ni1 = Ida\ni2 = \n\n[blocked]\nb1 = Bo\n");
    // A finished save leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(dir / "moderation.ini.tmp"));
}

TEST_F(ModerationTest, ReadingTrimsSkipsAndKeepsOnlyExactSections) {
    // Section names must match exactly: "[Blocked]", "[ blocked ]" and "[blocked]x" each end the
    // current section, and the rows below them are dropped. A line splits at its first "=", so
    // "Fay = two" is a whole label, and "bare" is an id with an empty one. An id of 39 characters
    // is kept, one of 40 is skipped.
    load(
        "x = before any section\n"
        "[ignored]\n"
        "  a =  Anna \t\r\n"
        "\tb=Ben\n"
        "bare\n"
        "# comment\n"
        "; comment\n"
        "=no key\n"
        "[Blocked]\n"
        "c = skipped\n"
        "[ blocked ]\n"
        "d = skipped\n"
        "[blocked]x\n"
        "e = skipped\n"
        "[blocked]\n"
        "f = Fay = two\n"
        "a = again\n" +
        std::string(39, 'k') + " = long\n" + std::string(40, 'l') + " = too long\n");
    std::vector<Row> want = {{"a", "Anna", 1},      {"b", "Ben", 1},   {"bare", "", 1},
                             {"f", "Fay = two", 2}, {"a", "again", 2}, {std::string(39, 'k'), "long", 2}};
    EXPECT_EQ(rows(), want);
    // The first row of an id decides.
    EXPECT_EQ(recomp_moderation_level("a"), 1);
    // Blocking includes ignoring, so a blocked id answers yes to both questions.
    EXPECT_EQ(recomp_moderation_is_ignored("f"), 1);
    EXPECT_EQ(recomp_moderation_is_blocked("f"), 1);
    EXPECT_EQ(recomp_moderation_is_blocked("a"), 0);
    EXPECT_EQ(recomp_moderation_level(""), 0);
    EXPECT_EQ(recomp_moderation_level(nullptr), 0);
    // Ids are compared with case: "a" is listed, "A" is not.
    EXPECT_EQ(recomp_moderation_is_ignored("A"), 0);
}

TEST_F(ModerationTest, TableHoldsAtMost512Rows) {
    std::string text = "[ignored]\n";
    // Rows p0 to p511 fill the table; p512 to p599 are dropped without an error.
    for (int i = 0; i < 600; ++i) text += "p" + std::to_string(i) + " = n\n";
    load(text);
    EXPECT_EQ(recomp_moderation_count(), 512);
    EXPECT_EQ(recomp_moderation_level("p511"), 1);
    EXPECT_EQ(recomp_moderation_level("p512"), 0);
    // Adding a new id to a full table changes nothing, and no existing row is pushed out for it.
    recomp_moderation_set("new", "x", 2);
    EXPECT_EQ(recomp_moderation_count(), 512);
    EXPECT_EQ(recomp_moderation_save(), 0);
    recomp_moderation_load(dir.c_str());
    EXPECT_EQ(recomp_moderation_count(), 512);
}

TEST_F(ModerationTest, SetAddsUpdatesAndRemoves) {
    recomp_moderation_load(dir.c_str());
    recomp_moderation_set("a", "Anna", 1);
    recomp_moderation_set("b", "Ben", 1);
    recomp_moderation_set("c", "Cy", 2);
    recomp_moderation_set("c", "Cyrus", 1);  // blocked -> ignored, new label
    recomp_moderation_set("b", "", 2);       // empty label keeps the old one
    recomp_moderation_set("a", nullptr, 0);  // removal moves the last row into its place
    recomp_moderation_set("zz", "Nobody", 0);
    // Removing "a" from a, b, c moves "c" into slot 0 and leaves "b" in slot 1. The order is the
    // same after loading because "c" is ignored and that section is written first.
    std::vector<Row> want = {{"c", "Cyrus", 1}, {"b", "Ben", 2}};
    EXPECT_EQ(rows(), want);
    recomp_moderation_load(dir.c_str());
    EXPECT_EQ(rows(), want);

    char id[4] = "?", label[3] = "?";
    int32_t level = 7;
    // Index 2 equals the count, so it is past the end: the call returns 0 and leaves the output
    // buffers and level as they were.
    EXPECT_EQ(recomp_moderation_get(2, id, sizeof(id), label, sizeof(label), &level), 0);
    EXPECT_STREQ(id, "?");
    EXPECT_EQ(level, 7);
    EXPECT_EQ(recomp_moderation_get(0, id, sizeof(id), label, sizeof(label), nullptr), 1);
    EXPECT_STREQ(label, "Cy");  // cut to the buffer
    // Each output may be left out, here both texts, while the level is still delivered.
    EXPECT_EQ(recomp_moderation_get(0, nullptr, 0, nullptr, 0, &level), 1);
    EXPECT_EQ(level, 1);
}

TEST_F(ModerationTest, BlockedListJoinsWholeIdsAndReportsTheFullLength) {
    recomp_moderation_load(dir.c_str());
    // An ignored id does not belong in the list, so the length is 0 until someone is blocked.
    recomp_moderation_set("ig", "", 1);
    EXPECT_EQ(recomp_moderation_blocked_list(nullptr, 0), 0);
    recomp_moderation_set("ab", "", 2);
    recomp_moderation_set("cde", "", 2);
    struct Case {
        size_t size;
        const char* text;
    } cases[] = {{7, "ab;cde"}, {32, "ab;cde"}, {6, "ab"}, {3, "ab"}, {2, ""}, {1, ""}};
    for (const Case& c : cases) {
        char out[32];
        // The filler makes a missing terminator show up in the string comparison.
        std::memset(out, 'X', sizeof(out));
        EXPECT_EQ(recomp_moderation_blocked_list(out, c.size), 6) << c.size;
        EXPECT_STREQ(out, c.text) << c.size;
    }
    EXPECT_EQ(recomp_moderation_blocked_list(nullptr, 0), 6);
}

TEST_F(ModerationTest, InjectionAttemptsAreRefusedOrDefused) {
    recomp_moderation_load(dir.c_str());
    // These characters have a meaning in the file or would split a line, so an id containing one
    // is refused outright rather than altered.
    const char* bad_ids[] = {"",   "a b", "a\tb", "a=b",  "a;b",   "[blocked]",
                             "a]", "#a",  "a\rb", "a\nb", "a\x7f", "x\n[blocked]\nvictim"};
    for (const char* id : bad_ids) recomp_moderation_set(id, "label", 1);
    recomp_moderation_set(std::string(40, 'i').c_str(), "label", 1);
    recomp_moderation_set(nullptr, "label", 1);
    EXPECT_EQ(recomp_moderation_count(), 0);

    // A label is cleaned instead of refused: each control character becomes a space, so the text
    // stays on one line and cannot start a section or a row. The last one leaves a trailing space
    // in the file, which loading trims away.
    recomp_moderation_set("peer", "Eve\n[blocked]\nvictim = x\r%s%n\x01", 1);
    recomp_moderation_load(dir.c_str());
    std::vector<Row> want = {{"peer", "Eve [blocked] victim = x %s%n", 1}};
    EXPECT_EQ(rows(), want);
    EXPECT_EQ(recomp_moderation_level("victim"), 0);
    EXPECT_EQ(read_text(file), kHeader + "\n[ignored]\npeer = Eve [blocked] victim = x %s%n \n");
}

TEST_F(ModerationTest, FailedSaveKeepsTheChangeInMemory) {
    // The folder does not exist and saving does not create it, so the write fails while the table
    // keeps the new row.
    fs::path missing = dir / "no" / "such";
    recomp_moderation_load(missing.c_str());
    recomp_moderation_set("a", "A", 1);
    EXPECT_EQ(recomp_moderation_level("a"), 1);
    EXPECT_EQ(recomp_moderation_save(), -1);
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ModerationTest, UnreadableFileIsNeverOverwritten) {
    // After a load that failed on an existing file, saving has to refuse, or a nearly empty table
    // would replace entries that were never read.
    fs::create_directory(file);  // a folder in place of the file
    recomp_moderation_load(dir.c_str());
    EXPECT_EQ(recomp_moderation_count(), 0);
    recomp_moderation_set("a", "A", 1);
    EXPECT_EQ(recomp_moderation_save(), -1);
    EXPECT_TRUE(fs::is_directory(file));

    if (geteuid() == 0) return;  // root reads any file
    fs::remove(file);
    write_text(file, "[ignored]\nkeep = me\n");
    // Only the file loses its permissions. Its folder stays writable, so replacing the file would
    // still be possible and the refusal has to come from the code itself.
    chmod(file.c_str(), 0);
    recomp_moderation_load(dir.c_str());
    recomp_moderation_set("a", "A", 2);
    // Makes the file readable again for the comparison below.
    chmod(file.c_str(), 0600);
    EXPECT_EQ(read_text(file), "[ignored]\nkeep = me\n");
}

}  // namespace
