// Setup jobs: preparing the disc image, rebuilding the game, installing the build tools and the
// two optimisation passes run one at a time on a detached thread; the launcher thread polls them.
#include "launcher/setup/setup_jobs.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/setup/setup.h"

namespace {

// One record serves all jobs. While g_prep_busy is set the job thread fills the output and error
// texts without the lock, so nobody else may read them before done is set. Progress, done and the
// model pointer change under the lock. A null model means there is no result left to collect.
PrepJob g_prep_job;
bool g_prep_busy = false;  // a job thread owns g_prep_job; guarded by g_prep_lock

// Created once and never destroyed: a detached job thread may still hold it while the program ends.
std::mutex& g_prep_lock() {
    // A function's static is initialised once even if two threads arrive together, so the first
    // caller on any thread creates the lock.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

template <size_t N>
void clear_text(char (&field)[N]) {
    field[0] = '\0';
}

// Returns one of its two arguments and no copy, so the result lives only as long as the text
// passed in.
const char* or_default(const char* text, const char* fallback) { return text && *text ? text : fallback; }

// Borrowed pointers; start_job copies both texts into the model before it returns.
struct JobTexts {
    const char* title;
    const char* status;
};

// Starts a job of the given kind on its own thread. The model's job fields are set as the job's
// before the thread starts; when it cannot start they say so.
bool start_job(LauncherModel* model, int32_t kind, const char* input, JobTexts texts, int32_t mode,
               const char* archive) {
    {
        // The busy test and the filling of the record share one lock, so two starts cannot both
        // claim it. A refused start returns false before anything in the model changes.
        std::lock_guard<std::mutex> hold(g_prep_lock());
        if (g_prep_busy) return false;
        // Wipes the last job's done flag, progress and texts; a leftover done flag would make the
        // next poll take the old result for the new job's.
        std::memset(&g_prep_job, 0, sizeof g_prep_job);
        g_prep_job.model = model;
        g_prep_job.kind = kind;
        g_prep_job.mode = mode;
        // A negative fraction means none is known yet, and take_job_result passes over it.
        g_prep_job.progress = -1.0f;
        launcher_copy_text(g_prep_job.input_path, input);
        launcher_copy_text(g_prep_job.archive_path, archive);
        // The callbacks are copied so that the thread works from its own record and need not read
        // the model, which the launcher thread goes on changing.
        g_prep_job.prepare = model->prepare;
        g_prep_job.prepare_progress = model->prepare_progress;
        g_prep_job.rebuild = model->rebuild;
        g_prep_job.pgo_optimize = model->pgo_optimize;
        g_prep_job.fmv_timing_optimize = model->fmv_timing_optimize;
        g_prep_job.toolchain_ensure = model->toolchain_ensure;
        g_prep_busy = true;
    }
    // The busy flag already reserves the record, so the lock is free again here. The model's
    // fields are written by the launcher thread, not by the job thread.
    model->job_running = 1;
    model->job_spinner = 0.0f;
    model->job_progress = -1.0f;
    clear_text(model->error_text);
    launcher_copy_text(model->job_title, texts.title);
    launcher_copy_text(model->job_status, texts.status);
    try {
        // The thread constructor throws when no thread can be created. The handler must clear the
        // busy flag again, or every later start would be refused.
        std::thread(prep_thread_main, &g_prep_job).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> hold(g_prep_lock());
            g_prep_busy = false;
            g_prep_job.model = nullptr;
        }
        model->job_running = 0;
        launcher_copy_text(model->error_text, "Failed to start prepare thread.");
        clear_text(model->job_status);
        return false;
    }
    return true;
}

bool rom_chosen(const LauncherModel* model) { return model->rom_selected && model->rom_path[0]; }

// Used for a rebuild the player asks for and for the one that follows a preparation; both take
// model->rom_path as it is at this moment.
void start_rebuild_job(LauncherModel* model) {
    start_job(model, kPrepJobRebuild, model->rom_path, {"", or_default(model->rebuild_status_text, "Building game…")},
              0, nullptr);
}

// The BIOS change a finished build or preparation has compiled in: no way back is kept.
void keep_bios_change(LauncherModel* model) {
    // Once the backup is dropped a later failure has no earlier BIOS to go back to, so this may
    // run only after the work has succeeded. Without a backup there is nothing to do.
    if (!model->bios_backup_valid) return;
    clear_text(model->bios_pending_path);
    model->bios_backup_valid = 0;
    clear_text(model->bios_backup_path);
    lm_persist_setup_sidecars(model);
}

// A private copy of the outcome, so the lock is released before the result is acted on. That
// matters because finish_prepare_job can call start_job, which takes the same lock, and a
// std::mutex must not be locked twice by one thread.
struct JobResult {
    int32_t kind;
    int32_t ok;
    char output_path[512];
    char error_text[256];
};

// Takes what the thread published: progress into the model, and the result once the job is done.
bool take_job_result(LauncherModel* model, JobResult* result) {
    std::lock_guard<std::mutex> hold(g_prep_lock());
    // Polls from another model, or after the result was collected, end here.
    if (g_prep_job.model != model) return false;
    // Progress is taken before the done test, so the last report still reaches the model. A
    // negative fraction keeps the old bar and an empty text keeps the old status.
    if (g_prep_job.progress_updated) {
        if (g_prep_job.progress >= 0.0f) model->job_progress = g_prep_job.progress;
        if (g_prep_job.progress_text[0]) launcher_copy_text(model->job_status, g_prep_job.progress_text);
        g_prep_job.progress_updated = 0;
    }
    if (!g_prep_job.done) return false;
    result->kind = g_prep_job.kind;
    result->ok = g_prep_job.ok;
    launcher_copy_text(result->output_path, g_prep_job.output_path);
    launcher_copy_text(result->error_text, g_prep_job.error_text);
    // Marks the result as collected, so it is handed out only once.
    g_prep_job.model = nullptr;
    return true;
}

// Success is judged by the ok flag alone; this job has no output file to look at. A finished
// install also clears both update flags, so no update counts as pending any more.
void finish_toolchain_job(LauncherModel* model, const JobResult& result) {
    clear_text(model->job_title);
    if (result.ok) {
        model->toolchain_present = 1;
        model->toolchain_update_available = 0;
        model->toolchain_update_skipped = 0;
        model->toolchain_step_done = 1;
        clear_text(model->error_text);
        launcher_copy_text(model->job_status, "Build tools ready — continue with BIOS and disc.");
        return;
    }
    clear_text(model->job_status);
    launcher_copy_text(model->error_text, or_default(result.error_text, "Toolchain install failed."));
}

void finish_build_job(LauncherModel* model, const JobResult& result) {
    launcher_copy_text(model->build_output_path, result.output_path);
    // The new build contains the changed BIOS, so the way back can go now. This has to wait for
    // success, because fail_job relies on the backup.
    keep_bios_change(model);
    model->bios_regen_requested = 0;
    lm_persist_setup_sidecars(model);
    model->build_done = 1;
    const char* done = result.kind == kPrepJobRebuild       ? or_default(model->build_done_text, "Build complete.")
                       : result.kind == kPrepJobPgoOptimize ? or_default(model->pgo_done_text, "FMV optimize complete.")
                                                            : or_default(model->fmv_done_text, "FMV timing applied.");
    launcher_copy_text(model->job_status, done);
    clear_text(model->error_text);
    // The restart text replaces the done text just set, and the exit code asks for a relaunch.
    if (model->restart_after_build) {
        launcher_copy_text(model->job_status, result.kind == kPrepJobRebuild ? "Build complete — restarting…"
                                              : result.kind == kPrepJobPgoOptimize
                                                  ? "FMV optimize complete — restarting…"
                                                  : "FMV timing applied — restarting…");
        model->exit_code = kLauncherExitRelaunch;
    }
}

void finish_prepare_job(LauncherModel* model, const JobResult& result) {
    // The prepared image becomes the selected ROM first, because the rebuild below takes its input
    // from model->rom_path.
    launcher_model_set_rom(model, result.output_path);
    clear_text(model->error_text);
    // When a rebuild follows, the BIOS backup and bios_regen_requested stay as they are. If that
    // build fails, fail_job can still restore the old BIOS and reopen the setup.
    if (model->build_after_prepare && model->rebuild) {
        start_rebuild_job(model);
        return;
    }
    keep_bios_change(model);
    model->bios_regen_requested = 0;
    model->build_done = 1;
    launcher_copy_text(model->job_status, or_default(model->prepare_done_text, "Disc ready."));
}

// Handles a callback that failed and one that reported success without an output path; the latter
// may leave no error text, which is where the fallback for the job's kind comes in.
void fail_job(LauncherModel* model, const JobResult& result) {
    lm_restore_previous_bios(model);
    clear_text(model->job_status);
    const char* fallback = result.kind == kPrepJobRebuild             ? "Rebuild failed."
                           : result.kind == kPrepJobPgoOptimize       ? "FMV optimize failed."
                           : result.kind == kPrepJobFmvTimingOptimize ? "FMV timing apply failed."
                                                                      : "Disc prepare failed.";
    launcher_copy_text(model->error_text, or_default(result.error_text, fallback));
    // The game still needs a build, so the setup opens again, with the build-tools step marked as
    // passed so it need not be repeated. The request flag is read here and may be cleared only
    // afterwards.
    if (model->bios_regen_requested || model->build_required) {
        model->setup_open = 1;
        model->toolchain_step_done = 1;
    }
    model->bios_regen_requested = 0;
}

bool toolchain_update_pending(const LauncherModel* model) {
    return model->toolchain_update_available && !model->toolchain_update_skipped;
}

}  // namespace

// ---- thread side ----

void prep_progress_cb(void* opaque, float fraction, const char* text) {
    // Called on the job thread by the product's callbacks, with the record as opaque. Reports that
    // arrive between two polls overwrite each other, so the launcher sees the latest one. An empty
    // text keeps the previous text while the fraction still changes.
    auto* job = static_cast<PrepJob*>(opaque);
    if (!job) return;
    std::lock_guard<std::mutex> hold(g_prep_lock());
    job->progress = fraction;
    if (text && *text) launcher_copy_text(job->progress_text, text);
    job->progress_updated = 1;
}

// Body of the job thread. It dispatches on the kind, lets the callback write straight into the
// record and publishes the outcome at the end. The return value is 0 on every path; the outcome is
// in ok.
int prep_thread_main(PrepJob* job) {
    job->output_path[0] = '\0';
    job->error_text[0] = '\0';
    int answer = 0;
    // Shared path for callbacks with the common signature. An absent one counts as a failed job
    // and puts the given text into error_text, so the poll has a message to show.
    auto run = [job](LauncherJobFn fn, const char* missing) {
        if (!fn) {
            launcher_copy_text(job->error_text, missing);
            return 0;
        }
        return fn(job->input_path, job->output_path, int(sizeof job->output_path), job->error_text,
                  int(sizeof job->error_text), prep_progress_cb, job);
    };
    switch (job->kind) {
        case kPrepJobEnsureToolchain:
            if (!job->toolchain_ensure) {
                launcher_copy_text(job->error_text, "No toolchain ensure callback.");
            } else {
                answer = job->toolchain_ensure(job->mode, job->archive_path[0] ? job->archive_path : nullptr,
                                               job->error_text, int(sizeof job->error_text), prep_progress_cb, job);
                if (answer) launcher_copy_text(job->output_path, "ok");
            }
            break;
        case kPrepJobRebuild: answer = run(job->rebuild, "No rebuild callback."); break;
        case kPrepJobPgoOptimize: answer = run(job->pgo_optimize, "No PGO optimize callback."); break;
        case kPrepJobFmvTimingOptimize:
            answer = run(job->fmv_timing_optimize, "No FMV timing optimize callback.");
            break;
        default:
            // The variant that reports progress is preferred over the plain one, which gets no
            // progress callback and so leaves the bar without a fraction.
            if (job->prepare_progress) {
                answer = run(job->prepare_progress, "");
            } else if (job->prepare) {
                answer = job->prepare(job->input_path, job->output_path, int(sizeof job->output_path), job->error_text,
                                      int(sizeof job->error_text));
            } else {
                launcher_copy_text(job->error_text, "No prepare callback.");
            }
            break;
    }
    // The callbacks' texts must end inside their buffers whatever the product wrote.
    job->output_path[sizeof job->output_path - 1] = '\0';
    job->error_text[sizeof job->error_text - 1] = '\0';
    std::lock_guard<std::mutex> hold(g_prep_lock());
    // Any nonzero answer becomes 1. Done is set and busy cleared under one lock, and the thread
    // must not touch the record after that: as soon as the lock is free, start_job may wipe it for
    // the next job.
    job->ok = answer ? 1 : 0;
    job->done = 1;
    g_prep_busy = false;
    return 0;
}

// Tells whether a thread still owns the record. It turns false when the work ends, even if the
// result has not been polled yet.
bool launcher_setup_job_busy() {
    std::lock_guard<std::mutex> hold(g_prep_lock());
    return g_prep_busy;
}

// ---- launcher side ----

void launcher_model_poll_prepare_disc(LauncherModel* model) {
    if (!model || !model->job_running) return;
    // Advances with each call, not with time: at 0.02 a step it wraps after about 50 polls, so the
    // speed follows how often the launcher polls.
    model->job_spinner += 0.02f;
    if (model->job_spinner > 1.0f) model->job_spinner = 0.0f;
    JobResult result{};
    if (!take_job_result(model, &result)) return;
    // Cleared before the result is handled, because finish_prepare_job may start the rebuild,
    // which sets it to 1 again. Clearing it afterwards would stop the polls for the new job, and
    // its result would not be collected.
    model->job_running = 0;
    model->job_progress = -1.0f;
    // Dealt with before the output test below, which would make no sense for a job that produces
    // no image.
    if (result.kind == kPrepJobEnsureToolchain) {
        finish_toolchain_job(model, result);
        return;
    }
    if (!result.ok || !result.output_path[0]) {
        fail_job(model, result);
    } else if (result.kind == kPrepJobPrepareDisc) {
        finish_prepare_job(model, result);
    } else {
        finish_build_job(model, result);
    }
}

void launcher_model_start_prepare_disc(LauncherModel* model, const char* image) {
    if (!model || model->job_running) return;
    if (!model->prepare && !model->prepare_progress) return;
    if (!image || !*image) return;
    // Selects the image as the ROM unless it already is the selected one, so preparing the current
    // disc again does not repeat the selection.
    if (!model->rom_path[0] || std::strcmp(model->rom_path, image) != 0) {
        char chosen[512];
        launcher_copy_text(chosen, image);  // image may be the model's own text
        launcher_model_set_rom(model, chosen);
    }
    lm_persist_setup_sidecars(model);
    start_job(model, kPrepJobPrepareDisc, image, {"", or_default(model->prepare_status_text, "Preparing disc image…")},
              0, nullptr);
}

void launcher_model_start_rebuild(LauncherModel* model) {
    if (!model || model->job_running || !model->rebuild) return;
    // Checked up front so the player gets a message at once and no thread is started without an
    // input.
    if (!rom_chosen(model)) {
        launcher_copy_text(model->error_text, "Select a ROM before rebuilding.");
        return;
    }
    start_rebuild_job(model);
}

// Only opens the confirmation; launcher_model_pgo_confirm_accept starts the job. The conditions
// are tested again there, since they may change while the question is open.
void launcher_model_request_pgo_optimize(LauncherModel* model) {
    if (!model || model->job_running || !model->pgo_optimize) return;
    model->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_accept(LauncherModel* model) {
    if (!model || model->job_running || !model->pgo_optimize) return;
    // The question closes before the ROM test, so a missing disc image shows its error without the
    // dialog in the way.
    model->pgo_confirm_open = 0;
    if (!rom_chosen(model)) {
        launcher_copy_text(model->error_text, "Select a disc image before optimizing FMV.");
        return;
    }
    start_job(
        model, kPrepJobPgoOptimize, model->rom_path,
        {"Optimize FMV Playback", or_default(model->pgo_status_text, "Optimizing FMV (instrument → train → rebuild)…")},
        0, nullptr);
}

void launcher_model_pgo_confirm_cancel(LauncherModel* model) {
    if (model) model->pgo_confirm_open = 0;
}

// Same two steps as the PGO pass: this opens the question, and accepting it starts the work.
void launcher_model_request_fmv_timing_optimize(LauncherModel* model) {
    if (!model || model->job_running || !model->fmv_timing_optimize) return;
    model->fmv_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* model) {
    if (!model || model->job_running || !model->fmv_timing_optimize) return;
    model->fmv_confirm_open = 0;
    if (!rom_chosen(model)) {
        launcher_copy_text(model->error_text, "Select a disc image before applying FMV timing.");
        return;
    }
    start_job(model, kPrepJobFmvTimingOptimize, model->rom_path,
              {"Apply FMV Timing Opt", or_default(model->fmv_status_text, "Regenerating sources and rebuilding…")}, 0,
              nullptr);
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model) {
    if (model) model->fmv_confirm_open = 0;
}

// ---- build tools ----

void launcher_model_start_ensure_toolchain(LauncherModel* model) {
    if (!model || model->job_running) return;
    // A product without a build-tools step counts as having the tools, so nothing is installed and
    // the step is passed.
    if (!model->toolchain_step) {
        model->toolchain_present = 1;
        model->toolchain_step_done = 1;
        return;
    }
    const bool update = toolchain_update_pending(model);
    bool present = model->toolchain_present;
    // The product's check runs only when the model does not already say the tools are present; it
    // catches tools that appeared since the start.
    if (!present && model->toolchain_check && model->toolchain_check()) present = true;
    // Tools in place end the request here unless an update is waiting that the player has not
    // skipped; in that case the install goes on although the tools are present.
    if (!update && present) {
        model->toolchain_present = 1;
        model->toolchain_step_done = 1;
        clear_text(model->error_text);
        launcher_copy_text(model->job_status, "Using existing portable toolchain.");
        return;
    }
    if (!model->toolchain_ensure) {
        launcher_copy_text(model->error_text, "Toolchain install is not available in this build.");
        return;
    }
    const bool download = model->toolchain_autodownload;
    // Without automatic download the chosen zip is the only source, so an empty path stops here.
    if (!download && !model->toolchain_zip_path[0]) {
        launcher_copy_text(model->error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    JobTexts texts{update ? "Updating build tools…" : "Installing build tools…",
                   !download ? "Installing toolchain from zip…"
                   : update  ? "Downloading toolchain update…"
                             : "Downloading portable cmake/clang…"};
    // Mode 0 installs from the zip, 1 downloads a first copy and 2 downloads an update. With
    // download off the mode is 0 even for an update, and only then is the zip path passed on.
    const int32_t mode = !download ? 0 : update ? 2 : 1;
    start_job(model, kPrepJobEnsureToolchain, "", texts, mode, download ? nullptr : model->toolchain_zip_path);
}

void launcher_model_skip_toolchain_update(LauncherModel* model) {
    // Skipping needs working tools and an offered update; without tools there is nothing to keep
    // and the step stays open.
    if (!model || !model->toolchain_step || !model->toolchain_present || !model->toolchain_update_available) return;
    model->toolchain_update_skipped = 1;
    model->toolchain_step_done = 1;
    clear_text(model->error_text);
    launcher_copy_text(model->job_status, "Keeping current toolchain — continue with BIOS and disc.");
}

bool launcher_model_can_advance_toolchain(LauncherModel* model) {
    if (!model) return false;
    if (!model->toolchain_step) return true;
    if (model->job_running) return false;
    if (model->toolchain_present && !toolchain_update_pending(model)) return true;
    // True here does not mean that the tools are installed. It means that there is a way to get
    // them: automatic download or a chosen zip.
    return model->toolchain_autodownload || model->toolchain_zip_path[0];
}

void launcher_model_init_toolchain_state(LauncherModel* model, const RecompLauncherCGameConfig* product) {
    if (!model) return;
    if (!model->toolchain_step) {
        model->toolchain_step_done = 1;
        model->toolchain_present = 1;
        return;
    }
    clear_text(model->toolchain_installed_version);
    clear_text(model->toolchain_latest_version);
    // The product's check decides. When the tools are present their version query may raise the
    // update flag; when they are missing, the product's own status text is shown if it has one.
    if (model->toolchain_check && model->toolchain_check()) {
        model->toolchain_present = 1;
        model->toolchain_update_available = 0;
        if (model->toolchain_versions) {
            char installed[64] = {};
            char latest[64] = {};
            const int update = model->toolchain_versions(installed, 64, latest, 64);
            // The callback may fill its buffers to the end, so the last byte is forced to be a
            // terminator before the texts are used.
            installed[63] = latest[63] = '\0';
            if (update) model->toolchain_update_available = 1;
            if (update || installed[0]) launcher_copy_text(model->toolchain_installed_version, installed);
            if (update || latest[0]) launcher_copy_text(model->toolchain_latest_version, latest);
        }
    } else {
        model->toolchain_present = 0;
        const char* text = product && product->toolchain_status_text ? product->toolchain_status_text() : nullptr;
        if (text && *text) launcher_copy_text(model->job_status, text);
    }
    // With the setup closed the step counts as passed even when the tools are missing. With it
    // open, missing tools keep the step open.
    if (!model->setup_open) {
        model->toolchain_step_done = 1;
    } else if (!model->toolchain_present) {
        model->toolchain_step_done = 0;
    } else {
        // An offered update keeps the step open until it is skipped: available 1 and skipped 0
        // gives 0, skipped 1 gives 1. Without an update the step is passed.
        model->toolchain_step_done = model->toolchain_update_available ? model->toolchain_update_skipped : 1;
    }
}
