// The download run as a front end drives it, with a recording host, a task
// queue standing in for the front end's loop, timers that tick when the
// test says, and a browser side that reports ready when the test says:
// the address check, a plain run to each of its endings, a pre-processing
// run, and a stop in every phase.
#include "app/download_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "support/test_support.h"
#include "text/texts.h"

namespace quorvane {
namespace {

using app::AddressCheck;
using app::DownloadRun;
using Ending = DownloadRun::Ending;
using Phase = DownloadRun::Phase;

TEST(CheckAddress, SchemesEmptyTextsAndControlBytes) {
    struct Case {
        std::string address;
        AddressCheck::Fault fault;
        std::string scheme;
    };
    const Case cases[] = {
        {"http://a.com/x", AddressCheck::Fault::none, ""},
        {"HTTPS://a.com", AddressCheck::Fault::none, ""},
        {"news.example.com", AddressCheck::Fault::none, ""},
        {"127.0.0.1:8080/a", AddressCheck::Fault::none, ""},
        {"a.com:81", AddressCheck::Fault::none, ""},
        {"/path/only", AddressCheck::Fault::none, ""},
        {testing::gbk("网站.中国/页"), AddressCheck::Fault::none, ""},
        {"ftp://x", AddressCheck::Fault::other_scheme, "ftp"},
        {"File:///etc/passwd", AddressCheck::Fault::other_scheme, "File"},
        {"javascript:alert(1)", AddressCheck::Fault::other_scheme, "javascript"},
        {"a.com:8x/", AddressCheck::Fault::other_scheme, "a.com"},
        {"", AddressCheck::Fault::empty, ""},
        {" \t ", AddressCheck::Fault::empty, ""},
        {"http://a.com/\x01", AddressCheck::Fault::control_character, ""},
        {"http://a.com/\x7F", AddressCheck::Fault::control_character, ""},
        {"ftp://a\n", AddressCheck::Fault::control_character, ""},
    };
    for (const Case& c : cases) {
        const AddressCheck check = app::check_address(c.address);
        EXPECT_EQ(check.fault, c.fault) << c.address;
        EXPECT_EQ(check.scheme, c.scheme) << c.address;
        EXPECT_EQ(check.usable(), c.fault == AddressCheck::Fault::none) << c.address;
    }
}

// The front end's loop: tasks posted from any thread, run by the test.
class TaskQueue {
  public:
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
    }
    // Runs tasks until `done` holds; false when it does not within a minute.
    bool run_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                if (!wake_.wait_until(lock, end, [this] { return !tasks_.empty(); })) return done();
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
};

// A timer that ticks only when the test fires it.
struct ManualTimer : browser::WaitTimer {
    bool running = false;
    void fire() {
        if (running) tick();
    }

  protected:
    void start_countdown(int) override { running = true; }
    void stop_countdown() override { running = false; }
};

// The browser side without a browser: the real handshake, a navigation that
// is always taken, and no live document (the job's stage then reads the
// page source, saying so).
struct FakeBrowserSide : app::BrowserSide {
    FakeBrowserSide(browser::WaitTimer& load_wait, browser::WaitTimer& ready_limit,
                    browser::PreprocessHandshake::Hooks hooks, std::vector<std::string>& sent,
                    bool& alive)
        : handshake(load_wait, ready_limit, with_navigation(std::move(hooks), sent)),
          alive_(alive) {
        alive_ = true;
    }
    ~FakeBrowserSide() override { alive_ = false; }
    void start_preprocessing(const std::string& address) override {
        handshake.start_preprocessing(address);
    }
    browser::Browser* browser() const override { return nullptr; }

    static browser::PreprocessHandshake::Hooks with_navigation(
        browser::PreprocessHandshake::Hooks hooks, std::vector<std::string>& sent) {
        hooks.navigate = [&sent](const std::string& address) {
            sent.push_back(address);
            return browser::PreprocessHandshake::Hooks::Navigation{true, {}};
        };
        return hooks;
    }

    browser::PreprocessHandshake handshake;
    bool& alive_;
};

struct Run : ::testing::Test {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    testing::RecordingHost host;
    TaskQueue loop;
    ManualTimer load_wait, ready_limit;
    job::SettingsStore settings;
    FakeBrowserSide* browser_side = nullptr;
    bool browser_alive = false;
    std::vector<std::string> sent_to_browser;
    std::atomic<bool> release_slow{false};

    Run() {
        server.server().Get("/page.htm", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<img src=\"a.gif\"><img src=\"b.gif\">", "text/html");
        });
        server.server().Get("/a.gif", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("GIF89a", "image/gif");
        });
        server.server().Get("/b.gif", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("GIF89b", "image/gif");
        });
        server.server().Get("/broken.htm", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<img src=\"a.gif\"><img src=\"http://127.0.0.1:" +
                                std::to_string(testing::closed_port()) + "/gone.gif\">",
                            "text/html");
        });
        // Answers only once the test lets it (or a stop has cut the transfer).
        server.server().Get("/slow.htm", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 1000 && !release_slow; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("<p>late</p>", "text/html");
        });
        use_settings(false);
    }
    ~Run() override { release_slow = true; }

    void use_settings(bool preprocess, std::string save_root = "c:\\") {
        job::Settings s = job::Settings::defaults();
        s.save_root = std::move(save_root);
        s.preprocess = preprocess;
        settings.publish(s);
    }

    std::unique_ptr<DownloadRun> make_run() {
        app::FrontEnd front{host,
                            [this](std::function<void()> task) { loop.post(std::move(task)); },
                            load_wait, ready_limit};
        front.browser_side = [this](auto, browser::WaitTimer& wait, browser::WaitTimer& limit,
                                    browser::PreprocessHandshake::Hooks hooks) {
            auto side = std::make_unique<FakeBrowserSide>(wait, limit, std::move(hooks),
                                                          sent_to_browser, browser_alive);
            browser_side = side.get();
            return std::unique_ptr<app::BrowserSide>(std::move(side));
        };
        return std::make_unique<DownloadRun>(std::move(front), settings);
    }

    bool run_to_end(DownloadRun& run) {
        return loop.run_until([&] { return run.ended(); }) && run.wait(std::chrono::minutes(1));
    }

    // Polls `done` for up to a minute.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }

    std::string last_line() const {
        return host.lines.empty() ? "" : testing::utf8(host.lines.back().text);
    }
    int save_folders() const {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(drives.c()))
            n += entry.is_directory();
        return n;
    }
};

TEST_F(Run, PlainRunsEndAsTheirJobsEnd) {
    struct Case {
        std::string address;  // a path on the server, or a whole address
        std::string save_root;
        Ending ending;
    };
    const Case cases[] = {
        {"/page.htm", "c:\\", Ending::complete},
        {"/broken.htm", "c:\\", Ending::with_errors},
        {"http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x.htm", "c:\\",
         Ending::page_failed},
        {"/page.htm", "q:\\", Ending::no_save_folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " under " + c.save_root);
        use_settings(false, c.save_root);
        host = {};
        auto run = make_run();
        EXPECT_EQ(run->phase(), Phase::idle);
        run->start(c.address[0] == '/' ? server.url(c.address) : c.address);
        ASSERT_TRUE(run_to_end(*run));
        EXPECT_EQ(run->ending(), c.ending);
        EXPECT_EQ(browser_side, nullptr);  // plain mode asks no browser
        if (c.ending != Ending::no_save_folder) {
            EXPECT_EQ(last_line(), "所有任务完成!");
        }
    }
}

TEST_F(Run, PreprocessingWaitsForTheBrowserThenRunsTheJobOnce) {
    use_settings(true);
    auto run = make_run();
    const std::string address = server.url("/page.htm");
    run->start(address);

    ASSERT_NE(browser_side, nullptr);
    EXPECT_EQ(sent_to_browser, std::vector<std::string>{address});
    EXPECT_EQ(run->phase(), Phase::waiting_for_browser);
    EXPECT_TRUE(host.has_line("预处理模式启动,等待目标网页载入...", job::LogColour::pink));
    EXPECT_EQ(save_folders(), 0);

    browser_side->handshake.on_browser_ready();
    browser_side->handshake.on_browser_ready();  // a second frame: no second job
    EXPECT_EQ(run->phase(), Phase::waiting_for_browser);
    load_wait.fire();
    EXPECT_EQ(run->phase(), Phase::job_running);
    ASSERT_TRUE(run_to_end(*run));
    load_wait.fire();  // a late tick starts nothing

    EXPECT_EQ(run->ending(), Ending::complete);
    EXPECT_EQ(save_folders(), 1);
    const auto texts = host.texts_utf8();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "目标网页载入完成,开始分析"), 1);
    // No live document here: the job says so and reads the page source.
    EXPECT_TRUE(host.has_line(testing::utf8(text::texts().browser_gone), job::LogColour::orange));
    EXPECT_EQ(run->job()->state().counters.downloads, 3);
    EXPECT_TRUE(browser_alive);  // the browser lives as long as the run
    run.reset();
    EXPECT_FALSE(browser_alive);
}

TEST_F(Run, AStopBeforeTheStartEndsTheRunSilently) {
    auto run = make_run();
    run->stop();
    run->start(server.url("/page.htm"));
    EXPECT_TRUE(run->ended());
    EXPECT_EQ(run->ending(), Ending::stopped);
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(save_folders(), 0);
}

TEST_F(Run, AStopDuringTheBrowserWaitLogsTheStopLineEndsTheBrowserAndStartsNoJob) {
    use_settings(true);
    auto run = make_run();
    run->start(server.url("/page.htm"));
    browser_side->handshake.on_browser_ready();
    ASSERT_TRUE(load_wait.running);

    run->stop();
    EXPECT_TRUE(run->ended());
    EXPECT_EQ(run->ending(), Ending::stopped);
    EXPECT_FALSE(browser_alive);
    EXPECT_EQ(load_wait.period(), 0);
    EXPECT_EQ(last_line(), "任务已被用户停止,正在写入的文件已删除");
    EXPECT_EQ(host.lines.back().colour, job::LogColour::red);

    load_wait.fire();  // the handshake is gone: its tick starts nothing
    EXPECT_EQ(run->job(), nullptr);
    EXPECT_EQ(save_folders(), 0);
    const std::size_t lines = host.lines.size();
    run->stop();  // a second stop changes nothing
    EXPECT_EQ(host.lines.size(), lines);
}

TEST_F(Run, AStopDuringTheJobEndsItWithItsStopLine) {
    for (const bool preprocess : {false, true}) {
        SCOPED_TRACE(preprocess ? "pre-processing" : "plain");
        use_settings(preprocess);
        host = {};
        auto run = make_run();
        run->start(server.url("/slow.htm"));
        if (preprocess) {
            browser_side->handshake.on_browser_ready();
            load_wait.fire();
        }
        ASSERT_EQ(run->phase(), Phase::job_running);
        // The page's transfer is under way when the stop comes.
        ASSERT_TRUE(eventually([&] { return server.request_count("/slow.htm") > 0; }));
        run->stop();
        ASSERT_TRUE(run_to_end(*run));
        EXPECT_EQ(run->ending(), Ending::stopped);
        EXPECT_EQ(last_line(), "任务已被用户停止,正在写入的文件已删除");
    }
}

// Each run owns its stop, its transfer limits and its write confinement:
// a stopped run with tight limits, still alive, changes nothing for the
// next run in the same process, and that one keeps the limits it was given.
TEST_F(Run, NothingOfAStoppedRunLeaksIntoTheNext) {
    auto limited = [this](std::int64_t max_text_bytes, std::int64_t max_file_bytes) {
        job::Settings s = job::Settings::defaults();
        s.limits.max_text_bytes = max_text_bytes;
        s.limits.max_file_bytes = max_file_bytes;
        settings.publish(s);
    };
    limited(20, 1);  // would fail every page and every material
    auto first = make_run();
    first->start(server.url("/slow.htm"));
    ASSERT_EQ(first->phase(), Phase::job_running);
    ASSERT_TRUE(eventually([&] { return server.request_count("/slow.htm") > 0; }));
    first->stop();
    ASSERT_TRUE(run_to_end(*first));
    ASSERT_EQ(first->ending(), Ending::stopped);

    limited(platform::TransferLimits::kDefaultMaxTextBytes,
            platform::TransferLimits::kDefaultMaxFileBytes);
    host = {};
    auto second = make_run();
    second->start(server.url("/page.htm"));
    ASSERT_TRUE(run_to_end(*second));
    EXPECT_EQ(second->ending(), Ending::complete);
    EXPECT_EQ(second->job()->state().counters.downloads, 3);
    EXPECT_EQ(save_folders(), 2);

    // And the other way round: the limits of the run before do not stay.
    limited(20, platform::TransferLimits::kDefaultMaxFileBytes);
    auto third = make_run();
    third->start(server.url("/page.htm"));  // a page of 34 bytes
    ASSERT_TRUE(run_to_end(*third));
    // Saved, but too large to read for its links under this run's limit.
    EXPECT_EQ(third->ending(), Ending::with_errors);
    EXPECT_EQ(third->job()->state().counters.errors, 1);
    EXPECT_FALSE(third->job()->stopped());
}

TEST_F(Run, AStopAfterTheEndChangesNothing) {
    auto run = make_run();
    run->start(server.url("/page.htm"));
    ASSERT_TRUE(run_to_end(*run));
    const std::size_t lines = host.lines.size();
    run->stop();
    EXPECT_EQ(run->ending(), Ending::complete);
    EXPECT_EQ(host.lines.size(), lines);
}

}  // namespace
}  // namespace quorvane
