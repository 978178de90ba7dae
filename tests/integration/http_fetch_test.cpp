// fetch, fetch_url and fetch_url_to_file against a loopback server on
// 127.0.0.1: complete responses of any status, redirects, compressed
// bodies, zero bytes, the request's headers and encoded address, failed
// transfers told from complete ones (and leaving no file), connection
// reuse, one handle per thread, and the stop request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using quorvane::testing::gbk;
using quorvane::testing::LoopbackServer;
using quorvane::testing::MappedDrives;
using quorvane::testing::read_bytes;
using quorvane::testing::write_bytes;

const std::string kZeroBody = "a\0b\xD6\xD0\0"s;

std::string gzip(const std::string& body) {
    httplib::detail::gzip_compressor compressor;
    std::string out;
    compressor.compress(body.data(), body.size(), true, [&](const char* data, std::size_t size) {
        out.append(data, size);
        return true;
    });
    return out;
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// What the server saw of each request, recorded by the handler itself (the
// server's logger may run after the client already has its answer).
struct Seen {
    std::string target;
    std::string method;
    std::multimap<std::string, std::string> headers;
    int remote_port = 0;
};

// Declares `size` bytes, sends `sent` of them, then drops the connection.
void cut_after(httplib::Response& response, std::size_t size, std::size_t sent) {
    response.set_content_provider(size, "application/octet-stream",
                                  [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= sent) return false;
                                      const std::string half((sent + 1) / 2, 'x');
                                      return sink.write(half.data(),
                                                        std::min(half.size(), sent - offset));
                                  });
}

// One server for the whole binary.
class HttpFetch : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new LoopbackServer;
        // A backstop only: the suite closes its kept-alive connection itself.
        server_->server().set_keep_alive_timeout(1);
        server_->server().Get(
            ".*", [](const httplib::Request& request, httplib::Response& response) {
                {
                    std::lock_guard lock(mutex_);
                    seen_.push_back({request.target,
                                     request.method,
                                     {request.headers.begin(), request.headers.end()},
                                     request.remote_port});
                }
                respond(request, response);
            });
    }

    static void TearDownTestSuite() {
        // The answer asks the client to close, so the server stops at once.
        fetch_url(server_->url("/close"));
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

    static void respond(const httplib::Request& request, httplib::Response& response) {
        const std::string& path = request.path;
        if (path == "/ok") return response.set_content("hello", "text/plain");
        if (path == "/empty") return response.set_content("", "text/plain");
        if (path == "/404") {
            response.status = 404;
            return response.set_content("not here", "text/html");
        }
        if (path == "/500") {
            response.status = 500;
            return response.set_content("server broke", "text/html");
        }
        if (path == "/zero") return response.set_content(kZeroBody, "application/octet-stream");
        if (path == "/gzip") {
            // Not a compressible type to the server: the encoding is ours.
            response.set_header("Content-Encoding", "gzip");
            return response.set_content(gzip(kZeroBody + repeated("gzip body ", 500)),
                                        "application/octet-stream");
        }
        if (path == "/compressible") {
            // The server compresses text when the client accepts it.
            return response.set_content(repeated("<p>compressible</p>", 2000), "text/html");
        }
        if (path.starts_with("/redirect/")) {
            const int left = std::stoi(path.substr(10));
            if (left == 0) return response.set_content("arrived", "text/plain");
            return response.set_redirect("/redirect/" + std::to_string(left - 1));
        }
        if (path == "/to-absolute") return response.set_redirect(server_->url("/ok"));
        if (path == "/to-file") return response.set_redirect("file:///etc/passwd");
        if (path == "/cut") return cut_after(response, 100000, 20000);
        if (path == "/cut-chunked") {
            return response.set_chunked_content_provider(
                "text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                    if (offset > 0) return false;  // no last chunk ever comes
                    const std::string part(3000, 'c');
                    return sink.write(part.data(), part.size());
                });
        }
        if (path == "/big") {
            response.set_content_provider(
                kBigSize, "application/octet-stream",
                [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    std::string chunk(std::min<std::size_t>(length, 1 << 16), '\0');
                    for (std::size_t i = 0; i < chunk.size(); ++i)
                        chunk[i] = static_cast<char>((offset + i) % 251);
                    return sink.write(chunk.data(), chunk.size());
                });
            return;
        }
        if (path.starts_with("/sized/"))
            return response.set_content(std::string(std::stoul(path.substr(7)), 's'), "text/plain");
        if (path == "/close") {
            response.set_header("Connection", "close");
            return response.set_content("bye", "text/plain");
        }
        response.set_content("path " + path, "text/plain");
    }

    static std::string big_body() {
        std::string body(kBigSize, '\0');
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
        return body;
    }

    static std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    static std::string url(const std::string& path) { return server_->url(path); }

    static constexpr std::size_t kBigSize = 3u << 20;
    static inline LoopbackServer* server_ = nullptr;
    static inline std::mutex mutex_;
    static inline std::vector<Seen> seen_;
};

TEST_F(HttpFetch, ReturnsTheBodyOfAnyStatus) {
    struct Case {
        const char* path;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/ok", "hello"}, {"/404", "not here"}, {"/500", "server broke"},
        {"/empty", ""},   {"/zero", kZeroBody},  // zero bytes stay: only the caller cuts at them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FetchResult result = fetch(url(c.path));
        EXPECT_TRUE(result.complete);
        EXPECT_EQ(result.body, c.body);
        EXPECT_EQ(fetch_url(url(c.path)), c.body);
    }
    EXPECT_EQ(fetch(url("/404")).content_type, "text/html");
}

TEST_F(HttpFetch, FollowsUpToTenRedirects) {
    EXPECT_EQ(fetch_url(url("/redirect/1")), "arrived");
    EXPECT_EQ(fetch_url(url("/redirect/10")), "arrived");
    EXPECT_EQ(seen().back().target, "/redirect/0");
    EXPECT_EQ(fetch_url(url("/to-absolute")), "hello");

    EXPECT_EQ(fetch_url(url("/redirect/11")), "");
    EXPECT_EQ(seen().back().target, "/redirect/1");  // the eleventh was not followed
}

TEST_F(HttpFetch, DecodesCompressedBodies) {
    EXPECT_EQ(fetch_url(url("/gzip")), kZeroBody + repeated("gzip body ", 500));
    EXPECT_EQ(fetch_url(url("/compressible")), repeated("<p>compressible</p>", 2000));
    const Seen request = seen().back();
    const auto accepted = request.headers.find("Accept-Encoding");
    ASSERT_NE(accepted, request.headers.end());
    EXPECT_NE(accepted->second.find("gzip"), std::string::npos);
}

// The bounds count decoded bytes: exactly the limit passes, one more fails,
// and a small compressed body that expands past it fails too.
TEST_F(HttpFetch, BodiesStopAtTheirLimitInMemoryAndOnDisk) {
    MappedDrives drives;
    TransferLimits limits;
    limits.max_text_bytes = 4096;
    limits.max_file_bytes = 2048;
    RunContext run(limits);
    const RunContext::Scope bound(run);

    EXPECT_EQ(fetch(url("/sized/4096")).body.size(), 4096u);
    const FetchResult over = fetch(url("/sized/4097"));
    EXPECT_FALSE(over.complete);
    EXPECT_EQ(over.body, "");
    EXPECT_EQ(quorvane::testing::utf8(over.reason), "内容超过了内存上限 4096 字节");
    const FetchResult expanded =
        fetch(url("/gzip"));  // about 5 KB decoded, less than 100 bytes sent
    EXPECT_FALSE(expanded.complete);
    EXPECT_EQ(quorvane::testing::utf8(expanded.reason), "内容超过了内存上限 4096 字节");

    EXPECT_TRUE(fetch_url_to_file(url("/sized/2048"), "c:\\whole.txt").saved());
    const FileFetchResult too_big = fetch_url_to_file(url("/sized/2049"), "c:\\big.txt");
    EXPECT_EQ(too_big.outcome, FileFetchResult::Outcome::transfer_failed);
    EXPECT_EQ(quorvane::testing::utf8(too_big.reason), "文件超过了大小上限 2048 字节");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(drives.c()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names,
              std::vector<std::string>{"whole.txt"});  // nothing of the other, no temporary file
}

TEST_F(HttpFetch, SendsAGetWithTheFormContentTypeAndAUserAgent) {
    fetch_url(url("/ok"));
    const Seen request = seen().back();
    EXPECT_EQ(request.method, "GET");
    ASSERT_EQ(request.headers.count("Content-Type"), 1u);
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    ASSERT_EQ(request.headers.count("User-Agent"), 1u);
    EXPECT_NE(request.headers.find("User-Agent")->second.find("Quorvane"), std::string::npos);
}

TEST_F(HttpFetch, SendsNonAsciiCharactersAsUtf8PercentEncoding) {
    struct Case {
        std::string path;    // as the page names it, in the internal GBK form
        std::string target;  // as the request line carries it: what a browser sends
    };
    const std::vector<Case> cases = {
        {"/a b/" + gbk("中文") + ".htm", "/a%20b/%E4%B8%AD%E6%96%87.htm"},
        {"/q.asp?k=" + gbk("表") + " x&n=1", "/q.asp?k=%E8%A1%A8%20x&n=1"},
        {"/done%20already/%41.gif", "/done%20already/%41.gif"},
        // The trail byte "\" of 乗 is part of the character, not a backslash.
        {"/" + gbk("乗") + ".gif", "/%E4%B9%97.gif"},
        // A character outside GBK, in its four-byte internal form.
        {"/" + gbk("𠀀") + ".gif", "/%F0%A0%80%80.gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_NE(fetch_url(url(c.path)), "");
        const Seen request = seen().back();
        EXPECT_EQ(request.target, c.target);
    }
    // Decoded, a server with UTF-8 names has the real name.
    EXPECT_EQ(fetch_url(url("/a b/" + gbk("乗中") + ".htm")), "path /a b/乗中.htm");
}

TEST(EncodeForRequest, EncodesCharactersAsUtf8AndSpaces) {
    struct Case {
        std::string url, encoded;
    };
    const std::vector<Case> cases = {
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/" + gbk("中") + "?x=" + gbk("中"), "http://h/%E4%B8%AD?x=%E4%B8%AD"},
        {"http://h/" + gbk("图片") + "/a.gif#" + gbk("单"),
         "http://h/%E5%9B%BE%E7%89%87/a.gif#%E5%8D%95"},
        // Bytes that start no GB18030 character go as the bytes themselves;
        // the ASCII byte after a lone lead byte stays itself.
        {"http://h/\x80\xFF", "http://h/%80%FF"},
        {"http://h/\x81/a", "http://h/%81/a"},
        {"http://h/\xFE\x30\xFE\x30", "http://h/%FE0%FE0"},
        {"http://h/a%20b?c=d&e=f#g", "http://h/a%20b?c=d&e=f#g"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_for_request(c.url), c.encoded) << c.url;
}

TEST_F(HttpFetch, FailuresGiveEmptyBytes) {
    const testing::TempDir local;
    const fs::path secret = local / "secret.txt";
    write_bytes(secret, "local file content");
    struct Case {
        const char* name;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"closed port", "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/a.htm"},
        {"cut mid-body", url("/cut")},
        {"cut mid-chunk", url("/cut-chunked")},
        {"file URL", "file://" + secret.string()},
        {"redirect to a file URL", url("/to-file")},
        {"other protocol", "dict://127.0.0.1:" + std::to_string(server_->port()) + "/d:x"},
        {"no address", ""},
        {"not an address", "::"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FetchResult result = fetch(c.url);
        EXPECT_FALSE(result.complete);
        EXPECT_EQ(result.body, "");
    }
    EXPECT_FALSE(fetch(url("/redirect/11")).complete);
    // The server saw only the three HTTP requests, nothing of the other protocol.
    std::vector<std::string> targets;
    for (const auto& request : seen())
        if (!request.target.starts_with("/redirect/")) targets.push_back(request.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/cut", "/cut-chunked", "/to-file"}));
    // And the handle still works afterwards.
    EXPECT_EQ(fetch_url(url("/ok")), "hello");
}

TEST_F(HttpFetch, ReusesTheConnectionBetweenFetches) {
    for (const char* path : {"/ok", "/404", "/zero", "/redirect/2", "/ok"}) fetch_url(url(path));
    const auto requests = seen();
    ASSERT_EQ(requests.size(), 7u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.remote_port, requests.front().remote_port) << request.target;
    }
}

TEST_F(HttpFetch, EachThreadFetchesOnItsOwnHandle) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 25; ++i) {
                const std::string path = "/thread/" + std::to_string(t) + "/" + std::to_string(i);
                if (fetch_url(url(path)) != "path " + path) ++wrong[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_EQ(seen().size(), 100u);
}

// ---- streaming into a file ---------------------------------------------------

class HttpFetchToFile : public HttpFetch {
  protected:
    MappedDrives drives;
};

TEST_F(HttpFetchToFile, StreamsTheBodyAndCountsItsBytes) {
    struct Case {
        const char* path;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/zero", kZeroBody},
        {"/empty", ""},
        {"/gzip", kZeroBody + repeated("gzip body ", 500)},
        {"/big", big_body()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        write_bytes(drives.c() / "out.bin", "earlier content, longer than some bodies");
        const FileFetchResult result = fetch_url_to_file(url(c.path), "c:\\out.bin");
        EXPECT_TRUE(result.saved());
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.bytes, static_cast<std::int64_t>(c.body.size()));
        EXPECT_EQ(read_bytes(drives.c() / "out.bin"), c.body);
    }
    // An error page is no material: the path stays as it was, and the
    // reason names the status line.
    const std::string earlier = "earlier content, longer than some bodies";
    write_bytes(drives.c() / "out.bin", earlier);
    const FileFetchResult missing = fetch_url_to_file(url("/404"), "c:\\out.bin");
    EXPECT_EQ(missing.outcome, FileFetchResult::Outcome::transfer_failed);
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.reason.find("404"), std::string::npos) << missing.reason;
    EXPECT_EQ(read_bytes(drives.c() / "out.bin"), earlier);
    EXPECT_EQ(quorvane::testing::files_below(drives.c()), std::vector<std::string>{"out.bin"});
    ASSERT_EQ(create_folder("c:\\" + gbk("图片")), kCreated);
    EXPECT_EQ(fetch_url_to_file(url("/ok"), "c:\\" + gbk("图片") + "\\a.gif").bytes, 5);
    EXPECT_EQ(read_bytes(drives.c() / "图片" / "a.gif"), "hello");
}

TEST_F(HttpFetchToFile, FailedTransferLeavesThePathAsItWasAndNoTemporaryFile) {
    const std::vector<std::string> urls = {
        "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/a.gif",
        url("/cut"),
        url("/cut-chunked"),
        url("/redirect/11"),
    };
    for (const auto& address : urls) {
        SCOPED_TRACE(address);
        const FileFetchResult result = fetch_url_to_file(address, "c:\\a.gif");
        EXPECT_EQ(result.outcome, FileFetchResult::Outcome::transfer_failed);
        EXPECT_NE(result.reason, "");
        EXPECT_TRUE(fs::is_empty(drives.c()));
        // A file already there is not touched by a transfer that fails.
        write_bytes(drives.c() / "b.gif", "earlier content");
        EXPECT_FALSE(fetch_url_to_file(address, "c:\\b.gif").saved());
        EXPECT_EQ(read_bytes(drives.c() / "b.gif"), "earlier content");
        fs::remove(drives.c() / "b.gif");
    }
}

TEST_F(HttpFetchToFile, UnwritableFileGivesNothing) {
    write_bytes(drives.c() / "file.txt", "x");
    fs::create_directory(drives.c() / "folder");
    struct Case {
        const char* name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"below a regular file", "c:\\file.txt\\a.gif"},
        {"missing folder", "c:\\missing\\a.gif"},
        {"a folder", "c:\\folder"},
        {"absent drive", "e:\\a.gif"},
    };
    testing::ScopedEnv no_e("QUORVANE_DRIVE_E", std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fetch_url_to_file(url("/ok"), c.path).outcome,
                  FileFetchResult::Outcome::write_failed);
    }
    EXPECT_EQ(read_bytes(drives.c() / "file.txt"), "x");
    EXPECT_FALSE(fs::exists(drives.c() / "missing"));
}

// ---- the stop request ---------------------------------------------------------

// Runs in a child process. Exits 0 when a transfer under way was cut short,
// later fetches of the stopped run failed, and another run fetches again.
[[noreturn]] void stop_scenario() {
    LoopbackServer server;
    std::atomic<bool> streaming{false};
    server.server().Get("/endless", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
                streaming = true;
                // Ends after a few seconds, so a stop that does nothing fails
                // the test instead of hanging it.
                if (offset >= 20000) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return sink.write("0123456789", 10);
            });
    });
    server.server().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("hello", "text/plain");
    });

    auto fail = [](const char* why) {
        std::cerr << why << std::endl;
        std::_Exit(1);
    };
    if (fetch_url(server.url("/ok")) != "hello") fail("the server does not answer");

    std::string body = "not yet";
    RunContext run;
    std::thread fetching([&] {
        const RunContext::Scope bound(run);
        body = fetch_url(server.url("/endless"));
    });
    while (!streaming) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run.request_stop();
    fetching.join();

    // A transfer that ran to its end would have returned its 20000 bytes.
    if (!body.empty()) fail("the stopped transfer returned bytes");
    {
        const RunContext::Scope bound(run);
        if (!fetch_url(server.url("/ok")).empty()) fail("a fetch after the stop returned bytes");
        if (!fetch_stop_requested()) fail("the stop request is not reported");
    }
    if (fetch_url(server.url("/ok")) != "hello") fail("another run's stop blocks fetches");
    std::_Exit(0);
}

TEST(FetchStop, AbortsATransferUnderWayAndEveryLaterFetch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stop_scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvane::platform
