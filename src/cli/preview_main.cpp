// quorvane-preview: the helper program that serves a job folder for
// `quorvane-cli preview` (which hands its arguments here), so only a preview
// run loads the HTTP server and the TLS libraries it links. Arguments and
// output as the CLI's: UTF-8, the core's GBK texts converted at the edge.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_host.h"
#include "cli/preview_options.h"
#include "platform/platform.h"
#include "preview/preview.h"
#include "text/texts.h"

namespace quorvane::cli {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;  // no job folder, no saved page, no port
constexpr int kExitUsage = 2;

int usage_error(const std::string& message) {
    std::fprintf(stderr, "quorvane-preview: %s\n\nUsage: quorvane-preview FOLDER [--port N]\n\n%s",
                 message.c_str(), kPreviewHelp);
    return kExitUsage;
}

// Serves the job folder until Ctrl-C or SIGTERM. The two signals are
// blocked before the server's threads start (they inherit the mask) and
// taken here by sigwait, so an end by signal is an ordinary exit 0.
int serve(const PreviewOptions& options) {
    const auto& t = text::texts();
    const preview::FoundPage found = preview::find_saved_page(options.folder);
    if (found.problem != preview::FolderProblem::none) {
        const std::string& reason = found.problem == preview::FolderProblem::no_job_folder
                                        ? t.preview_no_job_folder
                                        : t.preview_page_not_saved;
        print_utf8(stderr, reason + platform::display_path(options.folder));
        return kExitFailed;
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    preview::PreviewServer server(found.page);
    switch (server.start(options.port)) {
        case preview::PreviewServer::StartProblem::none:
            break;
        case preview::PreviewServer::StartProblem::port_in_use:
            print_utf8(stderr, t.preview_port_in_use + std::to_string(*options.port) +
                                   t.preview_port_in_use_suffix);
            return kExitFailed;
        case preview::PreviewServer::StartProblem::no_port:
            print_utf8(stderr, t.preview_no_port);
            return kExitFailed;
    }
    std::printf("%s\n", server.address().c_str());
    std::fflush(stdout);
    print_utf8(stderr, t.preview_serving + server.address());
    int received = 0;
    while (sigwait(&stop_signals, &received) != 0) {
    }
    server.stop();
    return kExitDone;
}

}  // namespace
}  // namespace quorvane::cli

int main(int argc, char** argv) {
    const quorvane::cli::PreviewArguments parsed =
        quorvane::cli::parse_preview_arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) return quorvane::cli::usage_error(parsed.problem);
    return quorvane::cli::serve(*parsed.options);
}
