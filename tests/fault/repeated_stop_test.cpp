// Stops at random moments, again and again: the real quorvane-cli saving a
// page of slow materials, one at a time and in fast mode, gets SIGINT once
// (the job stops and removes what it was writing) or a second stop signal
// in quick succession (the program ends at once and removes the temporary
// files of the transfers under way): SIGINT twice, or SIGINT and SIGTERM
// sent together, so that the second arrives before the first has cleaned up
// anything. Whenever it ends, every file under a real name is whole and no
// temporary file is left anywhere.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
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
constexpr std::size_t kMaterialBytes = 192 * 1024;
constexpr std::size_t kPiece = 8192;

std::string material_name(int i) {
    return "m" + std::to_string(i) + (i % 4 == 3 ? ".css" : ".bin");
}

TEST(RepeatedStops, NoFileIsLeftHalfWrittenOrUnderATemporaryName) {
    testing::MappedDrives drives;
    FaultServer server;
    std::map<std::string, std::string> bodies;  // by file name
    std::string html;
    for (int i = 0; i < kMaterials; ++i) {
        const std::string name = material_name(i);
        bodies[name] = std::string(kMaterialBytes, static_cast<char>('a' + i));
        html += i % 4 == 3 ? "<link rel=stylesheet href=\"" + name + "\">"
                           : "<img src=\"" + name + "\">";
        // Slow enough (about 0.25 s a material) that a signal lands inside a
        // transfer, and that a second one comes before the stop has cleaned up.
        server.on_slowly("/" + name, bodies[name], kPiece, 10ms);
    }
    bodies["page.htm"] = html;
    server.on("/page.htm",
              [html](FaultServer::Connection& c) { c.send(FaultServer::response(200, html)); });

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_ms(0, 1200);
    std::uniform_int_distribution<int> gap_us(50, 1000);  // close, yet two signals
    const std::string site = "127.0.0.1_" + std::to_string(server.port());

    enum class Stop { once, twice, together };
    for (int attempt = 0; attempt < 30; ++attempt) {
        const bool parallel = attempt % 2 == 1;
        const Stop stop = static_cast<Stop>(attempt / 2 % 3);
        const bool twice = stop != Stop::once;
        const int delay = delay_ms(random);
        SCOPED_TRACE("attempt " + std::to_string(attempt) +
                     (parallel ? ", --parallel 4" : ", one at a time") +
                     (stop == Stop::once    ? ", SIGINT once"
                      : stop == Stop::twice ? ", SIGINT twice"
                                            : ", SIGINT and SIGTERM together") +
                     " after " + std::to_string(delay) + " ms");

        Child child({QUORVANE_CLI, server.url("/page.htm"), "--parallel", parallel ? "4" : "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        child.signal(SIGINT);
        if (stop == Stop::twice)
            std::this_thread::sleep_for(std::chrono::microseconds(gap_us(random)));
        if (twice) child.signal(stop == Stop::twice ? SIGINT : SIGTERM);
        const Child::Result result = child.wait();
        // Stopped (130, or 143 when SIGTERM came second), finished before
        // the signal (0), or ended by one of the stop signals themselves
        // before the program had set up its handlers. A crash in the race
        // (SIGSEGV, SIGABRT, a sanitizer's exit) is none of these.
        EXPECT_TRUE(result.exit_code == 130 || result.exit_code == 143 || result.exit_code == 0 ||
                    result.end_signal == SIGINT || result.end_signal == SIGTERM)
            << result.exit_code << " " << result.end_signal << "\n"
            << result.err;

        for (const std::string& file : testing::files_below(drives.c())) {
            SCOPED_TRACE(file);
            EXPECT_EQ(file.find(".quorvane;"), std::string::npos);
            EXPECT_FALSE(file.ends_with(".part"));
            const fs::path path(file);
            const std::string name = path.filename().string();
            if (path.parent_path().filename() == site && bodies.contains(name))
                EXPECT_EQ(testing::read_bytes(drives.c() / path), bodies[name]) << "half-written";
            else
                EXPECT_TRUE(name == "软件日志.txt" || name == "下载文件列表.txt")
                    << "unexpected file";
        }
        // A stop the job took ends its log with the stop line.
        const fs::path log =
            drives.c() / ("1_" + std::to_string(server.port()) + "_1") / "软件日志.txt";
        if (!twice && result.exit_code == 130 && fs::exists(log)) {
            const std::string text = testing::utf8(testing::read_bytes(log));
            EXPECT_TRUE(text.ends_with("任务已被用户停止,正在写入的文件已删除\r\n")) << text;
        }
        for (const auto& entry : fs::directory_iterator(drives.c())) fs::remove_all(entry.path());
    }
}

}  // namespace
}  // namespace quorvane
