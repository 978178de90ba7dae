// quorvane-cli: one download job on the calling machine, and the replace
// tool, over the same core as the desktop program. Arguments and output are
// UTF-8; the core's texts are GBK and are converted here, at the edge.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/download_run.h"
#include "app/settings_loader.h"
#include "app/url_history.h"
#include "cli/cli_host.h"
#include "cli/preview_options.h"
#include "job/settings.h"
#include "platform/platform.h"
#include "text/gbk_text.h"
#include "text/texts.h"
#include "tools/replace_tool.h"

namespace quorvane::cli {
namespace {

constexpr int kExitDone = 0;    // the page and every material tried were saved
constexpr int kExitFailed = 1;  // the job could not start, or a refused replacement
constexpr int kExitUsage = 2;
constexpr int kExitPageFailed = 3;    // the page itself was not fetched or not written
constexpr int kExitErrors = 4;        // the page was saved; the summary counts errors
constexpr int kExitSignalBase = 128;  // + the signal that stopped the job: 129, 130, 141, 143

// The signal that asked the job to stop (SIGPIPE for a closed standard
// output); 0 while none has. Written from signal handlers and the job's
// thread, so it is a lock-free atomic.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The stop flag of the run under way (null before it is made): a stop
// request sets it, so a transfer under way ends at once.
std::atomic<std::atomic<bool>*> running_stop{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

// Every stop request of the command line comes here: the first one asks the
// job to stop (the file being written is removed, the stop line is logged)
// and returns true; a later one returns false. Safe in a signal handler.
bool take_stop_request(int signal_number) {
    int none = 0;
    if (!stop_signal.compare_exchange_strong(none, signal_number)) return false;
    if (std::atomic<bool>* flag = running_stop.load()) flag->store(true);
    return true;
}

// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) ask the job to stop; a
// second one ends the program at once, without its temporary files.
extern "C" void on_stop_signal(int signal_number) {
    if (take_stop_request(signal_number)) return;
    platform::remove_partial_files();  // no half-written file stays behind
    _exit(kExitSignalBase + signal_number);
}

// A closed standard output (`quorvane-cli URL | head`) is a stop request as
// a shell expects it: the job stops cleanly and the program exits 141. It
// comes as a failed write, not as SIGPIPE, which is ignored: that signal
// would end the program in the middle of a file.
void on_output_closed() { take_stop_request(SIGPIPE); }

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// Why the typed address is no web address, in the command line's words;
// empty when it is one.
std::string address_problem(const std::string& address) {
    const app::AddressCheck check = app::check_address(address);
    switch (check.fault) {
        case app::AddressCheck::Fault::none:
            return {};
        case app::AddressCheck::Fault::empty:
            return "the address is empty";
        case app::AddressCheck::Fault::control_character:
            return "the address holds a control character";
        case app::AddressCheck::Fault::other_scheme:
            return "only http and https addresses can be saved, not " + check.scheme + ":";
    }
    return {};
}

const char kUsageStart[] =
    "Usage:\n"
    "  quorvane-cli ADDRESS [--save-root DIR] [--no-local-view] [--no-exclude]\n"
    "                 [--complete] [--parallel N] [--preprocess] [--verbose]\n"
    "                 [--max-text-size BYTES] [--max-file-size BYTES]\n"
    "                 [--transfer-timeout SECONDS]\n"
    "  quorvane-cli settings\n"
    "  quorvane-cli replace FILE PATTERN REPLACEMENT [--match-case] [--backup]\n"
    "  quorvane-cli preview FOLDER [--port N]\n"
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
    "\n";

const char kUsageOptions[] =
    "Options for one download (not stored):\n"
    "  --save-root DIR   save under DIR instead of the configured folder (made,\n"
    "                    with its parents, when it does not exist yet)\n"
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
    "Ctrl-C, SIGTERM or SIGHUP stops a job, and so does a closed standard output\n"
    "(quorvane-cli ADDRESS | head): the file being written is removed and a last\n"
    "line in the log file says the job was stopped; a second Ctrl-C ends at once.\n"
    "\n"
    "Exit status:\n"
    "  0    the page and every material the job tried were saved (or the\n"
    "       command did its work)\n"
    "  1    the job could not start: its save folder could not be created (or\n"
    "       the replacement was refused)\n"
    "  2    a usage error, or an address that is not a web address\n"
    "  3    the page itself could not be fetched or written\n"
    "  4    the page was saved, but at least one material failed (the\n"
    "       summary's error count is above 0)\n"
    "  129  SIGHUP stopped the job (the terminal was closed)\n"
    "  130, 143  Ctrl-C or SIGTERM stopped the job\n"
    "  141  standard output was closed, which stopped the job\n"
    "\n"
    "Environment: QUORVANE_LOW_SPEED_TIME=SECONDS abandons a transfer that moves\n"
    "less than one byte a second for that long (default 60).\n";

// The whole usage text: the synopsis, what `preview` does, the options.
const std::string kUsage = std::string(kUsageStart) + kPreviewHelp + "\n" + kUsageOptions;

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
    std::fprintf(stderr, "quorvane-cli: %s\n\n%s", message.c_str(), kUsage.c_str());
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
    if (options.timeout_seconds)
        settings.limits.timeout_seconds = static_cast<long>(*options.timeout_seconds);
    return settings;
}

int exit_status(app::DownloadRun::Ending ending) {
    using Ending = app::DownloadRun::Ending;
    switch (ending) {
        case Ending::complete:
            return kExitDone;
        case Ending::with_errors:
            return kExitErrors;
        case Ending::page_failed:
            return kExitPageFailed;
        case Ending::stopped: {
            const int signal_number = stop_signal.load();
            return kExitSignalBase + (signal_number != 0 ? signal_number : SIGINT);
        }
        case Ending::no_save_folder:
        case Ending::job_not_started:
        case Ending::none:
            break;
    }
    return kExitFailed;
}

int run_download(const DownloadOptions& options) {
    const app::AppPaths paths = app::settle_app_paths();
    job::SettingsStore store;
    const job::Settings loaded = app::load_settings(paths.config_file, store);
    store.publish(effective_settings(loaded, options));
    app::remember_address(paths.history_file, options.address, loaded.remember_addresses);

    CliHost host(stdout, stderr, CliHost::wants_colour(stdout), options.verbose, on_output_closed,
                 CliHost::wants_progress_line(stderr));
    // The loop and its timers outlive the run, which clears the timers at its end.
    app::EventLoop loop;
    const auto load_wait_timer = loop.make_timer();
    const auto ready_limit_timer = loop.make_timer();
    app::DownloadRun run({host, [&loop](std::function<void()> task) { loop.post(std::move(task)); },
                          *load_wait_timer, *ready_limit_timer},
                         store);
    running_stop.store(&run.stop_flag());
    // A signal that came while the settings and the history were read is
    // this run's too.
    if (stop_signal.load() != 0) run.stop_flag().store(true);
    run.start(options.address);
    // The run ends by itself (every wait and every fetch is bounded) or at
    // the stop request that a signal makes, in whatever phase it comes.
    loop.run_until(
        [&] {
            if (stop_signal != 0) run.stop();
            return run.ended();
        },
        std::chrono::hours(24 * 365));
    run.wait(std::chrono::hours(24));
    running_stop.store(nullptr);
    host.clear_progress_line();
    return exit_status(run.ending());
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
    line("fast_mode: ",
         flag(s.fast_mode) + " (" + std::to_string(s.parallel_transfers) +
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
            std::fprintf(stderr,
                         "the pattern is too complex for this file (%s); %s was not changed\n",
                         result.reason.c_str(), file.c_str());
            return kExitFailed;
        case tools::ReplaceStatus::zero_byte_refused:
            std::fprintf(
                stderr,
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

// The arguments are checked here, so a usage error reads as every other
// command's; the server itself is the helper program quorvane-preview
// (it links the HTTP and TLS libraries, which this program must not load at
// start), run in this process's place with the same arguments.
int run_preview_command(const std::vector<std::string>& args) {
    const std::vector<std::string> preview_args(args.begin() + 1, args.end());
    const PreviewArguments parsed = parse_preview_arguments(preview_args);
    if (!parsed.options) return usage_error(parsed.problem);
    const std::optional<std::string> program = preview_program();
    if (!program) {
        std::fprintf(stderr,
                     "quorvane-cli: the preview program quorvane-preview is missing (looked "
                     "beside this program and at %s from its folder)\n",
                     QUORVANE_PREVIEW_FROM_BINDIR);
        return kExitFailed;
    }
    std::vector<std::string> argv_texts{*program};
    argv_texts.insert(argv_texts.end(), preview_args.begin(), preview_args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_texts) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(argv[0], argv.data());
    std::fprintf(stderr, "quorvane-cli: cannot run %s: %s\n", program->c_str(),
                 std::strerror(errno));
    return kExitFailed;
}

int main_with(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("no address given");
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage.c_str(), stdout);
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
    if (args[0] == "preview") return run_preview_command(args);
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
        } else if (arg == "--max-text-size" || arg == "--max-file-size" ||
                   arg == "--transfer-timeout") {
            if (++i == args.size()) return usage_error(arg + " needs a number");
            // A time takes no size suffix.
            const bool seconds = arg == "--transfer-timeout";
            const std::optional<std::int64_t> count =
                seconds && args[i].find_first_not_of("0123456789") != std::string::npos
                    ? std::nullopt
                    : app::parse_count(args[i]);
            if (!count)
                return usage_error(
                    arg + (seconds ? " takes a whole number of seconds (1 or more)"
                                   : " takes a size in bytes (1 or more; K, M, G allowed)"));
            (arg == "--max-text-size"   ? options.max_text_bytes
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
