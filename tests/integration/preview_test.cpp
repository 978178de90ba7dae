// The preview of a saved copy against a job folder laid out as a job lays
// it out: which page the folder names, and what the loopback server answers
// for each request (the page at its original path, files by suffix type,
// queries, other hosts, ranges, and every way out of the folder refused).
#include "preview/preview.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::gbk;

constexpr char kHost[] = "127.0.0.1_8080";

// A job folder: the log (GBK, CR LF, time stamps) with the page stage's two
// lines, the file list, and the saved files below it.
class JobFolder {
  public:
    explicit JobFolder(const std::string& page_address = "http://127.0.0.1:8080/docs/",
                       const std::string& saved_name = "index.htm") {
        fs::create_directories(folder());
        testing::write_bytes(folder() / "软件日志.txt",
                             gbk("【2026/12/13 10:00:00】创建了本地保存目录  /x/\r\n"
                                 "【2026/12/13 10:00:00】开始下载页面源代码 \r\n"
                                 "【2026/12/13 10:00:00】正在下载 " +
                                 page_address +
                                 "\r\n"
                                 "【2026/12/13 10:00:00】保存文件名 " +
                                 saved_name +
                                 "\r\n"
                                 "【2026/12/13 10:00:01】正在下载 other.png\r\n"));
        testing::write_bytes(folder() / "下载文件列表.txt", gbk(page_address + "\r\n"));
    }
    fs::path folder() const { return temp_.path() / "1_8080_1"; }
    fs::path outside() const { return temp_.path(); }
    std::string path_text() const { return gbk(folder().string()); }
    void add(const std::string& relative, const std::string& bytes) const {
        testing::write_bytes(folder() / relative, bytes);
    }

  private:
    testing::TempDir temp_;
};

struct FindRow {
    std::string name;
    std::string address, saved_name, file;  // file: what is written below the job folder
    preview::FolderProblem problem;
    std::string path, fragment, page_file;
};

TEST(Preview, TheJobsLogNamesThePageItsPathAndItsFile) {
    using P = preview::FolderProblem;
    const std::vector<FindRow> rows = {
        {"folder address", "http://127.0.0.1:8080/docs/", "index.htm",
         "127.0.0.1_8080/docs/index.htm", P::none, "/docs/", "", "127.0.0.1_8080/docs/index.htm"},
        {"host alone", "http://127.0.0.1:8080", "index.htm", "127.0.0.1_8080/index.htm", P::none,
         "/", "", "127.0.0.1_8080/index.htm"},
        {"query page", "http://127.0.0.1:8080/list.asp?id=5", "list.asp_id=5.htm",
         "127.0.0.1_8080/list.asp_id=5.htm", P::none, "/list.asp?id=5", "",
         "127.0.0.1_8080/list.asp_id=5.htm"},
        {"Chinese names, a fragment", "http://127.0.0.1:8080/文档/页.htm#top", "页.htm#top",
         "127.0.0.1_8080/文档/页.htm#top", P::none, "/%E6%96%87%E6%A1%A3/%E9%A1%B5.htm", "#top",
         "127.0.0.1_8080/文档/页.htm#top"},
        {"the page failed (no file)", "http://127.0.0.1:8080/a.htm", "a.htm", "", P::page_not_saved,
         "", "", ""},
    };
    for (const FindRow& row : rows) {
        SCOPED_TRACE(row.name);
        const JobFolder job(row.address, row.saved_name);
        if (!row.file.empty()) job.add(row.file, "<p>page</p>");
        const preview::FoundPage found = preview::find_saved_page(job.path_text());
        ASSERT_EQ(found.problem, row.problem);
        if (row.problem != P::none) continue;
        EXPECT_EQ(found.page.path, row.path);
        EXPECT_EQ(found.page.fragment, row.fragment);
        EXPECT_EQ(found.page.file, row.page_file);
        EXPECT_EQ(found.page.host_folder, kHost);
    }
}

TEST(Preview, AFolderThatIsNoJobFolderIsSaidSo) {
    const testing::TempDir temp;
    fs::create_directories(temp / "empty");
    testing::write_bytes(temp / "log-only" / "软件日志.txt", gbk("【x】正在下载 http://a/\r\n"));
    testing::write_bytes(temp / "lists" / "软件日志.txt", gbk("【x】开始下载页面源代码 \r\n"));
    testing::write_bytes(temp / "lists" / "下载文件列表.txt", "");
    const struct {
        std::string folder;
        preview::FolderProblem problem;
    } rows[] = {
        {"missing", preview::FolderProblem::no_job_folder},
        {"empty", preview::FolderProblem::no_job_folder},
        {"log-only", preview::FolderProblem::no_job_folder},  // no file list
        {"lists", preview::FolderProblem::page_not_saved},    // the log names no page
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(preview::find_saved_page(gbk((temp / row.folder).string())).problem, row.problem);
    }
}

// The saved copy the serving table asks: a page at /docs/, files of each
// type, a page saved under a query name, a style sheet saved without its
// query, another host's folder, a large file, and links in and out.
class Serving : public ::testing::Test {
  protected:
    JobFolder job;
    std::string big = std::string(300 * 1024, 'b');
    std::unique_ptr<preview::PreviewServer> server;

    void SetUp() override {
        const std::string h = std::string(kHost) + "/";
        job.add(h + "docs/index.htm", "<meta charset=utf-8><p>the page</p>");
        job.add(h + "docs/intro/index.htm", "<p>intro</p>");
        job.add(h + "assets/app.mjs", "export const a = 1;");
        job.add(h + "assets/app.js", "console.log(1);");
        job.add(h + "api/data.json", "{\"a\":1}");
        job.add(h + "m.wasm", std::string("\0asm", 4));
        job.add(h + "i.svg", "<svg/>");
        job.add(h + "f.woff2", "wOF2");
        job.add(h + "s.css", "body{}");
        job.add(h + "s@v=3.css", "v3{}");  // complete capture's name for s.css?v=3
        job.add(h + "list.asp_id=5.htm", "<p>five</p>");
        job.add(h + "中文/图.png", "png");
        job.add(h + "%E5%9B%BE.gif", "kept as written");
        job.add(h + "video.mp4", big);
        job.add("127.0.0.1_9090/x.png", "other host");
        testing::write_bytes(job.outside() / "secret.txt", "secret");
        fs::create_symlink("../../secret.txt", job.folder() / kHost / "out.txt");
        fs::create_symlink("/etc/hostname", job.folder() / kHost / "abs.txt");
        fs::create_symlink("s.css", job.folder() / kHost / "in.css");
        fs::create_directory_symlink(job.outside(), job.folder() / kHost / "outdir");

        const preview::FoundPage found = preview::find_saved_page(job.path_text());
        ASSERT_EQ(found.problem, preview::FolderProblem::none);
        server = std::make_unique<preview::PreviewServer>(found.page);
        ASSERT_EQ(server->start(), preview::PreviewServer::StartProblem::none);
    }
};

struct ServeRow {
    std::string method, target, range;
    int status;
    std::string type, body;  // body "" with status 200/206: not compared
};

TEST_F(Serving, EachRequestGetsItsFileOrA404) {
    const std::vector<ServeRow> rows = {
        // The page at its original path; a folder gives its saved page.
        {"GET", "/docs/", "", 200, "text/html; charset=UTF-8",
         "<meta charset=utf-8><p>the page</p>"},
        {"GET", "/docs/intro/", "", 200, "text/html", "<p>intro</p>"},
        {"GET", "/docs/intro", "", 200, "text/html", "<p>intro</p>"},
        // Types a module, fetched data, a wasm module and fonts need.
        {"GET", "/assets/app.mjs", "", 200, "text/javascript", "export const a = 1;"},
        {"GET", "/assets/app.js", "", 200, "text/javascript", ""},
        {"GET", "/api/data.json", "", 200, "application/json", "{\"a\":1}"},
        {"GET", "/m.wasm", "", 200, "application/wasm", ""},
        {"GET", "/i.svg", "", 200, "image/svg+xml", "<svg/>"},
        {"GET", "/f.woff2", "", 200, "font/woff2", "wOF2"},
        // A query: the file named for it, else the file of the path alone.
        {"GET", "/list.asp?id=5", "", 200, "text/html", "<p>five</p>"},
        {"GET", "/s.css?v=2", "", 200, "text/css", "body{}"},
        {"GET", "/s.css?v=3", "", 200, "text/css", "v3{}"},
        {"GET", "/%E4%B8%AD%E6%96%87/%E5%9B%BE.png", "", 200, "image/png", "png"},
        {"GET", "/%E5%9B%BE.gif", "", 200, "image/gif", "kept as written"},
        // Another host's folder, where the rewrite's "../host/x" leads.
        {"GET", "/127.0.0.1_9090/x.png", "", 200, "image/png", "other host"},
        // HEAD and ranges, from memory and from a large file.
        {"HEAD", "/api/data.json", "", 200, "application/json", ""},
        {"GET", "/s.css", "bytes=1-3", 206, "text/css", "ody"},
        {"GET", "/video.mp4", "bytes=300000-300009", 206, "video/mp4", std::string(10, 'b')},
        {"HEAD", "/video.mp4", "", 200, "video/mp4", ""},
        // No listing, nothing outside the host folders, no way out.
        {"GET", "/", "", 404, "", ""},
        {"GET", "/assets/", "", 404, "", ""},
        {"GET", "/%E8%BD%AF%E4%BB%B6%E6%97%A5%E5%BF%97.txt", "", 404, "", ""},  // the job's log
        {"GET", "/../secret.txt", "", 404, "", ""},
        {"GET", "/docs/../../secret.txt", "", 404, "", ""},
        {"GET", "/%2e%2e/%2E%2E/secret.txt", "", 404, "", ""},
        {"GET", "/docs/%2e%2e%2f%2e%2e%2f..%2fsecret.txt", "", 404, "", ""},
        {"GET", "/..%5c..%5csecret.txt", "", 404, "", ""},
        {"GET", "/out.txt", "", 404, "", ""},
        {"GET", "/abs.txt", "", 404, "", ""},
        {"GET", "/outdir/secret.txt", "", 404, "", ""},
        {"GET", "/in.css", "", 200, "text/css", "body{}"},  // a link that stays inside
        {"GET", "/missing.png", "bytes=0-1", 404, "", ""},
        {"GET", "/docs/ Host: rebound.example", "", 404, "", ""},  // another name for 127.0.0.1
        {"POST", "/api/data.json", "", 404, "", ""},
    };
    const std::vector<std::string> before = testing::files_below(job.outside());
    httplib::Client client("127.0.0.1", server->port());
    for (const ServeRow& row : rows) {
        SCOPED_TRACE(row.method + " " + row.target + " " + row.range);
        httplib::Headers headers;
        if (!row.range.empty()) headers.emplace("Range", row.range);
        std::string target = row.target;
        if (const std::size_t host = target.find(" Host: "); host != std::string::npos) {
            headers.emplace("Host", target.substr(host + 7));
            target.resize(host);
        }
        const httplib::Result result = row.method == "HEAD" ? client.Head(target.c_str(), headers)
                                       : row.method == "POST"
                                           ? client.Post(target.c_str(), headers, "x", "text/plain")
                                           : client.Get(target.c_str(), headers);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        if (row.method == "POST") {
            EXPECT_GE(result->status, 400);
            continue;
        }
        EXPECT_EQ(result->status, row.status);
        if (row.status >= 400) {
            EXPECT_FALSE(result->has_header("Content-Range"));
            continue;
        }
        EXPECT_EQ(result->get_header_value("Content-Type"), row.type);
        if (row.method == "HEAD") {
            EXPECT_TRUE(result->body.empty());
            EXPECT_NE(result->get_header_value("Content-Length"), "0");
        } else if (!row.body.empty()) {
            EXPECT_EQ(result->body, row.body);
        }
    }
    // Only read: the folder and what lies beside it are as they were.
    EXPECT_EQ(testing::files_below(job.outside()), before);
}

TEST_F(Serving, TheAddressIsThePagesOriginalPathOnLoopback) {
    EXPECT_EQ(server->address(), "http://127.0.0.1:" + std::to_string(server->port()) + "/docs/");
    server->stop();
    EXPECT_FALSE(server->running());
    httplib::Client client("127.0.0.1", server->port());
    EXPECT_FALSE(client.Get("/docs/"));  // stopped: nothing listens
}

TEST(Preview, APortInUseIsRefusedAndNoPortAskedTakesAFreeOne) {
    const JobFolder job;
    job.add(std::string(kHost) + "/docs/index.htm", "<p>page</p>");
    const preview::FoundPage found = preview::find_saved_page(job.path_text());
    ASSERT_EQ(found.problem, preview::FolderProblem::none);
    testing::LoopbackServer taken;
    preview::PreviewServer asked(found.page);
    EXPECT_EQ(asked.start(taken.port()), preview::PreviewServer::StartProblem::port_in_use);
    EXPECT_FALSE(asked.running());

    preview::PreviewServer first(found.page), second(found.page);
    ASSERT_EQ(first.start(), preview::PreviewServer::StartProblem::none);
    ASSERT_EQ(second.start(), preview::PreviewServer::StartProblem::none);
    EXPECT_NE(first.port(), second.port());
    preview::PreviewServer again(found.page);
    EXPECT_EQ(again.start(first.port()), preview::PreviewServer::StartProblem::port_in_use);
}

}  // namespace
}  // namespace quorvane
