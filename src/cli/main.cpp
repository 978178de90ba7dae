// quorvane-cli: one download job on the calling machine, and the replace
// tool, over the same core as the desktop program. Arguments and output are
// UTF-8; the core's texts are GBK and are converted here, at the edge.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "cli/cli_host.h"
#include "collect/collect.h"
#include "job/download_job.h"
#include "platform/platform.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::cli {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitSaveFolderFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage:\n"
    "  quorvane-cli ADDRESS [--save-root DIR] [--no-local-view] [--no-exclude]\n"
    "  quorvane-cli --help | --version\n"
    "\n"
    "Saves the page at ADDRESS with every material it names into a new numbered\n"
    "folder under the save root, printing every log line.\n"
    "\n"
    "Options for one download (not stored):\n"
    "  --save-root DIR   save under DIR instead of the configured folder\n"
    "  --no-local-view   keep the saved page exactly as served\n"
    "  --no-exclude      download every suffix (only .url files stay excluded)\n"
    "\n"
    "Drives: paths are kept in Windows form (c:\\example_1\\...). A drive letter X\n"
    "maps to the folder in QUORVANE_DRIVE_X; C: defaults to $HOME and D: to\n"
    "${XDG_DATA_HOME:-$HOME/.local/share}. A drive whose variable is set to the\n"
    "empty text, and any other drive, is absent. The default save root is c:\\.\n"
    "\n"
    "Exit status: 0 when the job reached its summary, 1 when its save folder\n"
    "could not be created, 2 for a usage error.\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "quorvane-cli: %s\n\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

struct DownloadOptions {
    std::string address;  // GBK
    std::optional<std::string> save_root;
    bool no_local_view = false;
    bool no_exclude = false;
};

// Options override the loaded settings for this run only.
app::Settings effective_settings(const app::Settings& loaded, const DownloadOptions& options) {
    app::Settings settings = loaded;
    if (options.save_root) settings.save_root = *options.save_root;
    if (options.no_local_view) settings.local_view = false;
    if (options.no_exclude) {
        settings.exclude_suffixes = false;
        settings.excluded_suffixes = "|url|";
    }
    return settings;
}

int run_download(const DownloadOptions& options) {
    app::SettingsStore store(effective_settings(app::Settings::defaults(), options));
    CliHost host(stdout, stderr, CliHost::wants_colour(stdout));
    collect::PlainStages plain;
    job::DownloadJob download(host, store, options.address, &plain);
    download.run();
    return download.failed() ? kExitSaveFolderFailed : kExitDone;
}

int main_with(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("no address given");
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return kExitDone;
    }
    if (args[0] == "--version") {
        std::printf("%s\n", text::to_utf8(text::texts().caption).c_str());
        return kExitDone;
    }
    DownloadOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--save-root") {
            if (++i == args.size()) return usage_error("--save-root needs a folder");
            options.save_root = text::from_utf8(args[i]);
        } else if (arg == "--no-local-view") {
            options.no_local_view = true;
        } else if (arg == "--no-exclude") {
            options.no_exclude = true;
        } else if (arg.rfind("--", 0) == 0) {
            return usage_error("unknown option " + arg);
        } else if (options.address.empty()) {
            options.address = text::from_utf8(arg);
        } else {
            return usage_error("more than one address given");
        }
    }
    if (options.address.empty()) return usage_error("no address given");
    return run_download(options);
}

}  // namespace
}  // namespace quorvane::cli

int main(int argc, char** argv) {
    quorvane::platform::NetworkGuard network;
    std::vector<std::string> args(argv + 1, argv + argc);
    return quorvane::cli::main_with(args);
}
