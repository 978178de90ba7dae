// The download job: one run for one page address, from the numbered save
// folder to the summary lines. The driver owns the order of the stages; the
// page stage saves the page itself; the material stages plug in after it
// through `MaterialStages`. Nothing here throws; failures are log lines,
// counted in `errors`, and only a save folder that cannot be made ends a
// job early.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "job/job_host.h"
#include "job/job_state.h"
#include "job/settings.h"
#include "platform/platform.h"

namespace quorvane::job {

// Creates root + name + "_" + n for n = 1..100 as a single folder each and
// returns the first one created (without a final backslash), or nullopt.
//   ("c:\", "example") with c:\example_1 present  =>  "c:\example_2"
std::optional<std::string> create_save_folder(std::string_view root, std::string_view name);

// Line ends made CR LF: every CR LF pair stays, every lone CR and every lone
// LF becomes CR LF; no other byte changes.
//   "a\r\nb\nc\r" => "a\r\nb\r\nc\r\n"      "<hhf>" => "<hhf>"
std::string normalize_line_breaks(std::string_view text);

// The save folder's name for an address: save_folder_name with ":" made "_";
// a fixed "site" when the address yields no site name (an empty host, or a
// host made only of dropped suffixes such as "com.cn").
std::string job_folder_name(std::string_view address);

// The page stage: saves the fetched page, every byte of it, under its local
// name in the mirrored folder, with its line ends made CR LF and the
// local-view rewrite when the setting is on and the job's stages want it
// (job::MaterialStages::rewrites_saved_page; neither for a UTF-16 page,
// `job.page_charset`, which is saved as served). `page_fetched` false (no
// complete response came) takes the failure path: "下载 … 失败" and one
// error, no file written, and `reason` to the host. A page that was not
// read because it passed the bound of a text in memory (`over_text_limit`)
// is fetched again into its file, as served, when it fits the file limit;
// its links stay unread, which is one error ("分析 … 失败").
void download_page(JobState& job, std::string_view address, const std::string& page_text,
                   std::string_view save_folder, bool page_fetched = true,
                   std::string_view reason = {}, bool over_text_limit = false);

class DownloadJob {
  public:
    // `stages` is the one stage object the run chose for this job (its
    // collection, complete capture or not, its fetcher); the job never asks
    // which mode it is in. Null: the job saves the page only. `run` holds
    // the stop, the transfer limits and the write confinement of the run
    // the job belongs to (it outlives the job); without one the job has a
    // run of its own.
    DownloadJob(JobHost& host, const job::SettingsStore& settings, std::string page_address,
                MaterialStages* stages, platform::RunContext* run = nullptr);

    // Runs the whole job on the calling thread and returns when it has ended.
    void run();

    const JobState& state() const { return state_; }
    // True when the job ended at the save-folder failure.
    bool failed() const { return failed_; }
    // True when the job ended at the program's stop request.
    bool stopped() const { return stopped_; }

  private:
    void report_stop();
    void report_save_folder_failure();
    void report_confinement_failure();
    void summary();

    std::unique_ptr<platform::RunContext> own_run_;
    platform::RunContext& run_;
    JobState state_;
    std::string page_address_;
    MaterialStages* stages_;
    bool failed_ = false;
    bool stopped_ = false;
};

}  // namespace quorvane::job
