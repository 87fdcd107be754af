/*
 * Checks how the save chip's type and size are chosen, how a save file is loaded into the chip at
 * start, and how a changed chip gets back to disk. A chip write marks the save dirty, a successful
 * flush writes the file and clears the mark, and a failed flush leaves it set so a later one tries
 * again. The flush tests share a fixture whose chip is already changed, and compare the file with
 * a copy of the chip's bytes. Some cases change process-wide state such as the umask, the file
 * size limit or mounts, and must undo it before the next case.
 */
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fixture/planted_files.h"
#include "fixture/test_folder.h"
#include "gba/cart/save.h"
#include "gba/cart/header.h"
#include "session/args.h"
#include "session/bytes_read.h"
#include "session/save_config.h"
#include "session/save_file.h"

using namespace pelmarine;
namespace fs = std::filesystem;
using gba::SaveType;

// The type comes from the environment first, then the configured value, then detection. Passing
// rows compare type, size and source; failing rows compare only the error text.
TEST(SaveConfiguration, SourcesSizesAndMessages) {
    struct Case {
        const char* name;
        SaveType detected;
        std::optional<SaveType> configured;
        uint64_t size;
        const char* env;
        bool ok;
        SaveType type;
        uint64_t out_size;
        SaveTypeSource source;
        const char* error;
    };
    // A size of 0 asks for the chip's usual size, so EEPROM with 0 becomes 8192 while an explicit
    // 512 is kept. A null env means the variable is unset, but an empty string counts as set and
    // is refused even though SRAM was detected.
    const Case cases[] = {
        {"environment beats the file", SaveType::sram, SaveType::sram, 0, "FLASH1M", true, SaveType::flash1m, 131072,
         SaveTypeSource::environment, ""},
        {"empty environment value",
         SaveType::sram,
         std::nullopt,
         0,
         "",
         false,
         {},
         0,
         {},
         "unknown PELMARINE_SAVE_TYPE=\"\" (expected sram|eeprom|flash512|flash1m)"},
        {"file beats detection", SaveType::sram, SaveType::eeprom, 0, nullptr, true, SaveType::eeprom, 8192,
         SaveTypeSource::game_config, ""},
        {"small EEPROM", SaveType::unknown, SaveType::eeprom, 512, nullptr, true, SaveType::eeprom, 512,
         SaveTypeSource::game_config, ""},
        {"EEPROM of 4096",
         SaveType::unknown,
         SaveType::eeprom,
         4096,
         nullptr,
         false,
         {},
         0,
         {},
         "save size 4096 is incompatible with EEPROM (expected 512 or 8192)"},
        {"nothing at all", SaveType::unknown, std::nullopt, 0, nullptr, true, SaveType::unknown, 0,
         SaveTypeSource::rom_signature, ""},
        {"size without a chip",
         SaveType::unknown,
         std::nullopt,
         32768,
         nullptr,
         false,
         {},
         0,
         {},
         "save size 32768 is incompatible with unknown (expected 0)"},
        {"detected flash", SaveType::flash512, std::nullopt, 0, nullptr, true, SaveType::flash512, 65536,
         SaveTypeSource::rom_signature, ""},
        {"flash of the wrong size",
         SaveType::flash512,
         std::nullopt,
         131072,
         nullptr,
         false,
         {},
         0,
         {},
         "save size 131072 is incompatible with Flash 64KB (512 Kbit) (expected 65536)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveConfiguration out{};
        std::string error;
        // A wrong result stops the test here, so the values of a failed call are not compared as
        // if they were valid.
        ASSERT_EQ(resolve_save_configuration(c.detected, c.configured, c.size, c.env, &out, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(out.type, c.type);
            EXPECT_EQ(out.size, c.out_size);
            EXPECT_EQ(out.source, c.source);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    std::string error;
    // The input itself is valid, so the null output pointer is the one reason for failure.
    EXPECT_FALSE(resolve_save_configuration(SaveType::sram, std::nullopt, 0, nullptr, nullptr, &error));
    EXPECT_EQ(error, "save configuration output is null");

    SaveType t = SaveType::unknown;
    // Upper case is accepted. A bare "flash" is not, since it does not say which of the two flash
    // sizes is meant.
    EXPECT_TRUE(parse_save_type("SRAM", &t));
    EXPECT_EQ(t, SaveType::sram);
    EXPECT_FALSE(parse_save_type("flash", &t));
    EXPECT_FALSE(parse_save_type("", &t));
    EXPECT_FALSE(parse_save_type("sram", nullptr));
    // The value is still the one from the first call, so the refused names did not write to the
    // output.
    EXPECT_EQ(t, SaveType::sram);
    EXPECT_STREQ(save_type_source_name(static_cast<SaveTypeSource>(7)), "unknown");
    // With no path given, the save takes the ROM's path with its extension swapped; a given path
    // is used unchanged.
    EXPECT_EQ(effective_save_path("", "roms/game.gba"), "roms/game.sav");
    EXPECT_EQ(effective_save_path("my.sav", "roms/game.gba"), "my.sav");
}

class SaveFileTest : public ::testing::Test {
protected:
    // A type set in the shell would outrank the one a test chooses, so the variable is cleared
    // before each test.
    void SetUp() override {
        ::unsetenv("PELMARINE_SAVE_TYPE");
        dir_ = pelmarine::test::fresh_test_folder("pelmarine_savefile");
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const fs::path& p, size_t n, uint8_t value) {
        // Only the first byte of a large file holds the value. The rest is a hole that reads as
        // zeros, so a 3 GB file takes almost no disk space.
        if (n > (1u << 20)) {  // large files are sparse
            // The temporary stream closes at the end of this statement, so the byte is in the file
            // before the resize.
            std::ofstream(p, std::ios::binary).put(static_cast<char>(value));
            fs::resize_file(p, n);
            return;
        }
        std::ofstream(p, std::ios::binary) << std::string(n, static_cast<char>(value));
    }
    fs::path dir_;
};

TEST_F(SaveFileTest, LoadingAtStart) {
    struct Case {
        const char* name;
        SaveType type;
        size_t file_size;  // 0: no file
        bool folder;       // the save path names a folder
        bool ok;
        // A printf format whose %s becomes the save path. An empty text means the load has to stay
        // silent, as it does when there is no file.
        const char* message;
    };
    // The flash and EEPROM rows go one byte over the chip: 65537 against 65536, and 8193 against
    // 8192. A file that is too short is accepted.
    const Case cases[] = {
        {"short SRAM image", SaveType::sram, 16, false, true, "save_loaded path=\"%s\" size=16/32768\n"},
        {"no file", SaveType::sram, 0, false, true, ""},
        {"flash too large", SaveType::flash512, 65537, false, false,
         "[pelmarine:runtime] save file too large: %s (65537 bytes, flash is 65536 bytes)\n"},
        {"EEPROM too large", SaveType::eeprom, 8193, false, false,
         "[pelmarine:runtime] save file too large: %s (8193 bytes, EEPROM is 8192 bytes)\n"},
        {"a folder", SaveType::sram, 0, true, false, "[pelmarine:runtime] could not open %s\n"},
        // Sparse: refused on its size alone, without 3 GB of memory.
        {"3 GB", SaveType::sram, 3ull << 30, false, false,
         "[pelmarine:runtime] save file too large: %s (3221225472 bytes, SRAM is 32768 bytes)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path sav = dir_ / (std::string(c.name) + ".sav");
        if (c.file_size) write(sav, c.file_size, 0x11);
        // The folder row has a file size of 0, so no file has been written at this path and the
        // folder can take its name.
        if (c.folder) fs::create_directories(sav);
        gba::GbaSave save;
        gba::RomHeader header;
        header.save_type = c.type;
        Args args;
        args.save_path = sav.string();
        SaveConfiguration config{};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // The counter is a running total, so the difference belongs to this load alone. Staying
        // under 1 MiB shows that the 3 GB file was refused without reading it through.
        const uint64_t read_before = bytes_read_so_far();
        EXPECT_EQ(load_save_at_start(save, header, args, "", &config), c.ok);
        EXPECT_LT(bytes_read_so_far() - read_before, 1u << 20);
        // Both streams are joined so that one expected text covers a row whichever stream it
        // prints on, and extra output on either one fails it.
        const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        char expect[512];
        std::snprintf(expect, sizeof expect, c.message, sav.c_str());
        EXPECT_EQ(printed, expect);
        // Only the 16-byte SRAM row gets here. Its bytes fill offsets 0 to 15, and the chip from
        // offset 16 on reads 0xFF, the erased value. Loading must not mark the chip dirty, or the
        // next flush would rewrite an unchanged save.
        if (c.ok && c.file_size) {
            const std::vector<uint8_t> bytes = save.sram_bytes();
            ASSERT_EQ(bytes.size(), 32768u);
            EXPECT_EQ(bytes[15], 0x11);
            EXPECT_EQ(bytes[16], 0xFF);
            EXPECT_FALSE(save.dirty);
        }
    }
}

// An EEPROM with no configured size waits for the game's first request; a configured size holds.
TEST_F(SaveFileTest, EepromSizeComesFromTheGameUnlessConfigured) {
    // With no configured size the first request settles it at 512. A configured 8192 stays,
    // although the same request would suggest the small chip.
    struct Case {
        uint64_t configured_size;
        bool waits;
        uint64_t size_after_request;
    } cases[] = {{0, true, 512}, {512, false, 512}, {8192, false, 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured_size);
        gba::GbaSave save;
        gba::RomHeader header;
        header.save_type = SaveType::eeprom;
        Args args;
        args.save_size = c.configured_size;
        // No file exists at this path, so the size cannot have come from a file's length.
        args.save_path = (dir_ / "none.sav").string();
        SaveConfiguration config{};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(load_save_at_start(save, header, args, "", &config));
        // Nine bits are two command bits, six address bits and a stop bit. Six address bits reach
        // 64 blocks of 8 bytes, which gives the 512 expected when no size is configured.
        save.eeprom_request_stream(9);  // a read request with 6 address bits
        ::testing::internal::GetCapturedStdout();
        const std::string said = ::testing::internal::GetCapturedStderr();
        // The capture spans both the load and the request, so the notice may come from either.
        // Rows with a configured size must print nothing on standard error.
        EXPECT_EQ(said.empty(), !c.waits) << said;
        EXPECT_EQ(save.eeprom_size, c.size_after_request);
    }
}

TEST_F(SaveFileTest, FlushWritesOnlyChangesAndKeepsTheOldFileOnFailure) {
    gba::GbaSave save;
    save.configure_sram(32768);
    // The folder "sub" does not exist yet, so the first real flush has to create it.
    const fs::path sav = dir_ / "sub" / "game.sav";
    std::string error;

    // Unchanged chip: nothing written.
    EXPECT_TRUE(flush_save(save, sav.string(), false, &error));
    EXPECT_FALSE(fs::exists(sav));

    save.sram_write(3, 0x5A);
    ASSERT_TRUE(save.dirty);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(flush_save(save, sav.string(), false, &error));
    EXPECT_TRUE(flush_save(save, sav.string(), false, &error));  // nothing changed since
    // Two flushes ran but one line is expected: the first cleared the dirty mark, so the second
    // succeeded without writing or printing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "save_flushed path=\"" + sav.string() + "\" size=32768\n");
    ASSERT_EQ(fs::file_size(sav), 32768u);
    EXPECT_FALSE(fs::exists(sav.string() + ".tmp"));

    // The folder cannot be created.
    save.sram_write(4, 0x5B);
    ::testing::internal::CaptureStderr();
    // /dev/null is a device and not a folder, so nothing can be created below it, even by root.
    EXPECT_FALSE(flush_save(save, "/dev/null/saves/game.sav", true, &error));
    // Only the start is compared, since the system's own error text follows it.
    EXPECT_EQ(error.rfind("could not create save directory /dev/null/saves: ", 0), 0u) << error;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[pelmarine:runtime] " + error + "\n");
    EXPECT_TRUE(save.dirty);

    // A folder stands where the save goes: it is not replaced, nothing is written beside it, and
    // the flush reports failure.
    const fs::path blocked = dir_ / "blocked.sav";
    // The inner folder shows afterwards whether the blocking folder was kept with its contents.
    fs::create_directories(blocked / "keep");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(flush_save(save, blocked.string(), true, &error));
    EXPECT_EQ(error, "could not open save file for write " + blocked.string() + ": not a regular file");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[pelmarine:runtime] " + error + "\n");
    EXPECT_TRUE(fs::is_directory(blocked / "keep"));
    // A scratch file left beside the blocked save would make this count three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // sub, blocked.sav
    EXPECT_TRUE(save.dirty);

    // The old file is still the one written before.
    std::ifstream in(sav, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Offset 3 was written before the successful flush. Offset 4 was changed after it, and the
    // later flushes failed on other paths, so this file still has 0xFF there.
    EXPECT_EQ(static_cast<uint8_t>(old[3]), 0x5A);
    EXPECT_EQ(static_cast<uint8_t>(old[4]), 0xFF);
}

namespace {

using pelmarine::test::read_text;

// A changed SRAM chip, and small file systems mounted where a case needs one.
class SaveFlushTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = pelmarine::test::fresh_test_folder("pelmarine_save");
        save_.configure_sram(32768);
        save_.sram_write(5, 0x42);  // a changed chip: the flush writes
        // This copy is what a finished save must equal byte for byte. The tests below only set the
        // dirty mark again; one that wrote to the chip would have to renew the copy.
        image_ = std::string(reinterpret_cast<const char*>(save_.sram_bytes().data()), 32768);
    }
    void TearDown() override {
        // A mount point cannot be removed, so the unmount comes before the folder is deleted.
        // Detaching works even if something still holds a file open there.
        if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
        fs::remove_all(dir_);
    }
    // A small tmpfs at dir; false when this process may not mount.
    bool mount_tmpfs(const fs::path& dir, const char* options) {
        fs::create_directories(dir);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0) return false;
        // Recorded only once the mount has succeeded, so that TearDown does not try to detach a
        // folder that was never mounted.
        mounted_ = dir.string();
        return true;
    }
    fs::path dir_;
    std::string mounted_;
    gba::GbaSave save_;
    std::string image_;
};

}  // namespace

TEST_F(SaveFlushTest, SaveReachedThroughALinkIsWrittenAtTheLinksTarget) {
    struct Case {
        const char* link_target;  // relative to the link's folder
        bool target_exists;
    };
    // The second target resolves to "elsewhere/new/real.sav" beside the game folder. Neither it
    // nor its folder exists, so the flush has to follow a dangling link and create the folder.
    const Case cases[] = {{"cloud/real.sav", true}, {"../elsewhere/new/real.sav", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link_target);
        const fs::path folder = dir_ / "game";
        fs::remove_all(dir_ / "game");
        fs::remove_all(dir_ / "elsewhere");
        fs::create_directories(folder);
        // This works on the text of the path alone, so it also resolves a target that does not
        // exist yet.
        const fs::path target = (folder / c.link_target).lexically_normal();
        if (c.target_exists) {
            fs::create_directories(target.parent_path());
            std::ofstream(target, std::ios::binary) << "old";
        }
        const fs::path link = folder / "game.sav";
        fs::create_symlink(c.link_target, link);
        // The flush of the previous case cleared the mark; without setting it again this case
        // would write nothing.
        save_.dirty = 1;

        std::string error;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(flush_save(save_, link.string(), false, &error)) << error;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "save_flushed path=\"" + link.string() + "\" size=32768\n");
        // Renaming a scratch file onto the link's own path would turn the link into a regular
        // file, which these two checks would catch.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), c.link_target);
        EXPECT_EQ(read_text(target), image_);
        EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
        // Looks at the entry itself, so a dangling link left at that name would be found too.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link.string() + ".tmp")));
    }
}

TEST_F(SaveFlushTest, FailedWriteKeepsTheOldSaveAndLeavesNoPartialFile) {
    const std::string old(32768, '\x11');
    auto write_old = [&](const fs::path& sav) {
        return static_cast<bool>(std::ofstream(sav, std::ios::binary) << old);
    };
    struct Case {
        const char* name;
        // The old save must be in place before the restriction takes effect, or preparing the case
        // would fail in the same way as the flush.
        std::function<bool(const fs::path& sav)> prepare;  // false: the case cannot be set up here
        const char* failure;                               // the message's start
        const char* reason;                                // the system's error text at its end
    };
    // The 48k disk holds the old 32768 bytes and has 16384 left, so a second copy runs out of room
    // part-way. The read-only disk fails earlier, when the scratch file is opened, which is why
    // its message differs.
    const Case cases[] = {
        // A file size limit stops the write part-way: a real partial ".tmp".
        {"size limit",
         [&](const fs::path& sav) {
             // By default this signal ends the process. Ignored, it lets the write past the limit
             // return an error instead.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit lim{};
             ::getrlimit(RLIMIT_FSIZE, &lim);
             // Only the soft limit is lowered, because a process may raise that again up to the
             // hard limit without special rights.
             lim.rlim_cur = 1000;
             return write_old(sav) && ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
         },
         "could not write save file ", "File too large"},
        // Room for the old save but not for a second copy.
        {"full disk", [&](const fs::path& sav) { return mount_tmpfs(sav.parent_path(), "size=48k") && write_old(sav); },
         "could not write save file ", "No space left on device"},
        {"read-only disk",
         [&](const fs::path& sav) {
             return mount_tmpfs(sav.parent_path(), "size=64k") && write_old(sav) &&
                    ::mount(nullptr, sav.parent_path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
         },
         "could not open save file for write ", "Read-only file system"},
    };
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path sav = dir_ / c.name / "game.sav";
        fs::create_directories(sav.parent_path());
        // Mounting needs rights the process may lack. The case is noted and the others still run;
        // the skip is reported after the loop.
        if (!c.prepare(sav)) {
            skipped += std::string(" ") + c.name;
            continue;
        }
        save_.dirty = 1;
        std::string error;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const bool ok = flush_save(save_, sav.string(), false, &error);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        rlimit lim{};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        // The limit covers every file this process writes, so it is lifted before the checks and
        // before the next case writes its old save.
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &lim);
        std::signal(SIGXFSZ, SIG_DFL);

        EXPECT_FALSE(ok);
        // The scratch file's name is the save's with ".tmp.<pid>.<n>" appended.
        const std::string tmp_start = c.failure + sav.string() + ".tmp." + std::to_string(::getpid()) + ".";
        // The number after the process id is not fixed, so the text is checked from both ends and
        // the part between is left open.
        EXPECT_EQ(error.rfind(tmp_start, 0), 0u) << error;
        EXPECT_TRUE(error.ends_with(std::string(": ") + c.reason)) << error;
        EXPECT_EQ(err, "[pelmarine:runtime] " + error + "\n");
        EXPECT_EQ(out, "");
        // The one entry is the old save, so the partial scratch file has been removed.
        EXPECT_EQ(std::distance(fs::directory_iterator(sav.parent_path()), fs::directory_iterator()), 1);
        EXPECT_EQ(read_text(sav), old);
        EXPECT_EQ(save_.dirty, 1);  // the next flush tries again
        // The fixture remembers a single mount, so this one is released before the next case makes
        // its own. Clearing the path keeps TearDown from detaching it twice.
        if (!mounted_.empty()) {
            ::umount2(mounted_.c_str(), MNT_DETACH);
            mounted_.clear();
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << "cannot mount a small file system here:" << skipped;
}

// Whatever stands at "<save>.tmp" (a name a cartridge or BIOS may well carry) or at the names the
// writer takes next is left as it is, the save itself is written, and nothing waits on a FIFO.
TEST_F(SaveFlushTest, ThingsAtScratchNamesAreLeftAlone) {
    using namespace pelmarine::test;
    // Lies beside the game folder, so emptying that folder for each kind does not touch it.
    const fs::path outside = dir_ / "outside.bin";
    for (const Planted kind : kPlantedKinds) {
        SCOPED_TRACE(planted_name(kind));
        const fs::path folder = dir_ / "game";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path sav = folder / "game.sav";
        write_text(sav, "old save");
        save_.dirty = 1;
        std::string error;
        // The helper returns an empty text when all is well; otherwise the failed comparison
        // prints what it found.
        EXPECT_EQ(write_past_planted(kind, sav, outside, [&] { return flush_save(save_, sav.string(), true, &error); }),
                  "")
            << error;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both 32768-byte images.
        EXPECT_TRUE(read_text(sav) == image_) << "the save holds other bytes";
    }
}

// A replaced save keeps its mode (a player's 0600 save stays private, a 0444 one read-only); a new
// save is 0644 less the umask.
TEST_F(SaveFlushTest, SaveModeIsKept) {
    struct Case {
        int old_mode;  // -1: no save yet
        mode_t umask_value;
        mode_t expected;
    };
    // The 0444 row shows that a read-only save is still replaced. For a new save, 0644 less 022
    // stays 0644, while less 027 it becomes 0640.
    const Case cases[] = {{0600, 022, 0600}, {0444, 022, 0444}, {0640, 022, 0640}, {-1, 022, 0644}, {-1, 027, 0640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "old " << c.old_mode << ", umask " << c.umask_value);
        const fs::path sav = dir_ / "game.sav";
        // A file left by the previous row would pass its mode on to the rows that expect a new
        // save.
        fs::remove(sav);
        if (c.old_mode >= 0) {
            pelmarine::test::write_text(sav, "old");
            // Set after writing, because the mode at creation depends on the umask and a 0444 file
            // could not be opened for writing by an ordinary user.
            ASSERT_EQ(::chmod(sav.c_str(), static_cast<mode_t>(c.old_mode)), 0);
        }
        save_.dirty = 1;
        // The umask belongs to the whole process, so it is put back right after the flush, before
        // a failed ASSERT could leave the test.
        const mode_t saved_umask = ::umask(c.umask_value);
        std::string error;
        const bool ok = flush_save(save_, sav.string(), true, &error);
        ::umask(saved_umask);
        ASSERT_TRUE(ok) << error;
        struct stat st {};
        ASSERT_EQ(::stat(sav.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permission bits together with setuid,
        // setgid and sticky.
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
        EXPECT_TRUE(read_text(sav) == image_) << "the save holds other bytes";
    }
}

// The rename fails (a file is mounted over the save): the old save and the new scratch file both
// stay for the player to recover, the line says so, and the chip stays changed.
TEST_F(SaveFlushTest, FailedRenameKeepsBothFiles) {
    const fs::path sav = dir_ / "game.sav";
    const fs::path other = dir_ / "other";
    pelmarine::test::write_text(sav, "old save");
    pelmarine::test::write_text(other, "old save");
    // A path that is a mount point cannot be renamed over, while new files can still be created
    // beside it. So the scratch file is written in full and only the last step fails.
    if (::mount(other.c_str(), sav.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "cannot bind-mount here";
    mounted_ = sav.string();
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(flush_save(save_, sav.string(), true, &error));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[pelmarine:runtime] save rename failed: ", 0), 0u) << err;
    EXPECT_EQ(read_text(sav), "old save");
    std::vector<fs::path> scratch;
    for (const auto& e : fs::directory_iterator(dir_)) {
        if (e.path().filename().string().rfind("game.sav.tmp.", 0) == 0) scratch.push_back(e.path());
    }
    ASSERT_EQ(scratch.size(), 1u);
    // The scratch file holds the complete new image, so the player can recover the save from it by
    // hand.
    EXPECT_EQ(read_text(scratch[0]), image_);
    EXPECT_TRUE(save_.dirty);
}

TEST_F(SaveFlushTest, SavePathNamingAnImageIsRefused) {
    const fs::path rom = dir_ / "game.gba";
    const fs::path bios = dir_ / "bios.bin";
    std::ofstream(rom) << "rom";
    std::ofstream(bios) << "bios";
    // A hard link shares no path with the ROM and a symbolic link only points to it, so comparing
    // path texts would miss both. The check has to recognise the same file under another name.
    fs::create_hard_link(rom, dir_ / "hard.gba");
    fs::create_symlink(rom, dir_ / "link.sav");
    fs::create_directories(dir_ / "sub");
    struct Case {
        std::string save;
        const char* names;  // null: safe
        std::string image;
    };
    const Case cases[] = {
        {rom.string(), "cartridge", rom.string()},
        {(dir_ / "sub" / ".." / "game.gba").string(), "cartridge", rom.string()},
        {(dir_ / "hard.gba").string(), "cartridge", rom.string()},
        {(dir_ / "link.sav").string(), "cartridge", rom.string()},
        {bios.string(), "BIOS", bios.string()},
        {(dir_ / "game.sav").string(), nullptr, ""},
        {"", nullptr, ""},
    };
    // The message repeats the save path as it was given but names the image by its own path, so
    // the hard link row reports "hard.gba" as being "game.gba". A save that does not exist yet and
    // an empty path both pass without output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.save);
        testing::internal::CaptureStderr();
        const bool safe = save_path_is_safe(c.save, rom.string(), bios.string());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(safe, c.names == nullptr);
        if (c.names) {
            EXPECT_EQ(err, "[pelmarine:runtime] the save file " + c.save + " is the " + c.names + " image " + c.image +
                               "; choose another save path\n");
        } else {
            EXPECT_EQ(err, "");
        }
    }
}
