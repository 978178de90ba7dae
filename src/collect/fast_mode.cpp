// Fast mode: the fetch-ahead beside the one-at-a-time order of the material
// download, and the kept bodies the re-analysis reads back.
#include "collect/fast_mode.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "collect/collect.h"
#include "job/url_model.h"
#include "platform/parallel_fetch.h"
#include "text/gbk_text.h"

namespace quorvane::collect {
namespace {

constexpr int kMaxConnectionsPerHost = 16;
// Finished bodies that may wait for the order, per transfer under way.
constexpr std::size_t kWaitingPerTransfer = 4;
// Items the plan may hold (fetched ahead or not), per transfer under way.
constexpr std::size_t kPlannedPerTransfer = 16;

using ListSource = std::function<bool(PlannedList&)>;

int transfers_at_once(const job::JobState& job) {
    return std::clamp(job.settings.current()->parallel_transfers, 1,
                      job::Settings::kMaxParallelTransfers);
}

bool fast_mode_on(const job::JobState& job) { return transfers_at_once(job) > 1; }

// A style sheet or script this job saved in fast mode: where, and what it held.
struct KeptBody {
    std::string path;
    std::int64_t bytes = 0;
    std::uint64_t hash = 0;
    std::string content_type;
};

struct FastModeState : job::StageState {
    std::unordered_map<std::string, KeptBody> kept;  // by address
    FetchAhead* active = nullptr;
    // One for the whole job, so its connections serve every list and pass.
    std::unique_ptr<platform::ParallelFetch> engine;
    int engine_transfers = 0;

    platform::ParallelFetch& engine_for(int transfers) {
        if (!engine || engine_transfers != transfers) {
            engine = std::make_unique<platform::ParallelFetch>(
                transfers, std::min(transfers, kMaxConnectionsPerHost));
            engine_transfers = transfers;
        }
        return *engine;
    }
};

FastModeState& fast_state(job::JobState& job) {
    if (!job.fast_mode) job.fast_mode = std::make_unique<FastModeState>();
    return dynamic_cast<FastModeState&>(*job.fast_mode);
}

FastModeState* existing_fast_state(const job::JobState& job) {
    return dynamic_cast<FastModeState*>(job.fast_mode.get());
}

// The kept body of `address`, read back from its file; nullopt when the job
// kept none or the file no longer holds the bytes fetched.
std::optional<platform::FetchResult> read_kept(const job::JobState& job, const std::string& address) {
    const FastModeState* state = existing_fast_state(job);
    if (!state || !fast_mode_on(job)) return std::nullopt;
    const auto found = state->kept.find(address);
    // Larger than a text may be in memory: read as the network would give it.
    if (found == state->kept.end() ||
        found->second.bytes > platform::transfer_limits().max_text_bytes)
        return std::nullopt;
    std::optional<std::string> bytes = platform::read_file(found->second.path);
    if (!bytes || static_cast<std::int64_t>(bytes->size()) != found->second.bytes ||
        platform::body_hash(*bytes) != found->second.hash)
        return std::nullopt;
    return platform::FetchResult{true, std::move(*bytes), found->second.content_type, {}};
}

// The folders from just below the save folder down to `folder`, each ending
// with a backslash; none when `folder` is not below the save folder.
//   ("c:\s\", "c:\s\h\a\") => {"c:\s\h\", "c:\s\h\a\"}
std::vector<std::string> levels_below(std::string_view save_folder, std::string_view folder) {
    std::vector<std::string> levels;
    if (!folder.starts_with(save_folder)) return levels;
    for (std::size_t cut = text::find(folder, "\\", save_folder.size()); cut != text::npos;
         cut = text::find(folder, "\\", cut + 1))
        levels.emplace_back(folder.substr(0, cut + 1));
    return levels;
}

// Folders the look-ahead created before the order reached them. The first
// item whose folder creation covers one reports it as created, as it would
// have created it itself.
class FolderLedger {
public:
    // Creates the missing levels one by one; false when one cannot be made.
    bool create_ahead(const std::vector<std::string>& levels) {
        for (const std::string& level : levels) {
            if (early_.count(level)) continue;
            const int code = platform::create_folder(level);
            if (code == platform::kCreated)
                early_.insert(level);
            else if (code != platform::kAlreadyExists)
                return false;
        }
        return true;
    }

    // The folder creation of the order: the code it would have had.
    int create_in_order(std::string_view save_folder, const std::string& folder) {
        const bool made_early = early_.count(folder) > 0;
        for (const std::string& level : levels_below(save_folder, folder)) early_.erase(level);
        return made_early ? platform::kCreated : platform::create_folder_tree(folder);
    }

    bool holds(const std::string& folder) const { return early_.count(folder) > 0; }

    // Removes the early folders at and below `folder` (all when empty),
    // deepest first.
    void remove_below(std::string_view folder) {
        std::vector<std::string> doomed;
        for (const std::string& level : early_)
            if (level.starts_with(folder)) doomed.push_back(level);
        std::sort(doomed.begin(), doomed.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        for (const std::string& level : doomed) {
            platform::remove_empty_folder(level);
            early_.erase(level);
        }
    }

private:
    std::set<std::string> early_;
};

}  // namespace

class FetchAhead {
public:
    FetchAhead(job::JobState& job, std::string_view save_folder, int transfers, ListSource source)
        : job_(job),
          save_folder_(save_folder),
          engine_(fast_state(job).engine_for(transfers)),
          source_(std::move(source)),
          waiting_limit_(kWaitingPerTransfer * static_cast<std::size_t>(transfers)),
          plan_limit_(kPlannedPerTransfer * static_cast<std::size_t>(transfers)) {
        fill();
    }

    ~FetchAhead() {
        for (Planned& planned : plan_) forget_transfer(planned);
        ledger_.remove_below("");
    }

    FetchAhead(const FetchAhead&) = delete;
    FetchAhead& operator=(const FetchAhead&) = delete;

    // The number of the next list the order works through.
    std::size_t begin_list() { return lists_begun_++; }

    void reach(std::size_t list, std::size_t index) {
        reached_ = {list, index};
        while (!plan_.empty() && position(plan_.front()) < reached_) drop_front();
        fill();
    }

    int create_folder_tree_in_order(const std::string& folder) {
        return ledger_.create_in_order(save_folder_, folder);
    }

    bool exists_in_order(const std::string& path) {
        // A folder made early where an earlier item saves a file: the order
        // would have found nothing there, so it goes, with what waits in it.
        const std::string as_folder = path + "\\";
        if (ledger_.holds(as_folder)) {
            for (Planned& planned : plan_)
                if (planned.path.starts_with(as_folder)) forget_transfer(planned);
            ledger_.remove_below(as_folder);
        }
        return platform::exists(path);
    }

    platform::FileFetchResult fetch(const std::string& address, const std::string& path) {
        std::optional<Planned> planned = take(address, path);
        if (planned && planned->ticket) {
            const platform::ParallelFetch::Ticket ticket = *planned->ticket;
            const platform::ParallelFetchResult result = engine_.wait(ticket);
            if (result.file.saved() && engine_.commit(ticket)) {
                keep(*planned, result);
                fill();
                return result.file;
            }
            engine_.discard(ticket);
            // A transfer that failed fails in the order too; a temporary
            // file that could not be written or renamed is no answer yet.
            if (!result.file.saved() &&
                result.file.outcome == platform::FileFetchResult::Outcome::transfer_failed)
                return result.file;
        }
        engine_.quiesce();  // the order's own GET counts towards the bound too
        return platform::fetch_url_to_file(address, path);
    }

private:
    struct Planned {
        std::size_t list = 0, index = 0;
        std::string address, path, lower_suffix;
        std::optional<platform::ParallelFetch::Ticket> ticket;
    };
    using Position = std::pair<std::size_t, std::size_t>;

    static Position position(const Planned& planned) { return {planned.list, planned.index}; }

    void forget_transfer(Planned& planned) {
        if (!planned.ticket) return;
        engine_.discard(*planned.ticket);
        planned.ticket.reset();
        --transfers_in_plan_;
    }

    void drop_front() {
        forget_transfer(plan_.front());
        pending_paths_.erase(pending_paths_.find(plan_.front().path));
        plan_.pop_front();
    }

    // The planned item for the order's current one, when it is the same
    // material; a plan that went another way is dropped.
    std::optional<Planned> take(const std::string& address, const std::string& path) {
        if (plan_.empty() || position(plan_.front()) != reached_) return std::nullopt;
        Planned planned = plan_.front();
        pending_paths_.erase(pending_paths_.find(planned.path));
        plan_.pop_front();
        if (planned.ticket) --transfers_in_plan_;
        if (planned.address == address && planned.path == path) return planned;
        if (planned.ticket) engine_.discard(*planned.ticket);
        return std::nullopt;
    }

    void keep(const Planned& planned, const platform::ParallelFetchResult& result) {
        if (planned.lower_suffix != "css" && planned.lower_suffix != "js") return;
        fast_state(job_).kept[planned.address] =
            KeptBody{planned.path, result.file.bytes, result.body_hash, result.file.content_type};
    }

    void fill() {
        while (transfers_in_plan_ < waiting_limit_ && plan_.size() < plan_limit_ && plan_next()) {
        }
        engine_.progress();
    }

    // Plans the next item of the lists; false when there is none.
    bool plan_next() {
        while (!list_ || planning_.second >= list_->links.size()) {
            PlannedList next;
            if (source_done_ || !source_(next)) {
                source_done_ = true;
                return false;
            }
            list_ = std::move(next);
            planning_ = {lists_planned_++, 0};
            base_ = list_->base;
        }
        if (planning_ < reached_) {  // the order overtook the plan: catch up
            planning_.second = planning_.first < reached_.first ? list_->links.size() : reached_.second;
            return true;
        }
        std::string item = list_->links[planning_.second];
        const Position at = planning_;
        ++planning_.second;

        const MaterialLink link = examine_link(job_, item, base_, list_->judgement);
        if (link.verdict != MaterialLink::Verdict::material) return true;
        std::string address = link.address;
        const std::string folder = job::mirror_folder(address, save_folder_);
        const std::string path = job::clean_path(folder + link.name);
        // Only what the order will fetch: not a path already there or saved
        // by an earlier item of the plan (that item says " 已存在").
        if (!job_.inside_save_folder(path) || pending_paths_.count(path) || platform::exists(path))
            return true;
        pending_paths_.insert(path);

        Planned planned{at.first, at.second, link.address, path, link.lower_suffix, std::nullopt};
        const std::vector<std::string> levels = levels_below(save_folder_, folder);
        if (may_create_early(folder, levels) && ledger_.create_ahead(levels)) {
            planned.ticket = engine_.start(link.address, path);
            ++transfers_in_plan_;
        }
        plan_.push_back(std::move(planned));
        return true;
    }

    // A folder is made early only when no earlier planned item saves a file
    // where one of its levels goes, and it has no "." or ".." level.
    bool may_create_early(const std::string& folder, const std::vector<std::string>& levels) const {
        if (levels.empty()) return false;
        const std::string_view below(std::string_view(folder).substr(save_folder_.size()));
        if (text::contains(below, "\\.\\") || text::contains(below, "\\..\\") ||
            below.starts_with(".\\") || below.starts_with("..\\"))
            return false;
        for (const std::string& level : levels)
            if (pending_paths_.count(level.substr(0, level.size() - 1))) return false;
        return true;
    }

    job::JobState& job_;
    std::string save_folder_;
    platform::ParallelFetch& engine_;
    ListSource source_;
    std::size_t waiting_limit_;
    std::size_t plan_limit_;

    std::deque<Planned> plan_;
    std::size_t transfers_in_plan_ = 0;
    std::unordered_multiset<std::string> pending_paths_;  // paths the planned items will save
    FolderLedger ledger_;

    std::optional<PlannedList> list_;  // the list being planned
    std::string base_;                 // its base, cleaned as the order cleans it
    Position planning_{0, 0};
    std::size_t lists_planned_ = 0;
    bool source_done_ = false;

    Position reached_{0, 0};
    std::size_t lists_begun_ = 0;
};

FetchAheadScope::FetchAheadScope(job::JobState& job, std::string_view save_folder,
                                 const job::LinkList& list, std::string_view base,
                                 LinkJudgement judgement)
    : job_(job) {
    if (!fast_mode_on(job)) return;
    FastModeState& state = fast_state(job);
    if (!state.active) {
        auto once = std::make_shared<bool>(false);
        auto source = [once, list = PlannedList{list, std::string(base), judgement}](PlannedList& out) mutable {
            if (*once) return false;
            *once = true;
            out = std::move(list);
            return true;
        };
        owned_ = std::make_unique<FetchAhead>(job, save_folder, transfers_at_once(job), source);
        state.active = owned_.get();
    }
    active_ = state.active;
    list_ = active_->begin_list();
}

FetchAheadScope::FetchAheadScope(job::JobState& job, std::string_view save_folder,
                                 const job::AddressQueue& queue, std::size_t count,
                                 EntryLists entry_lists)
    : job_(job) {
    if (!fast_mode_on(job)) return;
    FastModeState& state = fast_state(job);
    if (state.active) return;
    struct Cursor {
        std::size_t entry = 0;
        std::vector<PlannedList> lists;
        std::size_t next = 0;
    };
    auto cursor = std::make_shared<Cursor>();
    auto source = [&job, &queue, count, cursor, entry_lists = std::move(entry_lists)](PlannedList& out) {
        while (cursor->next >= cursor->lists.size()) {
            if (cursor->entry >= count) return false;
            const std::string address = queue[cursor->entry++];
            // An entry whose text is not at hand plans nothing, but keeps its
            // place: its lists are as many, only empty.
            const std::optional<platform::FetchResult> kept = read_kept(job, address);
            cursor->lists = entry_lists(address, kept ? *kept : platform::FetchResult{});
            cursor->next = 0;
        }
        out = std::move(cursor->lists[cursor->next++]);
        return true;
    };
    owned_ = std::make_unique<FetchAhead>(job, save_folder, transfers_at_once(job), source);
    state.active = owned_.get();
}

FetchAheadScope::~FetchAheadScope() {
    if (!owned_) return;
    if (FastModeState* state = existing_fast_state(job_)) state->active = nullptr;
    owned_.reset();
}

void FetchAheadScope::reach(std::size_t index) {
    if (active_) active_->reach(list_, index);
}

namespace {

FetchAhead* active_fetch_ahead(const job::JobState& job) {
    const FastModeState* state = existing_fast_state(job);
    return state ? state->active : nullptr;
}

}  // namespace

int create_folder_tree_in_order(job::JobState& job, const std::string& folder) {
    if (FetchAhead* ahead = active_fetch_ahead(job)) return ahead->create_folder_tree_in_order(folder);
    return platform::create_folder_tree(folder);
}

bool exists_in_order(job::JobState& job, const std::string& path) {
    if (FetchAhead* ahead = active_fetch_ahead(job)) return ahead->exists_in_order(path);
    return platform::exists(path);
}

platform::FileFetchResult fetch_material(job::JobState& job, const std::string& address,
                                         const std::string& path) {
    if (FetchAhead* ahead = active_fetch_ahead(job)) return ahead->fetch(address, path);
    return platform::fetch_url_to_file(address, path);
}

platform::FetchResult fetch_for_analysis(job::JobState& job, const std::string& address) {
    if (std::optional<platform::FetchResult> kept = read_kept(job, address)) return std::move(*kept);
    // A pass's transfers under way end first: with this GET they stay within the bound.
    if (FastModeState* state = existing_fast_state(job); state && state->engine)
        state->engine->quiesce();
    return platform::fetch(address);
}

}  // namespace quorvane::collect
