#include "job/job_state.h"

#include "platform/platform.h"

namespace quorvane::job {

bool JobState::inside_save_folder(std::string_view path_text) const {
    return !save_folder.empty() && platform::is_inside(save_folder, path_text);
}

}  // namespace quorvane::job
