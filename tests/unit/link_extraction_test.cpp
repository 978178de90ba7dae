// Link extraction by the two fixed expressions, and the file suffix rule.
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <stdexcept>

#include "collect/collect.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

using collect::attribute_link_pattern;
using collect::collect_links_by_pattern;
using collect::parenthesis_link_pattern;

// One row of the table tests: the text searched, the pattern and capture group used, up to three
// texts to strip from each capture, and the list expected back.
struct ExtractionCase {
    const char* what;
    std::string text;
    // Held by reference, so a case must not outlive the pattern string it names; the rows below
    // bind it to the two namespace-level patterns.
    const std::string& pattern;
    int group;
    std::vector<std::string> strips;
    job::LinkList expected;
};

// Runs one case the way the collector is called in use and returns what it left in the list.
job::LinkList extract(const ExtractionCase& c) {
    // The list starts non-empty, so each comparison with the expected list also proves the call
    // replaces earlier contents instead of appending to them.
    job::LinkList list{"left over from an earlier call"};
    // Three slots match the three strip parameters, so a case may give at most three strips; slots
    // it leaves unset are passed as default views, and the quotes-stay row shows that a case with
    // no strips removes nothing.
    std::string_view strip[3];
    for (std::size_t i = 0; i < c.strips.size(); ++i) strip[i] = c.strips[i];
    // Every case in both tables, including the ones with no match, expects a true return.
    EXPECT_TRUE(
        collect_links_by_pattern(c.text, c.pattern, c.group, list, strip[0], strip[1], strip[2]));
    return list;
}

// Group 2 of the attribute pattern is the assigned value; the page pass strips both kinds of quote
// from it.
TEST(CollectLinksByPattern, ThePageSearchFindsTheFourAttributes) {
    const auto& a = attribute_link_pattern;
    const std::vector<std::string> page_strips{"\"", "'"};
    const ExtractionCase cases[] = {
        {"case ignored, spaces around =, apostrophes removed",
         "<IMG SRC = 'images/a.gif' border=0>",
         a,
         2,
         page_strips,
         {"images/a.gif"}},
        {"an unquoted value ends at >",
         "<a href=page.html>Next</a>",
         a,
         2,
         page_strips,
         {"page.html"}},
        {"a value ends at the first white space",
         "<img src='my file.gif' alt=x>",
         a,
         2,
         page_strips,
         {"my"}},
        {"a value ends at *", "<img src=a.gif*b>", a, 2, page_strips, {"a.gif"}},
        {"table-cell background; name= is not one of the four words",
         "<td background='bg.jpg'>\n<param name='movie' value='intro.swf'>",
         a,
         2,
         page_strips,
         {"bg.jpg", "intro.swf"}},
        {"the end of a longer attribute name counts",
         "<img data-src='x.png' lowsrc='x.png'>",
         a,
         2,
         page_strips,
         {"x.png", "x.png"}},
        {"the same image twice gives two items",
         "<img src=\"a.gif\"><img src=\"a.gif\">",
         a,
         2,
         page_strips,
         {"a.gif", "a.gif"}},
        {"an empty quoted value gives an empty item", "<img src=\"\">", a, 2, page_strips, {""}},
        {"url(...) in a style attribute has a colon, not =",
         "<div style=\"background: url(bg.png)\">",
         a,
         2,
         page_strips,
         {}},
        {"an assignment at the very end is not matched",
         "<img src=\"a.gif\"",
         a,
         2,
         page_strips,
         {}},
        {"line breaks are white space around =",
         "<img\nsrc\n=\n\"a.gif\"\n>",
         a,
         2,
         page_strips,
         {"a.gif"}},
        {"quotes stay when nothing is removed",
         "<link href=\"s.css\" rel=x>",
         a,
         2,
         {},
         {"\"s.css\""}},
        {"the strip texts are removed without regard to case",
         "<img src=xAbyaBz.gif>",
         a,
         2,
         {"ab"},
         {"xyz.gif"}},
        {"an empty text has no matches", "", a, 2, page_strips, {}},
        {"a quoted value ends at its closing quote (XHTML's \"/>\")",
         "<link rel=\"icon\" href=\"fav.png\"/><img src='a.png'/>",
         a,
         2,
         page_strips,
         {"fav.png", "a.png"}},
        {"an unclosed quote keeps what was captured",
         "<img src=\"a.png/>",
         a,
         2,
         page_strips,
         {"a.png/"}},
    };
    // The description is streamed into the failure message so a failing row can be told apart from
    // the others.
    for (const auto& c : cases) EXPECT_EQ(extract(c), c.expected) << c.what;
}

// Group 1 is the text after an opening parenthesis up to the first closing one; with no strips,
// quotes and spaces inside stay, so "f((a)b)" gives "(a".
TEST(CollectLinksByPattern, TheParenthesisSearchTakesEveryParenthesisedText) {
    const auto& p = parenthesis_link_pattern;
    const ExtractionCase cases[] = {
        {"quotes stay inside url(...)",
         "a { background: url('img/b.png') }",
         p,
         1,
         {},
         {"'img/b.png'"}},
        {"any parenthesised text",
         "color: rgb(0,0,0); x: url(c.gif)",
         p,
         1,
         {},
         {"0,0,0", "c.gif"}},
        {"a text over several lines is captured whole, line breaks included",
         "src: url(\r\n  fonts/a.woff\n)",
         p,
         1,
         {},
         {"\r\n  fonts/a.woff\n"}},
        {"the first closing parenthesis ends the capture", "f((a)b)", p, 1, {}, {"(a"}},
        {"empty parentheses give an empty item", "x()", p, 1, {}, {""}},
        {"a quoted text ends at its closing quote", "url( \"a.png\" )", p, 1, {}, {" \"a.png\" "}},
        {"a quoted text ends at its closing quote", "url(\"a.png\" )", p, 1, {}, {"\"a.png\""}},
    };
    for (const auto& c : cases) EXPECT_EQ(extract(c), c.expected) << c.what;
}

// Strips backslash, apostrophe and double quote, so the escaped value \"img/x.gif\" comes out as
// img/x.gif; the return value is not checked here.
TEST(CollectLinksByPattern, TheScriptSearchRemovesBackslashesAndQuotes) {
    // As the script pass searches: escaped quotes around the value.
    const std::string script =
        R"(document.write("<img src=\"img/x.gif\">"); s.src='lib.js' ; i.src="a.png"; go();)";
    job::LinkList list;
    collect_links_by_pattern(script, attribute_link_pattern, 2, list, "\\", "'", "\"");
    EXPECT_EQ(list, (job::LinkList{"img/x.gif", "lib.js", "a.png"}));
}

TEST(CollectLinksByPattern, KeepsTwoByteCharactersWhoseTrailByteIsABackslash) {
    // 0x81 0x5C is one GBK character; removing "\" must not cut it in half.
    const std::string name = std::string("\x81\x5C") + testing::gbk("图") + ".gif";
    job::LinkList list;
    collect_links_by_pattern("<img src=\"" + name + "\" >", attribute_link_pattern, 2, list, "\\",
                             "'", "\"");
    // The name comes back unchanged, so stripping the backslash must step over whole two-byte
    // characters rather than look at single bytes.
    EXPECT_EQ(list, (job::LinkList{name}));
}

TEST(CollectLinksByPattern, APageTooComplexForTheEngineKeepsTheLinksBeforeIt) {
    // Many assignments whose value never ends: every search tries each of
    // them to the end of the text, which the engine gives up on.
    std::string endless;
    // 40000 repetitions of "src=" with no value after any of them.
    for (int i = 0; i < 40000; ++i) endless += "src=";
    const std::string page = "<img src=\"first.gif\"> <a href=\"second.htm\">" + endless;

    // Runs the engine directly on the endless part alone, perl-style and case-insensitive.
    const boost::regex expression(attribute_link_pattern, boost::regex::perl | boost::regex::icase);
    ASSERT_THROW(boost::regex_search(endless, expression), std::runtime_error)
        << "the input must be too complex for the engine, or this test proves nothing";

    job::LinkList list;
    // The call still returns true and keeps the two links found before the search fails on the
    // endless tail.
    EXPECT_TRUE(collect_links_by_pattern(page, attribute_link_pattern, 2, list, "\"", "'"));
    EXPECT_EQ(list, (job::LinkList{"first.gif", "second.htm"}));
}

TEST(CollectLinksByPattern, APatternThatDoesNotCompileFindsNothing) {
    // Pre-filled so the test shows that a pattern which fails to compile clears the list and still
    // returns true.
    job::LinkList list{"old"};
    EXPECT_TRUE(collect_links_by_pattern("src=a.gif ", "(unclosed", 1, list));
    EXPECT_TRUE(list.empty());
}

// The suffix is the text after the last dot with its case kept; no dot or a trailing dot gives an
// empty suffix, and a leading dot gives everything after it.
TEST(FileExtension, IsWhatFollowsTheLastDot) {
    const std::pair<std::string, std::string> cases[] = {
        {"a.gif", "gif"},
        {"archive.tar.gz", "gz"},
        {"logo.JPG", "JPG"},
        {"download", ""},
        {"readme.", ""},
        {".htaccess", "htaccess"},
        {"file.longsuffix", "longsuffix"},
        {testing::gbk("图片.png"), "png"},
    };
    // The GBK name has multi-byte characters before the dot; only the bytes after the last dot are
    // returned.
    for (const auto& [name, suffix] : cases)
        EXPECT_EQ(collect::file_extension(name), suffix) << name;
}

}  // namespace
}  // namespace quorvane
