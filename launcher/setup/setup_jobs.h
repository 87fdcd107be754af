// The launcher's background setup job: one record for the whole process, shared by the launcher
// thread, which starts jobs and polls their results once a frame, and the one detached thread that
// runs the product's callback. The thread never reads the model: the callbacks it needs are
// copied into the record when the job starts.
#pragma once

#include <cstdint>

#include "launcher/model/product_callbacks.h"

struct LauncherModel;

enum PrepJobKind : int32_t {
    kPrepJobPrepareDisc = 0,
    kPrepJobRebuild = 1,
    kPrepJobEnsureToolchain = 2,
    kPrepJobPgoOptimize = 3,
    kPrepJobFmvTimingOptimize = 4,
};

struct PrepJob {
    LauncherModel* model;  // the model that started the job; emptied when its result is taken
    char input_path[512];
    char output_path[512];  // written by the callback; "ok" after a toolchain job succeeded
    char error_text[256];
    char progress_text[256];
    char archive_path[512];  // toolchain archive chosen by the player
    float progress;          // -1 when unknown
    int32_t kind;            // PrepJobKind
    int32_t mode;            // toolchain jobs: 0 install from the archive, 1 download, 2 update
    int32_t ok;
    int32_t done;
    int32_t progress_updated;
    // The product's callbacks, copied from the model at the start.
    LauncherPrepareFn prepare;
    LauncherJobFn prepare_progress;
    LauncherJobFn rebuild;
    LauncherJobFn pgo_optimize;
    LauncherJobFn fmv_timing_optimize;
    LauncherToolchainEnsureFn toolchain_ensure;
};

// Thread side: the entry of the job thread (returns 0) and the progress callback handed to the
// product (job is the PrepJob it was given; a null job is ignored).
int prep_thread_main(PrepJob* job);
void prep_progress_cb(void* job, float fraction, const char* text);

// True while a job thread owns the record (started and not yet finished), whichever model started it.
bool launcher_setup_job_busy();
