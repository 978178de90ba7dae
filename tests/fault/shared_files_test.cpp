// The configuration file and the URL history under whole quorvane-cli
// runs: jobs at the same moment on one account keep every remembered
// address, and a configuration or history path that is a FIFO is read as
// absent instead of blocking the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "app/url_history.h"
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

}  // namespace
}  // namespace quorvane
