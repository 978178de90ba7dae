// What a page can put on the user's terminal: quorvane-cli run under a
// pseudo-terminal on a page whose link texts hold escape sequences. The
// terminal gets them written out; the log file keeps the bytes as served.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(CliTerminal, ControlBytesFromAPageAreShownEscapedAndLoggedAsServed) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    // A bell, a screen clear and a C1 CSI (U+009B) in names the page links.
    const std::string bell = "b\x1b[41m\x07.gif";
    const std::string clear = "c\x1b[2J\x1b[H.gif";
    const std::string c1 =
        "k\xC2\x9B"
        "31m.gif";
    server.server().Get("/page.htm", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body><img src=\"" + bell + "\"><img src=\"" + clear +
                                 "\"><img src=\"" + c1 + "\"><p>中文</p></body></html>",
                             "text/html; charset=utf-8");
    });
    const testing::TerminalRun run =
        testing::run_on_terminal({QUORVANE_CLI, server.url("/page.htm")}, {"NO_COLOR"});
    ASSERT_NE(run.exit_code, -1) << run.screen;

    // The program's own colours are escape sequences too; only the page's must not pass.
    EXPECT_NE(run.screen.find("\x1b[38;2;"), std::string::npos) << "a terminal gets colours";
    for (const std::string& raw :
         {std::string("\x1b[41m"), std::string("\x07"), std::string("\x1b[2J"),
          std::string("\x1b[H"), std::string("\xC2\x9B")})
        EXPECT_EQ(run.screen.find(raw), std::string::npos) << testing::utf8(raw);
    EXPECT_NE(run.screen.find("b\\x1b[41m\\x07.gif"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("c\\x1b[2J\\x1b[H.gif"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("k\\u009b31m.gif"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("所有任务完成!"), std::string::npos) << "other text passes unchanged";

    const fs::path folder = drives.c() / ("1_" + std::to_string(server.port()) + "_1");
    const std::string log = testing::read_bytes(folder / "软件日志.txt");
    EXPECT_NE(log.find(bell), std::string::npos) << "the log file keeps the bytes as served";
    EXPECT_NE(log.find(clear), std::string::npos);
}

}  // namespace
}  // namespace quorvane
