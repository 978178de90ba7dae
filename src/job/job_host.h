// The one interface through which a running job reaches whoever started it.
// The GUI implements it by posting to its UI thread, the CLI by printing.
// The core never knows which front end it has.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane::job {

enum class LogColour { black, red, grey, orange, pink };

struct Rgb {
    int red, green, blue;
};

constexpr Rgb rgb(LogColour colour) {
    switch (colour) {
        case LogColour::red:
            return {255, 0, 0};
        case LogColour::grey:
            return {128, 128, 128};
        case LogColour::orange:
            return {255, 128, 0};
        case LogColour::pink:
            return {255, 128, 192};
        case LogColour::black:
            break;
    }
    return {0, 0, 0};
}

// How far a job is: files handled of the files known so far (the page and
// every item of the lists met; the count grows as lists are found), bytes
// saved, and the address being fetched or handled last (GBK).
struct JobProgress {
    std::int64_t files_done = 0;
    std::int64_t files_known = 0;
    std::int64_t bytes = 0;
    std::string address;
};

class JobHost {
  public:
    virtual ~JobHost() = default;
    // One log line: its time stamp (shown grey) and its text in `colour`,
    // both GBK. Must not block the job for long.
    virtual void log_line(const std::string& stamp, const std::string& text, LogColour colour) = 0;
    // The download button (disabled at a job's start, never enabled again).
    virtual void set_download_enabled(bool enabled) = 0;
    // The job has ended with its summary: the open-folder button becomes
    // visible and the tip label is hidden.
    virtual void show_open_folder() = 0;
    // An information message box; returns when the user has closed it.
    virtual void show_message(const std::string& text, const std::string& caption) = 0;
    // The job's save folder exists (path text ending with a backslash).
    virtual void save_folder_ready(const std::string& /*save_folder*/) {}
    // Why the transfer of `address` failed (a library's error text, a
    // limit, a status line), GBK, reported after its "下载 … 失败" line.
    // Shown only where the user asks for it (verbose output, a detail
    // line); the log file never gets it.
    virtual void failure_reason(const std::string& /*address*/, const std::string& /*reason*/) {}
    // A fact about a transfer that did not fail, for the user who asks for
    // it (verbose output) and never for the log: the error status of a page
    // saved as served. GBK.
    virtual void transfer_detail(const std::string& /*address*/, const std::string& /*detail*/) {}
    // The job moved on (a list met, a file started or handled). Comes often:
    // a host that shows it must not block; one that shows none ignores it.
    virtual void progress(const JobProgress& /*progress*/) {}
};

}  // namespace quorvane::job
