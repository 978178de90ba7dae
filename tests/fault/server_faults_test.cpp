// Whole jobs of the real quorvane-cli against a server that fails in the
// middle of an answer: a connection reset inside the body, a body that stops
// coming, a redirect to itself, no answer at all, and a 404 that comes with
// a body. With no complete response the page or material is a failure ("下载
// … 失败", one error) and leaves no file; a complete response of any status
// is saved and counted. Every job ends with its summary and leaves only
// whole files. The low-speed limit is made 1 s through
// QUORVANE_LOW_SPEED_TIME, so a stalled transfer gives up at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fault_server.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FaultServer;

constexpr std::size_t kAnnounced = 100000;
const std::string kNotFoundBody = "<html>not here</html>";

class ServerFaults : public ::testing::Test {
  protected:
    ServerFaults() {
        const std::string part(20000, 'p');
        for (const std::string suffix : {".gif", ".htm"}) {
            server.on("/reset" + suffix, [part](FaultServer::Connection& c) {
                c.send(FaultServer::head(kAnnounced) + part);
                std::this_thread::sleep_for(50ms);  // the part is read before the reset
                c.reset();
            });
            server.on("/stall" + suffix, [part](FaultServer::Connection& c) {
                c.send(FaultServer::head(kAnnounced) + part);
                c.hold();
            });
            server.on("/loop" + suffix, [suffix](FaultServer::Connection& c) {
                c.send(FaultServer::response(302, "", "Location: /loop" + suffix + "\r\n"));
            });
            server.on("/silent" + suffix, [](FaultServer::Connection& c) { c.hold(); });
            server.on("/missing" + suffix, [](FaultServer::Connection& c) {
                c.send(FaultServer::response(404, kNotFoundBody));
            });
        }
        server.on("/ok.gif",
                  [](FaultServer::Connection& c) { c.send(FaultServer::response(200, "GIF89a")); });
        server.on("/page.htm", [](FaultServer::Connection& c) {
            c.send(FaultServer::response(
                200,
                "<img src=\"ok.gif\"><img src=\"reset.gif\"><img src=\"stall.gif\">"
                "<img src=\"loop.gif\"><img src=\"missing.gif\"><img src=\"silent.gif\">"));
        });
    }

    // Runs quorvane-cli on `path` of the server; the log file as UTF-8.
    testing::CommandResult run(const std::string& path) {
        return testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' '" +
                                    server.url(path) + "'");
    }
    fs::path save_folder() const {
        return drives.c() / ("1_" + std::to_string(server.port()) + "_1");
    }
    std::string site() const { return "127.0.0.1_" + std::to_string(server.port()); }
    std::string log() const {
        return testing::utf8(testing::read_bytes(save_folder() / "软件日志.txt"));
    }
    std::string failed(const std::string& path) const {
        return "下载 " + server.url(path) + " 失败";
    }
    std::string saved(const std::string& path) const {
        return "下载 " + server.url(path) + " 成功";
    }

    testing::MappedDrives drives;
    testing::ScopedEnv low_speed{"QUORVANE_LOW_SPEED_TIME", "1"};
    FaultServer server;
};

TEST_F(ServerFaults, MaterialsWithoutACompleteResponseFailAndLeaveNoFile) {
    const auto result = run("/page.htm");
    EXPECT_EQ(result.exit_code, 4) << result.err;  // the page saved, materials failed

    const std::string text = log();
    // A 404 page is no picture either: a failure like the others.
    for (const std::string path :
         {"/reset.gif", "/stall.gif", "/loop.gif", "/silent.gif", "/missing.gif"}) {
        SCOPED_TRACE(path);
        EXPECT_NE(text.find(failed(path)), std::string::npos) << text;
    }
    for (const std::string path : {"/page.htm", "/ok.gif"}) {
        SCOPED_TRACE(path);
        EXPECT_NE(text.find(saved(path)), std::string::npos) << text;
    }
    EXPECT_NE(text.find("下载数:2,错误数:5"), std::string::npos) << text;
    EXPECT_NE(text.find("所有任务完成!"), std::string::npos) << text;

    // Only whole files: the page, the material that came, and the job's own
    // files.
    const std::vector<std::string> expected = {site() + "/ok.gif", site() + "/page.htm",
                                               "下载文件列表.txt", "软件日志.txt"};
    EXPECT_EQ(testing::files_below(save_folder()), expected);
    EXPECT_EQ(testing::read_bytes(save_folder() / site() / "ok.gif"), "GIF89a");
}

TEST_F(ServerFaults, APageWithoutACompleteResponseFailsAndA404PageIsSaved) {
    struct Case {
        std::string path;
        bool complete;
    };
    const Case cases[] = {{"/reset.htm", false},
                          {"/stall.htm", false},
                          {"/loop.htm", false},
                          {"/silent.htm", false},
                          {"/missing.htm", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = run(c.path);
        EXPECT_EQ(result.exit_code, c.complete ? 0 : 3) << result.err;  // 3: the page failed
        const std::string text = log();
        if (c.complete) {
            EXPECT_NE(text.find(saved(c.path)), std::string::npos) << text;
            EXPECT_NE(text.find("下载数:1,错误数:0"), std::string::npos) << text;
            EXPECT_NE(text.find("您要求下载的网页已被保存在"), std::string::npos) << text;
            EXPECT_EQ(testing::read_bytes(save_folder() / site() / c.path.substr(1)),
                      kNotFoundBody);
        } else {
            EXPECT_NE(text.find(failed(c.path)), std::string::npos) << text;
            EXPECT_NE(text.find("下载数:0,错误数:1"), std::string::npos) << text;
            EXPECT_EQ(text.find("您要求下载的网页已被保存在"), std::string::npos) << text;
            EXPECT_EQ(testing::files_below(save_folder()),
                      std::vector<std::string>{"软件日志.txt"});
        }
        EXPECT_NE(text.find("所有任务完成!"), std::string::npos) << text;
        fs::remove_all(save_folder());
    }
}

TEST_F(ServerFaults, PagesAreSavedWholeZeroBytesIncludedAndAUtf16PageStaysAsServed) {
    using namespace std::string_literals;
    // UTF-16LE with its byte-order mark: every other byte is zero, and its
    // line breaks are two bytes each, which no clean-up may touch.
    std::string utf16 = "\xFF\xFE";
    for (const char16_t c :
         std::u16string_view(u"<img src=\"ok.gif\">\r\n<p>\u4E2D\u6587</p>\n<a href=\"/x\">"))
        utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    struct Case {
        std::string path, served, saved;
    };
    const Case cases[] = {
        {"/utf16.htm", utf16, utf16},
        // Links are searched up to the zero byte; the file keeps all of it.
        {"/zero.htm", "<img src=\"ok.gif\">\0<img src=\"missing.gif\">\n"s,
         "<img src=\"ok.gif\">\0<img src=\"missing.gif\">\r\n"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.on(c.path, [body = c.served](FaultServer::Connection& k) {
            k.send(FaultServer::response(200, body));
        });
        const auto result = run(c.path);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(testing::read_bytes(save_folder() / site() / c.path.substr(1)), c.saved);
        const std::string text = log();
        EXPECT_NE(text.find(saved(c.path)), std::string::npos) << text;
        EXPECT_NE(text.find(saved("/ok.gif")), std::string::npos) << text;
        EXPECT_NE(text.find("下载数:2,错误数:0"), std::string::npos) << text;
        fs::remove_all(save_folder());
    }
}

}  // namespace
}  // namespace quorvane
