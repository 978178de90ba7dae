// The CSS tokenizer's rules, as far as finding references needs them.
#include "scan/style_scan.h"

#include "text/charset.h"

namespace quorvane::scan {
namespace {

// Form feed counts as a line break here, so a quoted string cut by one is a bad string, and a
// backslash before one continues the line.
bool is_newline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool is_space(char c) { return c == ' ' || c == '\t' || is_newline(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Returns -1 for any character that is not a hex digit; escape() relies on that -1 to tell a hex
// escape from one that stands for its own character.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a style sheet once from the start, token by token, and appends each reference it meets to
// the caller's vector. The token state lives in run()'s locals, while the members hold only the
// text, its charset and the output.
class StyleScanner {
  public:
    StyleScanner(std::string_view css, std::string_view charset, std::vector<Found>& out)
        : css_(css), charset_(charset), out_(out) {}

    void run() {
        // The depths of the image-set( functions being read: strings directly
        // inside one are addresses.
        int depth = 0;
        // A stack of the depths at which image-set( functions opened. A string counts only when
        // the top equals the current depth: in image-set(type("image/avif") 1x) the string sits at
        // depth 2 while the top is 1, so it is skipped.
        std::vector<int> image_sets;
        bool import_string = false;  // the next token follows "@import"
        std::size_t i = 0;
        while (i < css_.size()) {
            const char c = css_[i];
            if (c == '/' && at(i + 1) == '*') {
                const std::size_t end = css_.find("*/", i + 2);
                i = end == std::string_view::npos ? css_.size() : end + 2;
                continue;
            }
            if (is_space(c)) {
                ++i;
                continue;
            }
            const bool after_import = import_string;
            import_string = false;
            if (c == '"' || c == '\'') {
                DecodedText value(i + 1);
                // A string that a line break cut short is dropped, even where it would be an
                // address.
                const bool whole = string_token(i, value);
                if (whole && (after_import || (!image_sets.empty() && image_sets.back() == depth)))
                    add(value);
            } else if (c == '@' && starts_ident(i + 1)) {
                // The at-keyword's name is read with escapes decoded and in lower case, so
                // "@IMPORT" sets the flag too.
                ++i;
                import_string = ident(i) == "import";
            } else if (c == '#' && (ident_char(i + 1) || valid_escape(i + 1))) {
                // The hash token's name is consumed whole, so in "#url(x)" the word url is never
                // read as a function name.
                ++i;
                ident(i);
            } else if (starts_number(i)) {
                // The number takes its unit or "%" with it, so in "2url(x)" the word url is a unit
                // and no url function.
                number(i);
            } else if (starts_ident(i)) {
                // The identifier is read whole, so "myurl(" yields the name myurl, which is no url
                // function.
                const std::string name = ident(i);
                // An identifier that opens no function needs nothing more; i already stands past
                // it.
                if (at(i) != '(') continue;
                ++i;
                // An unquoted url( is a single token that ends at its own ")", so it opens no
                // depth level.
                if (name == "url" && !quoted_argument(i)) {
                    url_token(i);
                    continue;
                }
                // Every other function, url("x") included, opens a level that the matching ")"
                // closes below.
                ++depth;
                if (name == "image-set" || name == "-webkit-image-set") image_sets.push_back(depth);
                if (name == "url") {  // url( "x" ): the string is the address
                    while (is_space(at(i))) ++i;
                    DecodedText value(i + 1);
                    if (string_token(i, value)) add(value);
                }
            } else if (c == '(') {
                ++depth;
                ++i;
            } else if (c == ')') {
                // The ")" that closes the level an image-set( opened also ends that image-set.
                // Depth never drops below zero, so a stray ")" changes nothing.
                if (!image_sets.empty() && image_sets.back() == depth) image_sets.pop_back();
                if (depth > 0) --depth;
                ++i;
            } else {
                // Anything else is passed over one character at a time, measured by the Stepper
                // built from the charset, rather than one byte at a time.
                i += step(i);
            }
        }
    }

  private:
    // Past the end this reads as '\0', which matches none of the tests, so look-ahead needs no
    // bounds checks.
    char at(std::size_t i) const { return i < css_.size() ? css_[i] : '\0'; }
    std::size_t step(std::size_t i) const { return step_(css_, i); }
    // A backslash starts an escape unless a line break follows it. A backslash as the very last
    // byte still counts as valid.
    bool valid_escape(std::size_t i) const {
        return i < css_.size() && css_[i] == '\\' &&
               !(i + 1 < css_.size() && is_newline(css_[i + 1]));
    }
    // Bytes 0x80 and above count as name characters, so a multi-byte character stays inside the
    // name.
    bool ident_char(std::size_t i) const {
        if (i >= css_.size()) return false;
        const char c = css_[i];
        return is_letter(c) || is_digit(c) || c == '_' || c == '-' ||
               static_cast<unsigned char>(c) >= 0x80;
    }
    bool ident_start(std::size_t i) const {
        if (i >= css_.size()) return false;
        const char c = css_[i];
        return is_letter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80 || valid_escape(i);
    }
    bool starts_ident(std::size_t i) const {
        // A name may start with "-" only when a name-start character, an escape or a second "-"
        // follows, as in "-webkit-image-set" or "--x".
        if (at(i) == '-') return ident_start(i + 1) || at(i + 1) == '-';
        return ident_start(i);
    }
    // An optional sign followed by a digit, or by a dot and a digit: "+.5" starts a number, while
    // "-." and ".x" do not.
    bool starts_number(std::size_t i) const {
        if (at(i) == '+' || at(i) == '-') ++i;
        return is_digit(at(i)) || (at(i) == '.' && is_digit(at(i + 1)));
    }
    // After "url(": blanks then a quote make it a function of a string.
    bool quoted_argument(std::size_t i) const {
        while (is_space(at(i))) ++i;
        return at(i) == '"' || at(i) == '\'';
    }

    // The escape at `i` ("\" and what it stands for) appended to `value`;
    // returns the offset after it.
    std::size_t escape(std::size_t i, DecodedText* value) const {
        std::size_t j = i + 1;
        // A backslash as the last byte becomes U+FFFD in the sheet's charset, standing for that
        // single byte.
        if (j >= css_.size()) {
            if (value) value->replace(text::text_in_charset(utf8_of(0xFFFD), charset_), 1);
            return j;
        }
        if (hex_value(css_[j]) < 0) {
            const std::size_t length = step(j);
            if (value) value->replace(css_.substr(j, length), length + 1);
            return j + length;
        }
        // Up to six hex digits are read, then one blank is taken as part of the escape (CR LF
        // counts as one). For "\41 b", code is 0x41 and j - i = 4, so "A" stands for "\41 ".
        char32_t code = 0;
        for (int digits = 0; digits < 6 && j < css_.size() && hex_value(css_[j]) >= 0;
             ++digits, ++j)
            code = code * 16 + static_cast<char32_t>(hex_value(css_[j]));
        if (j < css_.size() && is_space(css_[j])) j += css_[j] == '\r' && at(j + 1) == '\n' ? 2 : 1;
        // Zero, surrogates and codes past U+10FFFF all become U+FFFD.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        if (value) {
            const std::string utf8 = utf8_of(code);
            // ASCII goes in unchanged. Other code points go through text_in_charset, which gives
            // the charset's bytes, or percent-encoded UTF-8 where the charset has no form for the
            // character.
            value->replace(code < 0x80 ? utf8 : text::text_in_charset(utf8, charset_), j - i);
        }
        return j;
    }

    // An identifier at `i`, escapes decoded, ASCII letters in lower case.
    std::string ident(std::size_t& i) const {
        DecodedText name;
        while (i < css_.size()) {
            if (ident_char(i)) {
                const std::size_t length = step(i);
                name.copy(css_.substr(i, length));
                i += length;
            } else if (valid_escape(i)) {
                i = escape(i, &name);
            } else {
                break;
            }
        }
        // Only ASCII letters are lowered, after escapes are decoded, so "\55RL" reads as url while
        // other bytes stay as they are.
        for (char& c : name.text) c = lower(c);
        return name.text;
    }

    // Consumes the sign, digits, fraction and exponent, then a unit name or "%". The exponent
    // needs a digit after "e" or after its sign, so in "1em" the e starts the unit em.
    void number(std::size_t& i) const {
        if (at(i) == '+' || at(i) == '-') ++i;
        while (is_digit(at(i))) ++i;
        if (at(i) == '.' && is_digit(at(i + 1)))
            for (++i; is_digit(at(i));) ++i;
        if ((at(i) == 'e' || at(i) == 'E') &&
            (is_digit(at(i + 1)) ||
             ((at(i + 1) == '+' || at(i + 1) == '-') && is_digit(at(i + 2)))))
            for (i += 2; is_digit(at(i));) ++i;
        if (starts_ident(i))
            ident(i);
        else if (at(i) == '%')
            ++i;
    }

    // The string at `i` (its quote) read into `value`; `i` moves past it.
    // False for a string a line break cut short.
    bool string_token(std::size_t& i, DecodedText& value) const {
        // css_[i] is the opening quote; a quote of the other kind inside the string is ordinary
        // text.
        const char quote = css_[i];
        for (++i; i < css_.size();) {
            const char c = css_[i];
            if (c == quote) {
                ++i;
                return true;
            }
            // A raw line break makes a bad string. i stays on the break, so run() reads it next as
            // a blank.
            if (is_newline(c)) return false;
            if (c == '\\') {
                if (i + 1 >= css_.size()) {
                    // A backslash at the very end adds nothing but still stands for its byte.
                    value.replace("", 1);
                    ++i;
                } else if (is_newline(css_[i + 1])) {  // a line continued
                    // A backslash followed by a line break is dropped; with CR LF it covers three
                    // bytes.
                    const std::size_t length = css_[i + 1] == '\r' && at(i + 2) == '\n' ? 3 : 2;
                    value.replace("", length);
                    i += length;
                } else {
                    i = escape(i, &value);
                }
                continue;
            }
            const std::size_t length = step(i);
            value.copy(css_.substr(i, length));
            i += length;
        }
        // The end of the text closes an unfinished string, which still counts as whole.
        return true;
    }

    // An unquoted url( token whose value starts at `i`; `i` moves past its ")".
    void url_token(std::size_t& i) {
        while (is_space(at(i))) ++i;
        DecodedText value(i);
        while (i < css_.size()) {
            const char c = css_[i];
            const auto code = static_cast<unsigned char>(c);
            if (c == ')') {
                ++i;
                add(value);
                return;
            }
            // Blanks may only trail the address: "url( a.png )" is whole, while "url(a b)" is a
            // bad url.
            if (is_space(c)) {
                while (is_space(at(i))) ++i;
                if (i >= css_.size() || css_[i] == ')') {
                    i = std::min(i + 1, css_.size());
                    add(value);
                    return;
                }
                break;
            }
            // A quote, "(", DEL or a control character makes the url bad.
            if (c == '"' || c == '\'' || c == '(' || code == 0x7F ||
                (code < 0x20 && c != '\t' && !is_newline(c)))
                break;
            if (c == '\\') {
                // A backslash followed by a line break makes the url bad too.
                if (!valid_escape(i)) break;
                i = escape(i, &value);
                continue;
            }
            const std::size_t length = step(i);
            value.copy(css_.substr(i, length));
            i += length;
        }
        if (i >= css_.size()) {
            add(value);  // cut short by the end of the text: still an address
            return;
        }
        // A bad url: what is left of it up to ")" names nothing.
        while (i < css_.size() && css_[i] != ')')
            i = valid_escape(i) ? escape(i, nullptr) : i + step(i);
        // Steps past the ")", or stays at the end of the text if there is none.
        i = std::min(i + 1, css_.size());
    }

    void add(const DecodedText& value) {
        // Only values that found_in turns into a reference reach out_; the range 0 to size passes
        // the whole decoded value.
        if (auto found = found_in(value, 0, value.text.size())) out_.push_back(std::move(*found));
    }

    std::string_view css_;
    std::string_view charset_;
    // Built from charset_, which is declared above it and so is set first. Moving step_ above
    // charset_ would hand the Stepper a view that is not yet set.
    Stepper step_{charset_};
    // The caller's vector; the scanner only appends to it.
    std::vector<Found>& out_;
};

}  // namespace

// One pass with a fresh scanner; references come out in the order they stand in the text.
std::vector<Found> style_found(std::string_view css, std::string_view charset) {
    std::vector<Found> out;
    StyleScanner(css, charset, out).run();
    return out;
}

}  // namespace quorvane::scan
