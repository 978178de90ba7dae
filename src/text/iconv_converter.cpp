/*
 * Converts texts between charsets through an iconv descriptor held by each Converter. run feeds
 * the input through a 4096-byte buffer, appending each filled chunk to the output. convert copies
 * bytes that do not convert through unchanged, while convert_exact gives up on the first one.
 * converter() keeps one Converter per charset pair for each thread.
 */
#include "text/iconv_converter.h"

#include <cerrno>
#include <map>
#include <memory>

namespace quorvane::text::detail {

Converter::Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

Converter::~Converter() {
    if (valid()) iconv_close(cd_);
}

bool Converter::run(std::string_view input, std::string& out, bool keep_bad_bytes) {
    // Resets the shift state so one text's state does not carry into the next.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh start for every text
    out.reserve(input.size() * 3 / 2 + 8);
    char* in_ptr = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char buffer[4096];
    while (in_left > 0) {
        char* out_ptr = buffer;
        std::size_t out_left = sizeof buffer;
        const std::size_t rc = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
        out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
        // E2BIG only means the buffer is full, so the loop runs again. Any other error stops at
        // the offending byte, which is copied as it is before the state is reset.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            if (!keep_bad_bytes) return false;
            out.push_back(*in_ptr);
            ++in_ptr;
            --in_left;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Stateful encodings (ISO-2022-JP) may owe a closing shift sequence.
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &out_ptr, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    return true;
}

std::string Converter::convert(std::string_view input) {
    if (!valid()) return std::string(input);
    std::string out;
    run(input, out, true);
    return out;
}

std::optional<std::string> Converter::convert_exact(std::string_view input) {
    if (!valid()) return std::nullopt;
    std::string out;
    if (!run(input, out, false)) return std::nullopt;
    return out;
}

Converter& converter(std::string_view to, std::string_view from) {
    thread_local std::map<std::string, std::unique_ptr<Converter>, std::less<>> cache;
    // For example, to "UTF-8" from "GB18030" gives the key "GB18030>UTF-8".
    const std::string key = std::string(from) + ">" + std::string(to);
    auto found = cache.find(key);
    if (found == cache.end()) {
        const std::string to_name(to), from_name(from);
        // A pair that iconv cannot open is still cached, so convert keeps returning its input
        // unchanged.
        found = cache.emplace(key, std::make_unique<Converter>(to_name.c_str(), from_name.c_str()))
                    .first;
    }
    // The map holds each Converter through unique_ptr, so the reference stays valid while the
    // thread lives.
    return *found->second;
}

}  // namespace quorvane::text::detail
