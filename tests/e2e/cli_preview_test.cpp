// `quorvane-cli preview` through the real program: a copy saved by the real
// `quorvane-cli --complete` from a small built site, the original server
// stopped, then served at its original path; and its bad inputs.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/preview_process.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

const fs::path kBuiltSite = fs::path(QUORVANE_FIXTURES) / "built-site";

std::string cli(const std::string& args) {
    return "NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " + args;
}

// The job folder of a --complete job on the built site, saved while its
// server ran; the server is gone when this returns.
fs::path saved_built_site(const testing::MappedDrives& drives) {
    testing::LoopbackServer site;
    site.serve_folder(kBuiltSite);
    const auto result = testing::run_command(cli("'" + site.url("/app/") + "' --complete"));
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    return drives.c() / ("1_" + std::to_string(site.port()) + "_1");
}

TEST(CliPreview, TheFirstLineIsThePagesAddressAndTheCopyIsServedThereUntilSigterm) {
    const testing::MappedDrives drives;
    const fs::path job = saved_built_site(drives);
    testing::PreviewProcess preview({"preview", job.string()});
    const std::string address = preview.first_line();
    ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
    ASSERT_TRUE(address.ends_with("/app/")) << address;  // the folder, not /app/index.htm
    const std::string origin = address.substr(0, address.size() - std::string("/app/").size());

    httplib::Client client(origin);
    const auto page = client.Get("/app/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("module code did not run"), std::string::npos);
    const auto module = client.Get("/assets/label.js");  // imported by the page's module
    ASSERT_TRUE(module);
    EXPECT_EQ(module->status, 200);
    EXPECT_EQ(module->get_header_value("Content-Type"), "text/javascript");
    EXPECT_EQ(client.Get("/app/../../软件日志.txt")->status, 404);
    EXPECT_EQ(preview.stop(), 0);
}

TEST(CliPreview, BadInputsAreRefusedWithAReason) {
    const testing::MappedDrives drives;
    const fs::path job = saved_built_site(drives);
    const testing::TempDir empty;
    const testing::LoopbackServer taken;
    const struct {
        std::string args;
        int exit_code;
        std::string says;  // on standard error
    } rows[] = {
        {"preview", 2, "preview needs the FOLDER of a job"},
        {"preview '" + job.string() + "' --port 0", 2, "--port takes a number from 1 to 65535"},
        {"preview '" + job.string() + "' --port", 2, "--port needs a number"},
        {"preview '" + job.string() + "' '" + job.string() + "'", 2, "preview takes one FOLDER"},
        {"preview '" + (empty / "none").string() + "'", 1, "不是下载任务的保存目录"},
        {"preview '" + empty.path().string() + "'", 1, "不是下载任务的保存目录"},
        {"preview '" + job.string() + "' --port " + std::to_string(taken.port()), 1,
         "端口 " + std::to_string(taken.port()) + " 已被占用"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        const auto result = testing::run_command(cli(row.args));
        EXPECT_EQ(result.exit_code, row.exit_code);
        EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

TEST(CliPreview, AnAskedFreePortIsTheOneServed) {
    const testing::MappedDrives drives;
    const fs::path job = saved_built_site(drives);
    const int port = testing::closed_port();
    testing::PreviewProcess preview({"preview", job.string(), "--port", std::to_string(port)});
    EXPECT_EQ(preview.first_line(), "http://127.0.0.1:" + std::to_string(port) + "/app/");
    EXPECT_EQ(preview.stop(), 0);
}

// The server is the helper program quorvane-preview; a quorvane-cli with no
// helper beside it nor in ../libexec/quorvane says so instead of serving.
TEST(CliPreview, AMissingHelperProgramIsAClearError) {
    const testing::MappedDrives drives;
    const fs::path job = saved_built_site(drives);
    const testing::TempDir alone;
    const fs::path lone_cli = alone.path() / "bin" / "quorvane-cli";
    fs::create_directories(lone_cli.parent_path());
    fs::copy_file(QUORVANE_CLI, lone_cli);
    const auto result = testing::run_command("NO_COLOR=1 '" + lone_cli.string() + "' preview '" +
                                             job.string() + "'");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("the preview program quorvane-preview is missing"), std::string::npos)
        << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
}

}  // namespace
}  // namespace quorvane
