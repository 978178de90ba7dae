// Answers that break the protocol, given to the real quorvane-cli as the
// page: a compressed body that ends before its stream, a 1xx status as the
// final answer, conflicting Content-Length headers, an encoding it never
// asked for, a TLS handshake with a server that speaks none. Each is a
// failure ("下载 … 失败", one error, no file) whose reason --verbose prints
// on standard error and the log file never gets; the sound neighbours of
// each case are saved, decoded, as served.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fault_server.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::compressed;
using testing::Compression;
using testing::FaultServer;

const std::string kBody = [] {
    std::string body;
    for (int i = 0; i < 400; ++i) body += "<p>line " + std::to_string(i) + "</p>";
    return body;
}();

std::string answer(const std::string& head_fields, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n" + head_fields +
           "\r\n" + body;
}

std::string with_length(const std::string& encoding, const std::string& body) {
    return answer("Content-Encoding: " + encoding +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                  body);
}

TEST(ProtocolFaults, BrokenAnswersFailWithTheirReasonAndSoundOnesAreSaved) {
    testing::MappedDrives drives;
    FaultServer server;
    const std::string gzip = compressed(kBody);
    struct Case {
        std::string path;
        std::string wire;    // what the server sends
        std::string reason;  // empty: saved as kBody
    };
    const Case cases[] = {
        {"/gzip-cut.htm", with_length("gzip", gzip.substr(0, gzip.size() / 2)),
         "压缩的内容在数据流结束之前中断"},
        {"/gzip-no-trailer.htm", with_length("gzip", gzip.substr(0, gzip.size() - 8)),
         "压缩的内容在数据流结束之前中断"},
        {"/gzip-cut-at-close.htm",
         answer("Content-Encoding: gzip\r\n", gzip.substr(0, gzip.size() / 2)),
         "压缩的内容在数据流结束之前中断"},
        {"/gzip-garbage.htm", with_length("gzip", gzip.substr(0, 10) + std::string(200, 'x')),
         "压缩的内容无法解码"},
        {"/brotli.htm", with_length("br", kBody), "不支持的内容编码:br"},
        {"/switching.htm",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\n" + kBody,
         "服务器没有给出最终回答:HTTP/1.1 101 Switching Protocols"},
        {"/early-hints.htm", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n",
         "服务器没有返回任何内容 (Empty reply from server)"},
        {"/two-lengths.htm",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: " + std::to_string(kBody.size()) +
             "\r\nConnection: close\r\n\r\n" + kBody,
         "服务器给出了互相矛盾的 Content-Length:" + std::to_string(kBody.size())},
        {"/length-list.htm",
         answer("Content-Length: 5, " + std::to_string(kBody.size()) + "\r\n", kBody),
         "服务器给出了互相矛盾的 Content-Length:5, " + std::to_string(kBody.size())},
        // Sound answers next to the broken ones.
        {"/gzip.htm", with_length("gzip", gzip), ""},
        {"/deflate.htm", with_length("deflate", compressed(kBody, Compression::zlib)), ""},
        {"/bare-deflate.htm", with_length("deflate", compressed(kBody, Compression::raw)), ""},
        {"/twice.htm", with_length("gzip, gzip", compressed(gzip)), ""},
        {"/same-length.htm",
         answer("Content-Length: " + std::to_string(kBody.size()) + ", " +
                    std::to_string(kBody.size()) + "\r\n",
                kBody),
         ""},
        {"/continue.htm",
         "HTTP/1.1 100 Continue\r\n\r\n" +
             answer("Content-Length: " + std::to_string(kBody.size()) + "\r\n", kBody),
         ""},
    };
    for (const Case& c : cases)
        server.on(c.path, [wire = c.wire](FaultServer::Connection& k) { k.send(wire); });

    const fs::path save_folder = drives.c() / ("1_" + std::to_string(server.port()) + "_1");
    const fs::path site = save_folder / ("127.0.0.1_" + std::to_string(server.port()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Child child({QUORVANE_CLI, server.url(c.path), "--verbose", "--no-local-view"});
        const Child::Result result = child.wait();
        EXPECT_EQ(result.exit_code, c.reason.empty() ? 0 : 3) << result.err;  // 3: the page failed
        const std::string log = testing::utf8(testing::read_bytes(save_folder / "软件日志.txt"));
        EXPECT_NE(log.find("所有任务完成!"), std::string::npos) << log;
        if (c.reason.empty()) {
            EXPECT_NE(log.find("下载 " + server.url(c.path) + " 成功"), std::string::npos) << log;
            EXPECT_EQ(testing::read_bytes(site / c.path.substr(1)), kBody);
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(log.find("下载 " + server.url(c.path) + " 失败"), std::string::npos) << log;
            EXPECT_NE(log.find("下载数:0,错误数:1"), std::string::npos) << log;
            EXPECT_NE(result.err.find(server.url(c.path) + ": " + c.reason), std::string::npos)
                << result.err;
            EXPECT_EQ(log.find(c.reason), std::string::npos);
            EXPECT_EQ(testing::files_below(save_folder), std::vector<std::string>{"软件日志.txt"});
        }
        fs::remove_all(save_folder);
    }
}

TEST(ProtocolFaults, ATlsFailureShowsItsReason) {
    testing::MappedDrives drives;
    FaultServer server;  // answers a TLS client's greeting in plain HTTP
    server.greet_with(FaultServer::response(200, "x"));
    const std::string address = "https://127.0.0.1:" + std::to_string(server.port()) + "/page.htm";
    Child child({QUORVANE_CLI, address, "--verbose"});
    const Child::Result result = child.wait();
    EXPECT_EQ(result.exit_code, 3) << result.err;  // the page itself failed
    // The kind in Chinese, then libcurl's own text naming the TLS layer's complaint.
    EXPECT_NE(result.err.find(address + ": 无法与服务器建立加密连接(TLS 握手失败) ("),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("SSL"), std::string::npos) << result.err;
    // Without --verbose nothing is printed on standard error.
    Child quiet({QUORVANE_CLI, address});
    EXPECT_EQ(quiet.wait().err, "");
}

}  // namespace
}  // namespace quorvane
