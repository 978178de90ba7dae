// Complete capture as a stage of its own: what a browser loads, asked for
// as a browser asks for it, and a saved copy whose references point at the
// files the job saved. It wraps the plain stages: the page source, style
// sheets and scripts are read by its scanners alone (never by the coarse
// patterns, whose guesses a browser never requests); with a live document
// the plain stages' collection from it runs first, then the addresses the
// browser requested; at the end, with local viewing on, it rewrites the
// saved copy (collect/local_copy.h).
//
// The scanners (scan/complete_scan.h) give every reference with its
// place in the text, so the same scan serves the collection and the
// rewrite. Nothing here throws or fails a job: a text that cannot be read
// gives no references.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collect/material_stages.h"
#include "job/job_state.h"

namespace quorvane::collect {

// The name complete capture gives an address: as the disk shows it
// (job::decode_address). The one rule by which its names are decoded, once
// per address, where the address enters the job: the page's address
// (CompleteStages::address_for_name, asked by the job driver), each
// reference its scanners find (as their lists are made, so that each is
// met, listed and logged under its name), and each reference the rewrite
// finds in the saved copy (to find the file saved for each). The browser
// decodes what it reports the same way (browser::Browser). So every link
// the material download meets in complete capture is a name already.
std::string complete_capture_name(std::string_view address);

// The collection hooks. Each downloads, through download_links, the loaded
// references its text names that the job has not met yet, once each,
// announced by its count line.
void collect_complete_page_sources(job::JobState& job, std::string_view page_text);
// What the browser loaded (absolute addresses in request order, as names:
// decoded as the browser reported them).
void collect_complete_network_sources(job::JobState& job,
                                      const std::vector<std::string>& addresses);
// The same with a count line of the caller's: the browser's requests are
// exact references in any mode.
void collect_network_sources(job::JobState& job, const std::vector<std::string>& addresses,
                             const std::string& count_suffix);

// The re-analysis readers: the loaded references a style sheet (a script)
// names, once each, as a list of references (what the job has met when the
// list is reached is left out).
std::vector<job::PlannedList> complete_style_sources(const std::string& sheet_url,
                                                     std::string_view sheet);
std::vector<job::PlannedList> complete_script_sources(const std::string& script_url,
                                                      std::string_view script);

class CompleteStages : public job::MaterialStages, public PageSourceReader {
  public:
    explicit CompleteStages(PlainStages& inner) : inner_(inner) {}

    void collect(job::JobState& job, const std::string& page_text) override;
    // By the page scanner alone, whether the collection reads the page
    // source always or because the live document cannot be read.
    void read_page_source(job::JobState& job, const std::string& page_text) override;
    void reanalyse(job::JobState& job) override;
    // With local viewing on, the saved copy made to point at its saved
    // files; off, the files stay as served.
    void finish(job::JobState& job) override;

    // Names as the disk shows them (decoded), module scripts read again
    // beside scripts, and no blunt rewrite of the saved page (finish()
    // points it at its files).
    std::string address_for_name(std::string address) const override;
    bool rereads_as_script(std::string_view lower_suffix) const override;
    bool rewrites_saved_page() const override { return false; }
    bool keeps_queries() const override { return true; }
    bool keeps_every_folder() const override { return true; }

  private:
    PlainStages& inner_;
};

}  // namespace quorvane::collect
