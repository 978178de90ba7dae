// GBK texts: every text inside the core is a std::string of GBK bytes;
// lengths and positions count bytes. This module converts at the edges
// (GB18030 through iconv, which equals GBK for GBK characters and
// round-trips all of Unicode) and offers the search, replace, split and
// case-folding helpers that step over two-byte characters, so an ASCII
// needle never matches the trail byte of a Chinese character.
// Nothing here throws: a conversion that cannot be made keeps the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::text {

inline constexpr std::size_t npos = std::string_view::npos;

// UTF-8 => GBK. Characters outside GBK become their GB18030 four-byte form.
std::string from_utf8(std::string_view utf8);
// GBK/GB18030 => UTF-8. A byte that starts no valid character stays as it is.
std::string to_utf8(std::string_view gbk);

// True when no byte is 0x80 or above: every byte is a character of its own.
bool is_ascii(std::string_view text);

// Bytes fetched or read become text up to (not including) the first zero byte.
std::string_view up_to_zero(std::string_view bytes);

// GBK/GB18030 => UTF-8 of the whole text; the empty text when any byte does
// not convert (a lone lead byte, 0x80, 0xFF, an unassigned four-byte code).
//   "\xD6\xD0" (中) => "\xE4\xB8\xAD"      "\x81/" => ""
std::string to_utf8_exact(std::string_view gbk);

// Length of the character starting at `pos`, the one rule every helper that
// steps over characters follows: 2 for a lead byte 0x81-0xFE followed by a
// trail byte 0x40-0x7E or 0x80-0xFE; 4 for GB18030's four-byte form (lead,
// digit, lead, digit); else 1 (any other byte after a lead stands alone, so
// the last byte of a UTF-8 character never swallows the "." after it).
//   "\xD6\xD0" => 2   "\xAD." => 1   "\x81\x30\x81\x30" => 4   "\x81" => 1
std::size_t char_length(std::string_view text, std::size_t pos);

// First occurrence of `what` at or after `from` that starts on a character
// boundary; npos when absent or `what` is empty.
std::size_t find(std::string_view text, std::string_view what, std::size_t from = 0);
std::size_t find_ignore_case(std::string_view text, std::string_view what, std::size_t from = 0);
bool contains(std::string_view text, std::string_view what);
bool contains_ignore_case(std::string_view text, std::string_view what);

// Every non-overlapping occurrence, scanning from the left. An empty `what`
// changes nothing.
std::string replace_all(std::string_view text, std::string_view what, std::string_view with);
std::string replace_all_ignore_case(std::string_view text, std::string_view what,
                                    std::string_view with);
std::size_t count_occurrences(std::string_view text, std::string_view what);

// Split at every `separator`: adjacent separators give an empty part, a
// leading one an empty first part, a final one no empty last part; an empty
// text gives no parts.  "a//b/" => {"a", "", "b"}   "/a" => {"", "a"}
std::vector<std::string> split(std::string_view text, std::string_view separator);

// ASCII letters only; two-byte characters are left alone.
std::string to_lower_ascii(std::string_view text);
bool equals_ignore_case(std::string_view a, std::string_view b);
bool starts_with_ignore_case(std::string_view text, std::string_view prefix);

// A path text with a final backslash: the text itself when its last
// character (a whole character, never a GBK trail byte) is one, else with
// one appended; an empty text gives a single backslash.
std::string ensure_trailing_backslash(std::string_view text);

// Each byte that `encode` picks as "%XX" (upper-case hex), every other byte
// as it is. Byte by byte: the rule decides whether a byte of a two-byte
// character may ever be picked.
//   ("a b", picks the blank) => "a%20b"
std::string percent_encoded(std::string_view bytes, bool (*encode)(unsigned char byte));

}  // namespace quorvane::text
