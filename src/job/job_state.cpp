/*
 * Keeps one job's record of what it saved, found on disk or failed, keyed by address_key so that a
 * change of case in scheme or host, or a fragment, never splits one address into two. Each
 * record_* call logs its outcome, updates the counters and the lookup maps, and reports to the
 * host; all but record_unread also count one handled file in the progress, which every progress
 * call forwards to the host at once. Charset questions go to the text module by document kind, and
 * inside_save_folder judges a path before anything is written there.
 */
#include "job/job_state.h"

#include <algorithm>

#include "job/material_fetcher.h"
#include "platform/platform.h"
#include "text/charset.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::job {

// The host ends at the first "/" or "?" after the scheme, and only the characters before that
// point are lowered, so the path keeps its case. Without "://" the host is taken from the start:
// "A.com/X#f" becomes "a.com/X".
std::string address_key(std::string_view address) {
    std::string key(address.substr(0, std::min(address.find('#'), address.size())));
    const std::size_t scheme_end = key.find("://");
    const std::size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const std::size_t host_end = std::min(key.find_first_of("/?", host_start), key.size());
    for (std::size_t i = 0; i < host_end; ++i)
        if (key[i] >= 'A' && key[i] <= 'Z') key[i] = static_cast<char>(key[i] - 'A' + 'a');
    return key;
}

// The fetcher starts as the one-at-a-time kind, so it is never null before the stages put theirs
// in place.
JobState::JobState(JobHost& job_host, const job::SettingsStore& settings_store,
                   const platform::RunContext& run_context)
    : host(job_host),
      settings(settings_store),
      run(run_context),
      log(job_host),
      fetcher(one_at_a_time_fetcher()) {}

JobState::~JobState() = default;

namespace {

// The answers of a job without stages: the plain ones.
class NoStages final : public MaterialStages {
  public:
    void collect(JobState&, const std::string&) override {}
    void reanalyse(JobState&) override {}
};

}  // namespace

// One shared NoStages object serves every job without stages, so callers of rules() need no null
// check.
const MaterialStages& JobState::rules() const {
    static const NoStages none;
    return stages ? *stages : none;
}

// Style sheets and scripts fall back to page_charset, so their answers depend on the page stage
// having set it first; any other kind gets an empty charset.
std::string JobState::decide_charset(DocumentKind kind, std::string_view body,
                                     std::string_view content_type) const {
    switch (kind) {
        case DocumentKind::page:
            return text::page_charset(body, content_type);
        case DocumentKind::style_sheet:
            return text::style_sheet_charset(body, content_type, page_charset);
        case DocumentKind::script:
            return text::script_charset(body, content_type, page_charset);
        case DocumentKind::other:
            break;
    }
    return {};
}

void JobState::record_saved(std::string_view address_text, std::string_view path_text,
                            std::int64_t bytes, DocumentReading reading) {
    const auto& t = text::texts();
    // The index is taken before push_back, so it names the new entry. A second save under the same
    // key repoints the index, local_files and path_owners, but the older SavedFile stays in
    // saved_files.
    saved_index_[address_key(address_text)] = saved_files.size();
    saved_files.push_back({std::string(address_text), std::string(path_text), std::move(reading)});
    local_files[address_key(address_text)] = std::string(path_text);
    path_owners[std::string(path_text)] = address_key(address_text);
    counters.total_bytes += bytes;
    append_log(t.download_prefix + std::string(address_text) + t.success_suffix);
    counters.downloads += 1;
    append_log(t.saved_as + platform::display_path(path_text));
    append_file_list(address_text);
    file_handled(address_text);
}

void JobState::record_existing(std::string_view address_text, std::string_view path_text) {
    // try_emplace keeps any earlier entry, so a file found on disk never replaces a path or owner
    // already recorded. Neither bytes nor downloads are counted.
    local_files.try_emplace(address_key(address_text), path_text);
    path_owners.try_emplace(std::string(path_text), address_key(address_text));
    append_log(platform::display_path(path_text) + text::texts().already_exists);
    file_handled(address_text);
}

// Adds no handled file to the progress and does not mark the address failed, so met() is
// unchanged. The reason is passed on even when it is empty.
void JobState::record_unread(std::string_view address_text, std::string_view reason) {
    const auto& t = text::texts();
    append_log(t.analysis_prefix + std::string(address_text) + t.failure_suffix, LogColour::orange);
    counters.errors += 1;
    host.failure_reason(std::string(address_text), std::string(reason));
}

void JobState::record_failed(std::string_view address_text, LogColour colour,
                             std::string_view reason) {
    const auto& t = text::texts();
    // Recording the key lets met() report the address, so the job does not try it again.
    failed_addresses.insert(address_key(address_text));
    append_log(t.download_prefix + std::string(address_text) + t.failure_suffix, colour);
    counters.errors += 1;
    if (!reason.empty()) host.failure_reason(std::string(address_text), std::string(reason));
    file_handled(address_text);
}

void JobState::file_handled(std::string_view address_text) {
    progress.files_done += 1;
    progress.bytes = counters.total_bytes;
    progress.address = address_text;
    host.progress(progress);
}

// A count of zero sends nothing to the host.
void JobState::expect_files(std::size_t count) {
    if (count == 0) return;
    progress.files_known += static_cast<std::int64_t>(count);
    host.progress(progress);
}

void JobState::start_file(std::string_view address_text) {
    progress.address = address_text;
    host.progress(progress);
}

// Counts an item done while leaving the bytes and the shown address as they were.
void JobState::pass_over_file() {
    progress.files_done += 1;
    host.progress(progress);
}

bool JobState::path_taken_by_other(std::string_view path_text,
                                   std::string_view address_text) const {
    // A path with no owner, or one owned by the same key, is not taken.
    const auto found = path_owners.find(std::string(path_text));
    return found != path_owners.end() && found->second != address_key(address_text);
}

const std::string* JobState::local_file(std::string_view address_text) const {
    const auto found = local_files.find(address_key(address_text));
    return found == local_files.end() ? nullptr : &found->second;
}

const SavedFile* JobState::saved_file(std::string_view address_text) const {
    const auto found = saved_index_.find(address_key(address_text));
    return found == saved_index_.end() ? nullptr : &saved_files[found->second];
}

bool JobState::met(std::string_view address_text) const {
    const std::string key = address_key(address_text);
    return local_files.contains(key) || failed_addresses.contains(key);
}

bool JobState::stop_requested() const { return run.stop_requested(); }

namespace {

// True for an ASCII path text with no "." or ".." level: its text says
// where it lies, with nothing to resolve.
bool plain_ascii_path(std::string_view path_text) {
    std::size_t level_start = 0;
    // The loop runs one step past the end so that the last level is checked too; a separator or
    // the end closes a level. For example, "a\..\b" fails at "..", and any byte of 0x80 or above
    // fails at once.
    for (std::size_t i = 0; i <= path_text.size(); ++i) {
        if (i < path_text.size() && static_cast<unsigned char>(path_text[i]) >= 0x80) return false;
        if (i < path_text.size() && path_text[i] != '\\' && path_text[i] != '/') continue;
        const std::string_view level = path_text.substr(level_start, i - level_start);
        if (level == "." || level == "..") return false;
        level_start = i + 1;
    }
    return true;
}

}  // namespace

bool JobState::inside_save_folder(std::string_view path_text) const {
    // With no save folder, no path counts as inside.
    if (save_folder.empty()) return false;
    // The common case needs no resolving: the save folder's own text, then
    // at least one more plain level. Every folder on the way is then the
    // save folder, one of its parents or inside it.
    if (path_text.starts_with(save_folder) && plain_ascii_path(path_text) &&
        path_text.find_first_not_of("\\/", save_folder.size()) != std::string_view::npos &&
        !platform::host_path(save_folder).empty())
        return true;
    // The slow path resolves through the platform: first the full path, then each folder on the
    // way to it.
    if (!platform::is_inside(save_folder, path_text)) return false;
    // Folder-tree creation makes every missing folder on the way, so each one
    // must lie inside the save folder, be it, or be one of its parents: a
    // host such as "a\..\..\x\..\..\b" would otherwise make "x" beside the
    // save folder before coming back in.
    const std::string below_save_folder = save_folder + "x";
    // Only backslashes cut levels here. A prefix passes if it lies inside the save folder, or if
    // it contains a path one level below the save folder (so it is the save folder or a parent).
    // With save folder "c:\s\", the prefix "c:\s\a\..\..\x\" resolves to "c:\x\", which passes
    // neither test.
    for (std::size_t cut = text::find(path_text, "\\"); cut != text::npos;
         cut = text::find(path_text, "\\", cut + 1)) {
        const std::string_view folder = path_text.substr(0, cut + 1);
        if (platform::is_inside(save_folder, folder)) continue;
        if (platform::is_inside(folder, below_save_folder)) continue;
        return false;
    }
    return true;
}

}  // namespace quorvane::job
