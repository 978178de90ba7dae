// The material stages of a run, as the job driver calls them after the page
// stage: a collection (from the page source, or from the page as the
// browser shows it), the re-analysis of the queued style sheets and
// scripts, and complete capture around both when it is asked for. They are
// chosen once, when the job starts, from the settings as they are then, and
// so is the material fetcher they give the job (one at a time, or fast
// mode's look-ahead): nothing below them asks which mode it is in. What
// differs between modes is a method of the stage object
// (job::MaterialStages: how an address is named, which suffixes are read
// again, what happens to the saved page).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collect/reanalysis.h"
#include "job/job_state.h"
#include "job/settings.h"

namespace quorvane::collect {

// How a stage object reads the page source when its collection reads the
// source rather than a live document: the plain stages by the attribute
// pattern, complete capture by its page scanner alone.
class PageSourceReader {
  public:
    virtual ~PageSourceReader() = default;
    virtual void read_page_source(job::JobState& job, const std::string& page_text) = 0;
};

// Where a job first collects its materials from.
class Collection {
  public:
    virtual ~Collection() = default;
    // Collects the page's materials; where it reads the page source (always,
    // or when the live document cannot be read) it has `source` read it.
    // True when it read a live document.
    virtual bool collect(job::JobState& job, const std::string& page_text,
                         PageSourceReader& source) = 0;
    // The addresses the browser requested while it loaded the page
    // (absolute, in request order, decoded as names), when the last
    // collect() read the live document; nullopt otherwise.
    virtual std::optional<std::vector<std::string>> loaded_addresses() { return std::nullopt; }
};

// The page source, as the stage object reads it.
class PageSource final : public Collection {
  public:
    bool collect(job::JobState& job, const std::string& page_text,
                 PageSourceReader& source) override;
};

// The plain stages: a collection (the page source unless another is
// given), then the style-sheet stage and the script stage, fetched through
// whichever fetcher the job holds.
class PlainStages : public job::MaterialStages, public PageSourceReader {
  public:
    PlainStages() = default;
    explicit PlainStages(Collection* collection)
        : collection_(collection ? collection : &page_source_) {}
    PlainStages(const PlainStages&) = delete;
    PlainStages& operator=(const PlainStages&) = delete;

    void collect(job::JobState& job, const std::string& page_text) override;
    // By the attribute pattern (collect_page_links).
    void read_page_source(job::JobState& job, const std::string& page_text) override;
    void reanalyse(job::JobState& job) override;
    // The re-analysis with lists of a wrapping stage's own read in each
    // style sheet and each script.
    void reanalyse(job::JobState& job, const EntryReader& style_sheets, const EntryReader& scripts);

    Collection& collection() { return *collection_; }

  private:
    PageSource page_source_;
    Collection* collection_ = &page_source_;
};

// The one stage object of a job, from the settings' modes read once: the
// collection is the live document's `live_document` when `preprocess` is on
// (with it on and no live document, the job says so and reads the page
// source), else the page source; complete capture wraps it when `complete`
// is on; the fetcher is one at a time, or fast with `parallel_transfers`
// when that is more than 1. Each job the stages serve gets a fresh fetcher
// when its collection begins.
std::unique_ptr<job::MaterialStages> material_stages(const job::Settings& settings,
                                                     Collection* live_document = nullptr);

}  // namespace quorvane::collect
