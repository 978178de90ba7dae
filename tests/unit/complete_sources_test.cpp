// Complete capture's finders and rewrite on small fixtures: how a reference
// resolves, which sources a page, a style sheet and a script name (and at
// which bytes), the relative paths written, and the rewrite of each
// reference form.
#include "collect/local_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace quorvane::collect {
namespace {

using testing::gbk;

std::vector<std::string> loaded_addresses(const std::vector<SourceReference>& references) {
    std::vector<std::string> out;
    for (const auto& ref : references)
        if (ref.loaded && !ref.base) out.push_back(ref.address);
    return out;
}

// What each reference covers in the text, as written.
std::vector<std::string> spans(std::string_view text_value,
                               const std::vector<SourceReference>& references) {
    std::vector<std::string> out;
    for (const auto& ref : references) out.emplace_back(text_value.substr(ref.offset, ref.length));
    return out;
}

TEST(CompleteSources, ReferencesResolveAsABrowserResolvesThem) {
    const std::string page = "http://a.com/x/y/page.html?q=1";
    const std::pair<std::string, std::string> cases[] = {
        {"img/a.png", "http://a.com/x/y/img/a.png"},
        {"./img/a.png", "http://a.com/x/y/img/a.png"},
        {"../img/a.png", "http://a.com/x/img/a.png"},
        {"../../../../a.png", "http://a.com/a.png"},
        {"/img/a.png", "http://a.com/img/a.png"},
        {"/a/./b/../c.gif", "http://a.com/a/c.gif"},
        {"//cdn.b.net/lib/a.js", "http://cdn.b.net/lib/a.js"},
        {"HTTPS://c.net/z.css", "https://c.net/z.css"},
        {"img/a.png?v=2#frag", "http://a.com/x/y/img/a.png?v=2#frag"},
        {"  img/a.png \n", "http://a.com/x/y/img/a.png"},
        {"im\ng/a.png", "http://a.com/x/y/img/a.png"},
        {"?v=3", "http://a.com/x/y/page.html?v=3"},
        {"vendor/chart.js/Chart.min.js", "http://a.com/x/y/vendor/chart.js/Chart.min.js"},
        {"#top", ""},
        {"", ""},
        {"data:image/png;base64,AAAA", ""},
        {"javascript:void(0)", ""},
        {"mailto:a@b.c", ""},
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(resolve_reference(page, reference), expected) << reference;
    EXPECT_EQ(resolve_reference("http://a.com", "b.png"), "http://a.com/b.png");
    EXPECT_EQ(resolve_reference("file:///x/", "b.png"), "");
}

struct PageCase {
    const char* name;
    std::string page;
    std::vector<std::string> loaded;  // relative to http://h.com/d/
};

TEST(CompleteSources, PageSourcesTheBrowserLoads) {
    const std::string page_url = "http://h.com/d/index.html";
    const PageCase cases[] = {
        {"srcset, every candidate",
         R"(<img src="a.png" srcset="a-1x.png 1x, a-2x.png 2x,a-3x.png 3x">)",
         {"a.png", "a-1x.png", "a-2x.png", "a-3x.png"}},
        {"picture sources and widths",
         "<picture><source srcset='w400.webp 400w, w800.webp 800w' type=image/webp>"
         "<source srcset=one.avif></picture>",
         {"w400.webp", "w800.webp", "one.avif"}},
        {"a comma inside an address", R"(<img srcset="x,1.png 1x,y.png 2x">)",
         {"x,1.png", "y.png"}},
        {"lazy loading", R"(<img data-src="lazy.jpg" data-srcset="l1.jpg 1x, l2.jpg 2x">)",
         {"lazy.jpg", "l1.jpg", "l2.jpg"}},
        {"poster and media", R"(<video poster="p.jpg" src=v.mp4><track src="t.vtt"></video>)",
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
        {"markup inside comments and scripts is no tag",
         "<!-- <img src=\"gone.png\"> --><script>var s = '<img src=\"x\">';</script><img src=k.png>",
         {"k.png"}},
        {"unquoted values and entities", "<IMG SRC=up.gif><img src=\"q.png?a=1&amp;b=2\">",
         {"up.gif", "q.png?a=1&b=2"}},
        {"data addresses name no file", R"(<img src="data:image/gif;base64,R0lG" srcset="#x 1x">)",
         {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (const auto& link : c.loaded) expected.push_back(resolve_reference(page_url, link));
        EXPECT_EQ(loaded_addresses(page_references(c.page, page_url)), expected) << c.name;
    }
}

TEST(CompleteSources, BaseHrefIsTheDocumentsBaseAndIsFoundFirst) {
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

TEST(CompleteSources, ReferencesCoverExactlyTheBytesAsWritten) {
    const std::string page =
        "<img src=\" a.png \" srcset=\"b.png 2x,c.png\"><div style=\"x:url( 'd.png' )\"></div>"
        "<a href='e.html#top'>";
    EXPECT_EQ(spans(page, page_references(page, "http://h.com/")),
              (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png", "e.html#top"}));
}

TEST(CompleteSources, StyleSheetsResolveAgainstTheirOwnAddress) {
    const std::string sheet =
        "@import 'parts/grid.css' screen;\n@IMPORT url(\"/theme.css\");\n"
        ".a{background:url(../img/a.png)}\n.b{background:-webkit-image-set(\"b1.png\" 1x,\"b2.png\" 2x)}\n"
        ".c{filter:url(#blur); mask:url(data:image/svg+xml;utf8,<svg></svg>)}\n"
        ".d{content:\"url(not-a-link.png)\"}\n.e{background:URL(//cdn.x.org/e.png)}";
    EXPECT_EQ(loaded_addresses(style_references(sheet, "http://h.com/vendor/chart.js/css/s.css")),
              (std::vector<std::string>{
                  "http://h.com/vendor/chart.js/css/parts/grid.css", "http://h.com/theme.css",
                  "http://h.com/vendor/chart.js/img/a.png", "http://h.com/vendor/chart.js/css/b1.png",
                  "http://h.com/vendor/chart.js/css/b2.png", "http://cdn.x.org/e.png"}));
}

TEST(CompleteSources, AGbkStringEndingInTheByteOfABackslashEndsAtItsQuote) {
    const std::string sheet = gbk(".a:after{content:\"乗\"} .b{background:url(b.png)}");
    EXPECT_EQ(loaded_addresses(style_references(sheet, "http://h.com/s.css")),
              (std::vector<std::string>{"http://h.com/b.png"}));
}

TEST(CompleteSources, ScriptImportsResolveAgainstTheScript) {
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
    ASSERT_EQ(references.size(), 7u);
    EXPECT_TRUE(references[0].module);
    EXPECT_FALSE(references[6].module);  // an asset, not a specifier
}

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
    };
    for (const auto& [from, to, module, expected] : cases)
        EXPECT_EQ(relative_reference(from, to, module), expected) << to;
}

class Rewrite : public ::testing::Test {
protected:
    testing::MappedDrives drives;
    testing::RecordingHost host;
    job::SettingsStore settings;
    job::JobState job{host, settings};
    const std::string folder = "c:\\h_1\\127.0.0.1_8000\\";

    void saved(const std::string& address, const std::string& path) {
        job.local_files[job::address_key(address)] = folder + path;
    }
    std::string rewrite_page(const std::string& page, std::size_t& replaced) {
        return rewrite_references(job, page, page_references(page, "http://127.0.0.1:8000/d/index.html"),
                                  folder + "d\\index.html", replaced);
    }
};

TEST_F(Rewrite, EveryFormOfAReferenceToASavedFileBecomesRelative) {
    saved("http://127.0.0.1:8000/img/a.png", "img\\a.png");
    saved("http://127.0.0.1:8000/d/b.png", "d\\b.png");
    saved("http://127.0.0.1:8000/vendor/chart.js/Chart.min.js", "vendor\\Chart.min.js");
    saved("http://127.0.0.1:8000/icons.svg", "icons.svg");
    saved("http://other.org/lib/x.css", "..\\other.org\\lib\\x.css");
    const std::string page =
        "<img src=\"../img/a.png\"><img src='/img/a.png'><img src=http://127.0.0.1:8000/img/a.png>"
        "<img src=\"//127.0.0.1:8000/img/a.png?v=3\"><img srcset=\"b.png 1x, /img/a.png 2x\">"
        "<script src=\"/vendor/chart.js/Chart.min.js\"></script><svg><use href=\"/icons.svg#star\"/></svg>"
        "<link rel=stylesheet href=\"http://other.org/lib/x.css\">"
        "<div style=\"background:url(/img/a.png)\"></div><img src=\"/img/missing.png\">"
        "<a href=\"/img/a.png\">big</a>";
    std::size_t replaced = 0;
    EXPECT_EQ(rewrite_page(page, replaced),
              "<img src=\"../img/a.png\"><img src='../img/a.png'><img src=../img/a.png>"
              "<img src=\"../img/a.png\"><img srcset=\"b.png 1x, ../img/a.png 2x\">"
              "<script src=\"../vendor/Chart.min.js\"></script><svg><use href=\"../icons.svg#star\"/></svg>"
              "<link rel=stylesheet href=\"../../other.org/lib/x.css\">"
              "<div style=\"background:url(../img/a.png)\"></div><img src=\"/img/missing.png\">"
              "<a href=\"../img/a.png\">big</a>");
    EXPECT_EQ(replaced, 9u);  // the first one was already right; the missing one stays
}

TEST_F(Rewrite, BaseHrefIsEmptiedSoTheSavedPageIsItsOwnBase) {
    saved("http://127.0.0.1:8000/assets/a.png", "assets\\a.png");
    std::size_t replaced = 0;
    EXPECT_EQ(rewrite_page("<base href=\"/assets/\"><img src=\"a.png\"><img src=\"b.png\">", replaced),
              "<base href=\"\"><img src=\"../assets/a.png\"><img src=\"b.png\">");
}

TEST_F(Rewrite, GbkPageKeepsEveryOtherByte) {
    saved("http://127.0.0.1:8000/img/a.png", "img\\a.png");
    saved(gbk("http://127.0.0.1:8000/img/标志.png"), gbk("img\\标志.png"));
    // "乗" and "亅" end in the bytes of "\" and "|", right beside the references.
    const std::string page = gbk("<title>乗表亅|数据</title><img alt=\"亅\" src=\"/img/a.png\">"
                                 "<img src=\"/img/标志.png\"><p>中文段落</p>");
    std::size_t replaced = 0;
    EXPECT_EQ(rewrite_page(page, replaced),
              gbk("<title>乗表亅|数据</title><img alt=\"亅\" src=\"../img/a.png\">"
                  "<img src=\"../img/%E6%A0%87%E5%BF%97.png\"><p>中文段落</p>"));
    EXPECT_EQ(replaced, 2u);
}

}  // namespace
}  // namespace quorvane::collect
