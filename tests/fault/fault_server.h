// A raw TCP server on 127.0.0.1 for fault injection: one thread per
// connection, one request per connection, and each path chooses how the
// answer goes wrong (a reset in the middle of the body, a body that stops
// coming, a redirect to itself, no answer at all), which an HTTP library
// built to answer correctly cannot do.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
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
        explicit Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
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
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// Every regular file below `folder`, as sorted relative paths ("a/b.gif"):
// what a job left on disk.

}  // namespace quorvane::testing
