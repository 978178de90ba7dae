#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace quorvane::platform {
namespace {

using testing::gbk;

// A file as a user or another program may leave it: comments, blank lines,
// LF-only lines, other sections, mixed-case names and spaces around them.
const std::string kMixedFile =
    "; written by hand\r\n"
    "orphan=before any section\r\n"
    "[Other]\r\n"
    "Shared=other section\r\n"
    "\r\n"
    "  [ QUORVANE ]  \n"
    "; a comment = with an equals sign\r\n"
    "  SaveRoot  =   d:\\pages\\   \r\n"
    "Empty=\r\n"
    "eq=a=b\r\n"
    "\r\n"
    "[quorvane]\r\n"
    "saveroot=second section\r\n"
    "Late=only in the second section\r\n"
    "[Tail]\r\n"
    "x=1";

TEST(IniText, FindsKeysIgnoringCaseAndSpaces) {
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Quorvane", "saveroot", "d:\\pages\\"},           // first section of that name wins
        {"  quorvane ", " SAVEROOT ", "d:\\pages\\"},     // caller's spaces ignored too
        {"Quorvane", "Empty", ""},                        // present but empty
        {"Quorvane", "eq", "a=b"},                        // value may hold "="
        {"Quorvane", "Late", "only in the second section"},
        {"Quorvane", "Shared", std::nullopt},             // lives in another section
        {"Quorvane", "orphan", std::nullopt},             // before any section
        {"Quorvane", "; a comment", std::nullopt},        // comments are not keys
        {"Missing", "x", std::nullopt},
        {"tail", "X", "1"},                               // last line without a break
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_profile_value(kMixedFile, c.section, c.key), c.expected)
            << c.section << " / " << c.key;
}

TEST(IniText, GbkNamesCompareByCharacterNotByTrailByte) {
    // 0x5D (']') and ASCII letters occur as GBK trail bytes; neither may end
    // a section name early or be folded as a letter.
    const std::string name = "\x81\x5D\x81\x41";  // two characters, trail bytes ']' and 'A'
    const std::string text = "[" + name + "]\r\n" + gbk("记忆输入过的网址") + "=" + gbk("真") + "\r\n";
    EXPECT_EQ(find_profile_value(text, name, gbk("记忆输入过的网址")), gbk("真"));
    EXPECT_EQ(find_profile_value(text, "\x81\x5D\x81\x61", gbk("记忆输入过的网址")), std::nullopt);
}

TEST(IniText, WriteReplacesTheKeyLineInPlaceAndKeepsEverythingElse) {
    const std::string updated = with_profile_value(kMixedFile, "quorvane", "SAVEROOT", "  e:\\x  ");
    std::string expected = kMixedFile;
    const std::string old_line = "  SaveRoot  =   d:\\pages\\   \r\n";
    expected.replace(expected.find(old_line), old_line.size(), "SaveRoot=e:\\x\r\n");
    EXPECT_EQ(updated, expected);
    EXPECT_EQ(find_profile_value(updated, "Quorvane", "saveroot"), "e:\\x");
}

TEST(IniText, WriteAddsKeySectionOrFileWhenMissing) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"empty file", "", "[S]\r\nk=v\r\n"},
        {"new section after a final line break", "[A]\r\na=1\r\n", "[A]\r\na=1\r\n[S]\r\nk=v\r\n"},
        {"new section after a last line without break", "[A]\r\na=1", "[A]\r\na=1\r\n[S]\r\nk=v\r\n"},
        {"new key after the section's last line, before its blank lines",
         "[s]\r\nold=1\r\n; note\r\n\r\n[B]\r\nb=2\r\n",
         "[s]\r\nold=1\r\n; note\r\nk=v\r\n\r\n[B]\r\nb=2\r\n"},
        {"new key in a section that is only its header", "[S]\n[B]\n", "[S]\nk=v\r\n[B]\n"},
        {"new key after a last line without break", "[S]\r\nold=1", "[S]\r\nold=1\r\nk=v\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_profile_value(c.before, "S", "k", "v"), c.after) << c.name;
}

TEST(IniText, AValueWithALineBreakCannotAddLines) {
    const std::string updated = with_profile_value("", "S", "k", "one\r\n[Evil]\r\nk=two");
    EXPECT_EQ(updated, "[S]\r\nk=one\r\n");
}

class IniFile : public ::testing::Test {
protected:
    testing::TempDir temp;
    std::string file = (temp / "config.p").string();
};

TEST_F(IniFile, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
    EXPECT_EQ(read_profile_string(file, "S", "k", "c:\\"), "c:\\");
    EXPECT_EQ(read_profile_string(file, "S", "k", "trailing   "), "trailing");
    EXPECT_EQ(read_profile_string(file, "S", "k", ""), "");

    ASSERT_TRUE(write_profile_string(file, "S", gbk("保存备份"), gbk("真")));
    EXPECT_EQ(testing::read_bytes(file), "[S]\r\n" + gbk("保存备份") + "=" + gbk("真") + "\r\n");
    EXPECT_EQ(read_profile_string(file, "s", gbk("保存备份"), gbk("假")), gbk("真"));
}

TEST_F(IniFile, StoredValueIsCutToTheBufferButDefaultsToo) {
    const std::string long_value(20000, 'x');
    ASSERT_TRUE(write_profile_string(file, "S", "k", long_value));
    EXPECT_EQ(testing::read_bytes(file).size(), std::string("[S]\r\nk=\r\n").size() + 20000);
    EXPECT_EQ(read_profile_string(file, "S", "k", ""), std::string(kProfileBufferSize - 1, 'x'));
    EXPECT_EQ(read_profile_string(file, "S", "missing", long_value).size(), kProfileBufferSize - 1);
}

TEST_F(IniFile, FailedWriteReportsFalseAndLeavesNoFile) {
    EXPECT_FALSE(write_profile_string((temp / "no-folder" / "c.p").string(), "S", "k", "v"));
    testing::write_bytes(temp / "plain", "x");
    EXPECT_FALSE(write_profile_string((temp / "plain" / "c.p").string(), "S", "k", "v"));
    EXPECT_FALSE(write_profile_string(file, "", "k", "v"));
    EXPECT_FALSE(write_profile_string(file, "S", "  ", "v"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(IniFile, WriteLeavesOnlyTheFileBehind) {
    testing::write_bytes(file, kMixedFile);
    ASSERT_TRUE(write_profile_string(file, "Quorvane", "New", "1"));
    ASSERT_TRUE(write_profile_string(file, "Quorvane", "New", "2"));
    EXPECT_EQ(read_profile_string(file, "QUORVANE", "new", ""), "2");
    EXPECT_EQ(read_profile_string(file, "Other", "shared", ""), "other section");
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // no temporary file left over
}

}  // namespace
}  // namespace quorvane::platform
