// Whole jobs of the real quorvane-cli against servers that never stop
// giving: a compressed bomb (510 KB that expand to 512 MiB) as the page, as a
// style sheet and as a material, a material that never ends, and one that
// trickles a byte every 0.9 s. Each transfer stops at its limit (memory,
// disk, time) as a failure like any other: the failure line, one error, no
// file kept, and the job goes on to its summary. Peak memory is the child's
// own maximum resident set, as the kernel counts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fault_job.h"
#include "fault_server.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Child;
using testing::FaultServer;

constexpr long kPeakLimitKib = 150 * 1024;

const std::string& bomb() {
    static const std::string bytes = testing::gzip_of_zeros(std::size_t{512} << 20);
    return bytes;
}

std::string head_without_length(const std::string& type, const std::string& extra = {}) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nConnection: close\r\n" + extra +
           "\r\n";
}

class Limits : public testing::FaultJob {
  protected:
    Limits() {
        server.on("/ok.gif",
                  [](FaultServer::Connection& c) { c.send(FaultServer::response(200, "GIF89a")); });
        for (const std::string name : {"/bomb.htm", "/bomb.css", "/bomb.gif"}) {
            server.on(name, [](FaultServer::Connection& c) {
                c.send(
                    "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Encoding: gzip\r\n"
                    "Content-Length: " +
                    std::to_string(bomb().size()) + "\r\nConnection: close\r\n\r\n" + bomb());
            });
        }
        server.on("/endless.css", [](FaultServer::Connection& c) {
            const std::string chunk(65536, 'e');
            if (!c.send(head_without_length("text/css"))) return;
            while (c.send(chunk)) {
            }
        });
        // A gzip header, then empty stored blocks for ever: bytes keep
        // coming and decode to nothing.
        for (const std::string name : {"/empty-blocks.htm", "/empty-blocks.gif"}) {
            server.on(name, [](FaultServer::Connection& c) {
                std::string blocks;
                for (int i = 0; i < 8192; ++i) blocks += std::string("\x00\x00\x00\xff\xff", 5);
                if (!c.send(head_without_length("text/html", "Content-Encoding: gzip\r\n") +
                            std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10)))
                    return;
                while (c.send(blocks)) {
                }
            });
        }
        server.on("/trickle.gif", [](FaultServer::Connection& c) {
            if (!c.send(head_without_length("image/gif"))) return;
            for (int i = 0; i < 1000 && c.send("t"); ++i) std::this_thread::sleep_for(900ms);
        });
        page("/bomb-style.htm", "<link rel=stylesheet href=\"bomb.css\"><img src=\"ok.gif\">");
        page("/bomb-material.htm", "<img src=\"bomb.gif\"><img src=\"ok.gif\">");
        page("/endless.htm", "<link rel=stylesheet href=\"endless.css\"><img src=\"ok.gif\">");
        page("/trickle.htm", "<img src=\"trickle.gif\"><img src=\"ok.gif\">");
        page("/empty-material.htm", "<img src=\"empty-blocks.gif\"><img src=\"ok.gif\">");
    }

    std::string line(const std::string& path, const std::string& outcome) const {
        return "下载 " + server.url(path) + " " + outcome;
    }
};

TEST_F(Limits, ACompressedBombStopsAtTheMemoryOrFileLimitWhereverItIsMet) {
    struct Case {
        std::string page;
        std::string failed;  // the address whose transfer fails
        std::string reason;  // on standard error with --verbose
        std::string summary;
        std::vector<std::string> files;  // sorted, with the job's files (none listed: no file list)
    };
    const Case cases[] = {
        // Read into memory: stops at the default 64 MiB of decoded bytes;
        // fetched again into its file, it stops at the file limit.
        {"/bomb.htm",
         "/bomb.htm",
         "文件超过了大小上限 16777216 字节",
         "下载数:0,错误数:1",
         {"软件日志.txt"}},
        // Saved first (stopped by the file limit), then read again for its
        // links (stopped by the memory limit: no links, no error of its own).
        {"/bomb-style.htm",
         "/bomb.css",
         "文件超过了大小上限 16777216 字节",
         "下载数:2,错误数:1",
         {site() + "/bomb-style.htm", site() + "/ok.gif", "下载文件列表.txt", "软件日志.txt"}},
        {"/bomb-material.htm",
         "/bomb.gif",
         "文件超过了大小上限 16777216 字节",
         "下载数:2,错误数:1",
         {site() + "/bomb-material.htm", site() + "/ok.gif", "下载文件列表.txt", "软件日志.txt"}},
    };
    for (const Case& c : cases) {
        for (const std::string parallel : {"1", "4"}) {
            SCOPED_TRACE(c.page + " --parallel " + parallel);
            const Child::Result result =
                run(c.page, {"--max-file-size", "16M", "--parallel", parallel});
            // 3: the page itself failed; 4: a material did.
            EXPECT_EQ(result.exit_code, c.failed == c.page ? 3 : 4) << result.err;
            EXPECT_LT(result.peak_kib, kPeakLimitKib);
            const std::string text = log();
            EXPECT_NE(text.find(line(c.failed, "失败")), std::string::npos) << text;
            EXPECT_NE(text.find(c.summary), std::string::npos) << text;
            EXPECT_NE(text.find("所有任务完成!"), std::string::npos) << text;
            EXPECT_NE(result.err.find(server.url(c.failed) + ": " + c.reason), std::string::npos)
                << result.err;
            EXPECT_EQ(text.find(c.reason), std::string::npos);  // the log file never gets a reason
            EXPECT_EQ(testing::files_below(save_folder()), c.files);
            fs::remove_all(save_folder());
        }
    }
}

TEST_F(Limits, AnEndlessMaterialStopsAtTheFileLimitAndATrickleAtTheDeadline) {
    struct Case {
        std::string page, failed;
        std::vector<std::string> options;
        std::string reason;
    };
    const Case cases[] = {
        {"/endless.htm",
         "/endless.css",
         {"--max-file-size", "1M"},
         "文件超过了大小上限 1048576 字节"},
        // One byte every 0.9 s stays above the low-speed limit for ever.
        {"/trickle.htm", "/trickle.gif", {"--transfer-timeout", "2"}, "传输超时"},
    };
    for (const Case& c : cases) {
        for (const std::string parallel : {"1", "4"}) {
            SCOPED_TRACE(c.page + " --parallel " + parallel);
            std::vector<std::string> options = c.options;
            options.insert(options.end(), {"--parallel", parallel});
            const Child::Result result = run(c.page, options);
            // 3: the page itself failed; 4: a material did.
            EXPECT_EQ(result.exit_code, c.failed == c.page ? 3 : 4) << result.err;
            const std::string text = log();
            EXPECT_NE(text.find(line(c.failed, "失败")), std::string::npos) << text;
            EXPECT_NE(text.find(line("/ok.gif", "成功")), std::string::npos) << text;
            EXPECT_NE(text.find("下载数:2,错误数:1"), std::string::npos) << text;
            EXPECT_NE(text.find("所有任务完成!"), std::string::npos) << text;
            EXPECT_NE(result.err.find(server.url(c.failed) + ": " + c.reason), std::string::npos)
                << result.err;
            std::vector<std::string> expected = {site() + c.page, site() + "/ok.gif",
                                                 "下载文件列表.txt", "软件日志.txt"};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(testing::files_below(save_folder()), expected);
            fs::remove_all(save_folder());
        }
    }
}

// The limits count the bytes received as well as the bytes decoded: a body
// that decodes to nothing stops at the limit, not at the time limit (set
// high here, so that only the size can have stopped it).
TEST_F(Limits, ABodyThatDecodesToNothingStopsAtTheLimitOnTheWire) {
    struct Case {
        std::string page, failed;
        std::vector<std::string> options;
        std::string reason, summary;
        int exit_code;
        std::vector<std::string> files;  // sorted
    };
    const Case cases[] = {
        {"/empty-blocks.htm",
         "/empty-blocks.htm",
         {"--max-text-size", "1K"},
         "内容超过了内存上限 1024 字节",
         "下载数:0,错误数:1",
         3,
         {"软件日志.txt"}},
        {"/empty-material.htm",
         "/empty-blocks.gif",
         {"--max-file-size", "1M"},
         "文件超过了大小上限 1048576 字节",
         "下载数:2,错误数:1",
         4,
         {site() + "/empty-material.htm", site() + "/ok.gif", "下载文件列表.txt", "软件日志.txt"}},
    };
    for (const Case& c : cases) {
        for (const std::string parallel : {"1", "4"}) {
            SCOPED_TRACE(c.page + " --parallel " + parallel);
            std::vector<std::string> options = c.options;
            options.insert(options.end(), {"--transfer-timeout", "600", "--parallel", parallel});
            const Child::Result result = run(c.page, options);
            EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
            const std::string text = log();
            EXPECT_NE(text.find(line(c.failed, "失败")), std::string::npos) << text;
            EXPECT_NE(text.find(c.summary), std::string::npos) << text;
            EXPECT_NE(result.err.find(server.url(c.failed) + ": " + c.reason), std::string::npos)
                << result.err;
            EXPECT_EQ(testing::files_below(save_folder()), c.files);
            fs::remove_all(save_folder());
        }
    }
}

// A page, style sheet or script too large to read for its links, yet within
// the file limit: saved whole as served, and its analysis reported as a
// failure with its reason and one error each.
TEST_F(Limits, ATextPastTheMemoryLimitIsSavedAndItsAnalysisReportedAsAFailure) {
    const std::string padding(2 << 20, ' ');
    const std::string sheet = "body{background:url(from-sheet.gif)}" + padding;
    const std::string script = "var p='from-script.gif';" + padding;
    const std::string big_page = "<img src=\"ok.gif\">" + padding;
    server.on("/big.css", [sheet](FaultServer::Connection& c) {
        c.send(FaultServer::response(200, sheet, "Content-Type: text/css\r\n"));
    });
    server.on("/big.js", [script](FaultServer::Connection& c) {
        c.send(FaultServer::response(200, script, "Content-Type: text/javascript\r\n"));
    });
    page("/big-page.htm", big_page);
    page("/big-texts.htm",
         "<link rel=stylesheet href=\"big.css\"><script src=\"big.js\"></script>"
         "<img src=\"ok.gif\">");

    struct Case {
        std::string page;
        std::vector<std::string> unread;                         // their analysis failed
        std::vector<std::pair<std::string, std::string>> whole;  // saved name, bytes
        std::string summary;
    };
    const Case cases[] = {
        {"/big-texts.htm",
         {"/big.css", "/big.js"},
         {{"/big.css", sheet}, {"/big.js", script}, {"/ok.gif", "GIF89a"}},
         "下载数:4,错误数:2"},
        {"/big-page.htm", {"/big-page.htm"}, {{"/big-page.htm", big_page}}, "下载数:1,错误数:1"},
    };
    for (const Case& c : cases) {
        for (const std::string parallel : {"1", "4"}) {
            SCOPED_TRACE(c.page + " --parallel " + parallel);
            const Child::Result result =
                run(c.page, {"--max-text-size", "1M", "--parallel", parallel});
            EXPECT_EQ(result.exit_code, 4) << result.err;
            const std::string text = log();
            EXPECT_NE(text.find(c.summary), std::string::npos) << text;
            for (const std::string& path : c.unread) {
                EXPECT_NE(text.find("分析 " + server.url(path) + " 失败"), std::string::npos)
                    << text;
                EXPECT_NE(result.err.find(server.url(path) + ": 内容超过了内存上限 1048576 字节"),
                          std::string::npos)
                    << result.err;
            }
            std::vector<std::string> expected = {"下载文件列表.txt", "软件日志.txt"};
            for (const auto& [path, bytes] : c.whole) {
                expected.push_back(site() + path);
                EXPECT_EQ(testing::read_bytes(save_folder() / site() / path.substr(1)), bytes)
                    << path;
            }
            if (c.page != "/big-page.htm") expected.push_back(site() + c.page);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(testing::files_below(save_folder()), expected);
            fs::remove_all(save_folder());
        }
    }
}

// A material larger than the peak memory limit, within the file limit, is
// written to its file as it arrives: saved whole while the program's own
// peak (sanitizers included) stays far below its size.
TEST_F(Limits, ALargeMaterialIsStreamedToItsFileNotHeldInMemory) {
    constexpr std::size_t kLarge = std::size_t{256} << 20;
    static_assert(kLarge / 1024 > kPeakLimitKib);
    server.on("/large.bin", [](FaultServer::Connection& c) {
        const std::string chunk(1 << 20, 'L');
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                    "Content-Length: " +
                    std::to_string(kLarge) + "\r\nConnection: close\r\n\r\n"))
            return;
        for (std::size_t sent = 0; sent < kLarge && c.send(chunk); sent += chunk.size()) {
        }
    });
    page("/large.htm", "<img src=\"large.bin\">");
    for (const std::string parallel : {"1", "4"}) {
        SCOPED_TRACE("--parallel " + parallel);
        const Child::Result result =
            run("/large.htm", {"--max-file-size", "512M", "--parallel", parallel});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(fs::file_size(save_folder() / site() / "large.bin"), kLarge);
        EXPECT_LT(result.peak_kib, kPeakLimitKib);
        fs::remove_all(save_folder());
    }
}

TEST_F(Limits, LimitOptionsTakePositiveCountsOnly) {
    const std::vector<std::string> bad[] = {
        {"--max-text-size", "0"},    {"--max-file-size", "-1"},    {"--max-file-size", "1.5M"},
        {"--max-text-size", "lots"}, {"--transfer-timeout", "2M"}, {"--transfer-timeout", "0"},
        {"--transfer-timeout"},
    };
    for (const auto& options : bad) {
        SCOPED_TRACE(options.front() + (options.size() > 1 ? " " + options.back() : std::string()));
        const Child::Result result = run("/ok.gif", options);
        EXPECT_EQ(result.exit_code, 2) << result.err;
        EXPECT_NE(result.err.find(options.front()), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(save_folder()));
    }
}

}  // namespace
}  // namespace quorvane
