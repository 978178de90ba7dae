// The Debian package as a user gets it (the Release build's package, made
// with the tests): it is unpacked into a fresh root, and the programs run
// from there.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(DebPackage, HoldsBothProgramsTheirFilesAndDependenciesAndRunsFromAFreshRoot) {
    const fs::path deb = QUORVANE_PACKAGE;
    ASSERT_TRUE(fs::exists(deb)) << deb;

    const auto fields = testing::run_command("dpkg-deb -f '" + deb.string() +
                                             "' Package Version Architecture Depends");
    ASSERT_EQ(fields.exit_code, 0) << fields.err;
    for (const char* part : {"Package: quorvane\n", "Version: 15.0-1\n", "Architecture: amd64\n",
                             "libcurl4", "libqt6widgets6", "fonts-noto-cjk"})
        EXPECT_NE(fields.out.find(part), std::string::npos) << part << "\n" << fields.out;

    const auto listing = testing::run_command("dpkg-deb -c '" + deb.string() + "'");
    for (const char* file :
         {"./usr/bin/quorvane\n", "./usr/bin/quorvane-cli\n",
          "./usr/libexec/quorvane/quorvane-preview\n",
          "./usr/share/applications/quorvane.desktop\n",
          "./usr/share/icons/hicolor/256x256/apps/quorvane.png\n",
          "./usr/share/man/man1/quorvane-cli.1.gz\n", "./usr/share/man/man1/quorvane.1.gz\n",
          "./usr/share/doc/quorvane/copyright\n", "./usr/share/doc/quorvane/changelog.Debian.gz\n"})
        EXPECT_NE(listing.out.find(file), std::string::npos) << file << "\n" << listing.out;

    // Installed into a fresh root, the programs run from there.
    testing::TempDir root;
    ASSERT_EQ(
        testing::run_command("dpkg-deb -x '" + deb.string() + "' '" + root.path().string() + "'")
            .exit_code,
        0);
    const std::string cli = (root / "usr/bin/quorvane-cli").string();
    const auto version = testing::run_command("'" + cli + "' --version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "Quorvane v15.0\n");

    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.serve_folder(QUORVANE_DEMO_SITE);
    const auto job = testing::run_command("NO_COLOR=1 '" + cli + "' " + server.url("/index.html"));
    EXPECT_EQ(job.exit_code, 0) << job.out << job.err;
    EXPECT_NE(job.out.find("所有任务完成!"), std::string::npos);
    const fs::path site = drives.c() / ("1_" + std::to_string(server.port()) + "_1") /
                          ("127.0.0.1_" + std::to_string(server.port()));
    EXPECT_TRUE(fs::exists(site / "index.html"));
    EXPECT_TRUE(fs::exists(site / "css" / "style.css"));

    // `preview` runs the helper program from its installed place: the helper,
    // not the CLI, is the one that finds no job folder here.
    const auto preview =
        testing::run_command("NO_COLOR=1 '" + cli + "' preview '" + (root / "none").string() + "'");
    EXPECT_EQ(preview.exit_code, 1);
    EXPECT_NE(preview.err.find("不是下载任务的保存目录"), std::string::npos) << preview.err;

    // Each man page is its program's own help, made without a display.
    auto man = [&](const std::string& page) {
        return testing::run_command("zcat '" + (root / "usr/share/man/man1" / page).string() + "'")
            .out;
    };
    const std::string cli_page = man("quorvane-cli.1.gz");
    EXPECT_NE(cli_page.find("\\-\\-parallel"), std::string::npos);
    EXPECT_NE(cli_page.find("Exit status"), std::string::npos);
    const std::string desktop_page = man("quorvane.1.gz");
    EXPECT_NE(desktop_page.find("quorvane [ADDRESS]"), std::string::npos) << desktop_page;
    EXPECT_NE(desktop_page.find("dropped on the window"), std::string::npos) << desktop_page;
    // The desktop entry hands the program the addresses it is opened with,
    // and names one main category.
    const std::string entry = testing::read_bytes(root / "usr/share/applications/quorvane.desktop");
    EXPECT_NE(entry.find("\nExec=quorvane %U\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nCategories=Development;WebDevelopment;\n"), std::string::npos);
    // The package's documents: the machine-readable copyright file and the
    // Debian changelog, compressed.
    const std::string copyright = testing::read_bytes(root / "usr/share/doc/quorvane/copyright");
    EXPECT_TRUE(copyright.starts_with(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    const auto changelog = testing::run_command(
        "zcat '" + (root / "usr/share/doc/quorvane/changelog.Debian.gz").string() + "'");
    EXPECT_TRUE(changelog.out.starts_with("quorvane (15.0-1) ")) << changelog.out;
}

}  // namespace
}  // namespace quorvane
