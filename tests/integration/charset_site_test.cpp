// Pages in GBK and in UTF-8 (with a byte-order mark, declared by the header
// only, declared by <meta> only), a style sheet with @charset, a script
// declared by its header, Chinese folder and file names, and names whose
// last UTF-8 byte stands before ".", "?", "#" or a quote. The loopback
// server knows only the UTF-8 spelling of each name and answers 404 to any
// other: a whole plain job must save every material under its real name
// with the server's bytes, log the real names, and ask for each file as
// the real Chromium asks for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "collect/collect.h"
#include "job/download_job.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::gbk;

struct SiteFile {
    std::string bytes;
    std::string content_type;
};

// What every page names, written in UTF-8 here; the GBK page carries the
// same characters as GBK bytes. Relative to the page's folder /文档/.
const std::string kPageLinks = R"(<link rel="stylesheet" href="样式/主题.css">
</head><body>
<img src="图片/a.gif">
<img src="中.gif"><img src='单.gif'>
<img src="图片/照片.jpg?v=2">
<img src="图片/标志.png#top">
<img src="b.图?v=1"><img src="c.表#x"><img src='d.单'>
<img src="/根目录.gif">
<div>盒子</div>
)";
const std::string kPageEnd = R"(<script src="脚本/程序.js"></script>
</body></html>
)";

// The materials every page names, as paths below "/".
const std::vector<std::string> kMaterials = {
    "/文档/样式/主题.css",
    "/文档/图片/a.gif",
    "/文档/中.gif",
    "/文档/单.gif",
    "/文档/图片/照片.jpg",
    "/文档/图片/标志.png",
    "/文档/b.图",
    "/文档/c.表",
    "/文档/d.单",
    "/根目录.gif",
    "/文档/脚本/程序.js",
    "/文档/图片/背景.png",
    "/文档/图片/脚本图.gif",
};
// Named only by the GBK page: GBK-only characters (not in GB2312) in a page
// declared gb2312, and a style sheet in GBK that declares nothing.
const std::vector<std::string> kGbkMaterials = {
    "/文档/乗.gif",
    "/文档/镕.gif",
    "/文档/样式/旧.css",
    "/文档/图片/花.gif",
};

std::string material_bytes(const std::string& path) {
    using namespace std::string_literals;
    return "GIF89a\0\xFF\x81\x5C"s + path + "\r\n\x80 end";
}

// The site by its UTF-8 paths. Pages differ only in how they declare
// their character set.
std::map<std::string, SiteFile> charset_site() {
    std::map<std::string, SiteFile> site;
    // CR LF line ends, which the page stage keeps as they are.
    const auto crlf = [](std::string page) {
        std::string out;
        for (char c : page) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    const std::string utf8_page = "<html><head><title>页面</title>\n" + kPageLinks + kPageEnd;
    site["/文档/bom.html"] = {crlf("\xEF\xBB\xBF" + utf8_page), "text/html"};
    site["/文档/header.html"] = {crlf(utf8_page), "text/html; charset=utf-8"};
    site["/文档/meta.html"] = {
        crlf("<html><head><meta charset=\"utf-8\">\n" + kPageLinks + kPageEnd), "text/html"};
    site["/文档/gbk.html"] = {
        crlf(gbk("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                 "charset=gb2312\">\n" +
                 kPageLinks + "<img src=\"乗.gif\"><img src=\"镕.gif\">\n" +
                 "<link rel=\"stylesheet\" href=\"样式/旧.css\">\n" + kPageEnd)),
        "text/html"};

    for (const auto& path : kMaterials) site[path] = {material_bytes(path), "image/gif"};
    for (const auto& path : kGbkMaterials) site[path] = {material_bytes(path), "image/gif"};
    // Read as UTF-8 by its @charset even from the GBK page.
    site["/文档/样式/主题.css"] = {
        "@charset \"utf-8\";\n/* 主题 */\nbody { background: url(../图片/背景.png) }\n",
        "text/css"};
    // No declaration: read in the page's GBK.
    site["/文档/样式/旧.css"] = {gbk("div { background: url(../图片/花.gif) }\n"), "text/css"};
    // Declared by its header; the picture is named relative to the page.
    site["/文档/脚本/程序.js"] = {
        "var 图 = document.createElement(\"img\");\n"
        "图.src = \"图片/脚本图.gif\" ;\n"
        "document.body.appendChild(图);\n",
        "application/javascript; charset=utf-8"};
    return site;
}

// Serves the site; every request for a name it does not know (a GBK
// spelling, say) is answered 404 and remembered.
class SiteServer {
  public:
    SiteServer() : site_(charset_site()) {
        server_.server().Get(
            ".*", [this](const httplib::Request& request, httplib::Response& response) {
                const auto found = site_.find(request.path);  // percent-decoded bytes
                if (found == site_.end()) {
                    std::lock_guard lock(mutex_);
                    unknown_.push_back(request.target);
                    response.status = 404;
                    response.set_content("no such file", "text/plain");
                    return;
                }
                response.set_content(found->second.bytes, found->second.content_type);
            });
    }
    testing::LoopbackServer& loopback() { return server_; }
    const std::map<std::string, SiteFile>& site() const { return site_; }
    std::vector<std::string> unknown() const {
        std::lock_guard lock(mutex_);
        return unknown_;
    }

  private:
    std::map<std::string, SiteFile> site_;
    mutable std::mutex mutex_;
    std::vector<std::string> unknown_;
    testing::LoopbackServer server_;  // last: stopped before the site goes
};

// The saved files below `folder` as the server's paths ("/css/a.css").
std::set<std::string> saved_paths(const fs::path& folder) {
    std::set<std::string> out;
    for (const std::string& file : testing::files_below(folder)) out.insert("/" + file);
    return out;
}

std::string without_query(const std::string& target) {
    return target.substr(0, target.find_first_of("?#"));
}

struct JobRun {
    testing::RecordingHost host;
    std::vector<std::string> targets;  // what the job asked the server for
    fs::path site_copy;                // the host's folder in the save folder
    job::JobCounters counters;
};

// One plain job for the page at `utf8_path`, typed as the user types it.
void run_job(SiteServer& server, const std::string& utf8_path, JobRun& run) {
    const std::size_t before = server.loopback().requests().size();
    job::SettingsStore settings;
    collect::PlainStages stages;
    job::DownloadJob job(run.host, settings, gbk(server.loopback().url(utf8_path)), &stages);
    job.run();
    const auto requests = server.loopback().requests();
    run.targets.assign(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end());
    run.site_copy = fs::path(platform::host_path(run.host.save_folder)) /
                    ("127.0.0.1_" + std::to_string(server.loopback().port()));
    run.counters = job.state().counters;
}

struct PageCase {
    const char* name;
    std::string path;
    bool gbk_page;
};

const std::vector<PageCase> kPages = {
    {"UTF-8 with a byte-order mark", "/文档/bom.html", false},
    {"UTF-8 declared by the header only", "/文档/header.html", false},
    {"UTF-8 declared by <meta> only", "/文档/meta.html", false},
    {"GBK declared gb2312", "/文档/gbk.html", true},
};

// One plain job per page, each reported to a fresh host, then `check`.
template <typename Check>
void for_each_page_job(SiteServer& server, Check check) {
    for (const auto& page : kPages) {
        SCOPED_TRACE(page.name);
        JobRun run;
        run_job(server, page.path, run);
        check(page, run);
    }
}

TEST(CharsetSite, EveryMaterialIsSavedUnderItsRealNameWithTheServersBytes) {
    testing::MappedDrives drives;
    SiteServer server;
    for_each_page_job(server, [&](const PageCase& page, const JobRun& run) {
        std::set<std::string> expected(kMaterials.begin(), kMaterials.end());
        if (page.gbk_page) expected.insert(kGbkMaterials.begin(), kGbkMaterials.end());
        std::set<std::string> saved_materials = saved_paths(run.site_copy);
        EXPECT_EQ(saved_materials.erase(page.path), 1u) << "the page itself";
        EXPECT_EQ(saved_materials, expected);
        for (const auto& path : expected)
            EXPECT_EQ(testing::read_bytes(run.site_copy.string() + path),
                      server.site().at(path).bytes)
                << path;
        EXPECT_EQ(server.unknown(), std::vector<std::string>{});
        EXPECT_EQ(run.counters.errors, 0);
        EXPECT_EQ(run.counters.downloads, static_cast<std::int64_t>(expected.size() + 1));

        // The log names the real characters: the link as written, the
        // address, the folder made and the file saved.
        const std::string host_folder = run.site_copy.string();
        const std::string site = server.loopback().url("");
        for (const auto& [link, path] : std::vector<std::pair<std::string, std::string>>{
                 {"图片/a.gif", "/文档/图片/a.gif"},
                 {"单.gif", "/文档/单.gif"},
                 {"图片/照片.jpg", "/文档/图片/照片.jpg"},
                 {"b.图", "/文档/b.图"},
                 {"c.表", "/文档/c.表"},
                 {"d.单", "/文档/d.单"},
                 {"../图片/背景.png", "/文档/图片/背景.png"},
                 {"图片/脚本图.gif", "/文档/图片/脚本图.gif"},
             }) {
            EXPECT_TRUE(run.host.has_line("正在下载 " + link, job::LogColour::red)) << link;
            EXPECT_TRUE(run.host.has_line("网络地址 " + site + path, job::LogColour::black))
                << path;
            EXPECT_TRUE(run.host.has_line("保存为 " + host_folder + path, job::LogColour::black))
                << path;
        }
        EXPECT_TRUE(run.host.has_line("创建目录成功 " + host_folder + "/文档/图片/",
                                      job::LogColour::black));
        // The page was saved as served, no byte transcoded; only the local
        // view made the site-absolute address relative.
        std::string served = server.site().at(page.path).bytes;
        served.replace(served.find("\"/"), 2, "\"");
        EXPECT_EQ(testing::read_bytes(run.site_copy.string() + page.path), served);
    });
}

constexpr const char* kChromium = "/usr/lib/chromium/chromium";

// Loads `url` in a headless Chromium with a fresh profile and waits until it
// has dumped the document (after the load event).
testing::CommandResult load_in_chromium(const std::string& url) {
    const testing::TempDir profile;
    return testing::run_command(
        std::string("timeout 120 ") + kChromium +
        " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
        " --disable-background-networking --disable-component-update --disable-sync"
        " --user-data-dir=" +
        profile.path().string() + " --dump-dom '" + url + "'");
}

TEST(CharsetSite, TheJobAsksForEachFileAsChromiumDoes) {
    if (!fs::exists(kChromium))
        GTEST_SKIP() << kChromium << " is missing; scripts/setup installs it";
    testing::MappedDrives drives;
    SiteServer server;
    for_each_page_job(server, [&](const PageCase& page, const JobRun& run) {
        std::set<std::string> job_paths;
        for (const auto& target : run.targets) job_paths.insert(without_query(target));

        const std::size_t before = server.loopback().requests().size();
        // Typed as a user types it; Chromium encodes it itself.
        const testing::CommandResult loaded = load_in_chromium(server.loopback().url(page.path));
        ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
        ASSERT_NE(loaded.out.find("</html>"), std::string::npos) << loaded.out;
        const auto requests = server.loopback().requests();
        std::set<std::string> chromium_paths;
        for (std::size_t i = before + 1; i < requests.size(); ++i)  // after the page itself
            if (requests[i] != "/favicon.ico") chromium_paths.insert(without_query(requests[i]));

        // Both fetch every material of the page, and by the same paths.
        job_paths.erase(run.targets.front());  // the page itself
        EXPECT_EQ(chromium_paths, job_paths);
        EXPECT_TRUE(chromium_paths.contains("/%E6%96%87%E6%A1%A3/%E5%8D%95.gif"));  // 文档/单.gif
        // The server knew every name asked for, but the icon it does not have.
        for (const auto& unknown : server.unknown()) EXPECT_EQ(unknown, "/favicon.ico");
    });
}

}  // namespace
}  // namespace quorvane
