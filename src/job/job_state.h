// The state of one download job, shared by the job driver and the stages
// that plug into it (collection, material download, re-analysis). One
// worker thread owns it for the job's lifetime; nothing here is locked. It
// keeps what the job decided about each file it saved (how its text is
// read, in which charset) so that no later stage decides again.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "job/job_host.h"
#include "job/progress_log.h"
#include "job/settings.h"
#include "platform/platform.h"

namespace quorvane::job {

// 64-bit so that a job over 2 GiB never shows a negative size.
struct JobCounters {
    std::int64_t total_bytes = 0;
    std::int64_t downloads = 0;
    std::int64_t errors = 0;
};

// Link texts in the order met; duplicates and empty items stay.
using LinkList = std::vector<std::string>;
// Absolute addresses of style sheets / scripts met, duplicates included.
using AddressQueue = std::vector<std::string>;

// The form under which the job remembers an address: scheme and host in
// lower case, the fragment dropped (it never reaches a server). The query
// stays: complete capture saves each query of an address as a file of its
// own, and the plain material download never keeps one.
//   "HTTP://A.com/x/b.gif?v=2#f" => "http://a.com/x/b.gif?v=2"
std::string address_key(std::string_view address);

// What the stages read a fetched document as: the page, a style sheet, a
// script, or nothing (a picture, a font, anything else).
enum class DocumentKind { other, page, style_sheet, script };

// How a fetched document's text is read, decided once when the job fetched
// it (JobState::decide_charset) and kept with it: every later reader (the
// scanners, the re-analysis, the rewrite of the saved copy) takes this
// decision and never decides again. `charset` is empty for `other`.
struct DocumentReading {
    DocumentKind kind = DocumentKind::other;
    std::string charset;
};

// One file the job wrote: the address it came from, where it lies, and how
// its text is read.
struct SavedFile {
    std::string address;
    std::string path;
    DocumentReading reading;
};

class MaterialFetcher;  // job/material_fetcher.h
class MaterialStages;   // below

struct JobState {
    // `run` is the run the job belongs to (its stop, limits, confinement);
    // the calling thread's unless given. It outlives the state.
    JobState(JobHost& job_host, const job::SettingsStore& settings_store,
             const platform::RunContext& run = platform::current_run());
    ~JobState();
    JobState(const JobState&) = delete;
    JobState& operator=(const JobState&) = delete;

    JobHost& host;
    const job::SettingsStore& settings;  // read each time a value is used
    const platform::RunContext& run;
    ProgressLog log;

    std::string address;      // page address, normalised at the job's start
    std::string save_folder;  // numbered folder, ending with a backslash
    std::string log_file;
    std::string file_list;
    std::string page_path;  // where the page was saved; empty until then
    // The page's character set as the page stage decided it: style sheets
    // and scripts that declare none are read in it.
    std::string page_charset = "GBK";
    // The one place a fetched document's character set is decided, from its
    // opening bytes (the page's whole body, which a late <meta> may need; a
    // style sheet's or script's first text::kDeclarationBytes are enough)
    // and its response's Content-Type: a byte-order mark, the header, then
    // what the document itself declares (a page's <meta>, a style sheet's
    // @charset); a style sheet or script that declares nothing is read in
    // the page's. Called where a document is fetched; its answer travels
    // with the document (SavedFile::reading, page_charset).
    std::string decide_charset(DocumentKind kind, std::string_view body,
                               std::string_view content_type) const;
    JobCounters counters;
    AddressQueue style_queue;
    AddressQueue script_queue;
    // How the material download fetches: one at a time until the material
    // stages put the one chosen for the run in place. Never null.
    std::unique_ptr<MaterialFetcher> fetcher;
    // The stage object the job runs with (given when the job is made); null
    // for a job with none. Its rules() answer what differs between modes.
    const MaterialStages* stages = nullptr;
    // The stage object's answers, or the plain ones when the job has none.
    const MaterialStages& rules() const;

    void append_log(std::string_view text, LogColour colour = LogColour::black) {
        log.append_log(text, colour);
    }
    void append_file_list(std::string_view address_text) { log.append_file_list(address_text); }

    // The outcomes of saving one file, as the page stage and the material
    // download report them. Saved: bytes and download counted, "下载 … 成功"
    // and "保存为 …" logged, the address listed. Already on disk: " 已存在",
    // nothing counted. Not written: "下载 … 失败" in `colour`, one error,
    // and the reason (when one is known) to the host's failure_reason.
    void record_saved(std::string_view address_text, std::string_view path_text, std::int64_t bytes,
                      DocumentReading reading = {});
    void record_existing(std::string_view address_text, std::string_view path_text);
    void record_failed(std::string_view address_text, LogColour colour,
                       std::string_view reason = {});
    // A file saved whole whose links were not read (too large to hold in
    // memory): "分析 … 失败" in orange, one error, and the reason.
    void record_unread(std::string_view address_text, std::string_view reason);

    // Progress for the host: the three above count a file handled; the
    // material download announces each list's items, the file it starts,
    // and the items it passes over without a file.
    void expect_files(std::size_t count);
    void start_file(std::string_view address_text);
    void pass_over_file();
    JobProgress progress{0, 1, 0, {}};  // the page is known from the start

    // The job's own record of what it met, filled by the three above: the
    // files it wrote in order, where each address lies on disk (written by
    // this job or found there), and the addresses that failed.
    std::vector<SavedFile> saved_files;
    std::map<std::string, std::string> local_files;  // address_key -> path
    std::map<std::string, std::string> path_owners;  // path -> address_key
    std::set<std::string> failed_addresses;          // address_key

    // The path of the file an address lies in, or null when the job has none.
    const std::string* local_file(std::string_view address_text) const;
    // The record of the file this job wrote for an address, or null when it
    // wrote none (found on disk, failed, never met).
    const SavedFile* saved_file(std::string_view address_text) const;
    // True when the job already saved, found or failed the address.
    bool met(std::string_view address_text) const;
    // True when the file at `path_text` is the job's record of an address
    // other than `address_text` (it saved or found it there).
    bool path_taken_by_other(std::string_view path_text, std::string_view address_text) const;

    // The run's stop request (a closing window, Ctrl-C): the stages check
    // it between items and end at once, leaving the rest undone.
    bool stop_requested() const;

    // Every path the job writes must lie inside its save folder, once "."
    // and ".." are resolved, and so must every folder made on the way to it.
    bool inside_save_folder(std::string_view path_text) const;

  private:
    void file_handled(std::string_view address_text);
    std::map<std::string, std::size_t> saved_index_;  // address_key -> index in saved_files
};

// The stages that run after the page stage (collection and download of
// materials, then re-analysis). The job driver calls them in this order.
class MaterialStages {
  public:
    virtual ~MaterialStages() = default;
    // `page_text` is the page as fetched, before the page stage's clean-up,
    // read in its character set: the internal form, up to its first zero.
    virtual void collect(JobState& job, const std::string& page_text) = 0;
    virtual void reanalyse(JobState& job) = 0;
    // After the re-analysis, before the summary (the complete-capture rewrite).
    virtual void finish(JobState&) {}

    // What differs between the ways a job saves, asked of the stage object
    // that owns it (the answers here are the plain ones).
    // How the page's address becomes the name of its file and folders, as
    // the job driver takes it in: as it stands; complete capture names it
    // as the disk shows it (decoded), as its links come named.
    virtual std::string address_for_name(std::string address) const { return address; }
    // Whether a material with this lower-case suffix is queued for the
    // script re-analysis (style sheets, "css", always are): ".js"; complete
    // capture adds module scripts (".mjs").
    virtual bool rereads_as_script(std::string_view lower_suffix) const {
        return lower_suffix == "js";
    }
    // Whether the saved page gets the local-view rewrite ("\"/" made "\"")
    // when that setting is on; complete capture points the saved copy at its
    // files at the job's end instead (the blunt rewrite would spoil "//host").
    virtual bool rewrites_saved_page() const { return true; }
    // Whether a material's query is requested and named on disk (a file of
    // its own per query); the plain stages cut it off.
    virtual bool keeps_queries() const { return false; }
    // Whether a material's folder keeps every folder of its path ("/v1.2/"
    // included); the plain stages name it by the folder rules alone.
    virtual bool keeps_every_folder() const { return false; }
};

}  // namespace quorvane::job
