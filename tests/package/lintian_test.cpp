// The Debian package as a Debian maintainer checks it: lintian, pedantic,
// finds no error, no warning and no missing hardening in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/test_support.h"

namespace quorvane {
namespace {

TEST(Lintian, FindsNoErrorNoWarningAndNoMissingHardening) {
    const std::filesystem::path deb = QUORVANE_PACKAGE;
    ASSERT_TRUE(std::filesystem::exists(deb)) << deb;
    const auto checked = testing::run_command("lintian --pedantic '" + deb.string() + "'");
    ASSERT_NE(checked.exit_code, 127) << "lintian is not installed: scripts/setup installs it";
    // One tag a line: "E: quorvane: tag ...", "W: ...", "I: ...", "P: ...".
    std::istringstream lines(checked.out);
    std::string failures;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("E: ") || line.starts_with("W: ") ||
            line.find(": hardening-") != std::string::npos)
            failures += line + "\n";
    }
    EXPECT_EQ(failures, "") << checked.out << checked.err;
    EXPECT_EQ(checked.err.find("E: "), std::string::npos) << checked.err;
}

}  // namespace
}  // namespace quorvane
