// Small files that several copies of the program share on one account (the
// configuration file and the URL history): read without ever blocking, and
// changed by read-change-replace under an advisory lock, so two jobs that
// record at the same moment both keep their change.
//
// A path that is not a regular file (a FIFO, a folder, a device) reads as
// absent, so a reader gets its defaults instead of waiting on it. The lock
// is flock(2) on "<file>.lock" beside the file; a lock that stays taken
// for longer than a time limit fails the change rather than waiting for
// ever. Readers take no lock: the file is always replaced by rename, so
// they see the old or the new file whole.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::platform {

enum class SharedFileState {
    absent,      // missing, or not a regular file
    read,        // `content` holds the whole file
    unreadable,  // a regular file that could not be read
};
struct SharedFileRead {
    SharedFileState state = SharedFileState::absent;
    std::string content;
};

// One read of a path text; never blocks on what the path names.
SharedFileRead read_shared_file(std::string_view path_text);

enum class SharedFileUpdate {
    unchanged,  // `change` asked for no write
    replaced,   // the new content is in place
    failed,     // the lock, the read or the write failed; the old file stays
};

// Under the lock beside the file: reads it (absent reads as ""), hands the
// content to `change`, and replaces the file with what `change` returns
// (nullopt: leave it). A regular file that cannot be read fails before
// `change` runs, so a file is never replaced by a change made on nothing.
SharedFileUpdate update_shared_file(
    std::string_view path_text,
    const std::function<std::optional<std::string>(const std::string& content)>& change);

}  // namespace quorvane::platform
