// A stop in the middle of a large transfer, as the desktop program's close
// asks for it: the job running on its own thread, the one stop request made
// from another. The transfer is aborted at once, the file being written is
// removed, one stop line ends the log, and there is no summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "collect/collect.h"
#include "fault_server.h"
#include "job/download_job.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(JobStop, AStopDuringALargeTransferRemovesThePartialFileAndEndsWithOneStopLine) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    std::atomic<std::size_t> streamed{0};
    server.server().Get("/page.htm", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<img src=\"small.gif\"><img src=\"big.bin\"><img src=\"after.gif\">",
                             "text/html");
    });
    for (const std::string name : {"/small.gif", "/after.gif"})
        server.server().Get(name, [](const httplib::Request&, httplib::Response& response) {
            response.set_content("GIF89a", "image/gif");
        });
    // 100 MB, slowly enough that the stop always lands while it streams.
    server.server().Get("/big.bin",
                        [&streamed](const httplib::Request&, httplib::Response& response) {
                            response.set_content_provider(
                                100u << 20, "application/octet-stream",
                                [&streamed](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    std::this_thread::sleep_for(2ms);
                                    const std::string chunk(16384, 'b');
                                    streamed += chunk.size();
                                    return sink.write(chunk.data(), chunk.size());
                                });
                        });

    testing::RecordingHost host;
    job::SettingsStore settings;
    collect::PlainStages plain;
    platform::RunContext run;
    job::DownloadJob download(host, settings, server.url("/page.htm"), &plain, &run);
    std::thread worker([&download] { download.run(); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (streamed < (1u << 20) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    run.request_stop();
    worker.join();
    // The stop ended the transfer: the job did not wait for the body.
    EXPECT_LT(streamed, 100u << 20);

    ASSERT_GE(streamed, 1u << 20) << "the large body never streamed";
    EXPECT_TRUE(download.stopped());
    const auto lines = host.texts_utf8();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "任务已被用户停止,正在写入的文件已删除");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("文件总大小"), std::string::npos) << line;    // no summary
        EXPECT_EQ(line.find("big.bin 失败"), std::string::npos) << line;  // a stop is no failure
    }
    EXPECT_FALSE(host.open_folder_shown);
    EXPECT_EQ(server.request_count("/after.gif"), 0);  // nothing is fetched after the stop

    const fs::path save_folder = drives.c() / ("1_" + std::to_string(server.port()) + "_1");
    const std::string site = "127.0.0.1_" + std::to_string(server.port());
    const std::vector<std::string> expected = {site + "/page.htm", site + "/small.gif",
                                               "下载文件列表.txt", "软件日志.txt"};
    EXPECT_EQ(testing::files_below(save_folder), expected);
    // The log file is complete up to the stop line.
    const std::string log = testing::utf8(testing::read_bytes(save_folder / "软件日志.txt"));
    const std::string stop_line = "任务已被用户停止,正在写入的文件已删除\r\n";
    ASSERT_GE(log.size(), stop_line.size());
    EXPECT_EQ(log.substr(log.size() - stop_line.size()), stop_line);
}

}  // namespace
}  // namespace quorvane
