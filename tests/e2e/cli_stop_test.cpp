// Stopping quorvane-cli as a user does (Ctrl-C, SIGTERM) in the middle of a
// large transfer, and addresses it refuses before it creates anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string cli_path() { return QUORVANE_CLI; }

class CliStop : public ::testing::Test {
  protected:
    CliStop() {
        server.server().Get("/page.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<img src=\"small.gif\"><img src=\"big.bin\">", "text/html");
        });
        server.server().Get("/small.gif", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("GIF89a", "image/gif");
        });
        // 50 MB, sent slowly: the stop always comes while it streams. When
        // `stall` is set, nothing comes after the first 4 KB.
        server.server().Get(
            "/big.bin", [this](const httplib::Request&, httplib::Response& response) {
                response.set_content_provider(
                    50u << 20, "application/octet-stream",
                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        streaming = true;
                        if (stall && offset > 0) {
                            for (int i = 0; i < 3000 && sink.is_writable(); ++i)
                                std::this_thread::sleep_for(10ms);
                            return false;
                        }
                        std::this_thread::sleep_for(5ms);
                        const std::string chunk(4096, 'b');
                        sent += chunk.size();
                        return sink.write(chunk.data(), chunk.size());
                    });
            });
    }

    // Starts quorvane-cli on the page, waits until the big body streams,
    // sends `signal_number` (and `second_signal` with it, when not 0), and
    // returns the exit status.
    int run_and_signal(int signal_number, int second_signal = 0) {
        const std::string address = server.url("/page.html");
        const std::string cli = cli_path();
        const char* argv[] = {cli.c_str(), address.c_str(), nullptr};
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (drives.temp().path() / "out.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int spawned =
            posix_spawn(&pid, cli.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!streaming && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(100ms);  // some of the body is on disk
        // Both signals are pending together while the program is halted,
        // so they reach it one right after the other, before the job thread
        // can act on the first. (A signal is not queued twice: two Ctrl-C
        // sent at once would be taken as one.)
        if (second_signal != 0) kill(pid, SIGSTOP);
        kill(pid, signal_number);
        if (second_signal != 0) {
            kill(pid, second_signal);
            kill(pid, SIGCONT);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path save_folder() const {
        return drives.c() / ("1_" + std::to_string(server.port()) + "_1");
    }
    fs::path site() const { return save_folder() / ("127.0.0.1_" + std::to_string(server.port())); }
    // What a stop during big.bin leaves: the page, the material before it,
    // the job's two files.
    std::vector<std::string> expected_files() const {
        const std::string host = "127.0.0.1_" + std::to_string(server.port());
        return {host + "/page.html", host + "/small.gif", "下载文件列表.txt", "软件日志.txt"};
    }

    testing::MappedDrives drives;
    testing::LoopbackServer server;
    std::atomic<bool> streaming{false};
    std::atomic<bool> stall{false};
    std::atomic<std::size_t> sent{0};  // bytes of big.bin handed to the connection
};

TEST_F(CliStop, CtrlCAndSigtermStopTheJobRemoveThePartialFileAndSaySoLast) {
    struct Case {
        int signal_number;
        int exit_code;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        SCOPED_TRACE(c.signal_number);
        streaming = false;
        sent = 0;
        EXPECT_EQ(run_and_signal(c.signal_number), c.exit_code);
        // The stop ended the transfer: the program did not wait for the body.
        EXPECT_LT(sent, 50u << 20);

        EXPECT_EQ(testing::read_bytes(site() / "small.gif"), "GIF89a");
        // Exactly these: no big.bin, and no temporary file of it either.
        EXPECT_EQ(testing::files_below(save_folder()), expected_files());
        const std::string log = testing::utf8(testing::read_bytes(save_folder() / "软件日志.txt"));
        const std::string stop_line = "】任务已被用户停止,正在写入的文件已删除\r\n";
        ASSERT_GE(log.size(), stop_line.size());
        EXPECT_EQ(log.substr(log.size() - stop_line.size()), stop_line) << log;
        EXPECT_EQ(log.find("文件总大小"), std::string::npos);    // no summary
        EXPECT_EQ(log.find("big.bin 失败"), std::string::npos);  // the stop is no failure
        fs::remove_all(save_folder());
    }
}

// The body stalls after its first bytes, so the job notices a stop only at
// its next progress check. A lone Ctrl-C ends with the stop line; a second
// stop signal right after the first (a SIGTERM here: the same handler, and
// unlike a second SIGINT it is not merged with the first) ends the program
// at once with the status of whichever came second (two threads may take
// them), before the job could write the stop line.
// Either way the temporary file of the transfer under way is removed.
TEST_F(CliStop, ASecondStopSignalEndsAtOnce) {
    const std::string stop_line = "任务已被用户停止,正在写入的文件已删除";
    stall = true;
    for (const int second : {0, SIGTERM}) {
        SCOPED_TRACE(second);
        streaming = false;
        const int status = run_and_signal(SIGINT, second);
        if (second == 0)
            EXPECT_EQ(status, 130);
        else
            EXPECT_TRUE(status == 130 || status == 143) << status;
        EXPECT_EQ(testing::files_below(save_folder()), expected_files());
        const std::string log = testing::utf8(testing::read_bytes(save_folder() / "软件日志.txt"));
        EXPECT_EQ(log.find(stop_line) != std::string::npos, second == 0) << log;
        fs::remove_all(save_folder());
    }
}

TEST(CliAddresses, OnlyWebAddressesAreTakenAndNothingIsCreatedForTheOthers) {
    testing::MappedDrives drives;
    const std::string refused[] = {"ftp://127.0.0.1/a.htm",
                                   "file:///etc/passwd",
                                   "'javascript:alert(1)'",
                                   "''",
                                   "'  '",
                                   "\"$(printf 'http://127.0.0.1/a\\nb')\"",
                                   "\"$(printf '127.0.0.1/\\177')\""};
    for (const std::string& address : refused) {
        SCOPED_TRACE(address);
        const auto result = testing::run_command("NO_COLOR=1 '" + cli_path() + "' " + address);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_TRUE(result.out.empty());
        // One line on stderr, no usage text.
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_TRUE(fs::is_empty(drives.c()));
    }
    // Without a scheme, and with a port, an address is still taken (here a
    // closed port: the job runs, reports the page as failed and says so in
    // its exit status).
    const std::string closed = "127.0.0.1:" + std::to_string(testing::closed_port()) + "/a.htm";
    const auto result = testing::run_command("NO_COLOR=1 '" + cli_path() + "' " + closed);
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_NE(result.out.find("下载数:0,错误数:1"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace quorvane
