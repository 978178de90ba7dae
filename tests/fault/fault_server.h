// A raw TCP server on 127.0.0.1 for fault injection: one thread per
// connection, one request per connection, and each path chooses how the
// answer goes wrong (a reset in the middle of the body, a body that stops
// coming, a redirect to itself, no answer at all), which an HTTP library
// built to answer correctly cannot do.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::testing {

class FaultServer {
  public:
    // What the server does with one accepted connection after reading the
    // request head: write bytes, hold, reset.
    class Connection {
      public:
        explicit Connection(int fd, const std::atomic<bool>& stopping)
            : fd_(fd), stopping_(stopping) {}
        bool send(const std::string& bytes);
        // Keeps the connection open, sending nothing, until the client
        // closes it or the server stops.
        void hold();
        // Ends the connection with a TCP reset (RST) instead of a close.
        void reset();

      private:
        int fd_;
        const std::atomic<bool>& stopping_;
    };
    using Handler = std::function<void(Connection&)>;

    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    // Routes by request path; an unknown path gets a 404 with a short body.
    void on(const std::string& path, Handler handler);
    // Serves `body` at `path` in pieces of `piece` bytes, `pause` after
    // each: a transfer that lasts long enough for a stop to land in it.
    void on_slowly(const std::string& path, std::string body, std::size_t piece,
                   std::chrono::milliseconds pause);
    // Every connection gets `bytes` at once and is closed, before any
    // request is read (a client that speaks first, such as TLS, included).
    void greet_with(const std::string& bytes);
    int port() const { return port_; }
    std::string url(const std::string& path) const;

    // A complete response with Content-Length and Connection: close.
    static std::string response(int status, const std::string& body,
                                const std::string& extra_headers = {});
    // Only the head of a response announcing `length` bytes of body.
    static std::string head(std::size_t length);

  private:
    void accept_loop();
    void serve(int fd);

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, Handler> routes_;
    std::string greeting_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// Every regular file below `folder`, as sorted relative paths ("a/b.gif"):
// what a job left on disk.

// A program run as a child of the test, its output in files: it can be
// signalled while it runs, and waiting gives its own peak memory.
class Child {
  public:
    // Where its standard output goes: a file (read at its end), or a pipe
    // the test reads as it runs and may close, as `| head` does.
    enum class Output { file, pipe };

    // argv[0] is the program's path; `environment` adds "NAME=value" to
    // what the test process has. The child starts with every signal at its
    // default disposition, as a shell starts a command.
    explicit Child(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment = {"NO_COLOR=1"},
                   Output output = Output::file);
    ~Child();  // a child still running is killed
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void signal(int number);
    // With Output::pipe: the next line of its standard output (without the
    // line break); nullopt at the end of the output or after `deadline`.
    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
    // With Output::pipe: closes the test's end; its next write fails.
    void close_output();
    int pid() const { return pid_; }  // -1 once it has been waited for
    struct Result {
        int exit_code = -1;  // -1 when a signal ended it
        int end_signal = 0;  // the signal that ended it, or 0
        long peak_kib = 0;   // its maximum resident set size
        std::string out, err;
    };
    Result wait();

  private:
    std::filesystem::path out_path_, err_path_;
    int pid_ = -1;
    int out_pipe_ = -1;    // the test's end of a piped standard output
    std::string pending_;  // read from the pipe, not yet a whole line
};

// `bytes` as one gzip stream; "zlib" as one zlib (RFC 1950) stream; "raw"
// as a bare deflate stream.
enum class Compression { gzip, zlib, raw };
std::string compressed(const std::string& bytes, Compression form = Compression::gzip);
// `size` zero bytes as one gzip stream (a 512 MiB bomb is about 510 KB).
std::string gzip_of_zeros(std::size_t size);

}  // namespace quorvane::testing
