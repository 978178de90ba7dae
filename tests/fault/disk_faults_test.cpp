// Whole jobs of the real quorvane-cli on a disk that fills up (its space or
// its inodes) in the middle of a material or of the page, and under a save
// root that cannot be written. All run the program inside a private mount
// namespace (unshare -rm): a small tmpfs as drive C:, or drive C: bound
// read-only, which also holds for root. Where the machine refuses the
// namespace the tests say so and are skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_server.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool private_mounts_refused() {
    return testing::run_command("unshare -rm sh -c 'mount -t tmpfs quorvane-probe /mnt'")
               .exit_code != 0;
}

class DiskFaults : public ::testing::Test {
  protected:
    DiskFaults() {
        server.server().Get("/page.htm", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<img src=\"big.bin\"><img src=\"small.gif\">", "text/html");
        });
        server.server().Get("/big.bin", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(4u << 20, 'b'), "application/octet-stream");
        });
        server.server().Get("/small.gif", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("GIF89a", "image/gif");
        });
    }
    std::string folder_name() const { return "1_" + std::to_string(server.port()) + "_1"; }

    // Runs the program on the page at `path` (with `options`) while drive
    // C: is a tmpfs mounted with `mount_options`, in a private mount
    // namespace; what the job left there is copied to `copy()` before the
    // namespace ends. Exit code 99: no tmpfs could be mounted.
    testing::CommandResult run_on_tmpfs(const std::string& mount_options, const std::string& path,
                                        const std::string& options = {}) {
        fs::create_directories(copy());
        const std::string script = "mount -t tmpfs -o " + mount_options +
                                   " quorvane-tmpfs \"$0\" || exit 99; "
                                   "NO_COLOR=1 \"$1\" \"$2\" " +
                                   options + "; code=$?; cp -a \"$0\"/. \"$3\"/; exit $code";
        return testing::run_command("unshare -rm sh -c " + quoted(script) + " " +
                                    quoted(drives.c().string()) + " " + quoted(QUORVANE_CLI) + " " +
                                    quoted(server.url(path)) + " " + quoted(copy().string()));
    }
    fs::path copy() const { return drives.temp() / "copy"; }
    std::string site() const { return "127.0.0.1_" + std::to_string(server.port()); }

    testing::MappedDrives drives;
    testing::LoopbackServer server;
};

TEST_F(DiskFaults, AFullDiskFailsTheMaterialBeingWrittenRemovesItAndTheJobGoesOn) {
    if (private_mounts_refused())
        GTEST_SKIP() << "this machine refuses a private mount namespace (unshare -rm)";
    // Drive C: is a 1 MiB tmpfs while the program runs.
    const auto result = run_on_tmpfs("size=1m", "/page.htm");
    ASSERT_NE(result.exit_code, 99) << "no tmpfs here: " << result.err;
    EXPECT_EQ(result.exit_code, 4) << result.err;  // the page saved, a material failed

    const fs::path save_folder = copy() / folder_name();
    const std::string log = testing::utf8(testing::read_bytes(save_folder / "软件日志.txt"));
    EXPECT_NE(log.find("下载 " + server.url("/big.bin") + " 失败"), std::string::npos) << log;
    EXPECT_NE(log.find("下载 " + server.url("/small.gif") + " 成功"), std::string::npos) << log;
    EXPECT_NE(log.find("下载数:2,错误数:1"), std::string::npos) << log;
    EXPECT_NE(log.find("所有任务完成!"), std::string::npos) << log;
    const std::vector<std::string> expected = {site() + "/page.htm", site() + "/small.gif",
                                               "下载文件列表.txt", "软件日志.txt"};
    EXPECT_EQ(testing::files_below(save_folder), expected);
}

TEST_F(DiskFaults, AFullDiskWhileThePageIsSavedFailsThePageWithItsReason) {
    if (private_mounts_refused())
        GTEST_SKIP() << "this machine refuses a private mount namespace (unshare -rm)";
    server.server().Get("/big-page.htm", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<img src=\"small.gif\">" + std::string(2u << 20, ' '), "text/html");
    });
    const auto result = run_on_tmpfs("size=1m", "/big-page.htm", "--verbose");
    ASSERT_NE(result.exit_code, 99) << "no tmpfs here: " << result.err;
    EXPECT_EQ(result.exit_code, 3) << result.err;  // the page itself was not written
    EXPECT_NE(result.err.find(server.url("/big-page.htm") + ": 写入文件失败:磁盘空间已满 (" +
                              std::strerror(ENOSPC) + ")"),
              std::string::npos)
        << result.err;
    const fs::path save_folder = copy() / folder_name();
    const std::string log = testing::utf8(testing::read_bytes(save_folder / "软件日志.txt"));
    EXPECT_NE(log.find("下载 " + server.url("/big-page.htm") + " 失败"), std::string::npos) << log;
    // The job goes on with the page's materials, as after any page failure.
    const std::vector<std::string> expected = {site() + "/small.gif", "下载文件列表.txt",
                                               "软件日志.txt"};
    EXPECT_EQ(testing::files_below(save_folder), expected);
}

// A file system out of inodes says "disk full" as one out of space does
// (ENOSPC): the failure names the inodes, so the user does not look for
// space that is there.
TEST_F(DiskFaults, NoInodesLeftFailsTheMaterialsWithTheirOwnReason) {
    if (private_mounts_refused())
        GTEST_SKIP() << "this machine refuses a private mount namespace (unshare -rm)";
    std::string html;
    for (int i = 0; i < 6; ++i) html += "<img src=\"p" + std::to_string(i) + ".gif\">";
    server.server().Get("/many.htm", [html](const httplib::Request&, httplib::Response& response) {
        response.set_content(html, "text/html");
    });
    server.server().Get(R"(/p\d\.gif)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("GIF89a", "image/gif");
    });
    // Ten inodes: the folders, the job's files, the page and a few
    // pictures; the rest find none left.
    const auto result = run_on_tmpfs("size=8m,nr_inodes=10", "/many.htm", "--verbose");
    ASSERT_NE(result.exit_code, 99) << "no tmpfs here: " << result.err;
    EXPECT_EQ(result.exit_code, 4) << result.err;
    const std::string reason =
        ": 写入文件失败:磁盘的文件索引节点已用完 (" + std::string(std::strerror(ENOSPC)) + ")";
    EXPECT_NE(result.err.find(server.url("/p5.gif") + reason), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("磁盘空间已满"), std::string::npos) << result.err;
    const fs::path save_folder = copy() / folder_name();
    const std::string log = testing::utf8(testing::read_bytes(save_folder / "软件日志.txt"));
    EXPECT_NE(log.find("下载 " + server.url("/p5.gif") + " 失败"), std::string::npos) << log;
    for (const std::string& file : testing::files_below(save_folder))
        EXPECT_EQ(file.find(".quorvane;"), std::string::npos) << file;
}

TEST_F(DiskFaults, AReadOnlySaveRootEndsTheJobWithTheSaveFolderMessageAndWritesNothing) {
    const fs::path root = drives.c() / "read-only";
    fs::create_directories(root);
    const std::string cli = "NO_COLOR=1 " + quoted(QUORVANE_CLI) + " --save-root " +
                            quoted(root.string()) + " " + quoted(server.url("/page.htm"));
    testing::CommandResult result;
    if (::geteuid() != 0) {
        // Permissions hold for an ordinary user.
        ::chmod(root.c_str(), 0555);
        result = testing::run_command(cli);
        ::chmod(root.c_str(), 0755);
    } else {
        if (private_mounts_refused())
            GTEST_SKIP()
                << "root ignores permissions and this machine refuses a private mount namespace";
        const std::string script =
            "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" || exit 99; "
            "exec sh -c \"$1\"";
        result = testing::run_command("unshare -rm sh -c " + quoted(script) + " " +
                                      quoted(root.string()) + " " + quoted(cli));
        ASSERT_NE(result.exit_code, 99) << "no read-only bind mount here: " << result.err;
    }
    // The job cannot make its numbered save folder: it shows the message,
    // logs why, fetches nothing and ends with the failure status.
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("无法创建保存目录!"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("无法创建保存目录!原因:目录编号超过了100、或磁盘操作权限不够!"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(fs::is_empty(root));
    EXPECT_EQ(server.request_count("/page.htm"), 0);
}

}  // namespace
}  // namespace quorvane
