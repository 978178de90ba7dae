/*
 * Checks run_replace, which reads one file, replaces every match of a regular expression using a
 * Perl-style format, writes the file back and reports a status with a count. The tests pin the
 * pattern rules: the case flag, ^ and $ at every line, and a dot that crosses line breaks. They
 * also pin the format syntax for groups, escapes and conditionals, and how the file's bytes,
 * byte-order mark or charset declaration decide whether the GBK pattern and replacement are
 * applied as GBK or as UTF-8. Finally they pin the backup, which holds the content from before the
 * run, and each refusal tested: bad or too complex patterns and a zero byte leave the file
 * untouched and create no backup, nothing to do changes nothing, and a failed backup or write is
 * reported as its own status.
 */
#include "tools/replace_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/test_support.h"
#include "text/texts.h"

namespace quorvane::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::gbk;

// Each test gets a fresh temporary folder; file names a page inside it that the tests write before
// calling run_replace.
class ReplaceToolTest : public ::testing::Test {
  protected:
    testing::TempDir temp;
    fs::path file = temp / "page.htm";

    // Builds a request on the fixture's file with the match-case flag given and the last flag
    // false; tests that want a backup set keep_backup afterwards.
    ReplaceRequest request(std::string pattern, std::string replacement, bool match_case = false) {
        return {file.string(), std::move(pattern), std::move(replacement), match_case, false};
    }
};

TEST_F(ReplaceToolTest, PatternAndFormatRules) {
    struct Case {
        const char* name;
        std::string text, pattern, replacement;
        bool match_case;
        std::string expected;
        std::size_t count;
    };
    // In the empty-match row, x* matches nothing at four places, before a, b and c and at the end,
    // giving -a-b-c- and a count of 4. In the conditional row, ?1N:L writes N when group 1 took
    // part and L otherwise, so "a1 b" becomes "LN L" with three matches.
    const Case cases[] = {
        {"case ignored", "ABC abc", "abc", "X", false, "X X", 2},
        {"case matched", "ABC abc", "abc", "X", true, "ABC X", 1},
        {"^ at every line", "l1\r\nl2\nl3", "^", "//", false, "//l1\r\n//l2\n//l3", 3},
        {"$ before every line break", "a\nb", "$", ";", false, "a;\nb;", 2},
        {"dot matches line breaks", "a\r\nb", "a.+b", "X", false, "X", 1},
        {"groups by $n", "ab cd", "(\\w)(\\w)", "$2$1", false, "ba dc", 2},
        {"groups by \\n and ${n}", "ab", "(a)(b)", "\\2${1}", false, "ba", 1},
        {"literal parentheses", "abc", "(b)", "\\($1\\)", false, "a(b)c", 1},
        {"bare parentheses vanish", "abc", "b", "(x)", false, "axc", 1},
        {"whole match and escapes", "ab", "b", "[$&]\\t$$", false, "a[b]\t$", 1},
        {"conditional", "a1 b", "(\\d)|\\w", "?1N:L", false, "LN L", 3},
        {"empty matches between every byte", "abc", "x*", "-", false, "-a-b-c-", 4},
        {"GBK bytes", gbk("旧的标题 old"), gbk("旧的"), gbk("新的"), false, gbk("新的标题 old"), 1},
        {"no match still rewrites", "abc", "zzz", "y", false, "abc", 0},
    };
    // The file is rewritten for every row because run_replace changes it in place.
    for (const auto& c : cases) {
        testing::write_bytes(file, c.text);
        const ReplaceResult result = run_replace(request(c.pattern, c.replacement, c.match_case));
        EXPECT_EQ(result.status, ReplaceStatus::done) << c.name;
        EXPECT_EQ(result.replacements, c.count) << c.name;
        EXPECT_EQ(testing::read_bytes(file), c.expected) << c.name;
    }
}

TEST_F(ReplaceToolTest, UtfEightFilesAreMatchedInUtfEight) {
    // The pattern and the replacement come as GBK text; a UTF-8 file is
    // matched with them in UTF-8, any other file with the GBK bytes. The
    // file's bytes outside the match never change.
    const std::string pattern = gbk("中文"), replacement = gbk("英文");
    struct Case {
        const char* name;
        std::string text, expected;
        std::size_t count;
    };
    // The rows cover UTF-8 with and without a byte-order mark, and GBK. They also cover GBK
    // followed by an incomplete multi-byte tail, so its bytes are not valid UTF-8, and plain
    // ASCII, where the pattern finds nothing.
    const Case cases[] = {
        {"UTF-8", "<p>\xE4\xB8\xAD\xE6\x96\x87</p>\r\n\xC3\xA4\n",
         "<p>\xE8\x8B\xB1\xE6\x96\x87</p>\r\n\xC3\xA4\n", 1},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFx \xE4\xB8\xAD\xE6\x96\x87 y",
         "\xEF\xBB\xBFx \xE8\x8B\xB1\xE6\x96\x87 y", 1},
        {"GBK", gbk("<p>中文</p>\r\n乗\n"), gbk("<p>英文</p>\r\n乗\n"), 1},
        {"GBK that is no UTF-8", gbk("中文") + "\xE4\xB8", gbk("英文") + "\xE4\xB8", 1},
        {"ASCII only", "no chinese here", "no chinese here", 0},
    };
    for (const auto& c : cases) {
        testing::write_bytes(file, c.text);
        const ReplaceResult result = run_replace(request(pattern, replacement));
        EXPECT_EQ(result.status, ReplaceStatus::done) << c.name;
        EXPECT_EQ(result.replacements, c.count) << c.name;
        EXPECT_EQ(testing::read_bytes(file), c.expected) << c.name;
    }
    // Groups and format syntax work the same on a UTF-8 file.
    testing::write_bytes(file, "\xE4\xB8\xAD\xE6\x96\x87");
    // The $1 group still holds the first character after the pattern is taken into UTF-8, so the
    // result keeps that character and adds the new second one.
    EXPECT_EQ(run_replace(request(gbk("(中)文"), gbk("$1国"))).replacements, 1u);
    EXPECT_EQ(testing::read_bytes(file), "\xE4\xB8\xAD\xE5\x9B\xBD");
}

TEST_F(ReplaceToolTest, AnAsciiFileThatDeclaresUtfEightGetsTheReplacementInUtfEight) {
    // New Chinese text in a page still all ASCII: the page's declaration
    // decides; without one the replacement stays GBK.
    const std::string utf8_title = "\xE6\xA0\x87\xE9\xA2\x98";  // 标题
    struct Case {
        const char* name;
        std::string before, after;
    };
    // A page with only ASCII gives no bytes to judge. A meta charset, an http-equiv content type,
    // a CSS @charset or a byte-order mark saying UTF-8 makes the replacement UTF-8; a GBK
    // declaration, or no declaration, keeps it GBK.
    const Case cases[] = {
        {"<meta charset>", "<meta charset=\"utf-8\"><title>TITLE</title>",
         "<meta charset=\"utf-8\"><title>" + utf8_title + "</title>"},
        {"<meta http-equiv>",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">TITLE",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + utf8_title},
        {"@charset", "@charset \"utf-8\";\na:after{content:\"TITLE\"}",
         "@charset \"utf-8\";\na:after{content:\"" + utf8_title + "\"}"},
        {"byte-order mark only", "\xEF\xBB\xBFTITLE", "\xEF\xBB\xBF" + utf8_title},
        {"declares GBK", "<meta charset=gbk>TITLE", "<meta charset=gbk>" + gbk("标题")},
        {"declares nothing", "<p>TITLE</p>", "<p>" + gbk("标题") + "</p>"},
    };
    for (const auto& c : cases) {
        testing::write_bytes(file, c.before);
        // Match case is on, so only the upper-case TITLE placeholder is replaced, once per page.
        const ReplaceResult result = run_replace(request("TITLE", gbk("标题"), true));
        EXPECT_EQ(result.status, ReplaceStatus::done) << c.name;
        EXPECT_EQ(result.replacements, 1u) << c.name;
        EXPECT_EQ(testing::read_bytes(file), c.after) << c.name;
    }
}

TEST_F(ReplaceToolTest, BackupHoldsTheContentFromBeforeThisRun) {
    testing::write_bytes(file, "new content");
    // An older backup already exists and must be overwritten.
    testing::write_bytes(temp / "page.htm.bak", "an older backup");
    ReplaceRequest r = request("new", "replaced");
    r.keep_backup = true;

    const ReplaceResult result = run_replace(r);

    EXPECT_EQ(result.status, ReplaceStatus::done);
    EXPECT_EQ(result.backup_file, file.string() + ".bak");
    // The backup holds the content before the replacement, neither the older backup nor the
    // result.
    EXPECT_EQ(testing::read_bytes(temp / "page.htm.bak"), "new content");
    EXPECT_EQ(testing::read_bytes(file), "replaced content");
}

TEST_F(ReplaceToolTest, FailuresLeaveTheFileAndBackupUntouched) {
    // A long run of a's ending in b gives the nested repeat in the last row so much to backtrack
    // over that the match is refused as too complex.
    const std::string original = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" + std::string(3000, 'a') + "b";
    struct Case {
        const char* name;
        std::string pattern;
        ReplaceStatus status;
        const char* reason_part;
        PatternError error;
        std::size_t position;  // where the engine says it found the error
    };
    // The four syntax errors are all reported at byte 4; the complexity failure carries position
    // 0.
    const Case cases[] = {
        {"unbalanced group", "(abc", ReplaceStatus::bad_pattern, "Unmatched", PatternError::paren,
         4},
        {"bad repeat", "a{2,1}", ReplaceStatus::bad_pattern, "at byte", PatternError::badbrace, 4},
        {"nothing to repeat", "ab+*", ReplaceStatus::bad_pattern, "at byte",
         PatternError::badrepeat, 4},
        {"unclosed set", "a[bc", ReplaceStatus::bad_pattern, "at byte", PatternError::brack, 4},
        {"too complex to match", "(.*a){20}", ReplaceStatus::too_complex, "complexity",
         PatternError::complexity, 0},
    };
    for (const auto& c : cases) {
        testing::write_bytes(file, original);
        ReplaceRequest r = request(c.pattern, "x");
        r.keep_backup = true;
        const ReplaceResult result = run_replace(r);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_NE(result.reason.find(c.reason_part), std::string::npos)
            << c.name << ": " << result.reason;
        EXPECT_EQ(result.error, c.error) << c.name << ": " << result.reason;
        EXPECT_EQ(result.error_position, c.position) << c.name << ": " << result.reason;
        // Neither a refused pattern nor a complexity failure changes the file or creates a backup,
        // even with keep_backup set.
        EXPECT_EQ(testing::read_bytes(file), original) << c.name;
        EXPECT_FALSE(fs::exists(temp / "page.htm.bak")) << c.name;
    }
}

TEST_F(ReplaceToolTest, AFileWithAZeroByteIsRefusedWhole) {
    // The s suffix keeps the embedded zero byte; a plain literal would end there.
    const std::string original = "head\0tail head"s;
    testing::write_bytes(file, original);
    ReplaceRequest r = request("head", "x");
    r.keep_backup = true;

    const ReplaceResult result = run_replace(r);

    EXPECT_EQ(result.status, ReplaceStatus::zero_byte_refused);
    // The zero byte follows the four bytes of "head", so its offset is 4; the earlier "head" is
    // not replaced either, because the file is refused as a whole.
    EXPECT_EQ(result.zero_byte_offset, 4u);
    EXPECT_EQ(testing::read_bytes(file), original);
    EXPECT_FALSE(fs::exists(temp / "page.htm.bak"));
}

TEST_F(ReplaceToolTest, NothingToDoChangesNothing) {
    // A missing file is not created by the call.
    EXPECT_EQ(run_replace(request("a", "b")).status, ReplaceStatus::nothing_to_do);  // missing file
    EXPECT_FALSE(fs::exists(file));
    // An empty file, and then an empty pattern, also leave nothing to do.
    testing::write_bytes(file, "");
    EXPECT_EQ(run_replace(request("a", "b")).status, ReplaceStatus::nothing_to_do);
    testing::write_bytes(file, "abc");
    EXPECT_EQ(run_replace(request("", "b")).status, ReplaceStatus::nothing_to_do);
    EXPECT_EQ(testing::read_bytes(file), "abc");
}

TEST_F(ReplaceToolTest, FailedBackupOrWriteIsReportedNotHidden) {
    testing::write_bytes(file, "abc");
    fs::create_directory(temp / "page.htm.bak");  // nothing can be copied over a folder
    ReplaceRequest r = request("a", "x");
    r.keep_backup = true;
    // The failed backup stops the run before the file is written.
    EXPECT_EQ(run_replace(r).status, ReplaceStatus::backup_failed);
    EXPECT_EQ(testing::read_bytes(file), "abc");

    // Readable but not writable, even for root: no temporary file can be made there.
    ReplaceRequest read_only{"/proc/version", "Linux", "x", false, false};
    // Runs only where /proc/version exists.
    if (fs::exists("/proc/version")) {
        EXPECT_EQ(run_replace(read_only).status, ReplaceStatus::write_failed);
    }
}

}  // namespace
}  // namespace quorvane::tools

namespace quorvane {
namespace {

// Every error kind has its own words in the catalog, so no refusal can
// show another kind's text or none.
TEST(PatternErrorTexts, OneDistinctTextPerKind) {
    const auto& words = text::texts().pattern_errors;
    // The catalog's list is indexed by error kind, so its size must equal the number of kinds.
    ASSERT_EQ(words.size(), static_cast<std::size_t>(tools::kPatternErrorKinds));
    EXPECT_TRUE(words[0].empty());  // none
    // Index 0 is left out, so the set holds only the real kinds; a size equal to the list's minus
    // one means no two kinds share a text.
    const std::set<std::string> distinct(words.begin() + 1, words.end());
    EXPECT_EQ(distinct.size(), words.size() - 1);
    EXPECT_EQ(distinct.count(""), 0u);
}

}  // namespace
}  // namespace quorvane
