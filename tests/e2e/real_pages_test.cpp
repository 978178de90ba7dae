// Real-looking pages through quorvane-cli, plain and complete, against a
// site that knows only the UTF-8 names of its files: every file lands once
// under the name the disk shows, nothing is asked for under a wrong name,
// and a complete copy points at what it saved.
#include <gtest/gtest.h>

#include "e2e/real_page_fixtures.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

struct Row {
    std::string page;  // a name in testing::real_pages()
    std::string options;
    // Every file below the host's folder: disk path => the site path whose
    // bytes it holds as served ("" for a file the copy rewrote).
    std::map<std::string, std::string> saved;
    std::vector<std::string> page_has;     // texts of the saved page
    std::vector<std::string> never_asked;  // site paths the job must not request
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.page << " " << row.options; }

class RealPages : public ::testing::TestWithParam<Row> {};

TEST_P(RealPages, EachFileOnceUnderItsRealName) {
    const Row& row = GetParam();
    const testing::RealPage& page = testing::real_page(row.page);
    testing::MappedDrives drives;
    testing::RealPageSite site(page);

    const auto result = testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' '" +
                                             site.url(page.page_path) + "' " + row.options);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("错误数:0\n"), std::string::npos) << result.out;

    const std::string port = std::to_string(site.port());
    const fs::path host = drives.c() / ("1_" + port + "_1") / ("127.0.0.1_" + port);
    std::set<std::string> expected;
    for (const auto& [disk, served] : row.saved) {
        expected.insert(disk);
        if (!served.empty()) {
            EXPECT_EQ(testing::read_bytes(host / disk), page.files.at(served).body) << disk;
        }
    }
    EXPECT_EQ(testing::saved_files(host), expected);

    EXPECT_EQ(site.missing(), std::set<std::string>{}) << "asked for under a wrong name";
    for (const auto& request : site.requests()) {
        // Style sheets and scripts are read again for what they name.
        const bool read_again = request.path.ends_with(".css") || request.path.ends_with(".js");
        EXPECT_LE(site.job_requests(request.path), read_again ? 2 : 1) << request.path;
    }
    for (const auto& path : row.never_asked) EXPECT_EQ(site.job_requests(path), 0) << path;

    if (!row.page_has.empty()) {
        std::string page_file;
        for (const auto& [disk, served] : row.saved)
            if (served.empty() && (disk.ends_with(".html") || disk.ends_with(".htm")))
                page_file = disk;
        const std::string saved_page = testing::read_bytes(host / page_file);
        for (const auto& text : row.page_has)
            EXPECT_NE(saved_page.find(text), std::string::npos) << text << "\nin " << saved_page;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RealPages,
    ::testing::Values(
        // A page's own folder never silences its links; the link's own
        // parenthesis does in plain mode, not in complete capture.
        Row{"folder_with_parentheses",
            "",
            {{"新建文件夹 (2)/index.html", "/新建文件夹 (2)/index.html"},
             {"新建文件夹 (2)/x.png", "/新建文件夹 (2)/x.png"},
             {"新建文件夹 (2)/img/y.png", "/新建文件夹 (2)/img/y.png"}},
            {},
            {"/新建文件夹 (2)/a(1).png"}},
        Row{"folder_with_parentheses",
            "--complete",
            {{"新建文件夹 (2)/index.html", ""},
             {"新建文件夹 (2)/x.png", "/新建文件夹 (2)/x.png"},
             {"新建文件夹 (2)/img/y.png", "/新建文件夹 (2)/img/y.png"},
             {"新建文件夹 (2)/a(1).png", "/新建文件夹 (2)/a(1).png"}},
            {"<img src=\"x.png\">", "<img src=\"img/y.png\">"},
            {}},
        Row{"character_references",
            "",
            {{"wp/index.html", "/wp/index.html"},
             {"wp/style.css", "/wp/style.css"},
             {"wp/a.png", "/wp/a.png"}},
            {},
            {}},
        Row{"character_references",
            "--complete",
            // Each query its own file, under a name every file system takes.
            {{"wp/index.html", ""},
             {"wp/style@ver=5%2E1&x=1.css", "/wp/style.css"},
             {"wp/a@w=1&h=2.png", "/wp/a.png"},
             {"wp/bg.png", "/wp/bg.png"}},
            {"href=\"style@ver=5%252E1%26x=1.css\"", "src=\"a@w=1%26h=2.png\"",
             "url(&quot;bg.png&quot;)"},
            {}},
        Row{"backslash_path",
            "--complete",
            {{"win/index.html", ""}, {"win/images/logo.gif", "/win/images/logo.gif"}},
            {"src=\"images/logo.gif\""},
            {}},
        // Plain mode keeps the names as written; complete capture decodes
        // them, the typed address's too, and points the copy at them.
        Row{"word_page",
            "",
            {{"docs/Space%20Engine.htm", "/docs/Space Engine.htm"},
             {"docs/styles.css", "/docs/Space Engine.files/styles.css"},
             {"docs/image001.jpg", "/docs/Space Engine.files/image001.jpg"}},
            {},
            {}},
        Row{"word_page",
            "--complete",
            {{"docs/Space Engine.htm", ""},
             {"docs/Space Engine.files/styles.css", "/docs/Space Engine.files/styles.css"},
             {"docs/Space Engine.files/image001.jpg", "/docs/Space Engine.files/image001.jpg"},
             {"docs/Space Engine.files/image002.png", "/docs/Space Engine.files/image002.png"}},
            {"href=\"Space%20Engine.files/styles.css\"",
             "src=\"Space%20Engine.files/image001.jpg\"",
             "src=\"Space%20Engine.files/image002.png\""},
            {}},
        Row{"percent_encoded_folders",
            "",
            {{"%E6%96%87%E6%A1%A3/index.html", ""},  // local viewing drops the "/ of "/images
             {"images/HTTP%E5%8D%8F%E8%AE%AE/%E5%93%8D%E5%BA%94.png", "/images/HTTP协议/响应.png"},
             {"%E6%96%87%E6%A1%A3/%E5%9B%BE/a.png", "/文档/图/a.png"}},
            {},
            {}},
        Row{"percent_encoded_folders",
            "--complete",
            {{"文档/index.html", ""},
             {"images/HTTP协议/响应.png", "/images/HTTP协议/响应.png"},
             {"文档/图/a.png", "/文档/图/a.png"}},
            {"src=\"../images/HTTP%E5%8D%8F%E8%AE%AE/%E5%93%8D%E5%BA%94.png\"",
             "src=\"%E5%9B%BE/a.png\""},
            {}},
        Row{"gbk_page",
            "",
            {{"gbk/index.html", "/gbk/index.html"},
             {"gbk/样式.css", "/gbk/样式.css"},
             {"gbk/图片/标志.png", "/gbk/图片/标志.png"},
             {"gbk/图片/背景.png", "/gbk/图片/背景.png"}},
            {},
            {}},
        Row{"gbk_page",
            "--complete",
            {{"gbk/index.html", ""},
             {"gbk/样式.css", ""},
             {"gbk/图片/标志.png", "/gbk/图片/标志.png"},
             {"gbk/图片/背景.png", "/gbk/图片/背景.png"}},
            {"href=\"%E6%A0%B7%E5%BC%8F.css\"",
             "src=\"%E5%9B%BE%E7%89%87/%E6%A0%87%E5%BF%97.png\""},
            {}},
        Row{"late_meta_charset",
            "--complete",
            {{"late/index.html", ""}, {"late/图片/晚.png", "/late/图片/晚.png"}},
            {},
            {}},
        // Imports in comments, strings and template literals are no imports;
        // the script keeps every byte of them.
        Row{"module_decoys",
            "--complete",
            {{"mod/index.html", "/mod/index.html"},
             {"mod/app.js", "/mod/app.js"},
             {"mod/real.js", "/mod/real.js"},
             {"mod/also.js", "/mod/also.js"}},
            {},
            {"/mod/decoy1.js", "/mod/decoy2.js", "/mod/decoy3.js", "/mod/decoy4.js"}}),
    testing::run_name<Row>);

}  // namespace
}  // namespace quorvane
