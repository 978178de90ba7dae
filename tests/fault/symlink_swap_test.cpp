// A local user who can write into the save folder swaps one of its folders
// for a symlink to somewhere else while the real quorvane-cli is saving into
// it (a slow material holds the job there). Nothing the job writes after the
// swap may land outside the save folder: writes that would pass the link
// fail with the usual lines, one at a time and in fast mode.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fault_server.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Child;
using testing::FaultServer;

// The slow material's second half waits for the swap; released at the end
// whatever happens, so no server thread waits for ever.
struct Gate {
    std::atomic<bool> reached{false};
    std::atomic<bool> open{false};
    ~Gate() { open = true; }
    void wait_open() const {
        for (int i = 0; i < 3000 && !open; ++i) std::this_thread::sleep_for(10ms);
    }
    bool wait_reached() const {
        for (int i = 0; i < 3000 && !reached; ++i) std::this_thread::sleep_for(10ms);
        return reached;
    }
};

TEST(SymlinkSwap, AFolderSwappedForALinkDuringAJobGetsNothingWrittenThroughIt) {
    testing::MappedDrives drives;
    const fs::path outside = drives.temp() / "outside";
    fs::create_directories(outside);
    for (const std::string parallel : {"1", "4"}) {
        SCOPED_TRACE("--parallel " + parallel);
        const std::string body(64 * 1024, 's');
        FaultServer server;
        Gate gate;  // opened before the server stops
        server.on("/swap.htm", [](FaultServer::Connection& c) {
            c.send(
                FaultServer::response(200,
                                      "<img src=\"sub/slow.gif\"><img src=\"sub/after.gif\"><img "
                                      "src=\"sub/deeper/late.gif\">"));
        });
        server.on("/sub/slow.gif", [&gate, &body](FaultServer::Connection& c) {
            if (!c.send(FaultServer::head(body.size()) + body.substr(0, body.size() / 2))) return;
            gate.reached = true;
            gate.wait_open();
            c.send(body.substr(body.size() / 2));
        });
        for (const std::string name : {"/sub/after.gif", "/sub/deeper/late.gif"})
            server.on(name, [](FaultServer::Connection& c) {
                c.send(FaultServer::response(200, "GIF89a"));
            });

        Child child({QUORVANE_CLI, server.url("/swap.htm"), "--parallel", parallel});
        ASSERT_TRUE(gate.wait_reached()) << "the slow material was never asked for";
        const fs::path save_folder = drives.c() / ("1_" + std::to_string(server.port()) + "_1");
        const fs::path site = save_folder / ("127.0.0.1_" + std::to_string(server.port()));
        ASSERT_TRUE(fs::is_directory(site / "sub"));
        fs::rename(site / "sub", site / "sub-moved");
        fs::create_directory_symlink(outside, site / "sub");
        gate.open = true;
        const Child::Result result = child.wait();

        EXPECT_TRUE(fs::is_empty(outside))
            << testing::files_below(outside).size() << " file(s) outside";
        const std::string log = testing::utf8(testing::read_bytes(save_folder / "软件日志.txt"));
        // 4 when a material failed (always one at a time: the links met after
        // the swap are refused), 0 when every transfer ended before it.
        EXPECT_EQ(result.exit_code, log.find("错误数:0") == std::string::npos ? 4 : 0)
            << result.err;
        if (parallel == "1") {
            EXPECT_EQ(result.exit_code, 4);
        }
        EXPECT_NE(log.find("所有任务完成!"), std::string::npos) << log;
        if (parallel == "1") {
            // Fetched after the swap: the link is met on the way and refused.
            EXPECT_NE(log.find("下载 " + server.url("/sub/after.gif") + " 失败"), std::string::npos)
                << log;
            EXPECT_NE(log.find("下载 " + server.url("/sub/deeper/late.gif") + " 失败"),
                      std::string::npos)
                << log;
        }
        // The slow material was being written into the folder that moved.
        EXPECT_EQ(testing::read_bytes(site / "sub-moved" / "slow.gif"), body);
        for (const std::string& file : testing::files_below(save_folder))
            EXPECT_EQ(file.find(".quorvane;"), std::string::npos) << file;
        fs::remove_all(save_folder);
    }
}

}  // namespace
}  // namespace quorvane
