// quorvane-cli's exit status tells a script how the job ended: everything
// saved, a material failed, the page itself failed, no job at all, bad usage.
// (Stops by signal are in cli_stop_test.)
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(CliExitStatus, OneStatusPerEnding) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    server.server().Get("/whole.htm", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<img src=\"a.gif\">", "text/html");
    });
    server.server().Get("/a.gif", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("GIF89a", "image/gif");
    });
    server.server().Get("/missing-part.htm", [closed](const httplib::Request&,
                                                      httplib::Response& res) {
        res.set_content("<img src=\"a.gif\"><img src=\"" + closed + "/gone.gif\">", "text/html");
    });
    // A 404 page is still a page: saved as served.
    server.server().Get("/error-page.htm", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<p>not here</p>", "text/html");
    });
    const fs::path not_a_folder = drives.temp() / "plain-file";
    testing::write_bytes(not_a_folder, "x");

    struct Case {
        std::string what;
        std::string args;
        int status;
        std::string in_output;  // a line the output must hold
    };
    const Case cases[] = {
        {"page and every material saved", server.url("/whole.htm"), 0, "错误数:0"},
        {"an error page saved as served", server.url("/error-page.htm"), 0, "错误数:0"},
        {"a material failed", server.url("/missing-part.htm"), 4, "错误数:1"},
        {"the page could not be fetched", closed + "/page.htm", 3, "所有任务完成!"},
        // The reason in the program's language, libcurl's own words after it.
        {"the reason of a refused page", closed + "/page.htm --verbose", 3,
         closed + "/page.htm: 无法连接到服务器(连接被拒绝或服务器无法到达) ("},
        {"no save folder",
         server.url("/whole.htm") + " --save-root '" + not_a_folder.string() + "'", 1,
         "无法创建保存目录!"},
        {"a file in the way of the save root",
         server.url("/whole.htm") + " --save-root '" + (not_a_folder / "below").string() + "'", 1,
         "无法创建保存目录!"},
        {"a save root not made yet",
         server.url("/whole.htm") + " --save-root '" + (drives.temp() / "new/saves").string() + "'",
         0, "错误数:0"},
        {"another scheme", "ftp://x", 2, "only http and https"},
        {"a control character", "\"$(printf 'http://a/\\001')\"", 2, "control character"},
        {"an unknown option", "--nonsense", 2, "unknown option"},
        {"no address", "", 2, "no address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result =
            testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " + c.args);
        EXPECT_EQ(result.exit_code, c.status) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.in_output), std::string::npos)
            << result.out << result.err;
    }
    // The missing root was made, parents and all, and the job's numbered
    // folder inside it.
    const fs::path made =
        drives.temp() / "new/saves" / ("1_" + std::to_string(server.port()) + "_1");
    EXPECT_TRUE(fs::exists(made / "软件日志.txt")) << made;
}

TEST(CliExitStatus, HelpNamesEveryStatus) {
    const auto help = testing::run_command("'" + std::string(QUORVANE_CLI) + "' --help");
    ASSERT_EQ(help.exit_code, 0);
    for (const char* status : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "129", "130, 143", "141"})
        EXPECT_NE(help.out.find(status), std::string::npos) << status;
}

}  // namespace
}  // namespace quorvane
