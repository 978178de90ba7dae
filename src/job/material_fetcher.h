// How the material download meets the disk and the network: the folder
// creation, existence test and transfer of each material in the order of
// its list, and the re-analysis' GET of a style sheet or script. A job holds
// one fetcher for its whole run, chosen once when the run starts: one at a
// time (the platform operations as they are), or fast mode's look-ahead
// (collect/fast_mode.h), which starts transfers early inside the scopes the
// material download and the re-analysis open and answers every step exactly
// as the one-at-a-time order would. The code that calls a fetcher never
// asks which one it has.
//
// On failure: as the platform operations (a code, false, a failed result);
// nothing here throws.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "job/job_state.h"
#include "platform/platform.h"

namespace quorvane::job {

// One list that a stage hands to the material download, with the base
// address its links resolve against.
struct PlannedList {
    LinkList links;
    std::string base;
    // Complete capture's references: an item the job has met (saved, found
    // or failed) by the time the list is reached is left out.
    bool references = false;
    // Texts whose ends a reader found exactly (complete capture's scanners,
    // the browser's requests): the material download skips its guessing
    // filters for them.
    bool exact = false;
};

// The lists of one re-analysed entry, in the order they are downloaded,
// from the entry's address and what its GET brought (body and content type).
using EntryLists = std::function<std::vector<PlannedList>(const std::string& address,
                                                          const platform::FetchResult& fetched)>;

// A look-ahead for the time of one list or one re-analysis pass; `reach`
// says the list's order has reached item `index`.
class FetchScope {
  public:
    virtual ~FetchScope() = default;
    virtual void reach(std::size_t index) = 0;
};

class MaterialFetcher {
  public:
    virtual ~MaterialFetcher() = default;

    // For the one list the material download is given.
    virtual std::unique_ptr<FetchScope> list_scope(JobState& job, std::string_view save_folder,
                                                   const LinkList& list, std::string_view base,
                                                   bool exact) = 0;
    // For a pass over the first `count` entries of `queue`, whose lists
    // `entry_lists` gives in the order the pass downloads them.
    virtual std::unique_ptr<FetchScope> pass_scope(JobState& job, std::string_view save_folder,
                                                   const AddressQueue& queue, std::size_t count,
                                                   EntryLists entry_lists) = 0;

    // The steps of saving one material, in the list's order: the code the
    // folder creation has, whether the file is already there, the transfer
    // into the file.
    virtual int create_folder_tree(const std::string& folder) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual platform::FileFetchResult fetch_material(const std::string& address,
                                                     const std::string& path) = 0;
    // The re-analysis' GET of a queued style sheet or script.
    virtual platform::FetchResult fetch_for_analysis(const std::string& address) = 0;
};

// One material after another, each step the platform operation itself.
std::unique_ptr<MaterialFetcher> one_at_a_time_fetcher();

}  // namespace quorvane::job
