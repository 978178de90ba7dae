// The command line's job host: every log line goes to standard output in
// UTF-8, as the log file holds it (time stamp, then text), coloured by the
// line's colour when standard output is a terminal and NO_COLOR is unset.
// Message boxes go to standard error, and with --verbose why each failed
// transfer failed. Texts from a page reach these lines (addresses, names),
// so control characters in them are shown escaped (ESC as "\x1b"): a page
// cannot move the cursor, clear the screen or set the terminal's title. The
// log file keeps the bytes as served.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "job/job_host.h"

namespace quorvane::cli {

// `utf8` with every control character written out: C0 bytes and DEL as
// "\xNN", C1 characters (U+0080..U+009F) as "\u00NN", and a byte that
// starts no well-formed UTF-8 sequence as "\xNN". A line break stays when
// `keep_line_breaks` (message texts that span lines).
//   "a\x1b[2Jb" => "a\\x1b[2Jb"    "\xC2\x9B" => "\\u009b"    "中" => "中"
std::string terminal_text(std::string_view utf8, bool keep_line_breaks = false);

// One line of the core's GBK text on `out`, in UTF-8.
void print_utf8(std::FILE* out, const std::string& gbk_text);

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
