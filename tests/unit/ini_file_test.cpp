#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include "support/test_support.h"

// Bytes allocated on this binary's heap while `counting` is on: the reads
// below must not allocate in proportion to the number of lines.
namespace {
std::atomic<bool> counting{false};
std::atomic<std::size_t> allocated{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting) allocated += size;
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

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
        {"Quorvane", "saveroot", "d:\\pages\\"},       // first section of that name wins
        {"  quorvane ", " SAVEROOT ", "d:\\pages\\"},  // caller's spaces ignored too
        {"Quorvane", "Empty", ""},                     // present but empty
        {"Quorvane", "eq", "a=b"},                     // value may hold "="
        {"Quorvane", "Late", "only in the second section"},
        {"Quorvane", "Shared", std::nullopt},       // lives in another section
        {"Quorvane", "orphan", std::nullopt},       // before any section
        {"Quorvane", "; a comment", std::nullopt},  // comments are not keys
        {"Missing", "x", std::nullopt},
        {"tail", "X", "1"},  // last line without a break
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_profile_value(kMixedFile, c.section, c.key), c.expected)
            << c.section << " / " << c.key;
}

TEST(IniText, GbkNamesCompareByCharacterNotByTrailByte) {
    // 0x5D (']') and ASCII letters occur as GBK trail bytes; neither may end
    // a section name early or be folded as a letter.
    const std::string name = "\x81\x5D\x81\x41";  // two characters, trail bytes ']' and 'A'
    const std::string text =
        "[" + name + "]\r\n" + gbk("记忆输入过的网址") + "=" + gbk("真") + "\r\n";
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
        {"new section after a last line without break", "[A]\r\na=1",
         "[A]\r\na=1\r\n[S]\r\nk=v\r\n"},
        {"new key after the section's last line, before its blank lines",
         "[s]\r\nold=1\r\n; note\r\n\r\n[B]\r\nb=2\r\n",
         "[s]\r\nold=1\r\n; note\r\nk=v\r\n\r\n[B]\r\nb=2\r\n"},
        {"new key in a section that is only its header", "[S]\n[B]\n", "[S]\nk=v\r\n[B]\n"},
        {"new key after a last line without break", "[S]\r\nold=1", "[S]\r\nold=1\r\nk=v\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_profile_value(c.before, "S", "k", "v"), c.after) << c.name;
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

TEST(IniText, ALargeFileCostsOnePassAndNoMemoryPerLine) {
    // Two million short lines (blank lines cost the most per byte) before
    // the section: a read must not keep a record per line.
    std::string text(2'000'000, '\n');
    text += "[Quorvane]\r\nkey=1\r\n";
    allocated = 0;
    counting = true;
    const auto value = find_profile_value(text, "Quorvane", "key");
    const auto missing = find_profile_value(text, "Quorvane", "other");
    counting = false;
    EXPECT_EQ(value, "1");
    EXPECT_EQ(missing, std::nullopt);
    EXPECT_LT(allocated.load(), 4096u);

    allocated = 0;
    counting = true;
    const std::string changed = with_profile_value(text, "Quorvane", "other", "2");
    const std::string replaced = with_profile_value(text, "Quorvane", "key", "3");
    counting = false;
    EXPECT_EQ(changed, text + "other=2\r\n");
    EXPECT_EQ(replaced.substr(2'000'000), "[Quorvane]\r\nkey=3\r\n");
    // The two results themselves and nothing per line.
    EXPECT_LT(allocated.load(), 3 * text.size());
}

TEST_F(IniFile, APathThatIsNoRegularFileReadsAsMissing) {
    // A FIFO would block a plain read for ever; a folder cannot be read.
    const std::string fifo = (temp / "fifo.p").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(temp / "folder.p");
    const std::string folder = (temp / "folder.p").string();
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(read_profile_string(path, "S", "k", "default"), "default");
    }
    EXPECT_FALSE(write_profile_string(folder, "S", "k", "v"));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "folder.p"));
    // Absent, so the first write puts a file in its place.
    ASSERT_TRUE(write_profile_string(fifo, "S", "k", "v"));
    EXPECT_EQ(testing::read_bytes(fifo), "[S]\r\nk=v\r\n");
}

TEST_F(IniFile, WritersAtTheSameTimeKeepEveryKey) {
    // Each writer reads, changes and replaces the whole file; without the
    // lock a writer replaces the file with a copy that lacks the others' keys.
    constexpr int kWriters = 6;
    constexpr int kKeys = 10;
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "k" + std::to_string(w) + "_" + std::to_string(k);
                if (!write_profile_string(file, "S", key, key)) ++failed;
            }
        });
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failed, 0);
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "k" + std::to_string(w) + "_" + std::to_string(k);
            EXPECT_EQ(read_profile_string(file, "S", key, ""), key);
        }
}

TEST_F(IniFile, WriteLeavesOnlyTheFileBehind) {
    testing::write_bytes(file, kMixedFile);
    ASSERT_TRUE(write_profile_string(file, "Quorvane", "New", "1"));
    ASSERT_TRUE(write_profile_string(file, "Quorvane", "New", "2"));
    EXPECT_EQ(read_profile_string(file, "QUORVANE", "new", ""), "2");
    EXPECT_EQ(read_profile_string(file, "Other", "shared", ""), "other section");
    // No temporary file left over; the lock file stays for the next writer.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"config.p", "config.p.lock"}));
}

}  // namespace
}  // namespace quorvane::platform
