// The command line's job host: every log line goes to standard output in
// UTF-8, exactly as the log file holds it (time stamp, then text), coloured
// by the line's colour when standard output is a terminal and NO_COLOR is
// unset. Message boxes go to standard error, and with --verbose why each
// failed transfer failed.
#pragma once

#include <cstdio>
#include <string>

#include "job/job_host.h"

namespace quorvane::cli {

class CliHost : public job::JobHost {
public:
    // `verbose`: why each failed transfer failed goes to `err`.
    CliHost(std::FILE* out, std::FILE* err, bool colour, bool verbose = false)
        : out_(out), err_(err), colour_(colour), verbose_(verbose) {}

    // Colour when `out` is a terminal and NO_COLOR is not set.
    static bool wants_colour(std::FILE* out);

    void log_line(const std::string& stamp, const std::string& text,
                  job::LogColour colour) override;
    void set_download_enabled(bool) override {}
    void show_open_folder() override {}
    void show_message(const std::string& text, const std::string& caption) override;
    void failure_reason(const std::string& address, const std::string& reason) override;

private:
    std::FILE* out_;
    std::FILE* err_;
    bool colour_;
    bool verbose_;
};

}  // namespace quorvane::cli
