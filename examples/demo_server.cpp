// demo-server: serves a folder on 127.0.0.1 (an ephemeral port) with a small
// cpp-httplib server and runs quorvane-cli against its index.html, so that
// `scripts/run` with no address shows a whole job on a realistic page.
//   demo-server [--delay-ms MS] SITE_FOLDER QUORVANE_CLI [options for quorvane-cli...]
//   demo-server [--delay-ms MS] [--log-requests] SITE_FOLDER   only serves, printing the address,
//   until killed
// --delay-ms makes every answer wait MS milliseconds first, as a distant
// server would (the benchmarks use it); 64 threads answer at once.
// --log-requests prints "request PATH" for every answer (the benchmarks
// count them).
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The library (built once, as Debian ships it) listens with a queue of 5
// waiting connections: a client that opens more at once loses a SYN and
// retries a second later. Listening again on the server's socket gives it
// a longer queue.
void lengthen_listen_queue(int port) {
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port)
            continue;
        int listening = 0;
        socklen_t size = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening)
            ::listen(fd, 512);
    }
}

const char kUsage[] =
    "Usage:\n"
    "  demo-server [--delay-ms MS] SITE_FOLDER QUORVANE_CLI [options for quorvane-cli...]\n"
    "  demo-server [--delay-ms MS] SITE_FOLDER\n"
    "  demo-server --help\n"
    "\n"
    "Serves SITE_FOLDER on 127.0.0.1 at a free port and prints\n"
    "\"demo-server: serving SITE_FOLDER at http://127.0.0.1:PORT/index.html\".\n"
    "With QUORVANE_CLI, runs it on that address (with the options given) and\n"
    "exits with its status; without, serves until it is killed.\n"
    "\n"
    "  --delay-ms MS   every answer waits MS milliseconds first, as a distant\n"
    "                  server would\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    int delay_ms = 0;
    if (argc >= 3 && std::strcmp(argv[1], "--delay-ms") == 0) {
        delay_ms = std::atoi(argv[2]);
        argv += 2;
        argc -= 2;
    }
    bool log_requests = false;
    if (argc >= 2 && std::strcmp(argv[1], "--log-requests") == 0) {
        log_requests = true;
        argv += 1;
        argc -= 1;
    }
    if (argc < 2) {
        std::fprintf(stderr, "demo-server: no site folder given\n\n%s", kUsage);
        return 2;
    }
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    if (delay_ms > 0) {
        server.set_pre_routing_handler([delay_ms](const httplib::Request&, httplib::Response&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    if (log_requests) {
        server.set_logger([](const httplib::Request& request, const httplib::Response&) {
            std::printf("request %s\n", request.path.c_str());  // one call: whole lines
            std::fflush(stdout);
        });
    }
    if (!server.set_mount_point("/", argv[1])) {
        std::fprintf(stderr, "demo-server: no folder %s\n", argv[1]);
        return 2;
    }
    const int port = server.bind_to_any_port("127.0.0.1");
    lengthen_listen_queue(port);
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/index.html";
    std::printf("demo-server: serving %s at %s\n", argv[1], address.c_str());
    std::fflush(stdout);
    if (argc == 2) {
        serving.join();
        return 0;
    }

    std::vector<char*> child_args{argv[2], const_cast<char*>(address.c_str())};
    for (int i = 3; i < argc; ++i) child_args.push_back(argv[i]);
    child_args.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, argv[2], nullptr, nullptr, child_args.data(), environ) != 0) {
        std::fprintf(stderr, "demo-server: cannot start %s\n", argv[2]);
        status = 2 << 8;
    } else {
        waitpid(child, &status, 0);
    }
    server.stop();
    serving.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
