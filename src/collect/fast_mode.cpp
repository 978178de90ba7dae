// Fast mode: the fetch-ahead beside the one-at-a-time order of the material
// download, and the kept bodies the re-analysis reads back.
#include "collect/fast_mode.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "collect/material_download.h"
#include "job/url_model.h"
#include "platform/parallel_fetch.h"
#include "text/gbk_text.h"

namespace quorvane::collect {
namespace {

constexpr int kMaxConnectionsPerHost = 16;
// Finished bodies that may wait for the order, per transfer the engine may
// have under way.
constexpr std::size_t kWaitingPerTransfer = 4;
// Items the plan may hold (fetched ahead or not), per transfer the engine
// may have under way.
constexpr std::size_t kPlannedPerTransfer = 16;

using ListSource = std::function<bool(job::PlannedList&)>;

// The style sheets and scripts this job saved: where each lies and what it
// held, so that the re-analysis reads the file instead of asking again.
class Kept {
  public:
    // After a transfer saved `address` at `path`: kept when the re-analysis
    // may read it (style sheets and scripts, modules included).
    void keep(const std::string& address, const std::string& path,
              const platform::FileFetchResult& saved, std::uint64_t hash) {
        if (analysed(path))
            bodies_[address] = Body{path, saved.bytes, hash, saved.content_type, saved.status};
    }

    // The same for a file saved by a GET of the order's own, whose bytes
    // are read back once to know them; one past the text limit is kept by
    // its size alone (its read fails as its GET would have).
    void keep_from_file(const std::string& address, const std::string& path,
                        const platform::FileFetchResult& saved) {
        if (!analysed(path)) return;
        std::uint64_t hash = 0;
        if (saved.bytes <= platform::transfer_limits().max_text_bytes) {
            const std::optional<std::string> bytes = platform::read_file_up_to(path, saved.bytes);
            if (!bytes || static_cast<std::int64_t>(bytes->size()) != saved.bytes) return;
            hash = platform::body_hash(*bytes);
        }
        bodies_[address] = Body{path, saved.bytes, hash, saved.content_type, saved.status};
    }

    // What a GET of `address` would bring, read back from its file; nullopt
    // when the job kept none or the file no longer holds the bytes fetched.
    // A body past the limit for a text held in memory fails as its GET
    // would, without a read.
    std::optional<platform::FetchResult> read(const std::string& address) const {
        const auto found = bodies_.find(address);
        if (found == bodies_.end()) return std::nullopt;
        const Body& body = found->second;
        const std::int64_t limit = platform::transfer_limits().max_text_bytes;
        if (body.bytes > limit)
            return platform::FetchResult{.complete = false,
                                         .body = {},
                                         .content_type = {},
                                         .status = 0,
                                         .reason = platform::text_limit_reason(),
                                         .over_text_limit = true};
        std::optional<std::string> bytes = platform::read_file_up_to(body.path, limit);
        if (!bytes || static_cast<std::int64_t>(bytes->size()) != body.bytes ||
            platform::body_hash(*bytes) != body.hash)
            return std::nullopt;
        return platform::FetchResult{.complete = true,
                                     .body = std::move(*bytes),
                                     .content_type = body.content_type,
                                     .status = body.status,
                                     .reason = {}};
    }

  private:
    struct Body {
        std::string path;
        std::int64_t bytes = 0;
        std::uint64_t hash = 0;
        std::string content_type;
        long status = 0;
    };

    static bool analysed(std::string_view path) {
        const std::string suffix = text::to_lower_ascii(file_extension(path));
        return suffix == "css" || suffix == "js" || suffix == "mjs";
    }

    std::unordered_map<std::string, Body> bodies_;  // by address
};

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

class FetchAhead {
  public:
    FetchAhead(job::JobState& job, Kept& kept, platform::ParallelFetch& engine,
               std::string_view save_folder, ListSource source)
        : job_(job),
          kept_(kept),
          save_folder_(save_folder),
          engine_(engine),
          source_(std::move(source)) {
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
                kept_.keep(address, path, result.file, result.body_hash);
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
        platform::FileFetchResult fetched = platform::fetch_url_to_file(address, path);
        if (fetched.saved()) kept_.keep_from_file(address, path, fetched);
        return fetched;
    }

  private:
    struct Planned {
        std::size_t list = 0, index = 0;
        std::string address, path;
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

    // Sized by what the engine may have under way now: more once a host
    // multiplexes its transfers over one connection. The engine sends each
    // transfer as it is planned, so the first requests are on the wire
    // while the rest of a long list is still being planned.
    void fill() {
        const auto in_flight = static_cast<std::size_t>(engine_.in_flight_limit());
        while (transfers_in_plan_ < kWaitingPerTransfer * in_flight &&
               plan_.size() < kPlannedPerTransfer * in_flight && plan_next()) {
        }
    }

    // Plans the next item of the lists; false when there is none.
    bool plan_next() {
        while (!list_ || planning_.second >= list_->links.size()) {
            job::PlannedList next;
            if (source_done_ || !source_(next)) {
                source_done_ = true;
                return false;
            }
            list_ = std::move(next);
            planning_ = {lists_planned_++, 0};
            base_ = list_->base;
            if (list_->references) leave_out_predicted(list_->links);
        }
        if (planning_ < reached_) {  // the order overtook the plan: catch up
            planning_.second =
                planning_.first < reached_.first ? list_->links.size() : reached_.second;
            return true;
        }
        std::string item = list_->links[planning_.second];
        const Position at = planning_;
        ++planning_.second;
        if (item.empty()) return true;  // the order passes it over too

        const MaterialLink link = examine_link(job_, item, base_, judgement_of(*list_));
        if (link.verdict != MaterialLink::Verdict::material) return true;
        // Whatever becomes of it, the order will have met this address.
        met_ahead_.insert(job::address_key(link.address));
        std::string place = link.place;
        const std::string folder = material_folder(job_, place, save_folder_);
        const std::string path = job::clean_path(folder + link.name);
        // Only what the order will fetch: not a path already there or saved
        // by an earlier item of the plan (that item says " 已存在").
        if (!job_.inside_save_folder(path) || pending_paths_.count(path) || platform::exists(path))
            return true;
        pending_paths_.insert(path);

        Planned planned{at.first, at.second, link.address, path, std::nullopt};
        const std::vector<std::string> levels = levels_below(save_folder_, folder);
        if (may_create_early(folder, levels) && ledger_.create_ahead(levels)) {
            planned.ticket = engine_.start(link.address, path);
            ++transfers_in_plan_;
        }
        plan_.push_back(std::move(planned));
        return true;
    }

    // A list of references leaves out, when the order reaches it, what the
    // job has met by then: what it has met now, and what the items planned
    // before the list will meet. Left out alike, the items keep their places.
    void leave_out_predicted(job::LinkList& links) const {
        for (std::string& item : links)
            if (job_.met(item) || met_ahead_.count(job::address_key(item))) item.clear();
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
    Kept& kept_;
    std::string save_folder_;
    platform::ParallelFetch& engine_;
    ListSource source_;

    std::deque<Planned> plan_;
    std::size_t transfers_in_plan_ = 0;
    std::unordered_multiset<std::string> pending_paths_;  // paths the planned items will save
    std::unordered_set<std::string> met_ahead_;           // address keys the planned items meet
    FolderLedger ledger_;

    std::optional<job::PlannedList> list_;  // the list being planned
    std::string base_;                      // its base, cleaned as the order cleans it
    Position planning_{0, 0};
    std::size_t lists_planned_ = 0;
    bool source_done_ = false;

    Position reached_{0, 0};
    std::size_t lists_begun_ = 0;
};

// A scope of the fast fetcher: the fetch-ahead it started (it ends with the
// scope), and for a list, the list's place in the fetch-ahead it belongs to.
class LookAheadScope final : public job::FetchScope {
  public:
    enum class Kind { list, pass };

    // `owned` is null when a fetch-ahead is active already: a list joins
    // it, a pass looks ahead no further.
    LookAheadScope(FetchAhead*& active, std::unique_ptr<FetchAhead> owned, Kind kind)
        : active_slot_(active), owned_(std::move(owned)) {
        if (owned_) active_slot_ = owned_.get();
        if (kind == Kind::list && active_slot_) {
            joined_ = active_slot_;
            list_ = joined_->begin_list();
        }
    }
    ~LookAheadScope() override {
        if (!owned_) return;
        active_slot_ = nullptr;
        owned_.reset();
    }
    LookAheadScope(const LookAheadScope&) = delete;
    LookAheadScope& operator=(const LookAheadScope&) = delete;

    void reach(std::size_t index) override {
        if (joined_) joined_->reach(list_, index);
    }

  private:
    FetchAhead*& active_slot_;
    std::unique_ptr<FetchAhead> owned_;
    FetchAhead* joined_ = nullptr;
    std::size_t list_ = 0;  // this list's number within the joined fetch-ahead
};

class FastFetcher final : public job::MaterialFetcher {
  public:
    explicit FastFetcher(int transfers)
        : transfers_(std::clamp(transfers, 2, job::Settings::kMaxParallelTransfers)),
          engine_(transfers_, std::min(transfers_, kMaxConnectionsPerHost)) {}

    ~FastFetcher() override = default;

    std::unique_ptr<job::FetchScope> list_scope(job::JobState& job, std::string_view save_folder,
                                                const job::LinkList& list, std::string_view base,
                                                bool exact) override {
        using Kind = LookAheadScope::Kind;
        if (active_) return std::make_unique<LookAheadScope>(active_, nullptr, Kind::list);
        auto once = std::make_shared<bool>(false);
        auto source = [once, list = job::PlannedList{list, std::string(base), false, exact}](
                          job::PlannedList& out) mutable {
            if (*once) return false;
            *once = true;
            out = std::move(list);
            return true;
        };
        return std::make_unique<LookAheadScope>(
            active_, std::make_unique<FetchAhead>(job, kept_, engine_, save_folder, source),
            Kind::list);
    }

    std::unique_ptr<job::FetchScope> pass_scope(job::JobState& job, std::string_view save_folder,
                                                const job::AddressQueue& queue, std::size_t count,
                                                job::EntryLists entry_lists) override {
        using Kind = LookAheadScope::Kind;
        if (active_) return std::make_unique<LookAheadScope>(active_, nullptr, Kind::pass);
        struct Cursor {
            std::size_t entry = 0;
            std::vector<job::PlannedList> lists;
            std::size_t next = 0;
        };
        auto cursor = std::make_shared<Cursor>();
        auto source = [this, &queue, count, cursor,
                       entry_lists = std::move(entry_lists)](job::PlannedList& out) {
            while (cursor->next >= cursor->lists.size()) {
                if (cursor->entry >= count) return false;
                const std::string address = queue[cursor->entry++];
                // An entry whose text is not at hand plans nothing, but keeps its
                // place: its lists are as many, only empty.
                const std::optional<platform::FetchResult> kept = kept_.read(address);
                cursor->lists = entry_lists(address, kept ? *kept : platform::FetchResult{});
                cursor->next = 0;
            }
            out = std::move(cursor->lists[cursor->next++]);
            return true;
        };
        return std::make_unique<LookAheadScope>(
            active_, std::make_unique<FetchAhead>(job, kept_, engine_, save_folder, source),
            Kind::pass);
    }

    int create_folder_tree(const std::string& folder) override {
        return active_ ? active_->create_folder_tree_in_order(folder)
                       : platform::create_folder_tree(folder);
    }

    bool exists(const std::string& path) override {
        return active_ ? active_->exists_in_order(path) : platform::exists(path);
    }

    platform::FileFetchResult fetch_material(const std::string& address,
                                             const std::string& path) override {
        if (active_) return active_->fetch(address, path);
        engine_.quiesce();
        platform::FileFetchResult fetched = platform::fetch_url_to_file(address, path);
        if (fetched.saved()) kept_.keep_from_file(address, path, fetched);
        return fetched;
    }

    // A saved style sheet or script is read back while its file still holds
    // the very bytes fetched; anything else is asked for again.
    platform::FetchResult fetch_for_analysis(const std::string& address) override {
        if (std::optional<platform::FetchResult> kept = kept_.read(address))
            return std::move(*kept);
        engine_.quiesce();  // with this GET the transfers under way stay within the bound
        return platform::fetch(address);
    }

  private:
    int transfers_;
    platform::ParallelFetch engine_;  // one for the whole job: its connections serve every list
    Kept kept_;
    FetchAhead* active_ = nullptr;  // the fetch-ahead of the open list or pass
};

}  // namespace

std::unique_ptr<job::MaterialFetcher> fast_fetcher(int transfers) {
    return std::make_unique<FastFetcher>(transfers);
}

}  // namespace quorvane::collect
