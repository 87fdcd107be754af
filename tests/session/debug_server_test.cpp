// End to end: the general runner as a headless debug session ("--tcp <port>") in a subprocess,
// driven over loopback the way tools drive it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture/debug_client.h"
#include "fixture/loopback.h"
#include "fixture/strict_json.h"
#include "fixture/test_folder.h"

// Launches the runner as a child process for each fixture test and talks to its debug port with
// one request line and one reply line at a time. SetUp prepares a private folder, picks a port and
// waits for the listening line in the child's stdout file; the test body then connects a Client
// and compares replies, and TearDown kills what still runs and removes the folder. The process id
// is the shared state: whoever reaps the child sets it back to -1. Derived fixtures change the
// program, cartridge or environment in their constructors, which run before SetUp. The port range
// test starts the runner without the fixture, since there it must refuse to start.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Needs to be an absolute path, like the cartridge below: the child changes its folder before the
// program is executed, so a relative path would be looked up in the test's folder.
const std::string kRunner = std::string(PELMARINE_BINARY_DIR) + "/pelmarine_run";
const std::string kScene = std::string(PELMARINE_GUEST_DIR) + "/debug_scene.gba";

using pelmarine::test::JsonValue;
using pelmarine::test::parse_json;
using pelmarine::test::read_text;

// Starts a program in dir with stdin from /dev/null and stdout and stderr into files there, with
// the given variables added to the environment; its process id, or -1.
pid_t spawn_in(const fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // The child carries out these actions in the order they are added, before the program starts.
    // The output files are opened ahead of the folder change, so a relative dir would still name
    // the right place.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // O_TRUNC empties the file for each start. Without it a second attempt could find the
    // listening line or the bind error of the attempt before.
    posix_spawn_file_actions_addopen(&fa, 1, (dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Makes dir the working folder of the child only. The relative names the tests use, such as
    // bios.bin or states/a.state, resolve there while the test process stays where it is.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    // posix_spawn wants arrays of non-const char pointers, so the strings are copied. The pointers
    // below point into these copies, which are complete before the first pointer is taken and live
    // until the spawn has returned.
    std::vector<std::string> argv_text = args, env_text = env;
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());  // first, so that they win
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    pid_t pid = -1;
    // Without a PATH search, so args needs at least one entry and the first has to be the
    // program's path. The function returns an error number instead of setting errno, and pid means
    // nothing unless that number is 0.
    const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return spawned == 0 ? pid : -1;
}

// Waits for a program to end; its exit status, or -1 after 20 seconds.
int wait_for_exit(pid_t& pid) {
    // 800 rounds of 25 ms make the 20 seconds; a child that has already ended is noticed in the
    // first round without sleeping.
    for (int i = 0; i < 800; ++i) {
        int status = 0;
        // With WNOHANG the call returns 0 while the child still runs, so only a child that has
        // really ended matches its pid.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The id is reaped here and the system may give it to another process. Clearing the
            // caller's variable keeps TearDown from signalling it.
            pid = -1;
            // Death by signal is mapped above the plain exit codes the tests expect: SIGKILL,
            // signal 9, gives 137 and cannot pass for 0 or 1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The caller's pid is left as it was, so a fixture can still kill the child in TearDown.
    return -1;
}

using Client = pelmarine::test::DebugClient;

// Picks a value out of a reply by text search, without parsing: a string comes back without its
// quotes, a number or boolean as written, a missing key as an empty string. It takes the first
// match and expects no space after the colon. In {"ok":true,"frame":3} the key frame is found at
// 11, its value starts at 19 and ends before the brace at 20, giving "3". The quotes in the search
// text keep frame from matching frames.
std::string member(const std::string& json, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const size_t at = json.find(k);
    if (at == std::string::npos) return "";
    size_t start = at + k.size(), end = start;
    // The increment steps over the opening quote before the search starts; otherwise the search
    // would find that same quote and the value would be empty.
    if (json[start] == '"') end = json.find('"', ++start);
    else end = json.find_first_of(",}", start);
    // If no end was found the length is huge, and substr cuts it to the rest of the text.
    return json.substr(start, end - start);
}

// Gives each test its own runner process, folder and port, so machine state and files written by
// one test are not seen by the next.
class DebugServerTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart, and the test name
        // separates tests within one process.
        dir_ = fs::temp_directory_path() / ("pelmarine_tcp_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that was cut off may have left a folder of the same name, since process
        // ids come round again.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Any 16 KiB image serves as the BIOS: the high-level BIOS calls stand in for it.
        std::ofstream(dir_ / "bios.bin", std::ios::binary) << std::string(16384, '\0');
        // A port another test took in the meantime: the server cannot bind; try another.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = pelmarine::test::pick_loopback_port();
            if (start()) return;
            // The child that failed to listen is collected before the next attempt, and pid_
            // returns to -1 so that TearDown has nothing stale to signal if all five attempts
            // fail.
            if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        // A fatal failure in SetUp makes GoogleTest skip the test body but still call TearDown, so
        // the folder goes away in this case too. The stderr text has to be read now for that
        // reason.
        FAIL() << "no listening line; stderr: " << read_text(dir_ / "stderr.txt");
    }
    void TearDown() override {
        // The guard matters: kill with -1 would signal every process this user may signal. After a
        // test that ended with quit, wait_exit has already set pid_ to -1.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // Comes after the wait, when the child can no longer create files in the folder.
        fs::remove_all(dir_);
    }

    // Starts the program; true once it listens.
    bool start() {
        std::vector<std::string> args = {runner_,    "--rom",      cart_,   "--bios",
                                         "bios.bin", "--bios-hle", "--tcp", std::to_string(port_)};
        pid_ = spawn_in(dir_, args, env_);
        if (pid_ < 0) return false;
        // The line end is part of the search text: it shows that the line is complete, and port
        // 1234 cannot match a line for 12345.
        const std::string listening = "native: tcp_debug_server listening on 127.0.0.1:" + std::to_string(port_) + "\n";
        // Waits at least 10 seconds in all, 400 rounds of 25 ms.
        for (int i = 0; i < 400; ++i) {
            if (read_text(dir_ / "stdout.txt").find(listening) != std::string::npos) return true;
            // A bind failure ends the wait at once, so SetUp can go on to another port instead of
            // using up the full time.
            if (read_text(dir_ / "stderr.txt").find("tcp_debug_server: bind") != std::string::npos) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Passes pid_ by reference: once the child has been reaped the member is -1 and TearDown
    // leaves it alone.
    int wait_exit() { return wait_for_exit(pid_); }

    // The runner's working folder. It holds bios.bin, the two output files and whatever the file
    // commands write.
    fs::path dir_;
    int port_ = 0;
    // Greater than 0 only while there is a child that still has to be reaped.
    pid_t pid_ = -1;
    // What a test fixture derived from this one may change before the program starts.
    std::string runner_ = kRunner;
    std::string cart_ = kScene;
    // Entries of the form NAME=value, placed ahead of the inherited environment.
    std::vector<std::string> env_;
};

// The requests build on one another: the frame numbers depend on the runs made earlier on this
// connection.
TEST_F(DebugServerTest, CommandsOverOneConnection) {
    Client c(port_);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
    EXPECT_EQ(c.ask(R"({"cmd":"ping"})"
                    "\r"),
              R"({"ok":true,"who":"pelmarine_native"})")
        << "CR LF ends a line too";
    EXPECT_EQ(c.ask(R"({"cmd":"no_such_thing"})"), R"({"ok":false,"error":"unknown command"})");
    EXPECT_EQ(c.ask(""), R"({"ok":false,"error":"unknown command"})");

    // A count of 0 is valid and runs nothing. The frame number 0 also shows that the guest has not
    // completed a frame before a client asks for one.
    EXPECT_EQ(c.ask(R"({"cmd":"run_frames","n":0})"), R"({"ok":true,"frames":0,"frame":0})");
    EXPECT_EQ(c.ask(R"({"cmd":"run_frames","n":1000001})"), R"({"ok":false,"error":"n too large"})");
    EXPECT_EQ(c.ask(R"({"cmd":"run_frames"})"), R"({"ok":false,"error":"missing n"})");
    const std::string ran = c.ask(R"({"cmd":"run_frames","n":3})");
    EXPECT_EQ(member(ran, "ok"), "true");
    EXPECT_EQ(member(ran, "frames"), "3");
    const std::string one_more = c.ask(R"({"cmd":"step"})");
    EXPECT_EQ(std::stoull(member(one_more, "frame")), std::stoull(member(ran, "frame")) + 1);

    const std::string shot = c.ask(R"({"cmd":"screenshot"})");
    EXPECT_EQ(member(shot, "w"), "240");
    EXPECT_EQ(member(shot, "h"), "160");
    // 240 by 160 pixels with 3 bytes each, two hex digits per byte: 230,400 characters.
    EXPECT_EQ(member(shot, "data").size(), 240u * 160 * 3 * 2);

    // These are the last 16 bytes of the 32 KiB of internal work RAM, which ends at 0x03008000.
    // 50364400 is 0x03007FF0 in decimal. One byte more, as asked for below, crosses the end and
    // has to be refused as a whole.
    const std::string tail = c.ask(R"({"cmd":"read_iwram","addr":"0x03007FF0","len":16})");
    EXPECT_EQ(member(tail, "base"), "50364400");
    EXPECT_EQ(member(tail, "data").size(), 32u);
    EXPECT_EQ(c.ask(R"({"cmd":"read_iwram","addr":"0x03007FF0","len":17})"), R"({"ok":false,"error":"out of range"})");
    // A small address counts as an offset into the region: 16 becomes 0x03000010, which is
    // 50331664.
    EXPECT_EQ(member(c.ask(R"({"cmd":"read_iwram","addr":16,"len":4})"), "base"), "50331664");
    EXPECT_EQ(c.ask(R"({"cmd":"read_iwram","addr":16})"), R"({"ok":false,"error":"missing addr/len"})");

    const std::string regs = c.ask(R"({"cmd":"registers"})");
    EXPECT_EQ(member(regs, "ok"), "true");
    // The cartridge is mapped from 0x08000000 up, so the program counter shows that the guest has
    // left the BIOS.
    EXPECT_GE(std::stoull(member(regs, "r15")), 0x08000000u);
    // The bytes come in memory order. 03 04 is the little-endian value 0x0403: mode 3 in the low
    // bits and bit 10, 0x0400, for BG2.
    EXPECT_EQ(member(c.ask(R"({"cmd":"read_io","addr":"0x04000000","len":2})"), "data"), "0304")
        << "DISPCNT mode 3, BG2";
}

TEST_F(DebugServerTest, TouchCommandsComeFirst) {
    Client c(port_);
    ASSERT_TRUE(c.connected());
    const std::string status = c.ask(R"({"cmd":"touch_status"})");
    // rfind with position 0 can match only at the start, so this is a prefix test; what follows
    // script_pending may vary.
    EXPECT_EQ(status.rfind(R"({"ok":true,"claims":0,"active_pointers":0,"script_pending":0,)", 0), 0u) << status;
    EXPECT_EQ(c.ask(R"({"cmd":"touch_down","pointer":3,"x":10,"y":20})"), R"({"ok":true})");
    const std::string events = c.ask(R"({"cmd":"touch_events","since":0})");
    EXPECT_EQ(member(events, "total"), "1");
    // The event reports four times the requested position: x 10 becomes 40.0 and y 20 becomes
    // 80.0.
    EXPECT_NE(events.find(R"("pointer":3,"phase":"down","source":"tcp","dx":40.0,"dy":80.0)"), std::string::npos)
        << events;
    EXPECT_EQ(c.ask(R"({"cmd":"touch_tap","x":1,"y":2})"), R"({"ok":true,"queued_steps":2})");
    // No frame has run since the tap, so both of its steps are still waiting. A frame in between
    // could use them up.
    EXPECT_EQ(member(c.ask(R"({"cmd":"touch_status"})"), "script_pending"), "2");
    EXPECT_EQ(c.ask(R"({"cmd":"touch_nothing"})"), R"({"ok":false,"error":"unknown touch command"})");
    // A malformed touch line is left to the server's own commands.
    EXPECT_EQ(c.ask(R"({"cmd":"touch_tap")"), R"({"ok":false,"error":"unknown command"})");
    EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
}

TEST_F(DebugServerTest, SaveStatesWithPathsAndRefusedPaths) {
    Client c(port_);
    ASSERT_TRUE(c.connected());
    c.ask(R"({"cmd":"run_frames","n":4})");
    // The folder does not exist yet: a save reports that and does not create it.
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"states/a.state"})"),
              R"({"ok":false,"error":"snapshot: cannot open for write: states/a.state"})");
    fs::create_directories(dir_ / "states");
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"states/a.state"})"), R"({"ok":true,"saved":"states/a.state"})");
    EXPECT_TRUE(fs::exists(dir_ / "states" / "a.state"));
    // Hash, counters and frame are taken with no run in between, so they describe the very moment
    // that was saved.
    const std::string at_save = c.ask(R"({"cmd":"state_hash"})");
    const std::string counters_at_save = c.ask(R"({"cmd":"counters"})");
    const std::string frame_at_save = member(c.ask(R"({"cmd":"frame"})"), "frame");
    c.ask(R"({"cmd":"run_frames","n":6})");
    const std::string later = c.ask(R"({"cmd":"state_hash"})");
    // Shows that six frames really change the memory. Without this the comparison after the load
    // would also pass if the load did nothing.
    EXPECT_NE(member(later, "iwram"), member(at_save, "iwram"));

    const std::string loaded = c.ask(R"({"cmd":"savestate_load","path":"states/a.state"})");
    EXPECT_EQ(member(loaded, "ok"), "true");
    EXPECT_EQ(member(loaded, "frame"), frame_at_save);
    const std::string back = c.ask(R"({"cmd":"state_hash"})");
    EXPECT_EQ(back, at_save) << "memory, the guest clock and the hash over both come back";
    const std::string counters_back = c.ask(R"({"cmd":"counters"})");
    for (const char* counter : {"steps", "cycles_elapsed", "sync_frames"})
        EXPECT_EQ(member(counters_back, counter), member(counters_at_save, counter)) << counter;
    // The same number of frames as before the load, so the result can be compared with the whole
    // reply in later. It holds only if the state contains everything that influences the run.
    c.ask(R"({"cmd":"run_frames","n":6})");
    const std::string again = c.ask(R"({"cmd":"state_hash"})");
    EXPECT_EQ(again, later) << "the same frames run again from the state";

    // An absolute path, one that climbs out at once, and one that enters a folder first and ends
    // one level above the working folder all the same.
    for (const char* refused : {R"("/tmp/x.state")", R"("../x.state")", R"("states/../../x.state")"}) {
        EXPECT_EQ(c.ask(std::string(R"({"cmd":"savestate_save","path":)") + refused + "}"),
                  R"({"ok":false,"error":"path not allowed"})")
            << refused;
        EXPECT_EQ(c.ask(std::string(R"({"cmd":"savestate_load","path":)") + refused + "}"),
                  R"({"ok":false,"error":"path not allowed"})")
            << refused;
    }
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_load"})"), R"({"ok":false,"error":"missing path"})");
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_load","path":"states/none.state"})"),
              R"({"ok":false,"error":"snapshot: cannot open for read: states/none.state"})");
    std::ofstream(dir_ / "states" / "bad.state") << "GBAS";
    // The raw string has its own delimiter because the message contains a closing parenthesis
    // followed by a quote, which would end a plain raw string.
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_load","path":"states/bad.state"})"),
              R"j({"ok":false,"error":"snapshot: version mismatch (file v0, runtime v2)"})j");
    // Compared with the state after the second run, the last one before the failed loads. A load
    // that wrote part of the file's contents into memory would show here.
    EXPECT_EQ(member(c.ask(R"({"cmd":"state_hash"})"), "iwram"), member(again, "iwram"))
        << "a refused load changes nothing";
}

TEST_F(DebugServerTest, RunningCoreParksForCommands) {
    Client c(port_);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
    // Machine reads run on the core thread between slices while it runs.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(member(c.ask(R"({"cmd":"registers"})"), "ok"), "true");
    // The reply has to say both that the run state is paused and that the core has come to a stop,
    // as the single step that follows works on a core at rest.
    const std::string paused = c.ask(R"({"cmd":"pause"})");
    EXPECT_EQ(member(paused, "run"), "paused");
    EXPECT_EQ(member(paused, "parked"), "true");
    const std::string step = c.ask(R"({"cmd":"step_inst"})");
    EXPECT_EQ(member(step, "ok"), "true");
    // member returns an empty text for a missing key, so this checks that the step reply carries
    // the registers.
    EXPECT_NE(member(step, "r14"), "");
    c.ask(R"({"cmd":"continue"})");
    EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"run.state"})"), R"({"ok":true,"saved":"run.state"})")
        << "a save parks a running core first";
    // The save does not resume the core; a client that wants it to run has to send continue again.
    EXPECT_EQ(member(c.ask(R"({"cmd":"run_status"})"), "run"), "paused");
}

TEST_F(DebugServerTest, HostileClientsDoNotEndTheServer) {
    {
        // A line longer than the cap: the fixed reply, then the connection closes.
        Client c(port_);
        ASSERT_TRUE(c.connected());
        // 262,144 bytes without a line end, then one more byte: the cap is passed before any line
        // is complete.
        c.send_raw(std::string(262144, 'x'));
        c.send_raw("y");
        EXPECT_EQ(c.line(), R"({"ok":false,"error":"line too long"})");
        EXPECT_TRUE(c.closed_by_server());
    }
    {
        // Thousands of malformed lines, each answered with one line.
        Client c(port_);
        ASSERT_TRUE(c.connected());
        // The fixed seed makes the batch the same on each run, so a failure can be repeated.
        std::mt19937 rng(7);
        std::string batch;
        const int kLines = 3000;
        for (int i = 0; i < kLines; ++i) {
            std::string l;
            const int len = static_cast<int>(rng() % 80);
            for (int k = 0; k < len; ++k) {
                char ch = static_cast<char>(rng() % 256);
                // A line feed inside the noise would split one line into two and the number of
                // replies would no longer equal kLines. Lines of length 0 are fine, as an empty
                // line gets a reply too.
                if (ch == '\n') ch = ' ';
                l.push_back(ch);
            }
            // Fragments of real requests with broken arguments.
            static const char* const kBits[] = {R"("read_vram","addr":-1,"len":"0x)",
                                                R"("savestate_load","path":")",
                                                R"("read_ewram","addr":99999999999999999999,"len":1)",
                                                R"("symbol")",
                                                R"("audio_cap","count":1e9)",
                                                R"("mmio_cap","start":)"};
            if (i % 3 == 0) l += kBits[i % 6];
            batch += l + "\n";
        }
        // All lines go out before the first reply is read, so the server has to take them from the
        // stream one by one and keep the replies in step.
        c.send_raw(batch);
        int replies = 0;
        for (int i = 0; i < kLines; ++i) {
            const std::string r = c.line();
            // Stops at the first line that is no reply, and the count then shows how far the
            // server got.
            if (r.rfind("{\"ok\":", 0) != 0) break;
            ++replies;
        }
        EXPECT_EQ(replies, kLines);
        EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
    }
    {
        // A client that asks for a large reply and leaves before reading it.
        Client c(port_);
        ASSERT_TRUE(c.connected());
        // The work RAM reply alone covers 262,144 bytes of memory. Writing to a connection whose
        // other end has closed raises SIGPIPE, which ends a process by default; the server has to
        // live through that.
        c.send_raw("{\"cmd\":\"screenshot\"}\n{\"cmd\":\"read_ewram\",\"addr\":0,\"len\":262144}\n");
        c.close();
    }
    Client next(port_);
    ASSERT_TRUE(next.connected());
    EXPECT_EQ(next.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})") << "clients are served in turn";
    EXPECT_EQ(next.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
    EXPECT_EQ(wait_exit(), 0);
    // The temporary client makes a fresh connection attempt. It comes after wait_exit, when the
    // process and its listening socket are gone.
    EXPECT_FALSE(Client(port_).connected()) << "after quit nobody listens";
}

TEST_F(DebugServerTest, TwoClientsInTurnThenQuit) {
    {
        Client first(port_);
        ASSERT_TRUE(first.connected());
        // Kept to compare with what the second client sees: a new connection must neither reset
        // nor advance the machine.
        const std::string frame = member(first.ask(R"({"cmd":"run_frames","n":2})"), "frame");
        Client second(port_);  // waits in the backlog while the first is served
        first.close();
        ASSERT_TRUE(second.connected());
        EXPECT_EQ(member(second.ask(R"({"cmd":"frame"})"), "frame"), frame) << "the machine stays between clients";
        EXPECT_EQ(second.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
    }
    EXPECT_EQ(wait_exit(), 0);
    // Read only after the process has ended, when its output is complete.
    EXPECT_NE(read_text(dir_ / "stdout.txt").find("final_pc="), std::string::npos) << "the session shut down in order";
}


// Paths that name something other than a regular file: refused before anything opens them, so a
// FIFO nobody reads cannot hold the server, and a symbolic link cannot send the write elsewhere.
class DebugServerFileTargets : public DebugServerTest {
protected:
    // Fingerprints on, so that "fp_save" has records to write.
    DebugServerFileTargets() { env_ = {"PELMARINE_INSN_TRACE=1"}; }
};

TEST_F(DebugServerFileTargets, FifoFolderAndLinkAreRefusedAndOtherClientsAnswered) {
    // The requests below name this FIFO while no process has it open. An ordinary open of it for
    // writing would block until a reader came.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    fs::create_directory(dir_ / "folder");
    pelmarine::test::write_text(dir_ / "kept.bin", "kept");
    // The link leads to a regular file in the same folder, so it can be refused only for being a
    // link, not for leaving the folder.
    fs::create_symlink("kept.bin", dir_ / "link");
    {
        Client c(port_);
        ASSERT_TRUE(c.connected());
        // Produces the instruction records that the fp_save at the end of this block has to write.
        c.ask(R"({"cmd":"run_frames","n":2})");
        for (const char* target : {"fifo", "folder", "link"}) {
            for (const char* cmd : {"fp_save", "savestate_save", "savestate_load"}) {
                EXPECT_EQ(c.ask(std::string(R"({"cmd":")") + cmd + R"(","path":")" + target + "\"}"),
                          R"({"ok":false,"error":"not a regular file"})")
                    << cmd << " " << target;
            }
        }
        EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
        // A regular file is written whole: the header and one 80-byte record per instruction.
        const JsonValue saved = c.ask_json(R"({"cmd":"fp_save","path":"fp.bin"})");
        const double count = saved.num("count");
        EXPECT_GT(count, 0);
        const std::string fp = read_text(dir_ / "fp.bin");
        EXPECT_EQ(fp.substr(0, 4), "GFP1");
        // A 16-byte header plus 80 bytes per record: two records would make 176 bytes. A short
        // write would show as a smaller size.
        EXPECT_EQ(fp.size(), 16 + 80 * static_cast<size_t>(count));
    }
    // symlink_status looks at the entry itself without following it. It shows that no command
    // replaced the FIFO or the link with a regular file.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "fifo")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "link")));
    EXPECT_EQ(read_text(dir_ / "kept.bin"), "kept");
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    Client next(port_);
    ASSERT_TRUE(next.connected());
    EXPECT_EQ(next.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
}

// Every file command reports a path it cannot use as an error, and none reaches outside the
// working folder: not through a link to a folder outside (at the top or further down), not
// through a link to a file outside; a folder that is not there, or a file where a folder should
// be, fails the write itself.
TEST_F(DebugServerFileTargets, FailingPathsAreErrorsAndNothingLandsOutside) {
    // Lies beside the test folder, not in it, so TearDown does not remove it; the test does that
    // itself at its end.
    const fs::path outside = dir_.string() + "_outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(dir_ / "real");
    fs::create_symlink(outside, dir_ / "away");
    fs::create_symlink(outside, dir_ / "real" / "deeper");
    pelmarine::test::write_text(dir_ / "plain", "plain");
    Client c(port_);
    ASSERT_TRUE(c.connected());
    c.ask(R"({"cmd":"run_frames","n":2})");
    // A good state outside, which a load through a link would take.
    ASSERT_EQ(c.ask(R"({"cmd":"savestate_save","path":"good.state"})"), R"({"ok":true,"saved":"good.state"})");
    fs::copy_file(dir_ / "good.state", outside / "good.state");
    fs::create_symlink(outside / "good.state", dir_ / "file_link");
    const std::string good = read_text(outside / "good.state");

    struct Case {
        const char* path;
        const char* fp_save;  // the error of each command
        const char* savestate_save;
        const char* savestate_load;
    };
    // The first two paths stay inside the folder and fail when the file is opened, where fp_save
    // adds the system's reason and the snapshot commands name only the path. The others are
    // refused before that. A leading ./ makes no difference to the check.
    const Case cases[] = {
        {"gone/good.state", "fp_save: cannot write gone/good.state: No such file or directory",
         "snapshot: cannot open for write: gone/good.state", "snapshot: cannot open for read: gone/good.state"},
        {"plain/good.state", "fp_save: cannot write plain/good.state: Not a directory",
         "snapshot: cannot open for write: plain/good.state", "snapshot: cannot open for read: plain/good.state"},
        {"away/good.state", "path not allowed", "path not allowed", "path not allowed"},
        {"./away/good.state", "path not allowed", "path not allowed", "path not allowed"},
        {"real/deeper/good.state", "path not allowed", "path not allowed", "path not allowed"},
        {"file_link", "not a regular file", "not a regular file", "not a regular file"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        const std::pair<const char*, const char*> commands[] = {
            {"fp_save", k.fp_save}, {"savestate_save", k.savestate_save}, {"savestate_load", k.savestate_load}};
        for (const auto& [cmd, error] : commands) {
            EXPECT_EQ(c.ask_json(std::string(R"({"cmd":")") + cmd + R"(","path":")" + k.path + "\"}").text("error"),
                      error)
                << cmd;
        }
    }
    EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(outside)) left.push_back(e.path().filename().string());
    // The listing shows that no file was added outside, and the comparison of the bytes below
    // shows that the one already there was not overwritten.
    EXPECT_EQ(left, std::vector<std::string>{"good.state"}) << "nothing was written outside";
    EXPECT_EQ(read_text(outside / "good.state"), good);
    EXPECT_EQ(read_text(dir_ / "plain"), "plain");
    EXPECT_FALSE(fs::exists(dir_ / "gone"));
    fs::remove_all(outside);
}

// Writes onto a file system that refuses them, read-only or full, are errors; no scratch file
// stays behind. The file systems are small tmpfs mounts in the test's folder (root can write
// through permission bits, not through a read-only mount or past a full one).
TEST_F(DebugServerFileTargets, WritesOntoAReadOnlyOrFullFileSystemAreErrors) {
    // Unmounts when the test body is left, also through a failed assertion or the skip. That
    // happens before TearDown, which could not remove a folder that is still a mount point.
    // MNT_DETACH works even while something still uses the file system.
    struct Mounted {
        std::vector<fs::path> at;
        ~Mounted() {
            for (const fs::path& p : at) ::umount2(p.c_str(), MNT_DETACH);
        }
    } mounted;
    // Records a mount only after it succeeded, so the destructor never touches a folder that was
    // not mounted. After a failure errno is still that of mount, which the messages below print.
    auto mount_tmpfs = [&](const char* name, unsigned long flags, const char* options) {
        fs::create_directories(dir_ / name);
        if (::mount("tmpfs", (dir_ / name).c_str(), "tmpfs", flags, options) != 0) return false;
        mounted.at.push_back(dir_ / name);
        return true;
    };
    // Mounting needs a privilege the test may not have, so the first failure skips the test. Once
    // this mount has worked, a failure of the second is a real error.
    if (!mount_tmpfs("full", 0, "size=4k"))
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
    ASSERT_TRUE(mount_tmpfs("ro", MS_RDONLY, "size=64k")) << std::strerror(errno);
    {
        // 65,536 bytes go into a file system of 4 KiB, so the write is meant to run out of space.
        // The block closes the file before the runner gets to work.
        std::ofstream filler(dir_ / "full" / "filler", std::ios::binary);
        filler << std::string(1 << 16, 'f');  // more than fits: the file system is full
    }
    Client c(port_);
    ASSERT_TRUE(c.connected());
    c.ask(R"({"cmd":"run_frames","n":2})");
    struct Case {
        const char* cmd;
        const char* path;
        const char* error;
    };
    // The read-only case fails when the file is opened. On the full file system a file can still
    // be created and only writing its contents fails, hence the different snapshot message.
    const Case cases[] = {
        {"fp_save", "ro/x.bin", "fp_save: cannot write ro/x.bin: Read-only file system"},
        {"fp_save", "full/x.bin", "fp_save: cannot write full/x.bin: No space left on device"},
        {"savestate_save", "ro/x.state", "snapshot: cannot open for write: ro/x.state"},
        {"savestate_save", "full/x.state", "snapshot: write failed: full/x.state"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.cmd) + " " + k.path);
        const JsonValue reply = c.ask_json(std::string(R"({"cmd":")") + k.cmd + R"(","path":")" + k.path + "\"}");
        // Stops the test if the key is missing; the next line would otherwise follow a null
        // pointer.
        ASSERT_NE(reply.get("ok"), nullptr);
        EXPECT_FALSE(reply.get("ok")->boolean);
        EXPECT_EQ(reply.text("error"), k.error);
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "ro"));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_ / "full")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"filler"}) << "no scratch file stays";
    EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
}

TEST_F(DebugServerTest, BytesThatAreNotUtf8AreEchoedAsReplacementCharacters) {
    const std::string bad = "\xA5";      // a lone continuation byte
    const std::string cut = "\xE2\x82";  // a sequence cut short
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string request;
        const char* member;  // the echoed text
        std::string echoed;
    };
    // Each stray byte becomes one replacement character, so the cut sequence of two bytes gives
    // two. Valid text such as C3 A9 and the control character 01 come back unchanged once the
    // reply is parsed. The second case loads the file that the first one saved, so their order
    // matters.
    const Case cases[] = {
        {R"({"cmd":"savestate_save","path":"a)" + bad + R"(.state"})", "saved", "a" + fffd + ".state"},
        {R"({"cmd":"savestate_load","path":"a)" + bad + R"(.state"})", "ok", ""},
        {R"({"cmd":"savestate_load","path":"none)" + cut + R"(.state"})", "error",
         "snapshot: cannot open for read: none" + fffd + fffd + ".state"},
        {R"({"cmd":"savestate_save","path":"gone)" + bad + R"(/x.state"})", "error",
         "snapshot: cannot open for write: gone" + fffd + "/x.state"},
        {R"({"cmd":"savestate_save","path":"c)" + std::string("\x01") + R"(.state"})", "saved", "c\x01.state"},
        {R"({"cmd":"savestate_save","path":"caf)" + std::string("\xC3\xA9") + R"(.state"})", "saved",
         "caf\xC3\xA9.state"},
        {"\xFF\xFE{\"cmd\":" + bad, "error", "unknown command"},
        {R"({"cmd":"touch_)" + bad + R"("})", "error", "unknown touch command"},
    };
    Client c(port_);
    ASSERT_TRUE(c.connected());
    c.ask(R"({"cmd":"run_frames","n":1})");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.request);
        const JsonValue reply = c.ask_json(k.request);  // the client checks that it parses
        // The ok member is a boolean and has no text to compare, so it is checked on its own.
        if (std::string(k.member) == "ok") {
            ASSERT_NE(reply.get("ok"), nullptr);
            EXPECT_TRUE(reply.get("ok")->boolean);
        } else {
            EXPECT_EQ(reply.text(k.member), k.echoed);
        }
    }
    EXPECT_TRUE(fs::exists(dir_ / ("a" + bad + ".state"))) << "the file keeps the name the client sent";
}

TEST_F(DebugServerTest, TouchPositionsBeyondAnyScreenAreRefusedAndReportsStayJson) {
    // 1e999 is beyond the range of a double, so it can turn into infinity; the other values are
    // finite but more than 1,000,000 from zero, 1000000.5 only just. The last two lines hide the
    // bad number in a list of points or steps.
    const char* refused[] = {
        R"({"cmd":"touch_down","x":1e999,"y":5})",
        R"({"cmd":"touch_move","x":5,"y":-1e999})",
        R"({"cmd":"touch_up","x":1000000.5,"y":0})",
        R"({"cmd":"touch_tap","x":1e300,"y":0})",
        R"({"cmd":"touch_two_finger_tap","x":0,"y":-2e6})",
        R"({"cmd":"touch_drag","points":[[0,0],[1e999,0]]})",
        R"({"cmd":"touch_script","steps":[{"f":0,"phase":"down","x":0,"y":3e6}]})",
    };
    Client c(port_);
    ASSERT_TRUE(c.connected());
    for (const char* line : refused) {
        EXPECT_EQ(c.ask_json(line).text("error"), "touch coordinates must be finite numbers within +-1000000") << line;
    }
    EXPECT_EQ(c.ask(R"({"cmd":"touch_down","x":1000000,"y":-1000000})"), R"({"ok":true})") << "the limits themselves";
    const JsonValue events = c.ask_json(R"({"cmd":"touch_events","since":0})");
    // Only the accepted touch_down counts. It comes after the refused lines, so any event they had
    // left behind would raise the total.
    EXPECT_EQ(events.num("total"), 1) << "refused commands record nothing";
    ASSERT_NE(events.get("events"), nullptr);
    ASSERT_EQ(events.get("events")->items.size(), 1u);
    EXPECT_EQ(events.get("events")->items[0].num("vx"), 1000000);
    c.ask(R"({"cmd":"touch_gestures","since":0})");
    // The refused tap, drag and script must not have queued any of their steps either, not even
    // those ahead of the bad one.
    EXPECT_EQ(c.ask_json(R"({"cmd":"touch_status"})").num("script_pending"), 0);
}

// A client that sends nothing, stops in the middle of a line, or never reads its replies is closed
// after the client timeout (shortened here), and the next client is answered.
class DebugServerStuckClients : public DebugServerTest {
protected:
    DebugServerStuckClients() { env_ = {"PELMARINE_TCP_CLIENT_TIMEOUT_MS=400"}; }
};

TEST_F(DebugServerStuckClients, AStuckClientCannotHoldTheServer) {
    std::string screenshots;
    // Far more than socket buffers usually take. As the client never reads, the server's sending
    // comes to a standstill and only the timeout can end it.
    for (int i = 0; i < 200; ++i) screenshots += "{\"cmd\":\"screenshot\"}\n";  // about 46 MB of replies
    struct Case {
        const char* name;
        std::string sends;
    };
    const Case cases[] = {{"silent", ""}, {"half a line", R"({"cmd":"run_fr)"}, {"not reading", screenshots}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Stays open to the end of the round, so the server has to drop it by itself before the
        // next client gets its turn.
        Client stuck(port_);
        ASSERT_TRUE(stuck.connected());
        if (!k.sends.empty()) stuck.send_raw(k.sends);
        // Gives the server time to take up the stuck client and start on its input before the
        // other one connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto t0 = std::chrono::steady_clock::now();
        Client working(port_);
        ASSERT_TRUE(working.connected());
        EXPECT_EQ(working.ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
        EXPECT_EQ(member(working.ask(R"({"cmd":"run_frames","n":1})"), "ok"), "true") << "the session goes on";
        // A wide margin over the 400 ms timeout, so that a slow machine does not fail the test
        // while a server that is really held does.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    }
    Client last(port_);
    ASSERT_TRUE(last.connected());
    EXPECT_EQ(last.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(DebugServerTest, ABreakPointStopsTheGuestAndCanBePassed) {
    Client c(port_);
    ASSERT_TRUE(c.connected());
    c.ask(R"({"cmd":"run_frames","n":3})");
    // The frame ended with the guest's yield at the new frame: that slice runs no instruction.
    EXPECT_EQ(c.ask_json(R"({"cmd":"step_inst"})").num("instructions"), 0);
    // The guest waits for the next frame in a short polling loop: it passes this pc again and again.
    const double pc = c.ask_json(R"({"cmd":"registers"})").num("r15");
    ASSERT_GT(pc, 0);
    // Converted to an integer first, because to_string of a double would add six decimals to the
    // address.
    const std::string at = std::to_string(static_cast<uint64_t>(pc));
    EXPECT_EQ(c.ask(R"({"cmd":"set_break_pc","value":)" + at + "}"), R"({"ok":true})");

    // One instruction past the break point.
    const JsonValue one = c.ask_json(R"({"cmd":"step_inst"})");
    EXPECT_EQ(one.num("instructions"), 1);
    EXPECT_NE(one.num("pc"), pc);

    // A frame step leaves the break point and stops at it on the next pass, within the frame.
    const double frame = c.ask_json(R"({"cmd":"frame"})").num("frame");
    const double cycles = c.ask_json(R"({"cmd":"counters"})").num("cycles_elapsed");
    const JsonValue stepped = c.ask_json(R"({"cmd":"step"})");
    ASSERT_NE(stepped.get("ok"), nullptr);
    EXPECT_FALSE(stepped.get("ok")->boolean) << "no new frame: the break point stopped the guest";
    EXPECT_EQ(stepped.num("frame"), frame);
    EXPECT_EQ(c.ask_json(R"({"cmd":"registers"})").num("r15"), pc);
    const double cycles_at_break = c.ask_json(R"({"cmd":"counters"})").num("cycles_elapsed");
    // The pc and the frame are the same as before, so only the cycle count tells a trip round the
    // loop from a step that did not move at all.
    EXPECT_GT(cycles_at_break, cycles) << "the guest went round its loop";

    // A continue passes it too and stops there again.
    EXPECT_EQ(c.ask(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
    JsonValue status;
    // continue replies at once while the guest runs on, so the stop has to be polled for, with at
    // least 2 seconds of waiting before giving up.
    for (int i = 0; i < 400; ++i) {
        status = c.ask_json(R"({"cmd":"run_status"})");
        if (status.text("run") == "paused") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(status.text("run"), "paused");
    EXPECT_EQ(c.ask_json(R"({"cmd":"registers"})").num("r15"), pc);
    EXPECT_GT(c.ask_json(R"({"cmd":"counters"})").num("cycles_elapsed"), cycles_at_break);

    // Cleared, the guest runs whole frames again.
    EXPECT_EQ(c.ask(R"({"cmd":"set_break_pc","value":0})"), R"({"ok":true})");
    const JsonValue free_step = c.ask_json(R"({"cmd":"step"})");
    ASSERT_NE(free_step.get("ok"), nullptr);
    EXPECT_TRUE(free_step.get("ok")->boolean);
    // frame was read before the step and the continue. The result is exactly one more because
    // neither of them completed a frame.
    EXPECT_EQ(free_step.num("frame"), frame + 1);
}

// The port of --tcp is refused like any other bad option: one line naming it, exit code 1, and no
// server on some other port.
TEST(DebugServerPorts, PortsOutsideTheRangeAreRefused) {
    const fs::path dir = pelmarine::test::fresh_test_folder("pelmarine_tcp_ports");
    std::ofstream(dir / "bios.bin", std::ios::binary) << std::string(16384, '\0');
    struct Case {
        const char* option;
        const char* value;
    };
    // 0 and 65536 lie directly outside the two ends of the range. 70000 cut to 16 bits would be
    // 4464, a usable port, so it shows that the value is checked before it is narrowed. The
    // observe option has to name itself in the message.
    const Case cases[] = {{"--tcp", "0"},     {"--tcp", "-5"},  {"--tcp", "65536"},
                          {"--tcp", "70000"}, {"--tcp", "abc"}, {"--tcp-observe", "70000"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.option) + " " + k.value);
        pid_t pid = spawn_in(dir, {kRunner, "--rom", kScene, "--bios", "bios.bin", "--bios-hle", k.option, k.value});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait_for_exit(pid), 1);
        const std::string err = read_text(dir / "stderr.txt");
        // Compares all of stderr, so an extra line fails the test as well. The file holds only
        // this run's output, since each spawn empties it.
        EXPECT_EQ(err, "[pelmarine:runtime] invalid " + std::string(k.option) + " port " + k.value +
                           " (expected 1..65535)\n");
        EXPECT_EQ(read_text(dir / "stdout.txt").find("listening"), std::string::npos);
    }
    fs::remove_all(dir);
}

#ifdef PELMARINE_HAVE_TRANSLATED_RUNNER
// On a runner with the cartridge translated into it, one step runs a whole translated routine:
// the reply says how many instructions that was.
class TranslatedDebugServer : public DebugServerTest {
protected:
    // Runs before SetUp, which reads both members when it starts the program.
    TranslatedDebugServer() {
        runner_ = std::string(PELMARINE_BINARY_DIR) + "/pelmarine_run_arm";
        cart_ = std::string(PELMARINE_TESTDATA_DIR) + "/gba-tests/arm.gba";
    }
};

TEST_F(TranslatedDebugServer, StepInstSaysHowManyInstructionsRan) {
    Client c(port_);
    ASSERT_TRUE(c.connected());
    const double before = c.ask_json(R"({"cmd":"counters"})").num("steps");
    double total = 0;
    const int kSteps = 20;
    for (int i = 0; i < kSteps; ++i) {
        const JsonValue step = c.ask_json(R"({"cmd":"step_inst"})");
        ASSERT_NE(step.get("instructions"), nullptr) << i;
        // A slice may run no instruction at all, so a single step is only checked for not being
        // negative and the sum is judged after the loop.
        EXPECT_GE(step.num("instructions"), 0);
        total += step.num("instructions");
    }
    EXPECT_GT(total, kSteps) << "translated slices run more than one instruction each";
    // The steps counter goes up by one per slice, whatever number of instructions the slice ran:
    // 20 requests add 20, while total is larger.
    EXPECT_EQ(c.ask_json(R"({"cmd":"counters"})").num("steps") - before, kSteps) << "one slice per step";
}
#endif

}  // namespace
