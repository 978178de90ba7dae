/*
 * Implements the typed-address check and the DownloadRun state machine, which moves through idle,
 * waiting_for_browser, job_running and ended. start either makes the job at once or hands the
 * address to a BrowserSide from the front end's factory, whose start_job hook makes it later. The
 * job runs on thread_, which then sets thread_done_, wakes wait() and posts job_ended to the front
 * end, where the join happens. A shared alive_ flag lets those posts detect a destroyed run.
 */
#include "app/download_run.h"

#include <cctype>
#include <system_error>

#include "browser/dom_links.h"
#include "collect/collect.h"
#include "job/progress_log.h"
#include "platform/platform.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::app {
namespace {

bool is_scheme_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
}

// The real browser side: browser::Preprocessor, which launches the browser
// on the first request and ends it when destroyed.
class PreprocessorSide : public BrowserSide {
  public:
    PreprocessorSide(std::function<void(std::function<void()>)> post, browser::WaitTimer& load_wait,
                     browser::WaitTimer& ready_limit, browser::PreprocessHandshake::Hooks hooks)
        : preprocessor_(std::move(post), load_wait, ready_limit, std::move(hooks)) {}
    void start_preprocessing(const std::string& page_address) override {
        preprocessor_.start_preprocessing(page_address);
    }
    browser::Browser* browser() const override { return preprocessor_.browser(); }

  private:
    browser::Preprocessor preprocessor_;
};

}  // namespace

AddressCheck check_address(std::string_view address) {
    if (address.find_first_not_of(" \t") == std::string_view::npos)
        return {AddressCheck::Fault::empty, {}};
    for (unsigned char c : address)
        if (c < 0x20 || c == 0x7F) return {AddressCheck::Fault::control_character, {}};
    const std::size_t colon = address.find(':');
    // With no colon, or a colon at the very start, there is no scheme, so the text is taken as a
    // web address.
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view scheme = address.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
    for (char c : scheme)
        if (!is_scheme_character(c)) return {};
    // "host:port" is no scheme: digits up to the path, or to the end.
    const std::size_t port_end = address.find_first_of("/?#", colon + 1);
    const std::string_view port =
        address.substr(colon + 1, port_end == std::string_view::npos ? std::string_view::npos
                                                                     : port_end - colon - 1);
    if (!port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos) return {};
    const std::string lower = text::to_lower_ascii(scheme);
    if (lower == "http" || lower == "https") return {};
    return {AddressCheck::Fault::other_scheme, std::string(scheme)};
}

BrowserSideFactory real_browser_side() {
    return [](std::function<void(std::function<void()>)> post, browser::WaitTimer& load_wait,
              browser::WaitTimer& ready_limit, browser::PreprocessHandshake::Hooks hooks) {
        return std::unique_ptr<BrowserSide>(
            new PreprocessorSide(std::move(post), load_wait, ready_limit, std::move(hooks)));
    };
}

DownloadRun::DownloadRun(FrontEnd front_end, const job::SettingsStore& settings)
    : front_(std::move(front_end)), settings_(settings) {}

// The order matters: the job's thread is stopped and joined before the browser that its stages
// read is ended. alive_ is dropped last, so a job_ended already posted finds its weak pointer
// expired.
DownloadRun::~DownloadRun() {
    if (thread_.joinable()) {
        context_.request_stop();
        thread_.join();
    }
    end_browser();
    alive_.reset();
}

void DownloadRun::start(const std::string& page_address) {
    // Only an idle run that was never stopped can start.
    if (phase() != Phase::idle || stop_asked_) return;
    page_address_ = page_address;
    // The getter reads browser_side_ at each call, so stages see null when pre-processing is off
    // or the browser has been ended.
    live_collection_ = std::make_unique<browser::DomLinkStages>(
        [this] { return browser_side_ ? browser_side_->browser() : nullptr; });
    if (!settings_.current()->preprocess) {
        start_job();
        return;
    }
    browser::PreprocessHandshake::Hooks hooks;
    // The pink lines come before the job, so before its log file: the view only.
    hooks.append_log = [this](const std::string& text, job::LogColour colour) {
        front_.host.log_line(job::time_stamp(), text, colour);
    };
    hooks.start_job = [this] { start_job(); };
    hooks.show_message = [this](const std::string& text) {
        if (front_.notify)
            front_.notify(text);
        else
            front_.host.show_message(text, text::texts().notice_caption);
    };
    // This is set before the browser side exists. If the handshake calls start_job from within
    // start_preprocessing, the job_running it sets is not overwritten afterwards.
    phase_ = Phase::waiting_for_browser;
    const platform::RunContext::Scope bound(context_);  // the browser side serves this run
    browser_side_ = front_.browser_side(front_.post, front_.load_wait_timer,
                                        front_.ready_limit_timer, std::move(hooks));
    browser_side_->start_preprocessing(page_address_);
}

void DownloadRun::start_job() {
    if (job_ || stop_asked_ || phase() == Phase::ended) return;
    // The one place that decides the stages a job runs with: the modes as
    // they are when the job starts (a switch turned off during the browser
    // wait makes a plain job).
    stages_ = collect::material_stages(*settings_.current(), live_collection_.get());
    job_ = std::make_unique<job::DownloadJob>(front_.host, settings_, page_address_, stages_.get(),
                                              &context_);
    phase_ = Phase::job_running;
    try {
        thread_ = std::thread([this, alive = std::weak_ptr<bool>(alive_)] {
            job_->run();
            {
                std::lock_guard lock(end_mutex_);
                // This is set under end_mutex_ because wait() and ending() read it under the same
                // lock from the front end's thread.
                thread_done_ = true;
            }
            end_signal_.notify_all();
            // The weak copy of alive_ expires when the run is destroyed, so a late task skips
            // job_ended instead of touching the run.
            front_.post([this, alive] {
                if (alive.lock()) job_ended();
            });
        });
    } catch (const std::system_error&) {
        // No thread: nothing is logged and the run is over.
        job_.reset();
        // std::thread's constructor throws std::system_error when no thread can be made; this flag
        // makes ending() report job_not_started.
        job_could_not_start_ = true;
        phase_ = Phase::ended;
    }
}

void DownloadRun::job_ended() {
    if (thread_.joinable()) thread_.join();
    phase_ = Phase::ended;
}

void DownloadRun::stop() {
    if (stop_asked_) return;
    stop_asked_ = true;
    switch (phase()) {
        case Phase::idle:
            // Nothing was under way, so the run ends without a log line and ending() reports
            // stopped.
            phase_ = Phase::ended;
            break;
        case Phase::waiting_for_browser:
            // No job has a log file yet: the line reaches the view only.
            front_.host.log_line(job::time_stamp(), text::texts().job_stopped, job::LogColour::red);
            end_browser();
            phase_ = Phase::ended;
            break;
        // The phase stays job_running until the job's thread posts job_ended.
        case Phase::job_running:
            context_.request_stop();  // the job ends with its own stop line
            break;
        case Phase::ended:
            break;
    }
}

void DownloadRun::end_browser() {
    // The handshake's ticks must not outlive it.
    for (browser::WaitTimer* timer : {&front_.load_wait_timer, &front_.ready_limit_timer}) {
        timer->set_period(0);
        timer->set_tick_handler({});
    }
    browser_side_.reset();  // ends the browser; reports still queued are dropped
}

bool DownloadRun::wait(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) return true;
    {
        std::unique_lock lock(end_mutex_);
        // On timeout the thread is left running and joinable; a later wait or the destructor joins
        // it.
        if (!end_signal_.wait_for(lock, limit, [this] { return thread_done_; })) return false;
    }
    thread_.join();
    return true;
}

DownloadRun::Ending DownloadRun::ending() const {
    if (job_could_not_start_) return Ending::job_not_started;
    // Without a job, a run counts as stopped only when a stop ended it while idle or while waiting
    // for the browser; a run still waiting reports none.
    if (!job_) return stop_asked_ && phase() == Phase::ended ? Ending::stopped : Ending::none;
    {
        std::lock_guard lock(end_mutex_);
        if (!thread_done_) return Ending::none;
    }
    // The checks run in this order, so a stopped job reports stopped even when its counters hold
    // errors.
    if (job_->stopped()) return Ending::stopped;
    if (job_->failed()) return Ending::no_save_folder;
    const job::JobState& state = job_->state();
    if (state.page_path.empty()) return Ending::page_failed;
    if (state.counters.errors > 0) return Ending::with_errors;
    return Ending::complete;
}

}  // namespace quorvane::app
