// The material stages of a run: the plain stages, and the one factory that
// puts a run's stages and fetcher together.
#include "collect/material_stages.h"

#include <algorithm>
#include <functional>

#include "collect/complete_sources.h"
#include "collect/fast_mode.h"
#include "collect/link_extraction.h"
#include "job/material_fetcher.h"

namespace quorvane::collect {

void PageSource::collect(job::JobState& job, const std::string& page_text) {
    collect_page_links(job, page_text, job.address, job.save_folder);
}

void PlainStages::collect(job::JobState& job, const std::string& page_text) {
    collection_->collect(job, page_text);
}

void PlainStages::reanalyse(job::JobState& job) { reanalyse(job, {}, {}); }

void PlainStages::reanalyse(job::JobState& job, const EntryReader& style_sheets,
                            const EntryReader& scripts) {
    reanalyse_style_sheets(job, job.save_folder, style_sheets);
    if (job.stop_requested()) return;
    reanalyse_scripts(job, job.address, job.save_folder, scripts);
}

namespace {

using FetcherMaker = std::function<std::unique_ptr<job::MaterialFetcher>()>;

class RunStages final : public job::MaterialStages {
  public:
    RunStages(Collection* live_document, bool complete, FetcherMaker make_fetcher)
        : plain_(live_document), make_fetcher_(std::move(make_fetcher)) {
        if (complete) complete_ = std::make_unique<CompleteStages>(plain_);
        stages_ = complete_ ? static_cast<job::MaterialStages*>(complete_.get()) : &plain_;
    }

    void collect(job::JobState& job, const std::string& page_text) override {
        job.fetcher = make_fetcher_();
        stages_->collect(job, page_text);
    }
    void reanalyse(job::JobState& job) override { stages_->reanalyse(job); }
    void finish(job::JobState& job) override { stages_->finish(job); }

  private:
    PlainStages plain_;
    std::unique_ptr<CompleteStages> complete_;
    job::MaterialStages* stages_ = nullptr;
    FetcherMaker make_fetcher_;
};

}  // namespace

std::unique_ptr<job::MaterialStages> material_stages(const job::Settings& settings,
                                                     Collection* live_document) {
    const int transfers =
        std::min(settings.parallel_transfers, job::Settings::kMaxParallelTransfers);
    FetcherMaker make_fetcher = job::one_at_a_time_fetcher;
    if (transfers > 1) make_fetcher = [transfers] { return fast_fetcher(transfers); };
    return std::make_unique<RunStages>(live_document, settings.complete, std::move(make_fetcher));
}

}  // namespace quorvane::collect
