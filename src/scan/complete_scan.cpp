// Complete capture's scanners: the HTML tokenizer's rules for tags,
// attributes and the text of script, style and the like; the srcset
// algorithm; the style-sheet and script scanners (style_scan, script_scan)
// for style blocks, style attributes and inline scripts; and a browser's
// resolution of a reference. Every decoded value keeps its map back to the
// bytes as written (scan_text), so each reference names exactly the bytes
// the rewrite replaces.
//
// A page is tokenized byte by byte: the delimiters of markup ("<", ">",
// "=", quotes, "&", ";", "#", blanks) lie below 0x40, where no trail byte
// of a GBK (or Big5, Shift_JIS) character falls. Style sheets, scripts and
// addresses, whose "\", "`", "{" and "}" can be trail bytes, step over
// whole characters of their charset.
#include "scan/complete_scan.h"

#include <algorithm>
#include <optional>

#include "scan/scan_text.h"
#include "scan/script_scan.h"
#include "scan/style_scan.h"
#include "text/gbk_text.h"

namespace quorvane::scan {
namespace {

using scan::DecodedText;
using scan::Found;

bool is_html_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_lower_at(std::string_view text_value, std::size_t at, std::string_view lower_word) {
    if (at + lower_word.size() > text_value.size()) return false;
    for (std::size_t i = 0; i < lower_word.size(); ++i)
        if (lower(text_value[at + i]) != lower_word[i]) return false;
    return true;
}

// ---- addresses -------------------------------------------------------------

struct Address {
    std::string scheme;     // "http" or "https"
    std::string authority;  // "a.com:8080", at least one byte
    std::string path;       // "/x/y.htm": "/" and no dot segment
    std::string rest;       // "?q#f" or ""
    std::string text() const { return scheme + "://" + authority + path + rest; }
};

class AddressParser {
  public:
    explicit AddressParser(std::string_view charset) : step_(charset) {}

    // What a browser makes of `input` against `base` (none for an absolute one).
    std::optional<Address> parse(std::string_view raw, const Address* base) const {
        const std::string input = cleaned(raw);
        if (input.empty() || input[0] == '#') return std::nullopt;
        if (const std::size_t colon = scheme_end(input); colon != std::string::npos) {
            std::string scheme = input.substr(0, colon);
            for (char& c : scheme) c = lower(c);
            if (scheme != "http" && scheme != "https") return std::nullopt;
            const std::string_view rest = std::string_view(input).substr(colon + 1);
            if (base && base->scheme == scheme) return relative(*base, rest);
            Address out;
            out.scheme = scheme;
            return with_authority(out, rest);
        }
        if (!base) return std::nullopt;
        return relative(*base, input);
    }

  private:
    // Tabs and line breaks anywhere, and C0 controls and spaces around it, removed.
    static std::string cleaned(std::string_view raw) {
        std::string out;
        for (char c : raw)
            if (c != '\t' && c != '\n' && c != '\r') out += c;
        const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
        std::size_t first = 0, last = out.size();
        while (first < last && blank(out[first])) ++first;
        while (last > first && blank(out[last - 1])) --last;
        return out.substr(first, last - first);
    }

    static std::size_t scheme_end(std::string_view input) {
        if (input.empty() || !is_ascii_letter(input[0])) return std::string::npos;
        for (std::size_t i = 1; i < input.size(); ++i) {
            const char c = input[i];
            if (c == ':') return i;
            if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
                return std::string::npos;
        }
        return std::string::npos;
    }

    bool is_slash(std::string_view s, std::size_t i) const {
        return i < s.size() && (s[i] == '/' || s[i] == '\\');
    }

    // The end of the part of `s` (from `from`) that runs to one of "/\?#"
    // (or to "?#" alone), stepping over whole characters.
    std::size_t part_end(std::string_view s, std::size_t from, bool slashes_end) const {
        std::size_t i = from;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '?' || c == '#' || (slashes_end && (c == '/' || c == '\\'))) break;
            i += step_(s, i);
        }
        return i;
    }

    // Slashes skipped, then the authority, then path, query and fragment.
    std::optional<Address> with_authority(Address out, std::string_view s) const {
        std::size_t i = 0;
        while (is_slash(s, i)) ++i;
        const std::size_t end = part_end(s, i, true);
        if (!normal_authority(s.substr(i, end - i), out)) return std::nullopt;
        out.path = "/";
        return with_path(out, s.substr(end), "");
    }

    std::optional<Address> relative(const Address& base, std::string_view s) const {
        if (is_slash(s, 0) && is_slash(s, 1)) {
            Address out;
            out.scheme = base.scheme;
            return with_authority(out, s);
        }
        Address out = base;
        out.rest.clear();
        if (s.empty()) {
            out.rest = base.rest.substr(0, base.rest.find('#'));
            return out;
        }
        if (s[0] == '?' || s[0] == '#') {
            if (s[0] == '#') out.rest = base.rest.substr(0, base.rest.find('#'));
            out.rest += controls_encoded(s);
            return out;
        }
        if (is_slash(s, 0)) return with_path(out, s, "");
        return with_path(out, s, std::string_view(base.path).substr(0, base.path.rfind('/') + 1));
    }

    // `s` begins with a path (relative to `folder` unless it begins with a
    // slash), then the query and fragment.
    std::optional<Address> with_path(Address out, std::string_view s,
                                     std::string_view folder) const {
        const std::size_t end = part_end(s, 0, false);
        std::string path(folder);
        for (std::size_t i = 0; i < end;) {
            const std::size_t length = std::min(step_(s, i), end - i);
            if (length == 1 && s[i] == '\\')
                path += '/';
            else
                path += controls_encoded(s.substr(i, length));
            i += length;
        }
        if (path.empty() || path[0] != '/') path.insert(0, "/");
        out.path = without_dot_segments(path);
        out.rest = controls_encoded(s.substr(end));
        return out;
    }

    // A control byte left inside the path, query or fragment (a NUL among
    // them) percent-encoded, as a browser sends it; it never reaches a file
    // name raw, and the address reads back as itself. No such byte is ever
    // part of a two-byte character.
    static std::string controls_encoded(std::string_view part) {
        return text::percent_encoded(
            part, [](unsigned char byte) { return byte < 0x20 || byte == 0x7F; });
    }

    static bool single_dot(std::string_view segment) {
        return segment == "." || (segment.size() == 3 && equals_lower_at(segment, 0, "%2e"));
    }
    static bool double_dot(std::string_view segment) {
        if (segment == "..") return true;
        if (segment.size() == 4)
            return (segment[0] == '.' && single_dot(segment.substr(1))) ||
                   (segment[3] == '.' && single_dot(segment.substr(0, 3)));
        return segment.size() == 6 && single_dot(segment.substr(0, 3)) &&
               single_dot(segment.substr(3));
    }

    // "." and ".." segments of an absolute path resolved, never above the root.
    static std::string without_dot_segments(std::string_view path) {
        std::vector<std::string_view> kept;
        bool ends_as_folder = false;
        for (std::size_t start = 1; start <= path.size();) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string_view segment = path.substr(start, end - start);
            ends_as_folder = single_dot(segment) || double_dot(segment);
            if (double_dot(segment)) {
                if (!kept.empty()) kept.pop_back();
            } else if (!single_dot(segment)) {
                kept.push_back(segment);
            }
            start = end + 1;
        }
        std::string out;
        for (const auto& segment : kept) (out += '/') += segment;
        if (ends_as_folder || out.empty()) out += '/';
        return out;
    }

    // A host a browser accepts: "[...]" of an IPv6 address, or a name
    // without the code points no domain may hold.
    static bool valid_host(std::string_view host) {
        if (host.front() == '[')
            return host.size() > 2 && host.back() == ']' &&
                   host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
                       std::string_view::npos;
        return std::none_of(host.begin(), host.end(), [](char c) {
            const auto code = static_cast<unsigned char>(c);
            return code <= 0x20 || code == 0x7F ||
                   std::string_view("#/:<>?@[\\]^|").find(c) != std::string_view::npos;
        });
    }

    // Credentials kept; an ASCII host in lower case; an empty or default
    // port dropped. False for no host or a port that is no number.
    static bool normal_authority(std::string_view authority, Address& out) {
        const std::size_t at = authority.rfind('@');
        const std::string_view credentials =
            at == std::string_view::npos ? "" : authority.substr(0, at + 1);
        std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
        std::string_view port;
        const std::size_t colon = host.rfind(':');
        if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        if (host.empty() || !valid_host(host)) return false;
        for (char c : port)
            if (c < '0' || c > '9') return false;
        while (port.size() > 1 && port[0] == '0') port.remove_prefix(1);
        if (port.size() > 5 || (port.size() == 5 && port > "65535")) return false;
        std::string host_text(host);
        if (std::all_of(host.begin(), host.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            for (char& c : host_text) c = lower(c);
        out.authority = std::string(credentials) + host_text;
        const bool default_port = port == (out.scheme == "http" ? "80" : "443");
        if (!port.empty() && !default_port) (out.authority += ':') += port;
        return true;
    }

    scan::Stepper step_;
};

// The references a scanner found, resolved against one base.
class ReferenceList {
  public:
    ReferenceList(std::string_view base, std::string_view charset,
                  std::vector<SourceReference>& out)
        : base_(base), charset_(charset), out_(out) {}

    void add(const Found& found) {
        SourceReference ref;
        ref.offset = found.begin;
        ref.length = found.end - found.begin;
        ref.fragment_length = found.end - found.fragment;
        ref.address = resolve_reference(base_, found.value, charset_);
        ref.loaded = found.loaded;
        ref.module = found.module;
        ref.exact = found.exact;
        ref.base = found.base;
        ref.as_written = found.as_written;
        if (!ref.address.empty()) out_.push_back(std::move(ref));
    }
    void add_all(const std::vector<Found>& found, std::size_t offset) {
        for (Found f : found) {
            f.begin += offset, f.end += offset, f.fragment += offset;
            add(f);
        }
    }

  private:
    std::string base_;
    std::string_view charset_;
    std::vector<SourceReference>& out_;
};

// ---- srcset ----------------------------------------------------------------

// A candidate's descriptors as the HTML algorithm accepts them: at most one
// width ("<n>w", n > 0) or one density ("<x>x", x >= 0), a height only
// beside a width.
bool valid_descriptors(const std::vector<std::string>& descriptors) {
    bool width = false, density = false, height = false;
    const auto integer = [](std::string_view digits) {
        return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
            return c >= '0' && c <= '9';
        }) && digits.find_first_not_of('0') != std::string_view::npos;
    };
    const auto floating = [](std::string_view number) {
        std::size_t i = 0, digits = 0;
        if (i < number.size() && number[i] == '-') return false;  // no negative density
        while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i, ++digits;
        if (i < number.size() && number[i] == '.') {
            ++i;
            std::size_t fraction = 0;
            while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i, ++fraction;
            if (fraction == 0) return false;
            digits += fraction;
        }
        if (digits == 0) return false;
        if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
            ++i;
            if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
            const std::size_t exponent = i;
            while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i;
            if (i == exponent) return false;
        }
        return i == number.size();
    };
    for (const std::string& d : descriptors) {
        const std::string_view number = std::string_view(d).substr(0, d.size() - 1);
        const char kind = d.back();
        if (kind == 'w' && !width && !density && integer(number))
            width = true;
        else if (kind == 'x' && !width && !density && !height && floating(number))
            density = true;
        else if (kind == 'h' && !height && !density && integer(number))
            height = true;
        else
            return false;
    }
    return !height || width;
}

// The candidates' addresses of a decoded srcset value, by the HTML algorithm.
void srcset_found(const DecodedText& value, std::vector<Found>& out) {
    const std::string& s = value.text;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && (is_html_blank(s[i]) || s[i] == ',')) ++i;
        if (i >= s.size()) return;
        const std::size_t start = i;
        while (i < s.size() && !is_html_blank(s[i])) ++i;
        std::size_t end = i;
        std::vector<std::string> descriptors;
        if (s[end - 1] == ',') {
            while (end > start && s[end - 1] == ',') --end;
        } else {
            // Descriptors up to a "," outside parentheses.
            std::string current;
            bool in_parens = false;
            while (i < s.size() && is_html_blank(s[i])) ++i;
            for (; i < s.size(); ++i) {
                const char c = s[i];
                if (in_parens) {
                    current += c;
                    if (c == ')') in_parens = false;
                } else if (is_html_blank(c)) {
                    if (!current.empty()) descriptors.push_back(std::move(current));
                    current.clear();
                } else if (c == ',') {
                    ++i;
                    break;
                } else {
                    current += c;
                    if (c == '(') in_parens = true;
                }
            }
            if (!current.empty()) descriptors.push_back(std::move(current));
        }
        if (end > start && valid_descriptors(descriptors))
            if (auto found = scan::found_in(value, start, end)) out.push_back(std::move(*found));
    }
}

// ---- pages -----------------------------------------------------------------

struct Attribute {
    std::string name;                // ASCII letters in lower case
    std::size_t begin = 0, end = 0;  // the value's bytes as written
    bool has_value = false;
};

struct Tag {
    std::string name;  // ASCII letters in lower case
    std::vector<Attribute> attributes;
    const Attribute* find(std::string_view wanted) const {
        for (const auto& a : attributes)
            if (a.name == wanted && a.has_value) return &a;
        return nullptr;
    }
};

enum class TextKind { none, raw, script };

TextKind text_kind(std::string_view tag) {
    if (tag == "script") return TextKind::script;
    for (std::string_view raw :
         {"style", "xmp", "iframe", "noembed", "noframes", "noscript", "title", "textarea"})
        if (tag == raw) return TextKind::raw;
    return TextKind::none;
}

// The HTML tokenizer, as far as tags and the places of their attribute
// values go: comments, doctype and bogus comments skipped; a tag that the
// text ends inside is no tag; the text of script (with its escaped
// "<!--" forms), style, title, textarea and the like holds no markup.
class PageTokenizer {
  public:
    explicit PageTokenizer(std::string_view page) : page_(page) {}

    // Calls on_tag for every start tag, and on_text for the text of an
    // element whose text is no markup (with the tag that opened it).
    template <typename OnTag, typename OnText>
    void run(OnTag on_tag, OnText on_text) {
        const std::size_t n = page_.size();
        std::size_t i = 0;
        while ((i = page_.find('<', i)) != std::string_view::npos && i + 1 < n) {
            const char next = page_[i + 1];
            if (page_.substr(i).starts_with("<!--")) {
                i = comment_end(i);
            } else if (next == '!' || next == '?' ||
                       (next == '/' && i + 2 < n && !is_ascii_letter(page_[i + 2]))) {
                const std::size_t close = page_.find('>', i + 2);  // bogus comment
                i = close == std::string_view::npos ? n : close + 1;
            } else if (next == '/' || is_ascii_letter(next)) {
                Tag tag;
                const std::size_t after = read_tag(i + (next == '/' ? 2 : 1), tag);
                if (after == std::string_view::npos) return;  // the text ends inside it
                i = after;
                if (next == '/') continue;
                on_tag(tag);
                if (tag.name == "plaintext") return;
                const TextKind kind = text_kind(tag.name);
                if (kind == TextKind::none) continue;
                const std::size_t end =
                    kind == TextKind::script ? script_end(i) : end_tag(i, tag.name);
                on_text(tag, i, page_.substr(i, end - i));
                i = end;
            } else {
                ++i;
            }
        }
    }

  private:
    std::size_t comment_end(std::size_t i) const {
        if (page_.substr(i + 4).starts_with(">")) return i + 5;   // "<!-->"
        if (page_.substr(i + 4).starts_with("->")) return i + 6;  // "<!--->"
        const std::size_t a = page_.find("-->", i + 4), b = page_.find("--!>", i + 4);
        if (a == std::string_view::npos && b == std::string_view::npos) return page_.size();
        return a <= b ? a + 3 : b + 4;
    }

    // The tag whose name begins at `i`; the offset after its ">", npos when
    // the text ends first. A repeated attribute is dropped.
    std::size_t read_tag(std::size_t i, Tag& tag) const {
        const std::size_t n = page_.size();
        while (i < n && !is_html_blank(page_[i]) && page_[i] != '/' && page_[i] != '>')
            tag.name += lower(page_[i++]);
        while (true) {
            while (i < n && (is_html_blank(page_[i]) || page_[i] == '/')) ++i;
            if (i >= n) return std::string_view::npos;
            if (page_[i] == '>') return i + 1;
            Attribute a;
            a.name += lower(page_[i++]);  // may be "="
            while (i < n && !is_html_blank(page_[i]) && page_[i] != '/' && page_[i] != '>' &&
                   page_[i] != '=')
                a.name += lower(page_[i++]);
            while (i < n && is_html_blank(page_[i])) ++i;
            if (i < n && page_[i] == '=') {
                ++i;
                while (i < n && is_html_blank(page_[i])) ++i;
                if (i >= n) return std::string_view::npos;
                a.has_value = true;
                if (page_[i] == '"' || page_[i] == '\'') {
                    const std::size_t close = page_.find(page_[i], i + 1);
                    if (close == std::string_view::npos) return std::string_view::npos;
                    a.begin = i + 1;
                    a.end = close;
                    i = close + 1;
                } else {
                    a.begin = i;
                    while (i < n && !is_html_blank(page_[i]) && page_[i] != '>') ++i;
                    a.end = i;
                }
            }
            const bool repeated = std::any_of(tag.attributes.begin(), tag.attributes.end(),
                                              [&](const Attribute& b) { return b.name == a.name; });
            if (!repeated) tag.attributes.push_back(std::move(a));
        }
    }

    // "</name" followed by a blank, "/" or ">" at `i`.
    bool is_end_tag(std::size_t i, std::string_view name) const {
        if (!page_.substr(i).starts_with("</") || !equals_lower_at(page_, i + 2, name))
            return false;
        const std::size_t after = i + 2 + name.size();
        return after < page_.size() &&
               (is_html_blank(page_[after]) || page_[after] == '/' || page_[after] == '>');
    }

    std::size_t end_tag(std::size_t i, std::string_view name) const {
        for (; (i = page_.find('<', i)) != std::string_view::npos; ++i)
            if (is_end_tag(i, name)) return i;
        return page_.size();
    }

    // Where a script's text ends: its "</script", not one inside the
    // "<!-- <script> ... </script> -->" forms the tokenizer steps over.
    std::size_t script_end(std::size_t i) const {
        enum class State { data, escaped, double_escaped } state = State::data;
        std::size_t dashes = 0;
        const auto script_tag_at = [&](std::size_t at) {
            if (!equals_lower_at(page_, at, "script")) return false;
            const std::size_t after = at + 6;
            return after < page_.size() &&
                   (is_html_blank(page_[after]) || page_[after] == '/' || page_[after] == '>');
        };
        for (; i < page_.size(); ++i) {
            const char c = page_[i];
            if (state == State::data) {
                if (c != '<') continue;
                if (is_end_tag(i, "script")) return i;
                if (page_.substr(i).starts_with("<!--")) state = State::escaped, dashes = 2, i += 3;
                continue;
            }
            if (c == '-') {
                ++dashes;
                continue;
            }
            const bool closes = c == '>' && dashes >= 2;
            dashes = 0;
            if (closes) {
                state = State::data;
            } else if (c == '<' && state == State::escaped) {
                if (is_end_tag(i, "script")) return i;
                if (script_tag_at(i + 1)) state = State::double_escaped, i += 6;
            } else if (c == '<' && state == State::double_escaped &&
                       page_.substr(i + 1).starts_with("/") && script_tag_at(i + 2)) {
                state = State::escaped;
                i += 7;
            }
        }
        return page_.size();
    }

    std::string_view page_;
};

bool link_is_loaded(std::string_view rel) {
    const std::string padded = " " + std::string(rel) + " ";
    std::string lowered;
    for (char c : padded) lowered += is_html_blank(c) ? ' ' : lower(c);
    for (const char* kind : {" stylesheet ", " icon ", " apple-touch-icon ", " preload ",
                             " modulepreload ", " manifest ", " mask-icon "})
        if (lowered.find(kind) != std::string::npos) return true;
    return false;
}

// Attributes lazy-loading libraries and themes read a picture's (or a
// frame's) address from, to set src or a background when it comes into view.
bool is_lazy_picture_attribute(std::string_view name) {
    return name == "data-src" || name == "data-lazy-src" || name == "data-original";
}

// Attributes an island's loader imports its code from (islands of a
// component framework rendered on the server, hydrated in the browser).
bool is_island_module_attribute(std::string_view name) {
    return name == "component-url" || name == "renderer-url" || name == "before-hydration-url";
}

class PageScanner {
  public:
    PageScanner(std::string_view page, std::string_view charset) : page_(page), charset_(charset) {}

    void run() {
        PageTokenizer(page_).run(
            [&](const Tag& tag) { add_tag(tag); },
            [&](const Tag& tag, std::size_t offset, std::string_view text_value) {
                std::vector<Found> found;
                if (tag.name == "style")
                    found = scan::style_found(text_value, charset_);
                else if (tag.name == "script" && !tag.find("src"))
                    found = scan::script_found(text_value, charset_);
                for (Found& f : found) {
                    f.begin += offset, f.end += offset, f.fragment += offset;
                    found_.push_back(std::move(f));
                }
            });
    }

    std::vector<Found> found_;
    std::optional<Found> base_;

  private:
    DecodedText value_of(const Attribute& a) const {
        return scan::decode_attribute_value(page_.substr(a.begin, a.end - a.begin), a.begin,
                                            charset_);
    }
    void add(const DecodedText& value, bool loaded, bool exact = true, bool module = false) {
        if (auto found = scan::found_in(value, 0, value.text.size())) {
            found->loaded = loaded;
            found->exact = exact;
            found->module = module;
            found_.push_back(std::move(*found));
        }
    }

    void add_tag(const Tag& tag) {
        if (tag.name == "base") {
            if (base_) return;
            if (const Attribute* href = tag.find("href")) {
                const DecodedText value = value_of(*href);
                if (auto found = scan::found_in(value, 0, value.text.size())) {
                    found->loaded = false;
                    found->base = true;
                    base_ = std::move(*found);
                }
            }
            return;
        }
        const bool svg_use = tag.name == "use" || tag.name == "image" || tag.name == "feimage";
        for (const Attribute& a : tag.attributes) {
            if (!a.has_value) continue;
            const std::string& n = a.name;
            if (n == "srcset" || n == "data-srcset" || n == "imagesrcset") {
                srcset_found(value_of(a), found_);
            } else if (n == "src" || n == "poster" || n == "background" || n == "lowsrc" ||
                       (n == "data" && tag.name == "object") || is_lazy_picture_attribute(n)) {
                add(value_of(a), true);
            } else if (is_island_module_attribute(n)) {
                // The island's loader imports it: a module specifier.
                add(value_of(a), true, true, true);
            } else if (n == "href" || n == "xlink:href") {
                const Attribute* rel = tag.find("rel");
                add(value_of(a),
                    svg_use || (tag.name == "link" && rel && link_is_loaded(value_of(*rel).text)));
            } else if (n == "value" && tag.name == "param") {
                add(value_of(a), false, false);
            } else if (n == "style") {
                const DecodedText value = value_of(a);
                for (const Found& f : scan::style_found(value.text, charset_))
                    found_.push_back(scan::mapped(f, value.map));
            }
        }
    }

    std::string_view page_;
    std::string_view charset_;
};

}  // namespace

std::string resolve_reference(std::string_view base, std::string_view reference,
                              std::string_view charset) {
    const AddressParser parser(charset);
    const std::optional<Address> base_address = parser.parse(base, nullptr);
    if (!base_address) return {};
    const std::optional<Address> address = parser.parse(reference, &*base_address);
    return address ? address->text() : std::string();
}

std::vector<SourceReference> style_references(std::string_view sheet, std::string_view sheet_url,
                                              std::string_view charset) {
    std::vector<SourceReference> out;
    ReferenceList(sheet_url, charset, out).add_all(scan::style_found(sheet, charset), 0);
    return out;
}

std::vector<SourceReference> script_references(std::string_view script, std::string_view script_url,
                                               std::string_view charset) {
    std::vector<SourceReference> out;
    ReferenceList(script_url, charset, out).add_all(scan::script_found(script, charset), 0);
    return out;
}

std::vector<SourceReference> page_references(std::string_view page, std::string_view page_url,
                                             std::string_view charset) {
    PageScanner scanner(page, charset);
    scanner.run();
    // The document's base: the first <base href>, resolved against the page.
    std::string base(page_url);
    std::vector<SourceReference> out;
    if (scanner.base_) {
        ReferenceList(page_url, charset, out).add(*scanner.base_);
        if (!out.empty()) base = out.front().address;
    }
    ReferenceList(base, charset, out).add_all(scanner.found_, 0);
    std::stable_sort(
        out.begin(), out.end(),
        [](const SourceReference& a, const SourceReference& b) { return a.offset < b.offset; });
    return out;
}

}  // namespace quorvane::scan
