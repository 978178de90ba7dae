// The scanners' texts: a value decoded from its source (character
// references, CSS escapes) that remembers where each of its bytes came
// from, so a reference found in the decoded value still names the bytes
// it covers as written; and a reference as a scanner found it.
// Internal to complete capture's scanners (complete_scan, style_scan,
// script_scan). Pure functions: no job, no I/O, nothing thrown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/charset.h"

namespace quorvane::scan {

// Steps over whole characters of a text in one charset, so that a trail
// byte is never taken for the ASCII byte it equals.
class Stepper {
  public:
    explicit Stepper(std::string_view charset) : steps_(text::character_steps(charset)) {}
    std::size_t operator()(std::string_view text_value, std::size_t at) const {
        return text::character_length(text_value, at, steps_);
    }

  private:
    text::CharacterSteps steps_;
};

// Where the bytes of a decoded text came from: runs copied as they stand,
// and units (one reference, one escape) that became other bytes.
class SourceMap {
  public:
    explicit SourceMap(std::size_t origin = 0) : origin_(origin) {}
    void copied(std::size_t length);
    void replaced(std::size_t decoded_length, std::size_t source_length);
    // Source offset where the unit holding decoded byte `at` begins; for
    // `at` past the last byte, the end of the source.
    std::size_t begin(std::size_t at) const;
    // Source offset just past the unit holding decoded byte `at`.
    std::size_t end(std::size_t at) const;

  private:
    struct Piece {
        std::size_t decoded = 0, source = 0, decoded_length = 0, source_length = 0;
        bool copied = true;
    };
    const Piece* piece_at(std::size_t at) const;

    std::vector<Piece> pieces_;
    std::size_t origin_;
    std::size_t decoded_ = 0, source_ = 0;
};

struct DecodedText {
    explicit DecodedText(std::size_t origin = 0) : map(origin) {}
    void copy(std::string_view bytes) {
        text += bytes;
        map.copied(bytes.size());
    }
    void replace(std::string_view bytes, std::size_t source_length) {
        text += bytes;
        map.replaced(bytes.size(), source_length);
    }
    std::string text;
    SourceMap map;
};

// A reference as a scanner found it: its text as a browser reads it, and
// the bytes of the scanned text it covers.
struct Found {
    std::string value;
    std::size_t begin = 0, end = 0;  // [begin, end) of the scanned text
    std::size_t fragment = 0;        // where its fragment ("#...") begins; `end` when none
    bool loaded = true;
    bool module = false;
    bool exact = true;
    bool base = false;
    bool as_written = false;  // SourceReference::as_written
};

// The reference held by decoded bytes [from, to): the blanks and control
// characters around it dropped (as a browser drops them), its fragment at
// its first "#". Nothing when no byte is left.
std::optional<Found> found_in(const DecodedText& decoded, std::size_t from, std::size_t to);

// A reference found in a text that `outer` decoded, placed in outer's source.
Found mapped(Found found, const SourceMap& outer);

// The UTF-8 bytes of a Unicode scalar value.
std::string utf8_of(char32_t code_point);

// An attribute value (its bytes as written at `origin` of the page) as a
// browser reads it: every character reference of the HTML table, decimal
// and hexadecimal references (0, surrogates and values past U+10FFFF read as
// U+FFFD, 0x80-0x9F as windows-1252 reads them), a named reference without
// ";" left as written when "=" or a letter or digit follows. A decoded
// character is written in `charset` (text::text_in_charset).
//   "a.png?x=1&amp;y=2" => "a.png?x=1&y=2"   "?a&copy=1" => "?a&copy=1"
//   "&#38;&#x26;&#0;"   => "&&\xEF\xBF\xBD" (UTF-8)
DecodedText decode_attribute_value(std::string_view value, std::size_t origin,
                                   std::string_view charset);

}  // namespace quorvane::scan
