#include "browser/browser_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quorvane::browser {
namespace {

namespace fs = std::filesystem;

// $1 is the temporary folder, the rest the browser's command line. The
// guard ignores terminal signals (it is in a session of its own anyway),
// starts the browser with its home, configuration, cache, data and
// temporary folders inside the temporary folder (so whatever it writes
// there is removed with it), gives up its own copies of the browser's pipe
// ends and waits for end-of-file on its standard input: the owner's pipe.
// Then it asks the browser to end, forces it after 3 s, ends whatever of
// the browser's process group is left (its helpers), waits (at most 2 s)
// until the group's last process is gone, since a killed process lingers
// while the kernel tears it down, and removes the folder.
constexpr const char* kGuardScript = R"(trap '' INT HUP QUIT PIPE
dir=$1; shift
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
export XDG_DATA_HOME="$dir/data" TMPDIR="$dir/tmp"
"$@" &
browser=$!
exec 3<&- 4>&-
/bin/cat >/dev/null
kill -TERM "$browser" 2>/dev/null
( /bin/sleep 3; kill -KILL "$browser" 2>/dev/null ) &
killer=$!
wait "$browser"
kill "$killer" 2>/dev/null
kill -9 -"$browser" 2>/dev/null
tries=0
while kill -0 -"$browser" 2>/dev/null && [ $tries -lt 40 ]; do /bin/sleep 0.05; tries=$((tries + 1)); done
/bin/rm -rf -- "$dir"
)";

// The browser's home and XDG folders inside the temporary folder, as the
// guard script names them.
constexpr const char* kBrowserFolders[] = {"home", "config", "cache", "data", "tmp"};

constexpr auto kGuardEndLimit = std::chrono::seconds(8);

bool executable_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// A descriptor at 10 or above, close-on-exec, so that the child's dup2 onto
// 0..4 can never overwrite a source it still needs.
int high_fd(int fd) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

std::vector<std::string> browser_arguments(const std::string& executable,
                                           const std::string& temp_folder) {
    std::vector<std::string> args;
    // The browser leads a process group of its own, which the guard ends
    // as a whole, so no helper of it outlives the folder.
    if (executable_file("/usr/bin/setsid")) args = {"/usr/bin/setsid"};
    // The browser dies with the guard, whatever ends the guard.
    if (executable_file("/usr/bin/setpriv")) {
        for (const char* arg : {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"})
            args.emplace_back(arg);
    }
    args.push_back(executable);
    for (const char* flag : {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                             "--no-default-browser-check", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--disable-extensions",
                             "--disable-crash-reporter", "--mute-audio", "--remote-debugging-pipe",
                             // A desktop's window: pages lay out, and load what is in
                             // view, as a person sees them (headless is 800x600).
                             "--window-size=1366,768"})
        args.emplace_back(flag);
    args.push_back("--user-data-dir=" + temp_folder + "/profile");
    // Chromium refuses to run as root with its sandbox on (also as the
    // mapped root of a user namespace).
    if (geteuid() == 0) args.emplace_back("--no-sandbox");
    args.emplace_back("about:blank");
    return args;
}

}  // namespace

std::string find_browser_executable() {
    if (const char* chosen = std::getenv("QUORVANE_BROWSER")) {
        if (!*chosen) return {};
        return executable_file(chosen) ? std::string(chosen) : std::string();
    }
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / "chromium";
        if (!executable_file(candidate)) continue;
        const fs::path real = fs::path(folder) / ".." / "lib" / "chromium" / "chromium";
        if (executable_file(real)) return fs::weakly_canonical(real).string();
        return candidate.string();
    }
    return {};
}

std::unique_ptr<BrowserProcess> BrowserProcess::start(const std::string& executable,
                                                      std::string& failure) {
    if (executable.empty() || !executable_file(executable)) {
        failure = executable.empty() ? "no browser found (chromium is not on the PATH)"
                                     : "the browser " + executable + " is not an executable file";
        return nullptr;
    }
    std::unique_ptr<BrowserProcess> process(new BrowserProcess);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvane-browser-XXXXXX";
    // The browser binds a socket at <its temporary folder>/org.chromium.
    // Chromium.XXXXXX/SingletonSocket and will not start when that path is
    // longer than a socket address holds; a temporary folder too deep for
    // that keeps the profile under /tmp.
    constexpr std::string_view kSocketTail = "/tmp/org.chromium.Chromium.XXXXXX/SingletonSocket";
    constexpr std::size_t kSocketPathMax = sizeof(sockaddr_un{}.sun_path) - 1;
    if (pattern.size() + kSocketTail.size() > kSocketPathMax)
        pattern = "/tmp/quorvane-browser-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        failure = "cannot create a temporary folder for the browser profile";
        return nullptr;
    }
    process->temp_folder_ = pattern;
    const std::string output = pattern + "/output.txt";
    for (const char* folder : kBrowserFolders) {
        std::error_code error;
        fs::create_directory(fs::path(pattern) / folder, error);
    }

    int command[2], event[2], guard[2];
    if (pipe2(command, O_CLOEXEC) != 0) {
        failure = "cannot create a pipe";
        return nullptr;
    }
    if (pipe2(event, O_CLOEXEC) != 0) {
        close(command[0]);
        close(command[1]);
        failure = "cannot create a pipe";
        return nullptr;
    }
    if (pipe2(guard, O_CLOEXEC) != 0) {
        for (int fd : {command[0], command[1], event[0], event[1]}) close(fd);
        failure = "cannot create a pipe";
        return nullptr;
    }
    int child_command = high_fd(command[0]);
    int child_event = high_fd(event[1]);
    int child_guard = high_fd(guard[0]);
    process->command_fd_.reset(command[1]);
    process->event_fd_.reset(event[0]);
    process->guard_fd_.reset(guard[1]);
    int output_fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output_fd >= 0) output_fd = high_fd(output_fd);

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are made.
    std::vector<std::string> args = {"/bin/sh", "-c", kGuardScript, "quorvane-browser-guard",
                                     process->temp_folder_};
    for (auto& arg : browser_arguments(executable, process->temp_folder_)) args.push_back(arg);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);

    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(child_guard, 0);
        const int out = output_fd >= 0 ? output_fd : null_fd;
        dup2(out, 1);
        dup2(out, 2);
        dup2(child_command, 3);
        dup2(child_event, 4);
        execv("/bin/sh", argv.data());
        _exit(127);
    }
    for (int fd : {child_command, child_event, child_guard, output_fd, null_fd})
        if (fd >= 0) close(fd);
    if (pid < 0) {
        failure = "cannot start a process";
        return nullptr;  // the destructor closes our ends and removes the folder
    }
    process->guard_pid_ = pid;
    return process;
}

int BrowserProcess::take_command_fd() { return command_fd_.release(); }

int BrowserProcess::take_event_fd() { return event_fd_.release(); }

std::string BrowserProcess::output_tail(std::size_t max_bytes) const {
    std::ifstream in(temp_folder_ + "/output.txt", std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (text.size() > max_bytes) text = text.substr(text.size() - max_bytes);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

BrowserProcess::~BrowserProcess() { end(); }

void BrowserProcess::end() {
    command_fd_.reset();
    event_fd_.reset();
    guard_fd_.reset();  // the guard now ends the browser and removes the folder
    if (guard_pid_ > 0) {
        const auto deadline = std::chrono::steady_clock::now() + kGuardEndLimit;
        bool ended = false;
        while (!ended) {
            const pid_t done = waitpid(guard_pid_, nullptr, WNOHANG);
            if (done == guard_pid_ || (done < 0 && errno != EINTR)) {
                ended = true;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                // The guard's session holds the guard and the browser.
                kill(-guard_pid_, SIGKILL);
                waitpid(guard_pid_, nullptr, 0);
                ended = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        guard_pid_ = -1;
    }
    if (!temp_folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(temp_folder_, ignored);
    }
}

}  // namespace quorvane::browser
