// Finding and starting the browser: the executable chosen from
// QUORVANE_BROWSER or the PATH, a start that gets no answer ends at its
// limit with what the program printed, and nothing is left behind.
#include "browser/browser_process.h"

#include <gtest/gtest.h>

#include "browser/browser.h"
#include "browser_test_helpers.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Gives the script owner read, write and execute. plain/chromium is written without this and stays
// not executable.
void write_program(const fs::path& file, const std::string& script) {
    testing::write_bytes(file, script);
    fs::permissions(file, fs::perms::owner_all);
}

// QUORVANE_BROWSER decides alone when set: empty or missing gives "". Otherwise PATH is searched,
// the non-executable plain/chromium is skipped, and usr/bin/chromium yields
// usr/lib/chromium/chromium beside it. other/chromium has nothing there, so it is returned itself.
TEST(FindBrowserExecutable, FromTheVariableOrThePath) {
    testing::TempDir root;
    write_program(root / "usr/bin/chromium", "#!/bin/sh\n");
    write_program(root / "usr/lib/chromium/chromium", "#!/bin/sh\n");
    write_program(root / "other/chromium", "#!/bin/sh\n");
    testing::write_bytes(root / "plain/chromium", "not executable");
    struct Case {
        const char* what;
        std::optional<std::string> variable;
        std::string path;
        std::string found;
    };
    const Case cases[] = {
        {"the variable wins", (root / "other/chromium").string(), (root / "usr/bin").string(),
         (root / "other/chromium").string()},
        {"the variable set but empty: none", std::string(), (root / "usr/bin").string(), ""},
        {"the variable names no program", (root / "missing").string(), "", ""},
        {"the wrapper's real program beside it", std::nullopt,
         (root / "plain").string() + ":" + (root / "usr/bin").string(),
         (root / "usr/lib/chromium/chromium").string()},
        {"a chromium with no real program beside it", std::nullopt, (root / "other").string(),
         (root / "other/chromium").string()},
        {"none on the PATH", std::nullopt, "/nonexistent:" + (root / "plain").string(), ""},
    };
    for (const auto& c : cases) {
        // Each case sets or clears QUORVANE_BROWSER and sets PATH before the lookup.
        testing::ScopedEnv variable("QUORVANE_BROWSER", c.variable);
        testing::ScopedEnv path("PATH", c.path);
        EXPECT_EQ(browser::find_browser_executable(), c.found) << c.what;
    }
}

// The fake prints one line and then sleeps without speaking the protocol. The failure must name
// the 20000 ms limit and carry the printed line, and the temp folder must still become clean.
TEST(BrowserStart, AProgramThatNeverAnswersFailsAtTheLimitWithWhatItPrinted) {
    testing::BrowserTempFolder temp;
    const fs::path fake = temp.root / "silent-browser";
    write_program(fake, "#!/bin/sh\necho 'starting, but I speak no protocol'\nexec sleep 600\n");
    std::string failure;
    auto started = browser::Browser::launch(fake.string(), failure);
    EXPECT_FALSE(started);
    // The start waited for the whole limit, then gave up.
    EXPECT_NE(failure.find("no answer within 20000 ms"), std::string::npos) << failure;
    EXPECT_NE(failure.find("starting, but I speak no protocol"), std::string::npos) << failure;
    EXPECT_TRUE(temp.becomes_clean());
}

// While running there is one profile and at least one process using the temp folder. After the
// browser is released, clean is checked at once, with no waiting.
TEST(BrowserStart, TheRealBrowserStartsAnswersAndEndsWithoutTrace) {
    testing::BrowserTempFolder temp;
    std::string failure;
    auto started = browser::Browser::launch(failure);
    ASSERT_TRUE(started) << failure;
    EXPECT_TRUE(started->answering());
    EXPECT_EQ(testing::profiles_in(temp.folder), 1);
    EXPECT_GT(testing::processes_using(temp.folder), 0);
    started.reset();
    // Ended by the time the destructor returns.
    EXPECT_TRUE(temp.clean());
}

}  // namespace
}  // namespace quorvane
