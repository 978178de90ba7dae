/*
 * Runs the node HTTPS server for a test. It makes a throw-away certificate authority with
 * make_test_ca.sh in the scratch folder, then spawns node with its output sent to files, and polls
 * standard output for the port the server announces. Any failure leaves port_ at 0 with a reason
 * in failure_, and then QUORVANE_CA_FILE is never set. Only a started server sets it, for the
 * object's life. stats() and gather() reach the server's /__stats address through the program's
 * own fetcher.
 */
#include "support/https_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace quorvane::testing {
namespace {

// The longest the constructor waits for the server to print its port.
constexpr auto kStartWait = std::chrono::seconds(20);

}  // namespace

HttpsServer::HttpsServer(const Options& options) {
    const std::filesystem::path certificates = scratch_ / "ca";
    const CommandResult made = run_command(std::string(QUORVANE_TEST_SUPPORT_DIR) +
                                           "/make_test_ca.sh '" + certificates.string() + "'");
    if (made.exit_code != 0) {
        failure_ = "make_test_ca.sh failed: " + made.err;
        return;
    }
    ca_file_ = certificates / "ca.pem";

    // A nonzero backend port wins over the root folder.
    std::vector<std::string> args = {
        "node",       std::string(QUORVANE_TEST_SUPPORT_DIR) + "/https_server.mjs",
        "--cert",     (certificates / "server.pem").string(),
        "--key",      (certificates / "server.key").string(),
        "--delay-ms", std::to_string(options.delay_ms)};
    if (options.backend_port != 0) {
        args.insert(args.end(), {"--backend", std::to_string(options.backend_port)});
    } else {
        args.insert(args.end(), {"--root", options.root.string()});
    }
    if (options.http1_only) args.emplace_back("--http1");
    if (options.gather > 0) args.insert(args.end(), {"--gather", std::to_string(options.gather)});
    if (options.max_streams > 0)
        args.insert(args.end(), {"--max-streams", std::to_string(options.max_streams)});
    // The pointers refer into `args`, which outlives the spawn. posix_spawnp needs the trailing
    // null.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const std::filesystem::path out = scratch_ / "server.out";
    const std::filesystem::path err = scratch_ / "server.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is searched for the port marker, and standard error becomes the failure
    // reason.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        failure_ = "node could not be started";
        return;
    }

    const std::string marker = "serving at https://127.0.0.1:";
    for (const auto until = std::chrono::steady_clock::now() + kStartWait;
         std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        const std::string said = read_bytes(out);
        if (const std::size_t at = said.find(marker); at != std::string::npos) {
            port_ = std::atoi(said.c_str() + at + marker.size());
            break;
        }
        // If node has already exited and been reaped, stop waiting. Resetting pid_ keeps the
        // destructor from signalling that id.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
    }
    if (port_ == 0) {
        failure_ = "the HTTPS server did not start: " + read_bytes(err);
        return;
    }
    trust_.emplace("QUORVANE_CA_FILE", ca_file_.string());
}

HttpsServer::~HttpsServer() {
    // There is no process to end when the spawn failed or node exited during start.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

HttpsServer::Stats HttpsServer::stats(bool reset) const {
    const platform::FetchResult fetched =
        platform::fetch(url(reset ? "/__stats?reset" : "/__stats"));
    // Parsing without exceptions gives a discarded value on a bad body, which is not an object.
    // Any failed fetch or bad body therefore returns all-zero stats, and each missing key also
    // reads as 0.
    const auto json = nlohmann::json::parse(fetched.body, nullptr, false);
    Stats stats;
    if (!fetched.complete || !json.is_object()) return stats;
    stats.requests = json.value("requests", 0);
    stats.connections = json.value("connections", 0);
    stats.max_in_flight = json.value("max_in_flight", 0);
    stats.max_in_flight_on_one_connection = json.value("max_in_flight_on_one_connection", 0);
    const auto protocols = json.value("protocols", nlohmann::json::object());
    stats.h2_requests = protocols.value("h2", 0);
    stats.http1_requests = protocols.value("http/1.1", 0);
    return stats;
}

// The reply is not looked at; the request itself sets the server's gather count.
void HttpsServer::gather(int answers) const {
    platform::fetch(url("/__stats?gather=" + std::to_string(answers)));
}

}  // namespace quorvane::testing
