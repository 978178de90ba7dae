// The address rules, as tables of input => output. Their exact results,
// odd ones included, fix the folder layout a job produces. The GBK rows use
// characters whose trail byte is an ASCII letter or a backslash:
//   説 = D5 68 ('h')   誋 = D5 48 ('H')   誂 = D5 41 ('A')   誠 = D5 5C ('\')
// A byte-wise search would find "http://" or a backslash run inside them.
#include "job/url_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "text/gbk_text.h"

namespace quorvane::job {
namespace {

using testing::gbk;

// Characters with a telling trail byte, as GBK text.
const std::string kTrailLowerH = gbk("説");
const std::string kTrailUpperH = gbk("誋");
const std::string kTrailUpperA = gbk("誂");
const std::string kTrailBackslash = gbk("誠");

TEST(UrlModel, GbkCharactersHaveTheTrailBytesTheseTablesRelyOn) {
    EXPECT_EQ(kTrailLowerH, "\xD5h");
    EXPECT_EQ(kTrailUpperH, "\xD5H");
    EXPECT_EQ(kTrailUpperA, "\xD5\x41");
    EXPECT_EQ(kTrailBackslash, "\xD5\\");
}

// An operation over one text: input => expected result, row by row.
template <typename Result>
using Table = std::vector<std::pair<std::string, Result>>;

template <typename Result>
void expect_each(Result (*operation)(std::string_view), const Table<Result>& cases) {
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(operation(input), expected);
    }
}

// An operation that normalises its address in place: the result and the
// address it leaves behind.
template <typename Result>
struct InOutCase {
    std::string address;
    Result result;
    std::string address_after;
};

template <typename Result>
void expect_in_out(Result (*operation)(std::string&), const std::vector<InOutCase<Result>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::string address = c.address;
        EXPECT_EQ(operation(address), c.result);
        EXPECT_EQ(address, c.address_after);
    }
}

struct SegmentsCase {
    std::string address;
    std::vector<std::string> segments;
};

TEST(UrlModel, UrlSegmentsSplitAtSlashesOutsideSchemePrefixes) {
    const std::vector<SegmentsCase> cases = {
        {"http://news.example.com/dir/page.html", {"http://news.example.com", "dir", "page.html"}},
        {"http://a.com/x//y.htm", {"http://a.com", "x", "", "y.htm"}},
        {"http://a.com/x/", {"http://a.com", "x"}},
        {"/a/b", {"", "a", "b"}},
        {"a//", {"a", ""}},
        {"a.com", {"a.com"}},
        {"http://", {"http://"}},
        {"", {}},
        // A prefix anywhere, in any case, keeps its slashes.
        {"HTTPS://a.com/go?u=Http://b.com/c", {"HTTPS://a.com", "go?u=Http://b.com", "c"}},
        // "ttp://" after a character whose trail byte is 'h' is no prefix.
        {"http://a.com/" + kTrailLowerH + "ttp://b/c",
         {"http://a.com", kTrailLowerH + "ttp:", "", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(url_segments(c.address), c.segments);
    }
}

TEST(UrlModel, JoinSegmentsSkipsEmptyOnesAndLowersSchemePrefixes) {
    struct Case {
        std::vector<std::string> segments;
        std::size_t count;
        std::string joined;
    };
    const std::vector<Case> cases = {
        {{"HTTP://a.com", "", "x", "y"}, 3, "http://a.com/x/"},
        {{"HtTpS://a.com", "go?u=HTTP://b"}, 2, "https://a.com/go?u=http://b/"},
        {{"a", "b"}, 5, "a/b/"},
        {{"a"}, 0, ""},
        {{}, 2, ""},
        // Lower-casing "HTTP://" byte-wise would turn the trail 'H' into 'h',
        // a different character.
        {{"http://a.com", kTrailUpperH + "TTP://b"},
         2,
         "http://a.com/" + kTrailUpperH + "TTP://b/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(join_segments(c.segments, c.count), c.joined);
    }
}

TEST(UrlModel, NormalizeUrlAddsHttpUnlessAnHttpPrefixIsThere) {
    const Table<std::string> cases = {
        {"news.example.com", "http://news.example.com"},
        {"HTTPS://news.example.com/", "HTTPS://news.example.com/"},
        {"Http://a.com", "Http://a.com"},
        {"ftp://example.com/a", "http://ftp://example.com/a"},
        {"https:/a.com", "http://https:/a.com"},
        {" a.com ", "http:// a.com "},
        {"", "http://"},
    };
    expect_each(normalize_url, cases);
}

TEST(UrlModel, BaseUrlStopsAtTheFirstDottedSegmentAfterTheHost) {
    const std::vector<InOutCase<std::string>> cases = {
        {"http://news.example.com/dir/sub/page.html", "http://news.example.com/dir/sub/",
         "http://news.example.com/dir/sub/page.html"},
        {"http://news.example.com", "http://news.example.com/", "http://news.example.com"},
        {"http://news.example.com/dir/page", "http://news.example.com/dir/page/",
         "http://news.example.com/dir/page"},
        {"http://news.example.com/2.0/x/", "http://news.example.com/",
         "http://news.example.com/2.0/x/"},
        {"HTTP://News.example.com/x/", "http://News.example.com/x/", "HTTP://News.example.com/x/"},
        {"https://news.example.com/a/b.css", "https://news.example.com/a/",
         "https://news.example.com/a/b.css"},
        {"http://example.com/x/./img/a.png", "http://example.com/x/",
         "http://example.com/x/./img/a.png"},
        {"news.example.com/a/b.htm", "http://news.example.com/a/",
         "http://news.example.com/a/b.htm"},
        {"http://a.com/x//y/p.htm", "http://a.com/x/y/", "http://a.com/x//y/p.htm"},
        // A query without "." is a folder; a prefix inside it is lowered.
        {"http://a.com/list?id=5", "http://a.com/list?id=5/", "http://a.com/list?id=5"},
        {"http://a.com/go?u=HTTP://b/c.htm", "http://a.com/go?u=http://b/",
         "http://a.com/go?u=HTTP://b/c.htm"},
        {gbk("http://a.com/新闻/图片.gif"), gbk("http://a.com/新闻/"),
         gbk("http://a.com/新闻/图片.gif")},
        // The trail 'H' starts no prefix: the slashes split, nothing is lowered.
        {"http://a.com/" + kTrailUpperH + "TTP://b/c.htm",
         "http://a.com/" + kTrailUpperH + "TTP:/b/",
         "http://a.com/" + kTrailUpperH + "TTP://b/c.htm"},
    };
    expect_in_out(base_url, cases);
}

TEST(UrlModel, RootUrlKeepsSchemeAndHost) {
    struct Case {
        std::string address;
        bool without_slash;
        std::string root;
    };
    const std::vector<Case> cases = {
        {"http://news.example.com/x/y.html", false, "http://news.example.com/"},
        {"http://news.example.com/x/y.html", true, "http://news.example.com"},
        {"http://example.com:8080/x", false, "http://example.com:8080/"},
        {"HTTP://A.com/x", false, "HTTP://A.com/"},
        {"ftp://example.com/a", false, "ftp://example.com/"},
        {"news.example.com/a/b.htm", false, "news.example.com/"},
        {"a.com", true, "a.com"},
        {"http:///x", false, "http:///"},
        // Nothing after the scheme: the address as it is.
        {"http://", false, "http://"},
        {"http://", true, "http://"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + (c.without_slash ? " without slash" : ""));
        EXPECT_EQ(root_url(c.address, c.without_slash), c.root);
    }
}

TEST(UrlModel, IsFolderAddressWhenNoSegmentAfterTheHostHoldsADot) {
    const std::vector<InOutCase<bool>> cases = {
        {"http://example.com/news/", true, "http://example.com/news/"},
        {"example.com", true, "http://example.com"},
        {"http://a.com/?p=1", true, "http://a.com/?p=1"},
        {"http://a.com/a.htm", false, "http://a.com/a.htm"},
        {"http://a.com/v1.2/x/", false, "http://a.com/v1.2/x/"},
    };
    expect_in_out(is_folder_address, cases);
}

TEST(UrlModel, FileSegmentIsTheLastSegmentOfAFileAddress) {
    const std::vector<InOutCase<std::string>> cases = {
        {"http://a.com/x/b.gif", "b.gif", "http://a.com/x/b.gif"},
        {"a.com/b.gif", "b.gif", "http://a.com/b.gif"},
        {"http://a.com/x/", "", "http://a.com/x/"},
        {"http://a.com/v1.2/x", "x", "http://a.com/v1.2/x"},
        {"http://a.com/b.htm//", "", "http://a.com/b.htm//"},
    };
    expect_in_out(file_segment, cases);
}

TEST(UrlModel, PageFileNameTurnsQueriesIntoHtmNames) {
    const std::vector<InOutCase<std::string>> cases = {
        {"http://example.com/", "index.htm", "http://example.com/"},
        {"http://example.com/news/", "index.htm", "http://example.com/news/"},
        {"http://example.com/?p=1", "index.htm", "http://example.com/?p=1"},
        {"news.example.com.cn", "index.htm", "http://news.example.com.cn"},
        {"http://example.com/news/list.asp?id=5", "list.asp_id=5.htm",
         "http://example.com/news/list.asp?id=5"},
        {"http://example.com/a.asp?x=1?y=2", "a.asp_x=1_y=2.htm",
         "http://example.com/a.asp?x=1?y=2"},
        {"http://example.com/a.htm#top", "a.htm#top", "http://example.com/a.htm#top"},
        {"http://example.com/list?x=1.5", "list_x=1.5.htm", "http://example.com/list?x=1.5"},
        {"http://localhost:8080/a/b.html", "b.html", "http://localhost:8080/a/b.html"},
        // Empty: the caller falls back to "index.htm".
        {"http://example.com/a.htm//", "", "http://example.com/a.htm//"},
    };
    expect_in_out(page_file_name, cases);
}

TEST(UrlModel, SiteNameDropsCountrySuffixesOnceEachInOrder) {
    const Table<std::string> cases = {
        {"news.example.com.cn", "example"},
        {"https://example.com/a/", "example"},
        {"HTTPS://example.com/a/", "example"},
        {"example.org.cn", "example"},
        {"example.net", "example"},
        {"example.com.net", "example"},
        {"news.example.co.uk", "uk"},
        {"example.cn.com", "cn"},
        {"example.net.com", "net"},
        {"192.168.1.5", "5"},
        {"localhost:8080", "localhost:8080"},
        {"http://localhost:8080/a/b.html", "localhost:8080"},
        {"NEWS.EXAMPLE.COM", "COM"},
        // No part left: no site name, and no crash.
        {"com", ""},
        {"com.cn", ""},
        {"http://com.cn/a.htm", ""},
        {"http://.com", ""},
        {"http://", ""},
        {"http:///x.htm", ""},
        {"", ""},
    };
    expect_each(site_name, cases);
}

TEST(UrlModel, SaveFolderNameMakesTheSiteNameAFolderName) {
    const Table<std::string> cases = {
        {"http://news.example.com.cn/", "example"},
        {"http://localhost:8080/a/b.html", "localhost:8080"},
        {"http://a\\b.com/", "a_b"},
        {"com.cn", ""},
    };
    expect_each(save_folder_name, cases);
}

TEST(UrlModel, IsHostOnlyWhenExactlyOneSegmentIsNotEmpty) {
    const Table<bool> cases = {
        {"http://example.com", true},
        {"http://example.com/", true},
        {"example.com", true},
        {"//a.com//", true},
        {"http://example.com/x/", false},
        {"/", false},
        {"", false},
    };
    expect_each(is_host_only, cases);
}

TEST(UrlModel, ParentUrlDropsLevelsButNeverTheHost) {
    struct Case {
        std::string folder;
        int levels;
        std::string parent;
    };
    const std::vector<Case> cases = {
        {"http://a.com/x/y/", 1, "http://a.com/x/"},
        {"http://a.com/x/y/", 2, "http://a.com/"},
        {"http://a.com/x/y/", 5, "http://a.com/"},
        {"http://a.com/x/", 0, "http://a.com/x/"},
        {"HTTP://a.com/x/y/", 1, "http://a.com/x/"},
        // Empty segments count as levels.
        {"http://a.com/x//y/", 1, "http://a.com/x/"},
        {"http://a.com/x//y/", 2, "http://a.com/x/"},
        // A host-only address is returned as it is.
        {"http://a.com", 3, "http://a.com"},
        {"http://a.com/", 1, "http://a.com/"},
        {"http://a.com/x/", -1, "http://a.com/x/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " up " + std::to_string(c.levels));
        EXPECT_EQ(parent_url(c.folder, c.levels), c.parent);
    }
}

TEST(UrlModel, ResolveLinkAgainstAPageInASubfolder) {
    const std::string page = "http://example.com/x/y/page.html";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"img/a.png", "http://example.com/x/y/img/a.png"},
        {"/img/a.png", "http://example.com/img/a.png"},
        {"../img/a.png", "http://example.com/x/img/a.png"},
        {"../../img/a.png", "http://example.com/img/a.png"},
        {"../../../img/a.png", "http://example.com/img/a.png"},
        {"../", "http://example.com/x/"},
        // Every "../" counts, wherever it stands, and is removed.
        {"../a/../b.png", "http://example.com/a/b.png"},
        {"'img/a.png'", "http://example.com/x/y/img/a.png"},
        {"\"img/a.png\"", "http://example.com/x/y/img/a.png"},
        {"http://cdn.example.net/a.js", "http://cdn.example.net/a.js"},
        {"ftp://example.net/a.zip", "ftp://example.net/a.zip"},
        // "//host" is another host with the page's scheme, and a leading
        // "./" (once or more) the page's own folder; an inner one stays.
        {"//cdn.example.net/a.js", "http://cdn.example.net/a.js"},
        {"'//127.0.0.1:81/p.png'", "http://127.0.0.1:81/p.png"},
        {"./a.png", "http://example.com/x/y/a.png"},
        {"././icons/a.png", "http://example.com/x/y/icons/a.png"},
        {"./../a.png", "http://example.com/x/a.png"},
        {"\"./_app/x.css\"", "http://example.com/x/y/_app/x.css"},
        {"a/./b.png", "http://example.com/x/y/a/./b.png"},
        {"javascript:void(0)", "http://example.com/x/y/javascript:void(0)"},
        {"/", "http://example.com/"},
        {"", "http://example.com/x/y/"},
        {gbk("图片/新.gif"), gbk("http://example.com/x/y/图片/新.gif")},
    };
    for (const auto& [link_text, resolved] : cases) {
        SCOPED_TRACE(link_text);
        std::string page_url = page;
        std::string link = link_text;
        EXPECT_EQ(resolve_link(page_url, link), resolved);
    }
}

TEST(UrlModel, ResolveLinkAgainstOtherPages) {
    struct Case {
        std::string page;
        std::string link;
        std::string resolved;
    };
    const std::vector<Case> cases = {
        {"http://example.com/", "../a.png", "http://example.com/a.png"},
        {"http://example.com/index.htm", "../../a.png", "http://example.com/a.png"},
        {"https://example.com/x/y/p.htm", "../a.png", "https://example.com/x/a.png"},
        {"http://example.com:8080/x/p.htm", "/a.png", "http://example.com:8080/a.png"},
        {"HTTP://Example.com/x/p.htm", "a.png", "http://Example.com/x/a.png"},
        {"http://example.com/x/list?id=5", "a.png", "http://example.com/x/list?id=5/a.png"},
        {"https://example.com/x/p.htm", "//cdn.example.net/a.js", "https://cdn.example.net/a.js"},
        {"HTTPS://example.com/", "//cdn.example.net/a.js", "https://cdn.example.net/a.js"},
        {"http://example.com/x/", ".//a.png", "http://example.com/a.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page + " + " + c.link);
        std::string page_url = c.page;
        std::string link = c.link;
        EXPECT_EQ(resolve_link(page_url, link), c.resolved);
    }
}

TEST(UrlModel, ResolveLinkLeavesBothTextsUnquotedAndThePageNormalised) {
    std::string page_url = "'example.com/x/page.html'";
    std::string link = "\"a.png\"";
    EXPECT_EQ(resolve_link(page_url, link), "http://example.com/x/a.png");
    EXPECT_EQ(page_url, "http://example.com/x/page.html");
    EXPECT_EQ(link, "a.png");

    std::string absolute_page = "\"http://example.com/\"";
    std::string absolute_link = "'http://cdn.example.net/a.js'";
    EXPECT_EQ(resolve_link(absolute_page, absolute_link), "http://cdn.example.net/a.js");
    EXPECT_EQ(absolute_page, "http://example.com/");
    EXPECT_EQ(absolute_link, "http://cdn.example.net/a.js");
}

TEST(UrlModel, MirrorFolderMakesHostAndFoldersLocalLevels) {
    struct Case {
        std::string address;
        std::string save_folder;
        std::string folder;
        std::string address_after;
    };
    const std::vector<Case> cases = {
        {"http://news.example.com/img/logo.gif", "c:\\example_1\\",
         "c:\\example_1\\news.example.com\\img\\", "http://news.example.com/img/logo.gif"},
        {"http://example.com:8080/a/b.html", "c:\\example_1\\",
         "c:\\example_1\\example.com_8080\\a\\", "http://example.com:8080/a/b.html"},
        {"news.example.com.cn", "c:\\example_1\\", "c:\\example_1\\news.example.com.cn\\",
         "http://news.example.com.cn"},
        {"HTTPS://Example.com/x//y/", "c:\\example_1\\", "c:\\example_1\\Example.com\\x\\y\\",
         "HTTPS://Example.com/x//y/"},
        {"http://example.com/a/b.gif", "c:\\example_1\\\\", "c:\\example_1\\example.com\\a\\",
         "http://example.com/a/b.gif"},
        {gbk("http://a.com/新闻/图片.gif"), "c:\\e_1\\", gbk("c:\\e_1\\a.com\\新闻\\"),
         gbk("http://a.com/新闻/图片.gif")},
        // A folder whose last character ends in a backslash byte keeps the
        // separator after it, and the next level stays a level of its own.
        {"http://a.com/" + kTrailBackslash + "/img/x.gif", "c:\\e_1\\",
         "c:\\e_1\\a.com\\" + kTrailBackslash + "\\img\\",
         "http://a.com/" + kTrailBackslash + "/img/x.gif"},
        {"http://a.com/" + kTrailUpperH + "TTP://b/c.htm", "c:\\e_1\\",
         "c:\\e_1\\a.com\\" + kTrailUpperH + "TTP_\\b\\",
         "http://a.com/" + kTrailUpperH + "TTP://b/c.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::string address = c.address;
        EXPECT_EQ(mirror_folder(address, c.save_folder), c.folder);
        EXPECT_EQ(address, c.address_after);
    }
}

// Every folder kept: dotted ones are folders too, so one name in two
// folders is two files; "." and ".." are resolved below the host.
TEST(UrlModel, MirrorFolderWithEveryFolderKeepsDottedOnes) {
    const Table<std::string> cases = {
        {"http://a.com/v1.2/x.png", "c:\\s\\a.com\\v1.2\\"},
        {"http://a.com/v1.3/x.png", "c:\\s\\a.com\\v1.3\\"},
        {"http://a.com:8080/lib/chart.js/Chart.min.js", "c:\\s\\a.com_8080\\lib\\chart.js\\"},
        {"http://a.com/x/y.png", "c:\\s\\a.com\\x\\"},
        {"http://a.com/news/", "c:\\s\\a.com\\news\\"},  // no file name: every segment a folder
        {"http://a.com/a/./b//c.d/../e.png", "c:\\s\\a.com\\a\\b\\"},
        {"http://a.com/../../e.png", "c:\\s\\a.com\\"},
    };
    for (const auto& [address_text, folder] : cases) {
        SCOPED_TRACE(address_text);
        std::string address = address_text;
        EXPECT_EQ(mirror_folder(address, "c:\\s\\", /*every_folder=*/true), folder);
    }
}

TEST(UrlModel, ControlsEscapedLeavesCharactersAlone) {
    const Table<std::string> cases = {
        {"http://a.com/a\x80"
         "b\x85\x01\x7F.png",
         "http://a.com/a%80b%85%01%7F.png"},
        {"http://a.com/\x81\x40\x9F.png", "http://a.com/\x81\x40%9F.png"},  // 0x81 0x40 is one
        {"http://a.com/\xA1%.png", "http://a.com/\xA1%.png"},  // a lone byte, no control
        {gbk("http://a.com/中.png"), gbk("http://a.com/中.png")},
    };
    expect_each(controls_escaped, cases);
}

TEST(UrlModel, CleanPathCollapsesBackslashRuns) {
    const Table<std::string> cases = {
        {"c:\\example_1\\\\a\\\\\\b.gif", "c:\\example_1\\a\\b.gif"},
        {"c:\\a\\", "c:\\a\\"},
        {"c:\\a//b", "c:\\a//b"},
        {"\\", "\\"},
        {"", ""},
        // A network share keeps its leading pair.
        {"\\\\server\\share\\\\a\\", "\\\\server\\share\\a\\"},
        {"\\\\\\server\\x", "\\\\server\\x"},
        // A backslash trail byte belongs to its character, not to a run.
        {"c:\\" + kTrailBackslash + "\\a", "c:\\" + kTrailBackslash + "\\a"},
        {"c:\\" + kTrailBackslash + "\\\\a", "c:\\" + kTrailBackslash + "\\a"},
    };
    expect_each(clean_path, cases);
}

TEST(UrlModel, StripQuotesRemovesBothKinds) {
    EXPECT_EQ(strip_quotes("'img/a.png'"), "img/a.png");
    EXPECT_EQ(strip_quotes("\"a\"b'c'"), "abc");
    EXPECT_EQ(strip_quotes(gbk("\"图片.gif\"")), gbk("图片.gif"));
    EXPECT_EQ(strip_quotes(""), "");
}

TEST(UrlModel, TextBeforeAndAfterTheFirstMatchIgnoringCase) {
    struct Case {
        std::string text, what, before, after;
    };
    const std::vector<Case> cases = {
        {"news.Example.com", "EXAMPLE", "news.", ".com"},
        {"HTTP://a.com", "http://", "", "a.com"},
        {"a://b://c", "://", "a", "b://c"},
        {"a.com", "://", "", ""},
        {"a.com", "", "", ""},
        // The trail 'A' of the first character starts no match.
        {kTrailUpperA + "BCxABC", "abc", kTrailUpperA + "BCx", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.what);
        EXPECT_EQ(text_before(c.text, c.what), c.before);
        EXPECT_EQ(text_after(c.text, c.what), c.after);
    }
}

// How the page stage names a typed address on disk: the save folder from
// the site name (":" made "_"), the mirrored folder, the page's file name.
TEST(UrlModel, TypedAddressesGiveTheDocumentedLocalPaths) {
    struct Case {
        std::string typed;
        std::string folder_name;
        std::string page_path;
    };
    const std::vector<Case> cases = {
        {"news.example.com.cn", "example", "c:\\example_1\\news.example.com.cn\\index.htm"},
        {"http://localhost:8080/a/b.html", "localhost_8080",
         "c:\\localhost_8080_1\\localhost_8080\\a\\b.html"},
        {"http://example.com/list.asp?id=5", "example",
         "c:\\example_1\\example.com\\list.asp_id=5.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string address = normalize_url(c.typed);
        const std::string folder_name = text::replace_all(save_folder_name(address), ":", "_");
        EXPECT_EQ(folder_name, c.folder_name);
        const std::string save_folder = "c:\\" + folder_name + "_1\\";
        std::string file = page_file_name(address);
        if (file.empty()) file = "index.htm";
        EXPECT_EQ(clean_path(mirror_folder(address, save_folder) + file), c.page_path);
    }
}

TEST(UrlModel, DecodeAddressGivesTheNamesABrowserLooksForOnDisk) {
    const Table<std::string> cases = {
        {"http://a.com/HTTP%E5%8D%8F%E8%AE%AE/%E5%93%8D.png", gbk("http://a.com/HTTP协议/响.png")},
        {"http://a.com/Space%20Engine.files/image001.jpg",
         "http://a.com/Space Engine.files/image001.jpg"},
        {"http://a.com/%e5%9b%be%e7%89%87/a.png", gbk("http://a.com/图片/a.png")},
        {"http://a.com/%41%7a%30-%5F%7E.png", "http://a.com/Az0-_~.png"},
        // A character outside GBK: its four-byte internal form.
        {"http://a.com/%F0%9F%98%80.png", gbk("http://a.com/😀.png")},
        // What would split a name, climb a folder, end the text or change
        // the meaning stays encoded.
        {"http://a.com/a%2Fb/%2E%2E/%2e%5Cx.png", "http://a.com/a%2Fb/%2E%2E/%2e%5Cx.png"},
        {"http://a.com/%00%25%3F%23%26%2B%3A%22.png", "http://a.com/%00%25%3F%23%26%2B%3A%22.png"},
        // Decoded once only: "%2541" is the name "%41".
        {"http://a.com/%2541%25E4%25B8%25AD.png", "http://a.com/%2541%25E4%25B8%25AD.png"},
        // No complete UTF-8 character: cut, overlong ("/"), a surrogate,
        // GBK bytes, a stray continuation byte, a bad escape.
        {"http://a.com/%E5%8D.png", "http://a.com/%E5%8D.png"},
        {"http://a.com/%C0%AF%E0%80%AF.png", "http://a.com/%C0%AF%E0%80%AF.png"},
        {"http://a.com/%ED%A0%80.png", "http://a.com/%ED%A0%80.png"},
        {"http://a.com/%D6%D0.png", "http://a.com/%D6%D0.png"},
        {"http://a.com/%80%E4%B8%AD%zz%4.png", gbk("http://a.com/%80中%zz%4.png")},
        // Internal-form names stay as they are, trail bytes and all; a
        // decoded character whose trail byte is a backslash keeps it inside.
        {gbk("http://a.com/説/%E8%AA%A0/x.png"), gbk("http://a.com/説/誠/x.png")},
        // After a lone high byte nothing is decoded: the decoded byte would
        // pair with it and shift every character after it.
        {"http://a.com/\xA1%E8%AA%A0/x.png", "http://a.com/\xA1%E8%AA%A0/x.png"},
        // A raw control byte, C1 ones that start no character included, is
        // escaped: it never reaches a file name. 0x81 0x40 is a character.
        {"http://a.com/a\x80"
         "b\x85/\x9F%E8%AA%A0/c\x01\x7F.png",
         gbk("http://a.com/a%80b%85/%9F誠/c%01%7F.png")},
        {"http://a.com/\x81\x40.png", "http://a.com/\x81\x40.png"},
        {"", ""},
    };
    expect_each(decode_address, cases);
}

// Where decoding once left something a second decoding would read: each
// row's result decodes to itself.
TEST(UrlModel, DecodeAddressGivesWhatDecodesToItself) {
    const Table<std::string> cases = {
        // A raw C1 byte reads as its escape: with an escaped lead before it,
        // the two are the character they spell (U+0080, U+4E00).
        {"/%C2\x80.png", "/" + text::from_utf8("\xC2\x80") + ".png"},
        {"/%E4%B8\x80/%E4\x80%80.png", gbk("/一/") + text::from_utf8("\xE4\x80\x80") + ".png"},
        {"/%C2\x80\x80.png", "/" + text::from_utf8("\xC2\x80") + "%80.png"},
        // A decoded hex digit never completes an escape with a "%" before it.
        {"/%%34%31.png", "/%4%31.png"},
        {"/%4%31.png", "/%4%31.png"},
        {"/%%34%31%32.png", "/%4%312.png"},
        {"/%%41B.png", "/%%41B.png"},
        {"/%%45%34%B8%AD.png", "/%E%34%B8%AD.png"},
        {"/%2%35.png", "/%2%35.png"},
        {"/%%41.png", "/%A.png"},  // nothing after it makes an escape
        // A decoded character never joins a lone high byte two bytes
        // before it: a lead, a digit and a four-byte form's lead and digit
        // would read as one character. A two-byte character joins nothing.
        {"/\xA0"
         "0%C2%80.png",
         "/\xA0"
         "0%C2%80.png"},
        {"/\xA0"
         "0%F0%9F%98%80.png",
         "/\xA0"
         "0%F0%9F%98%80.png"},
        {"/\xA0"
         "0%E4%B8%AD.png",
         "/\xA0"
         "0" +
             gbk("中") + ".png"},
        {"/\xFF"
         "0%C2%80.png",
         "/\xFF"
         "0" +
             text::from_utf8("\xC2\x80") + ".png"},
        // A private-use character the internal form cannot hold stays
        // escaped: its UTF-8 bytes would read as a GBK pair and a lone byte.
        {"/%EE%9E%8D%EE%A0%A6.png", "/%EE%9E%8D%EE%A0%A6.png"},
    };
    expect_each(decode_address, cases);
    for (const auto& [address, decoded] : cases) EXPECT_EQ(decode_address(decoded), decoded);
}

TEST(UrlModel, AQueryGoesIntoTheFileNameBeforeItsSuffix) {
    struct Case {
        std::string name, query, file;
    };
    const std::string long_query(100, 'q');
    const std::vector<Case> cases = {
        {"s.css", "v=2", "s@v=2.css"},
        {"s.css", "v=1.2&t=a/b", "s@v=1%2E2&t=a%2Fb.css"},
        {"s.css", "", "s@.css"},
        {"a.b.js", "x", "a.b@x.js"},
        {"api", "q=1", "api@q=1"},
        {"x.png", "a b\\c:d*e?f\"g<h>i|j%k@l~m\x7f",
         "x@a%20b%5Cc%3Ad%2Ae%3Ff%22g%3Ch%3Ei%7Cj%25k%40l%7Em%7F.png"},
        {gbk("图.png"), gbk("名=誠"), gbk("图@名=誠.png")},
        // Long queries: 40 bytes kept, never inside an escape, then a hash.
        {"s.js", long_query, "s@" + std::string(40, 'q') + "~" + "ad7c0f3a1b0d58b5" + ".js"},
        {"s.js", std::string(39, 'q') + "/" + long_query, "s@" + std::string(39, 'q') + "~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " ? " + c.query);
        const std::string file = query_file_name(c.name, c.query);
        if (c.file.ends_with("~"))
            EXPECT_TRUE(file.starts_with(c.file) && file.size() == c.file.size() + 16 + 3) << file;
        else if (c.query == long_query)
            EXPECT_EQ(file.size(), c.file.size()) << file;
        else
            EXPECT_EQ(file, c.file);
    }
    // Different queries, and the name without one, never meet.
    std::set<std::string> names{"s.css"};
    for (const char* query : {"v=2", "v=3", "v=2.", "v%3D2", "v@2", "", "v=2&x", "v=2%2Ex"})
        EXPECT_TRUE(names.insert(query_file_name("s.css", query)).second) << query;
    EXPECT_NE(query_file_name("api", "x.y"), query_file_name("api.y", "x"));
    EXPECT_NE(query_file_name("a.css", "b@x"), query_file_name("a@b.css", "x"));
}

TEST(UrlModel, TheLocalViewLeavesOtherHostsAlone) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(<img src="/img/a.gif">)", R"(<img src="img/a.gif">)"},
        {R"(<script src="//cdn.b.net/x.js"></script>)",
         R"(<script src="//cdn.b.net/x.js"></script>)"},
        {R"(<a href="/">home</a><img src='/a.gif'>)", R"(<a href="">home</a><img src='/a.gif'>)"},
        {R"("///x" "/" "//")", R"("///x" "" "//")"},
        {"\"/", "\""},
        {gbk("<p title=\"中\"/>"), gbk("<p title=\"中\">")},
    };
    for (const auto& [page, viewed] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(local_view_text(page), viewed);
    }
}

}  // namespace
}  // namespace quorvane::job
