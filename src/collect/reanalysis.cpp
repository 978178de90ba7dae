// Style-sheet and script re-analysis: every queued address is fetched again
// and what it names is downloaded; nested ones are followed through at most
// three follow-up passes.
#include "collect/reanalysis.h"

#include <array>
#include <string>

#include "collect/link_extraction.h"
#include "collect/material_download.h"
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

// One pass over the entries present when it starts; entries the pass's own
// downloads append wait for the next pass. Returns how many it analysed.
std::size_t analysis_pass(job::JobState& job, const job::AddressQueue& queue,
                          const job::EntryLists& entry_lists, std::string_view save_folder) {
    const std::size_t count = queue.size();
    // The fetcher may look ahead over the lists of the whole pass.
    const std::unique_ptr<job::FetchScope> ahead =
        job.fetcher->pass_scope(job, save_folder, queue, count, entry_lists);
    for (std::size_t i = 0; i < count && !job.stop_requested(); ++i) {
        const std::string address = queue[i];  // the queue may grow meanwhile
        job.append_log(text::texts().analysing + address, job::LogColour::grey);
        platform::FetchResult fetched = job.fetcher->fetch_for_analysis(address);
        // A server's error page is no style sheet or script: nothing is read in it.
        if (platform::is_error_status(fetched.status)) fetched = {};
        // Saved, yet too large to read for its links: said, not skipped.
        if (fetched.over_text_limit && job.local_file(address) && !job.stop_requested())
            job.record_unread(address, fetched.reason);
        for (job::PlannedList& list : entry_lists(address, fetched))
            download_list(job, list, save_folder);
    }
    return count;
}

void run_stage(job::JobState& job, job::AddressQueue& queue, const StageTexts& texts,
               const job::EntryLists& entry_lists, std::string_view save_folder) {
    const auto& t = text::texts();
    job.append_log(texts.start, job::LogColour::red);
    job.append_log(t.count_prefix + std::to_string(queue.size()) + texts.count);
    for (const auto& address : queue) job.append_log(address, job::LogColour::grey);

    std::size_t analysed = analysis_pass(job, queue, entry_lists, save_folder);
    for (const std::string* follow_up : texts.follow_ups) {
        if (job.stop_requested()) return;     // the job ends with its stop line
        if (queue.size() <= analysed) break;  // the last pass found nothing new
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(analysed));
        job.append_log(*follow_up, job::LogColour::red);
        analysed = analysis_pass(job, queue, entry_lists, save_folder);
    }
    if (job.stop_requested()) return;
    job.append_log(texts.end, job::LogColour::grey);
}

// The body of a fetched style sheet or script as text, up to its first zero
// byte, in the character set decided for the document: the one decided when
// the job saved it, else (a file found on disk, one that failed to save)
// one decided now, from this GET.
std::string document_text(const job::JobState& job, const std::string& address,
                          const platform::FetchResult& fetched, job::DocumentKind kind) {
    const job::SavedFile* saved = job.saved_file(address);
    const std::string charset = saved && saved->reading.kind == kind
                                    ? saved->reading.charset
                                    : job.decide_charset(kind, fetched.body, fetched.content_type);
    return text::document_text(fetched.body, charset);
}

// The lists of an entry: the stage's own from its text, then those that
// `more` reads in the same text.
std::vector<job::PlannedList> with_more(std::vector<job::PlannedList> lists,
                                        const EntryReader& more, const std::string& address,
                                        std::string_view text_value) {
    if (!more) return lists;
    for (job::PlannedList& list : more(address, text_value)) lists.push_back(std::move(list));
    return lists;
}

}  // namespace

void reanalyse_style_sheets(job::JobState& job, std::string_view save_folder,
                            const EntryReader& more, PatternLists patterns) {
    const auto& t = text::texts();
    const StageTexts texts{t.css_start,
                           t.css_count,
                           {&t.css_follow_up_1, &t.css_follow_up_2, &t.css_follow_up_3},
                           t.css_end};
    // url(...) references first, then attribute values; both resolve
    // against the style sheet's own folder.
    const job::EntryLists entry_lists =
        [&job, &more, patterns](const std::string& address, const platform::FetchResult& fetched) {
            const std::string sheet =
                document_text(job, address, fetched, job::DocumentKind::style_sheet);
            if (patterns == PatternLists::not_read) return with_more({}, more, address, sheet);
            std::string own_address = address;
            const std::string sheet_folder = job::base_url(own_address);
            std::vector<job::PlannedList> lists(2);
            collect_links_by_pattern(sheet, parenthesis_link_pattern, 1, lists[0].links);
            collect_links_by_pattern(sheet, attribute_link_pattern, 2, lists[1].links);
            lists[0].base = lists[1].base = sheet_folder;
            return with_more(std::move(lists), more, address, sheet);
        };
    run_stage(job, job.style_queue, texts, entry_lists, save_folder);
}

void reanalyse_scripts(job::JobState& job, std::string_view page_url, std::string_view save_folder,
                       const EntryReader& more, PatternLists patterns) {
    const auto& t = text::texts();
    const StageTexts texts{t.js_start,
                           t.js_count,
                           {&t.js_follow_up_1, &t.js_follow_up_2, &t.js_follow_up_3},
                           t.js_end};
    std::string page_address(page_url);
    const std::string page_folder = job::base_url(page_address);  // not the script's folder
    const job::EntryLists entry_lists = [&job, &more, page_folder, patterns](
                                            const std::string& address,
                                            const platform::FetchResult& fetched) {
        const std::string script = document_text(job, address, fetched, job::DocumentKind::script);
        if (patterns == PatternLists::not_read) return with_more({}, more, address, script);
        std::vector<job::PlannedList> lists(1);
        // Escaped quotes in script strings become plain quotes.
        collect_links_by_pattern(text::replace_all(script, "\\", ""), attribute_link_pattern, 2,
                                 lists[0].links, "\\", "'", "\"");
        lists[0].base = page_folder;
        return with_more(std::move(lists), more, address, script);
    };
    run_stage(job, job.script_queue, texts, entry_lists, save_folder);
}

}  // namespace quorvane::collect
