// HTTP GET on libcurl: one easy handle per thread, reused so connections
// stay open between the one-at-a-time requests of a job. A transfer either
// brings a complete response or fails; the caller never sees a curl code,
// and a failed transfer to a file leaves no file behind.
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/curl_get.h"
#include "platform/file_places.h"
#include "platform/platform.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::platform {
namespace {

// A run's stop is set from signal handlers too, so it must be a lock-free atomic.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

// curl_global_init once; destroyed after every thread's handle, being a
// function-local static created before the first handle.
struct GlobalCurl {
    GlobalCurl() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~GlobalCurl() { curl_global_cleanup(); }
};

void ensure_global_curl() { static GlobalCurl global; }

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What one GET came to: a complete, sound response or why not.
struct Transfer {
    bool complete = false;
    bool write_failed = false;
    bool over_limit = false;
    std::int64_t bytes = 0;  // of the decoded body
    std::string content_type;
    long status = 0;
    std::string reason;
    std::string error_status_reason;  // empty unless the status is an error status
};

class ThreadHandle {
  public:
    ThreadHandle() {
        ensure_global_curl();
        handle_ = curl_easy_init();
        headers_.reset(detail::new_request_headers());
    }
    ~ThreadHandle() {
        if (handle_) curl_easy_cleanup(handle_);
    }
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;

    // Performs one GET, handing the decoded body to `sink` within `bound`.
    // The handle's options are set anew each time; the open connections stay.
    Transfer get(std::string_view url, detail::BodySink& sink, detail::BodyBound bound) {
        Transfer transfer;
        if (!handle_ || fetch_stop_requested()) return transfer;
        const std::string request_url = encode_for_request(url);
        detail::configure_get(handle_, request_url.c_str(), headers_.get());
        detail::ResponseReader reader(sink, bound);
        reader.attach(handle_);
        curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &check_stop);
        const CURLcode code = curl_easy_perform(handle_);
        transfer.reason = reader.finish(handle_, code);
        transfer.write_failed = reader.write_failed();
        transfer.over_limit = reader.over_limit();
        transfer.bytes = reader.body_bytes();
        // Anything but a sound response is no complete one: a refused or
        // reset connection, a time-out, a limit, too many redirects, a body
        // cut before its announced or its compressed end, a stop.
        if (!transfer.reason.empty() || fetch_stop_requested()) return transfer;
        transfer.complete = true;
        transfer.status = reader.status();
        transfer.error_status_reason = reader.error_status_reason();
        detail::remember_protocol(handle_);  // a later parallel fetch starts its streams at once
        const char* type = nullptr;
        if (curl_easy_getinfo(handle_, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            transfer.content_type = type;
        return transfer;
    }

  private:
    static int check_stop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return fetch_stop_requested() ? 1 : 0;
    }

    CURL* handle_ = nullptr;
    std::unique_ptr<curl_slist, SlistDeleter> headers_;
};

ThreadHandle& thread_handle() {
    thread_local ThreadHandle handle;
    return handle;
}

// Kept in blocks of a fixed size, so a body growing towards the memory
// bound never has an old copy beside a doubled new one; joined once whole.
struct MemorySink : detail::BodySink {
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::string> blocks;

    bool take(std::string_view bytes) override {
        while (!bytes.empty()) {
            if (blocks.empty() || blocks.back().size() == kBlock) {
                blocks.emplace_back();
                // The first block grows as it fills: most bodies are small.
                if (blocks.size() > 1) blocks.back().reserve(kBlock);
            }
            const std::size_t part = std::min(kBlock - blocks.back().size(), bytes.size());
            blocks.back().append(bytes.substr(0, part));
            bytes.remove_prefix(part);
        }
        return true;
    }

    std::string body() {
        if (blocks.size() == 1) return std::move(blocks.front());
        std::string whole;
        whole.reserve(blocks.size() * kBlock);
        for (std::string& block : blocks) {
            whole += block;
            std::string().swap(block);
        }
        return whole;
    }
};

struct FileSink : detail::BodySink {
    int fd;
    explicit FileSink(int file) : fd(file) {}
    bool take(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }
};

// HTTP/2 where the server offers it over TLS, HTTP/1.1 otherwise. A test
// server's throw-away authority comes in through QUORVANE_CA_FILE (a PEM
// file whose authorities are trusted besides the system's); certificates
// and host names are checked either way.
void set_protocol_and_trust(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* ca_file = std::getenv("QUORVANE_CA_FILE"); ca_file && *ca_file)
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file);
}

}  // namespace

namespace detail {

void ensure_curl_ready() { ensure_global_curl(); }

curl_slist* new_request_headers() {
    return curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
}

void configure_get(CURL* handle, const char* request_url, curl_slist* headers) {
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, request_url);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    // Only the web: a page must not make the tool read local files
    // (file://) or speak other protocols through its links.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set_protocol_and_trust(handle);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, low_speed_seconds());
    // The whole transfer's deadline, beside the low-speed limit: a server
    // that trickles a byte a second passes the one but not the other.
    const long timeout = transfer_limits().timeout_seconds;
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeout > 0 ? timeout : 0L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Quorvane/15.0");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
}

}  // namespace detail

std::string encode_for_request(std::string_view url) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto append_encoded = [&](std::string& out, std::string_view bytes) {
        for (unsigned char c : bytes) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    };
    std::string out;
    out.reserve(url.size());
    for (std::size_t pos = 0; pos < url.size();) {
        const auto c = static_cast<unsigned char>(url[pos]);
        if (c < 0x80) {
            // "%" too: an existing %XX goes as it stands.
            out += c == ' ' ? std::string_view("%20") : url.substr(pos, 1);
            ++pos;
            continue;
        }
        const std::size_t length = text::char_length(url, pos);
        const std::string utf8 = text::to_utf8_exact(url.substr(pos, length));
        // A byte that starts no character goes as the byte itself; what
        // follows it is read afresh.
        append_encoded(out, utf8.empty() ? url.substr(pos, 1) : std::string_view(utf8));
        pos += utf8.empty() ? 1 : length;
    }
    return out;
}

FetchResult fetch(std::string_view url) {
    FetchResult result;
    MemorySink sink;
    const Transfer transfer = thread_handle().get(url, sink, detail::BodyBound::memory);
    result.complete = transfer.complete;
    result.content_type = transfer.content_type;
    result.status = transfer.status;
    result.reason = transfer.reason;
    result.over_text_limit = transfer.over_limit;
    if (result.complete) result.body = sink.body();
    return result;
}

std::string fetch_url(std::string_view url) { return fetch(url).body; }

FileFetchResult fetch_url_to_file(std::string_view url, std::string_view path_text) {
    using Outcome = FileFetchResult::Outcome;
    FileFetchResult result;
    result.outcome = Outcome::write_failed;
    const std::string host = host_path(path_text);
    auto place = host.empty() ? std::nullopt : detail::place_of(host, detail::Walk::open_folder);
    auto partial = place ? detail::PartialFile::create(std::move(*place)) : std::nullopt;
    if (!partial) {
        result.reason = detail::write_failure_reason(host.empty() ? ENOENT : errno, host);
        return result;
    }
    FileSink sink(partial->fd());
    const Transfer transfer = thread_handle().get(url, sink, detail::BodyBound::file);
    result.content_type = transfer.content_type;
    result.status = transfer.status;
    result.reason = transfer.reason;
    if (!transfer.complete) {
        // No complete body: the temporary file goes, nothing stands at the path.
        result.outcome = transfer.write_failed ? Outcome::write_failed : Outcome::transfer_failed;
        return result;
    }
    if (!transfer.error_status_reason.empty()) {
        // A server's error page is no material: its temporary file goes too.
        result.outcome = Outcome::transfer_failed;
        result.reason = transfer.error_status_reason;
        return result;
    }
    // The rename can fail as a write does (a full disk shows at the close).
    if (!partial->commit()) {
        result.reason = detail::write_failure_reason(errno, host);
        return result;
    }
    result.outcome = Outcome::saved;
    result.bytes = transfer.bytes;
    return result;
}

namespace {
// The run the calling thread works for; null: the idle run.
thread_local const RunContext* bound_run = nullptr;
}  // namespace

RunContext::~RunContext() = default;

void RunContext::set_limits(const TransferLimits& limits) {
    const std::lock_guard lock(mutex_);
    limits_ = limits;
}

TransferLimits RunContext::limits() const {
    const std::lock_guard lock(mutex_);
    return limits_;
}

RunContext::Scope::Scope(const RunContext& run) : previous_(bound_run) { bound_run = &run; }
RunContext::Scope::~Scope() { bound_run = previous_; }

const RunContext& current_run() {
    static const RunContext idle;
    return bound_run ? *bound_run : idle;
}

TransferLimits transfer_limits() { return current_run().limits(); }
bool fetch_stop_requested() { return current_run().stop_requested(); }

std::string text_limit_reason() {
    const auto& t = text::texts();
    return t.reason_memory_limit + std::to_string(transfer_limits().max_text_bytes) + t.bytes_unit;
}

long low_speed_seconds() {
    static const long seconds = [] {
        const char* value = std::getenv("QUORVANE_LOW_SPEED_TIME");
        const long parsed = value ? std::strtol(value, nullptr, 10) : 0;
        return parsed > 0 ? parsed : 60L;
    }();
    return seconds;
}

NetworkGuard::NetworkGuard() = default;
NetworkGuard::~NetworkGuard() = default;

}  // namespace quorvane::platform
