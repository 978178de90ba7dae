// Style-sheet and script re-analysis: every queued address is fetched again
// (through the job's material fetcher) and what it names is downloaded;
// nested ones are followed through at most three follow-up passes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "job/material_fetcher.h"

namespace quorvane::collect {

// Lists that a stage reads in each entry besides the plain ones (complete
// capture's references), from the entry's address and its text in its own
// character set; downloaded after the plain lists, in the same pass.
using EntryReader =
    std::function<std::vector<job::PlannedList>(const std::string& address, std::string_view text)>;

// Whether a stage reads its entries by the coarse patterns (the plain
// lists) besides its EntryReader; complete capture reads them by its
// scanners alone, so it asks for nothing a browser would not.
enum class PatternLists { read, not_read };

// The two re-analysis stages: every queued style sheet (then script) is
// fetched again and what it names is downloaded; style sheets resolve
// against their own folder, scripts against the page's folder. An entry
// answered with an error status is read as an empty text.
void reanalyse_style_sheets(job::JobState& job, std::string_view save_folder,
                            const EntryReader& more = {},
                            PatternLists patterns = PatternLists::read);
void reanalyse_scripts(job::JobState& job, std::string_view page_url, std::string_view save_folder,
                       const EntryReader& more = {}, PatternLists patterns = PatternLists::read);

}  // namespace quorvane::collect
