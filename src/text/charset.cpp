/*
 * Works out which charset a page, style sheet or script is in, and moves text between that charset
 * and the program's own text form. Labels are matched against kLabels to get a canonical name, and
 * kIconvNames turns that name into the one given to iconv. A page's charset is sought in its
 * byte-order mark, then its Content-Type, then a <meta> tag in the first 1024 bytes, then a longer
 * scan of the head, and last kDefaultCharset. Style sheets and scripts fall back on the page's
 * charset. document_text turns a body into internal text, text_in_charset turns UTF-8 back into a
 * charset's bytes, and character_length steps over whole characters of the multi-byte charsets.
 */
#include "text/charset.h"

#include <utility>

#include "text/gbk_text.h"
#include "text/iconv_converter.h"

namespace quorvane::text {
namespace {

// One row of kLabels: a lower-case label and the canonical name it stands for. Several labels
// share one name.
struct Label {
    std::string_view label, name;
};

// The browsers' label table: every label a page may write, and the
// encoding it names. Labels of encodings we do not convert (the
// "replacement" ones, x-user-defined) are left out, so they read as unknown.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
};

// The iconv name where it differs from the canonical one: the browsers'
// Big5, Shift_JIS and EUC-KR are the wider Microsoft and HKSCS forms.
constexpr std::pair<std::string_view, std::string_view> kIconvNames[] = {
    {"Big5", "BIG5-HKSCS"},     {"Shift_JIS", "CP932"},         {"EUC-KR", "CP949"},
    {"windows-874", "CP874"},   {"ISO-8859-8-I", "ISO-8859-8"}, {"x-mac-cyrillic", "MAC-CYRILLIC"},
    {"macintosh", "MACINTOSH"},
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool is_utf16(std::string_view charset) { return charset == "UTF-16LE" || charset == "UTF-16BE"; }

// Guards against pos past the end, where substr would throw. pos equal to the size gives an empty
// text.
bool starts_with_ignore_case_at(std::string_view text, std::size_t pos, std::string_view what) {
    return pos <= text.size() && starts_with_ignore_case(text.substr(pos), what);
}

// "charset" then "=" then a value, quoted or up to white space or ";": the
// way a browser reads a Content-Type in a <meta> content attribute.
std::string charset_in_content(std::string_view content) {
    // Finds "charset", skips blanks and needs "=" next; otherwise the search goes on after it, so
    // "charsetx=a; charset=b" yields b.
    std::size_t pos = 0;
    for (;;) {
        pos = find_ignore_case(content, "charset", pos);
        if (pos == npos) return {};
        pos += 7;
        while (pos < content.size() && is_space(content[pos])) ++pos;
        if (pos < content.size() && content[pos] == '=') break;
    }
    ++pos;
    while (pos < content.size() && is_space(content[pos])) ++pos;
    if (pos >= content.size()) return {};
    const char quote = content[pos];
    // A quoted value needs its closing quote, or no charset is read: charset='utf-8 with no
    // closing quote gives empty.
    if (quote == '"' || quote == '\'') {
        const std::size_t end = content.find(quote, pos + 1);
        if (end == npos) return {};
        return std::string(content.substr(pos + 1, end - pos - 1));
    }
    // An unquoted value stops at a blank or ";": "text/html; charset=utf-8; x" gives utf-8.
    std::size_t end = pos;
    while (end < content.size() && !is_space(content[end]) && content[end] != ';') ++end;
    return std::string(content.substr(pos, end - pos));
}

// One attribute of a tag, as a browser's pre-scan reads it; `pos` moves past
// it. False when the tag ends (">") or the bytes run out.
bool next_attribute(std::string_view bytes, std::size_t& pos, std::string& name,
                    std::string& value) {
    name.clear();
    value.clear();
    while (pos < bytes.size() && (is_space(bytes[pos]) || bytes[pos] == '/')) ++pos;
    // Blanks and "/" are skipped first, so "<meta/charset=x>" still reads the charset attribute.
    if (pos >= bytes.size() || bytes[pos] == '>') return false;
    // The name runs to "=", white space, "/" or ">".
    for (bool first = true; pos < bytes.size(); ++pos, first = false) {
        const char c = bytes[pos];
        // A "=" as the first character belongs to the name, so "==x" gives the name "=" with the
        // value x.
        if (c == '=' && !first) break;
        if (is_space(c) || c == '/' || c == '>') break;
        name += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    while (pos < bytes.size() && is_space(bytes[pos])) ++pos;
    // A name without "=" is an attribute with an empty value.
    if (pos >= bytes.size() || bytes[pos] != '=') return true;  // no value
    ++pos;
    while (pos < bytes.size() && is_space(bytes[pos])) ++pos;
    if (pos >= bytes.size()) return true;
    if (bytes[pos] == '"' || bytes[pos] == '\'') {
        const char quote = bytes[pos++];
        const std::size_t end = bytes.find(quote, pos);
        // An unclosed quote runs to the end of the bytes, which ends both the tag and the scan.
        if (end == npos) {
            pos = bytes.size();
            return false;
        }
        value = std::string(bytes.substr(pos, end - pos));
        pos = end + 1;
        return true;
    }
    while (pos < bytes.size() && !is_space(bytes[pos]) && bytes[pos] != '>') value += bytes[pos++];
    return true;
}

// The charset a <meta> tag declares (its attributes start at `pos`), or empty.
std::string meta_declaration(std::string_view bytes, std::size_t& pos) {
    bool got_pragma = false;
    bool need_pragma = false;
    bool decided = false;
    std::string charset, name, value;
    bool seen_http_equiv = false, seen_content = false, seen_charset = false;
    while (next_attribute(bytes, pos, name, value)) {
        // Only the first of each attribute counts; later repeats are read and ignored.
        if (name == "http-equiv" && !seen_http_equiv) {
            seen_http_equiv = true;
            if (equals_ignore_case(trim(value), "content-type")) got_pragma = true;
        } else if (name == "content" && !seen_content) {
            seen_content = true;
            if (!decided) {
                const std::string found = charset_in_content(value);
                if (!found.empty()) {
                    charset = charset_from_label(found);
                    need_pragma = true;
                    decided = true;
                }
            }
        } else if (name == "charset" && !seen_charset) {
            seen_charset = true;
            // A charset attribute overrides a charset taken from an earlier content attribute, and
            // stops any later content attribute from being read. An unknown label leaves charset
            // empty, so the tag declares nothing.
            charset = charset_from_label(value);
            need_pragma = false;
            decided = true;
        }
    }
    if (!decided || charset.empty()) return {};
    // content="text/html; charset=x" without http-equiv="Content-Type" declares nothing.
    if (need_pragma && !got_pragma) return {};
    // A UTF-16 label found by reading the tag byte by byte as ASCII is taken as UTF-8, because
    // UTF-16 text would not have let the tag be read that way.
    return is_utf16(charset) ? std::string("UTF-8") : charset;
}

// Steps over the attributes of any other tag, so a ">" inside a quoted
// value does not end it.
void skip_tag(std::string_view bytes, std::size_t& pos) {
    // Leaves pos on the ">" or at the end; callers step past it.
    std::string name, value;
    while (next_attribute(bytes, pos, name, value)) {
    }
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name that iconv knows as it is passes through unchanged.
std::string_view iconv_name(std::string_view charset) {
    for (const auto& [name, iconv] : kIconvNames)
        if (name == charset) return iconv;
    return charset;
}

// The name of the tag whose "<" is at `pos` (lower case); `pos` moves past it.
std::string tag_name_at(std::string_view bytes, std::size_t& pos) {
    // The character at pos, which is the "<" or the "/" of an end tag, is skipped before the name
    // is read.
    std::string name;
    for (++pos;
         pos < bytes.size() && !is_space(bytes[pos]) && bytes[pos] != '/' && bytes[pos] != '>';
         ++pos)
        name += static_cast<char>((bytes[pos] >= 'A' && bytes[pos] <= 'Z') ? bytes[pos] - 'A' + 'a'
                                                                           : bytes[pos]);
    return name;
}

// Elements whose text is no markup: a "<meta" inside one is text.
bool has_raw_text(std::string_view name) {
    for (std::string_view raw : {"script", "style", "title", "textarea", "noscript", "xmp",
                                 "iframe", "noembed", "noframes"})
        if (name == raw) return true;
    return false;
}

// Tags that leave the document in its head (as the browser's late check
// counts them: end tags of the others end the head too).
bool may_stand_in_head(std::string_view name, bool end_tag) {
    for (std::string_view kept :
         {"script", "noscript", "style", "link", "meta", "object", "title", "base"})
        if (name == kept) return true;
    // The start tags of html and head keep the head open; their end tags close it.
    return !end_tag && (name == "html" || name == "head");
}

}  // namespace

// Trims blanks and lowers ASCII letters before the lookup: " UTF8 " gives "UTF-8". An unknown
// label gives an empty string.
std::string charset_from_label(std::string_view label) {
    const std::string lower = to_lower_ascii(trim(label));
    for (const auto& entry : kLabels)
        if (entry.label == lower) return std::string(entry.name);
    return {};
}

std::string charset_from_bom(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return "UTF-8";
    if (bytes.starts_with("\xFF\xFE")) return "UTF-16LE";
    if (bytes.starts_with("\xFE\xFF")) return "UTF-16BE";
    return {};
}

std::string charset_from_content_type(std::string_view content_type) {
    // type/subtype, then ";"-separated parameters; the first charset counts.
    std::size_t pos = content_type.find(';');
    while (pos != npos) {
        ++pos;
        std::size_t end = content_type.find(';', pos);
        std::string_view parameter = trim(content_type.substr(pos, end == npos ? npos : end - pos));
        const std::size_t equals = parameter.find('=');
        // The first parameter named charset decides, even when its label is unknown and so gives
        // empty: text/html; q=1; Charset="UTF8" gives UTF-8.
        if (equals != npos && equals_ignore_case(trim(parameter.substr(0, equals)), "charset")) {
            std::string_view value = trim(parameter.substr(equals + 1));
            // Only double quotes are stripped; a single-quoted value keeps its quotes and matches
            // no label.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return charset_from_label(value);
        }
        pos = end;
    }
    return {};
}

std::string charset_from_meta(std::string_view bytes) {
    // Only the first 1024 bytes are looked at; a tag cut off there is read as far as it goes.
    bytes = bytes.substr(0, 1024);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.substr(pos).starts_with("<!--")) {
            // "<!-->" closes at once: the "--" of the opening may be the closing.
            const std::size_t end = bytes.find("-->", pos + 2);
            if (end == npos) return {};
            pos = end + 3;
        } else if (starts_with_ignore_case_at(bytes, pos, "<meta") && pos + 5 < bytes.size() &&
                   (is_space(bytes[pos + 5]) || bytes[pos + 5] == '/')) {
            // Skips "<meta" and the blank or "/" after it. A meta that declares nothing lets the
            // scan go on.
            pos += 6;
            const std::string charset = meta_declaration(bytes, pos);
            if (!charset.empty()) return charset;
        } else if (bytes[pos] == '<' && pos + 1 < bytes.size() &&
                   (is_letter(bytes[pos + 1]) || (bytes[pos + 1] == '/' && pos + 2 < bytes.size() &&
                                                  is_letter(bytes[pos + 2])))) {
            // Another tag: its name, then its attributes.
            while (pos < bytes.size() && !is_space(bytes[pos]) && bytes[pos] != '>') ++pos;
            // Reading the attributes keeps a ">" inside a quoted value from ending the tag.
            skip_tag(bytes, pos);
            // Steps past the ">". At the end this goes one past the size, which still ends the
            // loop.
            ++pos;
        } else if (bytes[pos] == '<' && pos + 1 < bytes.size() &&
                   (bytes[pos + 1] == '!' || bytes[pos + 1] == '/' || bytes[pos + 1] == '?')) {
            // "<!", "</" or "<?" not followed by a letter runs to the next ">"; with no ">" the
            // scan gives up.
            const std::size_t end = bytes.find('>', pos);
            if (end == npos) return {};
            pos = end + 1;
        } else {
            ++pos;
        }
    }
    return {};
}

std::string charset_from_head(std::string_view bytes) {
    // Past this offset the scan goes on only while the head is still open.
    constexpr std::size_t kUnconditional = 1024;
    bool in_head = true;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        pos = bytes.find('<', pos);
        // Once a tag has closed the head, a "<" at or beyond 1024 bytes ends the search. While the
        // head stays open there is no limit.
        if (pos == npos || (!in_head && pos >= kUnconditional)) return {};
        if (bytes.substr(pos).starts_with("<!--")) {
            const std::size_t end = bytes.find("-->", pos + 2);
            if (end == npos) return {};
            pos = end + 3;
            continue;
        }
        const bool end_tag = pos + 1 < bytes.size() && bytes[pos + 1] == '/';
        const std::size_t name_at = end_tag ? pos + 1 : pos;
        // A "<", or a "</", that is not followed by a letter starts no tag.
        if (name_at + 1 >= bytes.size() || !is_letter(bytes[name_at + 1])) {
            if (pos + 1 < bytes.size() &&
                (bytes[pos + 1] == '!' || bytes[pos + 1] == '?' || end_tag)) {
                const std::size_t end = bytes.find('>', pos);  // a bogus comment or doctype
                if (end == npos) return {};
                pos = end + 1;
            } else {
                ++pos;
            }
            continue;
        }
        pos = name_at;
        // pos ends on the first blank, "/" or ">" after the name.
        const std::string name = tag_name_at(bytes, pos);
        // A meta that declares a charset decides at once; an end tag named meta is skipped like
        // any other tag.
        if (!end_tag && name == "meta") {
            const std::string charset = meta_declaration(bytes, pos);
            if (!charset.empty()) return charset;
        } else {
            skip_tag(bytes, pos);
        }
        ++pos;  // the ">"
        // Any start tag outside may_stand_in_head, such as body or div, closes the head, as does
        // any end tag not in its list.
        if (!may_stand_in_head(name, end_tag)) in_head = false;
        if (!end_tag && has_raw_text(name)) {
            // Its text runs to its own end tag.
            std::size_t close = pos;
            // The end tag must be followed by a blank, "/", ">" or the end of the bytes. Inside a
            // script, "</scripts" does not close it, and the search moves on by one byte.
            while ((close = find_ignore_case(bytes, "</" + name, close)) != npos) {
                const std::size_t after = close + 2 + name.size();
                if (after >= bytes.size() || is_space(bytes[after]) || bytes[after] == '/' ||
                    bytes[after] == '>')
                    break;
                ++close;
            }
            if (close == npos) return {};
            // The scan resumes at the end tag, which the loop then reads as an ordinary tag.
            pos = close;
        }
    }
    return {};
}

std::string charset_from_css(std::string_view bytes) {
    constexpr std::string_view kOpening = "@charset \"";
    // Only the exact lower-case opening at the very first byte counts. The label must end at a
    // quote followed by ";" within the first kDeclarationBytes bytes.
    bytes = bytes.substr(0, kDeclarationBytes);
    if (!bytes.starts_with(kOpening)) return {};
    const std::size_t end = bytes.find("\";", kOpening.size());
    if (end == npos) return {};
    const std::string charset =
        charset_from_label(bytes.substr(kOpening.size(), end - kOpening.size()));
    // A UTF-16 label read from ASCII bytes is taken as UTF-8, as for meta tags.
    return is_utf16(charset) ? std::string("UTF-8") : charset;
}

std::string page_charset(std::string_view body, std::string_view content_type) {
    // All three candidates are computed before the first non-empty one is taken, so the meta scan
    // runs even when a byte-order mark decides.
    for (std::string found :
         {charset_from_bom(body), charset_from_content_type(content_type), charset_from_meta(body)})
        if (!found.empty()) return found;
    // The longer head scan is tried only when none of the three above finds anything.
    if (std::string late = charset_from_head(body); !late.empty()) return late;
    return std::string(kDefaultCharset);
}

std::string style_sheet_charset(std::string_view body, std::string_view content_type,
                                std::string_view page) {
    // A style sheet's own declarations come first; its page's charset is the last resort.
    for (std::string found :
         {charset_from_bom(body), charset_from_content_type(content_type), charset_from_css(body)})
        if (!found.empty()) return found;
    return std::string(page);
}

std::string script_charset(std::string_view body, std::string_view content_type,
                           std::string_view page) {
    // A script has no declaration inside its text to read, so after these two it takes the page's
    // charset.
    for (std::string found : {charset_from_bom(body), charset_from_content_type(content_type)})
        if (!found.empty()) return found;
    return std::string(page);
}

// Besides GBK and gb18030, any name missing from kLabels, the empty one included, counts as
// internal, so its bytes are used as they are.
bool is_internal_charset(std::string_view charset) {
    if (charset == "GBK" || charset == "gb18030") return true;
    for (const auto& entry : kLabels)
        if (entry.name == charset) return false;
    return true;
}

std::string document_text(std::string_view body, std::string_view charset) {
    if (is_internal_charset(charset)) return std::string(up_to_zero(body));
    // The byte-order mark of the document's own charset is no text.
    if (charset_from_bom(body) == charset) body.remove_prefix(charset == "UTF-8" ? 3 : 2);
    if (charset == "UTF-8") return std::string(up_to_zero(from_utf8(body)));
    // Every other charset is converted by iconv into GB18030, under its iconv name.
    return std::string(up_to_zero(detail::converter("GB18030", iconv_name(charset)).convert(body)));
}

CharacterSteps character_steps(std::string_view charset) {
    // Shift_JIS has its own lead-byte rule. Big5 and EUC-KR use the same rule as the internal
    // charsets, and every other charset steps one byte at a time.
    if (charset == "Shift_JIS") return CharacterSteps::shift_jis;
    if (is_internal_charset(charset) || charset == "Big5" || charset == "EUC-KR")
        return CharacterSteps::gbk;
    return CharacterSteps::bytes;
}

std::size_t character_length(std::string_view text, std::size_t pos, CharacterSteps steps) {
    // Precondition: pos < text.size(). An ASCII byte is always one character.
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80 || steps == CharacterSteps::bytes) return 1;
    if (steps == CharacterSteps::gbk) return char_length(text, pos);
    // A Shift_JIS lead in 0x81–0x9F or 0xE0–0xFC, with a trail in 0x40–0x7E or 0x80–0xFC, makes
    // two bytes. Lead 0x82 with trail 0xA0 gives 2; lead 0xA1 gives 1; a lead as the last byte
    // gives 1.
    if (((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) &&
        pos + 1 < text.size()) {
        const auto trail = static_cast<unsigned char>(text[pos + 1]);
        if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) return 2;
    }
    return 1;
}

std::string text_in_charset(std::string_view utf8, std::string_view charset) {
    if (charset == "UTF-8") return std::string(utf8);
    if (is_internal_charset(charset)) return from_utf8(utf8);
    // convert_exact yields nothing when some character has no form in the charset. The whole text
    // is then kept as UTF-8, with ASCII bytes left alone and every byte from 0x80 up
    // percent-encoded.
    if (auto own = detail::converter(iconv_name(charset), "UTF-8").convert_exact(utf8)) return *own;
    return percent_encoded(utf8, [](unsigned char byte) { return byte >= 0x80; });
}

std::string link_from_utf8(std::string_view utf8) { return from_utf8(utf8); }

// The first declaration found decides, checked in this order: byte-order mark, meta, head scan,
// @charset. A UTF-16 meta declaration reads as UTF-8 and counts; a UTF-16 byte-order mark does
// not.
bool declares_utf8(std::string_view bytes) {
    std::string declared = charset_from_bom(bytes);
    if (declared.empty()) declared = charset_from_meta(bytes);
    if (declared.empty()) declared = charset_from_head(bytes);
    if (declared.empty()) declared = charset_from_css(bytes);
    return declared == "UTF-8";
}

// True for a UTF-8 mark, or for text with at least one non-ASCII character in which every sequence
// is well-formed UTF-8. Pure ASCII gives false.
bool reads_as_utf8(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return true;
    bool non_ascii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        non_ascii = true;
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        // Leads C0, C1, F5 and above, and stray continuation bytes, fail at once in the else
        // branch below.
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // Narrower second-byte ranges reject overlong forms after E0 and F0, surrogates after
            // ED, and codes past U+10FFFF after F4: E0 80 80 fails, while C3 A9 passes.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the bytes fails.
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi) return false;
        }
        i += length;
    }
    return non_ascii;
}

}  // namespace quorvane::text
