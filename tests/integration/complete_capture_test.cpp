// Complete capture through the real job against a loopback server: a
// designer page in GBK naming its materials in every way a browser reads
// (srcset, inline styles, @import, lazy sources, icons, SVG, a module graph
// of three levels, a folder whose name holds a dot, a name with a query),
// saved whole and rewritten so that every reference to a saved file points
// at it; with the mode off the same job behaves as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "collect/collect.h"
#include "job/download_job.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::gbk;

// The page, GBK, CR LF line ends (so the page stage keeps every byte).
std::string designer_page() {
    return gbk(
        "<html><head><meta charset=\"gbk\"><title>设计稿|样式</title>\r\n"
        "<link rel=\"stylesheet\" href=\"/css/site.css?v=7\">\r\n"
        "<link rel=\"icon\" href=\"//127.0.0.1:PORT/favicon.ico\">\r\n"
        "<link rel=\"modulepreload\" href=\"js/app.js\">\r\n"
        "<style>@import \"css/print.css\"; .hero{background:url('/img/hero.jpg')}</style>\r\n"
        "</head><body>\r\n"
        "<img src=\"img/logo.png?v=2#x\" srcset=\"img/logo@2x.png 2x, img/logo@3x.png 3x\" "
        "alt=\"标志\">\r\n"
        "<picture><source srcset=\"img/w.webp 1x\"><img src=\"img/w.jpg\"></picture>\r\n"
        "<div style=\"background:url(img/card.png)\">卡片</div>\r\n"
        "<img data-src=\"img/lazy.png\" src=\"data:image/gif;base64,R0lGOD\">\r\n"
        "<video poster=\"media/poster.jpg\"></video>\r\n"
        "<svg><use href=\"/img/icons.svg#star\"/></svg>\r\n"
        "<script src=\"http://127.0.0.1:PORT/vendor/chart.js/Chart.min.js\"></script>\r\n"
        "<script type=\"module\" src=\"js/app.js\"></script>\r\n"
        "<img src=\"http://127.0.0.1:CLOSED/gone.png\">\r\n"
        "<a href=\"about.html\">关于</a>\r\n"
        "</body></html>\r\n");
}

class CompleteCapture : public ::testing::Test {
  protected:
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    int closed = testing::closed_port();

    void SetUp() override {
        std::string page = designer_page();
        page = replace(page, "PORT", std::to_string(server.port()));
        page = replace(page, "CLOSED", std::to_string(closed));
        const std::map<std::string, std::string> files = {
            {"/d/index.html", page},
            {"/css/site.css",
             "@import \"parts/grid.css\";\r\n"
             ".a{background:url(/img/bg.png)}\r\n"
             ".b{background:image-set(\"../img/b1.png\" 1x,\"../img/b2.png\" 2x)}\r\n"},
            {"/css/parts/grid.css", ".g{background:url(../../img/grid.png)}"},
            {"/d/css/print.css", "body{color:black}"},
            {"/d/js/app.js", "import { util } from './lib/util.js';\nutil();\n"},
            {"/d/js/lib/util.js",
             "import leaf from \"../deep/leaf.mjs\";\nexport function util() {}\n"},
            {"/d/js/deep/leaf.mjs", "export default 1;\n"},
            {"/vendor/chart.js/Chart.min.js", "var Chart = 1;"},
        };
        server.server().Get(
            ".*", [files](const httplib::Request& request, httplib::Response& response) {
                const auto found = files.find(request.path);
                if (found != files.end()) return response.set_content(found->second, "text/plain");
                response.set_content("bytes of " + request.path, "application/octet-stream");
            });
    }

    static std::string replace(std::string text_value, const std::string& what,
                               const std::string& with) {
        for (std::size_t at = 0; (at = text_value.find(what, at)) != std::string::npos;
             at += with.size())
            text_value.replace(at, what.size(), with);
        return text_value;
    }

    struct Run {
        testing::RecordingHost host;
        job::SettingsStore store;
        std::unique_ptr<job::MaterialStages> stages;
        job::DownloadJob job;
        // With `live_document`, in pre-processing mode.
        Run(const std::string& address, bool complete, bool local_view = true,
            collect::Collection* live_document = nullptr)
            : store(settings(complete, local_view, live_document != nullptr)),
              stages(collect::material_stages(*store.current(), live_document)),
              job(host, store, address, stages.get()) {
            std::thread worker([this] { job.run(); });
            worker.join();
        }
        static job::Settings settings(bool complete, bool local_view, bool preprocess) {
            job::Settings s = job::Settings::defaults();
            s.complete = complete;
            s.local_view = local_view;
            s.preprocess = preprocess;
            return s;
        }
    };

    fs::path site() const {
        return drives.c() / ("1_" + std::to_string(server.port()) + "_1") /
               ("127.0.0.1_" + std::to_string(server.port()));
    }
};

TEST_F(CompleteCapture, SavesWhatABrowserLoadsAndPointsTheCopyAtIt) {
    Run run(server.url("/d/index.html"), true);
    const auto lines = run.host.texts_utf8();

    for (const char* file : {"css/site@v=7.css",
                             "css/parts/grid.css",
                             "d/css/print.css",
                             "favicon.ico",
                             "img/hero.jpg",
                             "d/img/logo@v=2.png",
                             "d/img/logo@2x.png",
                             "d/img/logo@3x.png",
                             "d/img/w.webp",
                             "d/img/w.jpg",
                             "d/img/card.png",
                             "d/img/lazy.png",
                             "d/media/poster.jpg",
                             "img/icons.svg",
                             "img/bg.png",
                             "img/b1.png",
                             "img/b2.png",
                             "img/grid.png",
                             "vendor/chart.js/Chart.min.js",
                             "d/js/app.js",
                             "d/js/lib/util.js",
                             "d/js/deep/leaf.mjs"})
        EXPECT_TRUE(fs::exists(site() / file)) << file;

    const std::string expected_page =
        replace(replace(designer_page(), "CLOSED", std::to_string(closed)), "PORT",
                std::to_string(server.port()));
    const std::string rewritten = replace(
        replace(replace(replace(replace(replace(expected_page, "\"/css/site.css?v=7\"",
                                                "\"../css/site@v=7.css\""),
                                        "\"//127.0.0.1:" + std::to_string(server.port()) +
                                            "/favicon.ico\"",
                                        "\"../favicon.ico\""),
                                "url('/img/hero.jpg')", "url('../img/hero.jpg')"),
                        "\"img/logo.png?v=2#x\"", "\"img/logo@v=2.png#x\""),
                "\"/img/icons.svg#star\"", "\"../img/icons.svg#star\""),
        "\"http://127.0.0.1:" + std::to_string(server.port()) + "/vendor/chart.js/Chart.min.js\"",
        "\"../vendor/chart.js/Chart.min.js\"");
    // The rest (relative references already right, the unreachable picture,
    // the hyperlink to a page not saved, the GBK text) keeps its bytes.
    EXPECT_EQ(testing::read_bytes(site() / "d/index.html"), rewritten);
    EXPECT_EQ(testing::read_bytes(site() / "css/site@v=7.css"),
              "@import \"parts/grid.css\";\r\n.a{background:url(../img/bg.png)}\r\n"
              ".b{background:image-set(\"../img/b1.png\" 1x,\"../img/b2.png\" 2x)}\r\n");
    EXPECT_EQ(testing::read_bytes(site() / "d/js/lib/util.js"),
              "import leaf from \"../deep/leaf.mjs\";\nexport function util() {}\n");

    EXPECT_NE(std::find(lines.begin(), lines.end(), "正在改写已保存文件中的引用,使其指向本地文件"),
              lines.end());
    // Each material is fetched once, with its query, and the hyperlink
    // (which a browser does not load) not at all.
    EXPECT_EQ(server.request_count("/css/site.css?v=7"), 1 + 1);  // saved, then read again
    EXPECT_EQ(server.request_count("/d/img/logo.png?v=2"), 1);
    EXPECT_EQ(server.request_count("/d/about.html"), 0);
    for (const auto& target : server.requests())
        EXPECT_TRUE(target.find('?') == std::string::npos || target.ends_with("?v=7") ||
                    target.ends_with("?v=2"))
            << target;
    EXPECT_EQ(run.job.state().counters.errors, 1);  // the unreachable picture, once
}

TEST_F(CompleteCapture, WithLocalViewingOffTheFilesStayAsServed) {
    Run run(server.url("/d/index.html"), true, false);

    EXPECT_TRUE(fs::exists(site() / "d/img/logo@2x.png"));
    EXPECT_TRUE(fs::exists(site() / "d/js/deep/leaf.mjs"));
    const std::string page = replace(replace(designer_page(), "CLOSED", std::to_string(closed)),
                                     "PORT", std::to_string(server.port()));
    EXPECT_EQ(testing::read_bytes(site() / "d/index.html"), page);
    EXPECT_NE(testing::read_bytes(site() / "css/site@v=7.css").find("url(/img/bg.png)"),
              std::string::npos);
}

// A live document that cannot be read (the browser gone, the page gone
// elsewhere) has the stages read the page source instead.
class UnreadableLiveDocument : public collect::Collection {
  public:
    bool collect(job::JobState& job, const std::string& page_text,
                 collect::PageSourceReader& source) override {
        source.read_page_source(job, page_text);
        return false;
    }
};

// Then complete capture reads it by its scanner alone, as with
// pre-processing off: what a browser loads (srcset), not the attribute
// pattern's guesses (a hyperlink, with its count line).
TEST_F(CompleteCapture, ASourceReadInsteadOfTheLiveDocumentIsReadByTheScanner) {
    UnreadableLiveDocument live_document;
    Run run(server.url("/d/index.html"), true, true, &live_document);
    const auto lines = run.host.texts_utf8();

    EXPECT_TRUE(fs::exists(site() / "d/img/logo@2x.png"));
    EXPECT_TRUE(fs::exists(site() / "d/js/deep/leaf.mjs"));
    EXPECT_EQ(server.request_count("/d/about.html"), 0);
    for (const auto& line : lines)
        EXPECT_EQ(line.find("个文件需要被下载"), std::string::npos) << line;
}

// A UTF-8 page (declared by the header) and style sheet naming Chinese
// file names: the server knows only their UTF-8 spelling, the copy names
// them as the disk does, and every other byte stays UTF-8.
TEST(CompleteCaptureUtf8, ChineseNamesArePointedAtAsTheDiskNamesThem) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    const std::string page =
        "<html><head><title>页面</title>\r\n"
        "<link rel=\"stylesheet\" href=\"/样式/主题.css\">\r\n"
        "</head><body><img srcset=\"/图片/标志.png 2x\" alt=\"标志\"></body></html>\r\n";
    server.server().Get(".*", [page](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/文档/index.html")
            return response.set_content(page, "text/html; charset=utf-8");
        if (request.path == "/样式/主题.css")
            return response.set_content("body{background:url(/图片/背景.png)}", "text/css");
        if (request.path == "/图片/标志.png" || request.path == "/图片/背景.png")
            return response.set_content("png " + request.path, "image/png");
        response.status = 404;
    });
    job::Settings settings = job::Settings::defaults();
    settings.complete = true;
    testing::RecordingHost host;
    job::SettingsStore store(settings);
    const auto stages = collect::material_stages(settings);
    job::DownloadJob job(host, store, gbk(server.url("/文档/index.html")), stages.get());
    std::thread worker([&] { job.run(); });
    worker.join();

    const fs::path site = drives.c() / ("1_" + std::to_string(server.port()) + "_1") /
                          ("127.0.0.1_" + std::to_string(server.port()));
    EXPECT_EQ(testing::read_bytes(site / "图片/标志.png"), "png /图片/标志.png");
    EXPECT_EQ(testing::read_bytes(site / "样式/主题.css"),
              "body{background:url(../%E5%9B%BE%E7%89%87/%E8%83%8C%E6%99%AF.png)}");
    EXPECT_EQ(testing::read_bytes(site / "文档/index.html"),
              "<html><head><title>页面</title>\r\n"
              "<link rel=\"stylesheet\" href=\"../%E6%A0%B7%E5%BC%8F/%E4%B8%BB%E9%A2%98.css\">\r\n"
              "</head><body><img srcset=\"../%E5%9B%BE%E7%89%87/%E6%A0%87%E5%BF%97.png 2x\" "
              "alt=\"标志\"></body></html>\r\n");
}

TEST_F(CompleteCapture, OffTheJobSavesWhatThePatternsFindAndRewritesAsBefore) {
    Run run(server.url("/d/index.html"), false);
    const auto lines = run.host.texts_utf8();

    EXPECT_FALSE(fs::exists(site() / "d/img/logo@2x.png"));
    EXPECT_FALSE(fs::exists(site() / "d/js/lib/util.js"));
    EXPECT_FALSE(fs::exists(site() / "img/hero.jpg"));
    // The page stage's own local-view rewrite: "/ becomes ".
    const std::string page = testing::read_bytes(site() / "d/index.html");
    EXPECT_NE(page.find("href=\"css/site.css?v=7\""), std::string::npos);
    for (const auto& line : lines) EXPECT_EQ(line.find("完整保存"), std::string::npos) << line;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "正在改写已保存文件中的引用,使其指向本地文件"),
              lines.end());
}

}  // namespace
}  // namespace quorvane
