#include "job/job_state.h"

#include "platform/platform.h"
#include "text/gbk_text.h"

namespace quorvane::job {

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
