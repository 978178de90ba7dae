// The configuration file and the URL history under whole quorvane-cli
// runs: jobs at the same moment on one account keep every remembered
// address, and a configuration or history path that is a FIFO is read as
// absent instead of blocking the program; a Ctrl-C that comes while a job
// waits for the history's lock stops that job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "app/url_history.h"
#include "fault_server.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::gbk;

class SharedFiles : public ::testing::Test {
  protected:
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    fs::path data = drives.d() / "Brelloc";
    fs::path config = data / "Brellocsoft.p";
    fs::path history = data / "Quorvane" / "网址保存文件.txt";

    void SetUp() override {
        fs::create_directories(data / "Quorvane");
        server.server().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<p>page</p>", "text/html");
        });
    }
    void remember_on() {
        testing::write_bytes(config, gbk("[Quorvane]\r\n记忆输入过的网址=真\r\n"));
    }

    // A run that blocks is ended after a minute and shows as exit code 124.
    testing::CommandResult cli(const std::string& args) {
        return testing::run_command("NO_COLOR=1 timeout 60 '" + std::string(QUORVANE_CLI) + "' " +
                                    args);
    }
};

TEST_F(SharedFiles, SixJobsAtOnceKeepEveryRememberedAddress) {
    remember_on();
    constexpr int kJobs = 6;
    constexpr int kAddresses = 10;
    std::vector<std::string> expected;
    for (int j = 0; j < kJobs; ++j)
        for (int a = 0; a < kAddresses; ++a)
            expected.push_back(
                server.url("/j" + std::to_string(j) + "/a" + std::to_string(a) + ".htm"));
    std::vector<std::thread> jobs;
    std::atomic<int> failed_runs{0};
    for (int j = 0; j < kJobs; ++j)
        jobs.emplace_back([&, j] {
            for (int a = 0; a < kAddresses; ++a)
                if (cli("'" + expected[j * kAddresses + a] + "' --save-root '" +
                        drives.c().string() + "'")
                        .exit_code != 0)
                    ++failed_runs;
        });
    for (auto& job : jobs) job.join();
    EXPECT_EQ(failed_runs, 0);

    std::vector<std::string> kept = app::history_items(gbk(history.string()));
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
}

TEST_F(SharedFiles, AFifoAsConfigurationOrHistoryIsReadAsAbsent) {
    // The configuration file: the settings are the defaults, and a job runs.
    ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);
    const auto settings = cli("settings");
    EXPECT_EQ(settings.exit_code, 0) << settings.err;
    EXPECT_NE(settings.out.find("remember_addresses: false"), std::string::npos) << settings.out;
    const auto first = cli("'" + server.url("/first.htm") + "'");
    EXPECT_EQ(first.exit_code, 0) << first.out << first.err;

    // The history: a job that remembers its address puts a file in its place.
    fs::remove(config);
    remember_on();
    ASSERT_EQ(mkfifo(history.c_str(), 0600), 0);
    const auto second = cli("'" + server.url("/second.htm") + "'");
    EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_EQ(app::history_items(gbk(history.string())),
              std::vector<std::string>{server.url("/second.htm")});
}

// True when process `pid` runs quorvane-cli and has a file whose path ends
// in `suffix` open. (Between its fork and its exec a child shows the test's
// own descriptors.)
bool cli_holds_open(int pid, const std::string& suffix) {
    std::error_code error;
    const std::string process = "/proc/" + std::to_string(pid);
    if (fs::read_symlink(process + "/exe", error).filename() != "quorvane-cli" || error)
        return false;
    for (fs::directory_iterator it(process + "/fd", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code link_error;
        const std::string target = fs::read_symlink(it->path(), link_error).string();
        if (!link_error && target.ends_with(suffix)) return true;
    }
    return false;
}

TEST_F(SharedFiles, ACtrlCWhileTheHistoryIsLockedStopsTheJob) {
    remember_on();
    // Another copy of the program holds the history's lock, so this job
    // waits before it starts; the Ctrl-C comes during that wait.
    const fs::path lock = history.string() + ".lock";
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    testing::Child child(
        {QUORVANE_CLI, server.url("/page.htm"), "--save-root", drives.c().string()});
    bool waiting = false;
    for (int tries = 0; tries < 3000 && !waiting; ++tries) {
        waiting = cli_holds_open(child.pid(), ".lock");
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waiting) child.signal(SIGINT);
    ::close(held);
    const testing::Child::Result result = child.wait();
    ASSERT_TRUE(waiting) << "the job never waited for the lock";

    EXPECT_EQ(result.exit_code, 130) << "signal " << result.end_signal << result.out << result.err;
    const auto lines = testing::lines_without_stamps(result.out);
    ASSERT_FALSE(lines.empty()) << result.err;
    EXPECT_EQ(lines.back(), "任务已被用户停止,正在写入的文件已删除");
    for (const auto& line : lines) EXPECT_EQ(line.find("文件总大小"), std::string::npos) << line;
    for (const auto& file : testing::files_below(drives.c()))
        EXPECT_FALSE(file.ends_with("page.htm")) << file;  // the page was not saved
}

}  // namespace
}  // namespace quorvane
