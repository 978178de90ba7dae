#include "text/gbk_text.h"

#include <iconv.h>

#include <cerrno>

namespace quorvane::text {
namespace {

// RAII for one iconv descriptor. Each thread keeps one per direction, so
// conversions share no state between threads and do not pay for
// iconv_open on every log line and path.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts what it can; an invalid or incomplete sequence is copied as
    // one raw byte and the conversion goes on after it.
    std::string convert(std::string_view input) {
        std::string out;
        if (!valid()) return std::string(input);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh start for every text
        out.reserve(input.size() * 3 / 2 + 8);
        char* in_ptr = const_cast<char*>(input.data());
        std::size_t in_left = input.size();
        char buffer[4096];
        while (in_left > 0) {
            char* out_ptr = buffer;
            std::size_t out_left = sizeof buffer;
            std::size_t rc = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
            out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
                out.push_back(*in_ptr);
                ++in_ptr;
                --in_left;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool is_lead_byte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_at(std::string_view text, std::size_t pos, std::string_view what, bool ignore_case) {
    if (pos + what.size() > text.size()) return false;
    for (std::size_t i = 0; i < what.size(); ++i) {
        char a = text[pos + i];
        char b = what[i];
        if (ignore_case && is_lead_byte(static_cast<unsigned char>(a)) && i + 1 < what.size()) {
            // A two-byte character compares exactly: its trail byte is no letter.
            if (a != b || text[pos + i + 1] != what[i + 1]) return false;
            ++i;
            continue;
        }
        if (ignore_case ? fold(a) != fold(b) : a != b) return false;
    }
    return true;
}

// The first boundary at or after `target`, walking from the boundary `pos`.
std::size_t next_boundary(std::string_view text, std::size_t pos, std::size_t target) {
    while (pos < target && pos < text.size()) pos += char_length(text, pos);
    return pos;
}

// First occurrence at or after `pos`, which must be a character boundary.
std::size_t find_at_boundary(std::string_view text, std::string_view what, std::size_t pos,
                             bool ignore_case) {
    for (; pos + what.size() <= text.size(); pos += char_length(text, pos)) {
        if (same_at(text, pos, what, ignore_case)) return pos;
    }
    return npos;
}

std::size_t find_impl(std::string_view text, std::string_view what, std::size_t from,
                      bool ignore_case) {
    if (what.empty()) return npos;
    // Walk character boundaries from the start so `from` inside a two-byte
    // character is moved to the next boundary.
    return find_at_boundary(text, what, next_boundary(text, 0, from), ignore_case);
}

// Calls `on_hit` for every non-overlapping occurrence, left to right. Each
// search goes on from the last hit instead of walking the text from its
// start again, so a page with many hits stays linear.
template <typename OnHit>
void for_each_hit(std::string_view text, std::string_view what, bool ignore_case, OnHit on_hit) {
    if (what.empty()) return;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = find_at_boundary(text, what, pos, ignore_case);
        if (hit == npos) return;
        on_hit(hit);
        pos = next_boundary(text, hit, hit + what.size());
    }
}

std::string replace_impl(std::string_view text, std::string_view what, std::string_view with,
                         bool ignore_case) {
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for_each_hit(text, what, ignore_case, [&](std::size_t hit) {
        out.append(text.substr(done, hit - done));
        out.append(with);
        done = hit + what.size();
    });
    out.append(text.substr(done));
    return out;
}

}  // namespace

// ASCII is the same in UTF-8, GBK and GB18030, and most texts that cross
// the edge (addresses, host paths) are ASCII.
std::string from_utf8(std::string_view utf8) {
    if (is_ascii(utf8)) return std::string(utf8);
    thread_local Converter converter("GB18030", "UTF-8");
    return converter.convert(utf8);
}

std::string to_utf8(std::string_view gbk) {
    if (is_ascii(gbk)) return std::string(gbk);
    thread_local Converter converter("UTF-8", "GB18030");
    return converter.convert(gbk);
}

std::string_view up_to_zero(std::string_view bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

std::size_t char_length(std::string_view text, std::size_t pos) {
    if (pos + 1 < text.size() && is_lead_byte(static_cast<unsigned char>(text[pos]))) return 2;
    return 1;
}

std::size_t find(std::string_view text, std::string_view what, std::size_t from) {
    return find_impl(text, what, from, false);
}

std::size_t find_ignore_case(std::string_view text, std::string_view what, std::size_t from) {
    return find_impl(text, what, from, true);
}

bool contains(std::string_view text, std::string_view what) { return find(text, what) != npos; }

bool contains_ignore_case(std::string_view text, std::string_view what) {
    return find_ignore_case(text, what) != npos;
}

std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    return replace_impl(text, what, with, false);
}

std::string replace_all_ignore_case(std::string_view text, std::string_view what,
                                    std::string_view with) {
    return replace_impl(text, what, with, true);
}

std::size_t count_occurrences(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for_each_hit(text, what, false, [&](std::size_t) { ++count; });
    return count;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    if (separator.empty()) return {std::string(text)};
    std::size_t start = 0;
    for_each_hit(text, separator, false, [&](std::size_t hit) {
        parts.emplace_back(text.substr(start, hit - start));
        start = hit + separator.size();
    });
    if (start < text.size()) parts.emplace_back(text.substr(start));
    return parts;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); i += char_length(out, i)) out[i] = fold(out[i]);
    return out;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && same_at(a, 0, b, true);
}

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
    return same_at(text, 0, prefix, true);
}

std::string ensure_trailing_backslash(std::string_view text) {
    std::string result(text);
    // A GBK trail byte can be 0x5C, so "ends with a backslash" must be a
    // whole character, not just the last byte.
    const std::size_t last = result.empty() ? npos : result.size() - 1;
    bool ends_with_backslash = false;
    for (std::size_t pos = 0; pos < result.size(); pos += char_length(result, pos))
        ends_with_backslash = pos == last && result[pos] == '\\';
    if (!ends_with_backslash) result += '\\';
    return result;
}

}  // namespace quorvane::text
