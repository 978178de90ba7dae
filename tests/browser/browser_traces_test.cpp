// What pre-processing leaves outside the save folder: quorvane-cli
// --preprocess with HOME and TMPDIR pointed at fresh folders, run to its
// end, stopped with SIGINT, and killed with SIGKILL while the browser waits
// for the page. Afterwards neither folder holds anything (the program's own
// files go to drives C: and D:, mapped elsewhere).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>

#include "browser_test_helpers.h"

extern char** environ;

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Everything below `folder`, hidden entries included, as relative paths.
// The browser's guard may be removing entries while this walks, so the
// path is made relative by text alone (fs::relative would resolve it on
// disk and throw for an entry that has just gone).
std::vector<std::string> entries_below(const fs::path& folder) {
    std::vector<std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        entries.push_back(it->path().lexically_relative(folder).string());
    return entries;
}

std::string joined(const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) text += entry + "\n";
    return text;
}

class BrowserTraces : public ::testing::Test {
  protected:
    testing::TempDir root;
    fs::path home = root / "home";
    fs::path tmp = root / "tmp";
    testing::LoopbackServer server;
    std::atomic<bool> ending{false};

    void SetUp() override {
        for (const char* folder : {"home", "tmp", "c", "d"}) fs::create_directories(root / folder);
        testing::serve_late_image_page(server);
        // A page whose picture answers only when the test ends, so the
        // program is still waiting for the browser when it is signalled.
        server.server().Get("/hang.htm", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><body><img src='hang.gif'></body></html>", "text/html");
        });
        server.server().Get("/hang.gif", [this](const httplib::Request&, httplib::Response& r) {
            for (int i = 0; i < 600 && !ending; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            r.set_content("GIF", "image/gif");
        });
    }
    void TearDown() override { ending = true; }

    // Starts quorvane-cli --preprocess on `path` with only the test's HOME,
    // TMPDIR and drives.
    pid_t start(const std::string& path) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (name == "HOME" || name == "TMPDIR" || name.rfind("XDG_", 0) == 0 ||
                name.rfind("QUORVANE_DRIVE_", 0) == 0)
                continue;
            environment.push_back(text);
        }
        environment.push_back("HOME=" + home.string());
        environment.push_back("TMPDIR=" + tmp.string());
        environment.push_back("QUORVANE_DRIVE_C=" + (root / "c").string());
        environment.push_back("QUORVANE_DRIVE_D=" + (root / "d").string());
        std::vector<char*> envp;
        for (auto& text : environment) envp.push_back(text.data());
        envp.push_back(nullptr);

        const std::string cli = QUORVANE_CLI;
        const std::string address = server.url(path);
        const std::string out = (root / "out.txt").string();
        const char* argv[] = {cli.c_str(), address.c_str(), "--preprocess", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, const_cast<char**>(argv),
                        envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static int wait_for(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    // The browser's guard cleans up after the program, also after a kill.
    void expect_no_traces() {
        const bool clean = testing::wait_until(
            [&] { return entries_below(home).empty() && entries_below(tmp).empty(); },
            std::chrono::seconds(15));
        EXPECT_TRUE(clean) << "HOME:\n"
                           << joined(entries_below(home)) << "TMPDIR:\n"
                           << joined(entries_below(tmp)) << "output:\n"
                           << testing::read_bytes(root / "out.txt");
    }
};

TEST_F(BrowserTraces, ARunToItsEndLeavesNothingInHomeOrTemp) {
    const pid_t pid = start("/news/today.htm");
    ASSERT_GT(pid, 0);
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << testing::read_bytes(root / "out.txt");
    EXPECT_NE(testing::read_bytes(root / "out.txt").find("late.gif"), std::string::npos)
        << testing::read_bytes(root / "out.txt");
    expect_no_traces();
}

TEST_F(BrowserTraces, AStopOrAKillDuringTheWaitLeavesNothingInHomeOrTemp) {
    for (int signal_number : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal_number == SIGKILL ? "killed" : "stopped");
        const int requests_before = server.request_count("/hang.gif");
        const pid_t pid = start("/hang.htm");
        ASSERT_GT(pid, 0);
        // The browser runs and has asked for the picture.
        const bool loading =
            testing::wait_until([&] { return server.request_count("/hang.gif") > requests_before; },
                                std::chrono::seconds(60));
        if (!loading) kill(pid, SIGKILL);
        ASSERT_TRUE(loading) << testing::read_bytes(root / "out.txt");
        ASSERT_EQ(kill(pid, signal_number), 0);
        const int status = wait_for(pid);
        if (signal_number == SIGKILL)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
        expect_no_traces();
    }
}

}  // namespace
}  // namespace quorvane
