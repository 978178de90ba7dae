// Pre-processing against the real browser and a loopback server: the
// handshake's timing with frames, the five collection passes and their
// count lines, an element that a script adds after the load, dialogs, the
// limit on the first ready report, and nothing left behind afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "browser/browser.h"
#include "browser/dom_links.h"
#include "browser/preprocess.h"
#include "browser_test_helpers.h"
#include "collect/collect.h"
#include "job/download_job.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using job::LogColour;

class Preprocessing : public ::testing::Test {
  protected:
    testing::BrowserTempFolder temp;
    testing::MappedDrives drives;
    testing::LoopbackServer server;

    void TearDown() override {
        EXPECT_TRUE(temp.becomes_clean()) << "a browser or profile is left";
    }

    void page(const std::string& path, const std::string& body,
              const std::string& type = "text/html") {
        server.server().Get(path,
                            [body, type](const httplib::Request&, httplib::Response& response) {
                                response.set_content(body, type);
                            });
    }
    fs::path saved(const std::string& relative) const {
        return drives.c() / ("1_" + std::to_string(server.port()) + "_1") /
               ("127.0.0.1_" + std::to_string(server.port())) / relative;
    }

    // A whole pre-processing job as a front end runs it: the handshake on
    // this thread's loop, the job on a worker thread.
    struct Run {
        testing::RecordingHost host;
        std::vector<std::string> lines;
        bool job_failed = false;
    };
    void run_job(Run& run, const std::string& address,
                 int first_ready_limit = browser::kFirstReadyLimit, bool complete = false) {
        job::Settings settings = job::Settings::defaults();
        settings.preprocess = true;
        settings.complete = complete;
        job::SettingsStore store(settings);
        browser::EventLoop loop;
        auto load_wait = loop.make_timer();
        auto ready_limit = loop.make_timer();
        browser::Preprocessor* preprocessor_ref = nullptr;
        browser::DomLinkStages live_document([&] { return preprocessor_ref->browser(); });
        const auto stages = collect::material_stages(settings, &live_document);
        std::unique_ptr<job::DownloadJob> download;
        std::thread worker;
        std::atomic<bool> finished{false};
        browser::PreprocessHandshake::Hooks hooks;
        hooks.append_log = [&](const std::string& text, LogColour colour) {
            run.host.log_line("", text, colour);
        };
        hooks.start_job = [&] {
            download = std::make_unique<job::DownloadJob>(run.host, store, address, stages.get());
            worker = std::thread([&] {
                download->run();
                finished = true;
                loop.post([] {});
            });
        };
        {
            browser::Preprocessor preprocessor(
                [&](std::function<void()> task) { loop.post(std::move(task)); }, *load_wait,
                *ready_limit, hooks, first_ready_limit);
            preprocessor_ref = &preprocessor;
            preprocessor.start_preprocessing(address);
            EXPECT_TRUE(loop.run_until([&] { return finished.load(); }, std::chrono::seconds(120)));
            if (worker.joinable()) worker.join();
        }
        run.job_failed = download && download->failed();
        run.lines = run.host.texts_utf8();
    }
};

std::size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return i;
    return std::string::npos;
}

// The first line that contains `part`, or npos.
std::size_t index_containing(const std::vector<std::string>& lines, const std::string& part) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(part) != std::string::npos) return i;
    return std::string::npos;
}

TEST_F(Preprocessing, AFramedPageReportsReadyTwiceAndTheJobStarts5000MsAfterTheFirst) {
    page("/framed.htm", "<html><body><iframe src='inner.htm'></iframe><p>outer</p></body></html>");
    page("/inner.htm", "<p>inner</p>");

    std::string failure;
    auto started = browser::Browser::launch(failure);
    ASSERT_TRUE(started) << failure;
    browser::Browser& chromium = *started;
    browser::EventLoop loop;
    auto load_wait = loop.make_timer();
    auto ready_limit = loop.make_timer();
    std::vector<Clock::time_point> reports;
    std::vector<Clock::time_point> job_starts;
    std::vector<int> wait_periods;  // the load-wait timer's after each report
    browser::PreprocessHandshake::Hooks hooks;
    hooks.navigate = [&](const std::string& address) {
        return chromium.navigate(address)
                   ? browser::PreprocessHandshake::Hooks::Navigation{true, ""}
                   : browser::PreprocessHandshake::Hooks::Navigation{false, "gone"};
    };
    hooks.start_job = [&] { job_starts.push_back(Clock::now()); };
    browser::PreprocessHandshake handshake(*load_wait, *ready_limit, hooks);
    chromium.set_events({[&] {
                             loop.post([&] {
                                 reports.push_back(Clock::now());
                                 handshake.on_browser_ready();
                                 wait_periods.push_back(load_wait->period());
                             });
                         },
                         nullptr});
    handshake.start_preprocessing(server.url("/framed.htm"));
    loop.run_until([&] { return !job_starts.empty(); }, std::chrono::seconds(40));
    // Any report still on its way.
    loop.run_until([] { return false; }, std::chrono::milliseconds(500));

    ASSERT_EQ(job_starts.size(), 1u);
    ASSERT_EQ(reports.size(), 2u) << "one report per frame: the iframe and the page";
    // The wait itself is the handshake's rule, tested on a controlled clock;
    // here each report leaves the load-wait timer at 5000 ms (the only
    // timer running), and the job starts after the first report.
    EXPECT_EQ(wait_periods, (std::vector<int>{5000, 5000}));
    EXPECT_LT(reports[0], job_starts[0]);
    EXPECT_EQ(handshake.state(), browser::kPreprocessStarted);
}

TEST_F(Preprocessing, FivePassesInOrderWithTheirCountsAndAScriptAddedImageIsSaved) {
    page("/shop/item.htm",
         "<html><head>"
         "<link rel='stylesheet' href='css/site.css'><link rel='icon' href='img/fav.ico'>"
         "<script src='js/app.js'></script></head><body>"
         "<a href='img/big.jpg'>big</a> <a>no address</a> <a href='other.htm'>other</a>"
         "<img src='img/one.gif'><img src='img/one.gif'><img src='img/two.png'>"
         "<object><param name='MOVIE' value='media/intro.swf'><param name='src' "
         "value='media/src.swf'>"
         "<param name='FlashVars' value='media/vars.swf'><embed src='media/embed.swf'></object>"
         "<script>alert('hello'); confirm('sure?'); prompt('name?'); print();"
         "window.addEventListener('load', function () { setTimeout(function () {"
         "  var picture = document.createElement('img');"
         "  picture.src = 'img/' + 'la' + 'te' + '.gif'; document.body.appendChild(picture);"
         "}, 1000); });</script>"
         "</body></html>");
    for (const char* file :
         {"/shop/img/big.jpg", "/shop/img/one.gif", "/shop/img/two.png", "/shop/img/fav.ico",
          "/shop/img/late.gif", "/shop/media/intro.swf", "/shop/media/src.swf",
          "/shop/media/vars.swf", "/shop/media/embed.swf", "/shop/js/app.js"})
        page(file, std::string("bytes of ") + file, "application/octet-stream");
    page("/shop/css/site.css", "body { color: black }", "text/css");

    Run run;
    run_job(run, server.url("/shop/item.htm"));
    ASSERT_FALSE(run.job_failed);
    const auto& lines = run.lines;
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "预处理模式启动,等待目标网页载入...");
    EXPECT_EQ(lines[1], "目标网页载入完成,开始分析");
    EXPECT_EQ(run.host.lines[0].colour, LogColour::pink);
    EXPECT_EQ(run.host.lines[1].colour, LogColour::pink);

    // Count lines in pass order: an "a" without href counts, a repeated
    // image counts twice, the inline script counts (empty src), the icon
    // counts among the style sheets, only the param named movie (any case)
    // counts and the embed's own address does not.
    const std::vector<std::string> counts = {
        "一共有 3 个超链接素材需要被下载", "一共有 4 个图片素材需要被下载",
        "一共有 2 个JS文件需要被下载",     "一共有 2 个CSS文件需要被下载",
        "一共有 1 个SWF文件需要被下载",
    };
    std::size_t previous = 0;
    for (const auto& count : counts) {
        const std::size_t at = index_of(lines, count);
        ASSERT_NE(at, std::string::npos) << count;
        EXPECT_GT(at, previous) << count;
        EXPECT_EQ(run.host.lines[at].colour, LogColour::black);
        previous = at;
    }
    // Each pass downloads before the next one counts.
    const std::string big = "下载 " + server.url("/shop/img/big.jpg") + " 成功";
    EXPECT_GT(index_of(lines, big), index_of(lines, counts[0]));
    EXPECT_LT(index_of(lines, big), index_of(lines, counts[1]));

    for (const char* file : {"img/big.jpg", "img/one.gif", "img/two.png", "img/fav.ico",
                             "img/late.gif", "media/intro.swf", "js/app.js", "css/site.css"})
        EXPECT_TRUE(fs::exists(saved(std::string("shop/") + file))) << file;
    EXPECT_EQ(testing::read_bytes(saved("shop/img/late.gif")), "bytes of /shop/img/late.gif");
    for (const char* file : {"media/src.swf", "media/vars.swf", "media/embed.swf"})
        EXPECT_FALSE(fs::exists(saved(std::string("shop/") + file))) << file;
    // The second one.gif finds the first on disk.
    EXPECT_NE(index_of(lines, saved("shop/img/one.gif").string() + " 已存在"), std::string::npos);
    // No pattern collection ran over the source.
    EXPECT_EQ(index_of(lines, "目标网页打开预处理尚不可用,本次按普通方式分析网页源代码"),
              std::string::npos);
    EXPECT_NE(index_of(lines, "所有任务完成!"), std::string::npos);
}

TEST_F(Preprocessing, APageThatNeverReportsReadyStartsTheJobAtTheLimit) {
    // The picture answers only after 6 s, so the page's load cannot end
    // before then; the limit (2 s here) starts the job on what is there.
    std::atomic<bool> ending{false};
    server.server().Get("/slow.gif", [&](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < 60 && !ending; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        response.set_content("GIF", "image/gif");
    });
    page("/waiting.htm", "<html><body><a href='a.gif'>a</a><img src='slow.gif'></body></html>");
    page("/a.gif", "A", "image/gif");

    Run run;
    run_job(run, server.url("/waiting.htm"), 2000);
    ending = true;
    const auto& lines = run.lines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "目标网页在 2 秒内没有载入完成,按浏览器中已有的内容开始分析");
    EXPECT_EQ(run.host.lines[1].colour, LogColour::orange);
    EXPECT_NE(index_of(lines, "一共有 1 个超链接素材需要被下载"), std::string::npos) << [&] {
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        return all;
    }();
    EXPECT_TRUE(fs::exists(saved("a.gif")));
}

// A page that sends its window to another document during the wait (a
// login wall, a language redirect): the job reads the page's own source and
// what the page requested before it left (a picture only a script names),
// never the other document, whose pictures the browser did load. Each way
// of leaving is a test of its own: a pre-processing job takes about ten
// seconds.
class PageThatLeaves : public Preprocessing {
  protected:
    std::atomic<int> theirs_requested{0};

    void expect_only_its_own(const std::string& page_html, bool complete) {
        page("/wall/page.htm", page_html);
        page("/wall/other.htm",
             "<html><body><img src='theirs.gif'><script>fetch('fetched-' + 'there.gif');</script>"
             "</body></html>");
        server.server().Get("/wall/theirs.gif",
                            [this](const httplib::Request&, httplib::Response& r) {
                                ++theirs_requested;
                                r.set_content("T", "image/gif");
                            });
        for (const char* file : {"/wall/own.gif", "/wall/computed.gif", "/wall/fetched-there.gif"})
            page(file, std::string("bytes of ") + file, "image/gif");

        Run run;
        run_job(run, server.url("/wall/page.htm"), browser::kFirstReadyLimit, complete);
        const auto& lines = run.lines;
        const auto log = [&] {
            std::string all;
            for (const auto& line : lines) all += line + "\n";
            return all;
        };
        ASSERT_GT(theirs_requested.load(), 0) << "the browser never reached the other page\n"
                                              << log();

        const std::size_t reason =
            index_of(lines, "目标网页在预处理时转到了另一个网页 " + server.url("/wall/other.htm") +
                                " ,本次按普通方式分析网页源代码");
        ASSERT_NE(reason, std::string::npos) << log();
        EXPECT_EQ(run.host.lines[reason].colour, LogColour::orange);
        // The live document was not walked.
        EXPECT_EQ(index_containing(lines, "个图片素材需要被下载"), std::string::npos) << log();
        // What the page requested before it left comes after its source.
        const std::size_t requested =
            index_containing(lines, "个目标网页离开前加载过的素材需要被下载");
        EXPECT_LT(reason, requested);
        EXPECT_NE(requested, std::string::npos) << log();
        EXPECT_NE(index_of(lines, "下载 " + server.url("/wall/computed.gif") + " 成功"),
                  std::string::npos)
            << log();

        EXPECT_TRUE(fs::exists(saved("wall/page.htm")));
        EXPECT_EQ(testing::read_bytes(saved("wall/own.gif")), "bytes of /wall/own.gif");
        EXPECT_EQ(testing::read_bytes(saved("wall/computed.gif")), "bytes of /wall/computed.gif");
        for (const char* file : {"wall/other.htm", "wall/theirs.gif", "wall/fetched-there.gif"})
            EXPECT_FALSE(fs::exists(saved(file))) << file << "\n" << log();
        EXPECT_EQ(index_containing(lines, "theirs.gif"), std::string::npos) << log();
        EXPECT_NE(index_of(lines, "所有任务完成!"), std::string::npos) << log();
    }
};

TEST_F(PageThatLeaves, ByReplacingItsLocationAtOnce) {
    expect_only_its_own(
        "<html><body><img src='own.gif'><script>new Image().src = 'comp' + 'uted.gif';"
        " location.replace('other.htm');</script></body></html>",
        false);
}

TEST_F(PageThatLeaves, ByAMetaRefreshInCompleteCapture) {
    expect_only_its_own(
        "<html><head><meta http-equiv='refresh' content='0; url=other.htm'></head><body>"
        "<img src='own.gif'><script>new Image().src = 'comp' + 'uted.gif';</script></body></html>",
        true);
}

TEST_F(PageThatLeaves, BySettingItsAddressAfterTheLoad) {
    expect_only_its_own(
        "<html><body><img src='own.gif'><script>"
        "window.addEventListener('load', function () { new Image().src = 'comp' + 'uted.gif';"
        " setTimeout(function () { location.href = 'other.htm'; }, 300); "
        "});</script></body></html>",
        false);
}

// A page that loads itself again (a cookie check, then a reload) has not
// left: the live document of its second load is read.
TEST_F(Preprocessing, APageThatReloadsItselfIsReadAsUsual) {
    page("/again.htm",
         "<html><body><img src='first.gif'><script>"
         "if (!sessionStorage.getItem('seen')) { sessionStorage.setItem('seen', '1');"
         " location.replace(location.href); } else { var i = new Image();"
         " i.src = 'sec' + 'ond.gif'; document.body.appendChild(i); }</script></body></html>");
    page("/first.gif", "F", "image/gif");
    page("/second.gif", "S", "image/gif");
    Run run;
    run_job(run, server.url("/again.htm"));
    EXPECT_EQ(index_containing(run.lines, "目标网页在预处理时转到了另一个网页"), std::string::npos);
    EXPECT_NE(index_of(run.lines, "一共有 2 个图片素材需要被下载"), std::string::npos);
    EXPECT_TRUE(fs::exists(saved("first.gif")));
    EXPECT_TRUE(fs::exists(saved("second.gif")));
}

TEST_F(Preprocessing, ABrowserThatStopsAnsweringMakesTheJobCollectFromTheSource) {
    // Loaded and reported ready, then the page's script never returns.
    page("/hung.htm",
         "<html><body><img src=\"h.gif\"><script>window.addEventListener('load', function () {"
         " setTimeout(function () { for (;;) {} }, 100); });</script></body></html>");
    page("/h.gif", "H", "image/gif");
    Run run;
    run_job(run, server.url("/hung.htm"));
    const auto& lines = run.lines;
    EXPECT_NE(index_of(lines, "浏览器已不可用,本次按普通方式分析网页源代码"), std::string::npos);
    EXPECT_NE(index_of(lines, "一共有 1 个文件需要被下载"), std::string::npos);
    EXPECT_TRUE(fs::exists(saved("h.gif")));
}

TEST_F(Preprocessing, NoBrowserRunsTheJobInPlainModeAtOnce) {
    testing::ScopedEnv none("QUORVANE_BROWSER", std::string());
    page("/plain.htm", "<html><body><img src=\"p.gif\"></body></html>");
    page("/p.gif", "P", "image/gif");
    Run run;
    run_job(run, server.url("/plain.htm"));
    const auto& lines = run.lines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "无法使用浏览器进行预处理,本次按普通方式分析网页源代码。原因:no browser found "
              "(chromium is not on the PATH)");
    EXPECT_NE(index_of(lines, "浏览器已不可用,本次按普通方式分析网页源代码"), std::string::npos);
    EXPECT_NE(index_of(lines, "一共有 1 个文件需要被下载"), std::string::npos);
    EXPECT_TRUE(fs::exists(saved("p.gif")));
}

// Complete capture in pre-processing mode: after the five passes, what the
// page source names (a lazy picture the browser never asks for) and then
// what the browser fetched (a module graph of three levels below the entry,
// a web font, a picture that a script asks for by fetch()) are saved, the
// latter in the order requested, before the re-analysis; the page then
// points at them.
TEST_F(Preprocessing, CompleteModeSavesWhatTheBrowserFetched) {
    page("/net/index.html",
         "<html><head><style>@font-face{font-family:F;src:url(/fonts/f.ttf)}"
         "p{font-family:F}</style></head><body><p>text</p><img data-src=\"img/lazy.png\" alt=\"\">"
         "<script type=\"module\" src=\"js/app.js\"></script>"
         "<script>fetch('img/' + 'fetched.png');</script></body></html>");
    page("/net/js/app.js", "import { one } from './lib/one.js'; one();", "text/javascript");
    page("/net/js/lib/one.js", "import { two } from './two.js'; export function one() { two(); }",
         "text/javascript");
    page("/net/js/lib/two.js",
         "import { three } from '../three.js'; export function two() { three(); }",
         "text/javascript");
    page("/net/js/three.js", "export function three() {}", "text/javascript");
    page("/fonts/f.ttf", "not really a font", "font/ttf");
    page("/net/img/fetched.png", "png", "image/png");
    page("/net/img/lazy.png", "png", "image/png");

    Run run;
    run_job(run, server.url("/net/index.html"), browser::kFirstReadyLimit, true);

    for (const char* file :
         {"net/js/app.js", "net/js/lib/one.js", "net/js/lib/two.js", "net/js/three.js",
          "fonts/f.ttf", "net/img/fetched.png", "net/img/lazy.png"})
        EXPECT_TRUE(fs::exists(saved(file))) << file;
    const std::size_t network =
        index_containing(run.lines, "个浏览器加载过的素材需要被下载(完整保存)");
    const std::size_t sources =
        index_containing(run.lines, "个浏览器会加载的素材需要被下载(完整保存)");
    const std::size_t movies = index_containing(run.lines, "个SWF文件需要被下载");
    const std::size_t reanalysis = index_of(run.lines, "正在重分析CSS文件");
    ASSERT_LT(movies, sources);
    ASSERT_LT(sources, network);
    ASSERT_LT(network, reanalysis);
    // Named by the page source, then requested by the browser in its order:
    // saved before the re-analysis. The web font of the <style> block is
    // named by the source already, so it comes in either list.
    std::vector<std::string> order;
    for (std::size_t i = sources; i < reanalysis; ++i) {
        if (i == network) order.push_back("network");
        if (run.lines[i].rfind("网络地址 ", 0) == 0)
            order.push_back(run.lines[i].substr(std::string("网络地址 ").size()));
    }
    const std::vector<std::string> graph = {server.url("/net/js/lib/one.js"),
                                            server.url("/net/js/lib/two.js"),
                                            server.url("/net/js/three.js")};
    for (const auto& address : graph)
        EXPECT_NE(std::find(order.begin(), order.end(), address), order.end()) << address;
    EXPECT_NE(std::find(order.begin(), order.end(), server.url("/net/img/fetched.png")),
              order.end());
    EXPECT_NE(std::find(order.begin(), order.end(), server.url("/fonts/f.ttf")), order.end());
    const auto network_at = std::find(order.begin(), order.end(), "network");
    EXPECT_LT(std::find(order.begin(), order.end(), server.url("/net/img/lazy.png")), network_at);
    EXPECT_GT(std::find(order.begin(), order.end(), graph[0]), network_at);
    EXPECT_LT(std::find(order.begin(), order.end(), graph[0]),
              std::find(order.begin(), order.end(), graph[2]));
    // The page stage kept the page; the rewrite pointed it at the saved module.
    EXPECT_NE(testing::read_bytes(saved("net/index.html")).find("url(../fonts/f.ttf)"),
              std::string::npos);
}

}  // namespace
}  // namespace quorvane
