// The real-looking pages against the real browser. With pre-processing the
// addresses read from the live document and the browser's requests name a
// file as the page source does: one request by the job, one file, the real
// name. With complete capture the files saved are exactly the files the
// browser loads for the page, and the copy opened from disk loads every
// one of them from where it lies.
#include <gtest/gtest.h>

#include <atomic>

#include "browser/browser.h"
#include "browser_test_helpers.h"
#include "e2e/real_page_fixtures.h"
#include "job/job_state.h"
#include "text/gbk_text.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Saved {
    fs::path host;                    // the host's folder in the save folder
    std::set<std::string> addresses;  // materials in the file list (address keys)
    std::string page_address;         // the page, first in the file list
};

Saved run_cli(const testing::RealPageSite& site, const testing::RealPage& page,
              const testing::MappedDrives& drives, const std::string& options) {
    const auto result = testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' '" +
                                             site.url(page.page_path) + "' " + options);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("错误数:0\n"), std::string::npos) << result.out;
    const std::string port = std::to_string(site.port());
    const fs::path folder = drives.c() / ("1_" + port + "_1");
    Saved saved{folder / ("127.0.0.1_" + port), {}, {}};
    const std::string list = testing::read_bytes(folder / "下载文件列表.txt");
    for (std::size_t start = 0, end; (end = list.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        const std::string address = job::address_key(list.substr(start, end - start));
        if (saved.page_address.empty())
            saved.page_address = address;
        else
            saved.addresses.insert(address);
    }
    return saved;
}

// What the browser requests for `address` (page, frames and all), once it
// reported the page ready and its requests stopped coming.
std::vector<std::string> loaded_by_browser(browser::Browser& browser, const std::string& address) {
    std::atomic<bool> ready{false};
    browser.set_events({[&] { ready = true; }, [](const std::string&) {}});
    EXPECT_TRUE(browser.navigate(address));
    EXPECT_TRUE(testing::wait_until([&] { return ready.load(); }, 30s)) << address;
    std::size_t before = static_cast<std::size_t>(-1);
    for (int round = 0; round < 30; ++round) {
        const std::size_t now = browser.requested_addresses().size();
        if (now == before) break;
        before = now;
        std::this_thread::sleep_for(300ms);
    }
    browser.set_events({});
    return browser.requested_addresses();
}

// The site icon a browser asks for by itself (the page names none): it
// is no file of the page, whether or not pre-processing saved it.
template <typename Set>
Set without_site_icon(Set files) {
    std::erase_if(files, [](const std::string& file) { return file.ends_with("favicon.ico"); });
    return files;
}

// The host path a file address names: every escape decoded.
fs::path path_of_file_url(const std::string& internal_address) {
    const std::string address = testing::utf8(internal_address);
    std::string path;
    const std::size_t end = std::min(address.find_first_of("?#"), address.size());
    for (std::size_t i = std::string("file://").size(); i < end; ++i) {
        if (address[i] == '%' && i + 2 < end) {
            path += static_cast<char>(std::stoi(address.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += address[i];
        }
    }
    return path;
}

struct Row {
    std::string page;
    std::string options;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.page << " " << row.options; }

// A browser test's rows: whatever the row does, no browser and no profile
// is left behind.
template <typename RowType>
class BrowserRows : public ::testing::TestWithParam<RowType> {
  protected:
    testing::BrowserTempFolder temp;
    void TearDown() override {
        EXPECT_TRUE(temp.becomes_clean()) << "a browser or profile is left";
    }
};

using BrowserLoads = BrowserRows<Row>;

TEST_P(BrowserLoads, TheCopyHoldsWhatTheBrowserLoadsAndOpensFromDiskWithIt) {
    const Row& row = GetParam();
    const testing::RealPage& page = testing::real_page(row.page);
    testing::MappedDrives drives;
    testing::RealPageSite site(page);
    const Saved saved = run_cli(site, page, drives, row.options);

    std::string failure;
    auto browser = browser::Browser::launch(failure);
    ASSERT_TRUE(browser) << failure;

    // Online: every file the browser loads is saved, and nothing else.
    std::set<std::string> loaded;
    for (const auto& address : loaded_by_browser(*browser, testing::gbk(site.url(page.page_path))))
        loaded.insert(job::address_key(address));
    EXPECT_EQ(without_site_icon(saved.addresses), without_site_icon(loaded));

    // From disk: the saved page asks for every saved material, each where
    // it lies, and for nothing that is not there.
    std::set<std::string> materials = without_site_icon(testing::saved_files(saved.host));
    fs::path page_file;
    for (const auto& file : materials)
        if (file.ends_with(".htm") || file.ends_with(".html")) page_file = saved.host / file;
    ASSERT_FALSE(page_file.empty());
    materials.erase(page_file.lexically_relative(saved.host).generic_string());
    std::set<std::string> opened;
    for (const auto& address :
         loaded_by_browser(*browser, testing::gbk("file://" + page_file.string()))) {
        ASSERT_TRUE(address.starts_with("file://")) << address;
        const fs::path path = path_of_file_url(address);
        EXPECT_TRUE(fs::is_regular_file(path)) << "failed from disk: " << path;
        opened.insert(path.lexically_relative(saved.host).generic_string());
    }
    EXPECT_EQ(opened, materials);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BrowserLoads,
    ::testing::Values(
        Row{"folder_with_parentheses", "--complete"},
        Row{"folder_with_parentheses", "--preprocess --complete"}, Row{"word_page", "--complete"},
        Row{"word_page", "--preprocess --complete"}, Row{"percent_encoded_folders", "--complete"},
        Row{"percent_encoded_folders", "--preprocess --complete"}, Row{"gbk_page", "--complete"},
        Row{"gbk_page", "--preprocess --complete"}, Row{"live_picture", "--complete"},
        Row{"live_picture", "--preprocess --complete"}, Row{"character_references", "--complete"},
        Row{"character_references", "--preprocess --complete"}, Row{"backslash_path", "--complete"},
        Row{"backslash_path", "--preprocess --complete"}, Row{"late_meta_charset", "--complete"},
        Row{"late_meta_charset", "--preprocess --complete"}),
    testing::run_name<Row>);

// Pre-processing reads the live document, which reports addresses
// percent-encoded: the job still asks once for each file and saves it
// under its real name, with complete capture as without.
struct LiveRow {
    std::string page;
    std::string options;
    std::set<std::string> files;          // below the host's folder
    std::vector<std::string> asked_once;  // site paths
};

void PrintTo(const LiveRow& row, std::ostream* out) { *out << row.page << " " << row.options; }

using LiveDocument = BrowserRows<LiveRow>;

TEST_P(LiveDocument, OneRequestOneFileTheRealName) {
    const LiveRow& row = GetParam();
    const testing::RealPage& page = testing::real_page(row.page);
    testing::MappedDrives drives;
    testing::RealPageSite site(page);
    const Saved saved = run_cli(site, page, drives, row.options);

    EXPECT_EQ(without_site_icon(testing::saved_files(saved.host)), row.files);
    EXPECT_EQ(site.missing(), std::set<std::string>{}) << "asked for under a wrong name";
    for (const auto& path : row.asked_once) EXPECT_EQ(site.job_requests(path), 1) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LiveDocument,
    ::testing::Values(LiveRow{"live_picture",
                              "--preprocess",
                              {"live/index.html", "live/图片/a.png"},
                              {"/live/index.html", "/live/图片/a.png"}},
                      LiveRow{"live_picture",
                              "--preprocess --complete",
                              {"live/index.html", "live/图片/a.png"},
                              {"/live/index.html", "/live/图片/a.png"}},
                      LiveRow{"folder_with_parentheses",
                              "--preprocess",
                              {"新建文件夹 (2)/index.html", "新建文件夹 (2)/x.png",
                               "新建文件夹 (2)/img/y.png"},
                              {"/新建文件夹 (2)/x.png", "/新建文件夹 (2)/img/y.png"}}),
    testing::run_name<LiveRow>);

// Complete capture asks the site for nothing the real browser does not ask
// for the same page: code in a style sheet (calc(), hsl() with a "/"),
// minified script code and hyperlinks are no requests.
TEST(CompleteCaptureRequests, NothingTheBrowserDoesNotAskFor) {
    testing::BrowserTempFolder temp;
    const testing::RealPage page{
        "code_in_styles",
        "/site/index.html",
        {{"/site/index.html",
          {"<html><head><link rel=\"stylesheet\" href=\"s.css\">"
           "<script src=\"app.min.js\"></script></head><body><img src=\"a.png\">"
           "<a href=\"other.html\">other</a><div class=\"b\">x</div>"
           "<div style=\"width:calc(100% - 2px)\">y</div></body></html>",
           testing::kHtmlUtf8}},
         {"/site/s.css",
          {".a{width:calc(100% - 1.6em);box-shadow:0 1px 2px hsl(0 0% 0% / .18);"
           "transform:translate(-50%,-50%) rotate(.5turn)}\n.b{background:url(bg.png)}\n"
           "@media (min-width: 40em){.c{grid-template-columns:repeat(2,minmax(0,1fr))}}",
           "text/css"}},
         {"/site/app.min.js",
          {"!function(){var e=document.createElement(\"img\");var t=1;e.alt=\"x\"+t+\".png\";"
           "var n={src:\"a/b.c\",href:location.href};"
           "window.f=function(t){return t.href=t.src=\"http://\"+t.host+\"/p.js\"}}();",
           "text/javascript"}},
         {"/site/a.png", {"a", "image/png"}},
         {"/site/bg.png", {"bg", "image/png"}}}};
    for (const char* options : {"--complete", "--preprocess --complete"}) {
        SCOPED_TRACE(options);
        testing::MappedDrives drives;
        testing::RealPageSite site(page);
        run_cli(site, page, drives, options);
        std::set<std::string> asked_by_job;
        for (const auto& request : site.requests())
            if (!request.by_browser) asked_by_job.insert(request.path);

        std::string failure;
        auto browser = browser::Browser::launch(failure);
        ASSERT_TRUE(browser) << failure;
        std::set<std::string> asked_by_browser = {page.page_path};
        loaded_by_browser(*browser, site.url(page.page_path));
        for (const auto& request : site.requests())
            if (request.by_browser) asked_by_browser.insert(request.path);
        EXPECT_EQ(without_site_icon(asked_by_job), without_site_icon(asked_by_browser));
    }
    EXPECT_TRUE(temp.becomes_clean());
}

}  // namespace
}  // namespace quorvane
