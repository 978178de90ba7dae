// The command line's job host: every log line goes to standard output in
// UTF-8, as the log file holds it (time stamp, then text), coloured by the
// line's colour when standard output is a terminal and NO_COLOR is unset.
// Message boxes go to standard error, and with --verbose why each failed
// transfer failed. Texts from a page reach these lines (addresses, names),
// so control characters in them are shown escaped (ESC as "\x1b"): a page
// cannot move the cursor, clear the screen or set the terminal's title. The
// log file keeps the bytes as served. The first write to standard output
// that fails (a closed pipe) calls the host's `output_closed`, and nothing
// more is written there.
//
// When standard error is a terminal, one progress line stands at its foot
// (files handled of files known, bytes, the current address), rewritten in
// place and cleared before any other line is printed, so log lines are the
// same bytes with or without it. In a pipe or a file there is none.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "job/job_host.h"

namespace quorvane::cli {

// `utf8` with every control character written out: C0 bytes and DEL as
// "\xNN", C1 characters (U+0080..U+009F) as "\u00NN", and a byte that
// starts no well-formed UTF-8 sequence as "\xNN". A line break stays when
// `keep_line_breaks` (message texts that span lines).
//   "a\x1b[2Jb" => "a\\x1b[2Jb"    "\xC2\x9B" => "\\u009b"    "中" => "中"
std::string terminal_text(std::string_view utf8, bool keep_line_breaks = false);

// The longest start of `utf8` (no control characters) that fills at most
// `columns` terminal columns; East Asian characters take two.
std::string fit_columns(std::string_view utf8, std::size_t columns);

// One line of the core's GBK text on `out`, in UTF-8.
void print_utf8(std::FILE* out, const std::string& gbk_text);

class CliHost : public job::JobHost {
  public:
    // `verbose`: why each failed transfer failed, and a page's error
    // status, go to `err`.
    // `output_closed`: called once, at the first failed write to `out`.
    // `progress_line`: the progress line on `err` (a terminal).
    CliHost(std::FILE* out, std::FILE* err, bool colour, bool verbose = false,
            std::function<void()> output_closed = {}, bool progress_line = false)
        : out_(out),
          err_(err),
          colour_(colour),
          verbose_(verbose),
          output_closed_(std::move(output_closed)),
          progress_line_(progress_line) {}

    // Colour when `out` is a terminal and NO_COLOR is not set.
    static bool wants_colour(std::FILE* out);
    // A progress line when `err` is a terminal.
    static bool wants_progress_line(std::FILE* err);

    void log_line(const std::string& stamp, const std::string& text,
                  job::LogColour colour) override;
    void set_download_enabled(bool) override {}
    void show_open_folder() override {}
    void show_message(const std::string& text, const std::string& caption) override;
    void failure_reason(const std::string& address, const std::string& reason) override;
    void transfer_detail(const std::string& address, const std::string& detail) override {
        failure_reason(address, detail);
    }
    void progress(const job::JobProgress& progress) override;
    // Removes the progress line (at the job's end).
    void clear_progress_line();

  private:
    // The progress line cleared first; true when every byte was written.
    bool write(std::FILE* stream, const std::string& bytes);

    std::FILE* out_;
    std::FILE* err_;
    bool colour_;
    bool verbose_;
    std::function<void()> output_closed_;
    std::atomic<bool> out_failed_{false};
    bool progress_line_;
    std::mutex mutex_;  // the job thread and the event loop both print
    bool progress_shown_ = false;
};

}  // namespace quorvane::cli
