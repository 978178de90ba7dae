/*
 * Checks how the app settles its folders: the trailing-backslash helper on plain and GBK paths,
 * and settle_app_paths with drive D writable or not. Each AppPathsTest maps C: and D: into a fresh
 * temp folder and points XDG_CONFIG_HOME below it, so the system special folder and every folder
 * created land inside the test's own tree. The tests compare the returned Windows-style strings,
 * then look at the mapped folders on disk to see what was created or written.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/config.h"
#include "support/test_support.h"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;
using testing::gbk;

// The notice expected in the data folder on drive D: the GBK bytes of the text followed by CRLF,
// compared byte for byte.
const std::string kNotice =
    gbk("本目录为数据保存目录,用户请勿手动修改或删除本目录下任何文件,以免相应的软件运行出错") +
    "\r\n";

// The check goes character by character: a 0x5C that closes a two-byte GBK character is no
// separator, so a backslash is still added after it.
TEST(EnsureTrailingBackslash, AddsOneOnlyWhenTheLastCharacterIsNotOne) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\WINDOWS", "C:\\WINDOWS\\"},
        {"C:\\WINDOWS\\", "C:\\WINDOWS\\"},
        {"", "\\"},
        // The last byte is 0x5C, but it is the trail byte of a GBK character.
        {"c:\\\x81\x5C", "c:\\\x81\x5C\\"},
        {"c:\\\x81\x5C\\", "c:\\\x81\x5C\\"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ensure_trailing_backslash(in), out) << in;
}

class AppPathsTest : public ::testing::Test {
  protected:
    testing::MappedDrives drives;
    // Declared after drives so it is built from drives.temp(); members are destroyed in reverse
    // order, so the variable is restored before the drives go.
    testing::ScopedEnv config_home{"XDG_CONFIG_HOME", (drives.temp() / "config").string()};
};

TEST_F(AppPathsTest, WritableDriveDHoldsEverything) {
    // A file the user changed is rewritten: the last expectation requires its bytes to equal
    // kNotice afterwards.
    testing::write_bytes(drives.d() / "Brelloc" / "用户注意.txt", "edited by the user");

    const AppPaths paths = settle_app_paths();

    EXPECT_EQ(paths.data_directory, "D:\\Brelloc\\");
    EXPECT_EQ(paths.config_file, "D:\\Brelloc\\Brellocsoft.p");
    EXPECT_EQ(paths.product_folder, "D:\\Brelloc\\Quorvane\\");
    EXPECT_EQ(paths.history_file, "D:\\Brelloc\\Quorvane\\" + gbk("网址保存文件.txt"));
    EXPECT_TRUE(fs::is_directory(drives.d() / "Brelloc" / "Quorvane"));
    EXPECT_EQ(testing::read_bytes(drives.d() / "Brelloc" / "用户注意.txt"), kNotice);
}

TEST_F(AppPathsTest, UnwritableDriveDFallsBackToTheWindowsDriveAndSystemFolder) {
    // Tests run as root, so permissions would not stop a write: use a drive
    // that is not there, and a drive folder below a regular file.
    testing::write_bytes(drives.temp() / "plain-file", "x");
    const std::string below_file = (drives.temp() / "plain-file" / "d").string();
    // An empty QUORVANE_DRIVE_D and a path below a regular file both count as an unwritable D, and
    // each pass expects the same fallback on C:.
    for (const std::string& drive_d : {std::string(), below_file}) {
        testing::ScopedEnv unwritable("QUORVANE_DRIVE_D", drive_d);

        const AppPaths paths = settle_app_paths();

        EXPECT_EQ(paths.data_directory, "C:\\Program Files\\3d\\") << drive_d;
        EXPECT_EQ(paths.config_file,
                  special_folder(platform::SpecialFolder::system) + "Tarvensoft.txt");
        EXPECT_EQ(paths.history_file,
                  "C:\\Program Files\\3d\\Quorvane\\" + gbk("网址保存文件.txt"));
        EXPECT_TRUE(fs::is_directory(drives.c() / "Program Files" / "3d" / "Quorvane"));
        EXPECT_FALSE(fs::exists(drives.c() / "Program Files" / "3d" / "用户注意.txt"));
    }
    // The system folder follows XDG_CONFIG_HOME and ends in a backslash, which is why config_file
    // above is that folder plus the file name.
    EXPECT_EQ(special_folder(platform::SpecialFolder::system),
              (drives.temp() / "config").string() + "\\");
    // Neither pass may create anything on the mapped D folder.
    EXPECT_FALSE(fs::exists(drives.d() / "Brelloc"));
}

}  // namespace
}  // namespace quorvane::app
