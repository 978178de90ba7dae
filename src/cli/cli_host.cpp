#include "cli/cli_host.h"

#include <unistd.h>

#include <cstdlib>

#include "text/gbk_text.h"

namespace quorvane::cli {
namespace {

// Black is the terminal's own foreground, so it stays readable on dark
// backgrounds; the other colours are their exact RGB values.
std::string colour_start(job::LogColour colour) {
    if (colour == job::LogColour::black) return "\x1b[39m";
    const auto rgb = job::rgb(colour);
    return "\x1b[38;2;" + std::to_string(rgb.red) + ";" + std::to_string(rgb.green) + ";" +
           std::to_string(rgb.blue) + "m";
}

}  // namespace

bool CliHost::wants_colour(std::FILE* out) {
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && *no_colour) return false;
    return isatty(fileno(out)) == 1;
}

void CliHost::log_line(const std::string& stamp, const std::string& text, job::LogColour colour) {
    std::string line;
    if (colour_) {
        line = colour_start(job::LogColour::grey) + text::to_utf8(stamp) + colour_start(colour) +
               text::to_utf8(text) + "\x1b[0m\n";
    } else {
        line = text::to_utf8(stamp) + text::to_utf8(text) + "\n";
    }
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

void CliHost::show_message(const std::string& text, const std::string& caption) {
    const std::string line = text::to_utf8(caption) + text::to_utf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
}

void CliHost::failure_reason(const std::string& address, const std::string& reason) {
    if (!verbose_) return;
    const std::string line = text::to_utf8(address) + ": " + text::to_utf8(reason) + "\n";
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
}

}  // namespace quorvane::cli
