// GBK texts: conversions and the two-byte-aware helpers. The characters
// below were picked for their trail bytes: an ASCII needle must never match
// the second byte of a two-byte character.
//   乗 81 5C  (trail is "\")     昞 95 5C  (trail is "\")
//   丄 81 41  (trail is "A")     乤 81 61  (trail is "a")
//   烝 9F 41  (trail is "A")     盿 B1 61  (trail is "a")
#include "text/gbk_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/growth.h"
#include "support/test_support.h"
#include "text/texts.h"

namespace quorvane::text {
namespace {

using quorvane::testing::gbk;

// Each constant is one two-byte GBK character whose second byte is a printable ASCII byte, the
// case the helpers must not match.
const std::string kSlashTrailA = "\x81\x5C";  // 乗
const std::string kSlashTrailB = "\x95\x5C";  // 昞
// Upper and lower pairs differ only in an ASCII-letter trail, so a case fold applied to trail
// bytes would wrongly make them equal.
const std::string kUpperTrail = "\x81\x41";   // 丄
const std::string kLowerTrail = "\x81\x61";   // 乤
const std::string kUpperTrail2 = "\x9F\x41";  // 烝
const std::string kLowerTrail2 = "\xB1\x61";  // 盿

// Each case is checked both ways, so a table error and a converter error cannot hide each other.
TEST(GbkConversion, KnownCharactersHaveTheirGbkBytes) {
    struct Case {
        const char* utf8;
        std::string gbk_bytes;
    };
    const std::vector<Case> cases = {
        {"【", "\xA1\xBE"},
        {"】", "\xA1\xBF"},
        {"表", "\xB1\xED"},
        {"中文", "\xD6\xD0\xCE\xC4"},
        {"信息：", "\xD0\xC5\xCF\xA2\xA3\xBA"},
        {"软件日志.txt", "\xC8\xED\xBC\xFE\xC8\xD5\xD6\xBE.txt"},
        {"乗", kSlashTrailA},
        {"昞", kSlashTrailB},
        {"丄", kUpperTrail},
        {"乤", kLowerTrail},
        {"a/b c", "a/b c"},
        {"", ""},
        // Outside GBK: the GB18030 four-byte form, which still round-trips.
        {"😀", "\x94\x39\xFC\x36"},
    };
    // SCOPED_TRACE puts the UTF-8 text on every failure inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(from_utf8(c.utf8), c.gbk_bytes);
        EXPECT_EQ(to_utf8(c.gbk_bytes), c.utf8);
    }
}

TEST(GbkConversion, CatalogTextsRoundTrip) {
    const Texts& t = texts();
    struct Case {
        // A reference into the catalog, not a copy, so the checks read the catalog's own bytes.
        const std::string& gbk_text;
        const char* utf8;
    };
    const std::vector<Case> cases = {
        {t.log_file_name, "软件日志.txt"},
        {t.file_list_name, "下载文件列表.txt"},
        {t.info_caption, "信息："},
        {t.notice_caption, "提示"},
        {t.switch_true, "真"},
        {t.switch_false, "假"},
        {t.default_save_root, "c:\\"},
        {t.save_folder_failed_log, "无法创建保存目录!原因:目录编号超过了100、或磁盘操作权限不够!"},
        {t.replace_note, "提示：这是独立的替换工具，和本软件没有关系。"},
        {t.key_excluded_list, "不下载的后缀_A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(to_utf8(c.gbk_text), c.utf8);
        EXPECT_EQ(from_utf8(c.utf8), c.gbk_text);
    }
    // Raw bytes pinned independently of the converter, so a fault mirrored in from_utf8 and
    // to_utf8 cannot pass the round trip alone.
    EXPECT_EQ(t.switch_true, "\xD5\xE6");
    EXPECT_EQ(t.notice_caption, "\xCC\xE1\xCA\xBE");
}

// Bytes that form no GBK character are copied through unchanged and conversion goes on after them.
// A lead byte followed by a space is one such case, because 0x20 is no trail.
TEST(GbkConversion, InvalidBytesAreKeptAndTheRestConverted) {
    struct Case {
        const char* name;
        std::string gbk_bytes;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"lone 0x80",
         "a\x80"
         "b",
         "a\x80"
         "b"},
        {"lone 0xFF", "\xFF", "\xFF"},
        {"lead byte at the end", "\xD6\xD0\xD6", "中\xD6"},
        {"lead byte before a space", "\x81 x", "\x81 x"},
        {"invalid between characters", "\xD6\xD0\xFF\xCE\xC4", "中\xFF文"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_utf8(c.gbk_bytes), c.utf8);
    }
    // Bytes that are not UTF-8 survive the other direction too.
    EXPECT_EQ(from_utf8("x\xFF"
                        "y\xC3"),
              "x\xFF"
              "y\xC3");
    // E4 B8 AD is valid UTF-8 and becomes D6 D0, and the stray FF is copied after it.
    EXPECT_EQ(from_utf8("\xE4\xB8\xAD\xFF"), "\xD6\xD0\xFF");  // 中 then a stray byte
}

TEST(GbkConversion, LongTextsConvertWhole) {
    // Longer than the converter's working buffer, so it refills mid-character.
    std::string utf8_text;
    std::string gbk_text;
    // 5000 repetitions give 15000 GBK bytes and 20000 UTF-8 bytes. Three-byte units keep two-byte
    // characters falling across many buffer edges.
    for (int i = 0; i < 5000; ++i) {
        utf8_text += "中a";
        gbk_text +=
            "\xD6\xD0"
            "a";
    }
    EXPECT_EQ(from_utf8(utf8_text), gbk_text);
    EXPECT_EQ(to_utf8(gbk_text), utf8_text);
}

TEST(GbkText, UpToZero) {
    using namespace std::string_literals;
    // The "s" literals keep the embedded NUL. Without them the const char* constructor would stop
    // at the NUL and the check would pass trivially.
    EXPECT_EQ(up_to_zero("abc\0def"s), "abc");
    EXPECT_EQ(up_to_zero("\0abc"s), "");
    EXPECT_EQ(up_to_zero("abc"), "abc");
    EXPECT_EQ(up_to_zero(""), "");
    // The cut lands after a complete two-byte character and leaves the bytes past the NUL out.
    EXPECT_EQ(up_to_zero("\xD6\xD0\0\xCE\xC4"s), "\xD6\xD0");
}

TEST(GbkText, CharLength) {
    // The layout is "a" at 0, 乗 at 1-2, "\" at 3, and a lone D6 at 4.
    const std::string text = "a" + kSlashTrailA + "\\" + "\xD6";
    EXPECT_EQ(char_length(text, 0), 1u);  // a
    EXPECT_EQ(char_length(text, 1), 2u);  // 乗
    EXPECT_EQ(char_length(text, 3), 1u);  // "\"
    EXPECT_EQ(char_length(text, 4), 1u);  // a lead byte with nothing after it

    // A lead byte pairs only with a trail byte 0x40-0x7E or 0x80-0xFE.
    struct Case {
        const char* name;
        std::string text;
        std::size_t expected;
    };
    // ".", "?", "#", quote and apostrophe are 0x2E, 0x3F, 0x23, 0x22 and 0x27, all below 0x40, so
    // none can be a trail and the lead stands alone.
    const std::vector<Case> cases = {
        {"lowest trail", "\x81\x40", 2},
        {"highest trail", "\xFE\xFE", 2},
        {"trail 0x80", "\x81\x80", 2},
        {"0x7F is no trail", "\x81\x7F", 1},
        {"0xFF is no trail", "\x81\xFF", 1},
        {"'.' after the last byte of UTF-8 单", "\x95.gif", 1},
        {"'?' after a lead", "\xAD?x", 1},
        {"'#' after a lead", "\xAD#x", 1},
        {"quote after a lead", "\xAD\"", 1},
        {"apostrophe after a lead", "\xAD'", 1},
        {"four-byte GB18030 form", gbk("𠀀"), 4},
        {"lead and digit without the rest", "\x81\x30x", 1},
        {"0x80 is no lead", "\x80\x41", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(char_length(c.text, 0), c.expected) << c.name;

    // The "." after UTF-8 中 and 单 (read as GBK bytes) is found.
    EXPECT_EQ(find("\xE4\xB8\xAD.gif", "."), 3u);
    EXPECT_EQ(find("\xE5\x8D\x95.gif", "."), 3u);
    // A digit inside the four-byte form is no digit to the search.
    EXPECT_EQ(find(gbk("𠀀") + "2", "2"), 4u);
}

// Shared by the exact and the case-folding tables, and npos means no match.
struct FindCase {
    const char* name;
    std::string text;
    std::string what;
    std::size_t expected;
};

// Positions count bytes. "letter trail a" has 乤 at 0-1, "b" at 2, 盿 at 3-4 and the real "a" at 5.
// "trail hit after a long ASCII run" has twelve letters, 丄 at 12-13, "x" at 14 and "A" at 15.
TEST(GbkText, FindNeverMatchesATrailByte) {
    const std::vector<FindCase> cases = {
        {"backslash trail, no real backslash", "c:" + kSlashTrailA + kSlashTrailB, "\\", npos},
        {"backslash after a backslash trail", "x" + kSlashTrailB + "\\y", "\\", 3},
        {"letter trail A", kUpperTrail + kUpperTrail2, "A", npos},
        {"letter trail a", kLowerTrail + "b" + kLowerTrail2 + "a", "a", 5},
        {"two-byte needle across a character edge", "\xD6\xD0\xCE\xC4", "\xD0\xCE", npos},
        {"trail and next character", kUpperTrail + "B", "AB", npos},
        {"real match after trails", kUpperTrail + "AB", "AB", 2},
        {"GBK needle", "ab\xD6\xD0\xCE\xC4", "\xCE\xC4", 4},
        {"ASCII", "index.htm", ".htm", 5},
        // Past a long ASCII run: the byte search's first hit is a trail
        // byte, the real one comes after it.
        {"trail hit after a long ASCII run", "abcdefghijkl" + kUpperTrail + "xA", "A", 15},
        {"only a trail hit after a long ASCII run", "abcdefghijkl" + kSlashTrailA, "\\", npos},
        {"digit inside a four-byte character, then a real one", gbk("𠀀") + "6", "6", 4},
        {"two-byte needle right after a lone lead byte", "\x81 \xD6\xD0", "\xD6\xD0", 2},
        {"empty needle", "abc", "", npos},
        {"needle longer than text", "ab", "abc", npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find(c.text, c.what), c.expected);
        // contains must agree with find on every case, including the empty needle, which finds
        // nothing.
        EXPECT_EQ(contains(c.text, c.what), c.expected != npos);
    }
}

// A start inside a character moves forward to the next character boundary, never back. A start
// equal to the size finds nothing.
TEST(GbkText, FindFromAPositionInsideACharacterMovesToTheNextCharacter) {
    // Position 1 is the trail byte "A" of 丄: it is no match.
    const std::string text = kUpperTrail + "A";
    EXPECT_EQ(find(text, "A", 1), 2u);
    EXPECT_EQ(find(text, "A", 2), 2u);
    EXPECT_EQ(find(text, "A", 3), npos);
    // The "bc" at 1 lies before the start, so the next one at 4 is returned.
    EXPECT_EQ(find("abcabc", "bc", 2), 4u);
}

// Ten letters, 丄 at 10-11, "x" at 12 and "a" at 13 put "XA" at 12. 丄 and 乤 stay distinct because
// two-byte characters compare byte for byte.
TEST(GbkText, FindIgnoreCaseFoldsAsciiOnly) {
    const std::vector<FindCase> cases = {
        {"ASCII", "Index.HTM", ".htm", 5},
        {"upper needle", "a.gif", "GIF", 2},
        {"letter trail is not a letter", kUpperTrail + kLowerTrail2, "a", npos},
        {"two-byte characters compare exactly", kUpperTrail, kLowerTrail, npos},
        {"two-byte needle found", "x" + kLowerTrail + "Y", kLowerTrail + "y", 1},
        {"ASCII needle after a long run and a letter trail", "ABCDEFGHIJ" + kUpperTrail + "xa",
         "XA", 12},
        {"mixed",
         "\xD6\xD0"
         "ABC",
         "\xD6\xD0"
         "abc",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_ignore_case(c.text, c.what), c.expected);
        EXPECT_EQ(contains_ignore_case(c.text, c.what), c.expected != npos);
    }
}

// Both helpers scan non-overlapping hits from the left and go on after each hit. This is why "aaa"
// gives "ba", and why a replacement containing the needle is not matched again.
TEST(GbkText, ReplaceAllAndCount) {
    struct Case {
        const char* name;
        std::string text, what, with, expected;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"backslashes only, not trails", "c:\\" + kSlashTrailA + "\\" + kSlashTrailB + "\\a", "\\",
         "/", "c:/" + kSlashTrailA + "/" + kSlashTrailB + "/a", 3},
        {"letter in trails", kUpperTrail + "A" + kUpperTrail2 + "A", "A", "[x]",
         kUpperTrail + "[x]" + kUpperTrail2 + "[x]", 2},
        {"non-overlapping from the left", "aaaa", "aa", "b", "bb", 2},
        {"three a", "aaa", "aa", "b", "ba", 1},
        {"replacement contains the needle", "ab", "a", "aa", "aab", 1},
        {"deletion", "a\r\nb\rc\n", "\r", "", "a\nbc\n", 2},
        {"GBK needle and replacement", "\xD6\xD0\xCE\xC4\xD6\xD0", "\xD6\xD0", "\xA1\xBE",
         "\xA1\xBE\xCE\xC4\xA1\xBE", 2},
        {"empty needle changes nothing", "abc", "", "x", "abc", 0},
        {"no hit", "abc", "z", "x", "abc", 0},
        {"empty text", "", "a", "x", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replace_all(c.text, c.what, c.with), c.expected);
        EXPECT_EQ(count_occurrences(c.text, c.what), c.count);
    }
}

TEST(GbkText, ReplaceAllIgnoreCase) {
    EXPECT_EQ(replace_all_ignore_case("A.Gif a.GIF", ".gif", ".png"), "A.png a.png");
    // The trail bytes "A" and "a" are not letters to the search.
    EXPECT_EQ(replace_all_ignore_case(kUpperTrail + kLowerTrail2 + "Aa", "a", "-"),
              kUpperTrail + kLowerTrail2 + "--");
    // An empty needle returns the text unchanged, as replace_all does.
    EXPECT_EQ(replace_all_ignore_case("x", "", "y"), "x");
}

TEST(GbkText, ReplaceCountAndSplitGrowLinearlyOnLongTexts) {
    // A large page with many line ends; every search must go on from the
    // last hit, not rescan the text from its start.
    auto page = [](std::size_t lines) {
        std::string text;
        // Each line is 8 bytes: two GBK bytes, "line" and "\r\n".
        for (std::size_t i = 0; i < lines; ++i) text += "\xD6\xD0line\r\n";
        return text;
    };
    const std::string text = page(100000);
    EXPECT_EQ(count_occurrences(text, "\r\n"), 100000u);
    EXPECT_EQ(split(text, "\r\n").size(), 100000u);
    // "<hhf>" is 5 bytes in place of 2, so 100000 lines add 300000 bytes.
    EXPECT_EQ(replace_all(text, "\r\n", "<hhf>").size(), text.size() + 3 * 100000u);

    // Eight times the lines: about eight times the work when linear, about
    // sixty-four when each search starts over.
    const std::string small = page(10000);
    const std::string large = page(80000);
    const double ratio = testing::cost_ratio(
        [&](std::size_t size) {
            // The two sizes differ, so the size cost_ratio passes back picks the matching prebuilt
            // text.
            const std::string& input = size == small.size() ? small : large;
            const std::string replaced = replace_all(input, "\r\n", "<hhf>");
            const std::size_t count = count_occurrences(input, "\r\n");
            const auto parts = split(input, "\r\n");
            // With size/8 lines, replacing adds 3 bytes per line, the count adds 1 and split adds
            // 1, for input.size() + 5 * lines.
            EXPECT_EQ(replaced.size() + count + parts.size(),
                      input.size() + 5 * (input.size() / 8));
        },
        small.size(), large.size());
    // 24 sits between the linear 8 and the rescanning 64, which leaves room for timing noise.
    EXPECT_LT(ratio, 24.0);
}

// A final separator adds no empty part, but a leading or doubled one does, and an empty text gives
// no parts at all.
TEST(GbkText, SplitRules) {
    struct Case {
        const char* name;
        std::string text, separator;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"adjacent separators and a final one", "a//b/", "/", {"a", "", "b"}},
        {"leading separator", "/a", "/", {"", "a"}},
        {"separator only", "/", "/", {""}},
        {"two separators only", "//", "/", {"", ""}},
        {"no separator", "abc", "/", {"abc"}},
        {"empty text", "", "/", {}},
        {"multi-byte separator", "a<>b<><>c", "<>", {"a", "b", "", "c"}},
        {"trail backslash is no separator",
         "c:\\" + kSlashTrailA + "\\" + kSlashTrailB + "x\\",
         "\\",
         {"c:", kSlashTrailA, kSlashTrailB + "x"}},
        {"trail letter is no separator",
         kUpperTrail + "A" + kUpperTrail2,
         "A",
         {kUpperTrail, kUpperTrail2}},
        {"GBK separator",
         "a\xA3\xAC"
         "b\xA3\xAC",
         "\xA3\xAC",
         {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.text, c.separator), c.parts);
    }
}

TEST(GbkText, CaseHelpersFoldAsciiLettersOnly) {
    EXPECT_EQ(to_lower_ascii("Index.HTM"), "index.htm");
    EXPECT_EQ(to_lower_ascii(kUpperTrail + "AB" + kUpperTrail2), kUpperTrail + "ab" + kUpperTrail2);
    // "@", "[", "`" and "{" sit right beside A-Z and a-z and must stay unchanged, since only
    // letters fold.
    EXPECT_EQ(to_lower_ascii("\xD6\xD0Z@[`{"), "\xD6\xD0z@[`{");

    struct Case {
        std::string a, b;
        bool equal;
    };
    const std::vector<Case> equal_cases = {
        {"HTTP://A.com", "http://a.COM", true},
        {"", "", true},
        {"abc", "abcd", false},
        {kUpperTrail, kLowerTrail, false},  // 丄 and 乤 differ in the trail byte only
        {kUpperTrail + "X", kUpperTrail + "x", true},
        {"[", "{", false},  // 0x5B and 0x7B are no letters
    };
    for (const auto& c : equal_cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(equals_ignore_case(c.a, c.b), c.equal);
    }

    EXPECT_TRUE(starts_with_ignore_case("HTTP://x", "http://"));
    // An empty prefix always matches, while a text shorter than the prefix never does.
    EXPECT_TRUE(starts_with_ignore_case("abc", ""));
    EXPECT_FALSE(starts_with_ignore_case("ht", "http"));
    // The two-byte prefix is compared exactly, and only the ASCII "X" after it folds.
    EXPECT_FALSE(starts_with_ignore_case(kUpperTrail + "x", kLowerTrail));
    EXPECT_TRUE(starts_with_ignore_case(kLowerTrail + "X", kLowerTrail + "x"));
}

}  // namespace
}  // namespace quorvane::text
