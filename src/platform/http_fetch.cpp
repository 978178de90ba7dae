// HTTP GET on libcurl: one easy handle per thread, reused so connections
// stay open between the one-at-a-time requests of a job. A transfer either
// brings a complete response or fails; the caller never sees a curl code,
// and a failed transfer to a file leaves no file behind.
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <mutex>

#include "platform/curl_get.h"
#include "platform/platform.h"
#include "text/gbk_text.h"

namespace quorvane::platform {
namespace {

// Set from signal handlers too, so it must be a lock-free atomic.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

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

    // Performs one GET, handing each chunk of the body to `sink`. True only
    // for a complete response. The handle's options are set anew each time;
    // the open connections stay.
    template <typename Sink>
    bool get(std::string_view url, Sink& sink, std::string& content_type) {
        content_type.clear();
        if (!handle_ || stop_requested.load()) return false;
        const std::string request_url = encode_for_request(url);
        detail::configure_get(handle_, request_url.c_str(), headers_.get());
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &write_chunk<Sink>);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &check_stop);
        // Anything but CURLE_OK is no complete response: a refused or reset
        // connection, a time-out, too many redirects, a body cut before its
        // announced end (CURLE_PARTIAL_FILE), a stop.
        if (curl_easy_perform(handle_) != CURLE_OK || stop_requested.load()) return false;
        detail::remember_protocol(handle_);  // a later parallel fetch starts its streams at once
        const char* type = nullptr;
        if (curl_easy_getinfo(handle_, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            content_type = type;
        return true;
    }

private:
    template <typename Sink>
    static size_t write_chunk(char* data, size_t size, size_t count, void* user) {
        const size_t bytes = size * count;
        // Nothing may be thrown through curl's C frames (a body too big for
        // memory): a short count makes curl fail the transfer instead.
        try {
            return static_cast<Sink*>(user)->take(data, bytes) ? bytes : 0;
        } catch (...) {
            return 0;
        }
    }

    static int check_stop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return stop_requested.load() ? 1 : 0;
    }

    CURL* handle_ = nullptr;
    std::unique_ptr<curl_slist, SlistDeleter> headers_;
};

ThreadHandle& thread_handle() {
    thread_local ThreadHandle handle;
    return handle;
}

struct MemorySink {
    std::string body;
    bool take(const char* data, size_t bytes) {
        body.append(data, bytes);
        return true;
    }
};

struct FileSink {
    std::FILE* file;
    std::int64_t written = 0;
    bool take(const char* data, size_t bytes) {
        if (std::fwrite(data, 1, bytes, file) != bytes) return false;
        written += static_cast<std::int64_t>(bytes);
        return true;
    }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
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
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    set_protocol_and_trust(handle);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, low_speed_seconds());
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
    result.complete = thread_handle().get(url, sink, result.content_type);
    if (result.complete) result.body = std::move(sink.body);
    return result;
}

std::string fetch_url(std::string_view url) { return fetch(url).body; }

FileFetchResult fetch_url_to_file(std::string_view url, std::string_view path_text) {
    using Outcome = FileFetchResult::Outcome;
    FileFetchResult result;
    const std::string host = host_path(path_text);
    if (host.empty()) {
        result.outcome = Outcome::write_failed;
        return result;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(host.c_str(), "wb"));
    if (!file) {
        result.outcome = Outcome::write_failed;
        return result;
    }
    FileSink sink{file.get()};
    const bool fetched = thread_handle().get(url, sink, result.content_type);
    const bool write_failed = std::ferror(file.get()) != 0;
    // Closing flushes what stdio still holds; a full disk can show only here.
    const bool closed = std::fclose(file.release()) == 0;
    if (fetched && !write_failed && closed) {
        result.outcome = Outcome::saved;
        result.bytes = sink.written;
        return result;
    }
    // No complete body, or not all of it on disk: nothing stays at the path,
    // so no saved file is ever empty by accident or cut short.
    ::unlink(host.c_str());
    result.outcome = (write_failed || !closed) ? Outcome::write_failed : Outcome::transfer_failed;
    return result;
}

namespace {
std::mutex limits_mutex;
TransferLimits current_limits;
}  // namespace

void set_transfer_limits(const TransferLimits& limits) {
    const std::lock_guard lock(limits_mutex);
    current_limits = limits;
}

TransferLimits transfer_limits() {
    const std::lock_guard lock(limits_mutex);
    return current_limits;
}

void request_fetch_stop() { stop_requested.store(true); }
bool fetch_stop_requested() { return stop_requested.load(); }
void clear_fetch_stop() { stop_requested.store(false); }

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
