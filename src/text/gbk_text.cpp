#include "text/gbk_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/iconv_converter.h"

namespace quorvane::text {

// Eight bytes at a time: most texts that reach the helpers (addresses,
// path texts) are ASCII, and for them the two-byte stepping has nothing to
// step over.
bool is_ascii(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & kHighBits) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

namespace {

bool is_lead_byte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool is_trail_byte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }
bool is_digit_byte(unsigned char c) { return c >= 0x30 && c <= 0x39; }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// char_length with the answer for a byte below every lead byte at hand.
std::size_t step(std::string_view text, std::size_t pos) {
    return static_cast<unsigned char>(text[pos]) < 0x81 ? 1 : char_length(text, pos);
}

// The first boundary at or after `target`, walking from the boundary `pos`.
std::size_t next_boundary(std::string_view text, std::size_t pos, std::size_t target) {
    target = std::min(target, text.size());
    while (pos < target) pos += step(text, pos);
    return pos;
}

// What a search looks for. Case is folded for ASCII letters only; a
// two-byte character of the needle compares exactly (its trail byte is no
// letter), so a needle without one folds byte by byte.
class Needle {
  public:
    Needle(std::string_view what, bool ignore_case)
        : what_(what), ignore_case_(ignore_case), ascii_(ignore_case && is_ascii(what)) {}

    std::size_t size() const { return what_.size(); }

    bool at(std::string_view text, std::size_t pos) const {
        if (pos + what_.size() > text.size()) return false;
        const std::string_view here = text.substr(pos, what_.size());
        if (!ignore_case_) return here == what_;
        if (ascii_) {
            for (std::size_t i = 0; i < what_.size(); ++i)
                if (fold(here[i]) != fold(what_[i])) return false;
            return true;
        }
        for (std::size_t i = 0; i < what_.size(); ++i) {
            if (const std::size_t length = char_length(what_, i); length > 1) {
                if (here.substr(i, length) != what_.substr(i, length)) return false;
                i += length - 1;
                continue;
            }
            if (fold(here[i]) != fold(what_[i])) return false;
        }
        return true;
    }

    // First occurrence at or after `pos`, which must be a character boundary.
    std::size_t find_from(std::string_view text, std::size_t pos) const {
        if (!ignore_case_) return find_exact_from(text, pos);
        // The needle's first byte, folded, is compared first whatever it is:
        // a byte of a two-byte character folds to itself.
        const char first = fold(what_[0]);
        for (; pos + what_.size() <= text.size(); pos += step(text, pos))
            if (fold(text[pos]) == first && at(text, pos)) return pos;
        return npos;
    }

  private:
    // The byte search finds the first match; it counts when it starts on a
    // boundary, which it does when no lead byte lies before it (every
    // position after a single-byte character is a boundary). Otherwise the
    // walk from `pos` tells, and a match inside a character sends the byte
    // search on from the boundary after it.
    std::size_t find_exact_from(std::string_view text, std::size_t pos) const {
        for (;;) {
            if (pos > text.size()) return npos;
            const std::size_t hit = text.find(what_, pos);
            if (hit == npos) return npos;
            if (is_ascii(text.substr(pos, hit - pos))) return hit;
            pos = next_boundary(text, pos, hit);
            if (pos == hit) return hit;
        }
    }

    std::string_view what_;
    bool ignore_case_;
    bool ascii_;
};

bool same_at(std::string_view text, std::size_t pos, std::string_view what, bool ignore_case) {
    return Needle(what, ignore_case).at(text, pos);
}

std::size_t find_impl(std::string_view text, std::string_view what, std::size_t from,
                      bool ignore_case) {
    if (what.empty()) return npos;
    // Walk character boundaries from the start so `from` inside a two-byte
    // character is moved to the next boundary; after only ASCII it is one.
    const std::size_t start =
        from <= text.size() && is_ascii(text.substr(0, from)) ? from : next_boundary(text, 0, from);
    return Needle(what, ignore_case).find_from(text, start);
}

// Calls `on_hit` for every non-overlapping occurrence, left to right. Each
// search goes on from the last hit instead of walking the text from its
// start again, so a page with many hits stays linear.
template <typename OnHit>
void for_each_hit(std::string_view text, std::string_view what, bool ignore_case, OnHit on_hit) {
    if (what.empty()) return;
    const Needle needle(what, ignore_case);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = needle.find_from(text, pos);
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
    return detail::converter("GB18030", "UTF-8").convert(utf8);
}

std::string to_utf8(std::string_view gbk) {
    if (is_ascii(gbk)) return std::string(gbk);
    return detail::converter("UTF-8", "GB18030").convert(gbk);
}

std::string to_utf8_exact(std::string_view gbk) {
    if (is_ascii(gbk)) return std::string(gbk);
    return detail::converter("UTF-8", "GB18030").convert_exact(gbk).value_or(std::string());
}

std::string_view up_to_zero(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

std::size_t char_length(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0;
    };
    if (!is_lead_byte(byte(0))) return 1;
    if (is_trail_byte(byte(1))) return 2;
    // The four-byte form GB18030 gives characters outside GBK.
    if (is_digit_byte(byte(1)) && is_lead_byte(byte(2)) && is_digit_byte(byte(3))) return 4;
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
    for (std::size_t i = 0; i < out.size(); i += step(out, i)) out[i] = fold(out[i]);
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
    for (std::size_t pos = 0; pos < result.size(); pos += step(result, pos))
        ends_with_backslash = pos == last && result[pos] == '\\';
    if (!ends_with_backslash) result += '\\';
    return result;
}

std::string percent_encoded(std::string_view bytes, bool (*encode)(unsigned char byte)) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (encode(byte)) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace quorvane::text
