// The material download against a loopback server: the filters, the log
// lines and counters, the queues, the folder results, the save-folder
// confinement and streamed bodies; and the plain-mode collection stage.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "collect/collect.h"
#include "integration/collect_test_helpers.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "text/texts.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using job::LogColour;
using testing::gbk;
using testing::utf8;

using Line = testing::ColouredLine;

// One job's state with its own save folder c:\<name>\ and its two files.
struct TestJob {
    testing::RecordingHost host;
    job::JobState state;

    TestJob(const job::SettingsStore& settings, const std::string& name) : state(host, settings) {
        state.save_folder = "c:\\" + name + "\\";
        platform::create_folder(state.save_folder);
        state.log.set_job_files(state.save_folder + "log.txt", state.save_folder + "list.txt");
    }

    std::vector<Line> lines() const { return testing::coloured_lines(host); }
};

constexpr std::size_t kBigBody = 64u << 20;

// kBigBody bytes, made a chunk at a time so the server never holds them.
void provide_big_body(httplib::Response& response) {
    response.set_content_provider(
        kBigBody, "application/octet-stream",
        [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::string chunk(std::min<std::size_t>(length, 1 << 16),
                                    static_cast<char>('a' + offset % 26));
            return sink.write(chunk.data(), chunk.size());
        });
}

// Announces 40000 bytes, sends 2000, then drops the connection.
void cut_off_body(httplib::Response& response) {
    response.set_content_provider(40000, "image/gif",
                                  [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset > 0) return false;
                                      const std::string part(2000, 'g');
                                      return sink.write(part.data(), part.size());
                                  });
}

class MaterialDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        server.server().Get(
            ".*", [this](const httplib::Request& request, httplib::Response& response) {
                if (request.path == "/empty.gif") return response.set_content("", "image/gif");
                if (request.path == "/big.bin") return provide_big_body(response);
                if (request.path == "/cut.gif") return cut_off_body(response);
                if (request.path == "/missing.gif") {
                    response.status = 404;
                    return response.set_content("not here", "text/plain");
                }
                response.set_content("body of " + request.path, "application/octet-stream");
            });
    }

    std::unique_ptr<TestJob> new_job(const std::string& name) {
        return std::make_unique<TestJob>(settings, name);
    }

    std::string host_folder() const { return "127.0.0.1_" + std::to_string(server.port()); }
    // Host path of a file or folder below c:\<job>\<host folder>\.
    fs::path local(const std::string& job_name, const std::string& below_host) const {
        return drives.c() / job_name / host_folder() / below_host;
    }
    std::string page() const { return server.url("/page/index.html"); }
    int requests_for(const std::string& target) const { return server.request_count(target); }

    struct FilterCase {
        std::string link;
        std::string saved_below_host;  // empty: skipped without a trace
    };

    // Each link alone in a list of its own, in a save folder of its own,
    // resolved against `base` (the page by default).
    void expect_filter_results(const std::vector<FilterCase>& cases, std::string base = {},
                               collect::LinkJudgement judgement = collect::LinkJudgement::plain) {
        if (base.empty()) base = page();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.link);
            const std::string name = "case_" + std::to_string(i);
            auto job = new_job(name);
            job::LinkList list{c.link};
            collect::download_links(job->state, list, base, job->state.save_folder, judgement);
            if (c.saved_below_host.empty()) {
                EXPECT_TRUE(job->host.lines.empty());
                EXPECT_EQ(job->state.counters.downloads + job->state.counters.errors, 0);
                EXPECT_TRUE(job->state.style_queue.empty());
                continue;
            }
            EXPECT_EQ(job->state.counters.downloads, 1);
            EXPECT_EQ(job->state.counters.errors, 0);
            EXPECT_TRUE(fs::is_regular_file(local(name, c.saved_below_host)));
        }
    }

    testing::MappedDrives drives;
    testing::LoopbackServer server;
    job::SettingsStore settings;
};

TEST_F(MaterialDownload, ASavedMaterialIsLoggedCountedListedAndWrittenInItsMirroredFolder) {
    auto job = new_job("one");
    job::LinkList list{"img/a.gif?v=2"};
    collect::download_links(job->state, list, page(), job->state.save_folder);

    const std::string address = server.url("/page/img/a.gif");
    const std::string folder = local("one", "page/img/").string();
    const std::vector<Line> expected{
        {LogColour::red, "正在下载 img/a.gif"},
        {LogColour::black, "网络地址 " + address},
        {LogColour::black, "创建目录成功 " + folder},
        {LogColour::black, "下载 " + address + " 成功"},
        {LogColour::black, "保存为 " + folder + "a.gif"},
    };
    EXPECT_EQ(job->lines(), expected);
    EXPECT_EQ(testing::read_bytes(local("one", "page/img/a.gif")), "body of /page/img/a.gif");
    EXPECT_EQ(job->state.counters.downloads, 1);
    EXPECT_EQ(job->state.counters.total_bytes, 23);
    EXPECT_EQ(job->state.counters.errors, 0);
    EXPECT_EQ(testing::read_bytes(drives.c() / "one" / "list.txt"), address + "\r\n");
    // The query never reaches the request.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/page/img/a.gif"});
}

TEST_F(MaterialDownload, FiltersSkipWhatIsNoMaterialWithTheDefaultSuffixList) {
    const std::string port = std::to_string(server.port());
    const std::string of_200 = "img/" + std::string(192, 'a') + ".gif";
    ASSERT_EQ(of_200.size(), 200u);
    const std::vector<FilterCase> cases{
        {"#", ""},
        {"javascript:void(0)", ""},
        {"word", ""},
        {"img/a.gif#top", "page/img/a.gif"},
        {"'img/q.gif'", "page/img/q.gif"},
        {"/img/top.gif", "img/top.gif"},
        {"../up.gif", "up.gif"},
        {"http://127.0.0.1:" + port + "/abs/x.png", "abs/x.png"},
        {"0,0,0,0.5", ""},
        {"a.gif;v=1", ""},
        {"{x}.gif", ""},
        {"a+b.gif", ""},
        {"dl/file.tar-", ""},
        {"mailto:me@127.0.0.1", ""},
        {"page.php", ""},
        {"PAGE.PHP", ""},
        {"setup.exe", ""},
        {"logo.JPG", "page/logo.JPG"},
        {"archive.tar.gz", "page/archive.tar.gz"},
        {"files.old/download", ""},  // no suffix: "||" is in the list
        {"dl/readme.", ""},
        {"file.longsuffix", ""},
        {"file.abcdefgh", ""},
        {"file.abcdefg", "page/file.abcdefg"},
        {of_200, "page/" + of_200},
        {"'" + of_200 + "'", "page/" + of_200},  // length counts the cleaned link
    };
    expect_filter_results(cases);
}

// The odd-character test reads what the link itself names: a page in a
// folder such as "a(1)/" or "新建文件夹 (2)/" still saves its materials,
// whether the link is relative or the absolute address a browser reports.
TEST_F(MaterialDownload, ALinkIsJudgedByItsOwnTextNotByItsPagesFolder) {
    const std::string folder = gbk("新建文件夹 (2)");
    const std::string local_folder = "a(1)/新建文件夹 (2)/";
    const std::vector<FilterCase> cases{
        {"x.png", local_folder + "x.png"},
        {"img/y.png", local_folder + "img/y.png"},
        {"../up.png", "a(1)/up.png"},
        {server.url("/a(1)/") + folder + "/abs.png", local_folder + "abs.png"},
        {"/top.png", "top.png"},
        // What the link names itself is still judged.
        {"a(1).png", ""},
        {"sub{1}/z.png", ""},
        {"../b(2)/z.png", ""},
        {server.url("/c(3)/w.png"), ""},
        {"0,0,0,0.5", ""},
    };
    expect_filter_results(cases, server.url("/a(1)/") + folder + "/index.html");

    // A page typed percent-encoded, its links reported by the browser with
    // their characters, and the other way round.
    const std::string encoded_folder = "%E6%96%B0%E5%BB%BA%E6%96%87%E4%BB%B6%E5%A4%B9%20(2)";
    expect_filter_results({{server.url("/e(1)/") + folder + "/x.png", "e(1)/新建文件夹 (2)/x.png"}},
                          server.url("/e(1)/") + encoded_folder + "/index.html");
    expect_filter_results(
        {{server.url("/f(1)/") + encoded_folder + "/x.png", "f(1)/" + encoded_folder + "/x.png"}},
        server.url("/f(1)/") + folder + "/index.html");
}

// References a reader delimited exactly skip the guessing filters; the
// user's suffix list and the length limit still hold.
TEST_F(MaterialDownload, ExactReferencesSkipTheGuessingFiltersButNotTheSuffixListOrTheLimit) {
    const std::string prefix = server.url("/page/");
    const std::string of_201 = prefix + std::string(201 - prefix.size() - 4, 'a') + ".gif";
    ASSERT_EQ(of_201.size(), 201u);
    const std::vector<FilterCase> cases{
        {server.url("/page/photo(1).jpg"), "page/photo(1).jpg"},
        {server.url("/page/a+b.png"), "page/a+b.png"},
        {server.url("/page/site.webmanifest"), "page/site.webmanifest"},
        {server.url("/page/x;v=1/y,z.png"), "page/x;v=1/y,z.png"},
        {server.url("/page/file.tar-"), "page/file.tar-"},
        {server.url("/page/file.longsuffix"), "page/file.longsuffix"},
        {server.url("/page/logo"), ""},  // no dot anywhere: no file name
        {server.url("/page/page.php"), ""},
        {server.url("/page/a\\..\\..\\b.png"), ""},  // a backslash would split the path
    };
    expect_filter_results(cases, {}, collect::LinkJudgement::exact);

    auto job = new_job("exact_long");
    job::LinkList list{of_201};
    collect::download_links(job->state, list, page(), job->state.save_folder,
                            collect::LinkJudgement::exact);
    EXPECT_EQ(job->lines(), (std::vector<Line>{{LogColour::red, "遭遇未知错误 " + of_201}}));
    EXPECT_EQ(job->state.counters.errors, 1);
}

TEST_F(MaterialDownload, WithExclusionOffOnlyUrlFilesStayExcluded) {
    auto options = job::Settings::defaults();
    options.excluded_suffixes = "|url|";
    settings.publish(options);
    const std::vector<FilterCase> cases{
        {"page.php", "page/page.php"},
        {"files.old/download", "page/download"},  // the folder with a dot ends the mirrored path
        {"dl/readme.", "page/dl/readme."},
        {"link.URL", ""},
    };
    expect_filter_results(cases);
}

TEST_F(MaterialDownload, ACleanedLinkOver200BytesIsAnError) {
    auto job = new_job("long");
    const std::string of_201 = "img/" + std::string(193, 'a') + ".gif";
    job::LinkList list{of_201};
    collect::download_links(job->state, list, page(), job->state.save_folder);
    const std::vector<Line> expected{
        {LogColour::red, "遭遇未知错误 " + server.url("/page/" + of_201)}};
    EXPECT_EQ(job->lines(), expected);
    EXPECT_EQ(job->state.counters.errors, 1);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(MaterialDownload, KnownFilesAreNotFetchedAgainButStyleSheetsAndScriptsAreQueuedEveryTime) {
    auto job = new_job("queues");
    job::LinkList list{"css/site.css", "js/app.js",     "css/site.css", "Style.CSS",
                       "x.Js",         "img/a.gif?v=2", "img/a.gif?v=3"};
    collect::download_links(job->state, list, page(), job->state.save_folder);

    const std::string sheet = server.url("/page/css/site.css");
    EXPECT_EQ(job->state.style_queue,
              (job::AddressQueue{sheet, sheet, server.url("/page/Style.CSS")}));
    EXPECT_EQ(job->state.script_queue,
              (job::AddressQueue{server.url("/page/js/app.js"), server.url("/page/x.Js")}));
    EXPECT_EQ(requests_for("/page/css/site.css"), 1);
    EXPECT_EQ(requests_for("/page/img/a.gif"), 1);
    EXPECT_EQ(job->state.counters.downloads, 5);

    const std::string sheet_path = local("queues", "page/css/site.css").string();
    const std::string gif_path = local("queues", "page/img/a.gif").string();
    for (const auto& known : {sheet_path, gif_path})
        EXPECT_TRUE(job->host.has_line(known + " 已存在", LogColour::black)) << known;
    // Each address is listed once, in the order saved.
    EXPECT_EQ(testing::read_bytes(drives.c() / "queues" / "list.txt"),
              sheet + "\r\n" + server.url("/page/js/app.js") + "\r\n" +
                  server.url("/page/Style.CSS") + "\r\n" + server.url("/page/x.Js") + "\r\n" +
                  server.url("/page/img/a.gif") + "\r\n");
}

// A complete response is saved whatever its length, unless its status is
// an error status (a server's error page is no picture); a transfer that
// brings none (refused, cut before the announced end) or an error page is
// an orange failure that leaves no file, partial or empty.
TEST_F(MaterialDownload, SuccessNeedsACompleteResponse) {
    auto job = new_job("bodies");
    job::LinkList list{"/empty.gif", "/missing.gif", "/cut.gif"};
    collect::download_links(job->state, list, page(), job->state.save_folder);
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    job::LinkList gone{"gone.gif"};
    collect::download_links(job->state, gone, unreachable + "/p/index.html",
                            job->state.save_folder);

    EXPECT_EQ(testing::read_bytes(local("bodies", "empty.gif")), "");
    EXPECT_FALSE(fs::exists(local("bodies", "missing.gif")));
    EXPECT_TRUE(
        job->host.has_line("下载 " + server.url("/missing.gif") + " 失败", LogColour::orange));
    EXPECT_FALSE(fs::exists(local("bodies", "cut.gif")));
    EXPECT_TRUE(job->host.has_line("下载 " + server.url("/cut.gif") + " 失败", LogColour::orange));
    const std::string port_folder = "127.0.0.1_" + unreachable.substr(unreachable.rfind(':') + 1);
    EXPECT_FALSE(fs::exists(drives.c() / "bodies" / port_folder / "p" / "gone.gif"));
    EXPECT_TRUE(job->host.has_line("下载 " + unreachable + "/p/gone.gif 失败", LogColour::orange));
    EXPECT_EQ(job->state.counters.downloads, 1);
    EXPECT_EQ(job->state.counters.total_bytes, 0);
    EXPECT_EQ(job->state.counters.errors, 3);
    // Only what was saved is listed.
    EXPECT_EQ(testing::read_bytes(drives.c() / "bodies" / "list.txt"),
              server.url("/empty.gif") + "\r\n");
    // No temporary file stays beside the refused error page either.
    for (const auto& entry : fs::directory_iterator(local("bodies", "")))
        EXPECT_TRUE(entry.path().filename() == "empty.gif") << entry.path();
}

// The lines that follow "正在下载 " and "网络地址 " for one item.
std::vector<Line> after_address_lines(const TestJob& job) {
    auto lines = job.lines();
    return lines.size() < 2 ? lines : std::vector<Line>(lines.begin() + 2, lines.end());
}

TEST_F(MaterialDownload, FolderResultsAreLoggedByCodeAndTheItemGoesOn) {
    const std::string address = server.url("/page/a.gif");
    const std::string failed = "下载 " + address + " 失败";

    {  // A regular file where the host folder belongs: ENOTDIR => 161.
        auto job = new_job("not_a_folder");
        testing::write_bytes(drives.c() / "not_a_folder" / host_folder(), "a file");
        job::LinkList list{"a.gif"};
        collect::download_links(job->state, list, page(), job->state.save_folder);
        const std::vector<Line> expected{
            {LogColour::red, "创建目录失败 " + local("not_a_folder", "page/").string()},
            {LogColour::orange, failed}};
        EXPECT_EQ(after_address_lines(*job), expected);
        EXPECT_EQ(job->state.counters.errors, 1);
    }
    {  // A folder name too long for the host once in UTF-8: ENAMETOOLONG => 161.
        auto job = new_job("too_long");
        std::string long_name;
        for (int i = 0; i < 90; ++i) long_name += "图";  // 180 GBK bytes, 270 in UTF-8
        job::LinkList list{gbk(long_name) + "/a.gif"};
        collect::download_links(job->state, list, page(), job->state.save_folder);
        const auto lines = after_address_lines(*job);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0],
                  Line(LogColour::red,
                       "创建目录失败 " + local("too_long", "page/" + long_name + "/").string()));
        EXPECT_EQ(lines[1].first, LogColour::orange);
        EXPECT_EQ(job->state.counters.errors, 1);
    }
    {  // A link that points at itself: ELOOP, no Windows meaning => its own number.
        auto job = new_job("loop");
        fs::create_symlink(host_folder(), drives.c() / "loop" / host_folder());
        job::LinkList list{"a.gif"};
        collect::download_links(job->state, list, page(), job->state.save_folder);
        const std::vector<Line> expected{
            {LogColour::red, "创建目录未知的值 Code:" + std::to_string(ELOOP) + " " +
                                 local("loop", "page/").string()},
            {LogColour::orange, failed}};
        EXPECT_EQ(after_address_lines(*job), expected);
    }
    {  // An existing folder logs nothing.
        auto job = new_job("exists");
        fs::create_directories(local("exists", "page"));
        job::LinkList list{"a.gif"};
        collect::download_links(job->state, list, page(), job->state.save_folder);
        const auto lines = after_address_lines(*job);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], Line(LogColour::black, "下载 " + address + " 成功"));
    }
}

TEST_F(MaterialDownload, DeniedFolderCreationLogsNothing) {
    // sysfs refuses every new folder (EPERM => 5), even to root.
    if (::mkdir("/sys/quorvane-probe", 0777) == 0 || (errno != EPERM && errno != EACCES))
        GTEST_SKIP() << "no folder here refuses creation";
    testing::ScopedEnv drive_s("QUORVANE_DRIVE_S", "/sys");
    testing::RecordingHost host;
    job::JobState state(host, settings);
    state.save_folder = "s:\\";
    job::LinkList list{"a.gif"};
    collect::download_links(state, list, page(), state.save_folder);
    ASSERT_EQ(host.lines.size(), 3u);
    EXPECT_EQ(host.lines[2].colour, LogColour::orange);
    EXPECT_EQ(state.counters.errors, 1);
}

TEST_F(MaterialDownload, NothingIsCreatedOrWrittenOutsideTheSaveFolder) {
    const std::vector<std::string> links{
        "http://..\\..\\evil/a.gif",
        "http://..\\/a.gif",                                  // the host ".." itself
        "http://x\\..\\..\\evil\\..\\refused\\inside/a.gif",  // out and back in on the way
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link);
        auto job = new_job("refused");
        job::LinkList list{link};
        collect::download_links(job->state, list, page(), job->state.save_folder);
        const std::vector<Line> expected{{LogColour::red, "正在下载 " + link},
                                         {LogColour::black, "网络地址 " + link},
                                         {LogColour::orange, "下载 " + link + " 失败"}};
        EXPECT_EQ(job->lines(), expected);
        EXPECT_EQ(job->state.counters.errors, 1);
        fs::remove_all(drives.c() / "refused");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(drives.c()), fs::directory_iterator()), 0);
    EXPECT_FALSE(fs::exists(drives.temp().path() / "evil"));
    EXPECT_TRUE(server.requests().empty());

    // A host whose ".." stays inside passes the confinement: its folder is
    // made inside the save folder (the request itself fails: no such host,
    // so no file is left).
    auto job = new_job("kept");
    const std::string port = std::to_string(server.port());
    job::LinkList list{"http://127.0.0.1:" + port + "\\..\\127.0.0.1:" + port + "/a.gif"};
    collect::download_links(job->state, list, page(), job->state.save_folder);
    EXPECT_EQ(job->state.counters.errors, 1);
    EXPECT_TRUE(fs::is_directory(drives.c() / "kept" / host_folder()));
    EXPECT_FALSE(fs::exists(drives.c() / "kept" / host_folder() / "a.gif"));
}

TEST_F(MaterialDownload, APathIsInsideTheSaveFolderOnlyBelowItOnceResolved) {
    auto job = new_job("s");
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {"c:\\s\\h\\a.gif", true},
        {"c:\\s\\h/img/a.gif", true},
        {"c:\\s\\" + gbk("中") + "\\a.gif", true},
        {"c:\\s\\.\\a.gif", true},
        {"c:\\s\\h\\..\\a.gif", true},
        {"c:\\s\\", false},  // the folder itself
        {"c:\\s\\\\", false},
        {"c:\\sx\\a.gif", false},
        {"c:\\s\\..\\a.gif", false},
        {"c:\\s\\h\\..\\..\\x\\..\\s\\a.gif", false},  // out and back in on the way
        {"c:\\s\\a\\..\\..\\..\\s\\b.gif", false},
        {"d:\\s\\a.gif", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(job->state.inside_save_folder(c.path), c.inside) << c.path;
}

TEST_F(MaterialDownload, ALargeBodyIsStreamedToItsFile) {
    auto job = new_job("big");
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    job::LinkList list{"/big.bin"};
    collect::download_links(job->state, list, page(), job->state.save_folder);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);

    EXPECT_EQ(job->state.counters.total_bytes, static_cast<std::int64_t>(kBigBody));
    EXPECT_EQ(fs::file_size(local("big", "big.bin")), kBigBody);
#ifndef __SANITIZE_ADDRESS__  // its quarantine keeps every freed chunk resident (the fault
                              // tests bound the real program's peak under it)
    // ru_maxrss is in KiB: the body never stood in memory whole.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, static_cast<long>(kBigBody / 1024 / 2));
#endif
}

TEST_F(MaterialDownload, ThePageStageCountsEveryItemAndStartsWithEmptyQueues) {
    auto job = new_job("page");
    job->state.style_queue = {"left.css"};
    job->state.script_queue = {"left.js"};
    const std::string page_text =
        "<img src=\"a.gif\"><img src=\"a.gif\"><img src=\"\"><link href='s.css' rel=x>"
        "<div style=\"background: url(no.png)\">";
    collect::collect_page_links(job->state, page_text, page(), job->state.save_folder);

    EXPECT_EQ(job->lines().front(), Line(LogColour::black, "一共有 4 个文件需要被下载"));
    EXPECT_EQ(job->state.style_queue, job::AddressQueue{server.url("/page/s.css")});
    EXPECT_TRUE(job->state.script_queue.empty());
    EXPECT_EQ(job->state.counters.downloads, 2);
    EXPECT_EQ(requests_for("/page/no.png"), 0);
}

}  // namespace
}  // namespace quorvane
