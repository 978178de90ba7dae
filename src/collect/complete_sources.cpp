// Complete capture, the stage: what the scanners find that the job has not
// met yet is handed to the material download, once each.
#include "collect/complete_sources.h"

#include <set>

#include "collect/local_copy.h"
#include "collect/material_download.h"
#include "job/url_model.h"
#include "scan/complete_scan.h"
#include "text/texts.h"

namespace quorvane::collect {
namespace {

// The names as a list of references, once each (by the job's key). The
// names are decoded already, where they entered the job: the scanners' in
// loaded_names, the browser's as it reported them (browser::Browser).
job::PlannedList references_list(const std::vector<std::string>& names, std::string_view base) {
    job::PlannedList list{{}, std::string(base), true, true};
    std::set<std::string> listed;
    for (const auto& name : names) {
        const std::string key = job::address_key(name);
        if (listed.insert(key).second) list.links.push_back(key);
    }
    return list;
}

// What a browser loads of the references a scanner found, under their names
// (the form the job records, logs and compares).
std::vector<std::string> loaded_names(const std::vector<scan::SourceReference>& references) {
    std::vector<std::string> names;
    for (const auto& ref : references)
        if (ref.loaded && !ref.base) names.push_back(complete_capture_name(ref.address));
    return names;
}

// Downloads the names the job has not met, once each, after a count line
// with `count_suffix`.
void download_new(job::JobState& job, const std::vector<std::string>& names, std::string_view base,
                  const std::string& count_suffix) {
    job::PlannedList list = references_list(names, base);
    const std::size_t count = leave_out_met(job, list.links);
    job.append_log(text::texts().count_prefix + std::to_string(count) + count_suffix);
    download_links(job, list.links, list.base, job.save_folder, judgement_of(list));
}

}  // namespace

void collect_complete_page_sources(job::JobState& job, std::string_view page_text) {
    download_new(job, loaded_names(scan::page_references(page_text, job.address)), job.address,
                 text::texts().complete_count_suffix);
}

void collect_complete_network_sources(job::JobState& job,
                                      const std::vector<std::string>& addresses) {
    collect_network_sources(job, addresses, text::texts().complete_network_count_suffix);
}

void collect_network_sources(job::JobState& job, const std::vector<std::string>& addresses,
                             const std::string& count_suffix) {
    download_new(job, addresses, job.address, count_suffix);
}

std::vector<job::PlannedList> complete_style_sources(const std::string& sheet_url,
                                                     std::string_view sheet) {
    return {references_list(loaded_names(scan::style_references(sheet, sheet_url)), sheet_url)};
}

std::vector<job::PlannedList> complete_script_sources(const std::string& script_url,
                                                      std::string_view script) {
    return {references_list(loaded_names(scan::script_references(script, script_url)), script_url)};
}

void CompleteStages::collect(job::JobState& job, const std::string& page_text) {
    // The collection reads the page source through read_page_source; a live
    // document's links are followed by what the page source names, then
    // what the browser fetched for the page, that the job has not met yet.
    if (!inner_.collection().collect(job, page_text, *this) || job.stop_requested()) return;
    collect_complete_page_sources(job, page_text);
    if (job.stop_requested()) return;
    if (const auto loaded = inner_.collection().loaded_addresses())
        collect_complete_network_sources(job, *loaded);
}

void CompleteStages::read_page_source(job::JobState& job, const std::string& page_text) {
    // By the page scanner alone: the attribute pattern's guesses (code
    // fragments, hyperlinks, "x.png/" from "x.png"/>) are nothing a browser
    // asks for.
    job.style_queue.clear();
    job.script_queue.clear();
    if (job.stop_requested()) return;
    collect_complete_page_sources(job, page_text);
}

void CompleteStages::reanalyse(job::JobState& job) {
    // Style sheets and scripts by their scanners alone, as the page.
    reanalyse_style_sheets(job, job.save_folder, complete_style_sources, PatternLists::not_read);
    if (job.stop_requested()) return;
    reanalyse_scripts(job, job.address, job.save_folder, complete_script_sources,
                      PatternLists::not_read);
}

void CompleteStages::finish(job::JobState& job) {
    if (job.settings.current()->local_view) rewrite_saved_copy(job);
}

std::string complete_capture_name(std::string_view address) { return job::decode_address(address); }

std::string CompleteStages::address_for_name(std::string address) const {
    return complete_capture_name(address);
}

bool CompleteStages::rereads_as_script(std::string_view lower_suffix) const {
    return lower_suffix == "js" || lower_suffix == "mjs";
}

}  // namespace quorvane::collect
