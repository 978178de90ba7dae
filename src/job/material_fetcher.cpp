/*
 * Supplies the default fetcher. Each step calls the matching platform operation directly, at the
 * moment the caller asks, and its scopes do nothing, so no transfer starts before its own step.
 * Every call to one_at_a_time_fetcher makes a new instance.
 */
#include "job/material_fetcher.h"

namespace quorvane::job {
namespace {

class NoLookAhead final : public FetchScope {
  public:
    // Nothing is fetched ahead, so reaching an index has nothing to start or wait for.
    void reach(std::size_t) override {}
};

class OneAtATime final : public MaterialFetcher {
  public:
    // Every argument is ignored, including the entry_lists callback, which is never called.
    std::unique_ptr<FetchScope> list_scope(JobState&, std::string_view, const LinkList&,
                                           std::string_view, bool) override {
        return std::make_unique<NoLookAhead>();
    }
    std::unique_ptr<FetchScope> pass_scope(JobState&, std::string_view, const AddressQueue&,
                                           std::size_t, EntryLists) override {
        return std::make_unique<NoLookAhead>();
    }
    int create_folder_tree(const std::string& folder) override {
        return platform::create_folder_tree(folder);
    }
    bool exists(const std::string& path) override { return platform::exists(path); }
    platform::FileFetchResult fetch_material(const std::string& address,
                                             const std::string& path) override {
        return platform::fetch_url_to_file(address, path);
    }
    platform::FetchResult fetch_for_analysis(const std::string& address) override {
        return platform::fetch(address);
    }
};

}  // namespace

std::unique_ptr<MaterialFetcher> one_at_a_time_fetcher() { return std::make_unique<OneAtATime>(); }

}  // namespace quorvane::job
