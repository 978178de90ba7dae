// Both fetchers against the loopback HTTPS server: certificates are checked
// against the authority handed in through QUORVANE_CA_FILE and nothing else
// unknown; a host that answers over HTTP/2 carries the parallel transfers
// as streams, up to 16 per transfer asked for, on one connection while the
// server's limit of streams allows and on more when it does not, while one
// that answers HTTP/1.1 over TLS keeps the bound of connections.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/parallel_fetch.h"
#include "platform/platform.h"
#include "support/https_server.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

class HttpsFetch : public ::testing::Test {
  protected:
    HttpsFetch() {
        for (int i = 0; i < kFiles; ++i) testing::write_bytes(site / name(i), body(i));
        fs::create_directories(drives.c() / "out");
    }

    static constexpr int kFiles = 48;
    static std::string name(int i) { return "f" + std::to_string(i) + ".gif"; }
    static std::string body(int i) { return "picture number " + std::to_string(i); }

    // Fetches file 0 one at a time and through the parallel fetcher; whether
    // each brought the right body.
    std::pair<bool, bool> fetch_both(const testing::HttpsServer& server) {
        const platform::FetchResult single = platform::fetch(server.url("/" + name(0)));
        platform::ParallelFetch parallel(2, 2);
        const platform::ParallelFetch::Ticket ticket =
            parallel.start(server.url("/" + name(0)), "c:\\out\\0.gif");
        const bool committed = parallel.commit(ticket);
        return {single.complete && single.body == body(0),
                committed && testing::read_bytes(drives.c() / "out" / "0.gif") == body(0)};
    }

    testing::MappedDrives drives;
    fs::path site = drives.temp() / "site";
};

TEST_F(HttpsFetch, CertificatesAreCheckedAgainstTheAuthorityHandedIn) {
    testing::HttpsServer server(testing::HttpsServer::Options::serving(site));
    ASSERT_TRUE(server.running()) << server.failure();
    const fs::path other_authority = drives.temp() / "other";
    ASSERT_EQ(testing::run_command(std::string(QUORVANE_TEST_SUPPORT_DIR) + "/make_test_ca.sh '" +
                                   other_authority.string() + "'")
                  .exit_code,
              0);
    struct Case {
        const char* what;
        std::optional<std::string> ca_file;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"no authority handed in", std::nullopt, false},
        {"another authority", (other_authority / "ca.pem").string(), false},
        {"a file that is not there", (drives.temp() / "none.pem").string(), false},
        {"the server's authority", server.ca_file().string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScopedEnv ca("QUORVANE_CA_FILE", c.ca_file);
        const auto [single, parallel] = fetch_both(server);
        EXPECT_EQ(single, c.trusted);
        EXPECT_EQ(parallel, c.trusted);
    }
}

// A parallel fetch learns the host's protocol from its own first answer, or
// at once from the one-at-a-time fetcher's last answer. Over HTTP/2 a
// server that allows few streams per connection gets more connections.
TEST_F(HttpsFetch, Http2SharesConnectionsAndHttp1KeepsTheConnectionBound) {
    struct Case {
        bool http1_only;
        int transfers;
        bool fetched_one_first;  // one at a time, before the parallel fetch starts
        int in_flight_limit;     // what the fetcher allows once it knows the host
        int max_streams = 0;     // the server's limit per connection, 0 for its own (1000)
    };
    for (const Case c : {Case{false, 2, false, 32}, Case{false, 5, true, 80},
                         Case{true, 3, true, 3}, Case{false, 3, true, 48, 4}}) {
        SCOPED_TRACE((c.http1_only ? "HTTP/1.1, " : "HTTP/2, ") + std::to_string(c.transfers) +
                     " transfers, server streams " + std::to_string(c.max_streams));
        // The answers wait for each other: the counts below show what the
        // fetcher keeps under way, not how fast this machine is.
        auto options = testing::HttpsServer::Options::serving(site, 20, c.http1_only);
        options.max_streams = c.max_streams;
        options.gather = c.http1_only        ? c.transfers
                         : c.max_streams > 0 ? c.max_streams * c.transfers
                                             : 2 * c.transfers + 1;
        testing::HttpsServer server(options);
        ASSERT_TRUE(server.running()) << server.failure();
        if (c.fetched_one_first) {
            EXPECT_TRUE(platform::fetch(server.url("/" + name(0))).complete);
            server.stats(true);
        }

        platform::ParallelFetch fetch(c.transfers, c.transfers);
        EXPECT_EQ(fetch.in_flight_limit(), c.transfers);  // no host yet
        std::vector<platform::ParallelFetch::Ticket> tickets;
        for (int i = 0; i < kFiles; ++i) {
            tickets.push_back(fetch.start(server.url("/" + name(i)), "c:\\out\\" + name(i)));
            if (i == 0) {  // the protocol, known or not yet
                EXPECT_EQ(fetch.in_flight_limit(),
                          c.fetched_one_first ? c.in_flight_limit : c.transfers);
            }
        }
        for (int i = 0; i < kFiles; ++i) {
            ASSERT_TRUE(fetch.commit(tickets[i])) << i;
            EXPECT_EQ(testing::read_bytes(drives.c() / "out" / name(i)), body(i));
        }
        EXPECT_EQ(fetch.in_flight_limit(), c.in_flight_limit);

        const testing::HttpsServer::Stats seen = server.stats();
        EXPECT_EQ(seen.requests, kFiles);
        EXPECT_EQ(c.http1_only ? seen.http1_requests : seen.h2_requests, kFiles);
        EXPECT_LE(seen.max_in_flight, c.in_flight_limit);
        if (c.http1_only) {
            EXPECT_EQ(seen.max_in_flight, c.transfers);  // they did overlap
            EXPECT_EQ(seen.max_in_flight_on_one_connection, 1);
            EXPECT_EQ(seen.connections, c.transfers);
        } else if (c.max_streams > 0) {
            // Full connections, as many at once as the bound per host
            // allows (one that the server or curl ends is replaced).
            EXPECT_EQ(seen.max_in_flight_on_one_connection, c.max_streams);
            EXPECT_EQ(seen.max_in_flight, c.max_streams * c.transfers);
            EXPECT_GE(seen.connections, c.transfers);
        } else {
            EXPECT_GT(seen.max_in_flight_on_one_connection, 2 * c.transfers);
            EXPECT_EQ(seen.connections, 1);
        }
        fs::remove_all(drives.c() / "out");
        fs::create_directories(drives.c() / "out");
    }
}

}  // namespace
}  // namespace quorvane
