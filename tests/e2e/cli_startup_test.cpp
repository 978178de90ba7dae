// What quorvane-cli loads: a command that fetches nothing maps no network
// library and no ICU (the dynamic loader's own record, LD_DEBUG=files, is
// read), while a job opens libcurl when its first transfer needs it and
// saves over HTTPS as over HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/https_server.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The shared libraries the loader opened while the command ran.
std::vector<std::string> libraries_loaded(const std::string& args, int& exit_code) {
    const testing::CommandResult result = testing::run_command(
        "LD_DEBUG=files NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " + args);
    exit_code = result.exit_code;
    std::vector<std::string> names;
    const std::string marker = "file=";
    for (std::size_t at = result.err.find(marker); at != std::string::npos;
         at = result.err.find(marker, at + 1)) {
        const std::size_t start = at + marker.size();
        names.push_back(
            result.err.substr(start, result.err.find_first_of(" \t\n[", start) - start));
    }
    return names;
}

bool any_named(const std::vector<std::string>& names, const std::string& part) {
    for (const std::string& name : names)
        if (name.find(part) != std::string::npos) return true;
    return false;
}

TEST(CliStartup, OnlyAJobLoadsTheNetworkLibraries) {
    testing::MappedDrives drives;
    int exit_code = -1;
    for (const std::string args : {"--version", "--help", "settings"}) {
        SCOPED_TRACE(args);
        const std::vector<std::string> names = libraries_loaded(args, exit_code);
        EXPECT_EQ(exit_code, 0);
        EXPECT_TRUE(any_named(names, "libc.so")) << "the loader's record was not read";
        for (const char* unwanted : {"libcurl", "libssl", "libgnutls", "libicu", "libboost"})
            EXPECT_FALSE(any_named(names, unwanted)) << unwanted;
    }

    fs::create_directories(drives.temp() / "site");
    testing::write_bytes(drives.temp() / "site" / "index.html", "<img src=\"a.gif\">");
    testing::write_bytes(drives.temp() / "site" / "a.gif", "GIF89a");
    testing::HttpsServer server(testing::HttpsServer::Options::serving(drives.temp() / "site"));
    ASSERT_TRUE(server.running()) << server.failure();
    const std::vector<std::string> names =
        libraries_loaded("'" + server.url("/index.html") + "' --parallel 2", exit_code);
    EXPECT_EQ(exit_code, 0);
    EXPECT_TRUE(any_named(names, "libcurl"));
    EXPECT_FALSE(any_named(names, "libicu"));
    const std::string port = std::to_string(server.port());
    const fs::path saved = drives.c() / ("1_" + port + "_1") / ("127.0.0.1_" + port) / "a.gif";
    EXPECT_EQ(testing::read_bytes(saved), "GIF89a");
}

}  // namespace
}  // namespace quorvane
