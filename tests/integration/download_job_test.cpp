// The job driver and the page stage against a loopback server: the numbered
// save folder, the page saved under its local name in the mirrored folder,
// line breaks and the local-view rewrite, the summary, and the failures.
#include "job/download_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "collect/collect.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "text/texts.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using job::LogColour;
using testing::gbk;
using testing::utf8;

// Starts from the defaults and changes only the local-view flag, so the page tests differ in that
// one setting.
job::Settings settings_with(bool local_view) {
    job::Settings s = job::Settings::defaults();
    s.local_view = local_view;
    return s;
}

// Runs one whole job inside its constructor. The host and store are declared before the job, so
// both are built first and outlive it; the job holds references to them. Every field can be read
// as soon as the object exists.
struct JobRun {
    testing::RecordingHost host;
    job::SettingsStore store;
    std::unique_ptr<job::DownloadJob> job;

    JobRun(const std::string& address, job::Settings settings,
           job::MaterialStages* stages = nullptr)
        : store(std::move(settings)),
          job(std::make_unique<job::DownloadJob>(host, store, address, stages)) {
        // On a thread of its own, as in the program: its connection closes
        // when the thread ends, so the server can stop at once.
        std::thread worker([this] { job->run(); });
        // Joining here makes the constructor block until run() returns, so state() and the host's
        // lines are final when the test reads them.
        worker.join();
    }
    const job::JobState& state() const { return job->state(); }
    std::vector<std::string> lines() const { return host.texts_utf8(); }
};

// A fixture with mapped drives and a loopback server. saved() builds c:\<save folder>\<host
// folder>\<relative path>, the tree a page job mirrors.
class PageStage : public ::testing::Test {
  protected:
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    // The save folder's name for a page on this server: site name "1:PORT".
    std::string folder_name() const { return "1_" + std::to_string(server.port()) + "_1"; }
    std::string host_folder() const { return "127.0.0.1_" + std::to_string(server.port()); }
    fs::path saved(const std::string& relative) const {
        return drives.c() / folder_name() / host_folder() / relative;
    }
    // The body is captured by value, so it outlives this call and the server can answer with it
    // later.
    void serve(const std::string& path, const std::string& body) {
        server.server().Get(path, [body](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "text/html");
        });
    }
};

TEST_F(PageStage, SavesThePageWithItsLogFileListAndSummary) {
    serve("/a/b.html", "<p>hello</p>\r\n");
    JobRun run(server.url("/a/b.html"), settings_with(false));

    // The save folder is kept as a drive path ending in a backslash, not as the host path the test
    // reads through.
    EXPECT_EQ(run.state().save_folder, "c:\\" + folder_name() + "\\");
    EXPECT_EQ(testing::read_bytes(saved("a/b.html")), "<p>hello</p>\r\n");
    EXPECT_EQ(run.state().counters.downloads, 1);
    // 14 bytes = 12 for "<p>hello</p>" + 2 for CR LF. The server sent CR LF already, so nothing
    // was added.
    EXPECT_EQ(run.state().counters.total_bytes, 14);
    EXPECT_TRUE(run.host.open_folder_shown);
    EXPECT_FALSE(run.host.download_enabled);

    const fs::path folder = drives.c() / folder_name();
    const std::string display = folder.string() + "/";
    const std::vector<std::string> expected = {
        "创建了本地保存目录  " + display,
        "开始下载页面源代码 ",
        "正在下载 " + server.url("/a/b.html"),
        "保存文件名 b.html",
        "创建目录成功 " + saved("a").string() + "/",
        "下载 " + server.url("/a/b.html") + " 成功",
        "保存为 " + saved("a/b.html").string(),
        "文件总大小:14 字节,下载数:1,错误数:0",
        "您要求下载的网页已被保存在 " + saved("a/b.html").string(),
        "所有任务完成!",
    };
    // The whole log, in order: folder made, page fetched, local name, folder below it, success,
    // saved path, summary, where the page is, done.
    EXPECT_EQ(run.lines(), expected);
    EXPECT_EQ(run.host.lines[0].colour, LogColour::red);
    EXPECT_EQ(run.host.lines[1].colour, LogColour::black);
    // Index 7 is the summary line.
    EXPECT_EQ(run.host.lines[7].colour, LogColour::red);

    // The log file holds every line, GBK, stamp + text + CR LF.
    std::string log_expected;
    // Each line's stamp and text are compared byte for byte against the log file, so the file must
    // hold exactly the host's lines and nothing more.
    for (const auto& line : run.host.lines) log_expected += line.stamp + line.text + "\r\n";
    EXPECT_EQ(testing::read_bytes(folder / "软件日志.txt"), log_expected);
    // The file list names the one address fetched, ended by CR LF.
    EXPECT_EQ(testing::read_bytes(folder / "下载文件列表.txt"), server.url("/a/b.html") + "\r\n");
}

TEST_F(PageStage, LocalNamesForQueriesFoldersAndHostOnlyAddresses) {
    struct Case {
        std::string path;
        std::string saved_as;
    };
    // A "?" in a file name becomes "_" and ".htm" is appended: "list.asp?id=5" becomes
    // "list.asp_id=5.htm". A path ending in "/" saves as index.htm.
    const Case cases[] = {
        {"/news/list.asp?id=5", "news/list.asp_id=5.htm"},
        {"/list?x=1.5", "list_x=1.5.htm"},
        {"/news/", "news/index.htm"},
        // A segment without "." is a folder even when it holds "?".
        {"/?p=1", "?p=1/index.htm"},
    };
    // A catch-all handler echoes the request target, query included, so each saved file shows
    // which address produced it.
    server.server().Get(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("page " + request.target, "text/html");
    });
    for (const auto& c : cases) {
        JobRun run(server.url(c.path), settings_with(true));
        // Each job takes a new numbered folder, so the folder comes from that job's state.
        const fs::path folder = fs::path(platform::host_path(run.state().save_folder));
        const fs::path file = folder / host_folder() / c.saved_as;
        EXPECT_EQ(testing::read_bytes(file), "page " + c.path) << c.path;
    }
    // Each job took the next free number for the same site.
    EXPECT_TRUE(fs::exists(drives.c() / ("1_" + std::to_string(server.port()) + "_4")));
}

TEST_F(PageStage, PreprocessingWithoutABrowserStageSaysSoAndRunsPlain) {
    serve("/pre.html", "<img src=\"pic.gif\">\n");
    serve("/pic.gif", "GIF89a");
    job::Settings settings = settings_with(true);
    settings.preprocess = true;
    // The stage is built from settings that ask for pre-processing. With no live document the job
    // has to fall back to the page source.
    const auto plain = collect::material_stages(settings);  // with no live document
    JobRun run(server.url("/pre.html"), settings, plain.get());
    const auto lines = run.lines();
    const auto note =
        std::find(lines.begin(), lines.end(), testing::utf8(text::texts().preprocess_not_ready));
    ASSERT_NE(note, lines.end());
    // The note is directly followed by the count of files to fetch, which shows the plain path
    // continued after it.
    EXPECT_EQ(*(note + 1), "一共有 1 个文件需要被下载");
    EXPECT_EQ(testing::read_bytes(saved("pic.gif")), "GIF89a");
}

TEST_F(PageStage, AZeroByteIsSavedAndCountedButEndsTheLinkSearch) {
    using namespace std::string_literals;
    // The "s" suffix keeps the embedded zero byte. A plain literal would end the string there.
    const std::string body = "<img src=\"a.gif\">\0after\n<img src=\"b.gif\">"s;
    serve("/z.html", body);
    for (const std::string name : {"/a.gif", "/b.gif"}) serve(name, "GIF89a");
    collect::PlainStages plain;
    JobRun run(server.url("/z.html"), settings_with(false), &plain);
    // The lone LF after the zero byte still becomes CR LF, and the zero byte itself is kept.
    const std::string page = "<img src=\"a.gif\">\0after\r\n<img src=\"b.gif\">"s;
    EXPECT_EQ(testing::read_bytes(saved("z.html")), page);
    // The saved page plus the 6 bytes of a.gif. b.gif, named after the zero byte, is never
    // fetched.
    EXPECT_EQ(run.state().counters.total_bytes, static_cast<std::int64_t>(page.size() + 6));
    EXPECT_TRUE(fs::exists(saved("a.gif")));
    EXPECT_FALSE(fs::exists(saved("b.gif")));
}

TEST_F(PageStage, LineBreaksAndLocalView) {
    struct Case {
        std::string body;
        bool local_view;
        std::string saved;
    };
    // Only double-quoted site-absolute addresses are rewritten, and only with local view on.
    // Single-quoted ones stay.
    const Case cases[] = {
        // Every lone CR and lone LF becomes CR LF; pairs and other bytes stay.
        {"<a>\n<b>\n", false, "<a>\r\n<b>\r\n"},
        {"<a>\r\n<b>\r\n", false, "<a>\r\n<b>\r\n"},
        {"a\rb\n\rc\r\n", false, "a\r\nb\r\n\r\nc\r\n"},
        {"\n\r\n\r", false, "\r\n\r\n\r\n"},
        {"x<hhf>y", false, "x<hhf>y"},
        {"<script>var a = 1; // note\nvar b = 2;</script>", false,
         "<script>var a = 1; // note\r\nvar b = 2;</script>"},
        {"<pre>one\ntwo\n</pre>", false, "<pre>one\r\ntwo\r\n</pre>"},
        {"<img src=\"/img/a.gif\">\n<img src='/img/b.gif'>", true,
         "<img src=\"img/a.gif\">\r\n<img src='/img/b.gif'>"},
        // Another host ("//") is left alone.
        {"<script src=\"//cdn/x.js\"></script>\r\n", true,
         "<script src=\"//cdn/x.js\"></script>\r\n"},
        {"<img src=\"/img/a.gif\">", false, "<img src=\"/img/a.gif\">"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A distinct path per case, so each handler serves only its own body.
        const std::string path = "/p" + std::to_string(n++) + ".html";
        serve(path, c.body);
        JobRun run(server.url(path), settings_with(c.local_view));
        const fs::path file =
            fs::path(platform::host_path(run.state().save_folder)) / host_folder() / path.substr(1);
        EXPECT_EQ(testing::read_bytes(file), c.saved) << c.body;
        // The total counts the bytes as saved, after line-break conversion. For example,
        // "<a>\n<b>\n" is 8 bytes received and 10 saved.
        EXPECT_EQ(run.state().counters.total_bytes, static_cast<std::int64_t>(c.saved.size()));
    }
}

// No complete response is a failure of the page: red "失败", one error, no
// file, and no "saved at" line; the lines before it and the folder stay.
TEST(JobFailures, APageWithNoCompleteResponseIsAFailureAndLeavesNoFile) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.server().Get("/cut.html", [](const httplib::Request&, httplib::Response& response) {
        // The declared length is 50000, but the provider writes 1000 bytes and then returns false.
        // The response is never complete.
        response.set_content_provider(
            50000, "text/html", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0) return false;  // the connection drops after 1000 bytes
                const std::string part(1000, 'x');
                return sink.write(part.data(), part.size());
            });
    });
    // A port with nothing listening, so the connection is refused outright.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    const std::string addresses[] = {closed + "/", closed + "/p.htm", server.url("/cut.html")};
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        collect::PlainStages plain;
        JobRun run(address, job::Settings::defaults(), &plain);
        const auto lines = run.lines();
        ASSERT_GE(lines.size(), 3u);
        // The summary is second to last: with no saved page there is no "saved at" line between it
        // and the final one.
        EXPECT_EQ(lines[lines.size() - 2], "文件总大小:0 字节,下载数:0,错误数:1");
        EXPECT_EQ(lines.back(), "所有任务完成!");
        EXPECT_TRUE(run.host.has_line("下载 " + address + " 失败", LogColour::red));
        EXPECT_TRUE(run.host.has_line("正在下载 " + address, LogColour::red));
        EXPECT_TRUE(run.state().page_path.empty());
        // The mirrored folder was made; nothing was written into it.
        const fs::path folder(platform::host_path(run.state().save_folder));
        std::vector<std::string> files;
        // Walks the whole save folder, mirrored subfolders included, so any file written anywhere
        // would show up.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"软件日志.txt"});  // nothing listed, no list
    }
}

// A complete response is saved whatever its status or length.
TEST(JobFailures, A404PageAndAnEmptyPageAreSavedAndCounted) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.server().Get("/gone.html", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("no such page", "text/html");
    });
    server.server().Get("/empty.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("", "text/html");
    });
    struct Case {
        std::string path, summary;
    };
    // 12 is the length of "no such page". A 404 body still counts as a download with no error.
    const Case cases[] = {{"/gone.html", "文件总大小:12 字节,下载数:1,错误数:0"},
                          {"/empty.html", "文件总大小:0 字节,下载数:1,错误数:0"}};
    for (const Case& c : cases) {
        collect::PlainStages plain;
        JobRun run(server.url(c.path), job::Settings::defaults(), &plain);
        const auto lines = run.lines();
        ASSERT_GE(lines.size(), 3u);
        // Third from last, because a saved page adds the "saved at" line before the final one.
        EXPECT_EQ(lines[lines.size() - 3], c.summary);
        EXPECT_FALSE(run.state().page_path.empty());
        EXPECT_TRUE(fs::exists(platform::host_path(run.state().page_path)));
    }
}

TEST(JobFailures, SaveFolderNumbersRunFromOneToAHundred) {
    testing::MappedDrives drives;
    // Numbers 1 to 99 are taken, so 100 is the only one left. Once it exists the next call fails.
    for (int n = 1; n <= 99; ++n)
        fs::create_directory(drives.c() / ("example_" + std::to_string(n)));
    auto created = job::create_save_folder("c:\\", "example");
    ASSERT_TRUE(created);
    EXPECT_EQ(*created, "c:\\example_100");
    EXPECT_FALSE(job::create_save_folder("c:\\", "example"));
    // A missing root is made with its parents; one with a file in the way
    // is a failure of every attempt, not a crash.
    EXPECT_EQ(job::create_save_folder("c:\\missing\\deeper\\", "example"),
              "c:\\missing\\deeper\\example_1");
    // A plain file where a folder of the root must go.
    testing::write_bytes(drives.c() / "a-file", "x");
    EXPECT_FALSE(job::create_save_folder("c:\\a-file\\below\\", "example"));
}

TEST(JobFailures, NoSaveFolderEndsTheJobWithTheMessageAndTwoBlackLines) {
    testing::MappedDrives drives;
    for (int n = 1; n <= 100; ++n) fs::create_directory(drives.c() / ("1_1_" + std::to_string(n)));
    // Nothing listens on port 1; the job must stop before fetching anyway.
    JobRun run("127.0.0.1:1/x.html", job::Settings::defaults());
    EXPECT_TRUE(run.job->failed());
    ASSERT_EQ(run.host.messages.size(), 1u);
    EXPECT_EQ(utf8(run.host.messages[0]), "信息：|无法创建保存目录!");
    const std::vector<std::string> expected = {
        "无法创建保存目录!原因:目录编号超过了100、或磁盘操作权限不够!",
        "请联系技术客服解决或去" + utf8(text::texts().home_page) + "下载最新版",
    };
    EXPECT_EQ(run.lines(), expected);
    // The first of the two lines is black.
    EXPECT_EQ(run.host.lines[0].colour, LogColour::black);
    EXPECT_FALSE(run.host.open_folder_shown);
    EXPECT_TRUE(run.state().save_folder.empty());
}

TEST(JobFailures, ASaveRootWithoutBackslashIsCompleted) {
    testing::MappedDrives drives;
    fs::create_directory(drives.d() / "root");
    job::Settings settings = job::Settings::defaults();
    settings.save_root = "d:\\root";
    JobRun run("127.0.0.1:" + std::to_string(testing::closed_port()) + "/", settings);
    // rfind with a start of 0 is a prefix test: the folder must begin with the root plus the added
    // backslash.
    EXPECT_EQ(run.state().save_folder.rfind("d:\\root\\1_", 0), 0u) << run.state().save_folder;
}

// The page stage alone, on a save folder c:\x_1\ that exists.
class PageConfinement : public ::testing::Test {
  protected:
    // The constructor body runs after every member is built, so the drives are mapped before x_1
    // is made on c:.
    PageConfinement() : state(host, store) {
        fs::create_directory(drives.c() / "x_1");
        state.save_folder = "c:\\x_1\\";
    }
    testing::MappedDrives drives;
    testing::RecordingHost host;
    job::SettingsStore store;
    job::JobState state;
};

TEST_F(PageConfinement, APageHostThatClimbsOutIsNotWritten) {
    // The host part holds backslash ".." steps that would climb above the save folder.
    const std::string address = "http://..\\..\\escape/x.htm";
    // Calls the page stage directly with a ready body, with no network involved.
    job::download_page(state, address, "<p>page</p>", state.save_folder);

    EXPECT_FALSE(fs::exists(drives.c() / "escape"));
    // Checks both the mapped c: and the temporary folder behind it, wherever the climb might land.
    EXPECT_FALSE(fs::exists(drives.temp().path() / "escape"));
    EXPECT_EQ(state.counters.errors, 1);
    EXPECT_EQ(state.counters.downloads, 0);
    // No "folder created" line: the path is refused before any folder is made.
    const std::vector<std::string> expected = {
        "正在下载 " + address,
        "保存文件名 x.htm",
        "下载 " + address + " 失败",
    };
    EXPECT_EQ(host.texts_utf8(), expected);
    EXPECT_EQ(host.lines.back().colour, LogColour::red);
}

TEST_F(PageConfinement, AHostThatLeavesAndComesBackCreatesNothingOutside) {
    // Resolves inside c:\x_1\, but creating its folders would make c:\evil.
    const std::string address = "http://a\\..\\..\\evil\\..\\x_1\\b/p.htm";
    job::download_page(state, address, "<p>page</p>", state.save_folder);
    EXPECT_FALSE(fs::exists(drives.c() / "evil"));
    EXPECT_EQ(state.counters.errors, 1);

    // A harmless ".." that never leaves the save folder is saved.
    job::download_page(state, "http://a\\..\\b/p.htm", "<p>page</p>", state.save_folder);
    EXPECT_EQ(testing::read_bytes(drives.c() / "x_1" / "b" / "p.htm"), "<p>page</p>");
    EXPECT_EQ(state.counters.downloads, 1);
}

TEST_F(PageConfinement, AnExistingPageIsNotWrittenAgain) {
    testing::write_bytes(drives.c() / "x_1" / "a.com" / "index.htm", "old");
    job::download_page(state, "http://a.com/", "new", state.save_folder);
    // The file already there keeps its old content.
    EXPECT_EQ(testing::read_bytes(drives.c() / "x_1" / "a.com" / "index.htm"), "old");
    EXPECT_EQ(host.texts_utf8().back(),
              (drives.c() / "x_1" / "a.com" / "index.htm").string() + " 已存在");
    // An existing page counts as neither a download nor an error.
    EXPECT_EQ(state.counters.downloads + state.counters.errors, 0);
}

TEST(JobFolderName, AddressesWithoutASiteNameGetAFixedName) {
    // Once the "com" and "cn" parts are set aside, "com.cn" has no name left, so the fixed name is
    // used.
    EXPECT_EQ(job::job_folder_name("http://com.cn/"), "site");
    EXPECT_EQ(job::job_folder_name("http:///x.htm"), "site");
    EXPECT_EQ(job::job_folder_name("http://localhost:8080/a/b.html"), "localhost_8080");
    // The leading "news" and the trailing "com.cn" are dropped, which leaves "example".
    EXPECT_EQ(job::job_folder_name("http://news.example.com.cn"), "example");
}

}  // namespace
}  // namespace quorvane
