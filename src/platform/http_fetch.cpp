// HTTP GET on libcurl: one easy handle per thread, reused so connections
// stay open between the one-at-a-time requests of a job. Any failure yields
// empty bytes; the caller never sees a curl code.
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/platform.h"

namespace quorvane::platform {
namespace {

std::atomic<bool> stop_requested{false};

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
        headers_.reset(curl_slist_append(nullptr,
                                         "Content-Type: application/x-www-form-urlencoded"));
    }
    ~ThreadHandle() {
        if (handle_) curl_easy_cleanup(handle_);
    }
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;

    // Performs one GET, handing each chunk of the body to `sink`. The handle's
    // options are set anew each time; the open connections stay.
    template <typename Sink>
    bool get(std::string_view url, Sink& sink) {
        if (!handle_ || stop_requested.load()) return false;
        const std::string request_url = encode_for_request(url);
        curl_easy_reset(handle_);
        curl_easy_setopt(handle_, CURLOPT_URL, request_url.c_str());
        curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, 10L);
        // Only the web: a page must not make the tool read local files
        // (file://) or speak other protocols through its links.
        curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, 30L);
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(handle_, CURLOPT_USERAGENT, "Quorvane/15.0");
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_.get());
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &write_chunk<Sink>);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &check_stop);
        return curl_easy_perform(handle_) == CURLE_OK;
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

}  // namespace

std::string encode_for_request(std::string_view url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c >= 0x80 || c == ' ') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string fetch_url(std::string_view url) {
    MemorySink sink;
    if (!thread_handle().get(url, sink)) return {};
    return std::move(sink.body);
}

std::optional<std::int64_t> fetch_url_to_file(std::string_view url, std::string_view path_text) {
    const std::string host = host_path(path_text);
    if (host.empty()) return std::nullopt;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(host.c_str(), "wb"));
    if (!file) return std::nullopt;
    FileSink sink{file.get()};
    const bool fetched = thread_handle().get(url, sink);
    const bool write_failed = std::ferror(file.get()) != 0;
    // Closing flushes what stdio still holds, so it must come before the
    // file is emptied below, or those bytes would land after the cut.
    const bool closed = std::fclose(file.release()) == 0;
    if (write_failed) return std::nullopt;
    if (!fetched) {
        // A failed transfer counts as an empty body, as the in-memory fetch
        // gives: the file is left empty, never half-filled.
        std::FILE* emptied = std::fopen(host.c_str(), "wb");
        if (!emptied || std::fclose(emptied) != 0) return std::nullopt;
        return 0;
    }
    if (!closed) return std::nullopt;
    return sink.written;
}

void request_fetch_stop() { stop_requested.store(true); }

NetworkGuard::NetworkGuard() { ensure_global_curl(); }
NetworkGuard::~NetworkGuard() = default;

}  // namespace quorvane::platform
