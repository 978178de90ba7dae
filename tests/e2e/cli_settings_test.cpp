// The command line over the shared configuration file, URL history and
// replace tool: settings shown, a download saved under the stored custom
// folder and remembered, then the replace tool run on the saved page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::gbk;

// Runs quorvane-cli through the shell with colour turned off. The arguments are pasted in
// unquoted, so each caller wraps paths and patterns in single quotes itself.
testing::CommandResult cli(const std::string& args) {
    return testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " + args);
}

// The settings come from the GBK configuration file on drives.d(). The download then lands under
// the stored folder, is remembered once in the URL history, and the replace tool edits the saved
// page in place.
TEST(CliWithSettings, StoredFolderHistoryAndReplaceWorkTogether) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.server().Get("/index.html", [](const httplib::Request&, httplib::Response& response) {
        // The page uses \r\n line ends, and they are compared byte for byte after the download and
        // after each replace.
        response.set_content("<h1>Old Title</h1>\r\n<p>old text</p>\r\n", "text/html");
    });
    // The desktop program's configuration file, GBK, as it writes it.
    testing::write_bytes(drives.d() / "Brelloc" / "Brellocsoft.p",
                         gbk("[Quorvane]\r\n记忆输入过的网址=真\r\n指定下载后的存放目录=真\r\n"
                             "用户设置的存放目录=d:\\my saves\\pages\r\n下载后支持本地查看=假\r\n"
                             "完整保存浏览器加载的素材=真\r\n"));

    // Runs before any download, so the output reflects only the configuration file written just
    // above.
    const auto settings = cli("settings");
    ASSERT_EQ(settings.exit_code, 0) << settings.err;
    EXPECT_NE(settings.out.find("configuration file: " +
                                (drives.d() / "Brelloc" / "Brellocsoft.p").string() + "\n"),
              std::string::npos)
        << settings.out;
    // The stored folder is shown as written, with a drive letter and backslashes. The download
    // below still lands under drives.d(), so the d: drive resolves to that folder.
    EXPECT_NE(settings.out.find("save_root: d:\\my saves\\pages"), std::string::npos);
    EXPECT_NE(settings.out.find("local_view: false\n"), std::string::npos);
    EXPECT_NE(settings.out.find("complete: true\n"), std::string::npos);
    EXPECT_NE(settings.out.find("remember_addresses: true\n"), std::string::npos);

    const std::string address = server.url("/index.html");
    const auto download = cli(address);
    ASSERT_EQ(download.exit_code, 0) << download.err;
    const fs::path page = drives.d() / "my saves" / "pages" /
                          ("1_" + std::to_string(server.port()) + "_1") /
                          ("127.0.0.1_" + std::to_string(server.port())) / "index.html";
    ASSERT_TRUE(fs::exists(page)) << download.out;
    // The history holds the address followed by \r\n, one line after the first download.
    EXPECT_EQ(testing::read_bytes(drives.d() / "Brelloc" / "Quorvane" / "网址保存文件.txt"),
              address + "\r\n");
    // The notice file marks the data folder.
    EXPECT_EQ(testing::read_bytes(drives.d() / "Brelloc" / "用户注意.txt"),
              gbk("本目录为数据保存目录,用户请勿手动修改或删除本目录下任何文件,"
                  "以免相应的软件运行出错\r\n"));

    // A second download of the same address (other case) is not remembered again.
    ASSERT_EQ(cli("HTTP://127.0.0.1:" + std::to_string(server.port()) + "/INDEX.html").exit_code,
              0);
    // Still one line after the second download: an address that differs only in letter case, in
    // both scheme and path, is not added again.
    EXPECT_EQ(testing::read_bytes(drives.d() / "Brelloc" / "Quorvane" / "网址保存文件.txt"),
              address + "\r\n");

    // The pattern matched "<h1>Old Title" although it says "old", so matching ignores case. With
    // $1 = h1 and $2 = Title, the result is "<h1>New (Title)", where \( and \) give literal
    // brackets. "<p>old text" is left alone because no <h1> comes before it.
    const auto replace =
        cli("replace '" + page.string() + "' '<(h1)>old (\\w+)' '<$1>New \\($2\\)' --backup");
    ASSERT_EQ(replace.exit_code, 0) << replace.err;
    EXPECT_NE(replace.out.find("replaced 1 match"), std::string::npos) << replace.out;
    EXPECT_EQ(testing::read_bytes(page), "<h1>New (Title)</h1>\r\n<p>old text</p>\r\n");
    // --backup keeps the content from before the replace in the page path plus ".bak".
    EXPECT_EQ(testing::read_bytes(page.string() + ".bak"),
              "<h1>Old Title</h1>\r\n<p>old text</p>\r\n");

    // The unbalanced "old(" is refused with exit status 1, and the page keeps its previous content
    // unchanged.
    const auto bad = cli("replace '" + page.string() + "' 'old(' 'x'");
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find("does not compile"), std::string::npos) << bad.err;
    EXPECT_EQ(testing::read_bytes(page), "<h1>New (Title)</h1>\r\n<p>old text</p>\r\n");
    // A wrong argument count exits with 2, a usage error, whereas a failed run exits with 1.
    EXPECT_EQ(cli("replace only-two args").exit_code, 2);

    // A saved UTF-8 page: the Chinese pattern typed in the terminal matches.
    testing::write_bytes(page, "<h1>中文</h1>\r\n");
    // The page now holds UTF-8 bytes, and the pattern arrives from the shell as UTF-8 too, so the
    // match needs no conversion.
    const auto chinese = cli("replace '" + page.string() + "' 中文 英文");
    ASSERT_EQ(chinese.exit_code, 0) << chinese.err;
    EXPECT_NE(chinese.out.find("replaced 1 match"), std::string::npos) << chinese.out;
    EXPECT_EQ(testing::read_bytes(page), "<h1>英文</h1>\r\n");
}

// --no-local-view and --save-root take effect for this run only and are never written back to the
// settings.
TEST(CliWithSettings, OptionsOverrideForOneRunOnly) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.server().Get("/p.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<img src=\"/x.gif\">\n", "text/html");
    });
    server.server().Get("/x.gif", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("GIF89a", "image/gif");
    });
    fs::create_directories(drives.temp().path() / "elsewhere");
    const auto result = cli(server.url("/p.html") + " --no-local-view --save-root '" +
                            (drives.temp().path() / "elsewhere").string() + "'");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const fs::path page = drives.temp().path() / "elsewhere" /
                          ("1_" + std::to_string(server.port()) + "_1") /
                          ("127.0.0.1_" + std::to_string(server.port())) / "p.html";
    // With local view off, the absolute link /x.gif is kept as served, while the lone \n comes
    // back as \r\n.
    EXPECT_EQ(testing::read_bytes(page), "<img src=\"/x.gif\">\r\n");
    // Nothing was stored: the next `settings` shows the defaults.
    const auto settings = cli("settings");
    // No configuration file exists in this test, so these are the program's defaults.
    EXPECT_NE(settings.out.find("local_view: true\n"), std::string::npos);
    EXPECT_NE(settings.out.find("complete: false\n"), std::string::npos);
    EXPECT_NE(settings.out.find("save_root: c:\\ "), std::string::npos);
}

TEST(CliWithSettings, FastModeFromTheStoredSwitchOrForOneRun) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.server().Get("/p.html", [](const httplib::Request&, httplib::Response& response) {
        // c.gif is named only inside s.css. b.gif is named by both the page and the stylesheet,
        // and a.gif appears twice with different queries.
        response.set_content(
            "<img src=\"a.gif\"><img src=\"a.gif?v=2\"><link href=\"s.css\">"
            "<img src=\"b.gif\">\n",
            "text/html");
    });
    server.server().Get("/s.css", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("a { background: url(b.gif) } b { background: url(c.gif) }",
                             "text/css");
    });
    // Each picture takes a moment, so that transfers at once overlap at
    // the server: the most it saw in flight tells whether the run was fast.
    std::atomic<int> in_flight{0};
    std::atomic<int> most_in_flight{0};
    // The pattern matches single-letter names such as a, b and c; matches[1] holds that letter,
    // and the letter is echoed in the body.
    server.server().Get(R"(/(\w)\.gif)",
                        [&](const httplib::Request& request, httplib::Response& response) {
                            const int now = ++in_flight;
                            // Raises most_in_flight to now unless another thread has already
                            // stored a larger value. A failed compare_exchange_weak reloads
                            // `most`, so the loop ends once now is no longer greater.
                            for (int most = most_in_flight;
                                 now > most && !most_in_flight.compare_exchange_weak(most, now);) {
                            }
                            // Holding each response for 200 ms makes transfers that run at the
                            // same time overlap at the server.
                            std::this_thread::sleep_for(std::chrono::milliseconds(200));
                            --in_flight;
                            response.set_content("gif " + request.matches[1].str(), "image/gif");
                        });
    // Resets the peak before each run and returns the command's result together with the peak the
    // server saw during that run.
    auto overlapped = [&](const std::string& args) {
        most_in_flight = 0;
        auto result = cli(args);
        return std::pair{result, most_in_flight.load()};
    };

    EXPECT_NE(cli("settings").out.find("fast_mode: false (1 transfer at a time)\n"),
              std::string::npos);
    // A configuration file holding only the fast-mode key turns it on, and settings then reports 8
    // transfers at once.
    testing::write_bytes(drives.d() / "Brelloc" / "Brellocsoft.p",
                         gbk("[Quorvane]\r\n快速模式_并行下载素材=真\r\n"));
    EXPECT_NE(cli("settings").out.find("fast_mode: true (8 transfers at once)\n"),
              std::string::npos);

    // The stored switch, then one run at a time and one with 3 transfers:
    // the same output apart from the time stamps and the folder number.
    const auto [stored, stored_most] = overlapped(server.url("/p.html"));
    const auto [one, one_most] = overlapped(server.url("/p.html") + " --parallel 1");
    const auto [three, three_most] = overlapped(server.url("/p.html") + " --parallel 3");
    EXPECT_GT(stored_most, 1) << "the stored switch did not make transfers overlap";
    // With --parallel 1 the server never sees two transfers in flight at the same time.
    EXPECT_EQ(one_most, 1);
    EXPECT_GT(three_most, 1) << "--parallel 3 did not make transfers overlap";
    ASSERT_EQ(stored.exit_code, 0) << stored.err;
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_EQ(three.exit_code, 0) << three.err;
    // Each run makes a new job folder: the stored run gets _1, --parallel 1 gets _2 and --parallel
    // 3 gets _3. So "1_8080_2/..." becomes "1_8080_N/...", and stamps are dropped so that the logs
    // compare line for line.
    auto comparable = [](const std::string& out, const std::string& folder_number) {
        std::string lines;
        for (std::string line : testing::lines_without_stamps(out)) {
            for (std::size_t at = line.find(folder_number); at != std::string::npos;
                 at = line.find(folder_number, at + 1))
                line.replace(at, folder_number.size(), "_N/");
            lines += line + "\n";
        }
        return lines;
    };
    // Equal text shows that overlapping transfers still log in the same order as transfers made
    // one at a time.
    EXPECT_EQ(comparable(stored.out, "_1/"), comparable(one.out, "_2/"));
    EXPECT_EQ(comparable(three.out, "_3/"), comparable(one.out, "_2/"));
    // c.gif appears only if the stylesheet was fetched and its url() references were followed.
    EXPECT_NE(one.out.find("c.gif"), std::string::npos);

    // "0" and "33" fall outside 1 to 32, "x" is not a number, and "-1" is negative. Each is
    // refused before any download with exit status 2 and the same message.
    for (const char* bad : {"0", "33", "x", "-1"}) {
        const auto refused = cli(server.url("/p.html") + " --parallel " + bad);
        EXPECT_EQ(refused.exit_code, 2) << bad;
        EXPECT_NE(refused.err.find("--parallel takes a number from 1 to 32"), std::string::npos);
    }
}

}  // namespace
}  // namespace quorvane
