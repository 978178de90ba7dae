// The GBK text helpers over arbitrary bytes: the input is a needle, a line
// feed, a replacement, a line feed, then the text. Checked: a hit is a real
// occurrence on a character boundary and no earlier boundary holds one; the
// case-blind search equals the plain search over ASCII-lowered texts; replace
// and count agree; split parts join back to the text; every Unicode text
// survives the round trip through GB18030.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "text/gbk_text.h"

namespace {

using namespace quorvane;

// The next code point's length when `text` at `pos` starts a well-formed
// UTF-8 sequence (no overlong forms, no surrogates, at most U+10FFFF), else 0.
std::size_t utf8_length(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const std::size_t left = text.size() - pos;
    const unsigned char first = byte(0);
    auto continuation = [&](std::size_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
    if (first < 0x80) return 1;
    if (first >= 0xC2 && first <= 0xDF) return continuation(1) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (first == 0xE0 && byte(1) < 0xA0) return 0;
        if (first == 0xED && byte(1) >= 0xA0) return 0;
        return 3;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (first == 0xF0 && byte(1) < 0x90) return 0;
        if (first == 0xF4 && byte(1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8_length(text, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

bool is_boundary(std::string_view text, std::size_t target) {
    std::size_t pos = 0;
    while (pos < target) pos += text::char_length(text, pos);
    return pos == target;
}

// The first boundary at or after `from` where `what` occurs, by brute force.
std::size_t naive_find(std::string_view text, std::string_view what, std::size_t from) {
    if (what.empty()) return text::npos;
    for (std::size_t pos = 0; pos < text.size(); pos += text::char_length(text, pos))
        if (pos >= from && text.substr(pos, what.size()) == what) return pos;
    return text::npos;
}

void check_search(std::string_view text, std::string_view what, std::size_t from) {
    const std::size_t hit = text::find(text, what, from);
    QUORVANE_FUZZ_CHECK(hit == naive_find(text, what, from), what);
    if (hit != text::npos)
        QUORVANE_FUZZ_CHECK(
            hit >= from && is_boundary(text, hit) && text.substr(hit, what.size()) == what, what);
    QUORVANE_FUZZ_CHECK(text::contains(text, what) == (naive_find(text, what, 0) != text::npos),
                        what);

    const std::size_t blind = text::find_ignore_case(text, what, from);
    QUORVANE_FUZZ_CHECK(
        blind == text::find(text::to_lower_ascii(text), text::to_lower_ascii(what), from), what);
    QUORVANE_FUZZ_CHECK(text::contains_ignore_case(text, what) ==
                            (text::find_ignore_case(text, what, 0) != text::npos),
                        what);
}

void check_replace(std::string_view text, std::string_view what, std::string_view with) {
    const std::string replaced = text::replace_all(text, what, with);
    if (what.empty()) {
        QUORVANE_FUZZ_CHECK(replaced == text, text);
        return;
    }
    const std::size_t count = text::count_occurrences(text, what);
    QUORVANE_FUZZ_CHECK(replaced.size() + count * what.size() == text.size() + count * with.size(),
                        what);
    if (count == 0) QUORVANE_FUZZ_CHECK(replaced == text, what);
    (void)text::replace_all_ignore_case(text, what, with);
}

void check_split(std::string_view text, std::string_view separator) {
    const auto parts = text::split(text, separator);
    if (text.empty()) QUORVANE_FUZZ_CHECK(parts.empty(), separator);
    if (separator.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += separator;
        joined += parts[i];
    }
    // The parts give the text back, less a final separator.
    QUORVANE_FUZZ_CHECK(
        text.starts_with(joined) &&
            (joined.size() == text.size() || joined.size() + separator.size() == text.size()),
        separator);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    const auto input = fuzz::fields(data, size, 3);
    const std::string_view what = input[0], with = input[1], text = input[2];

    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const std::size_t length = text::char_length(text, pos);
        QUORVANE_FUZZ_CHECK(
            (length == 1 || length == 2 || length == 4) && length <= text.size() - pos, text);
    }
    check_search(text, what, with.size());
    check_replace(text, what, with);
    check_split(text, what);

    const std::string lower = text::to_lower_ascii(text);
    QUORVANE_FUZZ_CHECK(lower.size() == text.size() && text::equals_ignore_case(lower, text), text);
    QUORVANE_FUZZ_CHECK(
        text::starts_with_ignore_case(text, what) == (text::find_ignore_case(text, what) == 0) ||
            what.empty(),
        what);

    const std::string_view before_zero = text::up_to_zero(text);
    QUORVANE_FUZZ_CHECK(text.starts_with(before_zero) &&
                            before_zero.find('\0') == std::string_view::npos &&
                            (before_zero.size() == text.size() || text[before_zero.size()] == '\0'),
                        text);

    const std::string with_backslash = text::ensure_trailing_backslash(text);
    QUORVANE_FUZZ_CHECK(with_backslash == text || with_backslash == std::string(text) + "\\", text);
    // A text ending in a lone lead byte gains a backslash that becomes its
    // trail byte, so only a well-formed text is sure to end in a backslash.
    if (fuzz::well_formed_gbk(text))
        QUORVANE_FUZZ_CHECK(text::ensure_trailing_backslash(with_backslash) == with_backslash,
                            text);

    const std::string gbk = text::from_utf8(text);
    const std::string back = text::to_utf8(gbk);
    if (valid_utf8(text)) QUORVANE_FUZZ_CHECK(back == text, text);
    (void)text::to_utf8(text);
    return 0;
}
