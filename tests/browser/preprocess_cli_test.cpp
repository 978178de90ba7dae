// quorvane-cli in pre-processing mode, as a user runs it: --preprocess and
// the stored setting, both pink lines before the job, no browser on the
// PATH, a killed program that leaves no browser and no profile behind, and
// a page that leaves for another at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "browser_test_helpers.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::gbk;

using testing::lines_without_stamps;

std::size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return i;
    return std::string::npos;
}

class PreprocessCli : public ::testing::Test {
  protected:
    testing::BrowserTempFolder temp;
    testing::MappedDrives drives;
    testing::LoopbackServer server;

    void SetUp() override { testing::serve_late_image_page(server); }
    void TearDown() override {
        EXPECT_TRUE(temp.becomes_clean()) << "a browser or profile is left";
    }

    testing::CommandResult cli(const std::string& environment, const std::string& args) {
        return testing::run_command("NO_COLOR=1 " + environment + " '" + std::string(QUORVANE_CLI) +
                                    "' " + args);
    }
    fs::path saved(const std::string& relative) const {
        return drives.c() / ("1_" + std::to_string(server.port()) + "_1") /
               ("127.0.0.1_" + std::to_string(server.port())) / relative;
    }
};

TEST_F(PreprocessCli, OptionAndStoredSettingBothRunTheHandshakeThenTheJob) {
    const std::string address = server.url("/news/today.htm");
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored setting" : "--preprocess");
        if (stored)
            testing::write_bytes(drives.d() / "Brelloc" / "Brellocsoft.p",
                                 gbk("[Quorvane]\r\n目标网页打开预处理=真\r\n"));
        const auto result = cli("", "'" + address + "'" + (stored ? "" : " --preprocess"));
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const auto lines = lines_without_stamps(result.out);
        ASSERT_GE(lines.size(), 3u) << result.out;
        EXPECT_EQ(lines[0], "预处理模式启动,等待目标网页载入...");
        EXPECT_EQ(lines[1], "目标网页载入完成,开始分析");
        EXPECT_EQ(lines[2].rfind("创建了本地保存目录  ", 0), 0u) << lines[2];
        const std::size_t links = index_of(lines, "一共有 1 个超链接素材需要被下载");
        const std::size_t images = index_of(lines, "一共有 1 个图片素材需要被下载");
        ASSERT_NE(links, std::string::npos) << result.out;
        ASSERT_NE(images, std::string::npos) << result.out;
        EXPECT_LT(links, images);
        EXPECT_NE(index_of(lines, "一共有 0 个SWF文件需要被下载"), std::string::npos);
        EXPECT_TRUE(result.err.empty()) << result.err;
        // The log file starts with the job: the pink lines reach the output only.
        const fs::path folder = saved("").parent_path().parent_path();
        const std::string log = testing::read_bytes(folder / "软件日志.txt");
        EXPECT_EQ(log.find(gbk("预处理模式启动")), std::string::npos);
        EXPECT_NE(log.find(gbk("一共有 1 个图片素材需要被下载")), std::string::npos);
        EXPECT_EQ(testing::read_bytes(saved("news/late.gif")), "/news/late.gif");
        EXPECT_TRUE(temp.becomes_clean());
        fs::remove_all(folder);
    }
}

TEST_F(PreprocessCli, NoBrowserOnThePathRunsPlainWithALineAndAMessage) {
    const auto result = cli("env -u QUORVANE_BROWSER PATH=/nonexistent",
                            "'" + server.url("/news/today.htm") + "' --preprocess");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto lines = lines_without_stamps(result.out);
    ASSERT_GE(lines.size(), 2u);
    const std::string reason =
        "无法使用浏览器进行预处理,本次按普通方式分析网页源代码。原因:no browser found (chromium is "
        "not on the PATH)";
    EXPECT_EQ(lines[0], "预处理模式启动,等待目标网页载入...");
    EXPECT_EQ(lines[1], reason);
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    EXPECT_NE(index_of(lines, "浏览器已不可用,本次按普通方式分析网页源代码"), std::string::npos);
    EXPECT_NE(index_of(lines, "所有任务完成!"), std::string::npos);
    EXPECT_TRUE(fs::exists(saved("news/a.gif")));

    // A browser that cannot start: its own words reach the line.
    const fs::path fake = temp.root.path() / "fake-browser";
    testing::write_bytes(fake, "#!/bin/sh\necho 'cannot open display: none here' >&2\nexit 3\n");
    fs::permissions(fake, fs::perms::owner_all);
    const auto broken = cli("QUORVANE_BROWSER='" + fake.string() + "'",
                            "'" + server.url("/news/today.htm") + "' --preprocess");
    ASSERT_EQ(broken.exit_code, 0) << broken.err;
    EXPECT_NE(broken.out.find("cannot open display: none here"), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("所有任务完成!"), std::string::npos);
}

TEST_F(PreprocessCli, AKilledOrStoppedProgramLeavesNoBrowserAndNoProfile) {
    // The page never finishes loading while the test runs, so the program
    // is still waiting for it when it is killed or stopped.
    std::atomic<bool> ending{false};
    server.server().Get("/hang.htm", [&](const httplib::Request&, httplib::Response& r) {
        r.set_content("<html><body><img src='hang.gif'></body></html>", "text/html");
    });
    server.server().Get("/hang.gif", [&](const httplib::Request&, httplib::Response& r) {
        for (int i = 0; i < 300 && !ending; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r.set_content("GIF", "image/gif");
    });
    for (int signal_number : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal_number == SIGKILL ? "killed" : "stopped");
        const fs::path pid_file = temp.root.path() / "pid";
        const fs::path code_file = temp.root.path() / "code";
        const fs::path out_file = temp.root.path() / "out";
        fs::remove(code_file);
        const int requests_before = server.request_count("/hang.gif");
        std::system(("( NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' '" +
                     server.url("/hang.htm") + "' --preprocess >'" + out_file.string() +
                     "' 2>&1 & echo $! >'" + pid_file.string() + "'; wait $!; echo $? >'" +
                     code_file.string() + "' ) &")
                        .c_str());
        ASSERT_TRUE(testing::wait_until([&] { return !testing::read_bytes(pid_file).empty(); },
                                        std::chrono::seconds(5)));
        const pid_t pid = std::stoi(testing::read_bytes(pid_file));
        fs::remove(pid_file);
        // Wait until the browser runs and has asked for the picture.
        ASSERT_TRUE(
            testing::wait_until([&] { return server.request_count("/hang.gif") > requests_before; },
                                std::chrono::seconds(30)))
            << testing::read_bytes(out_file);
        EXPECT_GT(testing::processes_using(temp.folder), 0);
        EXPECT_EQ(testing::profiles_in(temp.folder), 1);
        ASSERT_EQ(kill(pid, signal_number), 0);
        // A stop during the wait ends the program at once, without a job.
        ASSERT_TRUE(testing::wait_until([&] { return !testing::read_bytes(code_file).empty(); },
                                        std::chrono::seconds(10)));
        EXPECT_EQ(std::stoi(testing::read_bytes(code_file)), 128 + signal_number);
        EXPECT_TRUE(temp.becomes_clean())
            << "browser processes: " << testing::processes_using(temp.folder)
            << ", profiles: " << testing::profiles_in(temp.folder);
        const std::string out = testing::read_bytes(out_file);
        EXPECT_EQ(out.find("创建了本地保存目录"), std::string::npos);
        // A stop, unlike a kill, is reported: the wait ends with the stop line.
        if (signal_number == SIGTERM) {
            EXPECT_NE(out.find("任务已被用户停止,正在写入的文件已删除\n"), std::string::npos)
                << out;
        }
    }
    ending = true;
}

// The browser sees the page as a person does: a desktop's window, scrolled
// through during the wait, so a picture an observer adds when its place
// comes into view, 3,000 px down, is requested and saved.
TEST_F(PreprocessCli, APictureLoadedWhenScrolledIntoViewIsSaved) {
    server.server().Get("/lazy/page.htm", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            "<!doctype html><html><body style=\"margin:0\">\n"
            "<div style=\"height:3000px\">top</div><div id=\"far\" style=\"height:40px\"></div>\n"
            "<div style=\"height:800px\"></div>\n<p id=\"width\"></p>\n<script>\n"
            "new IntersectionObserver((entries, observer) => {\n"
            "  for (const entry of entries) if (entry.isIntersecting) {\n"
            "    const img = document.createElement('img');\n"
            "    img.src = 'far-' + window.innerWidth + '.png';\n"
            "    entry.target.appendChild(img);\n"
            "    observer.disconnect();\n"
            "  }\n"
            "}).observe(document.getElementById('far'));\n"
            "</script></body></html>",
            "text/html");
    });
    server.server().Get("/lazy/far-1366.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("far picture", "image/png");
    });
    const auto result = cli("", "'" + server.url("/lazy/page.htm") + "' --preprocess");
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(testing::read_bytes(saved("lazy/far-1366.png")), "far picture") << result.out;
}

// A login wall that replaces its location at once: the program saves the
// page's own pictures (one in its source, one only its script asks for),
// not the other page's, and its log file says why it read the source.
TEST_F(PreprocessCli, APageThatLeavesAtOnceKeepsItsOwnPictures) {
    server.server().Get("/wall/page.htm", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(
            "<html><body><img src='own.gif'><script>new Image().src = 'comp' + "
            "'uted.gif'; location.replace('login.htm');</script></body></html>",
            "text/html");
    });
    server.server().Get("/wall/login.htm", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("<html><body><img src='theirs.gif'></body></html>", "text/html");
    });
    std::atomic<int> theirs_requested{0};
    server.server().Get("/wall/theirs.gif", [&](const httplib::Request&, httplib::Response& r) {
        ++theirs_requested;
        r.set_content("T", "image/gif");
    });
    for (const char* file : {"/wall/own.gif", "/wall/computed.gif"})
        server.server().Get(file, [file](const httplib::Request&, httplib::Response& r) {
            r.set_content(file, "image/gif");
        });

    const auto result = cli("", "'" + server.url("/wall/page.htm") + "' --preprocess");
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_GT(theirs_requested.load(), 0) << "the browser never reached the other page";
    const std::string reason = "目标网页在预处理时转到了另一个网页 " +
                               server.url("/wall/login.htm") + " ,本次按普通方式分析网页源代码";
    EXPECT_NE(index_of(lines_without_stamps(result.out), reason), std::string::npos) << result.out;
    const fs::path folder = saved("").parent_path().parent_path();
    EXPECT_NE(testing::read_bytes(folder / "软件日志.txt").find(gbk(reason)), std::string::npos);
    EXPECT_EQ(testing::read_bytes(saved("wall/own.gif")), "/wall/own.gif");
    EXPECT_EQ(testing::read_bytes(saved("wall/computed.gif")), "/wall/computed.gif");
    EXPECT_FALSE(fs::exists(saved("wall/theirs.gif"))) << result.out;
    EXPECT_FALSE(fs::exists(saved("wall/login.htm"))) << result.out;
}

}  // namespace
}  // namespace quorvane
