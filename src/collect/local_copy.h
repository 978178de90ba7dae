// Complete capture, the rewrite: at the end of a complete job the saved page
// and every saved style sheet and script are made to point at the files the
// job saved, by relative paths, so the copy opens from disk as it showed
// online.
//
// Nothing here throws or fails a job: a saved file that cannot be read or
// written keeps its bytes. Only the bytes of a reference to a saved file
// ever change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "job/job_state.h"
#include "scan/complete_scan.h"

namespace quorvane::collect {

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
                               const std::vector<scan::SourceReference>& references,
                               std::string_view file_path, std::size_t& replaced);

// The end of a complete job: the saved page and every saved style sheet
// and script (as the job recorded each when it saved it) are rewritten in
// place to point at the saved files, each read in the character set
// decided when it was fetched (job::SavedFile::reading).
void rewrite_saved_copy(job::JobState& job);

}  // namespace quorvane::collect
