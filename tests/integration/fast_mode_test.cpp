// Fast mode against one at a time: whole jobs on fixture sites (duplicates,
// query variants of one file, links that share a path, a file where another
// link needs a folder, nested style sheets, scripts naming scripts, a
// refused connection, a cut body, 404s) give the same log lines, file list
// and saved tree byte for byte; the server never sees more transfers at
// once than asked for; the re-analysis reads kept style sheets and scripts
// instead of asking again; a stop leaves no temporary and no partial file.
// The same jobs over HTTPS with HTTP/2 (the in-process server behind the
// loopback HTTPS server) match too, with more streams in flight than
// connections asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "collect/collect.h"
#include "integration/collect_test_helpers.h"
#include "job/download_job.h"
#include "platform/platform.h"
#include "support/https_server.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Relative path => bytes of every file below `folder`, the log file left
// out (its time stamps differ); folders are listed with an empty body and
// a final "/", so an empty folder counts too.
std::map<std::string, std::string> tree_of(const fs::path& folder, const fs::path& log_file) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        if (entry.is_directory())
            tree[relative + "/"] = "";
        else if (entry.path() != log_file)
            tree[relative] = testing::read_bytes(entry.path());
    }
    return tree;
}

struct JobResult {
    std::vector<testing::ColouredLine> lines;  // without time stamps
    std::string file_list;
    std::map<std::string, std::string> tree;
    job::JobCounters counters;
    bool stopped = false;
};

// One site of the fixture: files served below /<name>/, each answering
// after `delay`; the page is /<name>/index.html.
struct FixtureSite {
    std::string name;
    std::map<std::string, std::string> files;      // path below the site => body
    std::map<std::string, std::string> not_found;  // path => body of a 404
};

class FastMode : public ::testing::Test {
  protected:
    FastMode() {
        server.server().Get(
            ".*", [this](const httplib::Request& request, httplib::Response& response) {
                const int now = ++in_flight;
                int seen = max_in_flight.load();
                while (now > seen && !max_in_flight.compare_exchange_weak(seen, now)) {
                }
                answer(request, response);
                --in_flight;
            });
    }

    void answer(const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/cut.gif" || request.path == "/cut.js") {
            response.set_content_provider(
                40000, "image/gif", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0) return false;
                    const std::string part(2000, 'g');
                    return sink.write(part.data(), part.size());
                });
            return;
        }
        // Cut the first time in each job, whole afterwards: the collection
        // saves nothing, the re-analysis then reads a style sheet that the
        // look-ahead could not know.
        if (request.path == "/flaky.css" && ++flaky_requests > 1)
            return response.set_content("a { background: url(/mixed/u.d/q) }", "text/css");
        if (request.path == "/flaky.css") {
            response.set_content_provider(
                4000, "text/css", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return offset == 0 && sink.write("a {", 3);
                });
            return;
        }
        std::this_thread::sleep_for(delay);
        if (on_request) on_request(request.path);
        for (const FixtureSite& site : sites) {
            const std::string prefix = "/" + site.name + "/";
            if (!request.path.starts_with(prefix)) continue;
            const std::string below = request.path.substr(prefix.size());
            // A style sheet that says it is UTF-8: read back from its file, it
            // must still be read as UTF-8, not in the page's character set.
            const char* type = below.ends_with("-utf8.css") ? "text/css; charset=utf-8"
                                                            : "application/octet-stream";
            if (auto found = site.files.find(below); found != site.files.end())
                return response.set_content(found->second, type);
            if (auto found = site.not_found.find(below); found != site.not_found.end()) {
                response.status = 404;
                return response.set_content(found->second, "text/html");
            }
        }
        response.status = 404;
        response.set_content("<h1>404 " + request.path + "</h1>", "text/html");
    }

    // Runs a whole job (plain, or with complete capture) on the site's page
    // with `transfers` at once, then moves its save folder away so the next
    // run gets the same one.
    JobResult run(const std::string& site, int transfers, const std::string& excluded,
                  bool complete = false) {
        flaky_requests = 0;
        job::Settings settings = job::Settings::defaults();
        settings.parallel_transfers = transfers;
        settings.fast_mode = transfers > 1;
        settings.excluded_suffixes = excluded;
        settings.complete = complete;
        settings.limits = limits;  // the job's run takes them
        job::SettingsStore store(settings);
        testing::RecordingHost host;
        const auto stages = collect::material_stages(settings);
        const std::string origin = https ? https->url("") : server.url("");
        platform::RunContext run_context;  // each job a run of its own
        job::DownloadJob download(host, store, origin + "/" + site + "/index.html", stages.get(),
                                  &run_context);
        running = &run_context;
        std::thread worker([&download] { download.run(); });
        worker.join();
        running = nullptr;

        JobResult result;
        result.lines = testing::coloured_lines(host);
        result.counters = download.state().counters;
        result.stopped = download.stopped();
        const fs::path folder = platform::host_path(host.save_folder);
        result.file_list = testing::read_bytes(platform::host_path(download.state().file_list));
        result.tree = tree_of(folder, platform::host_path(download.state().log_file));
        fs::rename(folder, drives.temp().path() / ("run_" + std::to_string(++runs)));
        return result;
    }

    // `at_once` bounds the transfers the in-process server sees at once
    // (the transfers asked for, unless a proxy stands between).
    void expect_same_job(const std::string& site, int transfers, const std::string& excluded,
                         std::optional<int> at_once = std::nullopt, bool complete = false) {
        SCOPED_TRACE(site + " with " + std::to_string(transfers) + " transfers" +
                     (complete ? ", complete" : ""));
        const JobResult sequential = run(site, 1, excluded, complete);
        max_in_flight = 0;
        const JobResult fast = run(site, transfers, excluded, complete);
        EXPECT_EQ(fast.lines, sequential.lines);
        EXPECT_EQ(fast.file_list, sequential.file_list);
        EXPECT_EQ(fast.tree, sequential.tree);
        EXPECT_EQ(fast.counters.downloads, sequential.counters.downloads);
        EXPECT_EQ(fast.counters.errors, sequential.counters.errors);
        EXPECT_EQ(fast.counters.total_bytes, sequential.counters.total_bytes);
        EXPECT_LE(max_in_flight.load(), at_once.value_or(transfers));
        EXPECT_GE(sequential.counters.errors, 2);  // the failures did happen
    }

    std::string closed_link(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(closed) + path;
    }

    testing::MappedDrives drives;
    int closed = testing::closed_port();
    std::vector<FixtureSite> sites;
    std::chrono::milliseconds delay{2};
    platform::TransferLimits limits;
    // The run of the job under way, for a stop from the server's side.
    std::atomic<platform::RunContext*> running{nullptr};
    std::function<void(const std::string&)> on_request;
    std::atomic<int> in_flight{0};
    std::atomic<int> max_in_flight{0};
    std::atomic<int> flaky_requests{0};
    int runs = 0;
    // When set, jobs reach the server through it (it passes requests on).
    std::unique_ptr<testing::HttpsServer> https;
    // Last, so it stops (and its handlers end) before what they use goes.
    testing::LoopbackServer server;
};

// Duplicates and query variants, one file named through several links, a
// file where a later link needs a folder (and the other way round, also
// across style sheets, one of which only the re-analysis can read), a UTF-8
// style sheet naming a Chinese file, a
// style sheet that imports one that names it back, scripts that name each
// other, failures of every kind.
FixtureSite mixed_site(const std::string& closed_css) {
    FixtureSite site{"mixed", {}, {}};
    std::string page =
        "<html><head>\n"
        "<link rel=stylesheet href=\"css/main.css\"><link rel=stylesheet "
        "href=\"css/main.css?v=2\">\n"
        "<link rel=stylesheet href=\"" +
        closed_css +
        "\">\n"
        "<link rel=stylesheet href=\"/flaky.css\"><link rel=stylesheet href=\"css/l.css\">\n"
        "<link rel=stylesheet href=\"css/u-utf8.css\">\n"
        "<script src=\"js/app.js\"></script><script src=\"/cut.js\"></script>\n"
        "</head><body>\n"
        "<img src=\"img/a.gif?v=1\"><img src=\"img/a.gif?v=2\"><img src=\"img/a.gif#top\">\n"
        "<img src=\"/mixed/img/a.gif\"><img src='img/b.gif'><img src=\"img/missing.gif\">\n"
        "<img src=\"/cut.gif\"><img src=\"img/b.gif\">\n"
        "<img src=\"deep/er/still/b.gif\"><img src=\"deep/c.gif\"><img src=\"deep/er/d.gif\">\n"
        "<img src=\"files.d/z/y.gif\"><img src=\"files.d/z\">\n"
        "<img src=\"files.d/x\"><img src=\"files.d/x/y.gif\">\n"
        "<a href=\"page.php\">page</a> <a href=\"#\">top</a> <a href=\"mailto:a@b.c\">mail</a>\n";
    for (int i = 0; i < 40; ++i) {
        page += "<img src=\"img/p" + std::to_string(i % 30) + ".gif\">";
        site.files["img/p" + std::to_string(i % 30) + ".gif"] = "picture " + std::to_string(i % 30);
    }
    page += "\n</body></html>\n";
    site.files["index.html"] = page;
    site.files["css/main.css"] =
        "body { background: url(../img/bg.png) }\n@import url(nested.css);\n"
        ".a { background: url(\"img/rel.png\") }\n";
    site.files["css/nested.css"] =
        ".n { background: url(../img/bg2.png) } @import url(main.css); .m { background: "
        "url(../img/bg.png) }";
    // The file that flaky.css names is where l.css wants a folder.
    site.files["css/l.css"] = ".l { background: url(/mixed/u.d/q/r.gif) }";
    site.files["u.d/q"] = "a file named q";
    site.files["css/u-utf8.css"] = ".u { background: url(../img/图.png) }";
    site.files["img/图.png"] = "a picture named in UTF-8";
    site.files["js/app.js"] =
        "document.write(\"<img src=\\\"img/fromjs.gif\\\">\"); var more = 'x'; "
        "s.src=\"js/more.js\";";
    site.files["js/more.js"] =
        "s.src=\"js/app.js\"; t.src=\"img/fromjs.gif\"; u.src=\"img/more.gif\";";
    for (const char* name :
         {"img/a.gif", "img/b.gif", "img/bg.png", "img/bg2.png", "img/fromjs.gif", "img/more.gif",
          "deep/er/still/b.gif", "deep/c.gif", "deep/er/d.gif", "files.d/z/y.gif", "files.d/z",
          "files.d/x", "files.d/x/y.gif", "page.php"})
        site.files[name] = std::string("content of ") + name;
    site.not_found["img/missing.gif"] = "<p>gone</p>";
    site.not_found["css/img/rel.png"] = "<p>no rel</p>";
    return site;
}

// Many materials in few folders, most named twice, a style sheet that is a
// 404 page naming a picture, one whose host refuses, an empty body and a
// cut one.
FixtureSite crowded_site(const std::string& closed_css) {
    FixtureSite site{"crowded", {}, {}};
    std::string page = "<link href=\"style/404.css\"><link href=\"" + closed_css + "\">\n";
    for (int i = 0; i < 120; ++i) {
        const int n = (i * 7) % 80;
        const std::string folder = n % 3 == 0 ? "a/" : n % 3 == 1 ? "a/b/" : "c/";
        page += "<img src=\"" + folder + "m" + std::to_string(n) + ".jpg\">\n";
        site.files[folder + "m" + std::to_string(n) + ".jpg"] = std::string(100 + n * 37, 'x');
    }
    page += "<img src=\"empty.gif\"><img src=\"a/empty.gif\"><img src=\"/cut.gif\">\n";
    site.files["empty.gif"] = "";
    site.files["index.html"] = page;
    site.not_found["style/404.css"] = "<p>missing, see url(../a/from404.png)</p>";
    site.files["a/from404.png"] = "png from a 404 page";
    return site;
}

// What complete capture adds at every step: srcset candidates on the page,
// quoted imports and image-set() in style sheets (the patterns miss them),
// module imports in scripts, modules named .mjs, one module imported by
// every script; most of it named more than once.
FixtureSite captured_site() {
    FixtureSite site{"captured", {}, {}};
    std::string page = "<html><head>\n";
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        page += "<link rel=stylesheet href=\"css/a" + n + ".css\">\n";
        site.files["css/a" + n + ".css"] = "@import \"b" + n +
                                           ".css\";\n.a{background:url(../img/bg" + n +
                                           ".png)}\n"
                                           ".s{background:image-set(\"../img/set" +
                                           n + "a.png\" 1x, \"../img/set" + n + "b.png\" 2x)}\n";
        site.files["css/b" + n + ".css"] = ".b{background:image-set(\"../img/set" + n +
                                           "b.png\" 2x, \"../img/deep" + n + ".png\" 3x)}";
        for (const std::string& name : {"bg" + n, "set" + n + "a", "set" + n + "b", "deep" + n})
            site.files["img/" + name + ".png"] = "picture " + name;
    }
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        page += "<script type=module src=\"js/m" + n + ".js\"></script>\n";
        site.files["js/m" + n + ".js"] =
            "import x from './lib" + n + ".mjs';\nimport './shared.js';\nx();\n";
        site.files["js/lib" + n + ".mjs"] =
            "import '../js/leaf" + n + ".mjs';\nexport default 1;\n";
        site.files["js/leaf" + n + ".mjs"] = "export const leaf = " + n + ";\n";
    }
    site.files["js/shared.js"] = "import './lib0.mjs';\n";
    page += "</head><body>\n";
    for (int i = 0; i < 30; ++i) {
        const std::string n = std::to_string(i);
        page += "<img src=\"img/p" + n + ".gif\" srcset=\"img/p" + n + "@2x.gif 2x, img/p" +
                std::to_string((i + 1) % 30) + "@2x.gif 3x\">\n";
        site.files["img/p" + n + ".gif"] = "picture p" + n;
        site.files["img/p" + n + "@2x.gif"] = "picture p" + n + " twice as large";
    }
    page += "</body></html>\n";
    site.files["index.html"] = page;
    return site;
}

TEST_F(FastMode, WholeJobsMatchOneAtATimeByteForByte) {
    sites.push_back(mixed_site(closed_link("/css/gone.css")));
    sites.push_back(crowded_site(closed_link("/style/gone.css")));
    expect_same_job("mixed", 4, "|url|");  // every suffix: names without one too
    expect_same_job("mixed", 2, "||html|htm|php||");
    expect_same_job("crowded", 6, "||html|htm|php||");
    expect_same_job("crowded", 3, "|url|");
}

TEST_F(FastMode, CompleteCaptureMatchesOneAtATimeByteForByte) {
    sites.push_back(mixed_site(closed_link("/css/gone.css")));
    sites.push_back(captured_site());
    expect_same_job("mixed", 8, "|url|", std::nullopt, true);
    expect_same_job("mixed", 3, "||html|htm|php||", std::nullopt, true);
    {
        SCOPED_TRACE("captured");
        const JobResult sequential = run("captured", 1, "|url|", true);
        const JobResult fast = run("captured", 8, "|url|", true);
        EXPECT_EQ(fast.lines, sequential.lines);
        EXPECT_EQ(fast.file_list, sequential.file_list);
        EXPECT_EQ(fast.tree, sequential.tree);
        EXPECT_EQ(fast.counters.total_bytes, sequential.counters.total_bytes);
        EXPECT_EQ(fast.counters.errors, 0);
    }
}

// Complete capture's addresses join the look-ahead of the lists around
// them, and the re-analysis reads every style sheet and script (modules
// too) back from its file: the server is asked for each address once.
TEST_F(FastMode, WithCompleteCaptureEachAddressIsRequestedOnce) {
    sites.push_back(captured_site());
    delay = 5ms;
    const std::size_t before = server.requests().size();
    const JobResult fast = run("captured", 8, "|url|", true);
    const std::vector<std::string> all = server.requests();
    std::map<std::string, int> asked;
    for (std::size_t i = before; i < all.size(); ++i) ++asked[all[i]];
    for (const auto& [path, times] : asked) EXPECT_EQ(times, 1) << path;
    // Every file of the site was asked for (and saved), nothing else.
    EXPECT_EQ(asked.size(), sites.back().files.size());
    EXPECT_EQ(fast.counters.downloads, static_cast<std::int64_t>(sites.back().files.size()));
    EXPECT_EQ(fast.counters.errors, 0);
}

// The re-analysis reads a kept style sheet back only up to the limit for a
// text held in memory: a larger one fails as its GET would, without a
// second request and without reading it whole.
TEST_F(FastMode, AKeptStyleSheetPastTheTextLimitIsAFailedRead) {
    FixtureSite site{"limited", {}, {}};
    site.files["index.html"] =
        "<link rel=stylesheet href=\"small.css\"><link rel=stylesheet href=\"big.css\">";
    site.files["small.css"] = ".s{background:url(s.png)}";
    site.files["big.css"] = ".b{background:url(b.png)}" + std::string(5000, ' ');
    site.files["s.png"] = "small";
    site.files["b.png"] = "big";
    sites.push_back(site);
    limits.max_text_bytes = 2000;
    const JobResult fast = run("limited", 4, "|url|");
    EXPECT_EQ(fast.tree.count("127.0.0.1_" + std::to_string(server.port()) + "/limited/s.png"), 1u);
    EXPECT_EQ(fast.tree.count("127.0.0.1_" + std::to_string(server.port()) + "/limited/b.png"), 0u);
    EXPECT_EQ(fast.tree.count("127.0.0.1_" + std::to_string(server.port()) + "/limited/big.css"),
              1u);
    EXPECT_EQ(server.request_count("/limited/small.css"), 1);
    EXPECT_EQ(server.request_count("/limited/big.css"), 1);
    EXPECT_EQ(server.request_count("/limited/b.png"), 0);
}

TEST_F(FastMode, WholeJobsMatchOneAtATimeOverHttp2) {
    https = std::make_unique<testing::HttpsServer>(
        testing::HttpsServer::Options::passing_on_to(server.port(), 5));
    ASSERT_TRUE(https->running()) << https->failure();
    sites.push_back(mixed_site(closed_link("/css/gone.css")));
    sites.push_back(crowded_site(closed_link("/style/gone.css")));
    for (const int transfers : {2, 8}) {
        https->stats(true);
        // The server passes each request on over a connection of its own.
        expect_same_job("crowded", transfers, "|url|", std::min(128, 16 * transfers));
        const testing::HttpsServer::Stats seen = https->stats();
        EXPECT_EQ(seen.http1_requests, 0);
        EXPECT_LE(seen.max_in_flight, std::min(128, 16 * transfers));
        // Streams, not connections: a fast run whose answers wait for each
        // other shows more under way on one connection than there are
        // connections, whatever the machine's speed.
        https->gather(transfers + 1);
        https->stats(true);
        run("crowded", transfers, "|url|");
        const testing::HttpsServer::Stats gathered = https->stats();
        https->gather(0);
        EXPECT_LE(gathered.max_in_flight, std::min(128, 16 * transfers));
        EXPECT_GT(gathered.max_in_flight_on_one_connection, transfers);
    }
    expect_same_job("mixed", 3, "||html|htm|php||", 24);
}

TEST_F(FastMode, TransfersOverlapButNeverExceedTheNumberAsked) {
    sites.push_back(crowded_site(closed_link("/gone.css")));
    delay = 20ms;
    max_in_flight = 0;
    const JobResult fast = run("crowded", 3, "|url|");
    EXPECT_EQ(max_in_flight.load(), 3);
    EXPECT_GT(fast.counters.downloads, 80);
}

TEST_F(FastMode, TheReanalysisReadsKeptStyleSheetsAndScriptsInsteadOfAskingAgain) {
    sites.push_back(mixed_site(closed_link("/css/gone.css")));
    const JobResult sequential = run("mixed", 1, "|url|");
    const int sequential_sheet = server.request_count("/mixed/css/main.css");
    const int sequential_script = server.request_count("/mixed/js/app.js");
    const int sequential_cut = server.request_count("/cut.js");
    const JobResult fast = run("mixed", 4, "|url|");
    // Once to save it, then once per analysis (queued twice by the page).
    EXPECT_GE(sequential_sheet, 3);
    EXPECT_GE(sequential_script, 2);
    EXPECT_EQ(server.request_count("/mixed/css/main.css") - sequential_sheet, 1);
    EXPECT_EQ(server.request_count("/mixed/js/app.js") - sequential_script, 1);
    // A script whose transfer failed was kept nowhere: it is asked for again.
    EXPECT_EQ(server.request_count("/cut.js") - sequential_cut, sequential_cut);
    EXPECT_EQ(fast.lines, sequential.lines);
}

TEST_F(FastMode, AStopLeavesNoTemporaryAndNoPartialFile) {
    FixtureSite site{"slow", {}, {}};
    std::string page;
    for (int i = 0; i < 60; ++i) {
        page += "<img src=\"img/" + std::to_string(i % 3) + "/s" + std::to_string(i) + ".gif\">\n";
        site.files["img/" + std::to_string(i % 3) + "/s" + std::to_string(i) + ".gif"] =
            std::string(5000 + i, static_cast<char>('a' + i % 26));
    }
    site.files["index.html"] = page;
    sites.push_back(site);
    delay = 30ms;
    std::atomic<int> materials{0};
    on_request = [this, &materials](const std::string& path) {
        if (path.find("/img/") != std::string::npos && ++materials == 20)
            running.load()->request_stop();
    };
    for (const bool over_http2 : {false, true}) {
        SCOPED_TRACE(over_http2 ? "HTTP/2" : "HTTP/1.1");
        materials = 0;
        if (over_http2) {
            https = std::make_unique<testing::HttpsServer>(
                testing::HttpsServer::Options::passing_on_to(server.port(), 5));
            ASSERT_TRUE(https->running()) << https->failure();
        }
        const JobResult stopped = run("slow", 4, "|url|");
        ASSERT_TRUE(stopped.stopped);
        EXPECT_EQ(stopped.lines.back().second, "任务已被用户停止,正在写入的文件已删除");
        std::size_t saved = 0;
        for (const auto& [relative, bytes] : stopped.tree) {
            EXPECT_EQ(relative.find(';'), std::string::npos) << relative;  // no temporary file
            const std::size_t img = relative.find("img/");
            if (img == std::string::npos || relative.ends_with("/")) continue;
            ++saved;
            EXPECT_EQ(bytes, site.files.at(relative.substr(img))) << relative;  // whole or absent
        }
        EXPECT_LT(saved, 60u);
        // Every saved file is listed and was logged in order.
        EXPECT_EQ(static_cast<std::size_t>(stopped.counters.downloads), saved + 1);  // and the page
        std::size_t listed = 0;
        for (std::size_t at = stopped.file_list.find("\r\n"); at != std::string::npos;
             at = stopped.file_list.find("\r\n", at + 2))
            ++listed;
        EXPECT_EQ(listed, saved + 1);
    }
}

}  // namespace
}  // namespace quorvane
