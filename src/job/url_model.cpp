#include "job/url_model.h"

#include <algorithm>
#include <cstdint>

#include "text/charset.h"
#include "text/gbk_text.h"

namespace quorvane::job {
namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// Length of the scheme prefix that `rest` begins with (any case), else 0.
std::size_t scheme_prefix_length(std::string_view rest) {
    if (text::starts_with_ignore_case(rest, kHttp)) return kHttp.size();
    if (text::starts_with_ignore_case(rest, kHttps)) return kHttps.size();
    return 0;
}

// Both prefixes hold ":", which is never part of a two-byte character: a
// text without one has no prefix to change.
bool may_hold_scheme(std::string_view text) { return text.find(':') != std::string_view::npos; }

std::string lower_scheme_prefixes(std::string_view segment) {
    if (!may_hold_scheme(segment)) return std::string(segment);
    return text::replace_all_ignore_case(text::replace_all_ignore_case(segment, kHttp, kHttp),
                                         kHttps, kHttps);
}

std::string remove_scheme_prefixes(std::string_view address) {
    if (!may_hold_scheme(address)) return std::string(address);
    return text::replace_all_ignore_case(text::replace_all_ignore_case(address, kHttp, ""), kHttps,
                                         "");
}

// Index of the first segment after the host segment that holds "."; the
// segment count when there is none. The folder rules stop there.
std::size_t first_dotted_segment(const std::vector<std::string>& segments) {
    for (std::size_t i = 1; i < segments.size(); ++i) {
        if (text::contains(segments[i], ".")) return i;
    }
    return segments.size();
}

// A control byte standing alone at `i` (`length` is the character length
// there): C0, DEL, or a C1 byte (0x80..0x9F) that starts no character.
bool lone_control_byte(std::string_view text_value, std::size_t i, std::size_t length) {
    const auto byte = static_cast<unsigned char>(text_value[i]);
    return length == 1 && (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F));
}

// The escape of one byte ("%80"): it asks a server for the same byte and
// reads back as itself.
std::string escaped_byte_text(char byte) {
    return text::percent_encoded(std::string_view(&byte, 1), [](unsigned char) { return true; });
}

}  // namespace

std::vector<std::string> url_segments(std::string_view address) {
    std::vector<std::string> segments;
    std::string current;
    // `pos` stays on character boundaries: the prefixes are ASCII, every
    // other step is one whole character.
    std::size_t pos = 0;
    while (pos < address.size()) {
        // Only an "h" can start a scheme prefix: the test is skipped elsewhere.
        const bool may_start_scheme = address[pos] == 'h' || address[pos] == 'H';
        if (std::size_t prefix = may_start_scheme ? scheme_prefix_length(address.substr(pos)) : 0;
            prefix > 0) {
            current.append(address.substr(pos, prefix));
            pos += prefix;
        } else if (address[pos] == '/') {
            segments.push_back(std::move(current));
            current.clear();
            ++pos;
        } else {
            const std::size_t length = static_cast<unsigned char>(address[pos]) < 0x80
                                           ? 1
                                           : text::char_length(address, pos);
            current.append(address.substr(pos, length));
            pos += length;
        }
    }
    if (!current.empty()) segments.push_back(std::move(current));
    return segments;
}

std::string join_segments(const std::vector<std::string>& segments, std::size_t count) {
    std::string joined;
    count = std::min(count, segments.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (segments[i].empty()) continue;
        joined += lower_scheme_prefixes(segments[i]);
        joined += '/';
    }
    return joined;
}

std::string normalize_url(std::string_view address) {
    if (scheme_prefix_length(address) > 0) return std::string(address);
    return std::string(kHttp) + std::string(address);
}

std::string base_url(std::string& address) {
    address = normalize_url(address);
    std::vector<std::string> segments = url_segments(address);
    return join_segments(segments, first_dotted_segment(segments));
}

std::string root_url(std::string_view address, bool without_slash) {
    const bool has_scheme = text::contains(address, "://");
    const std::string rest = has_scheme ? text_after(address, "://") : std::string(address);
    std::vector<std::string> parts = text::split(rest, "/");
    if (parts.empty()) return std::string(address);
    std::string root =
        has_scheme ? text_before(address, "://") + "://" + parts.front() : parts.front();
    if (!without_slash) root += '/';
    return root;
}

bool is_folder_address(std::string& address) {
    address = normalize_url(address);
    std::vector<std::string> segments = url_segments(address);
    return first_dotted_segment(segments) == segments.size();
}

std::string file_segment(std::string& address) {
    address = normalize_url(address);
    std::vector<std::string> segments = url_segments(address);
    if (first_dotted_segment(segments) == segments.size()) return {};
    return segments.back();
}

std::string page_query_file_name(std::string_view segment) {
    if (!text::contains(segment, "?")) return std::string(segment);
    return text::replace_all(segment, "?", "_") + ".htm";
}

std::string page_file_name(std::string& address) {
    address = normalize_url(address);
    if (is_folder_address(address)) return std::string(kFolderPageName);
    return page_query_file_name(file_segment(address));
}

std::string site_name(std::string_view address) {
    std::string host = text::replace_all(remove_scheme_prefixes(root_url(address, true)), "/", "");
    std::vector<std::string> parts = text::split(host, ".");
    // Each suffix is tested once, in this order; a host made only of them
    // leaves no part and so no name.
    for (std::string_view suffix : {"cn", "net", "org", "com"}) {
        if (!parts.empty() && parts.back() == suffix) parts.pop_back();
    }
    return parts.empty() ? std::string() : parts.back();
}

std::string save_folder_name(std::string_view address) {
    std::string name = site_name(address);
    for (std::string_view separator : {"\\", "/", "."})
        name = text::replace_all(name, separator, "_");
    return name;
}

bool is_host_only(std::string_view address) {
    std::vector<std::string> segments = url_segments(address);
    return std::count_if(segments.begin(), segments.end(),
                         [](const std::string& segment) { return !segment.empty(); }) == 1;
}

std::string parent_url(std::string_view folder_address, int levels) {
    if (is_host_only(folder_address)) return std::string(folder_address);
    std::vector<std::string> segments = url_segments(folder_address);
    const std::int64_t keep = static_cast<std::int64_t>(segments.size()) - levels;
    std::string joined = keep > 0 ? join_segments(segments, static_cast<std::size_t>(keep)) : "";
    return joined.empty() ? root_url(folder_address) : joined;
}

std::string without_own_folder_prefix(std::string_view link) {
    while (link.starts_with("./")) link.remove_prefix(2);
    return std::string(link);
}

std::string resolve_link(std::string& page_url, std::string& link) {
    page_url = strip_quotes(page_url);
    link = without_own_folder_prefix(strip_quotes(link));
    if (text::contains(link, "://")) return link;
    // Another host, reached with the page's own scheme.
    if (link.starts_with("//")) {
        const std::string scheme = text_before(page_url, "://");
        return (scheme.empty() ? std::string("http") : text::to_lower_ascii(scheme)) + ":" + link;
    }

    std::string root = root_url(page_url);
    if (root.empty() || root.back() != '/') root += '/';
    const std::string host_prefix = root.substr(0, root.size() - 1);
    const std::string base = base_url(page_url);

    if (link.starts_with('/')) return host_prefix + link;
    if (!link.starts_with("../")) return base + link;

    const std::size_t ups = text::count_occurrences(link, "../");
    const std::string rest = text::replace_all(link, "../", "");
    // Folder levels of `base` below the host: its slashes, the scheme's
    // "//" not counted, less the one that closes the host.
    const std::string base_without_double_slashes = text::replace_all(base, "//", "\\\\");
    const auto depth =
        static_cast<std::int64_t>(text::count_occurrences(base_without_double_slashes, "/")) - 1;
    if (static_cast<std::int64_t>(ups) < depth) {
        return parent_url(base, static_cast<int>(ups)) + rest;
    }
    return root + rest;
}

std::string local_view_text(std::string_view page) {
    std::string out;
    out.reserve(page.size());
    for (std::size_t i = 0; i < page.size(); ++i) {
        out += page[i];
        // A quote is never a trail byte, so the byte after it starts a character.
        const bool site_path = page[i] == '"' && i + 1 < page.size() && page[i + 1] == '/';
        if (!site_path) continue;
        if (i + 2 < page.size() && page[i + 2] == '/') {
            out += "//";  // "//host": another host, left alone
            i += 2;
        } else {
            ++i;  // the "/" goes
        }
    }
    return out;
}

namespace {

// An ASCII byte query_file_name writes as "%XX".
bool escaped_in_file_names(unsigned char c) {
    return c <= ' ' || c == 0x7F ||
           std::string_view("\\/:*?\"<>|%@.~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string hex64(std::uint64_t value) {
    static const char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kHex[value & 0xF];
    return out;
}

}  // namespace

std::string query_file_name(std::string_view name, std::string_view query) {
    constexpr std::size_t kLongestEscapedQuery = 80;
    constexpr std::size_t kKeptBeforeHash = 40;
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    std::size_t cut = 0;  // where a shortened query may end: after a whole escape or character
    for (std::size_t pos = 0; pos < query.size();) {
        const auto c = static_cast<unsigned char>(query[pos]);
        const std::size_t length = c < 0x80 ? 1 : text::char_length(query, pos);
        if (c < 0x80 && escaped_in_file_names(c)) {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0x0F];
        } else {
            escaped.append(query.substr(pos, length));
        }
        pos += length;
        if (escaped.size() <= kKeptBeforeHash) cut = escaped.size();
    }
    if (escaped.size() > kLongestEscapedQuery) {
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (unsigned char c : query) hash = (hash ^ c) * 0x100000001b3ULL;
        escaped = escaped.substr(0, cut) + "~" + hex64(hash);
    }
    const std::size_t dot = name.rfind('.');  // "." is never a trail byte
    if (dot == std::string_view::npos) return std::string(name) + "@" + escaped;
    return std::string(name.substr(0, dot)) + "@" + escaped + std::string(name.substr(dot));
}

std::string mirror_folder(std::string& address, std::string_view save_folder, bool every_folder) {
    std::vector<std::string> levels;
    if (every_folder) {
        address = normalize_url(address);
        const std::vector<std::string> segments = url_segments(address);
        // The last segment is the file's name when some segment is dotted.
        const std::size_t folders = first_dotted_segment(segments) < segments.size()
                                        ? segments.size() - 1
                                        : segments.size();
        for (std::size_t i = 0; i < folders; ++i) {
            const std::string& part = segments[i];
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (levels.size() > 1) levels.pop_back();  // the host stays
                continue;
            }
            levels.push_back(remove_scheme_prefixes(part));
        }
    } else {
        for (std::string& part : text::split(remove_scheme_prefixes(base_url(address)), "/"))
            if (!part.empty()) levels.push_back(std::move(part));
    }
    std::string folder(save_folder);
    for (const std::string& level : levels) {
        folder += text::replace_all(level, ":", "_");
        folder += '\\';
    }
    return clean_path(folder);
}

std::string clean_path(std::string_view path) {
    std::string cleaned;
    cleaned.reserve(path.size());
    std::size_t pos = 0;
    // A network share ("\\server\share\") keeps its leading pair; collapsing
    // it would name a folder on the current drive instead.
    if (path.starts_with("\\\\")) {
        cleaned = "\\\\";
        while (pos < path.size() && path[pos] == '\\') ++pos;
    }
    // Walking whole characters keeps a backslash trail byte inside its
    // character, so it never joins a run and a separator after it stays.
    while (pos < path.size()) {
        if (path[pos] == '\\') {
            cleaned += '\\';
            while (pos < path.size() && path[pos] == '\\') ++pos;
        } else {
            std::size_t length = text::char_length(path, pos);
            cleaned.append(path.substr(pos, length));
            pos += length;
        }
    }
    return cleaned;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte of the "%XX" at `at`, or -1 when there is none.
int escaped_byte(std::string_view text, std::size_t at) {
    if (at + 2 >= text.size() || text[at] != '%') return -1;
    const int high = hex_value(text[at + 1]), low = hex_value(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// ASCII bytes whose escape means the same as the byte itself and never
// splits a name: a blank, letters, digits and the unreserved marks.
bool decodes_as_itself(int byte) {
    return byte == ' ' || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '~';
}

std::size_t utf8_sequence_length(int lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decoding a hex digit right after a "%" that starts no escape of the
// address would make an escape the address does not hold ("%%34%31" would
// read "%41", which a server and the next decoding read as "A"): such a
// digit stays escaped. `out` is what is decoded so far, `next` the byte of
// the address after the escape (0 at its end).
bool completes_escape(std::string_view out, int byte, char next) {
    if (hex_value(static_cast<char>(byte)) < 0 || out.empty()) return false;
    if (out.back() == '%') return hex_value(next) >= 0;
    return out.size() >= 2 && out[out.size() - 2] == '%' && hex_value(out.back()) >= 0;
}

// GB18030's four-byte form is a lead byte, a digit, a lead byte and a digit,
// so a decoded character whose internal form is four bytes would join a
// lone high byte two bytes before it ("\xA0" "0" then U+0080) into one
// character and shift every character after it. `lone_byte_at` is where the
// last lone high byte stands in `out` (npos when none).
bool joins_lone_byte(std::string_view out, std::size_t lone_byte_at, std::string_view character) {
    if (lone_byte_at == std::string_view::npos || lone_byte_at + 2 != out.size()) return false;
    return text::char_length(std::string(out.substr(lone_byte_at)) + std::string(character), 0) > 1;
}

}  // namespace

// Decoding is idempotent: what it gives decodes to itself, so a name
// decoded where it entered the job is never decoded again. Three rules keep
// it so, each keeping a decoded byte from changing how what comes before it
// reads: raw control bytes are escaped before anything is decoded (so
// "%C2\x80" is the character "%C2%80" names, not an escape left for the
// next decoding), a decoded hex digit never completes an escape, and a
// decoded character never joins a lone high byte into a character (nor is
// one decoded that the internal form cannot hold as one character).
std::string decode_address(std::string_view raw_address) {
    const std::string address = controls_escaped(raw_address);
    std::string out;
    out.reserve(address.size());
    // After a lone high byte (one that starts no character) a decoded byte
    // could join it into a character and change the split of what follows,
    // so nothing directly after one is decoded.
    std::size_t lone_byte_at = std::string::npos;
    for (std::size_t i = 0; i < address.size();) {
        const bool after_lone_byte =
            lone_byte_at != std::string::npos && lone_byte_at + 1 == out.size();
        const int byte = after_lone_byte ? -1 : escaped_byte(address, i);
        const char next = i + 3 < address.size() ? address[i + 3] : '\0';
        if (byte >= 0 && byte < 0x80 && decodes_as_itself(byte) &&
            !completes_escape(out, byte, next)) {
            out += static_cast<char>(byte);
            i += 3;
            continue;
        }
        if (byte >= 0x80) {
            std::string sequence(1, static_cast<char>(byte));
            const std::size_t length = utf8_sequence_length(byte);
            for (std::size_t k = 1; k < length; ++k) {
                const int following = escaped_byte(address, i + 3 * k);
                if (following < 0) break;
                sequence += static_cast<char>(following);
            }
            // Overlong forms and surrogates are no characters: they stay
            // escaped, and so do the few private-use characters that the
            // internal form cannot hold (their UTF-8 bytes would come back,
            // read as other characters).
            if (length > 0 && sequence.size() == length && text::reads_as_utf8(sequence)) {
                const std::string character = text::link_from_utf8(sequence);
                if (text::char_length(character, 0) == character.size() &&
                    !joins_lone_byte(out, lone_byte_at, character)) {
                    out += character;
                    i += 3 * length;
                    continue;
                }
            }
        }
        const std::size_t length = text::char_length(address, i);
        if (length == 1 && static_cast<unsigned char>(address[i]) >= 0x80)
            lone_byte_at = out.size();
        out.append(address.substr(i, length));
        i += length;
    }
    return out;
}

std::string controls_escaped(std::string_view address) {
    std::string out;
    out.reserve(address.size());
    for (std::size_t i = 0; i < address.size();) {
        const std::size_t length = text::char_length(address, i);
        if (lone_control_byte(address, i, length))
            out += escaped_byte_text(address[i]);
        else
            out.append(address.substr(i, length));
        i += length;
    }
    return out;
}

std::string strip_quotes(std::string_view text) {
    return text::replace_all(text::replace_all(text, "\"", ""), "'", "");
}

std::string text_before(std::string_view text, std::string_view what) {
    std::size_t hit = text::find_ignore_case(text, what);
    return hit == text::npos ? std::string() : std::string(text.substr(0, hit));
}

std::string text_after(std::string_view text, std::string_view what) {
    std::size_t hit = text::find_ignore_case(text, what);
    return hit == text::npos ? std::string() : std::string(text.substr(hit + what.size()));
}

}  // namespace quorvane::job
