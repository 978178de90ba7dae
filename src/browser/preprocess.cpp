/*
 * Drives the pre-processing handshake over two abstract timers, and supplies a timer loop and a
 * browser launcher for a front end. PreprocessHandshake leaves the waiting state for the started
 * state by whichever comes first: the load-wait tick after a ready report, the first-ready limit's
 * tick, or a browser failure. Each of these paths then calls the start_job hook. EventLoop runs
 * posted tasks and LoopTimer ticks on the thread that calls run_until. Preprocessor starts the
 * browser on a thread of its own and posts the browser's reports through `post`, so the
 * handshake's handlers run on the front end's thread.
 */
#include "browser/preprocess.h"

#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::browser {

// ---- WaitTimer ------------------------------------------------------------------

void WaitTimer::set_period(int milliseconds) {
    // A negative period counts as stopped. Writing the period already held returns before any
    // countdown call, so a running countdown keeps its due time; to restart one at the same
    // length, write 0 first.
    if (milliseconds < 0) milliseconds = 0;
    if (milliseconds == period_) return;
    period_ = milliseconds;
    if (milliseconds == 0)
        stop_countdown();
    else
        start_countdown(milliseconds);
}

// ---- PreprocessHandshake ----------------------------------------------------------

PreprocessHandshake::PreprocessHandshake(WaitTimer& load_wait_timer, WaitTimer& ready_limit_timer,
                                         Hooks hooks, int first_ready_limit)
    : load_wait_timer_(load_wait_timer),
      ready_limit_timer_(ready_limit_timer),
      hooks_(std::move(hooks)),
      first_ready_limit_(first_ready_limit) {
    // Both handlers capture this handshake, so the timers must not tick after it is destroyed.
    load_wait_timer_.set_tick_handler([this] { on_load_wait_tick(); });
    ready_limit_timer_.set_tick_handler([this] { on_ready_limit_tick(); });
}

void PreprocessHandshake::start_preprocessing(const std::string& page_address) {
    const auto& t = text::texts();
    if (hooks_.append_log) hooks_.append_log(t.preprocess_started, job::LogColour::pink);
    // Set before navigating, because on_browser_failed below acts only in the waiting state.
    state_ = kPreprocessWaiting;
    // Without a navigate hook this default reads as a failed browser, so the job starts at once in
    // plain mode. A result with neither field set means a launch is under way, and its posted
    // report calls in later.
    Hooks::Navigation navigation{false, "no browser"};
    if (hooks_.navigate) navigation = hooks_.navigate(page_address);
    if (!navigation.failure.empty())
        on_browser_failed(navigation.failure);
    else if (navigation.sent)
        on_navigation_sent();
}

void PreprocessHandshake::on_browser_ready() {
    // Starts the countdown unless it is running already.
    load_wait_timer_.set_period(kLoadWaitPeriod);
    // Any ready report ends the first-ready limit, so that limit cannot also start the job while
    // the load wait runs.
    ready_limit_timer_.set_period(0);
}

void PreprocessHandshake::on_load_wait_tick() {
    // Stopped first, because the timer would otherwise tick again every period. A tick after the
    // job started, set off by a ready report in another state, only stops the timer.
    load_wait_timer_.set_period(0);
    if (state_ != kPreprocessWaiting) return;
    state_ = kPreprocessStarted;
    if (hooks_.append_log) hooks_.append_log(text::texts().preprocess_loaded, job::LogColour::pink);
    start_job();
}

void PreprocessHandshake::on_ready_limit_tick() {
    ready_limit_timer_.set_period(0);
    // A load wait that is already running wins: it starts the job itself when it ticks, so this
    // tick does nothing.
    if (state_ != kPreprocessWaiting || load_wait_timer_.period() != 0) return;
    const auto& t = text::texts();
    state_ = kPreprocessStarted;
    // The limit is logged in whole seconds by integer division; the default 30000 shows as 30.
    if (hooks_.append_log)
        hooks_.append_log(t.preprocess_limit_prefix + std::to_string(first_ready_limit_ / 1000) +
                              t.preprocess_limit_suffix,
                          job::LogColour::orange);
    start_job();
}

void PreprocessHandshake::on_browser_failed(const std::string& reason) {
    // Only the first failure while waiting counts; a browser that ends after the job started
    // leaves the state alone.
    if (state_ != kPreprocessWaiting) return;
    const auto& t = text::texts();
    // Both timers stop, so neither can tick later for this wait.
    load_wait_timer_.set_period(0);
    ready_limit_timer_.set_period(0);
    state_ = kPreprocessStarted;
    const std::string line = t.browser_unusable + text::from_utf8(reason);
    if (hooks_.append_log) hooks_.append_log(line, job::LogColour::orange);
    if (hooks_.show_message) hooks_.show_message(line);
    start_job();
}

void PreprocessHandshake::on_navigation_sent() {
    // A ready report that was posted before this one has already started the load wait, and in
    // that case the limit is not armed.
    if (state_ != kPreprocessWaiting || load_wait_timer_.period() != 0) return;
    // Writing 0 first forces a fresh countdown even when the limit already holds
    // first_ready_limit_, since writing the same period changes nothing.
    ready_limit_timer_.set_period(0);
    ready_limit_timer_.set_period(first_ready_limit_);
}

void PreprocessHandshake::start_job() {
    if (hooks_.start_job) hooks_.start_job();
}

// ---- EventLoop --------------------------------------------------------------------

class EventLoop::LoopTimer : public WaitTimer {
  public:
    // Each timer registers with its loop and unregisters when destroyed, so the loop must outlive
    // every timer it made.
    explicit LoopTimer(EventLoop& loop) : loop_(loop) { loop_.timers_.push_back(this); }
    ~LoopTimer() override { std::erase(loop_.timers_, this); }

    // Ticks when due; a ticking timer goes on every period until stopped.
    bool run_if_due(Clock::time_point now) {
        // The next due time counts from the previous one, not from now, so a late run keeps the
        // cadence. It is set before tick(), so a handler that stops or restarts the timer has the
        // last word.
        if (!due_ || now < *due_) return false;
        due_ = *due_ + std::chrono::milliseconds(period());
        tick();
        return true;
    }
    std::optional<Clock::time_point> due() const { return due_; }

  protected:
    void start_countdown(int milliseconds) override {
        due_ = Clock::now() + std::chrono::milliseconds(milliseconds);
    }
    void stop_countdown() override { due_.reset(); }

  private:
    EventLoop& loop_;
    std::optional<Clock::time_point> due_;
};

// The task is queued under the lock, and the waiter is woken after the lock is released.
void EventLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

std::unique_ptr<WaitTimer> EventLoop::make_timer() { return std::make_unique<LoopTimer>(*this); }

// Each pass runs at most one due tick or one task, ticks first, then checks `done` and the time
// again.
bool EventLoop::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        const auto now = Clock::now();
        if (now >= end) return done();
        bool ran = false;
        for (std::size_t i = 0; i < timers_.size(); ++i)
            if (timers_[i]->run_if_due(now)) {
                ran = true;
                break;  // a tick may add or remove timers
            }
        if (ran) continue;
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // The wait ends at the earliest due timer, at `end`, or at most 50 ms from now; for
            // example, a timer due in 20 ms wakes the loop in 20 ms.
            auto wake_at = end;
            for (LoopTimer* timer : timers_)
                if (timer->due() && *timer->due() < wake_at) wake_at = *timer->due();
            // Short slices, so that `done` is seen soon after another thread
            // makes it true.
            wake_at = std::min(wake_at, now + std::chrono::milliseconds(50));
            if (tasks_.empty()) wake_.wait_until(lock, wake_at, [this] { return !tasks_.empty(); });
            // A wait that timed out with no task loops back to run due ticks and check the end.
            if (tasks_.empty()) continue;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs outside the lock, so a task may post further tasks.
        task();
    }
    return true;
}

// ---- Preprocessor -----------------------------------------------------------------

Preprocessor::Preprocessor(Post post, WaitTimer& load_wait_timer, WaitTimer& ready_limit_timer,
                           PreprocessHandshake::Hooks hooks, int first_ready_limit)
    : post_(std::move(post)),
      alive_(std::make_shared<bool>(true)),
      handshake_(
          load_wait_timer, ready_limit_timer,
          [this, hooks]() mutable {
              // The front end's hooks are copied, and only navigate is replaced with this object's
              // launching one.
              hooks.navigate = [this](const std::string& address) { return navigate(address); };
              return hooks;
          }(),
          first_ready_limit) {}

Preprocessor::~Preprocessor() {
    if (launcher_.joinable()) launcher_.join();  // bounded by the start limit
    // The browser is moved out under the lock and ended outside it, so browser() returns null from
    // here and the lock is not held while the browser shuts down.
    std::unique_ptr<Browser> ending;
    {
        std::lock_guard lock(mutex_);
        ending = std::move(browser_);
    }
    ending.reset();  // no report is posted after this
    // Dropping the flag makes every task still queued through post_ find an expired weak_ptr and
    // do nothing.
    alive_.reset();
}

Browser* Preprocessor::browser() const {
    std::lock_guard lock(mutex_);
    return browser_.get();
}

// There are three outcomes: sent or refused by a running browser, refused while a launch is under
// way, or neither when this call starts the launch. launching_ is set under the lock, so two calls
// cannot both start a launcher.
PreprocessHandshake::Hooks::Navigation Preprocessor::navigate(const std::string& address) {
    {
        std::lock_guard lock(mutex_);
        if (browser_) {
            if (!browser_->navigate(address))
                return {false, "the browser does not take the address"};
            return {true, {}};
        }
        if (launching_) return {false, "the browser is still starting"};
        launching_ = true;
    }
    // A launcher that failed earlier has finished but is still joinable; assigning over a joinable
    // std::thread would call std::terminate.
    if (launcher_.joinable()) launcher_.join();
    launcher_ = std::thread([this, address] { launch_and_navigate(address); });
    return {false, {}};  // on_navigation_sent() or on_browser_failed() follows
}

void Preprocessor::post_failure(const std::string& reason) {
    std::weak_ptr<bool> alive = alive_;
    post_([this, alive, reason] {
        // The report is dropped when the Preprocessor was destroyed before this posted task ran.
        if (alive.lock()) handshake_.on_browser_failed(reason);
    });
}

void Preprocessor::launch_and_navigate(const std::string& address) {
    const platform::RunContext::Scope bound(run_);  // the bridge is made for the run
    std::string failure;
    std::unique_ptr<Browser> launched = Browser::launch(failure);
    if (!launched) {
        {
            std::lock_guard lock(mutex_);
            // Cleared so that the next navigate tries the launch again instead of answering that
            // the browser is still starting.
            launching_ = false;
        }
        post_failure(failure);
        return;
    }
    // Reports come on the browser's thread; the handshake runs on the front
    // end's, so they are posted there. A report still queued when this
    // object has gone is dropped.
    std::weak_ptr<bool> alive = alive_;
    // The events are set before navigating, so a ready report caused by this navigation is not
    // missed.
    launched->set_events({
        [this, alive] {
            post_([this, alive] {
                if (alive.lock()) handshake_.on_browser_ready();
            });
        },
        [this](const std::string& reason) { post_failure(reason); },
    });
    const bool sent = launched->navigate(address);
    {
        // browser_ is stored and launching_ cleared in one locked step, so navigate sees either
        // the launch under way or the running browser.
        std::lock_guard lock(mutex_);
        browser_ = std::move(launched);
        launching_ = false;
    }
    if (!sent) {
        post_failure("the browser does not take the address");
        return;
    }
    // An on_browser_ready may already be queued ahead of this; on_navigation_sent then finds the
    // load wait running and leaves the limit unarmed.
    post_([this, alive] {
        if (alive.lock()) handshake_.on_navigation_sent();
    });
}

}  // namespace quorvane::browser
