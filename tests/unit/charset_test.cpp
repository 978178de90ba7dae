// Character sets of fetched documents: the browser's decision (byte-order
// mark, Content-Type, <meta>, @charset, labels) and the conversion into the
// internal form.
#include "text/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace quorvane::text {
namespace {

using namespace std::string_literals;
using quorvane::testing::gbk;

// One input and the charset name expected for it; an empty expected name means no charset was
// found.
struct Case {
    std::string input, expected;
};

// Labels are trimmed and matched without regard to case; several old names fold into one (the
// GB2312 aliases give GBK, Latin-1 and ASCII give windows-1252), while unknown labels and ones the
// table refuses, such as utf-7 or a blank inside the name, give an empty name.
TEST(Charset, LabelsNameWhatTheyNameToABrowser) {
    const std::vector<Case> cases = {
        {"gbk", "GBK"},
        {"GB2312", "GBK"},
        {" gb2312 ", "GBK"},
        {"x-gbk", "GBK"},
        {"chinese", "GBK"},
        {"csGB2312", "GBK"},
        {"gb_2312-80", "GBK"},
        {"iso-ir-58", "GBK"},
        {"gb18030", "gb18030"},
        {"utf-8", "UTF-8"},
        {"UTF8", "UTF-8"},
        {"unicode-1-1-utf-8", "UTF-8"},
        {"big5", "Big5"},
        {"big5-hkscs", "Big5"},
        {"shift_jis", "Shift_JIS"},
        {"sjis", "Shift_JIS"},
        {"windows-31j", "Shift_JIS"},
        {"euc-kr", "EUC-KR"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"euc-jp", "EUC-JP"},
        {"iso-8859-1", "windows-1252"},
        {"latin1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"iso-8859-2", "ISO-8859-2"},
        {"iso-8859-9", "windows-1254"},
        {"windows-1251", "windows-1251"},
        {"koi8-r", "KOI8-R"},
        {"tis-620", "windows-874"},
        {"utf-16", "UTF-16LE"},
        {"utf-16le", "UTF-16LE"},
        {"utf-16be", "UTF-16BE"},
        {"klingon", ""},
        {"", ""},
        {"utf-7", ""},
        {"hz-gb-2312", ""},
        {"utf 8", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(charset_from_label(c.input), c.expected) << c.input;
}

// Only a complete mark counts: two of the three UTF-8 mark bytes give nothing. The s suffix keeps
// the NUL bytes inside the UTF-16 cases.
TEST(Charset, ByteOrderMarks) {
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF<html>", "UTF-8"},
        {"\xFF\xFE<\0"s, "UTF-16LE"},
        {"\xFE\xFF\0<"s, "UTF-16BE"},
        {"\xEF\xBB", ""},
        {"<html>", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(charset_from_bom(c.input), c.expected) << c.input;
}

// The charset parameter may follow others, be quoted or have a capital C; an empty or unknown
// value gives an empty name rather than a guess.
TEST(Charset, ContentTypeHeaders) {
    const std::vector<Case> cases = {
        {"text/html; charset=utf-8", "UTF-8"},
        {"text/html;charset=GB2312", "GBK"},
        {"text/html; Charset=\"UTF-8\"", "UTF-8"},
        {"text/css; foo=bar; charset=big5 ", "Big5"},
        {"text/html", ""},
        {"text/html; charset=", ""},
        {"text/html; charset=nonsense", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(charset_from_content_type(c.input), c.expected) << c.input;
}

// Only the first 1024 bytes are searched: the tag is 20 bytes, so after 1020 blanks it ends at
// byte 1040 and is missed, while after 1000 blanks it ends at 1020 and is found.
TEST(Charset, MetaDeclarationsInTheFirst1024Bytes) {
    const std::vector<Case> cases = {
        {"<meta charset=utf-8>", "UTF-8"},
        {"<html><head><META CHARSET=\"GB2312\"></head>", "GBK"},
        {"<meta charset='big5'/>", "Big5"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", "UTF-8"},
        {"<meta content='text/html; charset=gb2312' http-equiv='content-type'>", "GBK"},
        {"<meta content=\"text/html; charset='utf-8'\" http-equiv=content-type>", "UTF-8"},
        // Without http-equiv a content attribute declares nothing.
        {"<meta content='text/html; charset=utf-8'><meta charset=gbk>", "GBK"},
        {"<meta content='text/html; charset=utf-8'>", ""},
        // A page is never UTF-16 by its own declaration.
        {"<meta charset=utf-16le>", "UTF-8"},
        // Comments, other tags and quoted ">" are stepped over.
        {"<!-- <meta charset=big5> --><meta charset=utf-8>", "UTF-8"},
        {"<div title='<meta charset=big5>'><meta charset=utf-8>", "UTF-8"},
        {"<!DOCTYPE html><?xml x?></p><meta charset=utf-8>", "UTF-8"},
        {"<meta name=x><meta charset=klingon><meta charset=utf-8>", "UTF-8"},
        {"<metadata charset=utf-8>", ""},
        {"<p>meta charset=utf-8</p>", ""},
        {std::string(1020, ' ') + "<meta charset=utf-8>", ""},
        {std::string(1000, ' ') + "<meta charset=utf-8>", "UTF-8"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(charset_from_meta(c.input), c.expected) << c.input;
}

// charset_from_head keeps reading past 1024 bytes while only head content (comments, script,
// style, title, link, meta) has been seen; the 2000-byte filler pushes each meta past the first
// 1024 bytes.
TEST(Charset, ALaterMetaCountsWhileTheDocumentIsInItsHead) {
    const std::string filler(2000, 'x');
    const std::vector<Case> cases = {
        {"<!-- " + filler + " --><meta charset=utf-8>", "UTF-8"},
        {"<html><head><script>var s = '<meta charset=big5>';" + filler +
             "</script>"
             "<title>t</title><meta http-equiv=content-type content='text/html; charset=utf-8'>",
         "UTF-8"},
        {"<head><style>/*" + filler + "*/</style><link rel=icon href=i.png><meta charset=gb2312>",
         "GBK"},
        {"<script>" + filler + "</SCRIPTX></script ><meta charset=utf-8>", "UTF-8"},
        // A tag that cannot stand in a head ends the search once 1024 bytes are read.
        {"<body>" + filler + "<meta charset=utf-8>", ""},
        {"<head><div>" + filler + "</div><meta charset=utf-8>", ""},
        {"<head></head>" + filler + "<meta charset=utf-8>", ""},
        {"<script>" + filler + "<meta charset=utf-8>", ""},  // all script
        {"<!-- " + filler + " <meta charset=utf-8>", ""},    // all comment
    };
    for (const auto& c : cases)
        EXPECT_EQ(charset_from_head(c.input), c.expected) << c.input.substr(0, 40);
    // The page's decision: the first 1024 bytes first, then the late one.
    const std::string late = "<!-- " + filler + " --><meta charset=utf-8>";
    // late has no charset in its first 1024 bytes, so the head search finds UTF-8; an early meta
    // or a header charset decides before that search is tried.
    EXPECT_EQ(page_charset(late, "text/html"), "UTF-8");
    EXPECT_EQ(page_charset("<meta charset=big5>" + late, "text/html"), "Big5");
    EXPECT_EQ(page_charset(late, "text/html; charset=gbk"), "GBK");
}

// text_in_charset writes a UTF-8 character in the named charset; the internal charset gives GBK
// here, and windows-1252, which lacks the character, gets its UTF-8 bytes percent-encoded.
TEST(Charset, CharactersInADocumentsOwnCharset) {
    EXPECT_EQ(text_in_charset("\xE4\xB8\xAD", "UTF-8"), "\xE4\xB8\xAD");
    EXPECT_EQ(text_in_charset("\xE4\xB8\xAD", "GBK"), gbk("中"));
    EXPECT_EQ(text_in_charset("\xE4\xB8\xAD", kInternalCharset), gbk("中"));
    EXPECT_EQ(text_in_charset("\xE4\xB8\xAD", "Big5"), "\xA4\xA4");
    EXPECT_EQ(text_in_charset("\xC3\xA9", "windows-1252"), "\xE9");
    EXPECT_EQ(text_in_charset("a\xE4\xB8\xAD", "windows-1252"), "a%E4%B8%AD");
    // Steps over characters whose second byte equals an ASCII byte.
    const std::tuple<std::string, std::string, std::size_t> steps[] = {
        {gbk("乗"), "GBK", 2},        {gbk("乗"), "gb18030", 2},       {gbk("乗"), "klingon", 2},
        {"\x81\x5C", "Big5", 2},      {"\x95\x5C", "Shift_JIS", 2},    {"\xB1\x5C", "Shift_JIS", 1},
        {"\xE4\xB8\xAD", "UTF-8", 1}, {"\xE9\x5C", "windows-1252", 1}, {"\x81", "GBK", 1},
    };
    // character_length measures the character at offset 0 with a charset's stepping rules: two
    // bytes where a lead byte opens a double-byte character whose trail equals an ASCII byte, one
    // for a single-byte character such as 0xB1 in Shift_JIS or a lone lead with nothing after it.
    // UTF-8 and windows-1252 step one byte at a time, and an unknown name steps as GBK does.
    for (const auto& [bytes, charset, length] : steps)
        EXPECT_EQ(character_length(bytes, 0, character_steps(charset)), length) << charset;
}

// @charset counts only as exact bytes at the very start: lowercase, one blank, double quotes and a
// closing semicolon; a declared utf-16 is read as UTF-8.
TEST(Charset, StyleSheetCharsetRule) {
    const std::vector<Case> cases = {
        {"@charset \"utf-8\";\nbody{}", "UTF-8"},
        {"@charset \"GB2312\";", "GBK"},
        {"@charset \"utf-16\";", "UTF-8"},
        {"@charset 'utf-8';", ""},
        {"@CHARSET \"utf-8\";", ""},
        {" @charset \"utf-8\";", ""},
        {"@charset \"utf-8\"", ""},
        {"body{}", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(charset_from_css(c.input), c.expected) << c.input;
}

TEST(Charset, EachDocumentKindDecidesInItsOwnOrder) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string meta_big5 = "<meta charset=big5>";
    const std::string css_big5 = "@charset \"big5\";";
    // Page: mark, header, <meta>, GBK.
    EXPECT_EQ(page_charset(bom + meta_big5, "text/html; charset=euc-kr"), "UTF-8");
    EXPECT_EQ(page_charset(meta_big5, "text/html; charset=euc-kr"), "EUC-KR");
    EXPECT_EQ(page_charset(meta_big5, "text/html; charset=klingon"), "Big5");
    EXPECT_EQ(page_charset(meta_big5, "text/html"), "Big5");
    // With no declaration at all a page falls back to GBK, also when its only meta names an
    // unknown label.
    EXPECT_EQ(page_charset("<p>" + gbk("中文") + "</p>", "text/html"), "GBK");
    EXPECT_EQ(page_charset("<meta charset=klingon>", ""), "GBK");
    // Style sheet: mark, header, @charset, the page's.
    EXPECT_EQ(style_sheet_charset(bom + css_big5, "text/css; charset=euc-kr", "GBK"), "UTF-8");
    EXPECT_EQ(style_sheet_charset(css_big5, "text/css; charset=euc-kr", "GBK"), "EUC-KR");
    EXPECT_EQ(style_sheet_charset(css_big5, "text/css", "GBK"), "Big5");
    // A sheet with no mark, header or rule takes the page's charset, passed as the third argument.
    EXPECT_EQ(style_sheet_charset("body{}", "text/css", "UTF-8"), "UTF-8");
    // Script: mark, header, the page's; nothing inside it counts.
    EXPECT_EQ(script_charset(bom + "x", "text/javascript; charset=big5", "GBK"), "UTF-8");
    EXPECT_EQ(script_charset("x", "text/javascript; charset=big5", "GBK"), "Big5");
    // The script's @charset text is ignored: only mark and header come before the page's charset.
    EXPECT_EQ(script_charset(css_big5, "text/javascript", "UTF-8"), "UTF-8");
}

// document_text turns a fetched body into the internal form: GBK, gb18030 and unknown names pass
// as they are, other charsets are converted into GBK, a leading mark is dropped, a byte UTF-8
// cannot read is kept, and in every charset the text ends at the first NUL.
TEST(Charset, DocumentsBecomeTheInternalForm) {
    struct Conversion {
        const char* name;
        std::string body, charset, expected;
    };
    const std::vector<Conversion> cases = {
        {"GBK as it is", gbk("<img src=中.gif>"), "GBK", gbk("<img src=中.gif>")},
        {"gb18030 as it is", gbk("𠀀.gif"), "gb18030", gbk("𠀀.gif")},
        {"unknown name as it is", "\xE4\xB8\xAD", "klingon", "\xE4\xB8\xAD"},
        {"UTF-8", "<img src=\xE4\xB8\xAD.gif>", "UTF-8", gbk("<img src=中.gif>")},
        {"UTF-8 mark dropped", "\xEF\xBB\xBF\xE5\x8D\x95.gif", "UTF-8", gbk("单.gif")},
        {"UTF-8 outside GBK", "\xF0\xA0\x80\x80.gif", "UTF-8", gbk("𠀀.gif")},
        {"UTF-8 bad byte kept", "a\xFF\xE4\xB8\xAD", "UTF-8", "a\xFF" + gbk("中")},
        {"UTF-16LE mark dropped", "\xFF\xFE\x2D\x4E.\0g\0"s, "UTF-16LE", gbk("中.g")},
        {"UTF-16BE", "\x4E\x2D\0."s, "UTF-16BE", gbk("中.")},
        {"Big5", "\xA4\xA4.gif", "Big5", gbk("中.gif")},
        {"Shift_JIS backslash trail", "\x95\x5C.gif", "Shift_JIS", gbk("表.gif")},
        {"windows-1252", "caf\xE9.gif", "windows-1252", gbk("café.gif")},
        {"cut at the first zero", "ab\0cd"s, "UTF-8", "ab"},
        {"GBK cut at the first zero", "ab\0cd"s, "GBK", "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(document_text(c.body, c.charset), c.expected) << c.name;
    // link_from_utf8 converts a UTF-8 link into the internal form as well.
    EXPECT_EQ(link_from_utf8("/\xE5\x9B\xBE\xE7\x89\x87/a.gif"), gbk("/图片/a.gif"));
}

// reads_as_utf8 needs a mark or at least one non-ASCII character: plain ASCII and empty text are
// false, and any malformed sequence anywhere (cut short, over-long, a surrogate) makes the whole
// text false.
TEST(Charset, ReadsAsUtf8) {
    struct Check {
        std::string bytes;
        bool expected;
    };
    const std::vector<Check> cases = {
        {"\xEF\xBB\xBF"
         "abc",
         true},
        {"\xEF\xBB\xBF", true},
        {"a\xE4\xB8\xAD"
         "b",
         true},
        {"\xF0\xA0\x80\x80", true},
        {"abc", false},
        {"", false},
        {gbk("中文"), false},
        {"\xE4\xB8", false},          // cut short
        {"\xC0\xAF", false},          // over-long
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xE4\xB8\xAD\xFF", false},  // valid, then not
    };
    for (const auto& c : cases) EXPECT_EQ(reads_as_utf8(c.bytes), c.expected) << c.bytes;
}

}  // namespace
}  // namespace quorvane::text
