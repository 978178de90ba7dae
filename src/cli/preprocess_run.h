// The command line's pre-processing run: the handshake with the browser,
// driven by the command line's own event loop, then the download job on its
// worker thread, reading the browser's document. The browser ends with it.
#pragma once

#include <string>

#include "cli/cli_host.h"
#include "job/job_state.h"
#include "job/settings.h"

namespace quorvane::cli {

struct PreprocessedOutcome {
    bool failed = false;   // the job ended at its save folder
    bool stopped = false;  // the stop request ended the wait or the job
};

// Returns when the job has ended, or when the stop request comes before the
// job has started (then no job runs).
PreprocessedOutcome run_preprocessed_job(CliHost& host, const job::SettingsStore& store,
                          const std::string& address, job::MaterialStages& plain);

}  // namespace quorvane::cli
