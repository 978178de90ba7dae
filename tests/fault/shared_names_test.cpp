// Two addresses of one job that the folder rules map to one file name: the
// default mode keeps the folders before the first dotted one only, so
// "/v1.2/x.png" and "/v1.3/x.png" both name "x.png" in the host's folder.
// Through the real quorvane-cli: the second is saved under its own folders
// (or, when that name is taken too, fails with the taken name as its
// reason); complete capture keeps every folder, so each reference of the
// saved page opens its own bytes. Never does one file stand for two.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fault_job.h"
#include "fault_server.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::FaultServer;

class SharedNames : public testing::FaultJob {
  protected:
    SharedNames() {
        for (const auto& [path, body] : bodies)
            server.on(path, [body = body](FaultServer::Connection& c) {
                c.send(FaultServer::response(200, body, "Content-Type: image/png\r\n"));
            });
        page("/two.htm", "<img src=\"/v1.2/x.png\"><img src=\"/v1.3/x.png\">");
        // The third names v1.3's file once more by another address: its own
        // folders are taken as well.
        page("/three.htm",
             "<img src=\"/v1.2/x.png\"><img src=\"/v1.3/x.png\"><img src=\"/v1.3/./x.png\">");
    }

    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"/v1.2/x.png", "PNG of version 1.2"}, {"/v1.3/x.png", "PNG of version 1.3"}};
};

TEST_F(SharedNames, TheSecondAddressGetsItsOwnFoldersOrAnHonestFailure) {
    for (const std::string parallel : {"1", "4"}) {
        SCOPED_TRACE("--parallel " + parallel);
        {
            const Child::Result result = run("/two.htm", {"--parallel", parallel});
            EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
            EXPECT_EQ(testing::read_bytes(save_folder() / site() / "x.png"), bodies[0].second);
            EXPECT_EQ(testing::read_bytes(save_folder() / site() / "v1.3" / "x.png"),
                      bodies[1].second);
            fs::remove_all(save_folder());
        }
        {
            const Child::Result result = run("/three.htm", {"--parallel", parallel});
            EXPECT_EQ(result.exit_code, 4) << result.out << result.err;
            const std::string failed = server.url("/v1.3/./x.png");
            EXPECT_NE(log().find("下载 " + failed + " 失败"), std::string::npos) << log();
            EXPECT_NE(log().find("错误数:1"), std::string::npos) << log();
            EXPECT_NE(result.err.find(failed + ": 文件名已被另一个地址占用:"), std::string::npos)
                << result.err;
            EXPECT_EQ(testing::read_bytes(save_folder() / site() / "x.png"), bodies[0].second);
            EXPECT_EQ(testing::read_bytes(save_folder() / site() / "v1.3" / "x.png"),
                      bodies[1].second);
            fs::remove_all(save_folder());
        }
    }
}

TEST_F(SharedNames, CompleteCaptureKeepsEveryFolderAndEachReferenceOpensItsOwnBytes) {
    for (const std::string parallel : {"1", "4"}) {
        SCOPED_TRACE("--parallel " + parallel);
        const Child::Result result = run("/two.htm", {"--complete", "--parallel", parallel});
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        const fs::path page = save_folder() / site() / "two.htm";
        const std::string html = testing::read_bytes(page);
        std::vector<std::string> references;
        const std::regex src("src=\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), src);
             it != std::sregex_iterator(); ++it)
            references.push_back((*it)[1]);
        ASSERT_EQ(references.size(), 2u) << html;
        for (std::size_t i = 0; i < references.size(); ++i) {
            SCOPED_TRACE(references[i]);
            EXPECT_EQ(testing::read_bytes(page.parent_path() / references[i]), bodies[i].second)
                << html;
        }
        fs::remove_all(save_folder());
    }
}

// A raw control byte in a link (a C1 byte that starts no character here)
// reaches no file name: it is saved under its escape, in either mode.
TEST_F(SharedNames, AControlByteNeverReachesAFileName) {
    server.on("/c1.htm", [](FaultServer::Connection& c) {
        c.send(FaultServer::response(200,
                                     "<img src=\"a\x80"
                                     "b.png\"><img src=\"c\x01.png\">",
                                     "Content-Type: text/html; charset=gbk\r\n"));
    });
    for (const std::string request : {"/a%80b.png", "/c%01.png"})
        server.on(request, [](FaultServer::Connection& c) {
            c.send(FaultServer::response(200, "PNG", "Content-Type: image/png\r\n"));
        });
    for (const std::string mode : {"--no-local-view", "--complete"}) {
        SCOPED_TRACE(mode);
        const Child::Result result = run("/c1.htm", {mode});
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        const std::vector<std::string> expected = {site() + "/a%80b.png", site() + "/c%01.png",
                                                   site() + "/c1.htm", "下载文件列表.txt",
                                                   "软件日志.txt"};
        EXPECT_EQ(testing::files_below(save_folder()), expected);
        fs::remove_all(save_folder());
    }
}

}  // namespace
}  // namespace quorvane
