/*
 * Checks how settings are read from and stored into an INI-style configuration file, in the
 * product's own section, with GBK keys and values. load_settings fills a Settings from the file
 * and copies it into the SettingsStore; when given a view, it also updates the hint text and the
 * address combo. The tests pin the defaults for a missing file, that only the exact true word
 * reads as true, and how the suffix list is framed. They also pin when the custom folder is used
 * and created, parse_count's rules for the transfer limits, and that an unwritable file leaves the
 * stored value as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings_loader.h"
#include "support/test_support.h"
#include "text/texts.h"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;
using testing::gbk;

// Keeps the last hint and combo visibility so tests can read what load_settings showed;
// combo_visible stays empty until that call is made.
struct RecordingView : SettingsView {
    std::string hint;
    std::optional<bool> combo_visible;
    void set_hint_text(const std::string& text) override { hint = text; }
    void show_address_combo(bool visible) override { combo_visible = visible; }
};

class SettingsTest : public ::testing::Test {
  protected:
    testing::MappedDrives drives;
    // The drives fixture gives D: paths a real folder; the constructor creates only the folder, so
    // the file starts absent.
    const std::string config = "D:\\Brelloc\\Brellocsoft.p";
    SettingsStore store;
    RecordingView view;

    SettingsTest() { fs::create_directories(drives.d() / "Brelloc"); }
    // Keys and values are written in UTF-8 here and stored as GBK; a failed store fails the test
    // but returns only from this helper, so the caller keeps running.
    void store_text(const std::string& key_utf8, const std::string& value_utf8) {
        ASSERT_TRUE(store_setting(config, gbk(key_utf8), gbk(value_utf8)));
    }
};

TEST_F(SettingsTest, NoConfigurationFileGivesTheDefaults) {
    const Settings s = load_settings(config, store, &view);

    EXPECT_FALSE(s.remember_addresses);
    EXPECT_FALSE(s.preprocess);
    EXPECT_FALSE(s.use_custom_folder);
    EXPECT_EQ(s.save_root, "c:\\");
    EXPECT_TRUE(s.exclude_suffixes);
    EXPECT_EQ(s.excluded_suffixes,
              "||html|htm|shtml|php|jsp|asp|url|aspx|exe|rar|zip|mp3|wav|mid||");
    EXPECT_TRUE(s.local_view);
    EXPECT_FALSE(s.complete);
    EXPECT_FALSE(s.fast_mode);
    // With fast mode off, transfers run one at a time.
    EXPECT_EQ(s.parallel_transfers, 1);
    EXPECT_EQ(view.hint, gbk("只需输入页面地址,即可在C盘生成对应文件夹保存"));
    EXPECT_EQ(view.combo_visible, false);
    // The store's current settings are the ones just loaded.
    EXPECT_EQ(store.current()->excluded_suffixes, s.excluded_suffixes);
    EXPECT_FALSE(fs::exists(drives.d() / "Brelloc" / "Brellocsoft.p"));  // reading never writes
}

TEST_F(SettingsTest, OnlyTheTextTrueReadsAsTrue) {
    // The true and false words come from the text catalog.
    EXPECT_EQ(switch_text(true), gbk("真"));
    EXPECT_EQ(switch_text(false), gbk("假"));
    const std::pair<std::string, bool> cases[] = {
        {"真", true},    {"  真  ", true},  // the INI layer drops the spaces
        {"假", false},   {"1", false},     {"true", false},
        {"TRUE", false}, {"", false},      {"真真", false},
    };
    // Each round writes the same stored text to four switches. local_view defaults to true, so it
    // proves that any text but the true word reads as false rather than falling back to the
    // default.
    for (const auto& [stored, expected] : cases) {
        store_text("记忆输入过的网址", stored);
        store_text("下载后支持本地查看", stored);  // default true: any other text is false
        store_text("完整保存浏览器加载的素材", stored);
        store_text("快速模式_并行下载素材", stored);
        const Settings s = load_settings(config, store, &view);
        EXPECT_EQ(s.remember_addresses, expected) << stored;
        EXPECT_EQ(s.complete, expected) << stored;
        EXPECT_EQ(s.local_view, expected) << stored;
        EXPECT_EQ(s.fast_mode, expected) << stored;
        // Fast mode on gives the default number of parallel transfers; off gives 1.
        EXPECT_EQ(s.parallel_transfers, expected ? Settings::kDefaultParallelTransfers : 1)
            << stored;
        // The combo is shown only when addresses are remembered.
        EXPECT_EQ(view.combo_visible, expected) << stored;
    }
}

TEST_F(SettingsTest, SuffixListIsFramedByBarsOrReducedToUrl) {
    // A stored list gets one bar added at each end: gif|jpg becomes |gif|jpg|.
    store_text("不下载的后缀_A", "gif|jpg");
    EXPECT_EQ(load_settings(config, store).excluded_suffixes, "|gif|jpg|");

    // With exclusion switched off, the list read back is just |url|, whatever was stored.
    store_text("要求不下载设置", "假");
    EXPECT_EQ(load_settings(config, store).excluded_suffixes, "|url|");
    EXPECT_FALSE(store.current()->exclude_suffixes);
}

TEST_F(SettingsTest, OwnFolderIsUsedOnlyWhenSwitchedOnAndIsCreatedWithItsParents) {
    // The folder is stored, but its switch is still off.
    store_text("用户设置的存放目录", "c:\\my pages\\2024\\site");
    Settings s = load_settings(config, store, &view);
    EXPECT_EQ(s.save_root, "c:\\");
    EXPECT_FALSE(fs::exists(drives.c() / "my pages"));
    // The stored folder can still be read back; only its use waits for the switch.
    EXPECT_EQ(read_setting(config, text::texts().key_custom_folder, "c:\\"),
              "c:\\my pages\\2024\\site");

    // Once switched on, the path is used as stored and is created together with every missing
    // parent.
    store_text("指定下载后的存放目录", "真");
    s = load_settings(config, store, &view);
    EXPECT_EQ(s.save_root, "c:\\my pages\\2024\\site");  // as stored, no backslash added
    EXPECT_TRUE(fs::is_directory(drives.c() / "my pages" / "2024" / "site"));
    EXPECT_EQ(view.hint, gbk("只需输入页面地址,即可在指定目录生成对应文件保存"));
    EXPECT_EQ(store.current()->save_root, s.save_root);
}

TEST_F(SettingsTest, KeysLiveInTheProductSectionOfAnExistingFile) {
    // The same key sits in another section with the opposite value; only the product section is
    // read, so preprocess is false.
    testing::write_bytes(drives.d() / "Brelloc" / "Brellocsoft.p",
                         "; kept\r\n[Other]\r\n" + gbk("目标网页打开预处理") + "=" + gbk("真") +
                             "\r\n[QUORVANE]\r\n" + gbk("目标网页打开预处理") + "=" + gbk("假") +
                             "\r\n");
    EXPECT_FALSE(read_settings(config).preprocess);

    store_text("目标网页打开预处理", "真");
    EXPECT_TRUE(read_settings(config).preprocess);
    // Storing changes only the product section's value and keeps the comment line, the other
    // section and the CRLF line ends.
    EXPECT_EQ(testing::read_bytes(drives.d() / "Brelloc" / "Brellocsoft.p"),
              "; kept\r\n[Other]\r\n" + gbk("目标网页打开预处理") + "=" + gbk("真") +
                  "\r\n[QUORVANE]\r\n" + gbk("目标网页打开预处理") + "=" + gbk("真") + "\r\n");
}

// A count is a whole number above zero, with surrounding spaces allowed and an optional K, M or G
// in either case meaning 2^10, 2^20 or 2^30. 8589934592 is 2^33, so 8589934592G would be 2^63, one
// past the largest int64.
TEST(ParseCount, WholePositiveNumbersWithAnOptionalBinarySuffix) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"65536", 65536},
        {" 600 ", 600},
        {"1K", 1024},
        {"64M", std::int64_t{64} << 20},
        {"2g", std::int64_t{2} << 30},
        {"8589934592G", std::nullopt},  // overflows
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"1.5M", std::nullopt},
        {"12 M", std::nullopt},
        {"M", std::nullopt},
        {"10T", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text_value, expected] : cases) {
        // SCOPED_TRACE puts the input into any failure message.
        SCOPED_TRACE(text_value);
        EXPECT_EQ(parse_count(text_value), expected);
    }
}

TEST_F(SettingsTest, TransferLimitsComeFromTheirKeysAndFallBackToTheDefaults) {
    // Without the three keys, the limits are 64 MiB in memory, 2 GiB per file and 600 seconds per
    // transfer.
    const Settings defaults = read_settings(config);
    EXPECT_EQ(defaults.limits.max_text_bytes, std::int64_t{64} << 20);
    EXPECT_EQ(defaults.limits.max_file_bytes, std::int64_t{2} << 30);
    EXPECT_EQ(defaults.limits.timeout_seconds, 600);

    store_text("内存中单个内容上限_字节", "8M");
    store_text("单个文件大小上限_字节", "1000000");
    store_text("单次传输时限_秒", "30");
    Settings s = read_settings(config);
    EXPECT_EQ(s.limits.max_text_bytes, std::int64_t{8} << 20);
    EXPECT_EQ(s.limits.max_file_bytes, 1000000);
    EXPECT_EQ(s.limits.timeout_seconds, 30);

    // A value that is no count keeps the default rather than a limit of 0.
    store_text("单个文件大小上限_字节", "unlimited");
    // 0 is not a count under parse_count's rule, so the timeout also keeps 600.
    store_text("单次传输时限_秒", "0");
    s = read_settings(config);
    EXPECT_EQ(s.limits.max_file_bytes, std::int64_t{2} << 30);
    EXPECT_EQ(s.limits.timeout_seconds, 600);
}

TEST_F(SettingsTest, UnwritableConfigurationFileKeepsTheOldValue) {
    // The folder does not exist, so the file cannot be written and store_setting returns false.
    const std::string nowhere = "D:\\missing folder\\Brellocsoft.p";
    EXPECT_FALSE(store_setting(nowhere, text::texts().key_remember, switch_text(true)));
    // The read finds no file and gives the default false.
    EXPECT_FALSE(read_settings(nowhere).remember_addresses);
}

}  // namespace
}  // namespace quorvane::app
