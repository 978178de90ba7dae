// The host layer's path texts and file operations, on drives C: and D:
// mapped into a fresh temp folder.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::gbk;
using quorvane::testing::MappedDrives;
using quorvane::testing::read_bytes;
using quorvane::testing::ScopedEnv;
using quorvane::testing::TempDir;
using quorvane::testing::write_bytes;

const std::string kSlashTrail = "\x81\x5C";  // 乗: its trail byte is "\"

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class HostPathTest : public ::testing::Test {
  protected:
    MappedDrives drives;
    ScopedEnv no_drive_e{"QUORVANE_DRIVE_E", std::nullopt};
    ScopedEnv no_drive_z{"QUORVANE_DRIVE_Z", std::nullopt};
    std::string c(const std::string& rest = "") const { return drives.c().string() + rest; }
    std::string d(const std::string& rest = "") const { return drives.d().string() + rest; }
};

TEST_F(HostPathTest, MapsDrivesSeparatorsAndGbkNames) {
    struct Case {
        std::string text, host;
    };
    const std::vector<Case> cases = {
        {"c:\\a\\\\b.gif", c("/a/b.gif")},
        {"C:\\a\\b.gif", c("/a/b.gif")},
        {"d:\\x\\", d("/x/")},
        {"D:\\x", d("/x")},
        {"c:\\", c("/")},
        {"c:", c()},
        {"c:\\\\\\a\\\\\\\\b\\\\", c("/a/b/")},
        {"c:/a//b", c("/a/b")},
        {"c:\\" + gbk("中文") + "\\" + gbk("软件日志.txt"), c("/中文/软件日志.txt")},
        // The trail byte 0x5C of 乗 is no separator.
        {"c:\\x\\" + kSlashTrail + "\\y", c("/x/乗/y")},
        // ... nor is it a final separator, nor one after a mixed run.
        {"c:\\x\\" + kSlashTrail, c("/x/乗")},
        {"c:\\ab" + kSlashTrail + "/" + kSlashTrail + "\\", c("/ab乗/乗/")},
        // A byte that starts no GBK character reaches the disk as it is.
        {"c:\\a\xFF.txt", c("/a\xFF.txt")},
        // Absent drives.
        {"e:\\a.htm", ""},
        {"Z:\\", ""},
        // A host path is used as it is (its GBK names converted).
        {"/", "/"},
        {"/srv/site/a.htm", "/srv/site/a.htm"},
        {"/srv//" + gbk("中") + "/", "/srv/中/"},
        {"\\srv\\a", "/srv/a"},
        // Relative texts stay relative.
        {"a\\b/c", "a/b/c"},
        {"a\\", "a/"},
        {"", "."},
        {"\\\\", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host_path(c.text), c.host);
    }
}

TEST_F(HostPathTest, DriveFolderWithTrailingSlashGivesNoDoubleSlash) {
    ScopedEnv drive_c("QUORVANE_DRIVE_C", c("/"));
    EXPECT_EQ(host_path("c:\\a\\b"), c("/a/b"));
    ScopedEnv root("QUORVANE_DRIVE_C", "/");
    EXPECT_EQ(host_path("c:\\a\\b"), "/a/b");
    EXPECT_EQ(host_path("c:\\"), "/");
}

TEST_F(HostPathTest, DriveSetToTheEmptyTextIsAbsent) {
    ScopedEnv no_d("QUORVANE_DRIVE_D", "");
    EXPECT_EQ(host_path("d:\\a.txt"), "");
    EXPECT_EQ(display_path("d:\\a.txt"), "d:\\a.txt");
    EXPECT_FALSE(exists("d:\\"));
    EXPECT_FALSE(write_file("d:\\a.txt", "x"));
    EXPECT_FALSE(AppendFile("d:\\a.txt").append("x"));
    EXPECT_FALSE(replace_file("d:\\a.txt", "x"));
    EXPECT_FALSE(read_file("d:\\a.txt"));
    EXPECT_EQ(create_folder("d:\\x"), kPathNotFound);
    EXPECT_EQ(create_folder_tree("d:\\x\\y\\"), kPathNotFound);
    EXPECT_FALSE(is_inside("d:\\", "d:\\a.txt"));
}

TEST(HostPathDefaults, DriveCIsHomeAndDriveDIsTheDataFolder) {
    // A stand-in home: the real one is never touched.
    TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    ScopedEnv no_c("QUORVANE_DRIVE_C", std::nullopt);
    ScopedEnv no_d("QUORVANE_DRIVE_D", std::nullopt);
    ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);

    EXPECT_EQ(host_path("c:\\a.htm"), home.path().string() + "/a.htm");
    EXPECT_EQ(host_path("d:\\b\\"), home.path().string() + "/.local/share/b/");
    EXPECT_TRUE(fs::is_directory(home / ".local/share"));  // made when first needed

    ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    EXPECT_EQ(host_path("d:\\b"), (home / "data" / "b").string());
    EXPECT_TRUE(fs::is_directory(home / "data"));
}

TEST_F(HostPathTest, DisplayPathIsTheHostFormAsGbk) {
    EXPECT_EQ(display_path("c:\\x_1\\a.htm"), gbk(c("/x_1/a.htm")));
    EXPECT_EQ(display_path("c:\\" + gbk("中文") + "\\"), gbk(c("/中文/")));
    EXPECT_EQ(display_path("e:\\" + gbk("中文")), "e:\\" + gbk("中文"));
}

TEST_F(HostPathTest, IsInsideResolvesDotsAfterMapping) {
    const std::string folder = "c:\\x_1\\";
    struct Case {
        std::string path;
        bool inside;
    };
    const std::vector<Case> cases = {
        {"c:\\x_1\\a.htm", true},
        {"C:\\x_1\\sub\\a.htm", true},
        {"c:\\x_1\\.\\a.htm", true},
        {"c:\\x_1\\a\\..\\b.htm", true},
        {"c:\\x_1\\..\\x_1\\b.htm", true},
        {"c:\\x_1\\\\\\a.htm", true},
        {"c:\\x_1\\", false},  // a folder is not inside itself
        {"c:\\x_1", false},
        {"c:\\x_1\\a\\..", false},
        {"c:\\x_1\\.", false},
        {"c:\\x_1\\..\\..\\escape\\a.htm", false},
        {"c:\\x_1\\a\\..\\..\\escape\\a.htm", false},
        {"c:\\x_10\\a.htm", false},
        {"c:\\x_\\a.htm", false},
        {"c:\\a.htm", false},
        {"d:\\x_1\\a.htm", false},
        {"e:\\x_1\\a.htm", false},
        // 乗 ends in 0x5C: "乗.." is one name, not a separator and "..".
        {"c:\\x_1\\" + kSlashTrail + "..\\..\\b.htm", true},
        {"c:\\x_1\\a\\..\\" + kSlashTrail + "\\..\\..\\b.htm", false},
        // Names that are an odd number of bytes in UTF-8 on the disk.
        {"c:\\x_1\\" + gbk("中") + "\\..\\..\\b.htm", false},
        {"c:\\x_1\\" + gbk("中") + "\\" + gbk("文") + "\\..\\b.htm", true},
        // A host path names the same place as its drive text.
        {c("/x_1/a.htm"), true},
        {c("/x_1/../b.htm"), false},
        // Backslashes in a host path separate too, as they do on the disk.
        {c("/x_1/a\\..\\..\\b.htm"), false},
        {c("/x_1/a\\b.htm"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_inside(folder, c.path), c.inside);
    }
}

TEST_F(HostPathTest, IsInsideWithDotsInTheFolderAndTheDriveMapping) {
    // ".." in the drive's host folder resolves alike on both sides.
    ScopedEnv dotted("QUORVANE_DRIVE_C", c("/../c"));
    EXPECT_TRUE(is_inside("c:\\x_1\\", "c:\\x_1\\a.htm"));
    EXPECT_TRUE(is_inside("c:\\x_1\\", c("/x_1/a.htm")));
    EXPECT_FALSE(is_inside("c:\\x_1\\", c("/../x_1/a.htm")));

    EXPECT_TRUE(is_inside("c:\\x_1\\y\\..\\", "c:\\x_1\\a.htm"));
    EXPECT_TRUE(is_inside("c:\\", "c:\\x_1\\a.htm"));
    EXPECT_TRUE(is_inside("/", "/a"));
    EXPECT_FALSE(is_inside("/", "/"));
    EXPECT_FALSE(is_inside("/srv/s/", "/srv/s/../../a"));
}

TEST_F(HostPathTest, IsInsideKeepsRelativeAndAbsoluteApart) {
    // ".." above the start of a relative path climbs out of it; a relative
    // path is never inside an absolute folder or the other way round.
    EXPECT_TRUE(is_inside("a\\", "a\\b"));
    EXPECT_TRUE(is_inside("..\\a\\", "..\\a\\b"));
    EXPECT_FALSE(is_inside("a\\", "..\\a\\b"));
    EXPECT_FALSE(is_inside("a\\", "a\\..\\..\\a\\b"));
    EXPECT_FALSE(is_inside("/a/", "a/b"));
    EXPECT_FALSE(is_inside("a/", "/a/b"));
}

// ---- folder codes ---------------------------------------------------------

class FolderTest : public HostPathTest {};

TEST_F(FolderTest, CreateFolderCodes) {
    write_bytes(drives.c() / "file.txt", "x");
    const std::string long_name(300, 'n');
    struct Case {
        const char* name;
        std::string text;
        int code;
    };
    // In order: the second entry finds what the first made.
    const std::vector<Case> cases = {
        {"created", "c:\\new", kCreated},
        {"exists", "c:\\new", kAlreadyExists},
        {"exists, final backslash", "C:\\new\\", kAlreadyExists},
        {"a regular file is in the way", "c:\\file.txt", kAlreadyExists},
        {"parent missing", "c:\\missing\\new", kPathNotFound},
        {"below a regular file", "c:\\file.txt\\sub", kBadPathName},
        {"name too long", "c:\\" + long_name, kBadPathName},
        {"absent drive", "e:\\new", kPathNotFound},
        {"GBK name", "c:\\" + gbk("中文目录"), kCreated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(create_folder(c.text), c.code);
    }
    EXPECT_TRUE(fs::is_directory(drives.c() / "new"));
    EXPECT_TRUE(fs::is_directory(drives.c() / "中文目录"));
    EXPECT_FALSE(fs::exists(drives.c() / "missing"));
}

TEST_F(FolderTest, CreateFolderInAReadOnlyFolderIsAccessDenied) {
    const fs::path locked = drives.c() / "locked";
    fs::create_directory(locked);
    // 0 when both creations are refused, else which one was not.
    const auto refusals = [] {
        if (create_folder("c:\\locked\\new") != kAccessDenied) return 1;
        if (create_folder_tree("c:\\locked\\new\\deeper\\") != kAccessDenied) return 2;
        return 0;
    };
    if (::geteuid() != 0) {
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(refusals(), 0);
        fs::permissions(locked, fs::perms::owner_all);
        return;
    }
    // Root ignores permissions (scripts/test runs every test as a mapped
    // root): a child process sees the folder as a read-only bind mount in
    // a private mount namespace of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool read_only =
            ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount(locked.c_str(), locked.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
            ::mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
                0;
        ::_exit(read_only ? refusals() : 99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "this machine refuses a private mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the folder was made, 2: the folder tree was made";
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(FolderTest, CreateFolderTreeMakesParentsAndReportsTheLastLevel) {
    write_bytes(drives.c() / "file.txt", "x");
    struct Case {
        const char* name;
        std::string text;
        int code;
    };
    const std::vector<Case> cases = {
        {"three new levels", "c:\\a\\b\\c\\", kCreated},
        {"all there", "c:\\a\\b\\c\\", kAlreadyExists},
        {"all there, no final backslash", "c:\\a\\b\\c", kAlreadyExists},
        {"parent there", "c:\\a\\b\\d", kCreated},
        {"only a parent there", "c:\\a\\x\\y\\z\\", kCreated},
        {"GBK names", "c:\\" + gbk("站点") + "\\" + kSlashTrail + "\\", kCreated},
        // One character: three UTF-8 bytes on the disk, then a "/" that the
        // two-byte stepping of GBK text would swallow as a trail byte.
        {"odd UTF-8 length", "c:\\" + gbk("中") + "\\sub\\deeper\\", kCreated},
        {"below a regular file", "c:\\file.txt\\sub\\deeper\\", kBadPathName},
        {"last level is a regular file", "c:\\file.txt\\", kAlreadyExists},
        {"name too long", "c:\\a\\" + std::string(300, 'n') + "\\sub\\", kBadPathName},
        {"absent drive", "e:\\a\\b\\", kPathNotFound},
        {"host path", c("/h/i/j/"), kCreated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(create_folder_tree(c.text), c.code);
    }
    for (const char* folder : {"a/b/c", "a/b/d", "a/x/y/z", "站点/乗", "中/sub/deeper", "h/i/j"}) {
        EXPECT_TRUE(fs::is_directory(drives.c() / folder)) << folder;
    }
    EXPECT_EQ(names_in(drives.c()), (std::vector<std::string>{"a", "file.txt", "h", "中", "站点"}));
}

// ---- files ------------------------------------------------------------------

class FileTest : public HostPathTest {};

TEST_F(FileTest, WriteReadAndExistence) {
    using namespace std::string_literals;
    const std::string bytes = "a\0b\xFF\r\n"s;
    ASSERT_EQ(create_folder("c:\\" + gbk("中文")), kCreated);
    const std::string file = "c:\\" + gbk("中文") + "\\" + gbk("软件日志.txt");

    EXPECT_TRUE(write_file(file, bytes));
    EXPECT_EQ(read_bytes(drives.c() / "中文" / "软件日志.txt"), bytes);
    EXPECT_EQ(read_file(file), bytes);
    EXPECT_TRUE(exists(file));
    EXPECT_TRUE(is_regular_file(file));

    EXPECT_TRUE(write_file(file, "short"));  // truncates
    EXPECT_EQ(read_file(file), "short");
    EXPECT_TRUE(write_file(file, ""));
    EXPECT_EQ(read_file(file), "");

    EXPECT_TRUE(exists("c:\\" + gbk("中文")));
    EXPECT_FALSE(is_regular_file("c:\\" + gbk("中文")));
    EXPECT_FALSE(exists("c:\\nothing.txt"));
    EXPECT_FALSE(is_regular_file("c:\\nothing.txt"));

    EXPECT_FALSE(read_file("c:\\nothing.txt"));
    EXPECT_FALSE(read_file("c:\\" + gbk("中文")));  // a folder
    EXPECT_FALSE(write_file("c:\\missing\\a.txt", "x"));
    EXPECT_FALSE(write_file("c:\\" + gbk("中文"), "x"));
    EXPECT_FALSE(fs::exists(drives.c() / "missing"));
}

TEST_F(FileTest, ReadUpToALimitRefusesALargerFile) {
    const std::string big(200000, 'x');  // several reads of the host
    ASSERT_TRUE(write_file("c:\\big.txt", big));
    EXPECT_EQ(read_file_up_to("c:\\big.txt", 200000), big);
    EXPECT_FALSE(read_file_up_to("c:\\big.txt", 199999));
    EXPECT_FALSE(read_file_up_to("c:\\big.txt", 0));
    ASSERT_TRUE(write_file("c:\\empty.txt", ""));
    EXPECT_EQ(read_file_up_to("c:\\empty.txt", 0), "");
    EXPECT_FALSE(read_file_up_to("c:\\nothing.txt", 10));
}

TEST_F(FileTest, AppendFileCreatesThenAppendsEachLineCompleteOnDisk) {
    using namespace std::string_literals;
    AppendFile log("c:\\log.txt");
    EXPECT_TRUE(log.append("one\r\n"));
    EXPECT_EQ(read_bytes(drives.c() / "log.txt"), "one\r\n");  // readable before the next line
    EXPECT_TRUE(log.append("two\0\r\n"s));
    EXPECT_TRUE(log.append(""));
    EXPECT_EQ(read_bytes(drives.c() / "log.txt"), "one\r\ntwo\0\r\n"s);

    // A folder that appears later is used from then on.
    AppendFile late("c:\\later\\log.txt");
    EXPECT_FALSE(late.append("lost\r\n"));
    std::filesystem::create_directory(drives.c() / "later");
    EXPECT_TRUE(late.append("kept\r\n"));
    EXPECT_EQ(read_bytes(drives.c() / "later" / "log.txt"), "kept\r\n");
    EXPECT_FALSE(AppendFile().append("x"));
}

TEST_F(FileTest, ReplaceFileSwapsTheWholeFileAndLeavesNoTemporaryFile) {
    write_bytes(drives.c() / "site" / "a.ini", "old content");
    fs::permissions(drives.c() / "site" / "a.ini", fs::perms::owner_read | fs::perms::owner_write);
    // A reader that opened the old file keeps reading the old file whole:
    // the new content arrives as a new file renamed into place.
    std::ifstream reader(drives.c() / "site" / "a.ini", std::ios::binary);

    EXPECT_TRUE(replace_file("c:\\site\\a.ini", "new"));
    EXPECT_EQ(read_bytes(drives.c() / "site" / "a.ini"), "new");
    std::string old_seen((std::istreambuf_iterator<char>(reader)),
                         std::istreambuf_iterator<char>());
    EXPECT_EQ(old_seen, "old content");
    EXPECT_EQ(fs::status(drives.c() / "site" / "a.ini").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_TRUE(replace_file("c:\\site\\b.ini", "created"));
    EXPECT_EQ(read_bytes(drives.c() / "site" / "b.ini"), "created");
    EXPECT_EQ(names_in(drives.c() / "site"), (std::vector<std::string>{"a.ini", "b.ini"}));
}

TEST_F(FileTest, ReplaceFileFailureLeavesTargetAndFolderAsTheyWere) {
    fs::create_directories(drives.c() / "site" / "folder");
    EXPECT_FALSE(replace_file("c:\\site\\folder", "x"));  // a folder is no file
    EXPECT_FALSE(replace_file("c:\\site\\missing\\a.ini", "x"));
    EXPECT_TRUE(fs::is_directory(drives.c() / "site" / "folder"));
    EXPECT_EQ(names_in(drives.c() / "site"), (std::vector<std::string>{"folder"}));
}

TEST_F(FileTest, ReplaceFileTakesTheLongestNameTheHostAllows) {
    // The temporary file must not need a longer name than the target.
    const std::string name = std::string(250, 'n') + ".txt";  // 254 bytes
    ASSERT_TRUE(write_file("c:\\" + name, "old"));
    EXPECT_TRUE(replace_file("c:\\" + name, "new"));
    EXPECT_EQ(read_bytes(drives.c() / name), "new");
    EXPECT_TRUE(copy_file("c:\\" + name, "c:\\copy.txt"));
    EXPECT_EQ(names_in(drives.c()), (std::vector<std::string>{"copy.txt", name}));
}

TEST_F(FileTest, BeneathTheConfinedFolderNothingIsReachedThroughASymlink) {
    const fs::path site = drives.c() / "save" / "site";
    const fs::path outside = drives.temp() / "outside";
    fs::create_directories(site / "real");
    fs::create_directories(outside / "empty");
    write_bytes(outside / "secret.txt", "outside");
    fs::create_directory_symlink(outside, site / "link");
    fs::create_symlink(outside / "secret.txt", site / "last.txt");
    fs::create_directory_symlink(outside, drives.c() / "elsewhere");
    RunContext run;
    ASSERT_TRUE(run.confine_writes_to("c:\\save\\"));
    const RunContext::Scope bound(run);

    const std::string through = "c:\\save\\site\\link\\";
    EXPECT_FALSE(write_file(through + "a.txt", "x"));
    EXPECT_FALSE(replace_file(through + "secret.txt", "x"));
    EXPECT_FALSE(AppendFile(through + "log.txt").append("x"));
    EXPECT_EQ(create_folder(through + "one"), kBadPathName);
    EXPECT_EQ(create_folder_tree(through + "two\\three\\"), kBadPathName);
    EXPECT_FALSE(remove_empty_folder(through + "empty"));
    EXPECT_FALSE(exists(through + "secret.txt"));
    EXPECT_FALSE(read_file(through + "secret.txt"));
    // A link at the end is replaced by the file, not written through.
    EXPECT_TRUE(write_file("c:\\save\\site\\last.txt", "inside"));
    EXPECT_FALSE(fs::is_symlink(site / "last.txt"));
    EXPECT_EQ(read_bytes(site / "last.txt"), "inside");

    // Real folders beneath it work as ever, made level by level.
    EXPECT_EQ(create_folder_tree("c:\\save\\site\\real\\x\\y\\"), kCreated);
    EXPECT_TRUE(write_file("c:\\save\\site\\real\\x\\y\\a.txt", "ok"));
    EXPECT_EQ(read_file("c:\\save\\site\\real\\x\\y\\a.txt"), "ok");
    EXPECT_TRUE(exists("c:\\save\\site\\real\\x\\y\\a.txt"));
    EXPECT_FALSE(remove_empty_folder("c:\\save\\site\\real\\x\\y\\"));  // not empty
    // Outside it the host's ordinary look-up applies.
    EXPECT_TRUE(write_file("c:\\elsewhere\\b.txt", "allowed"));

    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"b.txt", "empty", "secret.txt"}));
    EXPECT_EQ(read_bytes(outside / "secret.txt"), "outside");
    EXPECT_EQ(names_in(site), (std::vector<std::string>{"last.txt", "link", "real"}));
}

// Beneath the confinement the run remembers the folders it made or met, so
// a folder is not made again; what it removes it forgets, and a known
// folder swapped for a link is still never written through.
TEST_F(FileTest, TheConfinedRunRemembersItsFoldersWithoutTrustingThem) {
    const fs::path site = drives.c() / "save" / "site";
    const fs::path outside = drives.temp() / "outside";
    fs::create_directories(site);
    fs::create_directories(outside);
    RunContext run;
    ASSERT_TRUE(run.confine_writes_to("c:\\save\\"));
    const RunContext::Scope bound(run);

    EXPECT_EQ(create_folder_tree("c:\\save\\site\\a\\b\\"), kCreated);
    EXPECT_EQ(create_folder_tree("c:\\save\\site\\a\\b\\"), kAlreadyExists);
    EXPECT_EQ(create_folder("c:\\save\\site\\a\\"), kAlreadyExists);
    EXPECT_TRUE(write_file("c:\\save\\site\\a\\b\\x.txt", "x"));

    // Removed by the run: made again, level by level.
    fs::remove(site / "a" / "b" / "x.txt");
    EXPECT_TRUE(remove_empty_folder("c:\\save\\site\\a\\b\\"));
    EXPECT_TRUE(remove_empty_folder("c:\\save\\site\\a\\"));
    EXPECT_EQ(create_folder("c:\\save\\site\\a\\"), kCreated);
    EXPECT_EQ(create_folder_tree("c:\\save\\site\\a\\b\\"), kCreated);
    EXPECT_TRUE(fs::is_directory(site / "a" / "b"));

    // A known folder swapped for a link: nothing goes through it.
    fs::rename(site / "a", site / "a-moved");
    fs::create_directory_symlink(outside, site / "a");
    EXPECT_FALSE(write_file("c:\\save\\site\\a\\b\\y.txt", "y"));
    EXPECT_FALSE(write_file("c:\\save\\site\\a\\z.txt", "z"));
    EXPECT_FALSE(exists("c:\\save\\site\\a\\b\\"));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(FileTest, CopyFileOverwritesTheTarget) {
    using namespace std::string_literals;
    const std::string bytes = "\xD6\xD0\0tail"s;
    write_bytes(drives.c() / "from.txt", bytes);
    write_bytes(drives.d() / "to.txt", "a longer earlier content");

    EXPECT_TRUE(copy_file("c:\\from.txt", "d:\\to.txt"));
    EXPECT_EQ(read_bytes(drives.d() / "to.txt"), bytes);
    EXPECT_TRUE(copy_file("c:\\from.txt", "c:\\from.txt.bak"));
    EXPECT_EQ(read_bytes(drives.c() / "from.txt.bak"), bytes);

    EXPECT_FALSE(copy_file("c:\\missing.txt", "d:\\to.txt"));
    EXPECT_EQ(read_bytes(drives.d() / "to.txt"), bytes);
    EXPECT_FALSE(copy_file("c:\\from.txt", "c:\\missing\\to.txt"));
    EXPECT_EQ(names_in(drives.d()), (std::vector<std::string>{"to.txt"}));
}

// ---- special folders and the clock ------------------------------------------

TEST(SpecialFolders, FollowTheEnvironment) {
    EXPECT_EQ(special_folder_path(SpecialFolder::windows), "C:\\Windows\\");

    TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    {
        ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(special_folder_path(SpecialFolder::system), home.path().string() + "/.config\\");
    }
    ScopedEnv config("XDG_CONFIG_HOME", (home / "配置").string());
    const std::string system = special_folder_path(SpecialFolder::system);
    EXPECT_EQ(system, gbk((home / "配置").string()) + "\\");
    // The text works as a folder text for the file operations.
    EXPECT_EQ(host_path(system + "a.ini"), (home / "配置" / "a.ini").string());

    ScopedEnv temp("TMPDIR", home.path().string());
    EXPECT_EQ(special_folder_path(SpecialFolder::temporary), home.path().string() + "\\");
    ScopedEnv no_temp("TMPDIR", std::nullopt);
    EXPECT_EQ(special_folder_path(SpecialFolder::temporary), "/tmp\\");
}

TEST(LocalClock, MatchesTheHostClock) {
    const std::time_t before = std::time(nullptr);
    const LocalTime now = local_now();
    std::tm parts{};
    localtime_r(&before, &parts);
    EXPECT_EQ(now.year, parts.tm_year + 1900);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_GE(now.hour, 0);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    EXPECT_LE(now.second, 60);
    // Same minute unless the clock turned one over in between.
    EXPECT_TRUE(now.minute == parts.tm_min || now.minute == (parts.tm_min + 1) % 60);
}

}  // namespace
}  // namespace quorvane::platform
