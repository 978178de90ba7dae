/*
 * Parses the arguments that follow `preview` into a folder and an optional port, returning the
 * first problem as text for the usage error. It also holds the help paragraph both programs print,
 * and finds the helper program's path by resolving the running executable. The parsing reads the
 * arguments left to right, and a repeated --port keeps the last one.
 */
#include "cli/preview_options.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "text/gbk_text.h"

namespace quorvane::cli {

const char kPreviewHelp[] =
    "`preview` serves the job folder FOLDER (the numbered folder a job made) on\n"
    "127.0.0.1 only, with the page's host folder as the site's root, so the page\n"
    "opens at its original path and a built site's module scripts, fetched data\n"
    "and root paths work as online (a browser refuses them from a file). The\n"
    "first line printed is the page's address on the preview\n"
    "(http://127.0.0.1:PORT/original/path); it serves, reading only, until\n"
    "Ctrl-C or SIGTERM (exit 0). --port N asks for port N (an error when it is\n"
    "taken); without it the system picks a free port. A folder that is no job\n"
    "folder, a job whose page was not saved, or a port that cannot be had exits\n"
    "with 1.\n";

namespace {

// "1" to "65535" => that port; anything else => nullopt.
std::optional<int> port_number(const std::string& text_value) {
    // At most five digits keeps std::stoi well inside int, and allowing digits only turns away
    // signs and spaces; "080" gives 80, while "0" and "70000" fail the range check below.
    if (text_value.empty() || text_value.size() > 5 ||
        text_value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int port = std::stoi(text_value);
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

PreviewArguments parse_preview_arguments(const std::vector<std::string>& args) {
    PreviewOptions options;
    bool folder_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port") {
            // The increment takes the next argument as the port's value, so a trailing "--port" is
            // an error rather than a read past the end.
            if (++i == args.size()) return {std::nullopt, "--port needs a number"};
            options.port = port_number(args[i]);
            if (!options.port) return {std::nullopt, "--port takes a number from 1 to 65535"};
        } else if (args[i].rfind("--", 0) == 0) {
            return {std::nullopt, "unknown option " + args[i]};
        } else if (!folder_given) {
            folder_given = true;
            // The folder is converted from UTF-8 to GBK, the form PreviewOptions keeps.
            options.folder = text::from_utf8(args[i]);
        } else {
            return {std::nullopt, "preview takes one FOLDER"};
        }
    }
    if (!folder_given) return {std::nullopt, "preview needs the FOLDER of a job"};
    return {options, {}};
}

std::optional<std::string> preview_program() {
    std::error_code error;
    // The error_code overload reports a missing /proc link through `error` instead of throwing.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    // The build-tree copy is tried before the installed one, and lexically_normal folds the ".."
    // in the relative install path.
    for (const std::filesystem::path& candidate :
         {self.parent_path() / "quorvane-preview",
          (self.parent_path() / QUORVANE_PREVIEW_FROM_BINDIR).lexically_normal()})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    return std::nullopt;
}

}  // namespace quorvane::cli
