#include "cli/preprocess_run.h"

#include <atomic>
#include <memory>
#include <thread>

#include "browser/dom_links.h"
#include "browser/preprocess.h"
#include "collect/material_stages.h"
#include "job/download_job.h"
#include "job/progress_log.h"
#include "platform/platform.h"
#include "text/texts.h"

namespace quorvane::cli {

PreprocessedOutcome run_preprocessed_job(CliHost& host, const job::SettingsStore& store,
                          const std::string& address, job::MaterialStages& plain) {
    browser::EventLoop loop;
    const auto load_wait_timer = loop.make_timer();
    const auto ready_limit_timer = loop.make_timer();
    std::unique_ptr<job::DownloadJob> download;
    std::thread worker;
    std::atomic<bool> finished{false};
    browser::Preprocessor* preprocessor_ref = nullptr;
    browser::DomLinkStages live_document([&] { return preprocessor_ref->browser(); });
    const std::unique_ptr<job::MaterialStages> stages =
        collect::material_stages(*store.current(), &live_document);

    browser::PreprocessHandshake::Hooks hooks;
    hooks.append_log = [&](const std::string& text, job::LogColour colour) {
        host.log_line(job::time_stamp(), text, colour);
    };
    hooks.show_message = [&](const std::string& text) {
        host.show_message(text, text::texts().notice_caption);
    };
    hooks.start_job = [&] {
        download = std::make_unique<job::DownloadJob>(host, store, address, &plain, stages.get());
        worker = std::thread([&] {
            download->run();
            finished = true;
            loop.post([] {});
        });
    };
    {
        // Declared after the loop and its timers, so it ends first: the
        // browser is closed before anything it posts to is gone.
        browser::Preprocessor preprocessor([&](std::function<void()> task) { loop.post(std::move(task)); },
                                           *load_wait_timer, *ready_limit_timer, hooks);
        preprocessor_ref = &preprocessor;
        preprocessor.start_preprocessing(address);
        // The handshake starts the job within its limits; the job ends by
        // itself (every fetch is bounded) or at the stop request, which also
        // ends a wait in which no job has started yet.
        loop.run_until(
            [&] { return finished.load() || (!download && platform::fetch_stop_requested()); },
            std::chrono::hours(24 * 365));
        if (worker.joinable()) worker.join();
    }
    if (!download) return {false, true};
    return {download->failed(), download->stopped()};
}

}  // namespace quorvane::cli
