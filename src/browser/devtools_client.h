// A DevTools protocol client over the browser's two pipes: commands carry
// an id and end with a NUL byte; one reader thread dispatches responses to
// their callers by id and everything else as events. Every synchronous
// call is bounded in time; once the browser's pipe has closed every call
// fails at once. A message longer than a text held in memory may be (the
// limits of the run the client serves) is dropped unread, and its call fails. Internal to the
// browser module (it speaks JSON).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "platform/platform.h"
#include "platform/unique_fd.h"

namespace quorvane::browser {

using Json = nlohmann::json;

struct CallResult {
    bool ok = false;
    Json result;        // the response's "result" when ok
    std::string error;  // why not, readable
};

class DevToolsClient {
  public:
    // Called on the reader thread: an event (method, params, session id),
    // and once, the end of the connection, with why it ended when it was
    // not the browser that went (a message the reader could not take: the
    // session fails, the program goes on). Handlers must not make
    // synchronous calls (the reader would wait for itself); send() is fine.
    using EventHandler = std::function<void(const std::string&, const Json&, const std::string&)>;
    using ClosedHandler = std::function<void(const std::string& why)>;
    using ResponseHandler = std::function<void(const CallResult&)>;

    // Takes ownership of both descriptors. `run` (the calling thread's run
    // unless given) gives the limits; it outlives the client.
    DevToolsClient(int command_fd, int event_fd,
                   const platform::RunContext& run = platform::current_run());
    ~DevToolsClient();
    DevToolsClient(const DevToolsClient&) = delete;
    DevToolsClient& operator=(const DevToolsClient&) = delete;

    void set_handlers(EventHandler on_event, ClosedHandler on_closed);

    // Sends a command and waits at most `limit` for its response.
    CallResult call(const std::string& method, const Json& params = Json::object(),
                    const std::string& session = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Sends a command without waiting; `on_response` (optional) runs on the
    // reader thread when the response arrives, or with a failure when the
    // connection ends first. False when it could not be sent.
    bool send(const std::string& method, const Json& params = Json::object(),
              const std::string& session = {}, ResponseHandler on_response = nullptr);

    bool open() const;
    // Stops the reader and closes both pipes; pending calls fail.
    void close();

  private:
    struct Pending {
        ResponseHandler handler;
    };
    bool write_message(const std::string& message, std::chrono::steady_clock::time_point deadline);
    // The reader thread: read_messages() inside the thread's exception border.
    void read_loop();
    void read_messages();
    void dispatch(const std::string& message);
    void fail_pending(const std::string& why);
    // A message too long to read: its caller, when the id can be seen, fails at once.
    void fail_too_long(std::string_view message);

    const platform::RunContext& run_;
    platform::UniqueFd command_fd_;
    platform::UniqueFd event_fd_;
    platform::UniqueFd wake_read_, wake_write_;  // close() wakes the reader
    std::thread reader_;
    mutable std::mutex mutex_;  // guards everything below
    std::mutex write_mutex_;
    bool open_ = true;
    long next_id_ = 1;
    std::map<long, Pending> pending_;
    EventHandler on_event_;
    ClosedHandler on_closed_;
};

}  // namespace quorvane::browser
