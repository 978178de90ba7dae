// Fast mode of the material download: while `download_links` works through
// a list one item after another, the materials it is going to fetch are
// already being transferred, several at once, each into a temporary file
// beside its target. The list is still worked in order, and every answer
// the one-at-a-time order depends on (was this folder just created? is
// this file already there? what did the fetch bring?) is given exactly as
// that order would give it; the fetch-ahead only decides what to start
// early. So the log lines, counters, queues, file list and files are the
// same in both modes, and a file appears at its path only when the order
// reaches it (the rename of its temporary file).
//
// The look-ahead predicts which items will be fetched with the same
// filters, in the same order, knowing the paths that earlier items of the
// list will save (a later item with such a path will say " 已存在"). A
// prediction that proves wrong costs a wasted request or a late one, never
// a different result: a body fetched ahead that the order does not want is
// thrown away, and an item not fetched ahead is fetched when reached.
// Folders that the look-ahead creates early are reported as created by the
// first item that reaches them, and removed again if an earlier item turns
// out to need that path for a file, or the fetch-ahead ends unused.
//
// The re-analysis reads a style sheet or script that the fast mode saved in
// this job back from its file (while it still holds the bytes fetched)
// instead of asking the server again, and looks ahead over the lists that
// the entries of a pass will hand to `download_links`.
//
// Bounds: at most N transfers under way (the settings' parallel_transfers),
// at most 4 N finished bodies waiting for the order to reach them, a
// bounded plan. A stop request cancels every transfer; when the fetch-ahead
// ends nothing of it is left behind: no temporary file, no early folder.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collect/collect.h"
#include "job/job_state.h"
#include "platform/platform.h"

namespace quorvane::collect {

// One list that a stage hands to `download_links`, with the base address
// its links resolve against.
struct PlannedList {
    job::LinkList links;
    std::string base;
    LinkJudgement judgement = LinkJudgement::plain;
};

// The lists of one re-analysed entry, in the order they are downloaded,
// from the entry's address and what its GET brought (body and content type).
using EntryLists = std::function<std::vector<PlannedList>(const std::string& address,
                                                          const platform::FetchResult& fetched)>;

class FetchAhead;

// A fetch-ahead for the time of one `download_links` call, or of one pass of
// a re-analysis stage. It is active only in fast mode; inside an active
// one (a pass) a list's scope joins it instead of starting its own.
class FetchAheadScope {
public:
    // For the one list `download_links` is given.
    FetchAheadScope(job::JobState& job, std::string_view save_folder, const job::LinkList& list,
                    std::string_view base, LinkJudgement judgement);
    // For a pass over the first `count` entries of `queue`: the lists of
    // every entry whose text the job kept, in the order the pass downloads them.
    FetchAheadScope(job::JobState& job, std::string_view save_folder, const job::AddressQueue& queue,
                    std::size_t count, EntryLists entry_lists);
    ~FetchAheadScope();
    FetchAheadScope(const FetchAheadScope&) = delete;
    FetchAheadScope& operator=(const FetchAheadScope&) = delete;

    // The list's order has reached item `index`: what lies behind it is
    // dropped, and the look-ahead moves on.
    void reach(std::size_t index);

private:
    job::JobState& job_;
    std::unique_ptr<FetchAhead> owned_;
    FetchAhead* active_ = nullptr;
    std::size_t list_ = 0;  // this list's number within the active fetch-ahead
};

// The steps of the material download that the fast mode answers; with no
// active fetch-ahead they are the plain platform operations.
int create_folder_tree_in_order(job::JobState& job, const std::string& folder);
bool exists_in_order(job::JobState& job, const std::string& path);
platform::FileFetchResult fetch_material(job::JobState& job, const std::string& address,
                                         const std::string& path);

// The re-analysis' GET of a style sheet or script: in fast mode, one that
// this job saved is read back from its file while the file still holds the
// very bytes fetched; otherwise (and always in the one-at-a-time mode) the
// server is asked again.
platform::FetchResult fetch_for_analysis(job::JobState& job, const std::string& address);

}  // namespace quorvane::collect
