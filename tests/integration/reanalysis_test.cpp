// The style-sheet and script stages against a loopback site: the pass rule,
// the stage texts, and which folder the links of each kind resolve against.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "collect/collect.h"
#include "integration/collect_test_helpers.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using job::LogColour;
using testing::utf8;

using Line = testing::ColouredLine;

// Fixture giving each test its own mapped drives, loopback server, recording host and job; `job`
// is declared after `host` and `settings` because members are built in declaration order and it is
// constructed from both.
class Reanalysis : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every GET is answered from `site` by exact path, and any path not listed gets 404, so a
        // test must list every file it expects to be fetched.
        server.server().Get(".*",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                const auto found = site.find(request.path);
                                if (found == site.end()) {
                                    response.status = 404;
                                    return;
                                }
                                response.set_content(found->second, "text/plain");
                            });
        // local() looks for this folder's files under the mapped C drive's save_1 folder.
        job.save_folder = "c:\\save_1\\";
        platform::create_folder(job.save_folder);
    }

    // The page sits in /site/, so a link "css/a.css" taken from it resolves to /site/css/a.css.
    std::string page() const { return server.url("/site/index.html"); }
    fs::path local(const std::string& below_host) const {
        return drives.c() / "save_1" / ("127.0.0.1_" + std::to_string(server.port())) / below_host;
    }

    // Downloads `links` as the page's own list would, then forgets the log.
    void download_from_page(job::LinkList links) {
        // Downloads as if the links came from page(), which queues what the stages later take.
        // Clearing the log afterwards means lines() shows only the stage under test.
        collect::download_links(job, links, page(), job.save_folder);
        host.lines.clear();
    }

    std::vector<Line> lines() const { return testing::coloured_lines(host); }
    // The addresses of the "正在分析 " lines, in order.
    std::vector<std::string> analysed() const {
        std::vector<std::string> out;
        const std::string prefix = "正在分析 ";
        // Each coloured line is a (colour, text) pair; only the text after the prefix, the
        // address, is kept.
        for (const auto& [colour, text] : lines())
            if (text.starts_with(prefix)) out.push_back(text.substr(prefix.size()));
        return out;
    }
    // True when any line of any colour matches the whole text.
    bool logged(const std::string& text) const {
        for (const auto& line : lines())
            if (line.second == text) return true;
        return false;
    }
    // Counts only exact matches of the request target, query included.
    int requests_for(const std::string& target) const { return server.request_count(target); }

    std::map<std::string, std::string> site;
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    testing::RecordingHost host;
    job::SettingsStore settings;
    job::JobState job{host, settings};
};

// With nothing queued, each stage logs only its header, a zero count and its end line, in the
// order the stages run.
TEST_F(Reanalysis, EmptyQueuesGiveThreeLinesPerStage) {
    collect::reanalyse_style_sheets(job, job.save_folder);
    collect::reanalyse_scripts(job, page(), job.save_folder);
    const std::vector<Line> expected{
        {LogColour::red, "正在重分析CSS文件"},
        {LogColour::black, "一共有 0 个CSS文件需要被分析"},
        {LogColour::grey, "CSS文件分析完成"},
        {LogColour::red, "正在重分析JS文件"},
        {LogColour::black, "一共有 0 个JS文件需要被分析"},
        {LogColour::grey, "JS文件分析完成"},
    };
    EXPECT_EQ(lines(), expected);
}

// The sheet imports itself, so every pass queues it again. The stage stops after the third
// follow-up, leaving four passes in all.
TEST_F(Reanalysis, AStyleSheetThatImportsItselfRunsExactlyThreeFollowUps) {
    site["/site/css/self.css"] = "@import url(self.css);\nbody { color: red }\n";
    download_from_page({"css/self.css"});
    collect::reanalyse_style_sheets(job, job.save_folder);

    const std::string sheet = server.url("/site/css/self.css");
    const std::vector<Line> one_pass{
        {LogColour::grey, "正在分析 " + sheet},
        {LogColour::red, "正在下载 self.css"},
        {LogColour::black, "网络地址 " + sheet},
        {LogColour::black, local("site/css/self.css").string() + " 已存在"},
    };
    // Header, the count, then a grey line holding only the queued address, before the pass itself.
    std::vector<Line> expected{{LogColour::red, "正在重分析CSS文件"},
                               {LogColour::black, "一共有 1 个CSS文件需要被分析"},
                               {LogColour::grey, sheet}};
    expected.insert(expected.end(), one_pass.begin(), one_pass.end());
    // There are only three follow-up texts. No fourth is ever logged, even though the sheet keeps
    // finding itself.
    for (const char* follow_up :
         {"发现了CSS中嵌套的CSS文件,重分析中", "第二次发现了CSS中嵌套的CSS文件,重分析中",
          "第三次发现了CSS中嵌套的CSS文件,重分析中"}) {
        expected.emplace_back(LogColour::red, follow_up);
        expected.insert(expected.end(), one_pass.begin(), one_pass.end());
    }
    expected.emplace_back(LogColour::grey, "CSS文件分析完成");
    EXPECT_EQ(lines(), expected);

    // Fetched once to save and once per pass; the last pass's entry waits unanalysed.
    EXPECT_EQ(requests_for("/site/css/self.css"), 5);
    // After the stage, the queue still holds the sheet's address twice.
    EXPECT_EQ(job.style_queue, (job::AddressQueue{sheet, sheet}));
}

// The sheet is queued twice and is analysed twice. Its links resolve against /site/css/:
// ../img/bg.png becomes /site/img/bg.png, and fonts/f.woff becomes /site/css/fonts/f.woff. The
// nested sheet's h1.gif becomes /site/css/nested/h1.gif.
TEST_F(Reanalysis, AStyleSheetNamedTwiceIsAnalysedTwiceAndItsLinksResolveAgainstItsFolder) {
    site["/site/css/main.css"] =
        "body { background: url(../img/bg.png) }\n"
        "@font-face { font-family: f; src: url('fonts/f.woff') }\n"
        "@import url(nested/more.css);\n";
    site["/site/css/nested/more.css"] = "h1 { background: url(h1.gif) }\n";
    site["/site/img/bg.png"] = "png";
    site["/site/css/fonts/f.woff"] = "woff";
    site["/site/css/nested/h1.gif"] = "gif";
    download_from_page({"css/main.css", "css/main.css"});
    collect::reanalyse_style_sheets(job, job.save_folder);

    const std::string main = server.url("/site/css/main.css");
    const std::string more = server.url("/site/css/nested/more.css");
    // The first pass takes both entries; the nested sheet, queued twice by
    // them, is the only work of the first follow-up, which finds nothing new.
    EXPECT_EQ(analysed(), (std::vector<std::string>{main, main, more, more}));
    EXPECT_TRUE(logged("发现了CSS中嵌套的CSS文件,重分析中"));
    EXPECT_FALSE(logged("第二次发现了CSS中嵌套的CSS文件,重分析中"));
    EXPECT_EQ(lines().back(), Line(LogColour::grey, "CSS文件分析完成"));

    EXPECT_EQ(testing::read_bytes(local("site/img/bg.png")), "png");
    EXPECT_EQ(testing::read_bytes(local("site/css/fonts/f.woff")), "woff");
    EXPECT_EQ(testing::read_bytes(local("site/css/nested/h1.gif")), "gif");
    EXPECT_EQ(job.counters.downloads, 5);  // main, more and the three materials
    EXPECT_EQ(job.counters.errors, 0);
}

// Links found in /site/js/app.js resolve against the page's folder /site/, not /site/js/:
// img/x.gif becomes /site/img/x.gif, and lib.js becomes /site/lib.js.
TEST_F(Reanalysis, ScriptLinksResolveAgainstThePageFolder) {
    site["/site/js/app.js"] =
        "document.write(\"<img src=\\\"img/x.gif\\\">\");\n"
        "var s = document.createElement('script'); s.src='lib.js' ;\n"
        "link.href=\"theme.css\" ;\n";
    site["/site/lib.js"] = "var nothing = 1;\n";
    site["/site/img/x.gif"] = "gif";
    site["/site/theme.css"] = "p { background: url(never.png) }";
    download_from_page({"js/app.js"});
    collect::reanalyse_scripts(job, page(), job.save_folder);

    EXPECT_EQ(testing::read_bytes(local("site/img/x.gif")), "gif");
    // No folder exists that would come from resolving against the script's own folder.
    EXPECT_FALSE(fs::exists(local("site/js/img")));
    EXPECT_EQ(analysed(), (std::vector<std::string>{server.url("/site/js/app.js"),
                                                    server.url("/site/lib.js")}));
    EXPECT_TRUE(logged("发现了JS中嵌套的JS文件,重分析中"));
    // A style sheet met by the script stage is queued but never analysed.
    EXPECT_EQ(job.style_queue, job::AddressQueue{server.url("/site/theme.css")});
    // theme.css is never analysed, so the image it names is never requested.
    EXPECT_EQ(requests_for("/site/never.png"), 0);
}

TEST_F(Reanalysis, ScriptsMetByTheStyleSheetStageAreAnalysedByTheScriptStage) {
    site["/site/css/behaviour.css"] = "a { x: url(../js/from-css.js) }";
    site["/site/js/from-css.js"] = "i.src='img/y.gif' ;";
    site["/site/img/y.gif"] = "gif";
    // The stage runner takes only the job, so the page address is set on it. With that address,
    // the script's img/y.gif resolves to /site/img/y.gif.
    job.address = page();
    download_from_page({"css/behaviour.css"});
    collect::PlainStages().reanalyse(job);

    // The sheet's ../js/from-css.js resolves against the sheet's folder, /site/css/, to
    // /site/js/from-css.js. The script stage then analyses it.
    EXPECT_EQ(analysed(), (std::vector<std::string>{server.url("/site/css/behaviour.css"),
                                                    server.url("/site/js/from-css.js")}));
    EXPECT_EQ(testing::read_bytes(local("site/img/y.gif")), "gif");
}

TEST_F(Reanalysis, AnEntryThatCannotBeFetchedYieldsNoLinks) {
    // Nothing listens on this port, so the fetch fails.
    const std::string gone =
        "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/css/gone.css";
    job.style_queue = {gone};
    collect::reanalyse_style_sheets(job, job.save_folder);
    EXPECT_EQ(analysed(), std::vector<std::string>{gone});
    // A failed fetch adds no lines and no error count beyond these five lines.
    EXPECT_EQ(lines().size(), 5u);  // start, count, entry, analysing, end
    EXPECT_EQ(job.counters.errors, 0);
}

}  // namespace
}  // namespace quorvane
