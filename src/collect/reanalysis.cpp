// Style-sheet and script re-analysis: every queued address is fetched again
// and what it names is downloaded; nested ones are followed through at most
// three follow-up passes.
#include <array>
#include <functional>
#include <string>

#include "collect/collect.h"
#include "collect/complete_sources.h"
#include "collect/fast_mode.h"
#include "job/url_model.h"
#include "platform/platform.h"
#include "text/charset.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::collect {
namespace {

constexpr int kFollowUpPasses = 3;

struct StageTexts {
    const std::string& start;
    const std::string& count;
    std::array<const std::string*, kFollowUpPasses> follow_ups;
    const std::string& end;
};

// What complete capture reads in an entry once its lists are downloaded;
// empty in the other modes.
using EntryFinish = std::function<void(const std::string& address, const platform::FetchResult&)>;

// One pass over the entries present when it starts; entries the pass's own
// downloads append wait for the next pass. Returns how many it analysed.
std::size_t analysis_pass(job::JobState& job, const job::AddressQueue& queue,
                          const EntryLists& entry_lists, const EntryFinish& finish,
                          std::string_view save_folder) {
    const std::size_t count = queue.size();
    FetchAheadScope ahead(job, save_folder, queue, count, entry_lists);  // fast mode only
    for (std::size_t i = 0; i < count && !job.stop_requested(); ++i) {
        const std::string address = queue[i];  // the queue may grow meanwhile
        job.append_log(text::texts().analysing + address, job::LogColour::grey);
        const platform::FetchResult fetched = fetch_for_analysis(job, address);
        for (PlannedList& list : entry_lists(address, fetched))
            download_links(job, list.links, list.base, save_folder);
        if (finish) finish(address, fetched);
    }
    return count;
}

void run_stage(job::JobState& job, job::AddressQueue& queue, const StageTexts& texts,
               const EntryLists& entry_lists, const EntryFinish& finish,
               std::string_view save_folder) {
    const auto& t = text::texts();
    job.append_log(texts.start, job::LogColour::red);
    job.append_log(t.count_prefix + std::to_string(queue.size()) + texts.count);
    for (const auto& address : queue) job.append_log(address, job::LogColour::grey);

    std::size_t analysed = analysis_pass(job, queue, entry_lists, finish, save_folder);
    for (const std::string* follow_up : texts.follow_ups) {
        if (job.stop_requested()) return;     // the job ends with its stop line
        if (queue.size() <= analysed) break;  // the last pass found nothing new
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(analysed));
        job.append_log(*follow_up, job::LogColour::red);
        analysed = analysis_pass(job, queue, entry_lists, finish, save_folder);
    }
    if (job.stop_requested()) return;
    job.append_log(texts.end, job::LogColour::grey);
}

enum class Document { style_sheet, script };

// The body of a fetched style sheet or script as text: read in its own
// character set (one it declares, else the page's), up to its first zero byte.
std::string document_text(const job::JobState& job, const platform::FetchResult& fetched,
                          Document kind) {
    const std::string charset =
        kind == Document::style_sheet
            ? text::style_sheet_charset(fetched.body, fetched.content_type, job.page_charset)
            : text::script_charset(fetched.body, fetched.content_type, job.page_charset);
    return text::document_text(fetched.body, charset);
}

using CompleteCollector = void (*)(job::JobState&, std::string_view text, std::string_view url);

// Complete capture's reader of each entry (its text in the entry's own
// character set), or none when the mode is off.
EntryFinish complete_capture_reader(job::JobState& job, Document kind, CompleteCollector collect) {
    if (!job.settings.current()->complete) return {};
    return [&job, kind, collect](const std::string& address, const platform::FetchResult& fetched) {
        collect(job, document_text(job, fetched, kind), address);
    };
}

}  // namespace

void reanalyse_style_sheets(job::JobState& job, std::string_view save_folder) {
    const auto& t = text::texts();
    const StageTexts texts{t.css_start, t.css_count,
                           {&t.css_follow_up_1, &t.css_follow_up_2, &t.css_follow_up_3},
                           t.css_end};
    // url(...) references first, then attribute values; both resolve
    // against the style sheet's own folder.
    const EntryLists entry_lists = [&job](const std::string& address,
                                          const platform::FetchResult& fetched) {
        const std::string sheet = document_text(job, fetched, Document::style_sheet);
        std::string own_address = address;
        const std::string sheet_folder = job::base_url(own_address);
        std::vector<PlannedList> lists(2);
        collect_links_by_pattern(sheet, parenthesis_link_pattern, 1, lists[0].links);
        collect_links_by_pattern(sheet, attribute_link_pattern, 2, lists[1].links);
        lists[0].base = lists[1].base = sheet_folder;
        return lists;
    };
    run_stage(job, job.style_queue, texts, entry_lists,
              complete_capture_reader(job, Document::style_sheet, collect_complete_style_sources),
              save_folder);
}

void reanalyse_scripts(job::JobState& job, std::string_view page_url, std::string_view save_folder) {
    const auto& t = text::texts();
    const StageTexts texts{t.js_start, t.js_count,
                           {&t.js_follow_up_1, &t.js_follow_up_2, &t.js_follow_up_3},
                           t.js_end};
    std::string page_address(page_url);
    const std::string page_folder = job::base_url(page_address);  // not the script's folder
    const EntryLists entry_lists = [&job, page_folder](const std::string&,
                                                       const platform::FetchResult& fetched) {
        // Escaped quotes in script strings become plain quotes.
        const std::string script =
            text::replace_all(document_text(job, fetched, Document::script), "\\", "");
        std::vector<PlannedList> lists(1);
        collect_links_by_pattern(script, attribute_link_pattern, 2, lists[0].links, "\\", "'", "\"");
        lists[0].base = page_folder;
        return lists;
    };
    run_stage(job, job.script_queue, texts, entry_lists,
              complete_capture_reader(job, Document::script, collect_complete_script_sources),
              save_folder);
}

void PlainStages::collect(job::JobState& job, const std::string& page_text) {
    collect_page_links(job, page_text, job.address, job.save_folder);
    if (job.settings.current()->complete && !job.stop_requested())
        collect_complete_page_sources(job, page_text);
}

void PlainStages::reanalyse(job::JobState& job) {
    reanalyse_style_sheets(job, job.save_folder);
    if (job.stop_requested()) return;
    reanalyse_scripts(job, job.address, job.save_folder);
}

void PlainStages::finish(job::JobState& job) {
    // Local viewing off asks for the files as served.
    const auto settings = job.settings.current();
    if (settings->complete && settings->local_view) rewrite_saved_copy(job);
}

}  // namespace quorvane::collect
