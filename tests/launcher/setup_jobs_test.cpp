/*
 * Runs the launcher's background setup jobs (rebuild, disc preparation, build tools, FMV steps)
 * with fake callbacks in place of the real work. A test starts a job on a LauncherModel, the
 * callback runs on the job's thread, and the test thread polls the model until the result has been
 * copied into it. The job state belongs to the process and takes one job at a time, so the fixture
 * waits for idle before and after a test. fake_build finds its orders through the global g_build,
 * which therefore has to point to a live FakeBuild until the job has ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/setup/setup.h"
#include "launcher/setup/setup_jobs.h"
#include "setup_model.h"

namespace {

using setup_test::cartridge_model;

// A fake product build step: it reports progress, then waits until the test lets it finish with
// the answer, output path and error text the test chose.
struct FakeBuild {
    // Guards the fields below while the job thread and the test thread both use them.
    std::mutex lock;
    // Serves both directions: the job announces started, the test announces release. Waiters
    // therefore check their own flag instead of trusting a wake-up.
    std::condition_variable changed;
    // Stays true once set, so a test may release the build before starting the job and it then
    // passes without blocking.
    bool release = false;
    bool started = false;
    std::thread::id thread;
    std::string input;
    // Zero means the step refused. Non-zero counts as success only together with a non-empty
    // output path, as FailureTexts checks.
    int answer = 1;
    std::string output = "out/game.bin";
    std::string error;
};
// The callbacks are plain function pointers and cannot capture the fixture, so the job thread
// finds its FakeBuild here.
FakeBuild* g_build = nullptr;

// Runs on the job thread and blocks there, which gives a test a stable moment to look at a running
// job. The paths and texts are copied out only after the release, so a test may still change them
// until then.
int fake_build(const char* image, char* out_path, int out_size, char* error, int error_size,
               LauncherJobProgressFn progress, void* job) {
    FakeBuild& b = *g_build;
    // Reported before started is set: once wait_until_started returns, the 0.5 and "Halfway" are
    // already there for the next poll to collect.
    progress(job, 0.5f, "Halfway");
    std::unique_lock<std::mutex> hold(b.lock);
    b.started = true;
    b.thread = std::this_thread::get_id();
    b.input = image;
    b.changed.notify_all();
    // The wait gives up the lock while it blocks, so let_finish can take it. If release is already
    // true it returns at once.
    b.changed.wait(hold, [&] { return b.release; });
    std::snprintf(out_path, size_t(out_size), "%s", b.output.c_str());
    std::snprintf(error, size_t(error_size), "%s", b.error.c_str());
    return b.answer;
}

// Finishes by itself with a fixed path and never blocks, so a preparation can complete while only
// the rebuild after it is held back.
int fake_prepare(const char*, char* out_path, int out_size, char*, int) {
    std::snprintf(out_path, size_t(out_size), "/prepared/game.bin");
    return 1;
}

// Record of the last fake_toolchain call; -1 means it was not called. The job thread writes both
// variables, and the test reads them after the poll has seen the job end.
int fake_toolchain_mode = -1;
std::string fake_toolchain_archive;
int fake_toolchain(int mode, const char* archive, char*, int, LauncherJobProgressFn, void*) {
    fake_toolchain_mode = mode;
    // A null archive is recorded as "(null)", which keeps it apart from an empty path in the
    // comparison.
    fake_toolchain_archive = archive ? archive : "(null)";
    return 1;
}
int toolchain_missing() { return 0; }
int toolchain_installed() { return 1; }

// Keeps jobs of different tests apart, since a job left running by one test would make the next
// test's start be refused.
class LauncherSetupJob : public ::testing::Test {
protected:
    void SetUp() override {
        wait_until_idle();
        g_build = &build;
    }
    void TearDown() override {
        // Must come before the wait: a test that stopped early at a failed assertion can leave the
        // job blocked in fake_build, and it would never become idle.
        let_finish();
        wait_until_idle();
        // Cleared only once no job is running, because the job thread dereferences the pointer.
        g_build = nullptr;
    }

    static void wait_until_idle() {
        // Up to 5000 sleeps of 1 ms, so a stuck job fails the assertion after some seconds instead
        // of hanging the run.
        for (int i = 0; i < 5000 && launcher_setup_job_busy(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(launcher_setup_job_busy());
    }
    void wait_until_started() {
        std::unique_lock<std::mutex> hold(build.lock);
        // Returns the value of the predicate, so it succeeds at once when the job got there first.
        // After it, the thread and input fields can be read without the lock: they were written
        // before started, under the same lock.
        ASSERT_TRUE(build.changed.wait_for(hold, std::chrono::seconds(10), [&] { return build.started; }));
    }
    void let_finish() {
        std::lock_guard<std::mutex> hold(build.lock);
        build.release = true;
        build.changed.notify_all();
    }
    // Polls as the GUI does, once a "frame", until the job's result is taken.
    static void poll_until_done(LauncherModel* model) {
        for (int i = 0; i < 5000 && model->job_running; ++i) {
            launcher_model_poll_prepare_disc(model);
            // The poll may just have taken the result, so it sleeps only while the job is still
            // running.
            if (model->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(model->job_running);
    }

    // Built before SetUp and destroyed after TearDown has waited for idle, so the working folder
    // stays private for as long as a job can run.
    setup_test::PrivateSidecarFolders folders;
    FakeBuild build;
};

// Follows one rebuild through start, a poll in mid-run and the poll that takes the result,
// checking what the model shows at these three points.
TEST_F(LauncherSetupJob, RebuildRunsOnItsOwnThreadAndPublishesProgressAndResult) {
    auto model = cartridge_model("/roms/game.cue");
    model->rebuild = fake_build;
    model->bios_backup_valid = 1;
    std::strcpy(model->bios_backup_path, "/bios/old.bin");
    std::strcpy(model->bios_pending_path, "/bios/new.bin");
    // Left over on purpose: starting a job has to clear the error of an earlier one.
    std::strcpy(model->error_text, "old error");
    launcher_model_start_rebuild(model.get());
    ASSERT_TRUE(model->job_running);
    // The job's reports reach the model through a poll, so the starting texts hold here even if
    // fake_build has already reported "Halfway".
    EXPECT_EQ(std::string(model->job_status), "Building game…");
    EXPECT_EQ(std::string(model->job_title), "");
    EXPECT_EQ(std::string(model->error_text), "");
    // The value while no fraction is known: right after the start, and again once the result has
    // been taken.
    EXPECT_EQ(model->job_progress, -1.0f);
    wait_until_started();
    EXPECT_NE(build.thread, std::this_thread::get_id());
    EXPECT_EQ(build.input, "/roms/game.cue");

    // One poll copies the reported progress and text and moves the spinner by 0.02, so from 0 it
    // stands at exactly one step.
    launcher_model_poll_prepare_disc(model.get());
    EXPECT_TRUE(model->job_running);
    EXPECT_EQ(model->job_progress, 0.5f);
    EXPECT_EQ(std::string(model->job_status), "Halfway");
    EXPECT_FLOAT_EQ(model->job_spinner, 0.02f);

    // A second job is refused while this one runs, whichever model asks.
    model->prepare = fake_prepare;
    // This call must not disturb the running rebuild. That shows below, where the model still
    // receives the rebuild's output path and not the one from fake_prepare.
    launcher_model_start_prepare_disc(model.get(), "/roms/other.cue");
    auto other = cartridge_model();
    other->rebuild = fake_build;
    launcher_model_start_rebuild(other.get());
    EXPECT_FALSE(other->job_running);

    let_finish();
    poll_until_done(model.get());
    EXPECT_TRUE(model->build_done);
    EXPECT_EQ(std::string(model->build_output_path), "out/game.bin");
    EXPECT_EQ(std::string(model->job_status), "Build complete.");
    EXPECT_EQ(model->job_progress, -1.0f);
    // The launcher stays open after a build because restart_after_build is not set; the next test
    // covers the other case.
    EXPECT_EQ(model->exit_code, kLauncherRunning);
    // The BIOS change is now built in: no way back is kept.
    EXPECT_FALSE(model->bios_backup_valid);
    EXPECT_EQ(std::string(model->bios_pending_path), "");
}

TEST_F(LauncherSetupJob, RebuildThatAsksForARelaunchEndsTheLauncher) {
    auto model = cartridge_model();
    model->rebuild = fake_build;
    model->restart_after_build = 1;
    model->build_done_text = "Built!";
    // Released before the start, so fake_build runs straight through and polling alone brings the
    // result.
    let_finish();
    launcher_model_start_rebuild(model.get());
    poll_until_done(model.get());
    // With a relaunch requested, the restart text takes the place of build_done_text in the
    // status.
    EXPECT_EQ(std::string(model->job_status), "Build complete — restarting…");
    EXPECT_EQ(model->exit_code, kLauncherExitRelaunch);
}

TEST_F(LauncherSetupJob, PollOfAnotherModelOnlyTurnsItsSpinner) {
    auto model = cartridge_model();
    model->rebuild = fake_build;
    launcher_model_start_rebuild(model.get());
    wait_until_started();
    auto other = cartridge_model();
    // Marked as running although no job was started for it, so the poll has to tell by the model,
    // not by this flag, whose job it is.
    other->job_running = 1;
    other->job_spinner = 0.99f;
    launcher_model_poll_prepare_disc(other.get());
    // 0.99 + 0.02 = 1.01 passes 1, and the spinner restarts at exactly 0 instead of keeping the
    // 0.01 left over.
    EXPECT_EQ(other->job_spinner, 0.0f);  // wrapped past 1
    EXPECT_TRUE(other->job_running);
    // The 0.5 reported by the running job belongs to the first model and must not show up here.
    EXPECT_EQ(other->job_progress, 0.0f);
    let_finish();
    // The first model still gets its result, so the foreign poll did not use it up.
    poll_until_done(model.get());
}

// Sends the job kinds through the same failing end. An error text from the callback wins;
// otherwise the default text of that job kind is shown, and an answer of 1 with an empty output
// path fails as well.
TEST_F(LauncherSetupJob, FailureTexts) {
    struct Case {
        const char* name;
        int answer;
        std::string output;
        std::string error;
        // A common signature for the table. Starting a preparation also takes a path, hence the
        // lambda in its row.
        void (*start)(LauncherModel*);
        std::string expected;
    } cases[] = {
        {"rebuild refused", 0, "/out", "", launcher_model_start_rebuild, "Rebuild failed."},
        {"rebuild with its own text", 0, "/out", "Compiler missing.", launcher_model_start_rebuild,
         "Compiler missing."},
        {"rebuild without output", 1, "", "", launcher_model_start_rebuild, "Rebuild failed."},
        {"prepare without output", 1, "", "",
         [](LauncherModel* m) { launcher_model_start_prepare_disc(m, m->rom_path); }, "Disc prepare failed."},
        {"optimisation refused", 0, "/out", "", launcher_model_pgo_confirm_accept, "FMV optimize failed."},
        {"timing refused", 0, "/out", "", launcher_model_fmv_timing_confirm_accept, "FMV timing apply failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wait_until_idle();
        // A new one per case, so no release or started flag carries over. It has to outlive the
        // job, which poll_until_done sees to before the iteration ends.
        FakeBuild fresh;
        g_build = &fresh;
        fresh.answer = c.answer;
        fresh.output = c.output;
        fresh.error = c.error;
        fresh.release = true;
        auto model = cartridge_model();
        // These four callbacks share one signature, so the same fake serves whichever job the case
        // starts. The plain prepare callback has no progress arguments and could not take it.
        model->rebuild = model->prepare_progress = model->pgo_optimize = model->fmv_timing_optimize = fake_build;
        model->build_required = 1;
        model->bios_backup_valid = 1;
        // Stands for a BIOS chosen for the build that is about to fail; the backup path below is
        // the one to return to.
        std::strcpy(model->settings.bios_path, "/bios/new.bin");
        std::strcpy(model->bios_backup_path, "/bios/old.bin");
        c.start(model.get());
        ASSERT_TRUE(model->job_running);
        poll_until_done(model.get());
        EXPECT_EQ(std::string(model->error_text), c.expected);
        // The status is emptied on failure, leaving the error as the only text.
        EXPECT_EQ(std::string(model->job_status), "");
        EXPECT_FALSE(model->build_done);
        // The BIOS the game was not built for is put back, and the wizard shows again.
        EXPECT_EQ(std::string(model->settings.bios_path), "/bios/old.bin");
        EXPECT_TRUE(model->setup_open);
        EXPECT_EQ(model->exit_code, kLauncherRunning);
    }
    // The last case's object is gone after the loop, so the pointer goes back to the fixture's
    // own.
    g_build = &build;
}

// Calls the thread function directly on the test thread. The zeroed job has null callbacks, so the
// kinds end in their error path without any thread or model involved.
TEST_F(LauncherSetupJob, JobThreadReportsAMissingCallback) {
    struct Case {
        int32_t kind;
        const char* text;
    } cases[] = {{kPrepJobPrepareDisc, "No prepare callback."},
                 {kPrepJobRebuild, "No rebuild callback."},
                 {kPrepJobEnsureToolchain, "No toolchain ensure callback."},
                 {kPrepJobPgoOptimize, "No PGO optimize callback."},
                 {kPrepJobFmvTimingOptimize, "No FMV timing optimize callback."},
                 {99, "No prepare callback."}};
    for (const Case& c : cases) {
        PrepJob job{};
        job.kind = c.kind;
        // A failed job must not hand on a path from before, so the thread function has to empty
        // this.
        std::strcpy(job.output_path, "stale");
        EXPECT_EQ(prep_thread_main(&job), 0);
        // done is set on failure too. It reports that the job has ended, while ok carries the
        // outcome.
        EXPECT_EQ(job.done, 1);
        EXPECT_EQ(job.ok, 0);
        EXPECT_EQ(std::string(job.output_path), "");
        // The unknown kind 99 gets the preparation's text, so preparation is the fallback branch.
        EXPECT_EQ(std::string(job.error_text), c.text);
    }
    // A report without a job is ignored; the check is simply that the call returns.
    prep_progress_cb(nullptr, 0.5f, "ignored");
}

// Covers the starts that must end without a job: no ROM selected, or no callback to run.
TEST_F(LauncherSetupJob, JobStartsCheckTheirPreconditions) {
    auto model = cartridge_model();
    model->rom_selected = false;
    model->rom_path[0] = '\0';
    model->rebuild = model->pgo_optimize = model->fmv_timing_optimize = fake_build;
    launcher_model_start_rebuild(model.get());
    EXPECT_EQ(std::string(model->error_text), "Select a ROM before rebuilding.");
    // A request only opens the confirmation. The ROM is checked on acceptance, so the dialog opens
    // even with nothing selected.
    launcher_model_request_pgo_optimize(model.get());
    EXPECT_TRUE(model->pgo_confirm_open);
    launcher_model_pgo_confirm_accept(model.get());
    // Accepting closes the dialog even when the job then cannot start.
    EXPECT_FALSE(model->pgo_confirm_open);
    EXPECT_EQ(std::string(model->error_text), "Select a disc image before optimizing FMV.");
    launcher_model_request_fmv_timing_optimize(model.get());
    EXPECT_TRUE(model->fmv_confirm_open);
    launcher_model_fmv_timing_confirm_accept(model.get());
    EXPECT_EQ(std::string(model->error_text), "Select a disc image before applying FMV timing.");
    launcher_model_start_prepare_disc(model.get(), "/roms/game.cue");  // no prepare callback
    EXPECT_FALSE(model->job_running);

    // A product without these callbacks (this game) offers none of it.
    auto plain = cartridge_model();
    launcher_model_request_pgo_optimize(plain.get());
    launcher_model_request_fmv_timing_optimize(plain.get());
    launcher_model_start_rebuild(plain.get());
    EXPECT_FALSE(plain->pgo_confirm_open || plain->fmv_confirm_open || plain->job_running);
    // A missing callback is passed over silently, unlike a missing ROM, which sets an error text.
    EXPECT_EQ(std::string(plain->error_text), "");
}

TEST_F(LauncherSetupJob, PreparedDiscChainsIntoTheRebuild) {
    auto model = cartridge_model("/roms/game.cue");
    model->prepare = fake_prepare;
    model->rebuild = fake_build;
    model->build_after_prepare = 1;
    launcher_model_start_prepare_disc(model.get(), "/roms/game.cue");
    EXPECT_EQ(std::string(model->job_status), "Preparing disc image…");
    // The preparation's result starts the rebuild within the same poll.
    for (int i = 0; i < 5000 && std::string(model->job_status) != "Building game…"; ++i) {
        launcher_model_poll_prepare_disc(model.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Shows that the rebuild callback was really entered, not just announced in the status.
    wait_until_started();
    EXPECT_TRUE(model->job_running);
    // The end of the preparation must not be taken for a finished build.
    EXPECT_FALSE(model->build_done);
    EXPECT_EQ(std::string(model->job_status), "Building game…");
    let_finish();
    poll_until_done(model.get());
    EXPECT_EQ(std::string(model->job_status), "Build complete.");
}

// Covers the choice between reusing the tools, refusing, and starting a job. Tools that are
// present are reused unless an update is available, and an archive is used when automatic download
// is off.
TEST_F(LauncherSetupJob, BuildTools) {
    // This game has no build-tools step: it counts as passed, nothing is downloaded.
    auto plain = cartridge_model();
    launcher_model_start_ensure_toolchain(plain.get());
    EXPECT_TRUE(plain->toolchain_present);
    EXPECT_EQ(plain->toolchain_step_done, 1);
    EXPECT_FALSE(plain->job_running);
    EXPECT_TRUE(launcher_model_can_advance_toolchain(plain.get()));

    struct Case {
        const char* name;
        void (*arrange)(LauncherModel*);
        std::string error;
        std::string status;
        std::string title;
        int mode;  // -1: no job
        std::string archive;
    } cases[] = {
        {"already present", [](LauncherModel* m) { m->toolchain_present = 1; }, "",
         "Using existing portable toolchain.", "", -1, ""},
        {"check finds it", [](LauncherModel* m) { m->toolchain_check = toolchain_installed; }, "",
         "Using existing portable toolchain.", "", -1, ""},
        {"no installer", [](LauncherModel* m) { m->toolchain_ensure = nullptr; },
         "Toolchain install is not available in this build.", "", "", -1, ""},
        {"neither download nor archive", [](LauncherModel* m) { m->toolchain_autodownload = false; },
         "Select a cmake-clang-v1 toolchain zip, or enable automatic download.", "", "", -1, ""},
        {"download", [](LauncherModel*) {}, "", "Downloading portable cmake/clang…", "Installing build tools…", 1,
         "(null)"},
        {"download an update", [](LauncherModel* m) { m->toolchain_present = 1, m->toolchain_update_available = 1; },
         "", "Downloading toolchain update…", "Updating build tools…", 2, "(null)"},
        {"from the archive",
         [](LauncherModel* m) { m->toolchain_autodownload = false, std::strcpy(m->toolchain_zip_path, "/tc.zip"); }, "",
         "Installing toolchain from zip…", "Installing build tools…", 0, "/tc.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wait_until_idle();
        auto model = cartridge_model();
        // The common starting point is a product with the step, tools missing, download allowed
        // and an installer at hand; a case then changes only what it is about.
        model->toolchain_step = 1;
        model->toolchain_autodownload = true;
        model->toolchain_check = toolchain_missing;
        model->toolchain_ensure = fake_toolchain;
        c.arrange(model.get());
        // Reset so that the mode read after the job comes from this case's call.
        fake_toolchain_mode = -1;
        launcher_model_start_ensure_toolchain(model.get());
        EXPECT_EQ(std::string(model->error_text), c.error);
        EXPECT_EQ(std::string(model->job_status), c.status);
        EXPECT_EQ(std::string(model->job_title), c.title);
        EXPECT_EQ(bool(model->job_running), c.mode >= 0);
        // No job was started, so there is no result to poll for.
        if (c.mode < 0) continue;
        poll_until_done(model.get());
        // The mode tells the installer what to do: 0 installs from the archive, 1 downloads, 2
        // updates. For example, tools present with an update available give 2.
        EXPECT_EQ(fake_toolchain_mode, c.mode);
        EXPECT_EQ(fake_toolchain_archive, c.archive);
        EXPECT_EQ(std::string(model->job_status), "Build tools ready — continue with BIOS and disc.");
        EXPECT_EQ(std::string(model->job_title), "");
        EXPECT_TRUE(model->toolchain_present);
        // A finished install also settles the update offer, so the step counts as done without a
        // separate skip.
        EXPECT_FALSE(model->toolchain_update_available);
        EXPECT_EQ(model->toolchain_step_done, 1);
    }
}

// Works out the first state of the build-tools step from the check and version callbacks, calling
// the init again on the same model after its callbacks change.
TEST_F(LauncherSetupJob, BuildToolsStateAtStart) {
    RecompLauncherCGameConfig product{};
    product.toolchain_status_text = [] { return "Build tools missing."; };
    auto model = cartridge_model();
    model->toolchain_step = 1;
    model->setup_open = 1;
    model->toolchain_check = toolchain_missing;
    launcher_model_init_toolchain_state(model.get(), &product);
    EXPECT_FALSE(model->toolchain_present);
    EXPECT_EQ(model->toolchain_step_done, 0);
    EXPECT_EQ(std::string(model->job_status), "Build tools missing.");

    model->toolchain_check = toolchain_installed;
    // Reports two different versions and returns 1, which the init turns into an available update.
    // The buffer sizes are ignored because the texts are two characters long.
    model->toolchain_versions = [](char* installed, int, char* latest, int) {
        std::strcpy(installed, "v1");
        std::strcpy(latest, "v2");
        return 1;
    };
    launcher_model_init_toolchain_state(model.get(), &product);
    EXPECT_TRUE(model->toolchain_present);
    EXPECT_TRUE(model->toolchain_update_available);
    EXPECT_EQ(std::string(model->toolchain_installed_version), "v1");
    EXPECT_EQ(std::string(model->toolchain_latest_version), "v2");
    EXPECT_EQ(model->toolchain_step_done, 0);  // the wizard offers the update first
    // Fails only if advancing is allowed while automatic download is off; with the download on,
    // either answer passes.
    EXPECT_FALSE(launcher_model_can_advance_toolchain(model.get()) && !model->toolchain_autodownload);
    // Declining the update completes the step with the installed tools, so the wizard can move on.
    launcher_model_skip_toolchain_update(model.get());
    EXPECT_TRUE(model->toolchain_update_skipped);
    EXPECT_EQ(model->toolchain_step_done, 1);
    EXPECT_EQ(std::string(model->job_status), "Keeping current toolchain — continue with BIOS and disc.");
    EXPECT_TRUE(launcher_model_can_advance_toolchain(model.get()));

    auto plain = cartridge_model();
    // A null product is accepted. Without a build-tools step the tools count as present and the
    // step as done.
    launcher_model_init_toolchain_state(plain.get(), nullptr);
    EXPECT_TRUE(plain->toolchain_present);
    EXPECT_EQ(plain->toolchain_step_done, 1);
}

}  // namespace
