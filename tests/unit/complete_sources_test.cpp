// Complete capture's rewrite on small fixtures: the relative paths written
// and the rewrite of each reference form. The scanners have their own
// tests (complete_scan_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/local_copy.h"
#include "support/test_support.h"

namespace quorvane::collect {
namespace {

using testing::gbk;

// Each case is the referencing file, the target file, whether the reference comes from a module,
// and the expected text. For example, from c:\s_1\h\a\b\index.htm to c:\s_1\h\img\x.gif the
// deepest shared folder is h, so two "../" climb out of a\b before img/x.gif. Module references
// always carry "./" or "../", as "./b.js" shows, while a plain reference to the same folder has no
// prefix.
TEST(CompleteSources, RelativeReferencesFollowTheDisk) {
    testing::MappedDrives drives;
    const std::tuple<std::string, std::string, bool, std::string> cases[] = {
        {"c:\\s_1\\h\\index.htm", "c:\\s_1\\h\\img\\x.gif", false, "img/x.gif"},
        {"c:\\s_1\\h\\a\\b\\index.htm", "c:\\s_1\\h\\img\\x.gif", false, "../../img/x.gif"},
        {"c:\\s_1\\h\\css\\s.css", "c:\\s_1\\cdn.net\\f.woff", false, "../../cdn.net/f.woff"},
        {"c:\\s_1\\h\\js\\a.js", "c:\\s_1\\h\\js\\b.js", true, "./b.js"},
        {"c:\\s_1\\h\\js\\a.js", "c:\\s_1\\h\\b.js", true, "../b.js"},
        {"c:\\s_1\\h\\index.htm", "c:\\s_1\\h\\list.asp_id=5.htm", false, "list.asp_id=5.htm"},
        {"c:\\s_1\\h\\index.htm", "c:\\s_1\\h\\a b#1%.png", false, "a%20b%231%25.png"},
        {"c:\\s_1\\h\\index.htm", "c:\\s_1\\h\\x:y.png", false, "x%3Ay.png"},
        {"c:\\s_1\\h\\index.htm", gbk("c:\\s_1\\h\\图.png"), false, "%E5%9B%BE.png"},
        // From the folder a saved path really names ("a\..\b" is "b").
        {"c:\\s_1\\a\\..\\b\\x.css", "c:\\s_1\\c\\z.png", false, "../c/z.png"},
        {"c:\\s_1\\h\\.\\x.css", "c:\\s_1\\h\\y\\..\\z.png", false, "z.png"},
    };
    // Streaming the target path labels a failing case, because the loop itself gives no case name.
    for (const auto& [from, to, module, expected] : cases)
        EXPECT_EQ(relative_reference(from, to, module), expected) << to;
}

// Each test records already-saved files with saved() and then rewrites one page that is treated as
// served from /d/index.html and stored as d\index.html under folder.
class Rewrite : public ::testing::Test {
  protected:
    testing::MappedDrives drives;
    testing::RecordingHost host;
    job::SettingsStore settings;
    // Declared after host and settings because members are built in declaration order, and job is
    // built from those two.
    job::JobState job{host, settings};
    const std::string folder = "c:\\h_1\\127.0.0.1_8000\\";

    // Registers a downloaded file under the key address_key gives the address. The path is
    // relative to folder and may climb out with "..\" into another host's folder.
    void saved(const std::string& address, const std::string& path) {
        job.local_files[job::address_key(address)] = folder + path;
    }
    std::string rewrite_page(const std::string& page, std::size_t& replaced) {
        return rewrite_references(job, page,
                                  scan::page_references(page, "http://127.0.0.1:8000/d/index.html"),
                                  folder + "d\\index.html", replaced);
    }
};

TEST_F(Rewrite, EveryFormOfAReferenceToASavedFileBecomesRelative) {
    saved("http://127.0.0.1:8000/img/a.png", "img\\a.png");
    saved("http://127.0.0.1:8000/d/b.png", "d\\b.png");
    saved("http://127.0.0.1:8000/vendor/chart.js/Chart.min.js", "vendor\\Chart.min.js");
    saved("http://127.0.0.1:8000/icons.svg", "icons.svg");
    saved("http://other.org/lib/x.css", "..\\other.org\\lib\\x.css");
    // The queried address is saved under its own name with "@" for "?", so only "?v=4" maps to a
    // file and "?v=3" has no entry.
    saved("http://127.0.0.1:8000/img/a.png?v=4", "img\\a@v=4.png");
    const std::string page =
        "<img src=\"../img/a.png\"><img src='/img/a.png'><img src=http://127.0.0.1:8000/img/a.png>"
        "<img src=\"//127.0.0.1:8000/img/a.png?v=4\"><img src=\"/img/a.png?v=3\">"
        "<img srcset=\"b.png 1x, /img/a.png 2x\">"
        "<script src=\"/vendor/chart.js/Chart.min.js\"></script><svg><use "
        "href=\"/icons.svg#star\"/></svg>"
        "<link rel=stylesheet href=\"http://other.org/lib/x.css\">"
        "<div style=\"background:url(/img/a.png)\"></div><img src=\"/img/missing.png\">"
        "<a href=\"/img/a.png\">big</a>";
    std::size_t replaced = 0;
    EXPECT_EQ(rewrite_page(page, replaced),
              "<img src=\"../img/a.png\"><img src='../img/a.png'><img src=../img/a.png>"
              "<img src=\"../img/a@v=4.png\"><img src=\"/img/a.png?v=3\">"
              "<img srcset=\"b.png 1x, ../img/a.png 2x\">"
              "<script src=\"../vendor/Chart.min.js\"></script><svg><use "
              "href=\"../icons.svg#star\"/></svg>"
              "<link rel=stylesheet href=\"../../other.org/lib/x.css\">"
              "<div style=\"background:url(../img/a.png)\"></div><img src=\"/img/missing.png\">"
              "<a href=\"../img/a.png\">big</a>");
    // The first one was already right; the missing one and the query not
    // saved (another file on the server) stay.
    EXPECT_EQ(replaced, 9u);
}

// "&#38;" and "&#35;" are the HTML entities for "&" and "#". The image address is read as
// i.png?&x, which is saved as d\i.png. The link is read as f.html plus the fragment "#sec", and
// "f.html" already names d\f.html, so it stays and is not counted.
TEST_F(Rewrite, AFragmentIsTheOneABrowserReads) {
    saved("http://127.0.0.1:8000/d/i.png?&x", "d\\i.png");
    saved("http://127.0.0.1:8000/d/f.html", "d\\f.html");
    std::size_t replaced = 0;
    EXPECT_EQ(rewrite_page("<img src=\"i.png?&#38;x\"><a href=\"f.html&#35;sec\">", replaced),
              "<img src=\"i.png\"><a href=\"f.html&#35;sec\">");
    EXPECT_EQ(replaced, 1u);  // f.html#sec was already right
}

// With the base, "a.png" resolves to /assets/a.png, which is saved and becomes ../assets/a.png.
// "b.png" resolves to /assets/b.png, which has no saved file and is left as written.
TEST_F(Rewrite, BaseHrefIsEmptiedSoTheSavedPageIsItsOwnBase) {
    saved("http://127.0.0.1:8000/assets/a.png", "assets\\a.png");
    std::size_t replaced = 0;
    EXPECT_EQ(
        rewrite_page("<base href=\"/assets/\"><img src=\"a.png\"><img src=\"b.png\">", replaced),
        "<base href=\"\"><img src=\"../assets/a.png\"><img src=\"b.png\">");
}

// The saved GBK file name comes back as percent escapes while every other byte of the page,
// including the "\"-like and "|"-like trails, passes through unchanged.
TEST_F(Rewrite, GbkPageKeepsEveryOtherByte) {
    saved("http://127.0.0.1:8000/img/a.png", "img\\a.png");
    saved(gbk("http://127.0.0.1:8000/img/标志.png"), gbk("img\\标志.png"));
    // "乗" and "亅" end in the bytes of "\" and "|", right beside the references.
    const std::string page =
        gbk("<title>乗表亅|数据</title><img alt=\"亅\" src=\"/img/a.png\">"
            "<img src=\"/img/标志.png\"><p>中文段落</p>");
    std::size_t replaced = 0;
    EXPECT_EQ(rewrite_page(page, replaced),
              gbk("<title>乗表亅|数据</title><img alt=\"亅\" src=\"../img/a.png\">"
                  "<img src=\"../img/%E6%A0%87%E5%BF%97.png\"><p>中文段落</p>"));
    EXPECT_EQ(replaced, 2u);
}

}  // namespace
}  // namespace quorvane::collect
