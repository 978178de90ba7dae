// A built site saved by the real quorvane-cli, its server stopped, served by
// `quorvane-cli preview` and loaded by the real Chromium at the printed
// address: module code runs, fetched data shows, a picture at a run-time
// root path loads, and the page sees its original path. The same copy
// opened from disk runs none of it.
#include <gtest/gtest.h>

#include "browser_test_helpers.h"
#include "e2e/preview_process.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChromium = "/usr/lib/chromium/chromium";

// The document as Chromium holds it once its scripts and loads settled.
std::string rendered(const std::string& url) {
    const testing::TempDir profile;
    const auto result = testing::run_command(
        std::string("timeout 120 ") + kChromium +
        " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
        " --disable-background-networking --disable-component-update --disable-sync"
        " --virtual-time-budget=5000 --user-data-dir=" +
        profile.path().string() + " --dump-dom '" + url + "'");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
}

struct Row {
    std::string options;
    bool saves_runtime_files;  // only the browser's requests name the data and the picture
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.options; }

class PreviewInBrowser : public ::testing::TestWithParam<Row> {
  protected:
    testing::BrowserTempFolder temp;
    void TearDown() override { EXPECT_TRUE(temp.becomes_clean()) << "a browser is left"; }
};

TEST_P(PreviewInBrowser, TheSavedBuiltSiteRunsAtItsOriginalPath) {
    if (!fs::exists(kChromium))
        GTEST_SKIP() << kChromium << " is missing; scripts/setup installs it";
    const Row& row = GetParam();
    testing::MappedDrives drives;
    fs::path job, host_folder;
    {
        testing::LoopbackServer site;
        site.serve_folder(fs::path(QUORVANE_FIXTURES) / "built-site");
        const auto saved = testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' '" +
                                                site.url("/app/") + "' " + row.options);
        ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
        job = drives.c() / ("1_" + std::to_string(site.port()) + "_1");
        host_folder = job / ("127.0.0.1_" + std::to_string(site.port()));
    }  // the original server is stopped

    if (row.saves_runtime_files) {  // from disk the browser refuses the module script
        const std::string from_disk =
            rendered("file://" + (host_folder / "app" / "index.htm").string());
        EXPECT_NE(from_disk.find("module code did not run"), std::string::npos) << from_disk;
    }

    testing::PreviewProcess preview({"preview", job.string()});
    const std::string address = preview.first_line();
    ASSERT_TRUE(address.starts_with("http://127.0.0.1:") && address.ends_with("/app/")) << address;
    const std::string dom = rendered(address);
    EXPECT_NE(dom.find("<p id=\"module\">module code ran</p>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("data-path=\"/app/\""), std::string::npos) << dom;
    if (row.saves_runtime_files) {
        EXPECT_NE(dom.find("<p id=\"data\">fetched data shows</p>"), std::string::npos) << dom;
        EXPECT_NE(dom.find("data-picture=\"loaded 3\""), std::string::npos) << dom;
    }
    EXPECT_EQ(preview.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PreviewInBrowser,
                         ::testing::Values(Row{"--complete", false},
                                           Row{"--complete --preprocess", true}));

}  // namespace
}  // namespace quorvane
