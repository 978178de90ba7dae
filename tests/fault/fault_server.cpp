/*
 * A loopback TCP server binds a port the kernel chooses and runs an accept thread. It starts one
 * worker thread per socket. Each worker either sends the set greeting and closes, or reads the
 * request head, picks a handler by the request-line path and hands it a Connection. One mutex
 * guards the routes, the greeting and the list of open sockets. The destructor shuts those sockets
 * down so that handlers blocked in send, recv or poll return before the workers are joined. Child
 * runs a program through fork and execve, and the two zlib helpers build the compressed bodies the
 * tests serve.
 */
#include "fault_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

namespace quorvane::testing {

// Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a write to a socket the
// client closed into an error instead of a SIGPIPE in the test process; handlers stop on the first
// false.
bool FaultServer::Connection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void FaultServer::Connection::hold() {
    char buffer[256];
    while (!stopping_) {
        pollfd wait{fd_, POLLIN, 0};
        // Polls in 50 ms slices so stopping_ is seen within about 50 ms; a timeout or poll error
        // simply loops.
        if (::poll(&wait, 1, 50) <= 0) continue;
        // Bytes received are discarded; only an orderly close (0) or an error ends the hold.
        if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return;  // the client gave up
    }
}

void FaultServer::Connection::reset() {
    // Linger on with a zero timeout makes the later close in serve send RST and drop unsent data
    // instead of a FIN.
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::shutdown(fd_, SHUT_RD);
}

FaultServer::FaultServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A zeroed port asks the kernel for a free one, which getsockname then reads back into port_.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_fd_, 64);
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, after port_ is known.
    acceptor_ = std::thread([this] { accept_loop(); });
}

FaultServer::~FaultServer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Joined before the sockets are shut down, so no worker can be added while the list is walked.
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Only shut down, not closed: each serve call closes its own descriptor.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_) worker.join();
    ::close(listen_fd_);
}

void FaultServer::on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // A second call for the same path replaces the handler; each connection looks it up when
    // served.
    routes_[path] = std::move(handler);
}

void FaultServer::on_slowly(const std::string& path, std::string body, std::size_t piece,
                            std::chrono::milliseconds pause) {
    on(path, [body = std::move(body), piece, pause](Connection& c) {
        if (!c.send(head(body.size()))) return;
        // For a 10-byte body and piece 4, the pieces are 4, 4 and 2 bytes (substr clips the last),
        // each followed by the pause.
        for (std::size_t sent = 0; sent < body.size(); sent += piece) {
            if (!c.send(body.substr(sent, piece))) return;
            std::this_thread::sleep_for(pause);
        }
    });
}

std::string FaultServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string FaultServer::response(int status, const std::string& body,
                                  const std::string& extra_headers) {
    // Each header in extra_headers must end in CRLF, since they go straight before the blank line.
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

std::string FaultServer::head(std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

void FaultServer::accept_loop() {
    while (!stopping_) {
        // SOCK_CLOEXEC keeps accepted sockets out of programs started through Child, since execve
        // closes them.
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Any other error, including the one the destructor's shutdown causes, ends the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // The descriptor and its worker are recorded under the lock the destructor takes.
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void FaultServer::greet_with(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    greeting_ = bytes;
}

void FaultServer::serve(int fd) {
    std::string greeting;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock; greet_with affects only connections served after it.
        greeting = greeting_;
    }
    if (!greeting.empty()) {
        Connection(fd, stopping_).send(greeting);
        std::lock_guard lock(mutex_);
        // Removed from open_fds_ before close, so the destructor never shuts down a number that
        // may already be reused.
        open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
        ::close(fd);
        return;
    }
    // The request head, up to its blank line.
    std::string request;
    char buffer[1024];
    // Stops at the blank line, at the client's close or error, or at stop; any body bytes already
    // read are ignored.
    while (request.find("\r\n\r\n") == std::string::npos && !stopping_) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // For "GET /a.htm HTTP/1.1" the spaces are at 3 and 10, giving substr(4, 6), "/a.htm". A query
    // string stays in the path.
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    const std::string path = first_space == std::string::npos || second_space == std::string::npos
                                 ? std::string()
                                 : request.substr(first_space + 1, second_space - first_space - 1);
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied so it runs outside the lock, where it may block for a long time.
        if (auto found = routes_.find(path); found != routes_.end()) handler = found->second;
    }
    Connection connection(fd, stopping_);
    if (handler)
        handler(connection);
    else
        connection.send(response(404, "no such path"));
    std::lock_guard lock(mutex_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
}

namespace {

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The counter keeps file names apart within one process; the pid keeps them apart between
// processes.
std::atomic<int> next_child{0};

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             Output output) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string stem = "quorvane-child-" + std::to_string(::getpid()) + "-" +
                             std::to_string(next_child.fetch_add(1));
    out_path_ = folder / (stem + ".out");
    err_path_ = folder / (stem + ".err");
    // Everything the child needs is made before the fork.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
    for (const std::string& extra : environment) entries.push_back(extra);
    std::vector<char*> envp, args;
    // Pointers are taken only after entries stops growing, so they stay valid.
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // A copy, since the strings passed in are const and execve wants char*.
    std::vector<std::string> arguments = argv;
    for (std::string& argument : arguments) args.push_back(argument.data());
    args.push_back(nullptr);
    int out = -1;
    if (output == Output::pipe) {
        int ends[2];
        // Both ends are close-on-exec; the dup2 copy on descriptor 1 survives execve, so the child
        // holds no read end. If pipe2 fails, out stays -1.
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            out_pipe_ = ends[0];
            out = ends[1];
        }
    } else {
        out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A failed fork leaves pid_ at -1, so signal and wait do nothing.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The test's own handlers and mask are not the program's.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int number : {SIGPIPE, SIGHUP, SIGINT, SIGTERM}) ::signal(number, SIG_DFL);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
}

Child::~Child() {
    // The pipe closes first, then a child not yet waited for is killed and reaped.
    close_output();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(out_path_, ignored);
    std::filesystem::remove(err_path_, ignored);
}

void Child::signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
}

std::optional<std::string> Child::read_line(std::chrono::steady_clock::time_point deadline) {
    while (out_pipe_ >= 0) {
        // Buffered lines come out before any read: pending_ "ab\ncd" returns "ab" and keeps "cd".
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{out_pipe_, POLLIN, 0};
        // A timeout loops back so that the deadline check above returns.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out_pipe_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // At end of file, a last line without a line break is never returned.
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

void Child::close_output() {
    if (out_pipe_ >= 0) ::close(out_pipe_);
    // Set to -1 so read_line returns nullopt and a second call closes nothing.
    out_pipe_ = -1;
}

Child::Result Child::wait() {
    Result result;
    if (pid_ <= 0) return result;
    int status = 0;
    rusage usage{};
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // After a signal, exit_code stays -1.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.end_signal = WTERMSIG(status);
    // Linux gives ru_maxrss in kilobytes, for the waited child and the descendants it waited for.
    result.peak_kib = usage.ru_maxrss;
    result.out = file_text(out_path_);
    result.err = file_text(err_path_);
    return result;
}

std::string compressed(const std::string& bytes, Compression form) {
    z_stream stream{};
    // zlib reads 16 + MAX_WBITS as a gzip wrapper, MAX_WBITS as a zlib wrapper and a negative
    // value as raw deflate.
    const int window = form == Compression::gzip   ? 16 + MAX_WBITS
                       : form == Compression::zlib ? MAX_WBITS
                                                   : -MAX_WBITS;
    deflateInit2(&stream, 9, Z_DEFLATED, window, 9, Z_DEFAULT_STRATEGY);
    // deflateBound leaves room for one Z_FINISH call to finish the whole stream.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string gzip_of_zeros(std::size_t size) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // Feeds the same 1 MiB of zeros again and again, so 512 MiB is 512 passes and never sits in
    // memory whole.
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    for (std::size_t left = size;;) {
        const std::size_t part = std::min(left, zeros.size());
        left -= part;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(part);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // Drains output in 64 KiB pieces; a full buffer means deflate may have more to give.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        if (left == 0) break;
    }
    deflateEnd(&stream);
    return out;
}

}  // namespace quorvane::testing
