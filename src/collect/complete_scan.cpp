// Complete capture's scanners: a small tag and attribute scanner for pages,
// a url() / image-set() / @import scanner for style sheets, module imports
// of scripts by regular expression, and a browser's reference resolution.
// Pure functions: no job, no I/O. Every scanner steps over ASCII
// delimiters only (quotes, "<", ">", "=", "(", ")", blanks), none of which
// can be the trail byte of a two-byte character, so GBK pages scan as they are.
#include "collect/complete_scan.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

namespace quorvane::collect {
namespace {

// The whitespace set used by every scanner: space, tab, line feed, carriage return and form feed.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Lowers ASCII letters only, so bytes of 0x80 and above pass through unchanged and two-byte
// characters stay intact.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_text(std::string_view text_value) {
    std::string out(text_value);
    for (char& c : out) c = lower(c);
    return out;
}

// Case-insensitive on the text side only, so `prefix` must already be lower case; a prefix that
// would run past the end gives false.
bool starts_with_at(std::string_view text_value, std::size_t at, std::string_view prefix) {
    if (at + prefix.size() > text_value.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text_value[at + i]) != prefix[i]) return false;
    return true;
}

// Offset and length of `value` without the blanks around it.
std::pair<std::size_t, std::size_t> trimmed(std::string_view value) {
    // Example: " a.png " gives {1, 5}, and an all-blank value gives length 0.
    std::size_t first = 0, last = value.size();
    while (first < last && is_blank(value[first])) ++first;
    while (last > first && is_blank(value[last - 1])) --last;
    return {first, last - first};
}

// The few character references that occur in addresses.
std::string decode_entities(std::string_view value) {
    // Matching goes through starts_with_at, so "&AMP;" decodes too. An "&" that starts none of
    // these entities is copied unchanged, and the first entity that matches wins.
    static const std::pair<std::string_view, char> named[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}, {"&lt;", '<'},
        {"&gt;", '>'}, {"&#38;", '&'}, {"&#x26;", '&'}};
    std::string out;
    for (std::size_t i = 0; i < value.size();) {
        bool decoded = false;
        if (value[i] == '&')
            for (const auto& [entity, c] : named)
                if (starts_with_at(value, i, entity)) {
                    out += c;
                    i += entity.size();
                    decoded = true;
                    break;
                }
        if (!decoded) out += value[i++];
    }
    return out;
}

// Scheme, authority ("http://host:port") and the rest of an absolute address.
struct AddressParts {
    std::string origin;  // "http://a.com"
    std::string path;    // "/x/y.htm", at least "/"
    std::string tail;    // "?q#f" or ""
};

bool split_address(std::string_view address, AddressParts& parts) {
    const std::size_t colon = address.find("://");
    if (colon == std::string_view::npos) return false;
    const std::string scheme = lower_text(address.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    // find_first_of yields npos when no delimiter follows; the min clamps that to the end of the
    // address.
    const std::size_t host_end = std::min(address.find_first_of("/?#", colon + 3), address.size());
    parts.origin = scheme + "://" + std::string(address.substr(colon + 3, host_end - colon - 3));
    const std::size_t tail_start = std::min(address.find_first_of("?#", host_end), address.size());
    parts.path = std::string(address.substr(host_end, tail_start - host_end));
    if (parts.path.empty()) parts.path = "/";
    parts.tail = std::string(address.substr(tail_start));
    return true;
}

// "." and ".." segments of an absolute path resolved, never above the root.
std::string remove_dot_segments(std::string_view path) {
    // Each segment between slashes is visited, including the empty one after a trailing slash,
    // which is kept and so preserves it. Example: "/./i/../c.gif" keeps only "c.gif" and gives
    // "/c.gif". "/a/.." pops "a" and, ending as a folder, gives "/"; "/.." gives "/" because
    // nothing is popped above the root.
    std::vector<std::string> kept;
    std::size_t start = 1;  // after the leading "/"
    bool ends_as_folder = false;
    // `<=` rather than `<` lets the loop visit the empty last segment of a path ending in "/".
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        ends_as_folder = false;
        if (segment == ".") {
            ends_as_folder = true;
        } else if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            ends_as_folder = true;
        } else {
            kept.emplace_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& segment : kept) out += "/" + segment;
    if (ends_as_folder || out.empty()) out += "/";
    return out;
}

// True when the text before the first colon is a valid scheme name: a letter, then letters,
// digits, "+", "-" or ".". "mailto:x" counts, while "a.png?t=1:2" and "//host:80/x" do not,
// because "?" and "/" break the name.
bool has_other_scheme(std::string_view reference) {
    const std::size_t colon = reference.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const char first = lower(reference[0]);
    if (first < 'a' || first > 'z') return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = lower(reference[i]);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return true;
}

// The references the scanners met, resolved against one base.
class ReferenceList {
public:
    // The base is copied, but `out` is held by reference, so the caller's vector must outlive the
    // list.
    ReferenceList(std::string_view base, std::vector<SourceReference>& out) : base_(base), out_(out) {}

    // `value` sits at `offset` of the scanned text; blanks around it are not part of it.
    void add(std::size_t offset, std::string_view value, bool loaded, bool decode = false,
             bool module = false) {
        // The offset moves past leading blanks, so offset and length cover only the written
        // reference.
        const auto [first, length] = trimmed(value);
        if (length == 0) return;
        const std::string_view written = value.substr(first, length);
        SourceReference ref;
        ref.offset = offset + first;
        ref.length = length;
        // Only HTML attribute values ask for entity decoding; CSS and script text is resolved as
        // written. A reference that resolves to "" (a fragment or another scheme) is dropped.
        ref.address = resolve_reference(base_, decode ? decode_entities(written) : std::string(written));
        ref.loaded = loaded;
        ref.module = module;
        if (!ref.address.empty()) out_.push_back(std::move(ref));
    }

    // Every candidate of a srcset: comma-separated, each an address and an
    // optional descriptor. An address may itself hold commas except at its end.
    void add_srcset(std::size_t offset, std::string_view value) {
        // Example: "a.png 1x, b,c.png 2x" gives "a.png" and then "b,c.png", skipping each
        // descriptor up to the next comma. Without blanks, "a.png,b.png" is read as one address,
        // because only trailing commas end one.
        std::size_t i = 0;
        while (i < value.size()) {
            while (i < value.size() && (is_blank(value[i]) || value[i] == ',')) ++i;
            const std::size_t start = i;
            while (i < value.size() && !is_blank(value[i])) ++i;
            std::size_t end = i;
            while (end > start && value[end - 1] == ',') --end;  // "a.png," has no descriptor
            if (end > start) add(offset + start, value.substr(start, end - start), true, true);
            // In "a.png, b.png" the trailing comma was cut off, so `end < i` and the next
            // candidate starts at once instead of a descriptor being skipped.
            if (end < i) continue;                                // the comma ended the candidate
            while (i < value.size() && value[i] != ',') ++i;      // skip the descriptor
        }
    }

private:
    std::string base_;
    std::vector<SourceReference>& out_;
};

// ---- style sheets ----------------------------------------------------------

// A backslash escapes the next byte, unless it is the trail byte of a
// two-byte character ("乗" ends in the byte of "\").
std::size_t skip_string(std::string_view css, std::size_t at) {
    // `at` points at the opening quote. A string also ends at a line break, and the return skips
    // that closing byte (quote or newline).
    const char quote = css[at];
    std::size_t i = at + 1;
    while (i < css.size() && css[i] != quote && css[i] != '\n') {
        // A byte of 0x81 or above before the backslash is taken as the lead byte of a two-byte
        // character, so that backslash is a trail byte and escapes nothing.
        const bool escape = css[i] == '\\' && static_cast<unsigned char>(css[i - 1]) < 0x81;
        i += escape ? 2 : 1;
    }
    return std::min(i + 1, css.size());
}

std::size_t skip_blanks(std::string_view text_value, std::size_t i) {
    while (i < text_value.size() && is_blank(text_value[i])) ++i;
    return i;
}

// A quoted string at `at`: adds its inside. Returns the offset after it.
std::size_t add_string(std::string_view css, std::size_t at, std::size_t offset,
                       ReferenceList& list) {
    const std::size_t end = skip_string(css, at);
    // Example: '"a.png"' at 0 gives end 7; css[6] is the quote, so the inside is css[1..6). A
    // string cut off by a newline or the end of the text keeps everything up to there, and add
    // trims a trailing newline.
    const std::size_t inside_end = end > at + 1 && css[end - 1] == css[at] ? end - 1 : end;
    list.add(offset + at + 1, css.substr(at + 1, inside_end - at - 1), true);
    return end;
}

// `depth` counts plain parentheses; each image-set( records its own level, so strings nested
// deeper (as in a function inside it) are not taken as addresses.
void scan_style(std::string_view css, std::size_t offset, ReferenceList& list) {
    // The parenthesis depths of the image-set( ... ) being read: strings
    // directly inside one are addresses.
    int depth = 0;
    std::vector<int> image_set_levels;
    for (std::size_t i = 0; i < css.size();) {
        const char c = css[i];
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            const std::size_t end = css.find("*/", i + 2);
            // An unterminated comment swallows the rest of the sheet.
            i = end == std::string_view::npos ? css.size() : end + 2;
        } else if (c == '"' || c == '\'') {
            // Strings elsewhere (such as content: "url(x)") are skipped whole, so nothing inside
            // them can start a url( match.
            if (!image_set_levels.empty() && image_set_levels.back() == depth)
                i = add_string(css, i, offset, list);
            else
                i = skip_string(css, i);
        } else if (starts_with_at(css, i, "url(") && (i == 0 || !std::isalnum(static_cast<unsigned char>(css[i - 1])) )) {
            std::size_t j = skip_blanks(css, i + 4);
            if (j < css.size() && (css[j] == '"' || css[j] == '\'')) {
                j = add_string(css, j, offset, list);
                // After a quoted url the rest up to ")" is skipped; unquoted, everything up to ")"
                // is the address and add trims its blanks.
                const std::size_t close = css.find(')', j);
                i = close == std::string_view::npos ? css.size() : close + 1;
            } else {
                const std::size_t close = css.find(')', j);
                const std::size_t end = close == std::string_view::npos ? css.size() : close;
                list.add(offset + j, css.substr(j, end - j), true);
                i = std::min(end + 1, css.size());
            }
        } else if (starts_with_at(css, i, "image-set(")) {
            // The "(" of image-set( is consumed with the name, so depth is raised here, and the
            // matching ")" in the else branch pops the level. Example: in image-set("a.png" 1x,
            // url(b.png) 2x), "a.png" sits at the recorded depth 1; url( consumes its own ")", so
            // depth stays 1 until the final ")". The unprefixed name also matches inside
            // "-webkit-image-set(".
            image_set_levels.push_back(++depth);
            i += 10;
        } else if (starts_with_at(css, i, "@import")) {
            const std::size_t j = skip_blanks(css, i + 7);
            // For @import url(x), `j` lands on "u" and the next pass reads the url(.
            i = j < css.size() && (css[j] == '"' || css[j] == '\'') ? add_string(css, j, offset, list)
                                                                    : j;
        } else {
            if (c == '(') ++depth;
            if (c == ')') {
                if (!image_set_levels.empty() && image_set_levels.back() == depth)
                    image_set_levels.pop_back();
                if (depth > 0) --depth;
            }
            ++i;
        }
    }
}

// ---- scripts ---------------------------------------------------------------

bool names_a_file(std::string_view specifier) {
    // Only relative paths ("./", "../", "/") and http(s) addresses count. The "./" forms compare
    // case-sensitively, the schemes case-insensitively, and bare package names are left out.
    return specifier.starts_with("./") || specifier.starts_with("../") ||
           specifier.starts_with("/") || starts_with_at(specifier, 0, "http://") ||
           starts_with_at(specifier, 0, "https://");
}

// The regex is compiled once. The back-references \1, \3 and \5 demand the same closing quote, and
// "$" is excluded from groups 4 and 6 so template literals with interpolation are not taken.
void scan_script(std::string_view script, std::size_t offset, ReferenceList& list) {
    // Group 2: a static import or re-export; 4: import() of a literal alone;
    // 6: the asset of new URL("x", import.meta.url).
    static const boost::regex imports(
        R"((?:\bimport\s*(?:[\w$*{}\s,]+?\s*\bfrom\s*)?|\bexport\s*(?:\*|\{[^}]*\}|\*\s*as\s+[\w$]+)\s*from\s*)(["'])([^"'\r\n]+)\1)"
        R"(|\bimport\s*\(\s*(["'`])([^"'`\r\n$]+)\3\s*\))"
        R"(|\bnew\s+URL\s*\(\s*(["'`])([^"'`\r\n$]+)\5\s*,\s*import\.meta\.url)",
        boost::regex::perl);
    // Boost throws std::runtime_error when a match grows too complex; references added before the
    // throw remain in the list.
    try {
        using Iterator = boost::regex_iterator<std::string_view::const_iterator>;
        for (Iterator match(script.begin(), script.end(), imports), end; match != end; ++match) {
            const bool asset = (*match)[6].matched;
            // Exactly one alternative matches: group 6 for a new URL asset, else group 2 for a
            // static import or export, else group 4 for import().
            const auto& specifier = asset ? (*match)[6] : (*match)[2].matched ? (*match)[2] : (*match)[4];
            // The view points into `script` itself, so offsets and text stay those of the
            // original.
            const std::string_view value(&*specifier.first, static_cast<std::size_t>(specifier.length()));
            if (!names_a_file(value)) continue;
            const auto at = static_cast<std::size_t>(specifier.first - script.begin());
            // An asset named by new URL is fetched as a plain file, not as a module, so only
            // imports carry the module flag.
            list.add(offset + at, value, true, false, !asset);
        }
    } catch (const std::exception&) {
        // Too complex for the engine: the imports found so far stand.
    }
}

// ---- pages -----------------------------------------------------------------

struct Attribute {
    std::string name;  // lower case
    // Offset in the page of the value's first byte (inside any quote); `value` is a view into the
    // page and must not outlive it.
    std::size_t offset = 0;
    std::string_view value;
    bool has_value = false;
};

struct Tag {
    std::string name;  // lower case
    std::vector<Attribute> attributes;
    // Returns the first attribute of that name that has a value; later duplicates are ignored.
    const Attribute* find(std::string_view name_wanted) const {
        for (const auto& a : attributes)
            if (a.name == name_wanted && a.has_value) return &a;
        return nullptr;
    }
    std::string value_of(std::string_view name_wanted) const {
        const Attribute* a = find(name_wanted);
        // Lowered for comparisons such as rel tokens; empty when the attribute is missing.
        return a ? lower_text(a->value) : std::string();
    }
};

// Calls on_tag for every start tag and on_raw for the text of every
// <script> and <style> element (with the tag that opened it).
template <typename OnTag, typename OnRaw>
void scan_tags(std::string_view page, OnTag on_tag, OnRaw on_raw) {
    std::size_t i = 0;
    while ((i = page.find('<', i)) != std::string_view::npos) {
        // Comments are skipped whole; an unterminated one ends the scan.
        if (page.substr(i, 4) == "<!--") {
            const std::size_t end = page.find("-->", i + 4);
            i = end == std::string_view::npos ? page.size() : end + 3;
            continue;
        }
        std::size_t j = i + 1;
        const auto is_name_char = [&](std::size_t k) {
            const char c = page[k];
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_';
        };
        // "<" not followed by a letter, as in end tags, "<!DOCTYPE" or "a < b", is stepped over
        // one byte at a time without producing a tag.
        if (j >= page.size() || !std::isalpha(static_cast<unsigned char>(page[j]))) {
            i = j;
            continue;
        }
        Tag tag;
        while (j < page.size() && is_name_char(j)) tag.name += lower(page[j++]);
        // Attributes up to ">".
        while (j < page.size() && page[j] != '>') {
            if (is_blank(page[j]) || page[j] == '/') {
                ++j;
                continue;
            }
            Attribute attribute;
            // A name ends at a blank, "=", ">" or "/>". Only a stray "=" can leave it empty, and
            // its value is consumed before the attribute is dropped.
            while (j < page.size() && !is_blank(page[j]) && page[j] != '=' && page[j] != '>' &&
                   !(page[j] == '/' && j + 1 < page.size() && page[j + 1] == '>'))
                attribute.name += lower(page[j++]);
            j = skip_blanks(page, j);
            if (j < page.size() && page[j] == '=') {
                j = skip_blanks(page, j + 1);
                attribute.has_value = true;
                if (j < page.size() && (page[j] == '"' || page[j] == '\'')) {
                    const char quote = page[j];
                    // A quoted value runs to the matching quote even across ">"; an unclosed one
                    // runs to the end of the page.
                    const std::size_t end = std::min(page.find(quote, j + 1), page.size());
                    attribute.offset = j + 1;
                    attribute.value = page.substr(j + 1, end - j - 1);
                    j = std::min(end + 1, page.size());
                } else {
                    const std::size_t start = j;
                    while (j < page.size() && !is_blank(page[j]) && page[j] != '>') ++j;
                    attribute.offset = start;
                    attribute.value = page.substr(start, j - start);
                }
            }
            if (!attribute.name.empty()) tag.attributes.push_back(std::move(attribute));
        }
        // `i` moves past ">" before the callbacks, so the raw text of script and style starts
        // right there.
        i = std::min(j + 1, page.size());
        on_tag(tag);
        if (tag.name == "script" || tag.name == "style") {
            // The closing tag is searched case-insensitively ("</SCRIPT" matches "</script"), so
            // markup inside script or style text is never read as tags.
            std::size_t close = i;
            while ((close = page.find('<', close)) != std::string_view::npos &&
                   !starts_with_at(page, close, "</" + tag.name))
                ++close;
            if (close == std::string_view::npos) close = page.size();
            on_raw(tag, i, page.substr(i, close - i));
            // Resuming at the "<" of the end tag lets the next pass skip it as a non-letter tag.
            i = close;
        }
    }
}

bool link_is_loaded(const Tag& tag) {
    // Padding with spaces matches whole tokens. Example: rel="alternate stylesheet" becomes "
    // alternate stylesheet " and matches " stylesheet ", while rel="prefetch" matches nothing and
    // stays unloaded.
    const std::string rel = " " + tag.value_of("rel") + " ";
    for (const char* kind : {" stylesheet ", " icon ", " apple-touch-icon ", " preload ",
                             " modulepreload ", " manifest ", " mask-icon "})
        if (rel.find(kind) != std::string::npos) return true;
    return false;
}

// Every value is entity-decoded. Sources are loaded; href is loaded only for SVG use/image/feImage
// or a link with a fetched rel, so <a href> is a hyperlink; <param value> is never loaded.
void add_tag_references(const Tag& tag, ReferenceList& list) {
    const bool is_link = tag.name == "link";
    for (const Attribute& a : tag.attributes) {
        if (!a.has_value) continue;
        const std::string& n = a.name;
        if (n == "srcset" || n == "data-srcset" || n == "imagesrcset") {
            list.add_srcset(a.offset, a.value);
        } else if (n == "src" || n == "data-src" || n == "poster" || n == "background" ||
                   n == "lowsrc" || (n == "data" && tag.name == "object")) {
            list.add(a.offset, a.value, true, true);
        } else if (n == "href" || n == "xlink:href") {
            // Tag names are lower case, so feImage is compared as "feimage".
            const bool svg_use = tag.name == "use" || tag.name == "image" || tag.name == "feimage";
            list.add(a.offset, a.value, svg_use || (is_link && link_is_loaded(tag)), true);
        } else if (n == "value" && tag.name == "param") {
            list.add(a.offset, a.value, false, true);
        }
    }
}

}  // namespace

std::string resolve_reference(std::string_view base, std::string_view reference) {
    std::string ref;
    // Tabs and line breaks are removed anywhere before trimming, so "a\n.png" becomes "a.png".
    for (char c : reference)
        if (c != '\t' && c != '\n' && c != '\r') ref += c;
    const auto [first, length] = trimmed(ref);
    ref = ref.substr(first, length);
    // A bare fragment points into the same document and names no file.
    if (ref.empty() || ref[0] == '#') return {};

    AddressParts parts;
    if (has_other_scheme(ref)) {
        // An absolute http(s) reference ignores the base and only has its path normalised; any
        // other scheme gives "".
        if (!split_address(ref, parts)) return {};  // data:, javascript:, mailto: ...
        return parts.origin + remove_dot_segments(parts.path) + parts.tail;
    }
    // Without an http(s) base no relative reference can resolve.
    if (!split_address(base, parts)) return {};
    if (ref.starts_with("//")) {
        AddressParts other;
        const std::string scheme = parts.origin.substr(0, parts.origin.find(':'));
        if (!split_address(scheme + ":" + ref, other)) return {};
        return other.origin + remove_dot_segments(other.path) + other.tail;
    }
    if (ref[0] == '?') return parts.origin + parts.path + ref;
    const std::size_t tail = std::min(ref.find_first_of("?#"), ref.size());
    const std::string ref_path = ref.substr(0, tail);
    std::string path;
    if (ref_path.starts_with("/"))
        path = ref_path;
    else
        path = parts.path.substr(0, parts.path.rfind('/') + 1) + ref_path;
    return parts.origin + remove_dot_segments(path) + ref.substr(tail);
}

std::vector<SourceReference> style_references(std::string_view sheet, std::string_view sheet_url) {
    std::vector<SourceReference> out;
    ReferenceList list(sheet_url, out);
    // Offset 0 makes every reference's offset an offset into the sheet itself.
    scan_style(sheet, 0, list);
    return out;
}

std::vector<SourceReference> script_references(std::string_view script,
                                               std::string_view script_url) {
    std::vector<SourceReference> out;
    ReferenceList list(script_url, out);
    scan_script(script, 0, list);
    return out;
}

// Two passes are needed, because the base must be known before any reference resolves, even when
// <base> comes after some of them.
std::vector<SourceReference> page_references(std::string_view page, std::string_view page_url) {
    // The document's base: the first <base href>, resolved against the page.
    std::string base(page_url);
    std::optional<SourceReference> base_reference;
    scan_tags(
        page,
        [&](const Tag& tag) {
            // Only the first <base> whose href resolves sets the base; one whose href yields
            // nothing leaves later ones eligible.
            if (tag.name != "base" || base_reference) return;
            const Attribute* href = tag.find("href");
            if (!href) return;
            std::vector<SourceReference> found;
            // The base's own href resolves against the page address and is listed as not loaded.
            ReferenceList(page_url, found).add(href->offset, href->value, false, true);
            if (found.empty()) return;
            base_reference = found.front();
            base_reference->base = true;
            base = base_reference->address;
        },
        [](const Tag&, std::size_t, std::string_view) {});

    std::vector<SourceReference> out;
    if (base_reference) out.push_back(*base_reference);
    ReferenceList list(base, out);
    scan_tags(
        page,
        [&](const Tag& tag) {
            // The base was listed in the first pass, so skipping it here keeps it from appearing
            // twice.
            if (tag.name == "base") return;
            add_tag_references(tag, list);
            // The style attribute's offset is passed so its url() offsets are page offsets.
            if (const Attribute* style = tag.find("style")) scan_style(style->value, style->offset, list);
        },
        [&](const Tag& tag, std::size_t offset, std::string_view raw) {
            if (tag.name == "style") scan_style(raw, offset, list);
            else if (!tag.find("src")) scan_script(raw, offset, list);
        });
    // Within a tag, style-attribute references are added after its other attributes, and the base
    // comes first; sorting by offset puts them back in text order.
    std::sort(out.begin(), out.end(),
              [](const SourceReference& a, const SourceReference& b) { return a.offset < b.offset; });
    return out;
}

}  // namespace quorvane::collect
