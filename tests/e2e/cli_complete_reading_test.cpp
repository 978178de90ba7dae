// quorvane-cli --complete on pages written as real sites write them, served
// on 127.0.0.1: a UTF-8 page that declares its charset after a long
// comment, character references in href, src and style, a Windows
// backslash path, a module script with decoy imports in comments and
// strings, and an inline script holding imports after long runs of blanks.
// Complete capture asks for what a browser asks for, and nothing else; its
// rewrite reads each file in the charset decided when it was fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

std::string late_utf8_page() {
    std::string blanks_script = "<script type=module>\n";
    for (int i = 0; i < 20; ++i)
        blanks_script += "import" + std::string(2000, ' ') + "'./b" + std::to_string(i) + ".js';\n";
    blanks_script += "</script>\n";
    return "<!-- " + std::string(2000, '-') +
           " -->\n"
           "<html><head><meta charset=\"utf-8\"><title>页面</title>\n"
           "<link rel=\"stylesheet\" href=\"style.css?ver=5.1&#038;x=1\">\n"
           "</head><body>\n"
           "<div style=\"background:url(&quot;bg.png&quot;)\">卡片</div>\n"
           "<img src=\"images\\logo.gif\">\n"
           "<img src=\"图片/raw.png\"><img src=\"&#22270;&#29255;/ref.png\">\n"
           "<script type=\"module\">\n"
           "// import './decoy-comment.js'\n"
           "const s = \"import './decoy-string.js'\";\n"
           "const t = `import './decoy-template.js'`;\n"
           "import/* c */ './real.js';\n"
           "</script>\n" +
           blanks_script + "</body></html>\n";
}

TEST(CliCompleteReading, AsksForWhatABrowserAsksFor) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    const std::string page = late_utf8_page();
    server.server().Get(".*", [page](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/d/index.html") return response.set_content(page, "text/html");
        response.set_content("bytes of " + request.path, "application/octet-stream");
    });
    const auto result = testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " +
                                             server.url("/d/index.html") + " --complete");
    ASSERT_EQ(result.exit_code, 0) << result.err;

    // (Complete capture sends the query as decoded, and reads style sheets
    // and scripts again for their references.)
    for (const char* target : {"/d/style.css?ver=5.1&x=1", "/d/bg.png", "/d/images/logo.gif",
                               "/d/real.js", "/d/%E5%9B%BE%E7%89%87/raw.png",
                               "/d/%E5%9B%BE%E7%89%87/ref.png", "/d/b0.js", "/d/b19.js"})
        EXPECT_GE(server.request_count(target), 1) << target;
    for (const auto& target : server.requests()) {
        EXPECT_EQ(target.find("decoy"), std::string::npos) << target;
        EXPECT_EQ(target.find("038"), std::string::npos) << target;
        EXPECT_EQ(target.find("&quot"), std::string::npos) << target;
        EXPECT_EQ(target.find("%5C"), std::string::npos) << target;
    }
    const fs::path site = drives.c() / ("1_" + std::to_string(server.port()) + "_1") /
                          ("127.0.0.1_" + std::to_string(server.port()));
    EXPECT_EQ(testing::read_bytes(site / "d/bg.png"), "bytes of /d/bg.png");
    EXPECT_EQ(testing::read_bytes(site / "d/图片/raw.png"), "bytes of /d/图片/raw.png");
    // The copy points at them; the decoys stay as written.
    const std::string saved = testing::read_bytes(site / "d/index.html");
    EXPECT_NE(saved.find("url(&quot;bg.png&quot;)"), std::string::npos);
    EXPECT_NE(saved.find("src=\"%E5%9B%BE%E7%89%87/ref.png\""), std::string::npos);
    EXPECT_NE(saved.find("src=\"images/logo.gif\""), std::string::npos);
    EXPECT_NE(saved.find("const s = \"import './decoy-string.js'\";"), std::string::npos);
}

// A style sheet and a module script in GBK under a UTF-8 page, whose
// charset only their Content-Type headers give, each naming a file by a
// GBK character whose second byte is a backslash ("誠" is D5 5C): the
// rewrite of the saved copy reads them in the charset decided when they
// were fetched, so it finds those names and points them at the saved
// files. Read in the page's charset instead, the backslash would escape the
// "." after it, the name would be another, and the reference would stay
// as written (GBK bytes a UTF-8 page's copy cannot find).
TEST(CliCompleteReading, RewritesInTheCharsetTheHeaderGave) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    const std::string page =
        "<html><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" href=\"style.css\">"
        "</head><body><script type=\"module\" src=\"main.js\"></script></body></html>\n";
    const std::string sheet = testing::gbk("a{background:url(图片/誠.png)}\n");
    const std::string script = testing::gbk("import './脚本/誠.js';\n");
    server.server().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/d/index.html") return response.set_content(page, "text/html");
        if (request.path == "/d/style.css")
            return response.set_content(sheet, "text/css; charset=gbk");
        if (request.path == "/d/main.js")
            return response.set_content(script, "text/javascript; charset=gbk");
        response.set_content("bytes of " + request.path, "application/octet-stream");
    });
    const auto result = testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " +
                                             server.url("/d/index.html") + " --complete");
    ASSERT_EQ(result.exit_code, 0) << result.err;

    const fs::path site = drives.c() / ("1_" + std::to_string(server.port()) + "_1") /
                          ("127.0.0.1_" + std::to_string(server.port()));
    EXPECT_EQ(testing::read_bytes(site / "d/图片/誠.png"), "bytes of /d/图片/誠.png");
    EXPECT_EQ(testing::read_bytes(site / "d/脚本/誠.js"), "bytes of /d/脚本/誠.js");
    EXPECT_EQ(testing::read_bytes(site / "d/style.css"),
              "a{background:url(%E5%9B%BE%E7%89%87/%E8%AA%A0.png)}\n");
    EXPECT_EQ(testing::read_bytes(site / "d/main.js"),
              "import './%E8%84%9A%E6%9C%AC/%E8%AA%A0.js';\n");
}

}  // namespace
}  // namespace quorvane
