// The loopback HTTPS server of the tests (https_server.mjs, run by node):
// HTTP/2 with HTTP/1.1 for clients that offer only that, or HTTP/1.1 alone,
// serving a folder or passing requests on to a test's in-process server.
// Its certificate comes from a throw-away authority made for this object,
// which the program trusts through QUORVANE_CA_FILE while the object lives.
// The server process is ended (by its id) when the object goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace quorvane::testing {

class HttpsServer {
  public:
    struct Options {
        int backend_port = 0;        // pass requests on to http://127.0.0.1:PORT ...
        std::filesystem::path root;  // ... or serve this folder
        int delay_ms = 0;            // before every answer
        bool http1_only = false;     // offer no HTTP/2
        int gather = 0;              // answers wait until this many wait (see gather())
        int max_streams = 0;         // announced per connection over HTTP/2; 0: the server's own

        static Options passing_on_to(int port, int delay_ms) {
            Options options;
            options.backend_port = port;
            options.delay_ms = delay_ms;
            return options;
        }
        static Options serving(std::filesystem::path folder, int delay_ms = 0,
                               bool http1_only = false) {
            Options options;
            options.root = std::move(folder);
            options.delay_ms = delay_ms;
            options.http1_only = http1_only;
            return options;
        }
    };

    // What the server has seen since it started or was last reset.
    struct Stats {
        int requests = 0;
        int connections = 0;
        int max_in_flight = 0;
        int max_in_flight_on_one_connection = 0;
        int h2_requests = 0;
        int http1_requests = 0;
    };

    explicit HttpsServer(const Options& options);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // False (and why in `failure()`) when the server did not come up.
    bool running() const { return port_ != 0; }
    const std::string& failure() const { return failure_; }
    int port() const { return port_; }
    // "https://127.0.0.1:PORT" + path
    std::string url(const std::string& path = "/") const;
    const std::filesystem::path& ca_file() const { return ca_file_; }

    // Read through the program's own fetcher; `reset` starts the counts afresh.
    Stats stats(bool reset = false) const;
    // From now on (or from the start, with Options::gather) every answer waits until `answers` of
    // them wait together (or a second has passed), so the counts above show what a client keeps
    // under way whatever the machine's speed; 0 ends it.
    void gather(int answers) const;

  private:
    TempDir scratch_;
    std::filesystem::path ca_file_;
    std::optional<ScopedEnv> trust_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string failure_;
};

}  // namespace quorvane::testing
