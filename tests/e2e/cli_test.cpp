// quorvane-cli as a user runs it: drives mapped into a temp folder, a
// loopback server, and the folder tree, log file and output checked.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::gbk;

std::vector<std::string> lines_of(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t hit; (hit = text.find(end, start)) != std::string::npos;
         start = hit + end.size())
        lines.push_back(text.substr(start, hit - start));
    return lines;
}

class Cli : public ::testing::Test {
  protected:
    testing::MappedDrives drives;
    testing::LoopbackServer server;

    testing::CommandResult cli(const std::string& args) {
        return testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " + args);
    }
};

TEST_F(Cli, SavesAPageAndPrintsTheLogAsTheLogFileHoldsIt) {
    server.server().Get("/shop/item.asp", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>item</p>\r\n", "text/html");
    });
    const std::string address = server.url("/shop/item.asp?id=7");
    const auto result = cli("'" + address + "'");
    ASSERT_EQ(result.exit_code, 0) << result.err;

    const fs::path folder = drives.c() / ("1_" + std::to_string(server.port()) + "_1");
    const fs::path page =
        folder / ("127.0.0.1_" + std::to_string(server.port())) / "shop" / "item.asp_id=7.htm";
    EXPECT_EQ(testing::read_bytes(page), "<p>item</p>\r\n");
    EXPECT_EQ(testing::read_bytes(folder / "下载文件列表.txt"), address + "\r\n");

    // The log file is GBK with CR LF; standard output is the same lines in UTF-8.
    const std::string log = testing::read_bytes(folder / "软件日志.txt");
    const auto log_lines = lines_of(log, "\r\n");
    const auto out_lines = lines_of(result.out, "\n");
    ASSERT_EQ(log_lines.size(), out_lines.size());
    for (std::size_t i = 0; i < log_lines.size(); ++i) {
        EXPECT_EQ(log_lines[i].substr(0, 2), "\xA1\xBE");
        EXPECT_EQ(log_lines[i].substr(21, 2), "\xA1\xBF") << log_lines[i];
        EXPECT_EQ(testing::utf8(log_lines[i]), out_lines[i]);
    }
    EXPECT_NE(log.find(gbk("创建了本地保存目录  " + folder.string() + "/\r\n")), std::string::npos);
    EXPECT_NE(result.out.find("文件总大小:13 字节,下载数:1,错误数:0\n"), std::string::npos);
    EXPECT_EQ(result.out.find("\x1b["), std::string::npos);  // plain when not a terminal
    EXPECT_TRUE(result.err.empty()) << result.err;
}

TEST_F(Cli, ASaveFolderFailureGoesToStandardErrorAndExitsWithOne) {
    // Site name "1:1" gives the folders 1_1_1 .. 1_1_100; the job ends
    // before any fetch (and port 1 is closed on 127.0.0.1 anyway).
    for (int n = 1; n <= 100; ++n)
        fs::create_directories(drives.c() / ("1_1_" + std::to_string(n)));
    const auto result = cli("127.0.0.1:1/x.html");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "信息：无法创建保存目录!\n");
    EXPECT_NE(result.out.find("无法创建保存目录!原因:目录编号超过了100、或磁盘操作权限不够!\n"),
              std::string::npos);
}

TEST_F(Cli, UsageVersionAndHelp) {
    EXPECT_EQ(cli("").exit_code, 2);
    EXPECT_EQ(cli("--bogus").exit_code, 2);
    EXPECT_EQ(cli("a b").exit_code, 2);
    const auto version = cli("--version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "Quorvane v15.0\n");
    const auto help = cli("--help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("QUORVANE_DRIVE_"), std::string::npos);
}

TEST_F(Cli, ColoursFollowTheLineWhenAskedFor) {
    // A pseudo-terminal is not at hand; `script` gives one.
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    server.server().Get("/c.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("x", "text/html");
    });
    const auto result = testing::run_command("script -qec \"'" + std::string(QUORVANE_CLI) + "' " +
                                             server.url("/c.html") + "\" /dev/null");
    EXPECT_EQ(result.exit_code, 0);
    // Grey stamp, red summary.
    EXPECT_NE(result.out.find("\x1b[38;2;128;128;128m【"), std::string::npos);
    EXPECT_NE(result.out.find("\x1b[38;2;255;0;0m所有任务完成!"), std::string::npos);
}

}  // namespace
}  // namespace quorvane
