// What a page can put on the user's terminal: quorvane-cli run under a
// pseudo-terminal on a page whose link texts hold escape sequences. The
// terminal gets them written out; the log file keeps the bytes as served.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/test_support.h"

extern char** environ;

namespace quorvane {
namespace {

namespace fs = std::filesystem;

struct TerminalRun {
    int exit_code = -1;
    std::string screen;  // every byte the terminal received
};

// Runs quorvane-cli with `address` on a fresh pseudo-terminal and collects
// what it writes there until it exits.
TerminalRun run_on_terminal(const std::string& address) {
    TerminalRun run;
    const std::string cli = QUORVANE_CLI;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        unsetenv("NO_COLOR");
        execl(cli.c_str(), cli.c_str(), address.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0) break;  // a run that hangs fails the test below
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO once the program has exited
        run.screen.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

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
    const TerminalRun run = run_on_terminal(server.url("/page.htm"));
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
