// quorvane-cli: one download job on the calling machine, and the replace
// tool, over the same core as the desktop program. Arguments and output are
// UTF-8; the core's texts are GBK and are converted here, at the edge.
#include <cctype>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/config.h"
#include "job/settings.h"
#include "app/settings_loader.h"
#include "app/url_history.h"
#include "cli/cli_host.h"
#include "cli/preprocess_run.h"
#include "collect/collect.h"
#include "job/download_job.h"
#include "platform/platform.h"
#include "text/gbk_text.h"
#include "text/texts.h"
#include "tools/replace_tool.h"

namespace quorvane::cli {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;  // the save folder, or a refused replacement
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;  // + the signal that stopped the job: 130, 143

// The signal that asked the job to stop; 0 while none has.
volatile std::sig_atomic_t stop_signal = 0;

// The first Ctrl-C or SIGTERM asks the job to stop (the file being written
// is removed, the stop line is logged); a second one ends the program at once.
extern "C" void on_stop_signal(int signal_number) {
    if (stop_signal != 0) {
        platform::remove_partial_files();  // no half-written file stays behind
        _exit(kExitSignalBase + signal_number);
    }
    stop_signal = signal_number;
    platform::request_fetch_stop();
}

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Why the typed address is no web address, or empty when it is one. An
// address without a scheme is one ("news.example.com", "127.0.0.1:8080/a");
// so is one with http or https; any other scheme ("ftp:", "file:",
// "javascript:") is not, and neither is an empty text or one that holds a
// control character.
std::string address_problem(const std::string& address) {
    if (address.find_first_not_of(" \t") == std::string::npos) return "the address is empty";
    for (unsigned char c : address)
        if (c < 0x20 || c == 0x7F) return "the address holds a control character";
    const std::size_t colon = address.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    const std::string scheme = address.substr(0, colon);
    if (scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") !=
            std::string::npos ||
        !std::isalpha(static_cast<unsigned char>(scheme[0])))
        return {};
    // "host:port" is no scheme: digits up to the path, or to the end.
    const std::size_t after = colon + 1;
    const std::size_t port_end = address.find_first_of("/?#", after);
    const std::string port = address.substr(after, port_end == std::string::npos ? std::string::npos : port_end - after);
    if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) return {};
    const std::string lower = text::to_lower_ascii(scheme);
    if (lower == "http" || lower == "https") return {};
    return "only http and https addresses can be saved, not " + scheme + ":";
}

const char kUsage[] =
    "Usage:\n"
    "  quorvane-cli ADDRESS [--save-root DIR] [--no-local-view] [--no-exclude]\n"
    "                 [--complete] [--parallel N] [--preprocess] [--verbose]\n"
    "                 [--max-text-size BYTES] [--max-file-size BYTES]\n"
    "                 [--transfer-timeout SECONDS]\n"
    "  quorvane-cli settings\n"
    "  quorvane-cli replace FILE PATTERN REPLACEMENT [--match-case] [--backup]\n"
    "  quorvane-cli --help | --version\n"
    "\n"
    "Saves the page at ADDRESS with every material it names into a new numbered\n"
    "folder under the save root, printing every log line.\n"
    "\n"
    "The settings come from the configuration file that the desktop program\n"
    "writes; `settings` prints where it is and what each setting is. The address\n"
    "is remembered in the URL history when remembering is switched on.\n"
    "\n"
    "`replace` applies one regular expression (Perl syntax, case ignored unless\n"
    "--match-case) to every match in FILE; the replacement takes $&, $1, \\1, \\n;\n"
    "--backup first copies FILE to FILE.bak.\n"
    "\n"
    "Options for one download (not stored):\n"
    "  --save-root DIR   save under DIR instead of the configured folder\n"
    "  --no-local-view   keep the saved page exactly as served\n"
    "  --no-exclude      download every suffix (only .url files stay excluded)\n"
    "  --complete        complete capture: also save what a browser loads that the\n"
    "                    patterns miss (srcset, inline styles, module imports...)\n"
    "                    and rewrite the saved copy to point at its saved files\n"
    "  --parallel N      fast mode with N transfers at once (1 to 32; 1 is one at a\n"
    "                    time); the log, the file list and the saved files are the\n"
    "                    same either way. Without it the stored fast-mode setting\n"
    "                    decides: 8 transfers when it is on, one at a time when off.\n"
    "  --preprocess      load the page in a headless browser first and collect the\n"
    "                    links from its live document (as the stored setting does);\n"
    "                    the browser is chromium from the PATH, or the program named\n"
    "                    by QUORVANE_BROWSER (set but empty: no browser, plain mode)\n"
    "  --verbose         print on standard error why each failed transfer failed\n"
    "\n"
    "Limits of every transfer (defaults from the configuration file, else these):\n"
    "  --max-text-size BYTES     a page, style sheet or script read into memory\n"
    "                            (decoded bytes; default 64M)\n"
    "  --max-file-size BYTES     a file written to disk (default 2G)\n"
    "  --transfer-timeout SECONDS  a whole transfer (default 600)\n"
    "  Sizes take K, M or G (times 1024). Past a limit the transfer fails like any\n"
    "  other: \"下载 ... 失败\", one error, no file kept.\n"
    "\n"
    "Drives: paths are kept in Windows form (c:\\example_1\\...). A drive letter X\n"
    "maps to the folder in QUORVANE_DRIVE_X; C: defaults to $HOME and D: to\n"
    "${XDG_DATA_HOME:-$HOME/.local/share}. A drive whose variable is set to the\n"
    "empty text, and any other drive, is absent. The default save root is c:\\.\n"
    "\n"
    "Only http and https addresses are saved; an address without a scheme is\n"
    "taken as http.\n"
    "\n"
    "Ctrl-C or SIGTERM stops a job: the file being written is removed and a\n"
    "last line says the job was stopped; a second Ctrl-C ends at once.\n"
    "\n"
    "Exit status: 0 when the job reached its summary (or the command did its\n"
    "work), 1 when the save folder could not be created (or the replacement\n"
    "was refused), 2 for a usage error or an address that is not a web\n"
    "address, 130 or 143 when Ctrl-C or SIGTERM stopped the job.\n"
    "\n"
    "Environment: QUORVANE_LOW_SPEED_TIME=SECONDS abandons a transfer that moves\n"
    "less than one byte a second for that long (default 60).\n";

void print_utf8(std::FILE* out, const std::string& gbk_text) {
    const std::string line = text::to_utf8(gbk_text) + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
}

// "1" to "32" => that number; anything else => nullopt.
std::optional<int> parallel_count(const std::string& text_value) {
    if (text_value.empty() || text_value.size() > 2 ||
        text_value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int count = std::stoi(text_value);
    if (count < 1 || count > job::Settings::kMaxParallelTransfers) return std::nullopt;
    return count;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "quorvane-cli: %s\n\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

struct DownloadOptions {
    std::string address;  // GBK
    std::optional<std::string> save_root;
    bool no_local_view = false;
    bool no_exclude = false;
    bool complete = false;
    std::optional<int> parallel_transfers;
    bool preprocess = false;
    bool verbose = false;
    std::optional<std::int64_t> max_text_bytes;
    std::optional<std::int64_t> max_file_bytes;
    std::optional<std::int64_t> timeout_seconds;
};

// Options override the loaded settings for this run only.
job::Settings effective_settings(const job::Settings& loaded, const DownloadOptions& options) {
    job::Settings settings = loaded;
    if (options.save_root) settings.save_root = *options.save_root;
    if (options.no_local_view) settings.local_view = false;
    if (options.complete) settings.complete = true;
    if (options.no_exclude) {
        settings.exclude_suffixes = false;
        settings.excluded_suffixes = "|url|";
    }
    if (options.parallel_transfers) {
        settings.parallel_transfers = *options.parallel_transfers;
        settings.fast_mode = settings.parallel_transfers > 1;
    }
    if (options.preprocess) settings.preprocess = true;
    if (options.max_text_bytes) settings.limits.max_text_bytes = *options.max_text_bytes;
    if (options.max_file_bytes) settings.limits.max_file_bytes = *options.max_file_bytes;
    if (options.timeout_seconds) settings.limits.timeout_seconds = static_cast<long>(*options.timeout_seconds);
    return settings;
}

int run_download(const DownloadOptions& options) {
    const app::AppPaths paths = app::settle_app_paths();
    job::SettingsStore store;
    const job::Settings loaded = app::load_settings(paths.config_file, store);
    store.publish(effective_settings(loaded, options));
    app::remember_address(paths.history_file, options.address, loaded.remember_addresses);

    CliHost host(stdout, stderr, CliHost::wants_colour(stdout), options.verbose);
    // The run's stages, chosen once from its settings.
    const std::unique_ptr<job::MaterialStages> plain = collect::material_stages(*store.current());
    if (store.current()->preprocess) {
        const auto outcome = run_preprocessed_job(host, store, options.address, *plain);
        if (outcome.stopped) return kExitSignalBase + (stop_signal != 0 ? stop_signal : SIGINT);
        return outcome.failed ? kExitFailed : kExitDone;
    }
    job::DownloadJob download(host, store, options.address, plain.get());
    download.run();
    if (download.stopped()) return kExitSignalBase + (stop_signal != 0 ? stop_signal : SIGINT);
    return download.failed() ? kExitFailed : kExitDone;
}

int run_settings() {
    const app::AppPaths paths = app::settle_app_paths();
    const job::Settings s = app::read_settings(paths.config_file);
    auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    auto line = [](const std::string& name, const std::string& value_gbk) {
        print_utf8(stdout, text::from_utf8(name) + value_gbk);
    };
    line("configuration file: ", platform::display_path(paths.config_file));
    line("history file: ", platform::display_path(paths.history_file));
    line("remember_addresses: ", flag(s.remember_addresses));
    line("preprocess: ", flag(s.preprocess));
    line("use_custom_folder: ", flag(s.use_custom_folder));
    line("save_root: ", s.save_root + " (" + platform::display_path(s.save_root) + ")");
    line("exclude_suffixes: ", flag(s.exclude_suffixes));
    line("excluded_suffixes: ", s.excluded_suffixes);
    line("local_view: ", flag(s.local_view));
    line("complete: ", flag(s.complete));
    line("fast_mode: ", flag(s.fast_mode) + " (" + std::to_string(s.parallel_transfers) +
                            (s.parallel_transfers == 1 ? " transfer at a time)" : " transfers at once)"));
    line("max_text_size: ", std::to_string(s.limits.max_text_bytes) + " bytes");
    line("max_file_size: ", std::to_string(s.limits.max_file_bytes) + " bytes");
    line("transfer_timeout: ", std::to_string(s.limits.timeout_seconds) + " seconds");
    return kExitDone;
}

int run_replace_command(const std::vector<std::string>& args) {
    tools::ReplaceRequest request;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--match-case")
            request.match_case = true;
        else if (args[i] == "--backup")
            request.keep_backup = true;
        else
            positional.push_back(args[i]);
    }
    if (positional.size() != 3) return usage_error("replace needs FILE PATTERN REPLACEMENT");
    request.file = text::from_utf8(positional[0]);
    request.pattern = text::from_utf8(positional[1]);
    request.replacement = text::from_utf8(positional[2]);

    const tools::ReplaceResult result = tools::run_replace(request);
    const std::string& file = positional[0];
    switch (result.status) {
        case tools::ReplaceStatus::done:
            std::printf("replaced %zu match(es) in %s\n", result.replacements, file.c_str());
            if (!result.backup_file.empty())
                print_utf8(stdout, text::from_utf8("backup: ") +
                                       platform::display_path(result.backup_file));
            return kExitDone;
        case tools::ReplaceStatus::nothing_to_do:
            std::printf("nothing to do: the pattern is empty, or %s is missing or empty\n",
                        file.c_str());
            return kExitDone;
        case tools::ReplaceStatus::bad_pattern:
            std::fprintf(stderr, "the pattern does not compile (%s); %s was not changed\n",
                         result.reason.c_str(), file.c_str());
            return kExitFailed;
        case tools::ReplaceStatus::too_complex:
            std::fprintf(stderr, "the pattern is too complex for this file (%s); %s was not changed\n",
                         result.reason.c_str(), file.c_str());
            return kExitFailed;
        case tools::ReplaceStatus::zero_byte_refused:
            std::fprintf(stderr,
                         "%s holds a zero byte at offset %zu (not a text file); it was not changed\n",
                         file.c_str(), result.zero_byte_offset);
            return kExitFailed;
        case tools::ReplaceStatus::backup_failed:
            std::fprintf(stderr, "the backup copy could not be written; %s was not changed\n",
                         file.c_str());
            return kExitFailed;
        case tools::ReplaceStatus::write_failed:
            std::fprintf(stderr, "%s could not be written; it keeps its old content\n",
                         file.c_str());
            return kExitFailed;
    }
    return kExitFailed;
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
    if (args[0] == "settings") {
        if (args.size() != 1) return usage_error("settings takes no arguments");
        return run_settings();
    }
    if (args[0] == "replace") return run_replace_command(args);
    DownloadOptions options;
    bool address_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--save-root") {
            if (++i == args.size()) return usage_error("--save-root needs a folder");
            options.save_root = text::from_utf8(args[i]);
        } else if (arg == "--no-local-view") {
            options.no_local_view = true;
        } else if (arg == "--no-exclude") {
            options.no_exclude = true;
        } else if (arg == "--complete") {
            options.complete = true;
        } else if (arg == "--parallel") {
            if (++i == args.size()) return usage_error("--parallel needs a number");
            const std::optional<int> transfers = parallel_count(args[i]);
            if (!transfers) return usage_error("--parallel takes a number from 1 to 32");
            options.parallel_transfers = transfers;
        } else if (arg == "--preprocess") {
            options.preprocess = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--max-text-size" || arg == "--max-file-size" || arg == "--transfer-timeout") {
            if (++i == args.size()) return usage_error(arg + " needs a number");
            // A time takes no size suffix.
            const bool seconds = arg == "--transfer-timeout";
            const std::optional<std::int64_t> count =
                seconds && args[i].find_first_not_of("0123456789") != std::string::npos
                    ? std::nullopt
                    : app::parse_count(args[i]);
            if (!count) return usage_error(arg + (seconds ? " takes a whole number of seconds (1 or more)"
                                                          : " takes a size in bytes (1 or more; K, M, G allowed)"));
            (arg == "--max-text-size" ? options.max_text_bytes
             : arg == "--max-file-size" ? options.max_file_bytes
                                        : options.timeout_seconds) = count;
        } else if (arg.rfind("--", 0) == 0) {
            return usage_error("unknown option " + arg);
        } else if (!address_given) {
            address_given = true;
            options.address = text::from_utf8(arg);
        } else {
            return usage_error("more than one address given");
        }
    }
    if (!address_given) return usage_error("no address given");
    if (const std::string problem = address_problem(options.address); !problem.empty()) {
        std::fprintf(stderr, "quorvane-cli: %s\n", problem.c_str());
        return kExitUsage;
    }
    install_stop_handlers();
    return run_download(options);
}

}  // namespace
}  // namespace quorvane::cli

int main(int argc, char** argv) {
    quorvane::platform::NetworkGuard network;
    std::vector<std::string> args(argv + 1, argv + argc);
    return quorvane::cli::main_with(args);
}
