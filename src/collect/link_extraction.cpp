// Link extraction by pattern and the plain-mode collection stage.
#include "collect/link_extraction.h"

#include <boost/regex.hpp>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "collect/material_download.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::collect {

const std::string attribute_link_pattern = R"((src|href|value|background)\s*=\s*(.*?)[>\s*])";
const std::string parenthesis_link_pattern = R"(\((.*?)\))";

namespace {

// Every capture of `group`, left to right, matches not overlapping. The
// engine throws when a match grows too complex (std::runtime_error, not
// only regex_error); what was found before that point is kept.
std::vector<std::string> captures(std::string_view text, const boost::regex& expression,
                                  int group) {
    std::vector<std::string> found;
    try {
        using Iterator = boost::regex_iterator<std::string_view::const_iterator>;
        for (Iterator match(text.begin(), text.end(), expression), end; match != end; ++match) {
            const auto& capture = (*match)[group];
            found.push_back(capture.matched ? capture.str() : std::string());
        }
    } catch (const std::exception&) {
        // Too complex for the engine: the links before this point stand.
    }
    return found;
}

// The compiled form of `pattern`, null when it does not compile. Compiling
// costs more than a style sheet's whole scan, and a job scans hundreds of
// texts with the same few patterns: each thread keeps what it compiled.
const boost::regex* compiled(const std::string& pattern) {
    constexpr std::size_t kKept = 16;  // patterns come from the settings: a few
    thread_local std::unordered_map<std::string, std::unique_ptr<const boost::regex>> kept;
    if (const auto found = kept.find(pattern); found != kept.end()) return found->second.get();
    if (kept.size() >= kKept) kept.clear();
    std::unique_ptr<const boost::regex> expression;
    try {
        expression =
            std::make_unique<const boost::regex>(pattern, boost::regex::perl | boost::regex::icase);
    } catch (const std::exception&) {
        // stays null: a pattern that does not compile finds nothing
    }
    return kept.emplace(pattern, std::move(expression)).first->second.get();
}

}  // namespace

std::string until_closing_quote(std::string_view value) {
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) return std::string(value);
    // Quotes are ASCII and never the trail byte of a two-byte character.
    const std::size_t closing = value.find(value.front(), 1);
    return std::string(closing == std::string_view::npos ? value : value.substr(0, closing + 1));
}

bool collect_links_by_pattern(std::string_view text, const std::string& pattern, int group,
                              job::LinkList& list, std::string_view strip_1,
                              std::string_view strip_2, std::string_view strip_3) {
    list.clear();
    const boost::regex* expression = compiled(pattern);
    if (!expression) return true;  // a pattern that does not compile finds nothing
    std::vector<std::string> found = captures(text, *expression, group);
    list.reserve(found.size());
    for (auto& value : found) {
        value = until_closing_quote(value);
        for (std::string_view strip : {strip_1, strip_2, strip_3})
            value = text::replace_all_ignore_case(value, strip, "");
        list.push_back(std::move(value));
    }
    return true;
}

void collect_page_links(job::JobState& job, const std::string& page_text, std::string_view page_url,
                        std::string_view save_folder) {
    const auto& t = text::texts();
    job.style_queue.clear();
    job.script_queue.clear();

    job::LinkList list;
    collect_links_by_pattern(page_text, attribute_link_pattern, 2, list, "\"", "'");
    job.append_log(t.count_prefix + std::to_string(list.size()) + t.files_to_download);
    download_links(job, list, page_url, save_folder);
}

}  // namespace quorvane::collect
