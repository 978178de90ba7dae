// Where the program keeps its own files, settled once at start: the data
// directory (a fixed folder on drive D: when a file can be written there,
// else a folder under "Program Files" on the Windows drive), the product
// folder inside it with the URL history file, and the configuration file
// (in the data directory, or in the system folder when drive D: cannot be
// written). The data directory is marked with a notice file. Nothing here
// reports failure: a folder that cannot be created is used anyway, so later
// reads give defaults and later writes fail quietly.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "text/gbk_text.h"

namespace quorvane::app {

using text::ensure_trailing_backslash;

// Path text of a special folder, ending with a backslash.
std::string special_folder(platform::SpecialFolder kind);

// The write test: creates "D:\Brelloc\" (one level, result ignored) and
// writes the notice file in it, creating or truncating it. True exactly
// when the notice file was written.
bool data_drive_writable();

// "D:\Brelloc\" when the write test succeeds, otherwise "X:\Program Files\3d\"
// for the drive X of the Windows folder (both levels created, no notice).
std::string find_data_directory();

// The data directory + "Brellocsoft.p" when the write test succeeds,
// otherwise the system folder + "Tarvensoft.txt".
std::string find_config_file();

// The program-wide locations, fixed after start.
struct AppPaths {
    std::string config_file;
    std::string data_directory;
    std::string product_folder;  // data directory + "Quorvane\"
    std::string history_file;    // product folder + the history file name
};

// The start-up order: the configuration file, the data directory, creation
// of the product folder (one level, result ignored), the history file path.
AppPaths settle_app_paths();

}  // namespace quorvane::app
