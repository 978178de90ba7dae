// The parallel fetch against a loopback server: how many transfers run at
// once, bodies that become their files only when committed, failures and a
// stop that leave no temporary file.
#include "platform/parallel_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = platform::FileFetchResult::Outcome;

using testing::files_below;

class ParallelFetchTest : public ::testing::Test {
  protected:
    ParallelFetchTest() {
        // Each answer takes 30 ms, so transfers overlap when they can.
        server.server().Get(R"(/slow/(\d+)\.gif)", [this](const httplib::Request& request,
                                                          httplib::Response& response) {
            const int now = ++in_flight;
            int seen = max_in_flight.load();
            while (now > seen && !max_in_flight.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(30ms);
            --in_flight;
            response.set_content("gif " + request.matches[1].str(), "image/gif");
        });
        server.server().Get("/cut.gif", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                40000, "image/gif", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0) return false;
                    const std::string part(2000, 'g');
                    return sink.write(part.data(), part.size());
                });
        });
        server.server().Get("/missing.gif",
                            [](const httplib::Request&, httplib::Response& response) {
                                response.status = 404;
                                response.set_content("not here", "text/plain");
                            });
        server.server().Get("/endless.bin", [](const httplib::Request&,
                                               httplib::Response& response) {
            response.set_content_provider(50u << 20, "application/octet-stream",
                                          [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                              std::this_thread::sleep_for(5ms);
                                              const std::string chunk(4096, 'e');
                                              return sink.write(chunk.data(), chunk.size());
                                          });
        });
        fs::create_directories(drives.c() / "out");
    }

    std::string target(const std::string& name) const { return "c:\\out\\" + name; }
    fs::path host(const std::string& name) const { return drives.c() / "out" / name; }

    testing::MappedDrives drives;
    std::atomic<int> in_flight{0};
    std::atomic<int> max_in_flight{0};
    testing::LoopbackServer server;  // last: it stops before what its handlers use goes
};

TEST_F(ParallelFetchTest, RunsAtMostTheGivenNumberOfTransfersAndCommitsInAnyOrder) {
    constexpr int kTransfers = 3;
    constexpr int kFiles = 12;
    platform::ParallelFetch fetch(kTransfers, kTransfers);
    std::vector<platform::ParallelFetch::Ticket> tickets;
    for (int i = 0; i < kFiles; ++i)
        tickets.push_back(fetch.start(server.url("/slow/" + std::to_string(i) + ".gif"),
                                      target(std::to_string(i) + ".gif")));
    // Waiting for the last one moves all the others along.
    EXPECT_TRUE(fetch.wait(tickets.back()).file.saved());
    EXPECT_TRUE(files_below(drives.c() / "out").size() >= 1u);  // temporary files only so far
    for (const auto& name : files_below(drives.c() / "out"))
        EXPECT_NE(name.find(';'), std::string::npos) << name;

    for (int i = kFiles - 1; i >= 0; --i) {
        const platform::ParallelFetchResult result = fetch.wait(tickets[i]);
        ASSERT_TRUE(result.file.saved()) << i;
        const std::string body = "gif " + std::to_string(i);
        EXPECT_EQ(result.file.bytes, static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(result.file.content_type, "image/gif");
        EXPECT_EQ(result.body_hash, platform::body_hash(body));
        EXPECT_FALSE(fs::exists(host(std::to_string(i) + ".gif")));  // not before the commit
        ASSERT_TRUE(fetch.commit(tickets[i]));
        EXPECT_EQ(testing::read_bytes(host(std::to_string(i) + ".gif")), body);
    }
    EXPECT_EQ(fetch.open_tickets(), 0u);
    EXPECT_LE(max_in_flight.load(), kTransfers);
    EXPECT_GE(max_in_flight.load(), 2);  // they did overlap
    EXPECT_EQ(files_below(drives.c() / "out").size(), static_cast<std::size_t>(kFiles));
}

TEST_F(ParallelFetchTest, QuiesceEndsTheTransfersUnderWayAndHoldsTheQueuedOnes) {
    platform::ParallelFetch fetch(2, 2);
    std::vector<platform::ParallelFetch::Ticket> tickets;
    for (int i = 0; i < 6; ++i)
        tickets.push_back(fetch.start(server.url("/slow/" + std::to_string(i) + ".gif"),
                                      target(std::to_string(i) + ".gif")));
    // The transfers move on their own: the first are under way soon.
    for (int i = 0; i < 500 && in_flight.load() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GT(in_flight.load(), 0);
    fetch.quiesce();
    EXPECT_EQ(in_flight.load(), 0);  // room for a GET of the caller's own
    const std::size_t asked = server.requests().size();
    EXPECT_GE(asked, 1u);
    EXPECT_LT(asked, 6u);
    // Held until the caller comes back: nothing new meanwhile.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_EQ(in_flight.load(), 0);
    for (const auto ticket : tickets) EXPECT_TRUE(fetch.commit(ticket));  // commit waits
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_LE(max_in_flight.load(), 2);
}

TEST_F(ParallelFetchTest, FailuresAndErrorPagesLeaveNoFile) {
    platform::ParallelFetch fetch(4, 4);
    const auto refused =
        fetch.start("http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/a.gif",
                    target("refused.gif"));
    const auto cut = fetch.start(server.url("/cut.gif"), target("cut.gif"));
    const auto missing = fetch.start(server.url("/missing.gif"), target("missing.gif"));
    const auto no_folder = fetch.start(server.url("/slow/1.gif"), "c:\\out\\no such folder\\1.gif");
    const auto discarded = fetch.start(server.url("/slow/2.gif"), target("discarded.gif"));

    EXPECT_EQ(fetch.wait(refused).file.outcome, Outcome::transfer_failed);
    EXPECT_EQ(fetch.wait(cut).file.outcome, Outcome::transfer_failed);
    EXPECT_EQ(fetch.wait(no_folder).file.outcome, Outcome::write_failed);
    // An error page is no material: a failed transfer, as one at a time.
    const auto missing_result = fetch.wait(missing);
    EXPECT_EQ(missing_result.file.outcome, Outcome::transfer_failed);
    EXPECT_EQ(missing_result.file.status, 404);
    EXPECT_NE(missing_result.file.reason.find("404"), std::string::npos);
    EXPECT_FALSE(fetch.commit(refused));
    EXPECT_FALSE(fetch.commit(cut));
    EXPECT_FALSE(fetch.commit(missing));
    fetch.discard(discarded);  // under way or finished: either way nothing stays

    EXPECT_EQ(files_below(drives.c() / "out"), std::vector<std::string>{});
    EXPECT_EQ(fetch.open_tickets(), 1u);  // no_folder was never committed nor discarded
}

TEST_F(ParallelFetchTest, AStopCancelsEveryTransferAndTheEndLeavesNoTemporaryFile) {
    {
        platform::RunContext run;
        const platform::RunContext::Scope bound(run);
        platform::ParallelFetch fetch(2, 2);
        const auto endless = fetch.start(server.url("/endless.bin"), target("endless.bin"));
        const auto queued = fetch.start(server.url("/endless.bin"), target("second.bin"));
        const auto waiting = fetch.start(server.url("/slow/3.gif"), target("3.gif"));
        std::thread stopper([&run] {
            std::this_thread::sleep_for(200ms);
            run.request_stop();
        });
        // The body never ends: only the stop can end the wait.
        EXPECT_EQ(fetch.wait(endless).file.outcome, Outcome::transfer_failed);
        stopper.join();
        EXPECT_EQ(fetch.wait(queued).file.outcome, Outcome::transfer_failed);
        EXPECT_EQ(fetch.wait(waiting).file.outcome, Outcome::transfer_failed);
        EXPECT_TRUE(files_below(drives.c() / "out").empty());
        // New transfers fail at once while the stop stands.
        EXPECT_EQ(fetch.wait(fetch.start(server.url("/slow/4.gif"), target("4.gif"))).file.outcome,
                  Outcome::transfer_failed);
    }
    {
        // A fetch that ends with bodies neither committed nor discarded
        // takes their temporary files with it.
        platform::ParallelFetch fetch(2, 2);
        const auto done = fetch.start(server.url("/slow/5.gif"), target("5.gif"));
        fetch.start(server.url("/endless.bin"), target("endless.bin"));
        EXPECT_TRUE(fetch.wait(done).file.saved());
        EXPECT_FALSE(files_below(drives.c() / "out").empty());
    }
    EXPECT_TRUE(files_below(drives.c() / "out").empty());
}

}  // namespace
}  // namespace quorvane
