#include "tools/replace_tool.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>

#include "platform/platform.h"
#include "text/charset.h"
#include "text/gbk_text.h"

namespace quorvane::tools {
namespace {

// Boost's message names the error, then quotes the whole pattern; the first
// part is the plain reason, and the position says where.
std::string compile_reason(const boost::regex_error& error) {
    std::string reason = error.what();
    const auto quote = reason.find("  The error occurred");
    if (quote != std::string::npos) reason.erase(quote);
    return reason + " (at byte " + std::to_string(error.position()) + " of the pattern)";
}

PatternError error_kind(boost::regex_constants::error_type code) {
    namespace rc = boost::regex_constants;
    switch (code) {
        case rc::error_bad_pattern:
            return PatternError::bad_pattern;
        case rc::error_collate:
            return PatternError::collate;
        case rc::error_ctype:
            return PatternError::ctype;
        case rc::error_escape:
            return PatternError::escape;
        case rc::error_backref:
            return PatternError::backref;
        case rc::error_brack:
            return PatternError::brack;
        case rc::error_paren:
            return PatternError::paren;
        case rc::error_brace:
            return PatternError::brace;
        case rc::error_badbrace:
            return PatternError::badbrace;
        case rc::error_range:
            return PatternError::range;
        case rc::error_space:
            return PatternError::space;
        case rc::error_badrepeat:
            return PatternError::badrepeat;
        case rc::error_end:
            return PatternError::end;
        case rc::error_size:
            return PatternError::size;
        case rc::error_right_paren:
            return PatternError::right_paren;
        case rc::error_empty:
            return PatternError::empty;
        case rc::error_complexity:
            return PatternError::complexity;
        case rc::error_stack:
            return PatternError::stack;
        case rc::error_perl_extension:
            return PatternError::perl_extension;
        default:
            return PatternError::unknown;
    }
}

// Why a pattern failed: the engine's words, its kind and where.
struct PatternFailure {
    std::string reason;
    PatternError error = PatternError::unknown;
    std::size_t position = 0;
};

ReplaceResult fail(ReplaceStatus status, PatternFailure failure = {}) {
    ReplaceResult result;
    result.status = status;
    result.reason = std::move(failure.reason);
    if (status == ReplaceStatus::bad_pattern || status == ReplaceStatus::too_complex) {
        result.error = failure.error;
        result.error_position = failure.position;
    }
    return result;
}

// Every match replaced, the unmatched parts copied, as regex_replace does,
// counting the matches on the way.
std::string replace_every_match(const std::string& text, const boost::regex& pattern,
                                const std::string& format, std::size_t& count) {
    const auto flags = boost::match_default | boost::format_all;
    std::string out;
    out.reserve(text.size());
    auto last_end = text.begin();
    for (boost::sregex_iterator match(text.begin(), text.end(), pattern, flags), end; match != end;
         ++match) {
        out.append(match->prefix().first, match->prefix().second);
        match->format(std::back_inserter(out), format, flags, pattern);
        last_end = (*match)[0].second;
        ++count;
    }
    out.append(last_end, text.end());
    return out;
}

// Perl syntax, case ignored unless asked. False with the engine's reason
// when the pattern does not compile.
bool compile(const std::string& source, bool match_case, std::optional<boost::regex>& pattern,
             PatternFailure& failure) {
    try {
        pattern.emplace(source,
                        match_case ? boost::regex::perl : boost::regex::perl | boost::regex::icase);
        return true;
    } catch (const boost::regex_error& error) {
        failure = {compile_reason(error), error_kind(error.code()),
                   static_cast<std::size_t>(std::max<std::ptrdiff_t>(error.position(), 0))};
    } catch (const std::bad_alloc&) {
        failure = {"Not enough memory for the pattern.", PatternError::memory, 0};
    } catch (const std::exception& error) {
        failure = {error.what(), PatternError::unknown, 0};
    }
    return false;
}

}  // namespace

ReplaceResult run_replace(const ReplaceRequest& request) {
    if (request.pattern.empty()) return fail(ReplaceStatus::nothing_to_do);

    std::optional<boost::regex> pattern;
    PatternFailure failure;
    if (!compile(request.pattern, request.match_case, pattern, failure))
        return fail(ReplaceStatus::bad_pattern, failure);

    const auto content = platform::read_file(request.file);
    if (!content || content->empty()) return fail(ReplaceStatus::nothing_to_do);
    // Writing back only the bytes before a zero byte would cut the file off
    // there, so such a file is refused whole.
    if (const auto zero = content->find('\0'); zero != std::string::npos) {
        ReplaceResult result = fail(ReplaceStatus::zero_byte_refused);
        result.zero_byte_offset = zero;
        return result;
    }
    // A UTF-8 file is matched with the pattern and the replacement in UTF-8,
    // still byte by byte; the file's own bytes are never converted. A file
    // that declares UTF-8 is one even while it holds only ASCII, or the new
    // text would be GBK bytes in a UTF-8 page.
    std::string replacement = request.replacement;
    if (text::reads_as_utf8(*content) || text::declares_utf8(*content)) {
        replacement = text::to_utf8(request.replacement);
        if (!compile(text::to_utf8(request.pattern), request.match_case, pattern, failure))
            return fail(ReplaceStatus::bad_pattern, failure);
    }

    ReplaceResult result;
    std::string replaced;
    try {
        replaced = replace_every_match(*content, *pattern, replacement, result.replacements);
    } catch (const std::bad_alloc&) {
        return fail(ReplaceStatus::too_complex,
                    {"Not enough memory for the result.", PatternError::memory, 0});
    } catch (const boost::regex_error& error) {
        return fail(ReplaceStatus::too_complex, {error.what(), error_kind(error.code()), 0});
    } catch (const std::exception& error) {
        // Boost throws std::runtime_error (not regex_error) when a match
        // grows too complex; nothing has been written yet.
        return fail(ReplaceStatus::too_complex, {error.what(), PatternError::complexity, 0});
    }

    if (request.keep_backup) {
        result.backup_file = request.file + ".bak";
        if (!platform::copy_file(request.file, result.backup_file)) {
            ReplaceResult failed = fail(ReplaceStatus::backup_failed);
            failed.backup_file = result.backup_file;
            return failed;
        }
    }
    result.status = platform::replace_file(request.file, replaced) ? ReplaceStatus::done
                                                                   : ReplaceStatus::write_failed;
    return result;
}

}  // namespace quorvane::tools
