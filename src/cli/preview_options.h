// The arguments of a preview run, shared by `quorvane-cli preview` (which
// checks them, then hands the run to the helper program quorvane-preview)
// and quorvane-preview itself, with the help paragraph both print.
// quorvane-cli never serves: the server links the HTTP and TLS libraries,
// which its other commands must not load at start.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane::cli {

// What `preview` does, for the usage text.
extern const char kPreviewHelp[];

struct PreviewOptions {
    std::string folder;  // GBK
    std::optional<int> port;
};

// The options, or why the arguments are wrong (`problem`, for a usage error).
struct PreviewArguments {
    std::optional<PreviewOptions> options;
    std::string problem;
};

// `args`: what follows `preview`, e.g. {"FOLDER", "--port", "8080"}.
PreviewArguments parse_preview_arguments(const std::vector<std::string>& args);

// The helper program that serves: beside the running program (the build
// tree) first, then where it is installed, ../libexec/quorvane/ from the
// running program's folder; nullopt when neither is there.
std::optional<std::string> preview_program();

}  // namespace quorvane::cli
