// The command line's pre-processing run: the handshake with the browser,
// driven by the command line's own event loop, then the download job on its
// worker thread, reading the browser's document. The browser ends with it.
#pragma once

#include <string>

#include "cli/cli_host.h"
#include "job/job_state.h"
#include "job/settings.h"

namespace quorvane::cli {

// Returns when the job has ended; true when it failed at its save folder.
bool run_preprocessed_job(CliHost& host, const job::SettingsStore& store,
                          const std::string& address, job::MaterialStages& plain);

}  // namespace quorvane::cli
