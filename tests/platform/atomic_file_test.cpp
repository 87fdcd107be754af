// The shared atomic writer: what stands at scratch names is never touched, modes survive a
// replace, non-regular targets are refused, every failure leaves the old file and no scratch
// file, and writers of one file in several processes never fail each other.
#include "platform/atomic_file.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fixture/planted_files.h"
#include "fixture/test_folder.h"

namespace fs = std::filesystem;
using pelmarine::platform::FileAccess;
using pelmarine::platform::replace_file;
using pelmarine::platform::ReplaceOptions;
using pelmarine::platform::ReplaceResult;
using pelmarine::platform::ReplaceStep;
using pelmarine::platform::write_file_atomic;
using pelmarine::test::read_text;
using pelmarine::test::write_text;

namespace {

// Lists one level of the folder by bare name. Tests compare the whole set, so a leftover scratch
// file shows up whatever it is called.
std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, the same as a file with no permissions.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A file that is a mount point cannot be unlinked, so TearDown detaches the mount before it
// removes the folder. mounted_ stays empty unless a test has really mounted something.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = pelmarine::test::fresh_test_folder("pelmarine_atomic"); }
    void TearDown() override {
        if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string mounted_;
};

}  // namespace

TEST_F(AtomicFileTest, WhatStandsAtAScratchNameIsLeftAloneAndTheFileIsWritten) {
    using namespace pelmarine::test;
    for (const Planted kind : kPlantedKinds) {
        for (const bool exists : {true, false}) {
            SCOPED_TRACE(std::string(planted_name(kind)) + (exists ? ", file exists" : ", new file"));
            const fs::path folder = dir_ / "f";
            // Each round starts from an empty folder, so nothing planted for the previous kind can
            // affect this one.
            fs::remove_all(folder);
            fs::create_directories(folder);
            const fs::path outside = dir_ / "outside";
            const fs::path target = folder / "game.sav";
            if (exists) write_text(target, "old");
            std::string error;
            EXPECT_EQ(write_past_planted(kind, target, outside,
                                         [&] { return write_file_atomic(target.string(), "new data", &error); }),
                      "")
                << error;
            EXPECT_EQ(read_text(target), "new data");
            // symlink_status does not follow links, so a link that ended up in the target's place
            // fails here even if it leads to a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        }
    }
}

// An existing file's mode wins over the umask: 0664 stays 0664 under 077. A new shared file gets
// 0666 less the umask, so 027 gives 0640. Secret access gives 0600 even where the old file was
// 0644. The 0444 case works because a rename needs write permission on the folder, not on the file
// it replaces.
TEST_F(AtomicFileTest, ReplacedFilesKeepTheirModeAndNewFilesGetTheDefault) {
    struct Case {
        const char* name;
        int old_mode;  // -1: no file yet
        mode_t umask_value;
        FileAccess access;
        mode_t expected;
    };
    const Case cases[] = {
        {"0600 settings file", 0600, 022, FileAccess::shared, 0600},
        {"read-only file", 0444, 022, FileAccess::shared, 0444},
        {"group-writable file", 0664, 077, FileAccess::shared, 0664},
        {"new file", -1, 022, FileAccess::shared, 0644},
        {"new file under a strict umask", -1, 027, FileAccess::shared, 0640},
        {"new secret", -1, 022, FileAccess::secret, 0600},
        {"secret once written 0644", 0644, 022, FileAccess::secret, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir_ / (std::string(c.name) + ".ini");
        if (c.old_mode >= 0) {
            write_text(target, "old");
            // chmod is not subject to the umask, so the old mode is exact whatever umask the test
            // program was started with.
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.old_mode)), 0);
        }
        // The umask belongs to the whole process. It is put back before the assertion below, which
        // could otherwise leave the test early and pass the changed umask on to later tests.
        const mode_t saved = ::umask(c.umask_value);
        std::string error;
        const bool ok = write_file_atomic(target.string(), "new", &error, c.access);
        ::umask(saved);
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(read_text(target), "new");
        EXPECT_EQ(mode_of(target), c.expected) << std::oct << mode_of(target);
    }
}

TEST_F(AtomicFileTest, TargetThatIsNotARegularFileIsRefusedAndLeftAlone) {
    const fs::path folder_target = dir_ / "folder.sav";
    fs::create_directories(folder_target / "keep");
    const fs::path fifo_target = dir_ / "fifo.sav";
    ASSERT_EQ(::mkfifo(fifo_target.c_str(), 0644), 0);
    const fs::path link_to_folder = dir_ / "link.sav";
    fs::create_symlink(folder_target, link_to_folder);
    const std::set<std::string> before = entries(dir_);

    // The link is refused because it leads to a folder. Both entry points are tried: replace_file
    // names the failed step, and write_file_atomic turns the same refusal into text with the path
    // that write_target gives.
    for (const fs::path& p : {folder_target, fifo_target, link_to_folder}) {
        SCOPED_TRACE(p.string());
        const ReplaceResult r = replace_file(p.string(), "data", 4, false);
        EXPECT_EQ(r.failed, ReplaceStep::target);
        std::string error;
        EXPECT_FALSE(write_file_atomic(p.string(), "data", &error));
        EXPECT_EQ(error, pelmarine::platform::write_target(p.string()) + ": not a regular file");
    }
    EXPECT_EQ(entries(dir_), before);
    EXPECT_TRUE(fs::is_directory(folder_target / "keep"));
    EXPECT_TRUE(fs::is_fifo(fifo_target));
    EXPECT_TRUE(fs::is_symlink(link_to_folder));
}

TEST_F(AtomicFileTest, EveryFailedStepLeavesTheOldFileAndNoScratchFile) {
    const std::string old = "old contents";
    // 8192 bytes are well over the 1000-byte limit set below, so the write has to fail before the
    // data is complete.
    const std::string data(8192, '\x5A');

    // Open: the folder is missing.
    {
        const ReplaceResult r = replace_file((dir_ / "missing" / "game.sav").string(), data.data(), data.size(), true);
        EXPECT_EQ(r.failed, ReplaceStep::open);
        EXPECT_EQ(r.error_number, ENOENT);
        EXPECT_FALSE(fs::exists(dir_ / "missing"));
    }
    // Write: a file size limit stops the write part-way.
    {
        const fs::path target = dir_ / "limited.sav";
        write_text(target, old);
        // By default SIGXFSZ ends the process when a write passes the size limit. Ignoring it lets
        // the write return EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        const rlim_t saved = lim.rlim_cur;
        // Only the soft limit is lowered, so the process may raise it again without privileges.
        // That happens before the checks, because the limit would also apply to other files this
        // process writes.
        lim.rlim_cur = 1000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
        const ReplaceResult r = replace_file(target.string(), data.data(), data.size(), true);
        lim.rlim_cur = saved;
        ::setrlimit(RLIMIT_FSIZE, &lim);
        std::signal(SIGXFSZ, SIG_DFL);
        EXPECT_EQ(r.failed, ReplaceStep::write);
        EXPECT_EQ(r.error_number, EFBIG);
        EXPECT_EQ(read_text(target), old);
        EXPECT_FALSE(fs::exists(r.tmp));
        EXPECT_EQ(entries(dir_), std::set<std::string>{"limited.sav"});
        fs::remove(target);
    }
    // Rename: a file mounted over the target cannot be replaced. The scratch file stays only when
    // the caller asks to keep it.
    const fs::path target = dir_ / "mounted.sav";
    const fs::path source = dir_ / "source";
    write_text(target, old);
    write_text(source, old);
    // Renaming onto a mount point fails, which gives a rename error after the open and write have
    // succeeded. Mounting needs privileges, so without them the test is skipped from here on.
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here; the rename failure is not tried";
    }
    mounted_ = target.string();
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "scratch kept" : "scratch removed");
        const ReplaceResult r =
            replace_file(target.string(), data.data(), data.size(), ReplaceOptions{FileAccess::shared, keep});
        EXPECT_EQ(r.failed, ReplaceStep::rename);
        EXPECT_EQ(read_text(target), old);
        EXPECT_EQ(fs::exists(r.tmp), keep);
        if (keep) {
            EXPECT_EQ(read_text(r.tmp), data);
            // Removing the kept file lets the same folder listing hold for both rounds.
            fs::remove(r.tmp);
        }
        // The extra parentheses stop the macro from taking the comma inside the braces as an
        // argument separator.
        EXPECT_EQ(entries(dir_), (std::set<std::string>{"mounted.sav", "source"}));
    }
}

// Several processes replacing one file at once (four sessions on one save, say): every write
// succeeds and the file is always one writer's whole contents.
TEST_F(AtomicFileTest, WritersInSeveralProcessesNeverFailEachOther) {
    const fs::path target = dir_ / "shared.sav";
    constexpr int kWriters = 4;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child counts failures and reports them through its exit status, since test
        // assertions made in it would not reach the parent. It leaves by _exit so that it never
        // runs TearDown, which would delete the folder under the other writers.
        if (pid == 0) {
            // Each writer fills its data with one letter, A to D, so a mix of two writers'
            // contents can be recognised.
            const std::string mine(32768, static_cast<char>('A' + w));
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
            int failures = 0;
            while (std::chrono::steady_clock::now() < end) {
                std::string error;
                if (!write_file_atomic(target.string(), mine, &error)) ++failures;
                const std::string now = read_text(target);
                // The file may hold another writer's letter by now, so it is compared with its own
                // first character, not with mine. The size test comes first and keeps now[0] from
                // being read when the file is empty.
                if (now.size() != mine.size() || now != std::string(now.size(), now[0])) ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WIFEXITED comes first because a child killed by a signal has no exit status to read.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer saw a failed or torn write";
    }
    EXPECT_EQ(entries(dir_), std::set<std::string>{"shared.sav"});
}

// What writers killed in the middle of a write left is removed; a scratch file of a process that
// still runs (this one, or another) and every other name beside the file stay as they are.
TEST_F(AtomicFileTest, OnlyScratchFilesOfEndedWritersAreRemoved) {
    const fs::path target = dir_ / "game.sav";
    write_text(target, "old");
    pid_t gone = 0;
    const std::string stale = pelmarine::test::scratch_of_a_killed_writer(target.string(), &gone);
    const std::string stale_too = pelmarine::test::scratch_of_a_killed_writer(target.string());
    ASSERT_FALSE(stale.empty());
    ASSERT_FALSE(stale_too.empty());
    std::string mine;
    // This scratch file belongs to the running test process, so it must survive although its
    // descriptor is closed.
    const int fd = pelmarine::platform::create_scratch_file(target.string(), 0600, &mine);
    ASSERT_GE(fd, 0);
    ::close(fd);

    const std::string scratch = "game.sav.tmp.", g = std::to_string(gone);
    // A scratch name is the target's name, ".tmp.", a process number, a dot and a counter. Most of
    // these break that form: no counter, a counter with other characters, or a process number that
    // is zero, negative or too large. The last two names belong to other targets, the final one to
    // a file that is itself named like a scratch file.
    const std::vector<std::string> kept_files = {
        scratch + std::to_string(::getppid()) + ".0",  // a process that runs
        "game.sav.tmp",
        scratch + g,
        scratch + g + ".1.so",
        scratch + g + ".x",
        scratch + g + ".",
        scratch + "0.3",
        scratch + "-5.3",
        scratch + "99999999999.3",
        "other.sav.tmp." + g + ".0",
        "game.sav.tmp." + g + ".0.tmp." + g + ".0",
    };
    for (const std::string& name : kept_files) write_text(dir_ / name, name);
    const fs::path outside = dir_.string() + "_outside";
    fs::create_directories(outside);
    write_text(outside / "kept", "kept");
    // This link, the FIFO and the folder below have well-formed scratch names of an ended process,
    // but they are not regular files and must stay.
    fs::create_symlink(outside / "kept", dir_ / (scratch + g + ".4000000050"));
    ASSERT_EQ(::mkfifo((dir_ / (scratch + g + ".4000000051")).c_str(), 0600), 0) << std::strerror(errno);
    fs::create_directories(dir_ / (scratch + g + ".4000000052"));
    // The listing is taken after everything is planted, and then the two stale names are taken
    // out. What remains, including this process's own scratch file, must still be there
    // afterwards.
    std::set<std::string> expected = entries(dir_);
    expected.erase(fs::path(stale).filename().string());
    expected.erase(fs::path(stale_too).filename().string());

    EXPECT_EQ(pelmarine::platform::remove_stale_scratch_files(target.string()), 2u);
    EXPECT_EQ(entries(dir_), expected);
    // Each kept file contains its own name, so an overwritten or swapped file is noticed as well
    // as a missing one.
    for (const std::string& name : kept_files) EXPECT_EQ(read_text(dir_ / name), name);
    EXPECT_EQ(read_text(outside / "kept"), "kept");
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(pelmarine::platform::remove_stale_scratch_files((dir_ / "missing" / "x.sav").string()), 0u);
    // This folder lies beside dir_, not in it, so TearDown does not remove it.
    fs::remove_all(outside);
}
