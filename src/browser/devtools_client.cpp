/*
 * Sends DevToolsProtocol commands as NUL-terminated JSON on a non-blocking command pipe and reads
 * NUL-terminated replies on a reader thread. A command's response handler is stored in pending_
 * under its id before the write, and the reader hands the reply to that handler or passes id-less
 * messages to the event handler. mutex_ guards the open flag, the id counter, pending_ and the
 * handlers, and write_mutex_ keeps whole messages from interleaving. close() wakes the reader
 * through a private pipe, joins it, fails what is still pending and only then releases the
 * descriptors.
 */
#include "browser/devtools_client.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <future>

#include "platform/platform.h"

namespace quorvane::browser {
namespace {

using Clock = std::chrono::steady_clock;

// The longest message read from the browser: a text of the limit's length
// in UTF-16 units, each written out as a JSON escape of at most 6 bytes,
// in its envelope. A longer one is dropped unread.
std::size_t message_limit(const platform::RunContext& run) {
    constexpr std::size_t kEnvelope = 64 * 1024;
    // With a max_text_bytes of 1,000,000 the limit is 6,000,000 + 65,536 = 6,065,536 bytes.
    return static_cast<std::size_t>(run.limits().max_text_bytes) * 6 + kEnvelope;
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped to 0 because a negative poll timeout would wait for ever.
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

DevToolsClient::DevToolsClient(int command_fd, int event_fd, const platform::RunContext& run)
    : run_(run), command_fd_(command_fd), event_fd_(event_fd) {
    // A browser that stops reading must not block a writer for ever.
    fcntl(command_fd_.get(), F_SETFL, fcntl(command_fd_.get(), F_GETFL) | O_NONBLOCK);
    int wake[2];
    // Without the wake pipe the reader polls only the event pipe.
    if (pipe2(wake, O_CLOEXEC) == 0) {
        wake_read_.reset(wake[0]);
        wake_write_.reset(wake[1]);
    }
    // Started last: read_loop uses every descriptor and the wake pipe at once.
    reader_ = std::thread([this] { read_loop(); });
}

DevToolsClient::~DevToolsClient() { close(); }

void DevToolsClient::set_handlers(EventHandler on_event, ClosedHandler on_closed) {
    std::lock_guard lock(mutex_);
    on_event_ = std::move(on_event);
    on_closed_ = std::move(on_closed);
}

bool DevToolsClient::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool DevToolsClient::send(const std::string& method, const Json& params, const std::string& session,
                          ResponseHandler on_response) {
    long id;
    {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        id = next_id_++;
        // Registered before the write, so a response that arrives at once finds its handler.
        if (on_response) pending_[id] = {std::move(on_response)};
    }
    Json message = {{"id", id}, {"method", method}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    std::string text;
    try {
        // Invalid UTF-8 in a text from a page is replaced, not thrown.
        text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        text.clear();
    }
    // A message that fails to serialise or to be written within 5 s is unregistered, so its
    // handler never runs.
    if (!text.empty() && write_message(text, Clock::now() + std::chrono::seconds(5))) return true;
    std::lock_guard lock(mutex_);
    pending_.erase(id);
    return false;
}

CallResult DevToolsClient::call(const std::string& method, const Json& params,
                                const std::string& session, std::chrono::milliseconds limit) {
    // Shared because the handler stays in pending_ after a timed-out call returns, and may set the
    // value later with no one waiting.
    auto promise = std::make_shared<std::promise<CallResult>>();
    auto answer = promise->get_future();
    if (!send(method, params, session,
              [promise](const CallResult& result) { promise->set_value(result); }))
        return {false, {}, method + ": the browser is not connected"};
    // On timeout the pending entry remains until its response arrives or the connection ends.
    if (answer.wait_for(limit) != std::future_status::ready)
        return {false, {}, method + ": no answer within " + std::to_string(limit.count()) + " ms"};
    return answer.get();
}

bool DevToolsClient::write_message(const std::string& message, Clock::time_point deadline) {
    std::lock_guard write_lock(write_mutex_);
    std::string bytes = message;
    // The NUL byte ends each message on the pipe; the reader splits on it.
    bytes.push_back('\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        {
            std::lock_guard lock(mutex_);
            if (!open_) return false;
        }
        const ssize_t n = write(command_fd_.get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd ready{command_fd_.get(), POLLOUT, 0};
        // Waits in slices of at most 100 ms so open_ is checked again. With 250 ms left, it waits
        // 100 ms, loops, and returns false once the deadline has passed.
        if (poll(&ready, 1, std::min(milliseconds_until(deadline), 100)) == 0 &&
            Clock::now() >= deadline)
            return false;
    }
    return true;
}

void DevToolsClient::read_loop() {
    // Nothing thrown on this thread may end the program: a message that
    // breaks the reader (or a handler) ends the session with the reason.
    std::string why;
    try {
        read_messages();
    } catch (const std::exception& error) {
        why = std::string("the browser sent a message that cannot be read: ") + error.what();
    } catch (...) {
        why = "the browser sent a message that cannot be read";
    }
    ClosedHandler closed;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        closed = on_closed_;
    }
    // Pending callers fail before the closed handler runs, so that handler sees no call still
    // waiting.
    fail_pending(why.empty() ? "the browser's connection has ended" : why);
    if (closed) closed(why);
}

void DevToolsClient::read_messages() {
    std::string buffer;
    bool skipping = false;  // inside a message that was too long, until its end
    char chunk[65536];
    for (;;) {
        pollfd fds[2] = {{event_fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
        // The -1 timeout blocks until data, end of pipe or a wake byte arrives.
        if (poll(fds, wake_read_ ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The wake pipe is checked first, so a stop takes effect even when browser data is
        // waiting.
        if (fds[1].revents) break;  // close() asked us to stop
        const ssize_t n = read(event_fd_.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the browser has gone
        std::string_view received(chunk, static_cast<std::size_t>(n));
        if (skipping) {
            const auto end = received.find('\0');
            if (end == std::string_view::npos) continue;
            received.remove_prefix(end + 1);
            skipping = false;
        }
        buffer.append(received);
        std::size_t start = 0;
        // Each complete message, up to its NUL, is handled in turn. The consumed prefix is erased
        // afterwards, leaving only a partial tail.
        for (std::size_t end; (end = buffer.find('\0', start)) != std::string::npos;
             start = end + 1) {
            if (end - start > message_limit(run_))
                fail_too_long(std::string_view(buffer).substr(start, end - start));
            else
                dispatch(buffer.substr(start, end - start));
        }
        buffer.erase(0, start);
        // A partial tail already over the limit is dropped, and its caller is failed when its id
        // is visible. The rest of that message is skipped up to its NUL.
        if (buffer.size() > message_limit(run_)) {
            fail_too_long(buffer);
            buffer.clear();
            skipping = true;
        }
    }
}

void DevToolsClient::dispatch(const std::string& message) {
    // Parsing without exceptions: malformed text becomes a discarded value and is ignored.
    Json parsed = Json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return;
    const std::string session = parsed.value("sessionId", "");
    if (parsed.contains("id") && parsed["id"].is_number_integer()) {
        // Read before the caller is taken off the list: a message that
        // cannot be read leaves it there to fail with the session.
        CallResult result;
        if (parsed.contains("error")) {
            result.error = parsed["error"].value("message", std::string("error"));
        } else {
            result.ok = true;
            result.result = parsed.value("result", Json::object());
        }
        ResponseHandler handler;
        {
            std::lock_guard lock(mutex_);
            auto found = pending_.find(parsed["id"].get<long>());
            // An id with no handler (sent without one, or already failed) is dropped.
            if (found == pending_.end()) return;
            handler = std::move(found->second.handler);
            pending_.erase(found);
        }
        // Called outside the mutex so the handler may call send().
        handler(result);
        return;
    }
    EventHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = on_event_;
    }
    if (handler && parsed.contains("method"))
        handler(parsed["method"].get<std::string>(), parsed.value("params", Json::object()),
                session);
}

void DevToolsClient::fail_too_long(std::string_view message) {
    // The browser writes the id first: {"id":12,"result":...
    constexpr std::string_view kIdStart = "{\"id\":";
    // Only a message that begins with its id can be matched. Any other overlong response fails
    // only when the connection ends.
    if (message.substr(0, kIdStart.size()) != kIdStart) return;
    long id = 0;
    const char* digits = message.data() + kIdStart.size();
    const auto parsed = std::from_chars(digits, message.data() + message.size(), id);
    // For {"id":12,"result": the digits parse to 12 and stop at the comma. No digits, or an
    // overflow, matches nothing.
    if (parsed.ec != std::errc() || parsed.ptr == digits) return;
    ResponseHandler handler;
    {
        std::lock_guard lock(mutex_);
        auto found = pending_.find(id);
        if (found == pending_.end()) return;
        handler = std::move(found->second.handler);
        pending_.erase(found);
    }
    handler({false, {}, "the browser's answer is longer than the limit of a text"});
}

void DevToolsClient::fail_pending(const std::string& why) {
    std::map<long, Pending> failed;
    {
        std::lock_guard lock(mutex_);
        // Swapped out under the lock and failed outside it, so handlers can take the mutex again.
        failed.swap(pending_);
    }
    for (auto& [id, pending] : failed) pending.handler({false, {}, why});
}

void DevToolsClient::close() {
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    if (reader_.joinable()) {
        if (wake_write_) {
            const char byte = 1;
            // The byte makes the reader's poll report the wake pipe.
            [[maybe_unused]] ssize_t ignored = write(wake_write_.get(), &byte, 1);
        }
        // A close from the reader thread itself, such as from a handler, cannot join its own
        // thread, so the thread is detached.
        if (reader_.get_id() == std::this_thread::get_id())
            reader_.detach();
        else
            reader_.join();
    }
    fail_pending("the browser's connection was closed");
    // The write lock waits for any writer still in its loop to notice open_ is false before the
    // descriptors close.
    std::lock_guard write_lock(write_mutex_);
    for (platform::UniqueFd* fd : {&command_fd_, &event_fd_, &wake_read_, &wake_write_})
        fd->reset();
}

}  // namespace quorvane::browser
