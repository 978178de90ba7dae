#include "app/url_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "support/test_support.h"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;
using Items = std::vector<std::string>;
using namespace std::string_literals;

class UrlHistoryTest : public ::testing::Test {
  protected:
    testing::TempDir temp;
    // temp is declared first, so it is built before this path is made from it; reordering the
    // fields would use it unbuilt.
    fs::path history_host = temp / "history.txt";
    std::string history = history_host.string();
    std::string config = (temp / "config.p").string();
};

TEST_F(UrlHistoryTest, ItemsAreTheNonEmptyLinesNormalised) {
    // A missing file gives an empty list, not an error.
    EXPECT_EQ(history_items(history), Items{});  // missing file

    testing::write_bytes(history_host, "www.example.com\r\n\r\n");
    EXPECT_EQ(history_items(history), Items{"http://www.example.com"});

    // An existing prefix keeps its letter case, and LF-only endings are read as line breaks too.
    testing::write_bytes(
        history_host, "HTTPS://a.example.com/x\r\nb.example.org\n\nhttp://c.example.net/p?q=1\r\n");
    EXPECT_EQ(history_items(history), (Items{"HTTPS://a.example.com/x", "http://b.example.org",
                                             "http://c.example.net/p?q=1"}));

    // The "s suffix keeps the embedded zero byte; reading stops there, so the second address is
    // never seen.
    testing::write_bytes(history_host, "http://a.example.com\r\n\0http://b.example.com\r\n"s);
    EXPECT_EQ(history_items(history), Items{"http://a.example.com"});
}

TEST_F(UrlHistoryTest, RecordsEachNewAddressOnceOnItsOwnLine) {
    // A new address is normalised first, then written with a CRLF ending.
    Remembered r = remember_address(history, "k.example.com", true);
    EXPECT_EQ(r.outcome, RememberOutcome::recorded);
    EXPECT_EQ(r.address, "http://k.example.com");
    EXPECT_TRUE(r.add_to_box());
    EXPECT_EQ(testing::read_bytes(history_host), "http://k.example.com\r\n");

    const char* known[] = {
        "HTTP://K.Example.COM",  // differs only in letter case
        "http://k.example.com",  // the same
        "k.example.com",         // the same after normalising
    };
    // Each form matches the stored line regardless of letter case or a missing prefix, so the file
    // stays one line long.
    for (const char* address : known) {
        r = remember_address(history, address, true);
        EXPECT_EQ(r.outcome, RememberOutcome::already_known) << address;
        EXPECT_FALSE(r.add_to_box());
    }
    EXPECT_EQ(testing::read_bytes(history_host), "http://k.example.com\r\n");

    EXPECT_EQ(remember_address(history, "https://h.example.com/a", true).outcome,
              RememberOutcome::recorded);
    EXPECT_EQ(testing::read_bytes(history_host),
              "http://k.example.com\r\nhttps://h.example.com/a\r\n");
}

TEST_F(UrlHistoryTest, AnAddressInsideALongerLineCountsAsKnown) {
    testing::write_bytes(history_host, "http://h.example.com/index.htm\r\n");
    EXPECT_EQ(remember_address(history, "http://h.example.com", true).outcome,
              RememberOutcome::already_known);
}

TEST_F(UrlHistoryTest, RememberingOffChangesNothing) {
    const Remembered r = remember_address(history, "k.example.com", false);
    EXPECT_EQ(r.outcome, RememberOutcome::remembering_off);
    EXPECT_FALSE(r.add_to_box());
    // With remembering off, the file is not even created.
    EXPECT_FALSE(fs::exists(history_host));
}

TEST_F(UrlHistoryTest, AHandEditedFileKeepsEveryLineAndByte) {
    // No final line break: the new address must not be glued to the last line.
    testing::write_bytes(history_host, "http://a.example.com");
    EXPECT_EQ(remember_address(history, "b.example.com", true).outcome, RememberOutcome::recorded);
    EXPECT_EQ(testing::read_bytes(history_host),
              "http://a.example.com\r\nhttp://b.example.com\r\n");
    EXPECT_EQ(history_items(history), (Items{"http://a.example.com", "http://b.example.com"}));

    // Bytes after a zero byte are not read, but they are not thrown away either.
    const std::string with_zero = "http://a.example.com\r\n\0junk\r\n"s;
    testing::write_bytes(history_host, with_zero);
    // "junk" counts as new because the text after the zero byte is never read; the new line is
    // added after the kept bytes.
    EXPECT_EQ(remember_address(history, "junk", true).outcome, RememberOutcome::recorded);
    EXPECT_EQ(testing::read_bytes(history_host), with_zero + "http://junk\r\n");
}

TEST_F(UrlHistoryTest, AFailedWriteStillAddsTheItemForThisRun) {
    // The parent folder does not exist, so the write fails.
    const Remembered r =
        remember_address((temp / "no-folder" / "h.txt").string(), "k.example.com", true);
    EXPECT_EQ(r.outcome, RememberOutcome::write_failed);
    // The address is still offered for this run even though it was not saved.
    EXPECT_TRUE(r.add_to_box());
}

TEST_F(UrlHistoryTest, AHistoryThatIsNoRegularFileReadsAsEmpty) {
    // A FIFO would block a plain read for ever.
    ASSERT_EQ(mkfifo(history.c_str(), 0600), 0);
    EXPECT_EQ(history_items(history), Items{});
    // Reading back gives exactly the one line, so the address did not go into the FIFO.
    EXPECT_EQ(remember_address(history, "a.example.com", true).outcome, RememberOutcome::recorded);
    EXPECT_EQ(testing::read_bytes(history_host), "http://a.example.com\r\n");

    const std::string folder = (temp / "folder.txt").string();
    fs::create_directory(folder);
    EXPECT_EQ(history_items(folder), Items{});
    // A folder at the history path cannot be written as a file, so recording reports write_failed.
    EXPECT_EQ(remember_address(folder, "a.example.com", true).outcome,
              RememberOutcome::write_failed);
}

TEST_F(UrlHistoryTest, RecordersAtTheSameTimeKeepEveryAddress) {
    // 6 threads × 10 distinct addresses should leave exactly 60 lines. Comparing sorted lists
    // ignores the order, so the check catches only lost or doubled appends.
    constexpr int kRecorders = 6;
    constexpr int kAddresses = 10;
    std::vector<std::thread> recorders;
    for (int r = 0; r < kRecorders; ++r)
        recorders.emplace_back([&, r] {
            for (int a = 0; a < kAddresses; ++a)
                remember_address(history,
                                 "h" + std::to_string(r) + "-" + std::to_string(a) + ".example.com",
                                 true);
        });
    for (auto& recorder : recorders) recorder.join();
    Items items = history_items(history);
    std::sort(items.begin(), items.end());
    Items expected;
    for (int r = 0; r < kRecorders; ++r)
        for (int a = 0; a < kAddresses; ++a)
            expected.push_back("http://h" + std::to_string(r) + "-" + std::to_string(a) +
                               ".example.com");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(items, expected);
}

TEST(HostAddress, SchemeAndHostOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://h.example.com/b/c.htm", "http://h.example.com"},
        {"h.example.com/b", "http://h.example.com"},
        {"h.example.com", "http://h.example.com"},
        {"https://h.example.com/x?r=http://k.example.com", "https://h.example.com"},
        {"HTTP://H.example.com/x", "http://H.example.com"},
        {"HTTPS://h.example.com/", "https://h.example.com"},
        {"", ""},
        {"h.example.com/?u=http://k.example.com", "h.example.com"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(host_address(in), out) << in;
}

TEST_F(UrlHistoryTest, LastAddressesComeBackAtTheNextStart) {
    // Without a config file, the given default comes back and the box is empty.
    EXPECT_EQ(last_edit_address(config, "http://"), "http://");
    EXPECT_EQ(fill_history_box(history, config, "").text, "");

    store_last_addresses(config, "http://e.example.com/a/b.htm", "http://c.example.com/x/y.htm");

    // The stored edit address comes back as scheme and host only, while the box text keeps the
    // full second address.
    EXPECT_EQ(last_edit_address(config, "http://"), "http://e.example.com");
    testing::write_bytes(history_host, "http://c.example.com/x/y.htm\r\n");
    const HistoryBox box = fill_history_box(history, config, "");
    EXPECT_EQ(box.text, "http://c.example.com/x/y.htm");
    EXPECT_EQ(box.items, Items{"http://c.example.com/x/y.htm"});
}

}  // namespace
}  // namespace quorvane::app
