// The pre-processing handshake as a state machine, on a simulated clock:
// the timer's rule, the single delayed start after the first ready report,
// the limit on the wait for the first report, and a browser that is missing
// or goes away.
#include <gtest/gtest.h>

#include <map>

#include "browser/preprocess.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

using browser::PreprocessHandshake;
using job::LogColour;

// A clock that the test advances; timers tick when their countdown runs out
// and every period after that until stopped.
struct SimulatedClock {
    int now = 0;
    std::vector<struct FakeTimer*> timers;
    void advance_to(int when);
};

struct FakeTimer : browser::WaitTimer {
    explicit FakeTimer(SimulatedClock& clock) : clock_(clock) { clock_.timers.push_back(this); }
    std::optional<int> due;
    int starts = 0;
    void run_if_due(int now) {
        while (due && *due <= now) {
            due = *due + period();
            tick();
        }
    }

  protected:
    void start_countdown(int milliseconds) override {
        due = clock_.now + milliseconds;
        ++starts;
    }
    void stop_countdown() override { due.reset(); }

  private:
    SimulatedClock& clock_;
};

void SimulatedClock::advance_to(int when) {
    while (now < when) {
        ++now;
        for (FakeTimer* timer : timers) timer->run_if_due(now);
    }
}

struct Handshake : ::testing::Test {
    SimulatedClock clock;
    FakeTimer load_wait{clock};
    FakeTimer ready_limit{clock};
    std::vector<std::pair<std::string, LogColour>> log;
    std::vector<std::string> sent;
    std::vector<std::string> messages;
    std::vector<int> job_starts;
    std::string navigate_failure;
    bool browser_starting = false;
    PreprocessHandshake handshake{load_wait, ready_limit, hooks(), 30000};

    PreprocessHandshake::Hooks hooks() {
        PreprocessHandshake::Hooks h;
        h.append_log = [this](const std::string& text, LogColour colour) {
            log.emplace_back(testing::utf8(text), colour);
        };
        h.navigate = [this](const std::string& address) {
            sent.push_back(address);
            return PreprocessHandshake::Hooks::Navigation{
                navigate_failure.empty() && !browser_starting, navigate_failure};
        };
        h.start_job = [this] { job_starts.push_back(clock.now); };
        h.show_message = [this](const std::string& text) {
            messages.push_back(testing::utf8(text));
        };
        return h;
    }
};

TEST(WaitTimerRule, SamePeriodChangesNothingOtherPeriodRestartsZeroStops) {
    SimulatedClock clock;
    FakeTimer timer(clock);
    int ticks = 0;
    timer.set_tick_handler([&] { ++ticks; });
    timer.set_period(5000);
    clock.advance_to(3000);
    timer.set_period(5000);  // not restarted, not extended
    clock.advance_to(5000);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(timer.starts, 1);
    clock.advance_to(10000);  // goes on ticking every period
    EXPECT_EQ(ticks, 2);
    timer.set_period(1000);  // a different period restarts the countdown
    EXPECT_EQ(timer.starts, 2);
    clock.advance_to(11000);
    EXPECT_EQ(ticks, 3);
    timer.set_period(0);
    clock.advance_to(20000);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(timer.period(), 0);
}

TEST_F(Handshake, JobStartsOnce5000MsAfterTheFirstReadyReportNotTheLast) {
    handshake.start_preprocessing("127.0.0.1:8080/a.htm");
    EXPECT_EQ(handshake.state(), browser::kPreprocessWaiting);
    EXPECT_EQ(sent, std::vector<std::string>{"127.0.0.1:8080/a.htm"});  // as typed
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              std::make_pair(std::string("预处理模式启动,等待目标网页载入..."), LogColour::pink));

    clock.advance_to(700);
    handshake.on_browser_ready();  // an iframe
    clock.advance_to(720);
    handshake.on_browser_ready();  // the page
    clock.advance_to(3000);
    handshake.on_browser_ready();  // a frame that a script reloads
    clock.advance_to(5699);
    EXPECT_TRUE(job_starts.empty());
    clock.advance_to(5700);
    EXPECT_EQ(job_starts, std::vector<int>{5700});
    EXPECT_EQ(handshake.state(), browser::kPreprocessStarted);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], std::make_pair(std::string("目标网页载入完成,开始分析"), LogColour::pink));
    EXPECT_EQ(load_wait.period(), 0);  // the tick stopped it

    // A report after the start runs the timer once more, which stops
    // itself at its tick; no second job.
    handshake.on_browser_ready();
    clock.advance_to(20000);
    EXPECT_EQ(job_starts.size(), 1u);
    EXPECT_EQ(load_wait.period(), 0);
    EXPECT_EQ(log.size(), 2u);
    // The limit was stopped by the first report and never fired.
    clock.advance_to(60000);
    EXPECT_EQ(job_starts.size(), 1u);
}

TEST_F(Handshake, ReadyReportsWhileIdleRunTheTimerButStartNoJob) {
    handshake.on_browser_ready();
    clock.advance_to(5000);
    EXPECT_TRUE(job_starts.empty());
    EXPECT_EQ(load_wait.period(), 0);
    EXPECT_EQ(handshake.state(), browser::kPreprocessIdle);
}

TEST_F(Handshake, ACountdownRunningAtTheCommandIsNotRestarted) {
    handshake.on_browser_ready();  // idle, at 0
    clock.advance_to(4000);
    handshake.start_preprocessing("http://127.0.0.1/");
    handshake.on_browser_ready();  // the requested page, at 4000
    clock.advance_to(5000);
    EXPECT_EQ(job_starts, std::vector<int>{5000});
}

TEST_F(Handshake, NoReadyReportWithinTheLimitStartsTheJobWithAnOrangeLine) {
    handshake.start_preprocessing("http://127.0.0.1/slow");
    clock.advance_to(29999);
    EXPECT_TRUE(job_starts.empty());
    clock.advance_to(30000);
    EXPECT_EQ(job_starts, std::vector<int>{30000});
    EXPECT_EQ(handshake.state(), browser::kPreprocessStarted);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(
        log[1],
        std::make_pair(std::string("目标网页在 30 秒内没有载入完成,按浏览器中已有的内容开始分析"),
                       LogColour::orange));
    // A late report changes nothing.
    handshake.on_browser_ready();
    clock.advance_to(60000);
    EXPECT_EQ(job_starts.size(), 1u);
}

TEST_F(Handshake, TheLimitCountsFromTheNavigationOfABrowserStartedMeanwhile) {
    browser_starting = true;
    handshake.start_preprocessing("http://127.0.0.1/");
    clock.advance_to(40000);  // no limit while the browser starts (it has its own)
    EXPECT_TRUE(job_starts.empty());
    clock.advance_to(41500);
    handshake.on_navigation_sent();
    clock.advance_to(71499);
    EXPECT_TRUE(job_starts.empty());
    clock.advance_to(71500);
    EXPECT_EQ(job_starts, std::vector<int>{71500});
    // After a ready report, a late navigation notice changes nothing.
    handshake.on_navigation_sent();
    EXPECT_EQ(ready_limit.period(), 0);
}

TEST_F(Handshake, NoBrowserStartsThePlainJobAtOnceWithALineAndAMessage) {
    navigate_failure = "no browser found (chromium is not on the PATH)";
    handshake.start_preprocessing("http://127.0.0.1/");
    EXPECT_EQ(job_starts, std::vector<int>{0});
    EXPECT_EQ(handshake.state(), browser::kPreprocessStarted);
    ASSERT_EQ(log.size(), 2u);
    const std::string expected =
        "无法使用浏览器进行预处理,本次按普通方式分析网页源代码。原因:no browser found (chromium is "
        "not on the PATH)";
    EXPECT_EQ(log[1], std::make_pair(expected, LogColour::orange));
    EXPECT_EQ(messages, std::vector<std::string>{expected});
    clock.advance_to(60000);  // neither timer starts a second job
    EXPECT_EQ(job_starts.size(), 1u);
}

TEST_F(Handshake, ABrowserThatEndsDuringTheWaitStartsTheJobOnceAndLaterFailuresAreIgnored) {
    handshake.start_preprocessing("http://127.0.0.1/");
    clock.advance_to(1000);
    handshake.on_browser_ready();
    clock.advance_to(2000);
    handshake.on_browser_failed("the browser has ended");
    EXPECT_EQ(job_starts, std::vector<int>{2000});
    clock.advance_to(60000);
    handshake.on_browser_failed("again");
    EXPECT_EQ(job_starts.size(), 1u);
    EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
}  // namespace quorvane
