// The replace tool: one regular-expression find-and-replace over every match
// in one file, with an optional backup copy (the file's path + ".bak") made
// first. Patterns use Perl syntax with the default options ("." matches line
// breaks, ^ and $ match at every line), case is ignored unless asked, and
// the replacement uses the extended format syntax ($&, $1, ${1}, \1, \n,
// ?1yes:no; bare parentheses group and vanish, \( \) are literal). Files are
// matched byte by byte and held in memory whole: a file with a UTF-8
// byte-order mark, a UTF-8 declaration (<meta charset>, @charset), or valid
// UTF-8 with a non-ASCII character, is matched with the pattern and
// replacement turned into UTF-8; any other file with them as GBK bytes. The bytes outside the
// matches never change. The tool never throws and never leaves a half-done file: a bad or too
// complex pattern, a file holding a zero byte, or a failed backup leaves the
// file untouched; the new content is written to a temporary file renamed
// over the old one. The result says what happened; asking the user what to
// do next belongs to the front end.
#pragma once

#include <cstddef>
#include <string>

namespace quorvane::tools {

struct ReplaceRequest {
    std::string file;         // path text of the target file
    std::string pattern;      // GBK text (the internal form)
    std::string replacement;  // GBK text, extended format syntax
    bool match_case = false;
    bool keep_backup = false;
};

enum class ReplaceStatus {
    done,               // the file was rewritten (also when nothing matched)
    nothing_to_do,      // empty pattern, or a missing, unreadable or empty file
    bad_pattern,        // the pattern does not compile; `reason` says why
    too_complex,        // matching exceeded the engine's limits; `reason` says why
    zero_byte_refused,  // the file holds a zero byte at `zero_byte_offset`
    backup_failed,      // the backup could not be written; the file was not touched
    write_failed,       // the file could not be rewritten; it holds its old content
};

// What kind of error the regular-expression engine found in a pattern (for
// bad_pattern) or met while matching (for too_complex), one per error kind
// of the engine; front ends word each in their own language.
enum class PatternError {
    none,
    bad_pattern,
    collate,
    ctype,
    escape,
    backref,
    brack,
    paren,
    brace,
    badbrace,
    range,
    space,
    badrepeat,
    end,
    size,
    right_paren,
    empty,
    complexity,
    stack,
    perl_extension,
    memory,
    unknown,
};
inline constexpr int kPatternErrorKinds = static_cast<int>(PatternError::unknown) + 1;

struct ReplaceResult {
    ReplaceStatus status = ReplaceStatus::nothing_to_do;
    std::string reason;  // the engine's own words (ASCII), for bad_pattern / too_complex
    PatternError error = PatternError::none;  // its kind, for bad_pattern / too_complex
    std::size_t error_position = 0;           // byte of the pattern where a bad_pattern was found
    std::size_t replacements = 0;             // matches replaced, for done
    std::size_t zero_byte_offset = 0;         // for zero_byte_refused
    std::string backup_file;                  // path text of the backup, when one was written
};

ReplaceResult run_replace(const ReplaceRequest& request);

}  // namespace quorvane::tools
