// Decoded texts with their source map, and the HTML character references.
#include "scan/scan_text.h"

#include <algorithm>
#include <array>

#include "text/charset.h"

namespace quorvane::scan {
namespace {

// One entry of the generated table: a name as it follows "&" (with its ";" when the table lists it
// so) and the UTF-8 text it stands for.
struct NamedReference {
    std::string_view name, utf8;
};

// Sorted by name, as the generator writes it.
constexpr NamedReference kNamedReferences[] = {
#include "scan/character_reference_table.inc"
};

// The longest name of the table, ";" included.
constexpr std::size_t kLongestName = 32;

// A binary search by the names' byte order, so it relies on the table being sorted that way; only
// an exact name matches, never one that merely begins another.
const NamedReference* named_reference(std::string_view name) {
    const auto* end = std::end(kNamedReferences);
    const auto* found = std::lower_bound(
        std::begin(kNamedReferences), end, name,
        [](const NamedReference& entry, std::string_view wanted) { return entry.name < wanted; });
    return found != end && found->name == name ? found : nullptr;
}

bool is_ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What a numeric reference stands for: the replacements of the HTML rules.
char32_t numeric_character(char32_t value) {
    // 0x80-0x9F read as windows-1252 reads them; 0 where it has no character.
    static constexpr std::array<char32_t, 32> kC1 = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // Example: "&#0;", "&#xD800;" and "&#x110000;" all give U+FFFD; a value in 0x80-0x9F whose
    // table entry is 0 stays as it is.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F && kC1[value - 0x80] != 0) return kC1[value - 0x80];
    return value;
}

// A numeric reference at `at` ("&#"): its character and length; length 0
// when no digit follows (then it is no reference).
std::pair<char32_t, std::size_t> numeric_reference(std::string_view text, std::size_t at) {
    // `i` starts past "&#"; the returned length counts from `at`, so "&#x26;" gives 6 and "&#38"
    // without ";" gives 4.
    std::size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digits = i;
    char32_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit =
            hex ? hex_value(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0) break;
        // Past U+10FFFF the value only needs to stay past it.
        value =
            std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(digit), 0x110000);
    }
    // No digit after "&#" or "&#x" (as in "&#x;"): length 0, and the caller leaves the "&" as
    // written.
    if (i == digits) return {0, 0};
    if (i < text.size() && text[i] == ';') ++i;
    return {numeric_character(value), i - at};
}

// A named reference at `at` ("&" then a name): its text and length; nothing
// when the table has no name there, or an attribute value keeps it as written.
std::optional<std::pair<std::string_view, std::size_t>> named_reference_at(std::string_view text,
                                                                           std::size_t at) {
    std::size_t run = 0;
    while (at + 1 + run < text.size() && run < kLongestName &&
           is_ascii_alphanumeric(text[at + 1 + run]))
        ++run;
    if (run == 0) return std::nullopt;
    const std::string_view letters = text.substr(at + 1, run);
    // The name with its ";" is tried first: "&amp;" gives the entry's text and length run + 2, for
    // the "&", the letters and the ";".
    if (at + 1 + run < text.size() && text[at + 1 + run] == ';')
        if (const NamedReference* entry = named_reference(text.substr(at + 1, run + 1)))
            return std::pair{entry->utf8, run + 2};
    // The longest name without ";" (the legacy ones) that the letters begin with.
    for (std::size_t length = run; length > 0; --length) {
        const NamedReference* entry = named_reference(letters.substr(0, length));
        if (!entry) continue;
        const std::size_t next = at + 1 + length;
        // A shorter prefix is always followed by one of the run's letters and so is kept as
        // written; in effect a name without ";" decodes only when it takes the whole run and no
        // "=" follows, so "&ampx" and "&copy=1" stay as they are.
        if (next < text.size() && (text[next] == '=' || is_ascii_alphanumeric(text[next])))
            return std::nullopt;
        return std::pair{entry->utf8, length + 1};
    }
    return std::nullopt;
}

}  // namespace

// Consecutive copied runs merge into one piece, so a long plain text keeps few pieces for piece_at
// to search.
void SourceMap::copied(std::size_t length) {
    if (length == 0) return;
    if (!pieces_.empty() && pieces_.back().copied)
        pieces_.back().decoded_length += length, pieces_.back().source_length += length;
    else
        pieces_.push_back({decoded_, source_, length, length, true});
    decoded_ += length;
    source_ += length;
}

// A unit that decodes to no bytes adds no piece but still advances the source, so the next piece
// starts past it; this keeps the pieces' decoded starts strictly rising, as piece_at's search
// needs.
void SourceMap::replaced(std::size_t decoded_length, std::size_t source_length) {
    if (decoded_length > 0)
        pieces_.push_back({decoded_, source_, decoded_length, source_length, false});
    decoded_ += decoded_length;
    source_ += source_length;
}

// upper_bound gives the first piece starting after `at`, and the one before it holds `at`; `at`
// below decoded_ means a piece exists and the first starts at 0, so `after - 1` is in range.
const SourceMap::Piece* SourceMap::piece_at(std::size_t at) const {
    if (at >= decoded_) return nullptr;
    const auto after =
        std::upper_bound(pieces_.begin(), pieces_.end(), at,
                         [](std::size_t wanted, const Piece& p) { return wanted < p.decoded; });
    return &*(after - 1);
}

std::size_t SourceMap::begin(std::size_t at) const {
    const Piece* p = piece_at(at);
    if (!p) return origin_ + source_;
    // Inside a copied run the offset moves byte for byte; every byte of a replaced unit maps to
    // the unit's first source byte.
    return origin_ + p->source + (p->copied ? at - p->decoded : 0);
}

// A copied byte ends one byte after it begins; a replaced byte ends where its whole unit does.
// Example: "a&amp;b" at origin 10 decodes to "a&b": begin(1) is 11, end(1) is 16, begin(2) is 16.
std::size_t SourceMap::end(std::size_t at) const {
    const Piece* p = piece_at(at);
    if (!p) return origin_ + source_;
    return p->copied ? begin(at) + 1 : origin_ + p->source + p->source_length;
}

std::optional<Found> found_in(const DecodedText& decoded, std::size_t from, std::size_t to) {
    const auto blank = [&](std::size_t i) {
        return static_cast<unsigned char>(decoded.text[i]) <= 0x20;
    };
    while (from < to && blank(from)) ++from;
    while (to > from && blank(to - 1)) --to;
    if (from == to) return std::nullopt;
    Found found;
    found.value = decoded.text.substr(from, to - from);
    found.begin = decoded.map.begin(from);
    // The end comes from the unit of the last kept byte, so a reference ending in "&amp;" covers
    // that whole reference as written.
    found.end = decoded.map.end(to - 1);
    const std::size_t hash = found.value.find('#');
    // Example: "a.png#f" decoded from offset 0 gives begin 0, end 7 and fragment 5.
    found.fragment = hash == std::string::npos ? found.end : decoded.map.begin(from + hash);
    return found;
}

// `found`'s offsets are in the text that `outer` decoded; each is moved into outer's source, the
// end through the unit of the last byte. has_fragment is read first, since its test needs the
// offsets before they are overwritten.
Found mapped(Found found, const SourceMap& outer) {
    const bool has_fragment = found.fragment < found.end;
    const std::size_t begin = outer.begin(found.begin);
    const std::size_t end = found.end > found.begin ? outer.end(found.end - 1) : begin;
    found.fragment = has_fragment ? outer.begin(found.fragment) : end;
    found.begin = begin;
    found.end = end;
    return found;
}

// Four bytes at most suffice, since numeric_character keeps values at or below U+10FFFF.
std::string utf8_of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

DecodedText decode_attribute_value(std::string_view value, std::size_t origin,
                                   std::string_view charset) {
    DecodedText out(origin);
    std::size_t copied = 0;
    for (std::size_t i = value.find('&'); i != std::string_view::npos; i = value.find('&', i)) {
        std::string utf8;
        std::size_t length = 0;
        if (i + 1 < value.size() && value[i + 1] == '#') {
            const auto [character, numeric_length] = numeric_reference(value, i);
            if (numeric_length) utf8 = utf8_of(character), length = numeric_length;
        } else if (const auto named = named_reference_at(value, i)) {
            utf8 = std::string(named->first);
            length = named->second;
        }
        // An "&" that begins no reference stays in the text: the search goes on from the next
        // byte, and the "&" is later copied with the run around it.
        if (length == 0) {
            ++i;
            continue;
        }
        out.copy(value.substr(copied, i - copied));
        // A decoded ASCII character is written as it is; anything else goes through
        // text_in_charset so that it lands in the text's own charset.
        const bool ascii = utf8.size() == 1 && static_cast<unsigned char>(utf8[0]) < 0x80;
        out.replace(ascii ? utf8 : text::text_in_charset(utf8, charset), length);
        i += length;
        copied = i;
    }
    out.copy(value.substr(copied));
    return out;
}

}  // namespace quorvane::scan
