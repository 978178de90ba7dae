/*
 * Helpers shared by the tests. They cover GBK/UTF-8 conversion and scope-bound temporary folders
 * and environment variables. Folders for drives C and D are published through QUORVANE_DRIVE_C/D.
 * An in-process httplib server on loopback records each request's target and headers, and a host
 * records the job's log lines and messages. Beyond that, there are file helpers and two ways to
 * run a program and capture its output: through the shell with files, or on a pseudo-terminal.
 * Each scoped type undoes its work in its destructor, so its lifetime bounds the effect.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "text/gbk_text.h"

namespace quorvane::testing {

// The recorded log text is GBK. Comparisons convert it with utf8() first.
std::string gbk(const std::string& utf8_text) { return text::from_utf8(utf8_text); }
std::string utf8(const std::string& gbk_text) { return text::to_utf8(gbk_text); }

// Uses TMPDIR, or /tmp when TMPDIR is unset or empty. If the random name already exists,
// create_directory returns false and another name is tried.
TempDir::TempDir() {
    std::random_device random;
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path root = base && *base ? base : "/tmp";
    for (;;) {
        path_ = root / ("quorvane-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(path_)) break;
    }
}

// The error_code form keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Remembers the old value, or that there was none. An empty `value` unsets the variable.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// Restores the earlier state, unsetting the variable if it did not exist before.
ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// Points both drive variables at folders in one temporary folder and creates those folders.
MappedDrives::MappedDrives()
    : drive_c_("QUORVANE_DRIVE_C", (temp_.path() / "c").string()),
      drive_d_("QUORVANE_DRIVE_D", (temp_.path() / "d").string()) {
    std::filesystem::create_directories(c());
    std::filesystem::create_directories(d());
}

LoopbackServer::LoopbackServer() {
    server_.set_tcp_nodelay(true);
    // Lets one client connection carry a great many requests before the server closes it.
    server_.set_keep_alive_max_count(100000);
    // A client that keeps its connection open would hold stop() for the
    // whole keep-alive time (5 s by default).
    server_.set_keep_alive_timeout(1);
    // Recorded before the answer goes out, so a test that has its answer
    // always finds the request here.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        // The lock guards against the test thread reading requests while the server thread writes
        // them. last_headers_ holds only the latest request's headers. Unhandled lets routing go
        // on to the test's handlers.
        std::lock_guard lock(mutex_);
        requests_.push_back(request.target);
        last_headers_.clear();
        for (const auto& [name, value] : request.headers) last_headers_[name] = value;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Binding first makes port_ known before any request can arrive.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Stopping before the loop runs would leave it running: wait for it.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void LoopbackServer::serve_folder(const std::filesystem::path& folder) {
    server_.set_mount_point("/", folder.string());
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LoopbackServer::request_count(const std::string& target) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(requests_.begin(), requests_.end(), target));
}

std::map<std::string, std::string> LoopbackServer::last_headers() const {
    std::lock_guard lock(mutex_);
    return last_headers_;
}

int closed_port() {
    // Bind an ephemeral port, read it, close it: nothing listens there after.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    // The port is converted back from network byte order.
    return ntohs(address.sin_port);
}

void RecordingHost::log_line(const std::string& stamp, const std::string& text,
                             job::LogColour colour) {
    lines.push_back({stamp, text, colour});
}

void RecordingHost::show_message(const std::string& text, const std::string& caption) {
    // Each message is kept as "caption|text".
    messages.push_back(caption + "|" + text);
}

std::vector<std::string> RecordingHost::texts_utf8() const {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(utf8(line.text));
    return out;
}

// Both the colour and the UTF-8 text must match.
bool RecordingHost::has_line(const std::string& utf8_text, job::LogColour colour) const {
    for (const auto& line : lines)
        if (line.colour == colour && utf8(line.text) == utf8_text) return true;
    return false;
}

// A missing or unreadable file gives an empty string.
std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Creates the parent folders first and replaces any earlier contents.
void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Returns sorted paths of regular files, relative to `folder`, with forward slashes. A missing
// folder gives an empty list, and an error part-way keeps what was gathered.
std::vector<std::string> files_below(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end;
         !error && entry != end; entry.increment(error))
        if (entry->is_regular_file())
            files.push_back(entry->path().lexically_relative(folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// Text after the last newline is dropped. Each line loses everything up to and including the first
// "】": "【12:00】done" becomes "done", and a line without "】" is kept whole.
std::vector<std::string> lines_without_stamps(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = output.substr(start, end - start);
        const auto stamp_end = line.find("】");
        lines.push_back(stamp_end == std::string::npos
                            ? line
                            : line.substr(stamp_end + std::string("】").size()));
    }
    return lines;
}

// The shell sends both streams to files in a scratch folder that is removed on return. A command
// ended by a signal reports -1.
CommandResult run_command(const std::string& command_line) {
    TempDir scratch;
    std::string full =
        command_line + " >" + (scratch / "out").string() + " 2>" + (scratch / "err").string();
    int status = std::system(full.c_str());
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {code, read_bytes(scratch / "out"), read_bytes(scratch / "err")};
}

// Runs the program on a pseudo-terminal, raw and 100 by 24. The child applies `environment`, where
// "NAME=value" sets a variable and "NAME" alone unsets it. It runs argv[0] as a path without a
// PATH search and exits with 127 if that fails. The parent collects output until end of file, an
// error, or 60 s without output.
TerminalRun run_on_terminal(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment) {
    TerminalRun run;
    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, &raw, &size);
    if (pid < 0) return run;
    if (pid == 0) {
        for (const std::string& setting : environment) {
            const auto equals = setting.find('=');
            if (equals == std::string::npos)
                unsetenv(setting.c_str());
            else
                setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0) break;  // a run that hangs fails its test
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO once the program has exited
        run.screen.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    int status = 0;
    // Without a normal exit, exit_code keeps TerminalRun's default.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

}  // namespace quorvane::testing
