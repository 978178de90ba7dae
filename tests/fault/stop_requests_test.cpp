// The command line's other stop requests, through the real quorvane-cli in
// the middle of a job of slow materials: standard output closed by the
// reader (`quorvane-cli URL | head`) and SIGHUP (the terminal closed). Each
// stops the job as Ctrl-C does: the transfers under way are abandoned and
// their temporary files removed, the log file ends with the stop line, and
// the exit status is the one a shell expects (141, 129).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fault_server.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Child;
using testing::FaultServer;

constexpr int kMaterials = 8;
constexpr std::size_t kMaterialBytes = 160 * 1024;
constexpr std::size_t kPiece = 8192;

TEST(StopRequests, AClosedOutputOrAHangUpStopsTheJobCleanly) {
    testing::MappedDrives drives;
    FaultServer server;
    std::map<std::string, std::string> bodies;  // by file name
    std::string html;
    for (int i = 0; i < kMaterials; ++i) {
        const std::string name = "m" + std::to_string(i) + ".bin";
        bodies[name] = std::string(kMaterialBytes, static_cast<char>('a' + i));
        html += "<img src=\"" + name + "\">";
        // About 1 s a material: a job of eight takes two seconds or more
        // even four at a time, so the stop always comes in the middle.
        server.on_slowly("/" + name, bodies[name], kPiece, 50ms);
    }
    server.on("/page.htm",
              [html](FaultServer::Connection& c) { c.send(FaultServer::response(200, html)); });
    const std::string site = "127.0.0.1_" + std::to_string(server.port());
    const fs::path save_folder = drives.c() / ("1_" + std::to_string(server.port()) + "_1");

    struct Case {
        std::string name;
        std::string parallel;
        int signal;  // sent after the first material's line; 0: the output is closed then
        int exit_code;
    };
    const Case cases[] = {
        {"standard output closed, four at a time", "4", 0, 141},
        {"standard output closed, one at a time", "1", 0, 141},
        {"SIGHUP, four at a time", "4", SIGHUP, 129},
        {"SIGHUP, one at a time", "1", SIGHUP, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child({QUORVANE_CLI, server.url("/page.htm"), "--parallel", c.parallel},
                    {"NO_COLOR=1"}, Child::Output::pipe);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        bool material_saved = false;
        while (const auto line = child.read_line(deadline)) {
            if (line->find(server.url("/m0.bin") + " 成功") != std::string::npos) {
                material_saved = true;
                break;
            }
        }
        ASSERT_TRUE(material_saved) << "the first material's line never came";
        if (c.signal == 0) {
            child.close_output();
        } else {
            child.signal(c.signal);
            while (child.read_line(deadline)) {
            }
        }
        const Child::Result result = child.wait();
        EXPECT_EQ(result.end_signal, 0) << "ended by a signal it should have taken";
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;

        const std::string log = testing::utf8(testing::read_bytes(save_folder / "软件日志.txt"));
        const std::string stop_line = "任务已被用户停止,正在写入的文件已删除\r\n";
        EXPECT_TRUE(log.ends_with(stop_line)) << log;
        EXPECT_EQ(log.find("文件总大小"), std::string::npos) << "no summary after a stop";
        // Exactly the page, the job's two files and the materials whose
        // success the log records, each whole; no temporary file.
        std::vector<std::string> expected = {site + "/page.htm", "下载文件列表.txt",
                                             "软件日志.txt"};
        int saved = 0;
        for (const auto& [name, body] : bodies) {
            if (log.find(server.url("/" + name) + " 成功") == std::string::npos) continue;
            ++saved;
            expected.push_back(site + "/" + name);
            EXPECT_EQ(testing::read_bytes(save_folder / site / name), body) << name;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(testing::files_below(save_folder), expected);
        EXPECT_LT(saved, kMaterials) << "the job ran to its end: the stop was not taken";
        fs::remove_all(save_folder);
    }
}

}  // namespace
}  // namespace quorvane
