// The material stages of a run: the plain stages, and the one factory that
// reads the modes and puts a job's stage object and fetcher together.
#include "collect/material_stages.h"

#include <algorithm>
#include <functional>

#include "collect/complete_sources.h"
#include "collect/fast_mode.h"
#include "collect/link_extraction.h"
#include "job/material_fetcher.h"
#include "text/texts.h"

namespace quorvane::collect {

// Always has `source` read the page text, and returns false because no live document is read here.
bool PageSource::collect(job::JobState& job, const std::string& page_text,
                         PageSourceReader& source) {
    source.read_page_source(job, page_text);
    return false;
}

// Passes itself as the reader, so whichever collection is set falls back to the attribute pattern
// when it reads the page source.
void PlainStages::collect(job::JobState& job, const std::string& page_text) {
    collection_->collect(job, page_text, *this);
}

void PlainStages::read_page_source(job::JobState& job, const std::string& page_text) {
    collect_page_links(job, page_text, job.address, job.save_folder);
}

// The plain stages add no entry lists of their own, so both readers are empty.
void PlainStages::reanalyse(job::JobState& job) { reanalyse(job, {}, {}); }

void PlainStages::reanalyse(job::JobState& job, const EntryReader& style_sheets,
                            const EntryReader& scripts) {
    reanalyse_style_sheets(job, job.save_folder, style_sheets);
    // A stop between the two stages leaves the queued scripts unread.
    if (job.stop_requested()) return;
    reanalyse_scripts(job, job.address, job.save_folder, scripts);
}

namespace {

using FetcherMaker = std::function<std::unique_ptr<job::MaterialFetcher>()>;

// Chooses its stage object once, at construction, and forwards every call and query to it, so the
// job never sees which mode it runs in.
class RunStages final : public job::MaterialStages {
  public:
    RunStages(Collection* collection, bool complete, FetcherMaker make_fetcher,
              bool browser_stage_missing)
        : plain_(collection),
          make_fetcher_(std::move(make_fetcher)),
          browser_stage_missing_(browser_stage_missing) {
        // The complete stages are given `plain_`, which is already constructed because it is
        // declared first; `complete_` is declared after it and so is destroyed before it.
        if (complete) complete_ = std::make_unique<CompleteStages>(plain_);
        stages_ = complete_ ? static_cast<job::MaterialStages*>(complete_.get()) : &plain_;
    }

    void collect(job::JobState& job, const std::string& page_text) override {
        if (browser_stage_missing_)
            job.append_log(text::texts().preprocess_not_ready, job::LogColour::black);
        // Each job gets a new fetcher here, before any stage can fetch through `job.fetcher`.
        job.fetcher = make_fetcher_();
        stages_->collect(job, page_text);
    }
    void reanalyse(job::JobState& job) override { stages_->reanalyse(job); }
    void finish(job::JobState& job) override { stages_->finish(job); }

    std::string address_for_name(std::string address) const override {
        return stages_->address_for_name(std::move(address));
    }
    bool rereads_as_script(std::string_view lower_suffix) const override {
        return stages_->rereads_as_script(lower_suffix);
    }
    bool rewrites_saved_page() const override { return stages_->rewrites_saved_page(); }
    bool keeps_queries() const override { return stages_->keeps_queries(); }
    bool keeps_every_folder() const override { return stages_->keeps_every_folder(); }

  private:
    PlainStages plain_;
    std::unique_ptr<CompleteStages> complete_;
    job::MaterialStages* stages_ = nullptr;
    FetcherMaker make_fetcher_;
    // Pre-processing was asked for, but the run has no live-document
    // collection: the job says so and collects from the page source.
    bool browser_stage_missing_ = false;
};

}  // namespace

std::unique_ptr<job::MaterialStages> material_stages(const job::Settings& settings,
                                                     Collection* live_document) {
    // The request is capped at the settings' maximum; 1 or less means one at a time, while 3 (if
    // within the cap) means fast mode with 3 transfers.
    const int transfers =
        std::min(settings.parallel_transfers, job::Settings::kMaxParallelTransfers);
    FetcherMaker make_fetcher = job::one_at_a_time_fetcher;
    if (transfers > 1) make_fetcher = [transfers] { return fast_fetcher(transfers); };
    // A null collection makes PlainStages read the page source.
    Collection* collection = settings.preprocess ? live_document : nullptr;
    // The last argument is true only when pre-processing was asked for and no live document was
    // given.
    return std::make_unique<RunStages>(collection, settings.complete, std::move(make_fetcher),
                                       settings.preprocess && !live_document);
}

}  // namespace quorvane::collect
