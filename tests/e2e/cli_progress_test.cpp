// quorvane-cli's progress line: on a terminal one line at the foot of the
// output, rewritten in place and cleared before every log line; in a pipe
// none. The log lines are the same bytes either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The screen without the progress line's writes: "\r" + text + "\x1b[K"
// (drawn) and "\r\x1b[K" (cleared).
std::string without_progress(const std::string& screen, std::vector<std::string>& drawn) {
    static const std::regex progress("\r([^\r\n]*)\x1b\\[K");
    std::string rest;
    auto last = screen.cbegin();
    for (std::sregex_iterator it(screen.begin(), screen.end(), progress), end; it != end; ++it) {
        rest.append(last, (*it)[0].first);
        if ((*it)[1].length() > 0) drawn.push_back((*it)[1].str());
        last = (*it)[0].second;
    }
    rest.append(last, screen.cend());
    return rest;
}

TEST(CliProgress, ALineOnATerminalNoneInAPipeAndTheSameLogLinesInBoth) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.serve_folder(QUORVANE_DEMO_SITE);
    const std::string address = server.url("/index.html");
    const fs::path save_folder = drives.c() / ("1_" + std::to_string(server.port()) + "_1");

    const testing::TerminalRun terminal =
        testing::run_on_terminal({QUORVANE_CLI, address}, {"NO_COLOR=1"});
    ASSERT_EQ(terminal.exit_code, 0) << terminal.screen;
    fs::remove_all(save_folder);  // the piped run makes the same folder again
    // Standard output and error both into one pipe.
    const auto piped = testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " +
                                            address + " 2>&1 | cat");
    EXPECT_EQ(piped.out.find('\r'), std::string::npos) << piped.out;
    EXPECT_EQ(piped.out.find("已处理"), std::string::npos) << piped.out;

    std::vector<std::string> drawn;
    const std::string log_lines = without_progress(terminal.screen, drawn);
    EXPECT_EQ(log_lines.find("已处理"), std::string::npos) << "a progress line mixed into the log";
    EXPECT_EQ(testing::lines_without_stamps(log_lines), testing::lines_without_stamps(piped.out));
    EXPECT_NE(log_lines.find("所有任务完成!"), std::string::npos);
    // The screen ends cleared: nothing stands after the last log line.
    EXPECT_TRUE(terminal.screen.ends_with("\n") || terminal.screen.ends_with("\r\x1b[K"));

    // Files handled of known, bytes and the address; the count only grows,
    // and the last one drawn has every file handled.
    ASSERT_GT(drawn.size(), 5u) << terminal.screen;
    static const std::regex line("已处理 (\\d+)/(\\d+) 个文件,已保存 [0-9.]+ (字节|KB)  (.*)");
    long done_before = 0;
    bool named_a_material = false;
    std::smatch parts;
    for (const std::string& text : drawn) {
        ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
        const long done = std::stol(parts[1]), known = std::stol(parts[2]);
        EXPECT_LE(done, known) << text;
        EXPECT_GE(done, done_before) << text;
        done_before = done;
        named_a_material |= parts[4] == server.url("/img/logo.png");
    }
    EXPECT_TRUE(named_a_material);
    ASSERT_TRUE(std::regex_match(drawn.back(), parts, line));
    EXPECT_EQ(parts[1], parts[2]) << drawn.back();
}

// A line longer than the terminal is cut to fit one row (100 columns here),
// Chinese characters counting two columns.
TEST(CliProgress, ALongAddressIsCutToTheTerminalsWidth) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    const std::string long_name = "/" + std::string(150, 'a') + ".gif";
    server.server().Get("/page.htm", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("<img src=\"" + long_name + "\">", "text/html");
    });
    server.server().Get(long_name, [](const httplib::Request&, httplib::Response& response) {
        response.set_content("GIF89a", "image/gif");
    });
    const testing::TerminalRun terminal =
        testing::run_on_terminal({QUORVANE_CLI, server.url("/page.htm")}, {"NO_COLOR=1"});
    ASSERT_EQ(terminal.exit_code, 0) << terminal.screen;
    std::vector<std::string> drawn;
    without_progress(terminal.screen, drawn);
    ASSERT_FALSE(drawn.empty());
    bool cut = false;
    for (const std::string& text : drawn) {
        // "已处理" and the other Chinese characters take two columns, three bytes.
        std::size_t columns = 0;
        for (std::size_t i = 0; i < text.size();) {
            const auto byte = static_cast<unsigned char>(text[i]);
            const std::size_t length = byte < 0x80 ? 1 : byte >= 0xE0 ? 3 : 2;
            columns += length == 3 ? 2 : 1;
            i += length;
        }
        EXPECT_LE(columns, 99u) << text;
        cut |= columns >= 98 && text.find(std::string(20, 'a')) != std::string::npos;
    }
    EXPECT_TRUE(cut) << "the long address fills the row";
}

}  // namespace
}  // namespace quorvane
