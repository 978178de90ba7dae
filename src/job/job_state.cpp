#include "job/job_state.h"

#include "platform/platform.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::job {

void JobState::record_saved(std::string_view address_text, std::string_view path_text,
                            std::int64_t bytes) {
    const auto& t = text::texts();
    counters.total_bytes += bytes;
    append_log(t.download_prefix + std::string(address_text) + t.success_suffix);
    counters.downloads += 1;
    append_log(t.saved_as + platform::display_path(path_text));
    append_file_list(address_text);
}

void JobState::record_existing(std::string_view path_text) {
    append_log(platform::display_path(path_text) + text::texts().already_exists);
}

void JobState::record_failed(std::string_view address_text, LogColour colour) {
    const auto& t = text::texts();
    append_log(t.download_prefix + std::string(address_text) + t.failure_suffix, colour);
    counters.errors += 1;
}

bool JobState::stop_requested() const { return platform::fetch_stop_requested(); }

bool JobState::inside_save_folder(std::string_view path_text) const {
    if (save_folder.empty() || !platform::is_inside(save_folder, path_text)) return false;
    // Folder-tree creation makes every missing folder on the way, so each one
    // must lie inside the save folder, be it, or be one of its parents: a
    // host such as "a\..\..\x\..\..\b" would otherwise make "x" beside the
    // save folder before coming back in.
    const std::string below_save_folder = save_folder + "x";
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
