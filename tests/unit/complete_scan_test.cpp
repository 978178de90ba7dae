// Complete capture's scanners on small fixtures: how a reference resolves,
// how attribute values, srcset, style sheets and scripts are read (and at
// which bytes each reference stands), in the internal form and in a
// document's own UTF-8.
#include "scan/complete_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "text/gbk_text.h"

namespace quorvane::scan {
namespace {

using testing::gbk;

// Addresses of references that are loaded, leaving out base references, so the tests compare only
// files a browser fetches.
std::vector<std::string> loaded_addresses(const std::vector<SourceReference>& references) {
    std::vector<std::string> out;
    for (const auto& ref : references)
        if (ref.loaded && !ref.base) out.push_back(ref.address);
    return out;
}

// Every reference's address, base and unloaded ones included, in the order returned.
std::vector<std::string> all_addresses(const std::vector<SourceReference>& references) {
    std::vector<std::string> out;
    for (const auto& ref : references) out.push_back(ref.address);
    return out;
}

// What each reference covers in the text, as written.
std::vector<std::string> spans(std::string_view text_value,
                               const std::vector<SourceReference>& references) {
    std::vector<std::string> out;
    // offset and length index the text as given, so each span shows the raw bytes a reference
    // covers, entities and escapes undecoded.
    for (const auto& ref : references) out.emplace_back(text_value.substr(ref.offset, ref.length));
    return out;
}

// resolve_reference follows browser URL parsing: dot segments, percent-encoded ones too, are
// removed, a default port is dropped, scheme and host are lowercased, outer blanks are trimmed and
// tabs or line breaks inside are removed; a fragment-only, data:, javascript: or mailto:
// reference, or one with a malformed host or port, gives an empty string.
TEST(CompleteScan, ReferencesResolveAsABrowserResolvesThem) {
    const std::string page = "http://a.com/x/y/page.html?q=1";
    const std::pair<std::string, std::string> cases[] = {
        {"img/a.png", "http://a.com/x/y/img/a.png"},
        {"./img/a.png", "http://a.com/x/y/img/a.png"},
        {"../img/a.png", "http://a.com/x/img/a.png"},
        {"../../../../a.png", "http://a.com/a.png"},
        {"/img/a.png", "http://a.com/img/a.png"},
        {"/a/./b/../c.gif", "http://a.com/a/c.gif"},
        {"/a/%2e/b/%2E%2e/c.gif", "http://a.com/a/c.gif"},
        {"//cdn.b.net/lib/a.js", "http://cdn.b.net/lib/a.js"},
        {"HTTPS://C.net:443/z.css", "https://c.net/z.css"},
        {"http://a.com:80/p.png", "http://a.com/p.png"},
        {"http://a.com:8080/p.png", "http://a.com:8080/p.png"},
        {"img/a.png?v=2#frag", "http://a.com/x/y/img/a.png?v=2#frag"},
        {"  img/a.png \n", "http://a.com/x/y/img/a.png"},
        {"im\ng/a.png", "http://a.com/x/y/img/a.png"},
        {"?v=3", "http://a.com/x/y/page.html?v=3"},
        {"vendor/chart.js/Chart.min.js", "http://a.com/x/y/vendor/chart.js/Chart.min.js"},
        // A backslash is a slash before the query, not in it.
        {"images\\logo.gif", "http://a.com/x/y/images/logo.gif"},
        {"..\\..\\up.gif?a\\b", "http://a.com/up.gif?a\\b"},
        {"\\\\cdn.b.net\\a.js", "http://cdn.b.net/a.js"},
        {"http:\\\\b.com\\c.png", "http://b.com/c.png"},
        // The same scheme without "//" is relative; another one is not.
        {"http:rel.png", "http://a.com/x/y/rel.png"},
        {"https:b.com/s.png", "https://b.com/s.png"},
        {"#top", ""},
        {"", ""},
        {"data:image/png;base64,AAAA", ""},
        {"javascript:void(0)", ""},
        {"mailto:a@b.c", ""},
        {"http://:80/x.png", ""},
        {"http://a.com:8x/x.png", ""},
        {"http://a b.com/x.png", ""},  // a host holds no blank, colon or control
        {"http://x:y:80/x.png", ""},
        {"http://[::1]:8080/x.png", "http://[::1]:8080/x.png"},
    };
    for (const auto& [reference, expected] : cases) {
        EXPECT_EQ(resolve_reference(page, reference), expected) << reference;
        // A resolved address resolves to itself, against any base.
        if (!expected.empty()) {
            // Resolving each result again against an unrelated base checks that the output is
            // already absolute and normalised, so one file never gets two addresses.
            EXPECT_EQ(resolve_reference("http://o.org/p/", expected), expected);
        }
    }
    // A base with no path acts as if its path were "/"; a file: base resolves nothing.
    EXPECT_EQ(resolve_reference("http://a.com", "b.png"), "http://a.com/b.png");
    EXPECT_EQ(resolve_reference("file:///x/", "b.png"), "");
}

TEST(CompleteScan, TheBaseIsReadAsCarefullyAsTheReference) {
    // One file is known under one address: the base's own dot segments,
    // tabs and line breaks do not reach the result.
    EXPECT_EQ(resolve_reference("http://a.com/x/./p.htm", "?q"), "http://a.com/x/p.htm?q");
    EXPECT_EQ(resolve_reference("http://a.com/x/y/../p.htm#f", "?q"), "http://a.com/x/p.htm?q");
    EXPECT_EQ(resolve_reference("http://a.com/x/\tp.htm", "?q"), "http://a.com/x/p.htm?q");
    EXPECT_EQ(resolve_reference(" http://a.com/x\n/p.htm ", "i.png"), "http://a.com/x/i.png");
    // A control byte inside the base's path or query is percent-encoded,
    // as in any reference, so the address resolves to itself again (a NUL
    // kept raw would also have cut the file name made from it).
    const std::string nul(1, '\0');
    // The reference "http:" with the base's own scheme is relative and yields the base without its
    // fragment, so the NUL in the path shows up as %00.
    EXPECT_EQ(resolve_reference("http://a.com/" + nul + "#f", "http:"), "http://a.com/%00");
    EXPECT_EQ(resolve_reference("http://a.com/", "p.htm?a" + nul + "\x7F#b" + nul + "c"),
              "http://a.com/p.htm?a%00%7F#b%00c");
    // A control byte in a path is encoded as well.
    EXPECT_EQ(resolve_reference("http://a.com/", "x\x01y.png"), "http://a.com/x%01y.png");
}

TEST(CompleteScan, ABackslashThatIsATrailByteStaysInItsCharacter) {
    // "乗" is 0x81 0x5C in GBK: the second byte is no separator there, while
    // UTF-8 has no such byte inside a character.
    EXPECT_EQ(resolve_reference("http://a.com/", gbk("乗\\a.png")), gbk("http://a.com/乗/a.png"));
    // With UTF-8 named as the charset, the backslash after a UTF-8 character becomes a slash,
    // while in the GBK case above it stays inside its character.
    EXPECT_EQ(resolve_reference("http://a.com/", "\xE4\xB8\xAD\\a.png", "UTF-8"),
              "http://a.com/\xE4\xB8\xAD/a.png");
}

// A page and the files it should load, in order, written relative to the page so expect_loaded
// resolves them with the function under test.
struct PageCase {
    const char* name;
    std::string page;
    std::vector<std::string> loaded;  // relative to http://h.com/d/
};

// Each case expects exactly the listed loaded addresses in order, so an extra, missing or
// reordered reference fails.
void expect_loaded(const std::vector<PageCase>& cases) {
    const std::string page_url = "http://h.com/d/index.html";
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (const auto& link : c.loaded) expected.push_back(resolve_reference(page_url, link));
        EXPECT_EQ(loaded_addresses(page_references(c.page, page_url)), expected) << c.name;
    }
}

// Covers what a browser fetches: every srcset candidate, lazy-loading data attributes, the module
// URLs of island elements, media, style attributes and blocks, link rel values that fetch, object,
// embed, image inputs and svg use. An a href and rel=canonical stay out, entities are decoded and
// a backslash becomes a slash.
TEST(CompleteScan, PageSourcesTheBrowserLoads) {
    expect_loaded({
        {"srcset, every candidate",
         R"(<img src="a.png" srcset="a-1x.png 1x, a-2x.png 2x,a-3x.png 3x">)",
         {"a.png", "a-1x.png", "a-2x.png", "a-3x.png"}},
        {"picture sources and widths",
         "<picture><source srcset='w400.webp 400w, w800.webp 800w' type=image/webp>"
         "<source srcset=one.avif></picture>",
         {"w400.webp", "w800.webp", "one.avif"}},
        {"lazy loading",
         R"(<img data-src="lazy.jpg" data-srcset="l1.jpg 1x, l2.jpg 2x">)"
         R"(<img data-lazy-src="/up/ll.png"><img class=lazy data-original="orig.jpg">)"
         R"(<picture><source data-srcset="s.webp"></picture><iframe data-src="f.html"></iframe>)"
         R"(<div class="lazy" data-original="bg.jpg"></div>)",
         {"lazy.jpg", "l1.jpg", "l2.jpg", "../up/ll.png", "orig.jpg", "s.webp", "f.html",
          "bg.jpg"}},
        {"island code",
         R"(<astro-island uid="1" component-url="/_astro/Counter.js" )"
         R"(renderer-url="/_astro/client.js" before-hydration-url="hydrate.js"></astro-island>)",
         {"../_astro/Counter.js", "../_astro/client.js", "hydrate.js"}},
        {"poster and media",
         R"(<video poster="p.jpg" src=v.mp4><track src="t.vtt"></video>)",
         {"p.jpg", "v.mp4", "t.vtt"}},
        {"style attribute with url and image-set",
         R"~(<div style="background:url('/bg.png') no-repeat; background-image: image-set('s1.png' 1x, url(s2.png) 2x)">)~",
         {"../bg.png", "s1.png", "s2.png"}},
        {"style block",
         "<style>\n@import \"base.css\";\n@import url(more.css);\n"
         ".h { background: url( \"hero.jpg\" ) }\n/* url(commented.png) */\n"
         "@font-face { src: url(f.woff2) format(\"woff2\") }\n</style>",
         {"base.css", "more.css", "hero.jpg", "f.woff2"}},
        {"links a browser loads, and one it does not",
         R"(<link rel="icon" href="/favicon.ico"><link rel="preload" as="image" href="pre.png">)"
         R"(<link rel=modulepreload href="m.js"><link rel="manifest" href="site.json">)"
         R"(<link rel="stylesheet" href="s.css"><link rel="canonical" href="other.html">)"
         R"(<a href="doc.pdf">doc</a>)",
         {"../favicon.ico", "pre.png", "m.js", "site.json", "s.css"}},
        {"object, embed, image input, svg",
         R"(<object data="movie.swf"></object><embed src="e.swf"><input type="image" src="go.gif">)"
         R"(<svg><use href="icons.svg#a"/><use xlink:href="/icons2.svg#b"/></svg>)",
         {"movie.swf", "e.swf", "go.gif", "icons.svg#a", "../icons2.svg#b"}},
        {"module imports in an inline script",
         "<script type=\"module\">import { a } from \"./a.js\"; import \"../b.js\";\n"
         "import * as c from '/c.mjs'; const d = import('./d.js'); import e from \"lodash\";\n"
         "</script>",
         {"a.js", "../b.js", "../c.mjs", "d.js"}},
        {"unquoted values and entities",
         "<IMG SRC=up.gif><img src=\"q.png?a=1&amp;b=2\">",
         {"up.gif", "q.png?a=1&b=2"}},
        {"data addresses name no file",
         R"(<img src="data:image/gif;base64,R0lG" srcset="#x 1x">)",
         {}},
        {"content systems' references",
         R"(<link rel=stylesheet href="style.css?ver=5.1&#038;x=1">)"
         R"~(<div style="background:url(&quot;bg.png&quot;)"></div><img src="images\logo.gif">)~",
         {"style.css?ver=5.1&x=1", "bg.png", "images/logo.gif"}},
    });
}

// The scan follows the HTML tokenizer: comments, script data with its escaped state and the raw
// text of title, textarea, noscript and style hide markup; a quoted > stays in its value, the
// first of two equal attributes wins, and a tag cut off by the end of the text yields nothing.
TEST(CompleteScan, MarkupIsTokenizedAsABrowserTokenizesIt) {
    expect_loaded({
        {"markup inside comments and scripts is no tag",
         "<!-- <img src=\"gone.png\"> --><script>var s = '<img src=\"x\">';</script><img "
         "src=k.png>",
         {"k.png"}},
        {"comments that close at once, and the --!> close",
         "<!--><img src=a.png><!---><img src=b.png><!-- x --!><img src=c.png>",
         {"a.png", "b.png", "c.png"}},
        {"a script's escaped text holds a </script> that does not end it",
         "<script><!-- document.write('<script>x()</script><img src=no.png>'); --></script><img "
         "src=yes.png>",
         {"yes.png"}},
        {"text that is no markup",
         "<title><img src=t.png></title><textarea><img src=ta.png></textarea>"
         "<noscript><img src=ns.png></noscript><style>/*</style><img src=after.png>",
         {"after.png"}},
        {"a quoted > does not end the tag", R"(<img alt="a>b" src=c.png>)", {"c.png"}},
        {"an unquoted value keeps a slash", "<img src=a/b.png/>", {"a/b.png/"}},
        {"the first of two equal attributes counts",
         "<img src=first.png SRC=second.png>",
         {"first.png"}},
        {"end tags and bogus comments hold no reference",
         R"(</p title="<img src=x.png>"><?php <img src=y.png> ?><!DOCTYPE html><img src=z.png>)",
         {"z.png"}},
        {"a tag the text ends inside is no tag", "<img src=a.png><img src=b.png", {"a.png"}},
    });
}

// srcset is split by the HTML candidate algorithm, not at every comma: a comma inside an address
// stays, a trailing comma ends the address, a width with a height is kept, while a height alone,
// two densities or a negative density drop the candidate; 0x and 1.5x pass.
TEST(CompleteScan, SrcsetIsReadByTheHtmlAlgorithm) {
    expect_loaded({
        {"a comma inside an address",
         R"(<img srcset="x,1.png 1x,y.png 2x">)",
         {"x,1.png", "y.png"}},
        {"a candidate's trailing comma ends it",
         R"(<img srcset="a.png, b.png,c.png 2x">)",
         {"a.png", "b.png,c.png"}},
        {"a parenthesised descriptor with a comma makes no candidate of its parts",
         R"(<img srcset="a.png foo(1, c.png) 1x, b.png 2x">)",
         {"b.png"}},
        {"descriptors a browser refuses drop their candidate",
         R"(<img srcset="w.png 100w 50h, h.png 50h, d.png 1x 2x, n.png -1x, z.png 0x, q.png 1.5x">)",
         {"w.png", "z.png", "q.png"}},
    });
}

struct ValueCase {
    std::string value;     // as written in src="..."
    std::string expected;  // the address after "http://h.com/", in UTF-8
};

// Character references follow the HTML attribute rules: a named reference without ";" stays as
// written when "=" or an alphanumeric follows it, zero, surrogates and out-of-range numbers become
// U+FFFD, and 0x80 to 0x9F take windows-1252's characters where it has one.
TEST(CompleteScan, CharacterReferencesInAttributesFollowTheHtmlRules) {
    const ValueCase cases[] = {
        {"a.png?x=1&amp;y=2", "a.png?x=1&y=2"},
        {"i.png?&#38;x&#x26;y&#X26;z", "i.png?&x&y&z"},
        {"a.png?a=1&copy=2", "a.png?a=1&copy=2"},  // no ";" and "=" follows: as written
        {"a.png?a&copy2", "a.png?a&copy2"},        // no ";" and a digit follows
        {"a.png?a&copy", "a.png?a\xC2\xA9"},       // no ";" at the end: decoded
        {"a.png?&copy;&copy-", "a.png?\xC2\xA9\xC2\xA9-"},
        {"&notin;&not.png", "\xE2\x88\x89\xC2\xAC.png"},  // the longest name the table has
        {"&unknown;.png", "&unknown;.png"},
        {"&#x41;&#66;c.png", "ABc.png"},
        {"&#20013;&#x6587;.png", "\xE4\xB8\xAD\xE6\x96\x87.png"},
        {"&#0;&#xD800;&#x110000;&#99999999999;.png",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.png"},
        {"&#128;&#x9f;&#x81;.png",
         "\xE2\x82\xAC\xC5\xB8\xC2\x81.png"},  // windows-1252's, and one it lacks
        {"&#;&#x;&#xg.png", "&#;&#x;&#xg.png"},
        {"&NotEqualTilde;.png", "\xE2\x89\x82\xCC\xB8.png"},  // two characters
        {"x.png&#x9;y", "x.pngy"},  // a decoded tab is removed as a written one is
    };
    for (const auto& c : cases) {
        const std::string utf8_page = "<img src=\"" + c.value + "\">";
        // With UTF-8 as the page's charset the decoded characters are written as UTF-8 in the
        // address.
        EXPECT_EQ(all_addresses(page_references(utf8_page, "http://h.com/", "UTF-8")),
                  std::vector<std::string>{"http://h.com/" + c.expected})
            << c.value;
        // The same page in the internal form gives the same characters in it.
        EXPECT_EQ(all_addresses(page_references(text::from_utf8(utf8_page), "http://h.com/")),
                  std::vector<std::string>{text::from_utf8("http://h.com/" + c.expected)})
            << c.value;
    }
    // A character the page's charset lacks goes as a browser sends it in a path.
    EXPECT_EQ(
        all_addresses(page_references("<img src='&#20013;.png'>", "http://h.com/", "windows-1252")),
        std::vector<std::string>{"http://h.com/%E4%B8%AD.png"});
}

// Raw GBK bytes in a value, including a trail byte equal to an ASCII byte, pass through unchanged;
// only the numeric reference is decoded, into GBK.
TEST(CompleteScan, RawGbkAttributeValuesStayAsWritten) {
    const std::string page = gbk("<img src=\"图片/乗亅.png?名=&#20013;\" alt=\"亅\">");
    EXPECT_EQ(all_addresses(page_references(page, "http://h.com/")),
              std::vector<std::string>{gbk("http://h.com/图片/乗亅.png?名=中")});
}

TEST(CompleteScan, ReferencesCoverExactlyTheBytesAsWritten) {
    const std::string page =
        "<img src=\" a.png \" srcset=\"b.png 2x,c.png\"><div style=\"x:url( 'd.png' )\"></div>"
        "<a href='e.html#top'><a href=\"f.html&#35;sec\"><img src=\"i.png?&#38;x\">"
        "<div style=\"background:url(&quot;bg.png&quot;)\"></div><div style='background:url(a\\ "
        "b.png)'>";
    const auto references = page_references(page, "http://h.com/");
    // Nine references in text order: the trimmed src, both srcset candidates, the style url(),
    // both hrefs, the src holding an entity, then the two style urls, each span cut to the value
    // without blanks or quotes.
    EXPECT_EQ(spans(page, references),
              (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png", "e.html#top",
                                        "f.html&#35;sec", "i.png?&#38;x", "bg.png", "a\\ b.png"}));
    std::vector<std::size_t> fragments;
    for (const auto& ref : references) fragments.push_back(ref.fragment_length);
    // The fragment as written ("#top", "&#35;sec"); "&#38;" is no fragment.
    EXPECT_EQ(fragments, (std::vector<std::size_t>{0, 0, 0, 0, 4, 8, 0, 0, 0}));
    // The address, unlike the span, has the CSS escape undone, so the backslash-blank becomes a
    // blank.
    EXPECT_EQ(references.back().address, "http://h.com/a b.png");
}

// exact is false only for a param element's value; the object's data and the img's src are exact.
TEST(CompleteScan, OnlyAParamValueIsAGuess) {
    const auto references = page_references(
        "<object data=m.swf><param name=movie value=m2.swf></object><img src=a.png>",
        "http://h.com/");
    ASSERT_EQ(references.size(), 3u);
    EXPECT_TRUE(references[0].exact);
    EXPECT_FALSE(references[1].exact);
    EXPECT_TRUE(references[2].exact);
}

// The first base href applies to every reference, even ones written before it; the second base is
// not reported at all, so four references come back, the base flagged and left out of the loaded
// list.
TEST(CompleteScan, BaseHrefIsTheDocumentsBaseAndIsFoundFirst) {
    const std::string page =
        R"(<img src="early.png"><base href="http://h.com/assets/v2/"><img src="/root.png">)"
        R"(<img src="late.png"><base href="/ignored/">)";
    const auto references = page_references(page, "http://h.com/d/index.html");
    ASSERT_EQ(references.size(), 4u);
    EXPECT_TRUE(references[1].base);  // in the order of the text
    EXPECT_EQ(loaded_addresses(references),
              (std::vector<std::string>{"http://h.com/assets/v2/early.png", "http://h.com/root.png",
                                        "http://h.com/assets/v2/late.png"}));
}

// Style sheet references resolve against the sheet's own address; @import matches in either case,
// url(#...) and data: name no file, and url() inside a string is no reference.
TEST(CompleteScan, StyleSheetsResolveAgainstTheirOwnAddress) {
    const std::string sheet =
        "@import 'parts/grid.css' screen;\n@IMPORT url(\"/theme.css\");\n"
        ".a{background:url(../img/a.png)}\n.b{background:-webkit-image-set(\"b1.png\" "
        "1x,\"b2.png\" 2x)}\n"
        ".c{filter:url(#blur); mask:url(data:image/svg+xml;utf8,<svg></svg>)}\n"
        ".d{content:\"url(not-a-link.png)\"}\n.e{background:URL(//cdn.x.org/e.png)}";
    EXPECT_EQ(
        loaded_addresses(style_references(sheet, "http://h.com/vendor/chart.js/css/s.css")),
        (std::vector<std::string>{
            "http://h.com/vendor/chart.js/css/parts/grid.css", "http://h.com/theme.css",
            "http://h.com/vendor/chart.js/img/a.png", "http://h.com/vendor/chart.js/css/b1.png",
            "http://h.com/vendor/chart.js/css/b2.png", "http://cdn.x.org/e.png"}));
}

// CSS tokenizer rules: escapes in url() and strings are decoded, a hex escape taking one blank
// after it, a backslash-newline in a string is dropped, comments are skipped, url must be a whole
// identifier (an escaped letter counts), and a bad url with a blank, quote or parenthesis yields
// nothing while later ones are still found.
TEST(CompleteScan, StyleSheetsAreReadWithTheCssRules) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {R"(a{b:url(a\ b.png)} c{d:url(\31 23.png)} e{f:url("q\"uote.png")})",
         {"a b.png", "123.png", "q\"uote.png"}},
        {"a{b:url('\\4e2d\\6587.png')}", {"\xE4\xB8\xAD\xE6\x96\x87.png"}},
        {"@import \"a\\\nb.css\";", {"ab.css"}},  // a line continued inside a string
        {"@import /* c */ 'c.css';", {"c.css"}},
        {"a{b:myurl(no1.png); c:u\\72l(yes.png); d:#url(no2.png); e:1url(no3.png)}", {"yes.png"}},
        {"a{b:url(bad name.png); c:url(bad\"q.png); d:url(  ok.png  )}", {"ok.png"}},
        {"a{b:url(bad(x).png)} c{d:url(after.png)}", {"after.png"}},
        {"a{content:'\\'} b{c:url(x.png)}'; d:url(y.png)",
         {"y.png"}},  // an escaped quote does not end it
    };
    for (const auto& [sheet, expected] : cases) {
        std::vector<std::string> want;
        for (const auto& name : expected) want.push_back("http://h.com/" + name);
        // UTF-8 is named as the sheet's charset, so the expected addresses are UTF-8 too.
        EXPECT_EQ(loaded_addresses(style_references(sheet, "http://h.com/s.css", "UTF-8")), want)
            << sheet;
    }
}

// The last GBK character of the string has a trail byte equal to a backslash; the string must
// still end at its quote, or the url() after it would be swallowed.
TEST(CompleteScan, AGbkStringEndingInTheByteOfABackslashEndsAtItsQuote) {
    const std::string sheet = gbk(".a:after{content:\"乗\"} .b{background:url(b.png)}");
    EXPECT_EQ(loaded_addresses(style_references(sheet, "http://h.com/s.css")),
              (std::vector<std::string>{"http://h.com/b.png"}));
    // A CSS escape of a character the internal form writes in GBK.
    EXPECT_EQ(loaded_addresses(style_references("a{b:url(\\56fe.png)}", "http://h.com/s.css")),
              (std::vector<std::string>{gbk("http://h.com/图.png")}));
}

// Static imports, re-exports, bare side-effect imports, dynamic imports of one string literal and
// new URL with import.meta.url are found; bare specifiers such as 'react', computed or substituted
// imports and the word inside 'important' are not.
TEST(CompleteScan, ScriptImportsResolveAgainstTheScript) {
    const std::string script =
        "import{x}from\"./x.js\";\nimport def, { y as z } from '../lib/y.js'\n"
        "export * from \"./re.js\"; export { k } from './k.mjs';\n"
        "import './side.js';\nconst lazy = () => import(\"./lazy.js\");\n"
        "const url = new URL('./font.woff2', import.meta.url);\n"
        "import('./' + name); import(`./tpl${n}.js`); import React from 'react';\n"
        "const important = 'not an import';";
    const auto references = script_references(script, "http://h.com/app/main.js");
    EXPECT_EQ(loaded_addresses(references),
              (std::vector<std::string>{"http://h.com/app/x.js", "http://h.com/lib/y.js",
                                        "http://h.com/app/re.js", "http://h.com/app/k.mjs",
                                        "http://h.com/app/side.js", "http://h.com/app/lazy.js",
                                        "http://h.com/app/font.woff2"}));
    // Exactly seven references in text order; skipped specifiers add none.
    ASSERT_EQ(references.size(), 7u);
    EXPECT_TRUE(references[0].module);
    EXPECT_FALSE(references[6].module);  // an asset, not a specifier
}

// The island's component-url is a module specifier; data-src is not.
TEST(CompleteScan, IslandCodeIsAModuleSpecifier) {
    const auto references = page_references(
        R"(<astro-island component-url="/_astro/C.js"></astro-island><img data-src="a.png">)",
        "http://h.com/d/p.html");
    ASSERT_EQ(references.size(), 2u);
    EXPECT_TRUE(references[0].module);
    EXPECT_FALSE(references[1].module);
}

// Vite's own output (5.4), cut to what the reading needs: the dependency
// list first, the preload polyfill's "modulepreload" strings, then the
// helper that puts the base in front (or resolves against the importer).
TEST(CompleteScan, ViteDependencyListsResolveAsTheirPreloadHelperDoes) {
    // Minified form keeping the list in m.f; its names are relative to a base that the helper puts
    // in front.
    const std::string list =
        "const __vite__mapDeps=(i,m=__vite__mapDeps,d=(m.f||(m.f=[\"assets/page-D.js\","
        "\"assets/page-D.css\"])))=>i.map(i=>d[i]);\n";
    const std::string polyfill =
        "(function(){const c=document.createElement(\"link\").relList;if(c&&c.supports&&"
        "c.supports(\"modulepreload\"))return;function l(e){const r={};return "
        "e.integrity&&(r.integrity=e.integrity),r}})();";
    const std::string base_helper = "const h=\"modulepreload\",y=function(i){return\"/\"+i},a={};";
    const std::string relative_helper =
        "const h=\"modulepreload\",g=function(c,i){return new URL(c,i).href},a={};";
    const std::string use = "g(()=>import(\"./page-D.js\"),__vite__mapDeps([0,1]));";
    const std::string relative_list =
        "const __vite__mapDeps=(i,m=__vite__mapDeps,d=(m.f||(m.f=[\"./page-D.js\","
        "\"./page-D.css\"])))=>i.map(i=>d[i]);\n";
    const std::string older_list =
        "function __vite__mapDeps(indexes) {\n  if (!__vite__mapDeps.viteFileDeps) {\n"
        "    __vite__mapDeps.viteFileDeps = [\"sub/a.js\",\"sub/a.css\"]\n  }\n"
        "  return indexes.map((i) => __vite__mapDeps.viteFileDeps[i])\n}\n";
    const std::string sub_base_helper = "const h='modulepreload',y=function(i){return'/docs/'+i};";
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {list + polyfill + base_helper + use,
         {"http://h.com/assets/page-D.js", "http://h.com/assets/page-D.css",
          "http://h.com/app/assets/page-D.js"}},
        {relative_list + polyfill + relative_helper + use,
         {"http://h.com/app/assets/page-D.js", "http://h.com/app/assets/page-D.css",
          "http://h.com/app/assets/page-D.js"}},
        {older_list + sub_base_helper,
         {"http://h.com/docs/sub/a.js", "http://h.com/docs/sub/a.css"}},
        // No helper in the file: the default base, the site's root.
        {list, {"http://h.com/assets/page-D.js", "http://h.com/assets/page-D.css"}},
        // Only a definition's list; a use of the name or a string elsewhere is none.
        {"x(__vite__mapDeps([0]), [\"assets/no.js\"]); const s = \"__vite__mapDeps=['no.css']\";",
         {}},
    };
    for (const auto& [script, expected] : cases) {
        // Each failure is labelled with its whole script, since the address vectors alone do not
        // say which case failed.
        SCOPED_TRACE(script);
        EXPECT_EQ(loaded_addresses(script_references(script, "http://h.com/app/assets/index.js")),
                  expected);
    }
    // The names stay as written in the saved copy: the helper completes them.
    const auto references = script_references(list + base_helper, "http://h.com/app/index.js");
    ASSERT_EQ(references.size(), 2u);
    EXPECT_TRUE(references[0].as_written);
    EXPECT_EQ(spans(list + base_helper, references),
              (std::vector<std::string>{"assets/page-D.js", "assets/page-D.css"}));
}

// Imports count only in code: line and block comments, strings, template literals and regex
// literals are skipped, a slash after a value is division, and HTML-like comments hide their line;
// member calls named import, import.meta, bare specifiers and computed arguments do not count,
// while a template without substitutions and code inside ${} do.
TEST(CompleteScan, ImportsAreFoundInCodeOnly) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"// import './a.js'\n/* import './b.js' */ const s = \"import './c.js'\";\n"
         "const t = `import './d.js'`; const r = /import '.\\/e.js'/;",
         {}},
        {"import/* c */'./f.js'; import x from /* c */ './g.js'; import\n  {h}\n  from\n  './h.js'",
         {"f.js", "g.js", "h.js"}},
        {"obj.import('./no.js'); obj?.import('./no2.js'); import.meta.url; import(`./i.js`)",
         {"i.js"}},
        {"import('./k.js' + v); import(`./l${v}.js`); const m = `${ await import('./m.js') }`;",
         {"m.js"}},
        {"a = b / 2; import './n.js'; c = d / 3 / e; import {from} from './o.js'",
         {"n.js", "o.js"}},
        {"export * as ns from './p.js'; export { q }; export const r = 'import \"./r.js\"';",
         {"p.js"}},
        {"<!-- import './html-comment.js'\nimport './s.js'\n--> import './t.js'", {"s.js"}},
        {"let re = x ? /[/]import '.\\/u.js'/g : 0; import './v.js'", {"v.js"}},
    };
    for (const auto& [script, expected] : cases) {
        std::vector<std::string> want;
        for (const auto& name : expected) want.push_back("http://h.com/app/" + name);
        EXPECT_EQ(loaded_addresses(script_references(script, "http://h.com/app/main.js")), want)
            << script;
    }
}

TEST(CompleteScan, GbkTrailBytesDoNotEndScriptLiterals) {
    // "乗" ends in the byte of "\", "竊" in the byte of "`".
    const std::string script = gbk("const a = '乗'; const b = `竊`; import './q.js'");
    EXPECT_EQ(loaded_addresses(script_references(script, "http://h.com/app/main.js")),
              (std::vector<std::string>{"http://h.com/app/q.js"}));
}

TEST(CompleteScan, BlanksAfterImportCostNoMoreThanTheirLength) {
    // 60 imports, each after 1,000 blanks, in a 61 KB inline script: every
    // one is found (a backtracking pattern lost some of them and took tens
    // of seconds).
    std::string script;
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        script += "import" + std::string(1000, ' ') + "'./m" + std::to_string(i) + ".js';\n";
        expected.push_back("http://h.com/m" + std::to_string(i) + ".js");
    }
    const std::string page = "<script type=module>" + script + "</script>";
    // The size check makes sure the inline script is as large as intended, so work growing faster
    // than the text length would show up.
    ASSERT_GT(page.size(), 60'000u);
    EXPECT_EQ(loaded_addresses(page_references(page, "http://h.com/index.html")), expected);
}

}  // namespace
}  // namespace quorvane::scan
