// A JavaScript tokenizer as far as finding imports needs it, and the
// import forms read from its tokens by a small state machine.
#include "scan/script_scan.h"

#include <algorithm>
#include <array>
#include <string>

#include "text/charset.h"

namespace quorvane::scan {
namespace {

bool is_line_break(char c) { return c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// "\" is taken so that an escaped identifier stays one token, and any byte from 0x80 up so that
// non-ASCII letters do too.
bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' ||
           c == '$' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

enum class Kind { identifier, string, template_literal, number, regex, punctuator };

struct Token {
    Kind kind = Kind::punctuator;
    std::size_t begin = 0, end = 0;  // an identifier or punctuator itself; a literal's inside
    bool simple = true;              // a template literal without ${...}
};

bool names_a_file(std::string_view specifier) {
    const auto starts = [&](std::string_view prefix) {
        if (specifier.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char c = specifier[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i])
                return false;
        }
        return true;
    };
    return starts("./") || starts("../") || starts("/") || starts("http://") || starts("https://");
}

// The import forms, read from the significant tokens one at a time.
class ImportReader {
  public:
    ImportReader(std::string_view script, std::vector<Found>& out) : script_(script), out_(out) {}

    // Every form sees each token; previous_dot_ and previous_word_ change only after all of them,
    // so each form reads them as the token before this one.
    void take(const Token& token) {
        import_form(token);
        asset_form(token);
        dependency_list_form(token);
        preload_helper_form(token);
        previous_dot_ = is(token, ".");
        previous_word_ = token.kind == Kind::identifier ? text(token) : std::string_view();
    }

    // After the whole script: the dependency lists' names, resolved as the
    // file's preload helper (if it has one) resolves them.
    void finish() {
        // The helper may stand after the list in the text, so the names wait as tokens until the
        // whole script is read. Example: with `return"/static/"+e`, "assets/a.js" gives
        // "/static/assets/a.js"; with no helper it gives "/assets/a.js", while "./a.js" stays as
        // it is.
        for (const Token& t : dependencies_) {
            const std::string_view name = text(t);
            if (name.empty()) continue;
            std::string value;
            if (helper_ == Helper::base_in_front)
                value = std::string(helper_base_) + std::string(name);
            else if (helper_ == Helper::importer_relative || names_a_file(name))
                value = std::string(name);
            else
                value = "/" + std::string(name);  // the build tool's default base
            // The place is the string's inside, untrimmed; a fragment at the end means none.
            Found found;
            found.value = std::move(value);
            found.begin = t.begin;
            found.end = found.fragment = t.end;
            found.as_written = true;
            out_.push_back(std::move(found));
        }
    }

  private:
    enum class State {
        idle,
        import_start,
        export_start,
        clause,
        from,
        dynamic_open,
        dynamic_literal
    };

    std::string_view text(const Token& t) const { return script_.substr(t.begin, t.end - t.begin); }
    bool is(const Token& t, std::string_view word) const {
        return (t.kind == Kind::identifier || t.kind == Kind::punctuator) && text(t) == word;
    }
    bool literal(const Token& t) const {
        return t.kind == Kind::string || (t.kind == Kind::template_literal && t.simple);
    }

    void import_form(const Token& t) {
        switch (state_) {
            case State::idle:
                break;
            // After "import": a string is `import "x"`, "(" a dynamic import, and a name, "*" or
            // "{" the start of a clause.
            case State::import_start:
                if (t.kind == Kind::string) return emit(t, true);
                if (is(t, "(")) return set(State::dynamic_open);
                if (t.kind == Kind::identifier || is(t, "*") || is(t, "{"))
                    return set(State::clause);
                break;
            // `export const` and the like end here: only "*" or "{" can lead to a "from".
            case State::export_start:
                if (is(t, "*") || is(t, "{")) return set(State::clause);
                break;
            // Names, strings (`{ "a-b" as c }`), "*", braces and commas keep a clause going and
            // "from" leads to the specifier; in the `from` state a string completes the form.
            case State::clause:
            case State::from:
                if (state_ == State::from && t.kind == Kind::string) return emit(t, true);
                if (is(t, "from")) return set(State::from);
                if (t.kind == Kind::identifier || t.kind == Kind::string || is(t, "*") ||
                    is(t, "{") || is(t, "}") || is(t, ","))
                    return set(State::clause);
                break;
            // Only a string or a simple template counts, and only once ")" or "," (an options
            // argument) follows, so `import("./a" + x)` gives nothing.
            case State::dynamic_open:
                if (literal(t)) {
                    specifier_ = t;
                    return set(State::dynamic_literal);
                }
                break;
            case State::dynamic_literal:
                if (is(t, ")") || is(t, ",")) return emit(specifier_, true);
                break;
        }
        // Not (or no longer) an import: the token may begin one.
        state_ = State::idle;
        // After a "." the word is a property (`obj.import(...)`), not a keyword.
        if (previous_dot_) return;
        if (is(t, "import")) state_ = State::import_start;
        if (is(t, "export")) state_ = State::export_start;
    }

    // new URL("x", import.meta.url): token by token, the literal at step 3.
    void asset_form(const Token& t) {
        static constexpr std::array<std::string_view, 11> kSteps = {
            "new", "URL", "(", "", ",", "import", ".", "meta", ".", "url", ""};
        const auto matches = [&](std::size_t step) {
            return step == 3 ? literal(t) : is(t, kSteps[step]);
        };
        // A token that breaks the match restarts the count, and it is tried again as step 0 so
        // that a "new" there can begin the next match.
        if (!matches(asset_step_)) asset_step_ = 0;
        if (!matches(asset_step_)) return;
        if (asset_step_ == 3) asset_ = t;
        // The match completes on "url"; no closing ")" is awaited. emit leaves state_ idle, so the
        // import form's state is saved and put back around it.
        if (++asset_step_ == 10) {
            const State kept = state_;
            emit(asset_, false);
            state_ = kept;
            asset_step_ = 0;
        }
    }

    // const __vite__mapDeps=(i,m=…,d=(m.f||(m.f=["a.js","a.css"])))=>…, or
    // function __vite__mapDeps(i){…viteFileDeps=["a.js","a.css"]…}: the
    // strings of the first array after the name's definition.
    void dependency_list_form(const Token& t) {
        // The "[" must come within 48 tokens after the name, else the definition is given up.
        constexpr int kTokensToTheList = 48;
        switch (list_) {
            case List::idle:
                // Only a definition counts, after const, let, var or function; a call
                // `__vite__mapDeps([...])` begins nothing.
                if (t.kind == Kind::identifier && text(t) == "__vite__mapDeps" &&
                    (previous_word_ == "const" || previous_word_ == "let" ||
                     previous_word_ == "var" || previous_word_ == "function")) {
                    list_ = List::definition;
                    list_budget_ = kTokensToTheList;
                }
                return;
            case List::definition:
                if (is(t, "["))
                    list_ = List::items;
                else if (--list_budget_ <= 0)
                    list_ = List::idle;
                return;
            case List::items:
                // Strings go in and a "," keeps the list open; anything else closes it, so only
                // the leading strings of the first array are kept.
                if (t.kind == Kind::string) return dependencies_.push_back(t);
                if (!is(t, ",")) list_ = List::idle;  // "]" or anything else ends it
                return;
        }
    }

    // The preload helper: the function after the string "modulepreload"
    // that turns a dependency's name into its address, by
    // `return"<base>"+name` or `return new URL(name, importer).href`.
    void preload_helper_form(const Token& t) {
        switch (helper_step_) {
            case HelperStep::idle:
                // Looked for only while no helper is known; once "modulepreload" is seen, the next
                // "return" anywhere after it is taken.
                if (t.kind == Kind::string && text(t) == "modulepreload" && helper_ == Helper::none)
                    helper_step_ = HelperStep::after_rel;
                return;
            case HelperStep::after_rel:
                if (is(t, "return")) helper_step_ = HelperStep::after_return;
                return;
            // The token right after "return" decides: "new" means the importer-relative form; a
            // string is a base only if "+" follows it; anything else restarts the search.
            case HelperStep::after_return:
                helper_step_ = HelperStep::idle;
                if (is(t, "new")) {
                    helper_ = Helper::importer_relative;
                } else if (t.kind == Kind::string) {
                    helper_base_ = text(t);
                    helper_step_ = HelperStep::after_base;
                }
                return;
            case HelperStep::after_base:
                helper_step_ = HelperStep::idle;
                if (is(t, "+")) helper_ = Helper::base_in_front;
                return;
        }
    }

    void set(State s) { state_ = s; }

    // A specifier naming no file is dropped. The value is copied byte for byte into a DecodedText
    // at the literal's offset, so found_in trims blanks and places the fragment in script offsets:
    // `import "./a.js#x"` gives a fragment at the "#".
    void emit(const Token& t, bool module) {
        state_ = State::idle;
        const std::string_view value = text(t);
        if (!names_a_file(value)) return;
        DecodedText decoded(t.begin);
        decoded.copy(value);
        if (auto found = found_in(decoded, 0, value.size())) {
            found->module = module;
            out_.push_back(std::move(*found));
        }
    }

    std::string_view script_;
    std::vector<Found>& out_;
    State state_ = State::idle;
    bool previous_dot_ = false;
    // specifier_ holds a dynamic import's literal until ")" or "," confirms it; asset_ holds the
    // literal of new URL(...).
    Token specifier_, asset_;
    std::size_t asset_step_ = 0;
    std::string_view previous_word_;

    enum class List { idle, definition, items };
    List list_ = List::idle;
    int list_budget_ = 0;
    std::vector<Token> dependencies_;
    enum class Helper { none, base_in_front, importer_relative };
    enum class HelperStep { idle, after_rel, after_return, after_base };
    Helper helper_ = Helper::none;
    HelperStep helper_step_ = HelperStep::idle;
    std::string_view helper_base_;
};

class ScriptScanner {
  public:
    ScriptScanner(std::string_view script, std::string_view charset, ImportReader& reader)
        : s_(script), step_(charset), reader_(reader) {}

    void run() {
        bool line_start = true;  // only blanks and comments so far on this line
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // A line break lets "-->" at the start of the next line begin a comment, while "<!--"
            // begins one anywhere.
            if (is_line_break(c)) {
                line_start = true;
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
                ++i_;
            } else if ((c == '/' && at(i_ + 1) == '/') || s_.substr(i_).starts_with("<!--") ||
                       (line_start && s_.substr(i_).starts_with("-->"))) {
                while (i_ < s_.size() && !is_line_break(s_[i_])) i_ += step(i_);
            } else if (c == '/' && at(i_ + 1) == '*') {
                // An unclosed block comment runs to the end of the script.
                const std::size_t end = s_.find("*/", i_ + 2);
                i_ = end == std::string_view::npos ? s_.size() : end + 2;
            } else {
                line_start = false;
                token();
            }
        }
    }

  private:
    // Gives '\0' past the end, so lookaheads need no bounds check.
    char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
    std::size_t step(std::size_t i) const { return step_(s_, i); }

    void emit(Kind kind, std::size_t begin, std::size_t end, bool simple = true) {
        const Token t{kind, begin, end, simple};
        // The "/" rule comes from this token before the reader sees it; template_part overrides it
        // after "${".
        regex_allowed_ = regex_may_follow(t);
        reader_.take(t);
    }

    // After these a "/" begins a regular expression, not a division.
    bool regex_may_follow(const Token& t) const {
        const std::string_view word = s_.substr(t.begin, t.end - t.begin);
        // "}" counts as a punctuator after which a regular expression may follow; after ")", "]",
        // a name other than these keywords, a number, a string, a template or a regex, a "/" is a
        // division: `a / b`, but `return /x/`.
        if (t.kind == Kind::punctuator) return word != ")" && word != "]";
        if (t.kind != Kind::identifier) return false;
        for (std::string_view keyword :
             {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void", "throw",
              "case", "do", "else", "yield", "await"})
            if (word == keyword) return true;
        return false;
    }

    void token() {
        const char c = s_[i_];
        const std::size_t begin = i_;
        // A string ends at its matching quote or at a line break; a backslash skips the whole next
        // character, so `\"` does not close it. The token is the inside, and the closing quote is
        // taken only when present.
        if (c == '"' || c == '\'') {
            for (++i_; i_ < s_.size() && s_[i_] != c && !is_line_break(s_[i_]);)
                i_ += s_[i_] == '\\' && i_ + 1 < s_.size() ? 1 + step(i_ + 1) : step(i_);
            emit(Kind::string, begin + 1, i_);
            if (i_ < s_.size() && s_[i_] == c) ++i_;
        } else if (c == '`') {
            ++i_;
            template_part(begin + 1, true);
        } else if (c == '}' && !braces_.empty() && braces_.back()) {
            braces_.pop_back();
            ++i_;
            template_part(i_, false);
        } else if (c == '{' || c == '}') {
            if (c == '{')
                braces_.push_back(false);
            else if (!braces_.empty())
                braces_.pop_back();
            ++i_;
            emit(Kind::punctuator, begin, i_);
        } else if (c == '/' && regex_allowed_) {
            bool in_class = false;
            for (++i_; i_ < s_.size() && !is_line_break(s_[i_]);) {
                const char r = s_[i_];
                if (r == '\\' && i_ + 1 < s_.size() && !is_line_break(s_[i_ + 1])) {
                    i_ += 1 + step(i_ + 1);
                    continue;
                }
                i_ += step(i_);
                if (r == '[')
                    in_class = true;
                else if (r == ']')
                    in_class = false;
                else if (r == '/' && !in_class)
                    break;
            }
            while (i_ < s_.size() && is_identifier_char(s_[i_])) i_ += step(i_);  // flags
            emit(Kind::regex, begin, i_);
        } else if (is_digit(c) || (c == '.' && is_digit(at(i_ + 1)))) {
            while (i_ < s_.size() && (is_identifier_char(s_[i_]) || s_[i_] == '.')) i_ += step(i_);
            // Digits with letters and dots (1.5e3, 0x1F, 1_000, .5) make one number token, so no
            // name inside a number begins an import.
            emit(Kind::number, begin, i_);
        } else if (is_identifier_char(c)) {
            while (i_ < s_.size() && is_identifier_char(s_[i_])) i_ += step(i_);
            emit(Kind::identifier, begin, i_);
        } else if (c == '?' && at(i_ + 1) == '.' && !is_digit(at(i_ + 2))) {
            i_ += 2;  // optional chaining reads as "." does
            // The token covers only the ".", so `a?.import(` reads as a property; before a digit
            // "?." is a conditional (`x?.5:1`).
            emit(Kind::punctuator, begin + 1, i_);
        } else {
            // Any other character is a one-character punctuator, so "=>" comes as "=" then ">".
            i_ += step(i_);
            emit(Kind::punctuator, begin, i_);
        }
    }

    // A template literal's text from `begin` up to its closing "`" or the
    // next "${" (whose "}" is remembered on the brace stack).
    void template_part(std::size_t begin, bool opening) {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\\' && i_ + 1 < s_.size()) {
                i_ += 1 + step(i_ + 1);
            } else if (c == '`') {
                emit(Kind::template_literal, begin, i_, opening);
                ++i_;
                return;
            } else if (c == '$' && at(i_ + 1) == '{') {
                // "${" ends this part as not simple, marks its "}" on the brace stack, and allows
                // a regex, since an expression begins there.
                emit(Kind::template_literal, begin, i_, false);
                braces_.push_back(true);
                i_ += 2;
                regex_allowed_ = true;
                return;
            } else {
                i_ += step(i_);
            }
        }
        // An unclosed template runs to the end of the script.
        emit(Kind::template_literal, begin, i_, opening);
    }

    std::string_view s_;
    Stepper step_;
    ImportReader& reader_;
    std::size_t i_ = 0;
    bool regex_allowed_ = true;
    std::vector<bool> braces_;  // open "{": true for a template's "${"
};

}  // namespace

std::vector<Found> script_found(std::string_view script, std::string_view charset) {
    std::vector<Found> out;
    ImportReader reader(script, out);
    // The reader collects while run goes on, so finish must come after it: the helper it applies
    // may stand anywhere in the script.
    ScriptScanner(script, charset, reader).run();
    reader.finish();
    // The dependency lists' names come last; the places go in text order.
    std::stable_sort(out.begin(), out.end(),
                     [](const Found& a, const Found& b) { return a.begin < b.begin; });
    return out;
}

}  // namespace quorvane::scan
