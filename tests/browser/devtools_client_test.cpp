// The DevTools client's reader against a fake browser on two pipes: a
// message longer than the limit of a text held in memory is dropped
// unread, its caller fails at once, and the messages after it still arrive;
// a message the reader cannot take ends the session with a reason, not the
// program.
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
    platform::TransferLimits limits;
    limits.max_text_bytes = 1000;  // messages up to 6 times that, plus an envelope of 64 KiB
    const platform::RunContext run(limits);

    int commands[2], events[2];
    ASSERT_EQ(pipe(commands), 0);
    ASSERT_EQ(pipe(events), 0);
    DevToolsClient client(commands[1], events[0], run);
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
}

TEST(DevToolsReader, AMessageThatBreaksTheReaderEndsTheSessionWithAReason) {
    struct Case {
        const char* what;
        std::string message;
    };
    const Case cases[] = {
        {"an error that is no object", R"({"id":1,"error":5})"},
        {"a session id that is no text", R"({"id":1,"result":{},"sessionId":7})"},
        {"a method that is no text", R"({"method":["x"],"params":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int commands[2], events[2];
        ASSERT_EQ(pipe(commands), 0);
        ASSERT_EQ(pipe(events), 0);
        const platform::RunContext run;
        DevToolsClient client(commands[1], events[0], run);
        std::promise<std::string> ended;
        client.set_handlers([](const std::string&, const browser::Json&, const std::string&) {},
                            [&](const std::string& why) { ended.set_value(why); });
        std::promise<CallResult> answer;
        ASSERT_TRUE(client.send("A", {}, {}, [&](const CallResult& r) { answer.set_value(r); }));
        ASSERT_TRUE(write_all(events[1], c.message + std::string(1, '\0')));

        auto why = ended.get_future();
        ASSERT_EQ(why.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const std::string reason = why.get();
        EXPECT_NE(reason.find("cannot be read"), std::string::npos) << reason;
        // The call still waiting fails with the same reason; later ones at once.
        auto failed = answer.get_future();
        ASSERT_EQ(failed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const CallResult result = failed.get();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, reason);
        EXPECT_FALSE(client.call("B", {}, {}, std::chrono::milliseconds(100)).ok);

        close(events[1]);
        close(commands[0]);
        client.close();
    }
}

}  // namespace
}  // namespace quorvane
