// Internal to the platform module: where a file operation lands, and files
// written under a temporary name until they are whole.
//
// Beneath the folder the run confined its writes to (`confine_writes_to`),
// a path is resolved from that folder's own descriptor, never following a
// symlink: by one openat2() that refuses links and any way out, or, where a
// level is to be made or the kernel lacks openat2(), one component at a
// time. A link swapped in for a folder makes the operation fail (ENOTDIR)
// instead of sending it outside. Elsewhere the host's ordinary look-up
// applies.
//
// A `PartialFile` is created beside its target under a name no material can
// have (".quorvane;N.part"), registered in a table that the second stop
// signal empties with unlinkat() alone, and renamed onto the target when
// complete; dropped unfinished, it is removed.
#pragma once

#include <fcntl.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace quorvane::platform::detail {

using platform::UniqueFd;  // platform/unique_fd.h

// The folders beneath a confinement that the run has made or opened, by
// their path below it ("h/img"), so that a folder the run knows is there is
// not made again: a job asks for its materials' folders over and over. A
// folder the run removes is forgotten. Only the question "is it to be made?"
// is answered here; every file is still placed by a look-up from the
// confined folder, so a link swapped in for a known folder is met as ever.
class KnownFolders {
  public:
    bool holds(const std::string& relative) const;
    // `relative` and every folder above it.
    void add(std::string relative);
    void forget_at_or_below(const std::string& relative);

  private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> folders_;
};

// The folder a run's writes are confined to: its resolved components, to
// tell which paths lie beneath it, its descriptor, opened once, from which
// those paths are walked, and the folders beneath it the run knows.
struct Confinement {
    std::vector<std::string> parts;
    bool absolute = false;
    UniqueFd root;
    mutable KnownFolders known;
};

// A host path as a folder descriptor and a name in it, for the *at() calls.
// Outside the confinement the folder is the working directory (AT_FDCWD)
// and the name the whole path, unless the folder was asked for.
struct Place {
    UniqueFd folder;
    std::string name;
    bool confined = false;
    int dir() const { return folder ? folder.get() : AT_FDCWD; }
    // AT_SYMLINK_NOFOLLOW for a confined place: a link at the end is not
    // taken for what it points at.
    int no_follow_flag() const;
    // O_NOFOLLOW for opening a confined place.
    int open_no_follow() const;
};

enum class Walk {
    look_up,         // folders on the way must exist
    create_missing,  // folders on the way are made (beneath the confinement)
    open_folder,     // as look_up, and the folder is opened outside it too
};

// nullopt (errno set) when the path names no file (no last component), a
// folder on the way is missing or is no folder, or it cannot be opened.
std::optional<Place> place_of(const std::string& host, Walk walk);

class PartialFile {
  public:
    // An empty temporary file in the folder of `target` (a place opened
    // with Walk::open_folder); nullopt (errno set) when none can be made.
    static std::optional<PartialFile> create(Place target, int mode = 0666);
    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&& other) noexcept;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile();

    int fd() const { return file_.get(); }
    // Closes the file and renames it onto the target. False (and the
    // temporary file removed) when the close or the rename fails.
    bool commit();
    // Closes and removes the temporary file.
    void abandon();

  private:
    PartialFile() = default;
    void release_slot();

    Place target_;
    std::string temp_name_;
    UniqueFd file_;
    int slot_ = -1;
};

}  // namespace quorvane::platform::detail
