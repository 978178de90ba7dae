// Link extraction by pattern and the plain collection from the page source.
//
// Extraction always succeeds: a text the regular expression engine gives up
// on keeps the links found before that point.
#pragma once

#include <string>
#include <string_view>

#include "job/job_state.h"

namespace quorvane::collect {

// "(src|href|value|background)\s*=\s*(.*?)[>\s*]" — the link is group 2.
extern const std::string attribute_link_pattern;
// "\((.*?)\)" — the link is group 1 (url(...) and any parenthesised text).
extern const std::string parenthesis_link_pattern;

// A captured value that starts with a quote ends at its closing quote, as
// a browser reads a quoted attribute value or string; a value without a
// closing quote, or that starts with none, stays as captured.
//   "\"fav.png\"/"  => "\"fav.png\""      "'a.png');" => "'a.png'"
//   "\"open"       => "\"open"           "a.png\"/"  => "a.png\"/"
std::string until_closing_quote(std::string_view value);

// Replaces `list` with capture group `group` of every match of `pattern`
// (Perl syntax, case ignored, "." matching line breaks) in `text`, in order,
// duplicates and empty items kept; each value is cut at its closing quote
// (until_closing_quote), then each strip text given is removed from it
// (case ignored). Always returns true.
bool collect_links_by_pattern(std::string_view text, const std::string& pattern, int group,
                              job::LinkList& list, std::string_view strip_1 = {},
                              std::string_view strip_2 = {}, std::string_view strip_3 = {});

// The plain collection: empties both queues, collects every src / href /
// value / background value of the page as fetched, logs "一共有 N 个文件需要被下载"
// and downloads the list against `page_url`.
void collect_page_links(job::JobState& job, const std::string& page_text, std::string_view page_url,
                        std::string_view save_folder);

}  // namespace quorvane::collect
