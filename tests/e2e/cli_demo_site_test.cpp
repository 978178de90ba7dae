// quorvane-cli on the demo site served on 127.0.0.1: the saved tree mirrors
// the site, every material equals its source, and the summary's counts are
// those of the files on disk and the file list.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(CliDemoSite, SavesEveryMaterialAndSumsWhatItSaved) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.serve_folder(QUORVANE_DEMO_SITE);
    const std::string address = server.url("/index.html");
    const auto result =
        testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " + address);
    ASSERT_EQ(result.exit_code, 0) << result.err;

    const fs::path save_folder = drives.c() / ("1_" + std::to_string(server.port()) + "_1");
    const fs::path site = save_folder / ("127.0.0.1_" + std::to_string(server.port()));
    std::int64_t files = 0, bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(site)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        bytes += static_cast<std::int64_t>(entry.file_size());
        const fs::path relative = fs::relative(entry.path(), site);
        if (relative != "index.html") {
            EXPECT_EQ(testing::read_bytes(entry.path()),
                      testing::read_bytes(fs::path(QUORVANE_DEMO_SITE) / relative))
                << relative;
        }
    }
    EXPECT_EQ(files, 22);  // the page and its 21 materials
    // The saved page opens from disk: site-absolute addresses became relative.
    const std::string page = testing::read_bytes(site / "index.html");
    EXPECT_EQ(page.find("\"/img/"), std::string::npos);
    EXPECT_NE(page.find("\"img/banner.png\""), std::string::npos);
    // Nothing excluded or unusable was fetched or saved.
    EXPECT_FALSE(fs::exists(site / "contact.php"));
    EXPECT_FALSE(fs::exists(site / "downloads"));

    // The file list names every saved file once.
    const std::string list = testing::read_bytes(save_folder / "下载文件列表.txt");
    std::int64_t listed = 0;
    for (std::size_t at = 0; (at = list.find("\r\n", at)) != std::string::npos; at += 2) ++listed;
    EXPECT_EQ(listed, files);

    // The summary counts what is on disk.
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(
        result.out, summary,
        std::regex("文件总大小:([0-9.]+) (KB|字节),下载数:([0-9]+),错误数:([0-9]+)")))
        << result.out;
    EXPECT_EQ(std::stoll(summary[3]), files);
    EXPECT_EQ(summary[4], "0");
    const double shown_kb = std::stod(summary[1]);
    EXPECT_NEAR(shown_kb, static_cast<double>(bytes) / 1024.0, 0.05) << bytes;
    EXPECT_NE(result.out.find("一共有 24 个文件需要被下载\n"), std::string::npos);
    EXPECT_NE(result.out.find("第三次发现了CSS中嵌套的CSS文件,重分析中\n"), std::string::npos);
    EXPECT_NE(result.out.find("发现了JS中嵌套的JS文件,重分析中\n"), std::string::npos);
    EXPECT_NE(
        result.out.find("您要求下载的网页已被保存在 " + (site / "index.html").string() + "\n"),
        std::string::npos);
}

TEST(CliDemoSite, CompleteModeSavesTheSameAndPointsThePageAtItsFiles) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.serve_folder(QUORVANE_DEMO_SITE);
    const auto result = testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " +
                                             server.url("/index.html") + " --complete");
    ASSERT_EQ(result.exit_code, 0) << result.err;

    const fs::path site = drives.c() / ("1_" + std::to_string(server.port()) + "_1") /
                          ("127.0.0.1_" + std::to_string(server.port()));
    const std::string page = testing::read_bytes(site / "index.html");
    // Every src and href of the saved page that names a file on disk names
    // it relative to the page; the rest are the page's own links as written.
    const std::regex reference("(src|href)=\"([^\"#?]+)[^\"]*\"");
    int on_disk = 0;
    for (std::sregex_iterator match(page.begin(), page.end(), reference), end; match != end;
         ++match) {
        const std::string target = (*match)[2];
        EXPECT_NE(target.front(), '/') << target;
        if (fs::exists(site / target)) ++on_disk;
    }
    EXPECT_GE(on_disk, 10);
    EXPECT_NE(page.find("\"img/photo-1@v=3.png\""), std::string::npos);  // its query kept
    EXPECT_NE(result.out.find("个浏览器会加载的素材需要被下载(完整保存)\n"), std::string::npos);
    EXPECT_NE(result.out.find("正在改写已保存文件中的引用,使其指向本地文件\n"), std::string::npos);
}

// Fast mode with complete capture through the real program: the same saved
// tree as complete capture one at a time, and no address asked for twice.
TEST(CliDemoSite, CompleteCaptureInFastModeSavesTheSameAndAsksForEachAddressOnce) {
    testing::LoopbackServer server;
    server.serve_folder(QUORVANE_DEMO_SITE);
    std::map<std::string, std::string> trees[2];
    const char* modes[2] = {" --complete", " --complete --parallel 8"};
    for (int run = 0; run < 2; ++run) {
        testing::MappedDrives drives;
        const std::size_t before = server.requests().size();
        const auto result = testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " +
                                                 server.url("/index.html") + modes[run]);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const fs::path site = drives.c() / ("1_" + std::to_string(server.port()) + "_1") /
                              ("127.0.0.1_" + std::to_string(server.port()));
        for (const auto& entry : fs::recursive_directory_iterator(site))
            if (entry.is_regular_file())
                trees[run][fs::relative(entry.path(), site).string()] =
                    testing::read_bytes(entry.path());
        if (run == 0) continue;
        const std::vector<std::string> requests = server.requests();
        std::map<std::string, int> asked;
        for (std::size_t i = before; i < requests.size(); ++i) ++asked[requests[i]];
        for (const auto& [path, times] : asked) EXPECT_EQ(times, 1) << path;
    }
    // (What the readers find; what scripts write at run time comes with
    // --preprocess, from the browser's requests.)
    EXPECT_GE(trees[0].size(), 18u);
    EXPECT_EQ(trees[1], trees[0]);
}

}  // namespace
}  // namespace quorvane
