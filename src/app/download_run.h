// One download run, as both front ends drive it: the check of the typed
// address, the stages chosen for the current settings, the pre-processing
// handshake with the browser, the job on its own thread, and the stop. A
// front end gives the run its job host, a way to run a task on its own
// event loop, and the handshake's two timers; it calls start() once and
// stop() when the user asks, and reads the outcome when the run is over.
//
// Threads: start(), stop(), the handshake and the timers' ticks run on the
// front end's thread; the job runs on a thread of the run's own. The run
// never blocks the front end's thread except in wait() and the destructor,
// which stop the job and wait for its thread.
//
// On failure: nothing throws. A thread that cannot be made leaves the run
// ended with `job_not_started`; a browser that cannot be used is the
// handshake's business (a line, a message, then the plain job).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "browser/dom_links.h"
#include "browser/preprocess.h"
#include "job/download_job.h"
#include "job/job_host.h"
#include "job/settings.h"
#include "platform/platform.h"

namespace quorvane::app {

// What a front end drives a run with, offered here so that it includes
// nothing below app/: the handshake's timer interface, and the command
// line's own event loop with its timers.
using WaitTimer = browser::WaitTimer;
using EventLoop = browser::EventLoop;

// What keeps a typed address from being saved. An address without a scheme
// is a web address ("news.example.com", "127.0.0.1:8080/a"), and so is one
// with http or https in any case; another scheme is not ("ftp://x",
// "file:///etc", "javascript:go()"), nor an empty or blank text, nor one
// holding a control byte (below 0x20, or 0x7F).
//   "HTTP://a.com" => none      "a.com:81/x" => none     "ftp://x" => other_scheme "ftp"
//   " \t" => empty              "a.com/\x01" => control_character
struct AddressCheck {
    enum class Fault { none, empty, control_character, other_scheme };
    Fault fault = Fault::none;
    std::string scheme;  // the refused scheme as typed, for other_scheme
    bool usable() const { return fault == Fault::none; }
};
AddressCheck check_address(std::string_view address);

// The browser's side of pre-processing as the run needs it: the handshake
// started on an address, and the running browser (or null) for the job's
// stages. The real one launches a browser (browser::Preprocessor); tests
// give a fake.
class BrowserSide {
  public:
    virtual ~BrowserSide() = default;
    virtual void start_preprocessing(const std::string& page_address) = 0;
    virtual browser::Browser* browser() const = 0;
};

// How a run makes its browser side, from the front end's post and timers
// and the handshake's hooks (whose navigate is the browser side's own).
using BrowserSideFactory = std::function<std::unique_ptr<BrowserSide>(
    std::function<void(std::function<void()>)> post, browser::WaitTimer& load_wait_timer,
    browser::WaitTimer& ready_limit_timer, browser::PreprocessHandshake::Hooks hooks)>;
BrowserSideFactory real_browser_side();

struct FrontEnd {
    job::JobHost& host;
    // Runs a task on the front end's thread, soon; callable from any thread.
    std::function<void(std::function<void()>)> post;
    browser::WaitTimer& load_wait_timer;
    browser::WaitTimer& ready_limit_timer;
    // A notice from the handshake, shown on the front end's thread and
    // returning when it is closed (GBK). Empty: the host's show_message.
    std::function<void(const std::string& text)> notify = {};
    BrowserSideFactory browser_side = real_browser_side();
};

class DownloadRun {
  public:
    enum class Phase { idle, waiting_for_browser, job_running, ended };
    // How a run ended, once phase() is `ended`.
    enum class Ending {
        none,             // not ended
        stopped,          // the stop request ended the wait or the job
        no_save_folder,   // the job could not make its save folder
        job_not_started,  // no thread could be made for the job
        page_failed,      // the job ran to its summary; the page was not saved
        with_errors,      // the page was saved; the summary counts errors
        complete,         // the page and every material tried were saved
    };

    DownloadRun(FrontEnd front_end, const job::SettingsStore& settings);
    // Stops a job under way and waits for its thread; ends the browser.
    ~DownloadRun();
    DownloadRun(const DownloadRun&) = delete;
    DownloadRun& operator=(const DownloadRun&) = delete;

    // The download command: `page_address` (GBK, as typed) goes to the
    // browser first when pre-processing is on, else the job starts at once.
    // Once per run; a second call does nothing.
    void start(const std::string& page_address);
    // The user's stop, at any moment: a job under way ends with its stop
    // line; a wait for the browser ends at once with the same line and no
    // job; the browser ends. Idempotent.
    void stop();

    Phase phase() const { return phase_.load(); }
    bool ended() const { return phase() == Phase::ended; }
    Ending ending() const;
    // Waits up to `limit` for the job's thread and joins it; true when no
    // job thread runs any more. Call on the front end's thread.
    bool wait(std::chrono::milliseconds limit);
    // The job, once it was started (its state for the outcome's details).
    const job::DownloadJob* job() const { return job_.get(); }
    // The run's own stop flag, for a signal handler: a store of true there
    // (async-signal-safe) stops the transfers under way; the front end then
    // calls stop() from its loop.
    std::atomic<bool>& stop_flag() { return context_.stop_flag(); }

  private:
    void start_job();
    void job_ended();
    void end_browser();

    FrontEnd front_;
    const job::SettingsStore& settings_;
    std::string page_address_;
    std::atomic<Phase> phase_{Phase::idle};
    bool stop_asked_ = false;
    bool job_could_not_start_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // This run's stop, transfer limits and write confinement; it outlives
    // the browser and the job.
    platform::RunContext context_;

    // The browser must outlive every stage that reads it, so it is ended
    // only once the job's thread has been joined (end_browser).
    std::unique_ptr<BrowserSide> browser_side_;
    // What the live-document collection reads; it outlives the stages.
    std::unique_ptr<browser::DomLinkStages> live_collection_;
    // The job's one stage object, chosen when the job starts from the
    // settings as they are then (collect::material_stages).
    std::unique_ptr<job::MaterialStages> stages_;
    std::unique_ptr<job::DownloadJob> job_;
    std::thread thread_;
    mutable std::mutex end_mutex_;
    std::condition_variable end_signal_;
    bool thread_done_ = false;
};

}  // namespace quorvane::app
