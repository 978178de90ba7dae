// The time stamp, the size text of the summary and the two job files.
#include "job/progress_log.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

using testing::gbk;
using testing::utf8;

TEST(TimeStamp, UsesFullWidthBracketsAndTwoDigitFields) {
    // Fields are given as year, month, day, hour, minute and second; each below 10 gets a leading
    // zero, so 3 becomes 03 and 2 becomes 02.
    const std::string stamp = job::time_stamp({2024, 3, 7, 9, 5, 2});
    EXPECT_EQ(stamp,
              "\xA1\xBE"
              "2024/03/07 09:05:02"
              "\xA1\xBF");
    // The same brackets, checked again after conversion to UTF-8.
    EXPECT_EQ(utf8(job::time_stamp({2026, 12, 31, 23, 59, 0})), "【2026/12/31 23:59:00】");
}

// Below 1000 bytes the count is shown in bytes; from 1000 up it is divided by 1024 and rounded to
// one decimal, and a decimal of 0 is dropped. 1000 gives 0.98, shown as 1; 1536 gives 1.5; 1024922
// gives 1000.9004, shown as 1000.9; and 50000000 gives 48828.125, shown as 48828 because above
// 1000 KB only whole numbers are shown.
TEST(SizeText, FollowsTheDisplayRule) {
    struct Case {
        std::int64_t bytes;
        const char* shown;
    };
    const Case cases[] = {
        {0, "0 字节"},
        {512, "512 字节"},
        {999, "999 字节"},
        {1000, "1 KB"},
        {1536, "1.5 KB"},
        {1024000, "1000 KB"},
        {1025024, "1001 KB"},
        {1024 * 1000 + 922, "1000.9 KB"},
        {50000000, "48828 KB"},
        {1126, "1.1 KB"},
        // 64-bit counters: beyond 2 GiB the size stays positive.
        {3LL * 1024 * 1024 * 1024, "3145728 KB"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8(job::size_text(c.bytes)), c.shown) << c.bytes;
}

TEST(SizeText, RoundsHalvesAwayFromZero) {
    // 1075 / 1024 = 1.0498 => 1.0, shown without a decimal point.
    EXPECT_EQ(utf8(job::size_text(1075)), "1 KB");
    // 1024512 / 1024 = 1000.5: integer part exactly 1000 keeps one decimal.
    EXPECT_EQ(utf8(job::size_text(1024512)), "1000.5 KB");
    // Integer part above 1000 rounds to whole: 1001.5 KB => 1002 KB.
    EXPECT_EQ(utf8(job::size_text(1025536)), "1002 KB");
}

TEST(ProgressLog, LinesReachTheViewAlwaysAndTheFilesOnceSet) {
    testing::MappedDrives drives;
    testing::RecordingHost host;
    job::ProgressLog log(host);

    // Sent before set_job_files, so it reaches the view but not the log file.
    log.append_log(gbk("预处理"), job::LogColour::pink);  // before the job has files
    // Likewise dropped, so only the later address appears in the list file.
    log.append_file_list("http://a/1.gif");
    log.set_job_files("c:\\log.txt", "c:\\list.txt");
    log.append_log(gbk("第一行"), job::LogColour::red);
    log.append_log("second");
    log.append_file_list("http://a/2.gif");

    // Only log lines reach the view; file-list entries go to their file alone.
    ASSERT_EQ(host.lines.size(), 3u);
    EXPECT_EQ(host.lines[0].colour, job::LogColour::pink);
    EXPECT_EQ(host.lines[2].colour, job::LogColour::black);

    const std::string content = testing::read_bytes(drives.c() / "log.txt");
    // Each file line is the stamp shown in the view, then the text, then CRLF; the pink line from
    // before the files were set is absent.
    const std::string expected =
        host.lines[1].stamp + gbk("第一行") + "\r\n" + host.lines[2].stamp + "second\r\n";
    EXPECT_EQ(content, expected);
    EXPECT_EQ(testing::read_bytes(drives.c() / "list.txt"), "http://a/2.gif\r\n");
}

TEST(ProgressLog, AnUnwritableFileIsIgnoredAndTheLineStillShown) {
    testing::MappedDrives drives;
    // A plain file named "file" sits where a folder would have to be, so neither job file can be
    // opened.
    testing::write_bytes(drives.c() / "file", "x");
    testing::RecordingHost host;
    job::ProgressLog log(host);
    log.set_job_files("c:\\file\\log.txt", "c:\\file\\list.txt");
    log.append_log("still shown");
    log.append_file_list("http://a/b.gif");
    // The line still reaches the view, and nothing is thrown.
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0].text, "still shown");
}

}  // namespace
}  // namespace quorvane
