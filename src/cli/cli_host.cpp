/*
 * Turns the core's GBK log lines, messages and progress into escaped UTF-8 for standard output and
 * standard error. terminal_text escapes control characters, and fit_columns trims a line to a
 * column count. CliHost's printers build whole lines and hand them to write, which holds one
 * mutex, first clears any progress line on standard error, and reports whether every byte reached
 * the stream. progress() rewrites a single line in place and marks it shown, so the next write
 * erases it.
 */
#include "cli/cli_host.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "job/progress_log.h"
#include "text/gbk_text.h"

namespace quorvane::cli {

// Converts and prints the text as is, with no escaping of control characters.
void print_utf8(std::FILE* out, const std::string& gbk_text) {
    const std::string line = text::to_utf8(gbk_text) + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
}

namespace {

// Black is the terminal's own foreground, so it stays readable on dark
// backgrounds; the other colours are their exact RGB values.
std::string colour_start(job::LogColour colour) {
    // Any other colour becomes a 24-bit escape; red 255, green 128, blue 0 gives
    // \x1b[38;2;255;128;0m.
    if (colour == job::LogColour::black) return "\x1b[39m";
    const auto rgb = job::rgb(colour);
    return "\x1b[38;2;" + std::to_string(rgb.red) + ";" + std::to_string(rgb.green) + ";" +
           std::to_string(rgb.blue) + "m";
}

// Appends the prefix, then the low byte of `value` as two lower-case hex digits; for example, 0x1B
// with "\x" gives \x1b. Higher bits are dropped.
void append_escaped(std::string& out, const char* prefix, unsigned value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    out += kHex[(value >> 4) & 0xF];
    out += kHex[value & 0xF];
}

// Length of the well-formed UTF-8 sequence at `pos`; 0 when none starts there.
std::size_t sequence_length(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // Leads C0 and C1 are left out because they only start overlong forms, and leads from F5 up
    // start nothing.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // A sequence cut off by the end of the text, or any continuation byte not of the form
    // 10xxxxxx, gives 0.
    if (length == 0 || pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string terminal_text(std::string_view utf8, bool keep_line_breaks) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[pos]);
        if (byte < 0x80) {
            // ASCII control bytes and DEL are escaped; a line break is kept only when asked for.
            if ((byte < 0x20 || byte == 0x7F) && !(keep_line_breaks && byte == '\n'))
                append_escaped(out, "\\x", byte);
            else
                out += static_cast<char>(byte);
            ++pos;
            continue;
        }
        const std::size_t length = sequence_length(utf8, pos);
        // A byte that starts no well-formed sequence is escaped alone, and scanning resumes at the
        // next byte, so its trailing continuation bytes are escaped one by one too.
        if (length == 0) {
            append_escaped(out, "\\x", byte);
            ++pos;
        } else if (length == 2 && byte == 0xC2 &&
                   static_cast<unsigned char>(utf8[pos + 1]) < 0xA0) {
            append_escaped(out, "\\u00", static_cast<unsigned char>(utf8[pos + 1]));
            pos += 2;
        } else {
            out.append(utf8.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

std::string fit_columns(std::string_view utf8, std::size_t columns) {
    std::size_t used = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // At least one byte is taken, so a malformed byte counts as one character and the loop
        // always advances.
        const std::size_t length = std::max<std::size_t>(1, sequence_length(utf8, pos));
        // U+2E80 and above (CJK, full-width forms) take two columns: E2 BA 80.
        const std::size_t width = utf8.substr(pos, length) >= "\xE2\xBA\x80" ? 2 : 1;
        // Stops before the first character that would overflow. For example, with 3 columns, "a中b"
        // keeps "a中" (1 + 2 columns), and 0 columns gives an empty text.
        if (used + width > columns) break;
        used += width;
        pos += length;
    }
    return std::string(utf8.substr(0, pos));
}

bool CliHost::wants_progress_line(std::FILE* err) { return isatty(fileno(err)) == 1; }

bool CliHost::wants_colour(std::FILE* out) {
    // NO_COLOR set to a non-empty value turns colour off; when it is set but empty, it is ignored.
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && *no_colour) return false;
    return isatty(fileno(out)) == 1;
}

void CliHost::log_line(const std::string& stamp, const std::string& text, job::LogColour colour) {
    std::string line;
    if (colour_) {
        line = colour_start(job::LogColour::grey) + terminal_text(text::to_utf8(stamp)) +
               colour_start(colour) + terminal_text(text::to_utf8(text)) + "\x1b[0m\n";
    } else {
        line = terminal_text(text::to_utf8(stamp)) + terminal_text(text::to_utf8(text)) + "\n";
    }
    // The line is built first; after the first failed write, nothing more goes to standard output.
    if (out_failed_.load()) return;
    // exchange returns the previous flag, so only the first failing write, even across threads,
    // calls output_closed_.
    if (write(out_, line) || out_failed_.exchange(true)) return;
    if (output_closed_) output_closed_();
}

void CliHost::show_message(const std::string& text, const std::string& caption) {
    // Caption and text are joined with no separator between them; only the text keeps its line
    // breaks.
    const std::string line = terminal_text(text::to_utf8(caption)) +
                             terminal_text(text::to_utf8(text), /*keep_line_breaks=*/true) + "\n";
    write(err_, line);
}

void CliHost::failure_reason(const std::string& address, const std::string& reason) {
    if (!verbose_) return;
    const std::string line =
        terminal_text(text::to_utf8(address)) + ": " + terminal_text(text::to_utf8(reason)) + "\n";
    write(err_, line);
}

void CliHost::progress(const job::JobProgress& progress) {
    if (!progress_line_) return;
    winsize size{};
    // Falls back to 80 columns when the size cannot be read or reads as 0.
    const std::size_t columns =
        ioctl(fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    // Only the address passes through terminal_text here.
    const std::string text = text::to_utf8(job::progress_text(progress)) + "  " +
                             terminal_text(text::to_utf8(progress.address));
    // One column short of the width, so the cursor never wraps to a new line.
    const std::string line = "\r" + fit_columns(text, columns - 1) + "\x1b[K";
    // Written under the same lock as write, so it cannot interleave with a log line;
    // progress_shown_ makes the next write erase it.
    const std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
    progress_shown_ = true;
}

// An empty write still runs write's clearing step, which is all it does here.
void CliHost::clear_progress_line() { write(err_, {}); }

bool CliHost::write(std::FILE* stream, const std::string& bytes) {
    const std::lock_guard lock(mutex_);
    // The progress line on standard error is erased even when the bytes go to standard output,
    // since both may share one terminal.
    if (progress_shown_) {
        std::fputs("\r\x1b[K", err_);
        std::fflush(err_);
        progress_shown_ = false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    // Flushes even after a short write; the result is true only when every byte was written and
    // the flush succeeded.
    return std::fflush(stream) == 0 && written;
}

}  // namespace quorvane::cli
