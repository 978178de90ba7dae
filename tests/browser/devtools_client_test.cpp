// The DevTools client's reader against a fake browser on two pipes: a
// message longer than the limit of a text held in memory is dropped
// unread, its caller fails at once, and the messages after it still arrive.
#include "browser/devtools_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "platform/platform.h"

namespace quorvane {
namespace {

using browser::CallResult;
using browser::DevToolsClient;

bool write_all(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

TEST(DevToolsReader, AMessageOverTheLimitFailsItsCallAndTheNextOnesArrive) {
    const auto old_limits = platform::transfer_limits();
    platform::TransferLimits limits = old_limits;
    limits.max_text_bytes = 1000;  // messages up to 6 times that, plus an envelope of 64 KiB
    platform::set_transfer_limits(limits);

    int commands[2], events[2];
    ASSERT_EQ(pipe(commands), 0);
    ASSERT_EQ(pipe(events), 0);
    DevToolsClient client(commands[1], events[0]);
    // The fake browser never reads its commands: they are small and fit the pipe.
    std::promise<CallResult> first, second, third;
    ASSERT_TRUE(client.send("A", {}, {}, [&](const CallResult& r) { first.set_value(r); }));
    ASSERT_TRUE(client.send("B", {}, {}, [&](const CallResult& r) { second.set_value(r); }));
    ASSERT_TRUE(client.send("C", {}, {}, [&](const CallResult& r) { third.set_value(r); }));

    const std::string huge(400 * 1024, 'x');
    const std::string answers =
        R"({"id":1,"result":{"value":")" + huge + R"("}})" + std::string(1, '\0') +
        // No id to tell whose it is: dropped, nobody fails for it.
        R"({"method":"Huge.event","params":{"v":")" + huge + R"("}})" + std::string(1, '\0') +
        R"({"id":2,"result":{"value":"small"}})" + std::string(1, '\0');
    std::thread browser([&] { write_all(events[1], answers); });

    auto a = first.get_future();
    auto b = second.get_future();
    ASSERT_EQ(a.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const CallResult too_long = a.get();
    EXPECT_FALSE(too_long.ok);
    EXPECT_NE(too_long.error.find("longer than the limit"), std::string::npos) << too_long.error;
    ASSERT_EQ(b.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const CallResult small = b.get();
    EXPECT_TRUE(small.ok) << small.error;
    EXPECT_EQ(small.result.value("value", ""), "small");
    EXPECT_EQ(third.get_future().wait_for(std::chrono::milliseconds(0)),
              std::future_status::timeout)
        << "a call nobody answered is still waiting";

    browser.join();
    close(events[1]);
    close(commands[0]);
    client.close();
    platform::set_transfer_limits(old_limits);
}

}  // namespace
}  // namespace quorvane
