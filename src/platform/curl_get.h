// Internal to the platform module: the options every GET of the product
// sets on a libcurl handle, and the reader every response goes through,
// shared by the one-at-a-time fetch and the parallel fetch so both ask a
// server the same way and judge its answer the same way.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::platform::detail {

// curl_global_init, once for the process, before any handle is made.
void ensure_curl_ready();

// The "Content-Type" header every request carries (one list per owner).
curl_slist* new_request_headers();

// Resets `handle` and sets a GET of `request_url` (already in its request
// form) with the product's redirect, protocol, TLS, time-out and user-agent
// rules. The caller attaches a ResponseReader and its progress callback.
void configure_get(CURL* handle, const char* request_url, curl_slist* headers);

// Where a body's decoded bytes go, in order.
class BodySink {
  public:
    virtual ~BodySink() = default;
    // False when the bytes cannot be kept (a failed write): the transfer
    // then fails as a write failure.
    virtual bool take(std::string_view bytes) = 0;
};

// Which bound of the transfer limits a body keeps.
enum class BodyBound { memory, file };

// Reads one response as the product wants it: the body decoded here (gzip
// and deflate, so every decoded byte is counted and a compressed stream cut
// short is seen), stopped at its bound (counted in bytes received and in
// bytes decoded), and the answer judged sound only
// when it is final (no 1xx status), has one Content-Length, and every
// compressed stream reached its end.
class ResponseReader {
  public:
    ResponseReader(BodySink& sink, BodyBound bound);
    ~ResponseReader();
    ResponseReader(const ResponseReader&) = delete;
    ResponseReader& operator=(const ResponseReader&) = delete;

    // Sets the header and write callbacks, the error buffer and the
    // accepted encodings on a configured handle.
    void attach(CURL* handle);
    // After the transfer ended with `code`: empty when a complete, sound
    // response came, else why not (GBK). Detaches the error buffer.
    std::string finish(CURL* handle, CURLcode code);

    std::int64_t body_bytes() const { return body_bytes_; }
    // The final response's status, after finish(); 0 when none came.
    long status() const { return status_; }
    // Why a material's answer is refused for its status (GBK: the status
    // line), or empty when its status is no error status.
    std::string error_status_reason() const;
    // True when the sink refused bytes: the failure is the file's.
    bool write_failed() const { return write_failed_; }
    // True when the decoded body passed its bound.
    bool over_limit() const { return over_limit_; }

  private:
    struct Decoder;
    // libcurl's callback for one member (header lines, body bytes).
    template <bool (ResponseReader::*Part)(std::string_view)>
    static size_t forward(char* data, size_t size, size_t count, void* user);
    bool header(std::string_view line);
    bool body(std::string_view raw);
    bool deliver(std::size_t stage, std::string_view bytes);
    bool start_decoders();
    bool fail(std::string reason);
    // Why the body stops: past its bound, counted in decoded bytes (which
    // it records) or in bytes received.
    std::string limit_reason(bool decoded);

    BodySink& sink_;
    std::int64_t max_bytes_;
    BodyBound bound_;
    char error_[CURL_ERROR_SIZE] = {};
    std::string reason_;
    std::string status_line_;
    long status_ = 0;
    std::vector<std::string> encodings_;  // of the current response, in header order
    std::string content_length_;
    bool decoders_ready_ = false;
    std::vector<std::unique_ptr<Decoder>> decoders_;  // in decoding order
    std::int64_t body_bytes_ = 0;                     // decoded
    std::int64_t wire_bytes_ = 0;                     // as received (after the transfer encoding)
    bool write_failed_ = false;
    bool over_limit_ = false;
};
// Why a transfer failed with `code`, in the catalog's words (GBK), the
// library's own text (its error buffer, else its text for the code) after
// it in parentheses: "无法连接到服务器 (Failed to connect to ...)".
std::string transfer_failure_reason(CURLcode code, std::string_view library_detail);
// platform::write_failure_reason for a host path.
std::string write_failure_reason(int error_number, const std::string& host = {});

// After a transfer on `handle`: whether its host answered over HTTP/2
// (nullopt when there was no answer), remembered for the parallel fetches
// the process starts later.
std::optional<bool> remember_protocol(CURL* handle);

}  // namespace quorvane::platform::detail
