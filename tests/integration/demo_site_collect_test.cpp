// A whole plain-mode job on the demo site served from 127.0.0.1: every
// material the page, its style sheets and its scripts name is saved byte for
// byte in the mirrored tree, nothing else is, and the totals add up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "collect/collect.h"
#include "job/download_job.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "text/texts.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::utf8;

TEST(DemoSite, APlainJobSavesEveryMaterialOnceAndTheTotalsAddUp) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.server().set_keep_alive_timeout(1);
    server.serve_folder(QUORVANE_DEMO_SITE);
    testing::RecordingHost host;
    job::SettingsStore settings;
    collect::PlainStages stages;
    job::DownloadJob job(host, settings, server.url("/index.html"), &stages);
    job.run();

    ASSERT_FALSE(host.save_folder.empty());
    const fs::path save_folder = platform::host_path(host.save_folder);
    const fs::path site_copy = save_folder / ("127.0.0.1_" + std::to_string(server.port()));
    const fs::path source = QUORVANE_DEMO_SITE;

    const std::set<std::string> materials{
        "css/style.css",
        "css/fonts.css",
        "css/theme.css",
        "css/components/cards.css",
        "css/components/badge-corner.gif",
        "fonts/studio-sans.woff",
        "media/reel.swf",
        "js/gallery.js",
        "js/lightbox.js",
        "img/logo.png",
        "img/favicon.png",
        "img/banner.png",
        "img/hero.png",
        "img/photo-1.png",
        "img/photo-2.png",
        "img/reel-still.png",
        "img/paper.png",
        "img/card-bg.png",
        "img/cell-bg.gif",
        "img/award.gif",
        "img/close.png",
    };
    std::set<std::string> expected = materials;
    expected.insert("index.html");
    EXPECT_EQ(testing::files_below(site_copy),
              std::vector<std::string>(expected.begin(), expected.end()));
    for (const auto& material : materials)
        EXPECT_EQ(testing::read_bytes(site_copy / material), testing::read_bytes(source / material))
            << material;

    // Site-absolute addresses in double quotes now point below the page's folder.
    const std::string page = testing::read_bytes(site_copy / "index.html");
    EXPECT_NE(page.find("src=\"img/banner.png\""), std::string::npos);
    EXPECT_EQ(page.find("\"/img/"), std::string::npos);

    std::uintmax_t bytes = 0;
    for (const auto& file : expected) bytes += fs::file_size(site_copy / file);
    const auto& counters = job.state().counters;
    EXPECT_EQ(counters.downloads, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(counters.total_bytes, static_cast<std::int64_t>(bytes));
    EXPECT_EQ(counters.errors, 0);

    const auto lines = host.texts_utf8();
    auto logged = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    // theme.css imports itself: all three follow-ups run; the script writes
    // in a picture and loads a second script, which names one more.
    EXPECT_TRUE(logged("第三次发现了CSS中嵌套的CSS文件,重分析中"));
    EXPECT_TRUE(logged("发现了JS中嵌套的JS文件,重分析中"));
    EXPECT_TRUE(logged("所有任务完成!"));
    const std::string style_sheet = "正在分析 " + server.url("/css/style.css");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), style_sheet), 2);  // named twice in the page

    const std::string list = testing::read_bytes(save_folder / utf8(text::texts().file_list_name));
    EXPECT_EQ(static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n')),
              expected.size());

    // Progress only moves forward, never past what is known, and ends with
    // every item of every list handled and the bytes of the summary.
    ASSERT_FALSE(host.progress_reports.empty());
    job::JobProgress before;
    for (const auto& report : host.progress_reports) {
        EXPECT_LE(report.files_done, report.files_known);
        EXPECT_GE(report.files_done, before.files_done);
        EXPECT_GE(report.files_known, before.files_known);
        EXPECT_GE(report.bytes, before.bytes);
        before = report;
    }
    EXPECT_EQ(before.files_done, before.files_known);
    // A count of list items (no time): skipped items are known too.
    EXPECT_GT(before.files_known, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(before.bytes, counters.total_bytes);
    const bool started_a_material =
        std::any_of(host.progress_reports.begin(), host.progress_reports.end(),
                    [&](const job::JobProgress& report) {
                        return report.address == server.url("/img/logo.png");
                    });
    EXPECT_TRUE(started_a_material);
}

}  // namespace
}  // namespace quorvane
