// The response reader: libcurl hands it the response's header lines and the
// body's bytes as they came over the wire; it decodes them itself with
// zlib, because libcurl's own decoder takes a compressed stream that stops
// early for a whole one and hides how many bytes it produced.
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "platform/curl_get.h"
#include "platform/platform.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::platform::detail {
namespace {

constexpr std::size_t kOutputChunk = 16384;
constexpr std::size_t kMostEncodings = 5;
// What a deflate stream may hold before its first output while it is kept
// for a second try as a bare deflate stream (no zlib header), as some
// servers send it.
constexpr std::size_t kKeptDeflateHead = 65536;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The value of a "Name: value" line when its name is `name` (any case).
bool header_value(std::string_view line, std::string_view name, std::string_view& value) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    if (text::to_lower_ascii(line.substr(0, name.size())) != name) return false;
    value = trimmed(line.substr(name.size() + 1));
    return true;
}

// Control bytes of what a server sent, made visible: a reason may be
// printed on a terminal.
std::string visible(std::string_view reason) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : reason) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> list_items(std::string_view value) {
    std::vector<std::string> items;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view item = trimmed(value.substr(0, comma));
        if (!item.empty()) items.push_back(text::to_lower_ascii(item));
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return items;
}

}  // namespace

// One compressed layer of the body.
struct ResponseReader::Decoder {
    z_stream stream{};
    bool ready = false;
    bool ended = false;
    bool fed = false;
    bool deflate = false;  // may still turn out to be a bare deflate stream
    std::string head;      // a deflate stream's input before its first output
    std::vector<char> output = std::vector<char>(kOutputChunk);

    bool init(int window_bits) {
        stream = z_stream{};
        ready = inflateInit2(&stream, window_bits) == Z_OK;
        return ready;
    }
    ~Decoder() {
        if (ready) inflateEnd(&stream);
    }
};

ResponseReader::ResponseReader(BodySink& sink, BodyBound bound) : sink_(sink), bound_(bound) {
    const TransferLimits limits = transfer_limits();
    max_bytes_ = bound == BodyBound::memory ? limits.max_text_bytes : limits.max_file_bytes;
}

ResponseReader::~ResponseReader() = default;

void ResponseReader::attach(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &forward<&ResponseReader::header>);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &forward<&ResponseReader::body>);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    // Asked for by name (what this reader decodes) and left encoded by libcurl.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
}

std::string ResponseReader::finish(CURL* handle, CURLcode code) {
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (!reason_.empty()) return visible(reason_);
    if (code != CURLE_OK) return visible(transfer_failure_reason(code, error_));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    status_ = status;
    const auto& t = text::texts();
    if (status >= 100 && status < 200) return visible(t.reason_non_final_status + status_line_);
    for (const auto& decoder : decoders_)
        if (decoder->fed && !decoder->ended) return t.reason_compression_cut;
    return {};
}

std::string ResponseReader::error_status_reason() const {
    if (!is_error_status(status_)) return {};
    return visible(text::texts().reason_error_status + status_line_);
}

bool ResponseReader::fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return false;
}

template <bool (ResponseReader::*Part)(std::string_view)>
size_t ResponseReader::forward(char* data, size_t size, size_t count, void* user) {
    const size_t bytes = size * count;
    // Nothing may be thrown through libcurl's C frames.
    try {
        return (static_cast<ResponseReader*>(user)->*Part)(std::string_view(data, bytes)) ? bytes
                                                                                          : 0;
    } catch (...) {
        return 0;
    }
}

bool ResponseReader::header(std::string_view line) {
    // Each response of a transfer (a redirect, an interim 1xx, the final
    // one) begins with its status line; only the last one's fields count.
    if (line.starts_with("HTTP/")) {
        status_line_ = std::string(trimmed(line));
        encodings_.clear();
        content_length_.clear();
        decoders_.clear();
        decoders_ready_ = false;
        return true;
    }
    std::string_view value;
    if (header_value(line, "content-encoding", value)) {
        for (std::string& item : list_items(value)) encodings_.push_back(std::move(item));
        return true;
    }
    if (header_value(line, "content-length", value)) {
        // "5, 5" is one length; "5, 10" or a second header with another
        // number leaves the body's end unknown.
        for (const std::string& item : list_items(value)) {
            const std::size_t first_digit = std::min(item.find_first_not_of('0'), item.size() - 1);
            const std::string canonical = item.substr(first_digit);
            if (content_length_.empty())
                content_length_ = canonical;
            else if (content_length_ != canonical)
                return fail(text::texts().reason_conflicting_length + std::string(value));
        }
    }
    return true;
}

bool ResponseReader::start_decoders() {
    decoders_ready_ = true;
    const auto& t = text::texts();
    if (encodings_.size() > kMostEncodings)
        return fail(t.reason_unknown_encoding + encodings_.back());
    // The last encoding named was applied last: it is undone first.
    for (auto it = encodings_.rbegin(); it != encodings_.rend(); ++it) {
        const std::string& name = *it;
        if (name == "identity") continue;
        auto decoder = std::make_unique<Decoder>();
        if (name == "gzip" || name == "x-gzip") {
            if (!decoder->init(16 + MAX_WBITS)) return fail(t.reason_compression_bad);
        } else if (name == "deflate") {
            decoder->deflate = true;
            if (!decoder->init(MAX_WBITS)) return fail(t.reason_compression_bad);
        } else {
            return fail(t.reason_unknown_encoding + name);
        }
        decoders_.push_back(std::move(decoder));
    }
    return true;
}

bool ResponseReader::body(std::string_view raw) {
    if (!decoders_ready_ && !start_decoders()) return false;
    wire_bytes_ += static_cast<std::int64_t>(raw.size());
    if (!deliver(0, raw)) return false;
    // The bound holds for the bytes received too: a compressed body that
    // keeps coming without decoding to anything (empty blocks) stops at it
    // as soon as a decoded one would. A body of decoded bytes meets the
    // decoded bound first (the one that says it is large).
    if (wire_bytes_ > max_bytes_) return fail(limit_reason(/*decoded=*/false));
    return true;
}

std::string ResponseReader::limit_reason(bool decoded) {
    over_limit_ = decoded;
    if (bound_ == BodyBound::memory) return text_limit_reason();
    const auto& t = text::texts();
    return t.reason_file_limit + std::to_string(max_bytes_) + t.bytes_unit;
}

// Passes `bytes` through decoder `stage` and those after it, then to the sink.
bool ResponseReader::deliver(std::size_t stage, std::string_view bytes) {
    if (stage == decoders_.size()) {
        if (bytes.empty()) return true;
        if (body_bytes_ + static_cast<std::int64_t>(bytes.size()) > max_bytes_)
            return fail(limit_reason(/*decoded=*/true));
        body_bytes_ += static_cast<std::int64_t>(bytes.size());
        if (!sink_.take(bytes)) {
            write_failed_ = true;
            return fail(write_failure_reason(errno));
        }
        return true;
    }
    Decoder& decoder = *decoders_[stage];
    // After its end a stream takes nothing more: what follows is ignored,
    // as browsers do.
    if (decoder.ended || bytes.empty()) return true;
    decoder.fed = true;
    if (decoder.deflate && decoder.stream.total_out == 0 && decoder.head.size() < kKeptDeflateHead)
        decoder.head.append(bytes);
    decoder.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    decoder.stream.avail_in = static_cast<uInt>(bytes.size());
    while (decoder.stream.avail_in > 0 && !decoder.ended) {
        decoder.stream.next_out = reinterpret_cast<Bytef*>(decoder.output.data());
        decoder.stream.avail_out = static_cast<uInt>(decoder.output.size());
        const int result = inflate(&decoder.stream, Z_NO_FLUSH);
        if (result == Z_DATA_ERROR && decoder.deflate && decoder.stream.total_out == 0 &&
            decoder.head.size() < kKeptDeflateHead) {
            // No zlib header: a bare deflate stream. Start again with all of it.
            const std::string head = std::move(decoder.head);
            inflateEnd(&decoder.stream);
            decoder.deflate = false;
            if (!decoder.init(-MAX_WBITS)) return fail(text::texts().reason_compression_bad);
            return deliver(stage, head);
        }
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return fail(text::texts().reason_compression_bad);
        const std::size_t produced = decoder.output.size() - decoder.stream.avail_out;
        if (produced > 0) {
            decoder.head.clear();
            decoder.deflate = false;
            if (!deliver(stage + 1, std::string_view(decoder.output.data(), produced)))
                return false;
        }
        if (result == Z_STREAM_END) decoder.ended = true;
        if (result == Z_BUF_ERROR && produced == 0) break;  // needs more input
    }
    return true;
}

}  // namespace quorvane::platform::detail
