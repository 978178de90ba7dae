#include "job/download_job.h"

#include <cerrno>

#include "job/url_model.h"
#include "platform/platform.h"
#include "text/charset.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::job {
namespace {

constexpr int kMaxSaveFolders = 100;

}  // namespace

std::optional<std::string> create_save_folder(std::string_view root, std::string_view name) {
    // A root that does not exist yet is made, with its parents; one that
    // cannot be (a file in the way, no permission) fails the first try below.
    platform::create_folder_tree(root);
    for (int n = 1; n <= kMaxSaveFolders; ++n) {
        std::string candidate = std::string(root) + std::string(name) + "_" + std::to_string(n);
        if (platform::create_folder(candidate) == platform::kCreated) return candidate;
    }
    return std::nullopt;
}

std::string normalize_line_breaks(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            result += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            result += c;
        }
    }
    return result;
}

std::string job_folder_name(std::string_view address) {
    std::string name = text::replace_all(save_folder_name(address), ":", "_");
    return name.empty() ? std::string("site") : name;
}

void download_page(JobState& job, std::string_view address, const std::string& page_text,
                   std::string_view save_folder, bool page_fetched, std::string_view reason,
                   bool over_text_limit) {
    const auto& t = text::texts();
    std::string page_address(address);
    job.append_log(t.downloading + page_address, LogColour::red);

    std::string file = page_file_name(page_address);
    if (file.empty()) file = kFolderPageName;
    job.append_log(t.save_file_name + file, LogColour::black);

    const std::string folder = mirror_folder(page_address, save_folder);
    const std::string path = clean_path(folder + file);
    // A host such as "..\.." must not take the page out of the save folder:
    // nothing is created there and the write is refused.
    const bool inside = job.inside_save_folder(path);
    if (inside && platform::create_folder_tree(folder) == platform::kCreated)
        job.append_log(t.created_folder + platform::display_path(folder), LogColour::black);

    if (inside && platform::exists(path)) {
        job.record_existing(page_address, path);
        return;
    }

    // The clean-ups work on bytes as ASCII-compatible character sets have
    // them; a UTF-16 page would be corrupted by them and is saved as served.
    const bool byte_text = !job.page_charset.starts_with("UTF-16");
    std::string content = byte_text ? normalize_line_breaks(page_text) : page_text;
    if (byte_text && job.settings.current()->local_view && job.rules().rewrites_saved_page())
        content = local_view_text(content);

    if (inside && page_fetched) {
        if (!platform::write_file(path, content))  // a full disk, a name too long...
            return job.record_failed(page_address, LogColour::red,
                                     platform::write_failure_reason(errno, path));
        job.record_saved(page_address, path, static_cast<std::int64_t>(content.size()),
                         {DocumentKind::page, job.page_charset});
        job.page_path = path;
    } else if (inside && over_text_limit && !job.stop_requested()) {
        // Too large for the clean-ups, which work in memory: streamed to
        // its file as served.
        const platform::FileFetchResult saved = platform::fetch_url_to_file(page_address, path);
        if (!saved.saved()) return job.record_failed(page_address, LogColour::red, saved.reason);
        job.record_saved(page_address, path, saved.bytes, {DocumentKind::page, job.page_charset});
        job.page_path = path;
        job.record_unread(page_address, reason);
    } else {
        job.record_failed(page_address, LogColour::red, reason);
    }
}

DownloadJob::DownloadJob(JobHost& host, const job::SettingsStore& settings,
                         std::string page_address, MaterialStages* stages,
                         platform::RunContext* run)
    : own_run_(run ? nullptr : std::make_unique<platform::RunContext>()),
      run_(run ? *run : *own_run_),
      state_(host, settings, run_),
      page_address_(std::move(page_address)),
      stages_(stages) {
    state_.stages = stages;
}

void DownloadJob::run() {
    const auto& t = text::texts();
    JobState& job = state_;
    // Every host operation of this thread is the run's until the job ends.
    const platform::RunContext::Scope bound(run_);
    job.host.set_download_enabled(false);
    job.counters = {};
    run_.set_limits(job.settings.current()->limits);
    job.address = normalize_url(page_address_);
    job.address = job.rules().address_for_name(job.address);
    if (job.stop_requested()) return report_stop();

    const std::string name = job_folder_name(job.address);
    // The job keeps the completed root; the stored setting is left as typed.
    const std::string root = text::ensure_trailing_backslash(job.settings.current()->save_root);
    const auto created = create_save_folder(root, name);
    if (!created) {
        report_save_folder_failure();
        return;
    }
    job.save_folder = *created + "\\";
    // From here on nothing the job writes follows a symlink out of its
    // folder; a folder that cannot be held so is no start.
    if (!run_.confine_writes_to(job.save_folder)) {
        report_confinement_failure();
        return;
    }
    const struct EndConfinement {
        platform::RunContext& run;
        ~EndConfinement() { run.end_write_confinement(); }
    } end_confinement{run_};
    job.log_file = job.save_folder + t.log_file_name;
    job.file_list = job.save_folder + t.file_list_name;
    job.log.set_job_files(job.log_file, job.file_list);
    job.append_log(t.created_save_folder + platform::display_path(job.save_folder), LogColour::red);
    job.host.save_folder_ready(job.save_folder);

    job.append_log(t.start_page_source, LogColour::black);
    const platform::FetchResult page = platform::fetch(job.address);
    if (job.stop_requested()) return report_stop();
    // The page is saved as served, zero bytes and all; its links are read in
    // its own character set, up to its first zero.
    job.page_charset = job.decide_charset(DocumentKind::page, page.body, page.content_type);
    download_page(job, job.address, page.body, job.save_folder, page.complete, page.reason,
                  page.over_text_limit);
    // A site's own error page can be the page the user wants: saved as served.
    if (platform::is_error_status(page.status))
        job.host.transfer_detail(job.address, t.page_status + std::to_string(page.status));
    const std::string page_text = text::document_text(page.body, job.page_charset);

    if (stages_) {
        if (job.stop_requested()) return report_stop();
        stages_->collect(job, page_text);
        if (job.stop_requested()) return report_stop();
        stages_->reanalyse(job);
        if (job.stop_requested()) return report_stop();
        stages_->finish(job);
    }
    if (job.stop_requested()) return report_stop();
    summary();
}

void DownloadJob::report_stop() {
    stopped_ = true;
    state_.append_log(text::texts().job_stopped, LogColour::red);
}

void DownloadJob::report_save_folder_failure() {
    const auto& t = text::texts();
    failed_ = true;
    state_.host.show_message(t.save_folder_failed_box, t.info_caption);
    state_.append_log(t.save_folder_failed_log, LogColour::black);
    state_.append_log(t.contact_prefix + t.home_page + t.contact_suffix, LogColour::black);
}

void DownloadJob::report_confinement_failure() {
    failed_ = true;
    state_.append_log(text::texts().confinement_failed + platform::display_path(state_.save_folder),
                      LogColour::red);
}

void DownloadJob::summary() {
    const auto& t = text::texts();
    JobState& job = state_;
    job.append_log(t.summary_size + size_text(job.counters.total_bytes) + t.summary_downloads +
                       std::to_string(job.counters.downloads) + t.summary_errors +
                       std::to_string(job.counters.errors),
                   LogColour::red);
    if (!job.page_path.empty())
        job.append_log(t.page_saved_at + platform::display_path(job.page_path), LogColour::red);
    job.append_log(t.all_done, LogColour::red);
    job.host.show_open_folder();
}

}  // namespace quorvane::job
