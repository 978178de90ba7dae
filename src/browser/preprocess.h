// The pre-processing handshake: the page is sent to the browser, the first
// document-ready report starts a 5000 ms countdown, and its tick starts the
// job, once. A toolkit-neutral state machine: a front end supplies two
// timers (WaitTimer), posts the browser's reports to its own thread, and
// calls the handlers there; the desktop program drives it with QTimer, the
// command line with EventLoop below.
//
// Beyond the plain handshake: the wait for the first document-ready report
// is limited (kFirstReadyLimit; when it passes the job starts on what the
// browser holds by then), and a browser that is missing, cannot start or
// ends during the wait starts the job at once, with a log line and a
// message, to run in plain mode. Nothing here waits for ever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser.h"
#include "job/job_host.h"
#include "job/job_state.h"
#include "platform/platform.h"

namespace quorvane::browser {

// A timer whose one setting is its period in milliseconds. 0 is stopped.
// Writing a positive period that differs from the current one (re)starts a
// countdown of that length, after which the timer ticks, and goes on
// ticking every period until stopped; writing the period it already has
// changes nothing (a running countdown is neither restarted nor extended);
// writing 0 stops it. A toolkit implements start_countdown/stop_countdown
// and calls tick() when its countdown runs out.
class WaitTimer {
  public:
    virtual ~WaitTimer() = default;
    void set_period(int milliseconds);
    int period() const { return period_; }
    void set_tick_handler(std::function<void()> handler) { on_tick_ = std::move(handler); }

  protected:
    virtual void start_countdown(int milliseconds) = 0;
    virtual void stop_countdown() = 0;
    void tick() {
        if (on_tick_) on_tick_();
    }

  private:
    int period_ = 0;
    std::function<void()> on_tick_;
};

// PreprocessState: 0 idle, 1 waiting for the page, 2 the job was started.
enum PreprocessState : int { kPreprocessIdle = 0, kPreprocessWaiting = 1, kPreprocessStarted = 2 };

inline constexpr int kLoadWaitPeriod = 5000;
// How long the handshake waits for the browser's first document-ready report.
inline constexpr int kFirstReadyLimit = 30000;

class PreprocessHandshake {
  public:
    struct Hooks {
        // A line for the log view only (no job log file exists yet). GBK.
        std::function<void(const std::string& text, job::LogColour colour)> append_log;
        // Sends the browser to the address as typed. Either it was sent, or
        // it failed (and why), or neither: a browser is still starting, and
        // on_navigation_sent() or on_browser_failed() follows.
        struct Navigation {
            bool sent = false;
            std::string failure;
        };
        std::function<Navigation(const std::string& address)> navigate;
        // Starts the download job on its worker thread.
        std::function<void()> start_job;
        // A message box for the user (optional). GBK.
        std::function<void(const std::string& text)> show_message;
    };

    // Takes over both timers' tick handlers.
    PreprocessHandshake(WaitTimer& load_wait_timer, WaitTimer& ready_limit_timer, Hooks hooks,
                        int first_ready_limit = kFirstReadyLimit);

    // The download command with pre-processing on.
    void start_preprocessing(const std::string& page_address);
    // Every document-ready report of the browser, in any state.
    void on_browser_ready();
    // The load-wait timer's tick.
    void on_load_wait_tick();
    // The first-ready limit's tick.
    void on_ready_limit_tick();
    // The browser is gone or could not start; `reason` is plain ASCII/UTF-8.
    void on_browser_failed(const std::string& reason);
    // The browser has taken the address: the limit on the first report
    // counts from here, so a browser's start does not eat into it.
    void on_navigation_sent();

    PreprocessState state() const { return state_; }

  private:
    void start_job();

    WaitTimer& load_wait_timer_;
    WaitTimer& ready_limit_timer_;
    Hooks hooks_;
    int first_ready_limit_;
    PreprocessState state_ = kPreprocessIdle;
};

// A small event loop for a front end without a toolkit (the command line,
// the tests): tasks posted from any thread, and timers, all run on the
// thread that calls run_until().
class EventLoop {
  public:
    EventLoop() = default;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    void post(std::function<void()> task);
    std::unique_ptr<WaitTimer> make_timer();
    // Runs tasks and due ticks until `done()` holds or `limit` has passed.
    // Returns done().
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

  private:
    class LoopTimer;
    using Clock = std::chrono::steady_clock;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<LoopTimer*> timers_;  // loop thread only
};

// The handshake bound to a real browser, for a front end: launches the
// browser on the first request (on a thread of its own, so the front end's
// thread never waits for it), posts the browser's reports and a failed
// start through `post` to the front end's thread, and owns the browser
// until destroyed (which ends it).
class Preprocessor {
  public:
    using Post = std::function<void(std::function<void()>)>;
    // `hooks.navigate` is supplied here; the other hooks come from the
    // front end. `executable` empty: find_browser_executable().
    Preprocessor(Post post, WaitTimer& load_wait_timer, WaitTimer& ready_limit_timer,
                 PreprocessHandshake::Hooks hooks, int first_ready_limit = kFirstReadyLimit);
    ~Preprocessor();
    Preprocessor(const Preprocessor&) = delete;
    Preprocessor& operator=(const Preprocessor&) = delete;

    PreprocessHandshake& handshake() { return handshake_; }
    void start_preprocessing(const std::string& page_address) {
        handshake_.start_preprocessing(page_address);
    }
    // The running browser, or null. The job's stage reads its document.
    Browser* browser() const;

  private:
    PreprocessHandshake::Hooks::Navigation navigate(const std::string& address);
    void launch_and_navigate(const std::string& address);
    void post_failure(const std::string& reason);

    Post post_;
    mutable std::mutex mutex_;
    std::unique_ptr<Browser> browser_;
    bool launching_ = false;
    std::thread launcher_;
    // The run this pre-processing serves (the constructing thread's): the
    // browser's bridge keeps its limits.
    const platform::RunContext& run_ = platform::current_run();
    std::shared_ptr<bool> alive_;
    PreprocessHandshake handshake_;
};

}  // namespace quorvane::browser
