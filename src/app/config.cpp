/*
 * Settles the program's file locations with a write test on drive D:, falling back to folders on
 * the Windows drive or the system folder; settle_app_paths calls find_config_file and
 * find_data_directory, and both repeat the write test themselves.
 */
#include "app/config.h"

#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::app {
namespace {

// Ends with a backslash so file names can be appended directly.
std::string data_drive_folder() { return "D:\\" + text::texts().data_folder_name + "\\"; }

}  // namespace

std::string special_folder(platform::SpecialFolder kind) {
    return ensure_trailing_backslash(platform::special_folder_path(kind));
}

bool data_drive_writable() {
    const auto& t = text::texts();
    const std::string folder = data_drive_folder();
    platform::create_folder(folder);
    return platform::write_file(folder + t.notice_file_name, t.notice_text + "\r\n");
}

std::string find_data_directory() {
    if (data_drive_writable()) return data_drive_folder();
    const auto& t = text::texts();
    const std::string windows = special_folder(platform::SpecialFolder::windows);
    // The text before the first colon, e.g. "C" for "C:\Windows\"; the texts supply what follows
    // the drive letter.
    const std::string drive = windows.substr(0, windows.find(':'));
    // The parent comes first, since each call creates a single level.
    platform::create_folder(drive + t.program_files);
    platform::create_folder(drive + t.program_files_3d);
    return drive + t.program_files_3d;
}

std::string find_config_file() {
    const auto& t = text::texts();
    if (data_drive_writable()) return find_data_directory() + t.config_file_name;
    return special_folder(platform::SpecialFolder::system) + t.fallback_config_name;
}

AppPaths settle_app_paths() {
    const auto& t = text::texts();
    AppPaths paths;
    paths.config_file = find_config_file();
    paths.data_directory = find_data_directory();
    paths.product_folder = paths.data_directory + t.product_name + "\\";
    platform::create_folder(paths.product_folder);
    paths.history_file = paths.product_folder + t.history_file_name;
    return paths;
}

}  // namespace quorvane::app
