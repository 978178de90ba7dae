// Complete capture: what a browser loads that the coarse patterns miss, and
// a saved copy whose references point at the files the job saved.
//
// The finders (collect/complete_scan.h) give every reference with its place
// in the text, so the same scan serves the collection (which downloads what
// is loaded) and the rewrite (which replaces each reference to a saved file
// by a relative path to it).
//
// Nothing here throws or fails a job: a text that cannot be read gives no
// references, a saved file that cannot be read or written keeps its bytes.
// Only the bytes of a reference to a saved file ever change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collect/complete_scan.h"
#include "job/job_state.h"

namespace quorvane::collect {

// The collection hooks. Each downloads, through download_links, the loaded
// references its text names that the job has not met yet, once each. The
// page's list is announced by a count line; the others go straight on.
void collect_complete_page_sources(job::JobState& job, std::string_view page_text);
void collect_complete_style_sources(job::JobState& job, std::string_view sheet,
                                    std::string_view sheet_url);
void collect_complete_script_sources(job::JobState& job, std::string_view script,
                                     std::string_view script_url);
// In pre-processing mode, after the five passes: what the browser loaded
// (absolute addresses in request order), announced by its own count line.
void collect_complete_network_sources(job::JobState& job, const std::vector<std::string>& addresses);

// A relative reference from the file `from_path` to the file `to_path`
// (both path texts inside one save folder), as the disk names them:
// "/"-separated, bytes outside the safe set percent-encoded, "./" in front
// when `module` asks for a module specifier.
//   "c:\s_1\h\a\index.htm", "c:\s_1\h\img\x.gif"  => "../img/x.gif"
std::string relative_reference(std::string_view from_path, std::string_view to_path,
                               bool module = false);

// `text` with every reference to an address the job saved replaced by the
// relative path from `file_path` to that file (its fragment kept); every
// other byte as it was. A page's <base href> is emptied, so what it names
// resolves next to the saved page. `replaced` counts the references changed.
std::string rewrite_references(const job::JobState& job, std::string_view text,
                               const std::vector<SourceReference>& references,
                               std::string_view file_path, std::size_t& replaced);

// The end of a complete job: the saved page and every saved style sheet
// and script are rewritten in place to point at the saved files.
void rewrite_saved_copy(job::JobState& job);

}  // namespace quorvane::collect
