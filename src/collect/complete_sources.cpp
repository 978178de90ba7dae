// Complete capture, the collection hooks: what the scanners find that the
// job has not met yet is handed to the material download, once each.
#include "collect/complete_sources.h"

#include <set>

#include "collect/collect.h"
#include "job/url_model.h"
#include "text/texts.h"

namespace quorvane::collect {
namespace {

// Downloads the addresses the job has not met, once each; a count line
// with `count_suffix` first when one is given.
void download_new(job::JobState& job, const std::vector<std::string>& addresses,
                  std::string_view base, const std::string* count_suffix) {
    job::LinkList list;
    std::set<std::string> listed;
    for (const auto& found : addresses) {
        // Under the name the disk shows, the form the job records.
        const std::string address = job::decode_address(found);
        if (job.met(address)) continue;
        const std::string key = job::address_key(address);
        if (listed.insert(key).second) list.push_back(key);
    }
    if (count_suffix)
        job.append_log(text::texts().count_prefix + std::to_string(list.size()) + *count_suffix);
    // The scanners and the browser delimit each address exactly.
    download_links(job, list, base, job.save_folder, LinkJudgement::exact);
}

void download_new(job::JobState& job, const std::vector<SourceReference>& references,
                  std::string_view base, const std::string* count_suffix = nullptr) {
    std::vector<std::string> addresses;
    for (const auto& ref : references)
        if (ref.loaded && !ref.base) addresses.push_back(ref.address);
    download_new(job, addresses, base, count_suffix);
}

}  // namespace

void collect_complete_page_sources(job::JobState& job, std::string_view page_text) {
    download_new(job, page_references(page_text, job.address), job.address,
                 &text::texts().complete_count_suffix);
}

void collect_complete_style_sources(job::JobState& job, std::string_view sheet,
                                    std::string_view sheet_url) {
    download_new(job, style_references(sheet, sheet_url), sheet_url);
}

void collect_complete_script_sources(job::JobState& job, std::string_view script,
                                     std::string_view script_url) {
    download_new(job, script_references(script, script_url), script_url);
}

void collect_complete_network_sources(job::JobState& job, const std::vector<std::string>& addresses) {
    download_new(job, addresses, job.address, &text::texts().complete_network_count_suffix);
}

}  // namespace quorvane::collect
