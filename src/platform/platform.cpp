#include "platform/platform.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file_places.h"
#include "text/gbk_text.h"

namespace quorvane::platform {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string home_folder() { return env_or("HOME", "/"); }

// Host folder of a drive letter, or nullopt when the drive is absent.
std::optional<std::string> drive_folder(char letter) {
    const std::string variable = std::string("QUORVANE_DRIVE_") + letter;
    if (const char* value = std::getenv(variable.c_str())) {
        if (!*value) return std::nullopt;
        return std::string(value);
    }
    if (letter == 'C') return home_folder();
    if (letter == 'D') {
        std::string folder = env_or("XDG_DATA_HOME", home_folder() + "/.local/share");
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        return folder;
    }
    return std::nullopt;
}

bool has_drive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
}

// Windows codes for what the host's mkdir reported.
int folder_code(int error) {
    switch (error) {
        case 0:
            return kCreated;
        case EEXIST:
            return kAlreadyExists;
        case EACCES:
        case EPERM:
        case EROFS:
            return kAccessDenied;
        case ENAMETOOLONG:
        case EINVAL:
        case ENOTDIR:
            return kBadPathName;
        case ENOENT:
            return kPathNotFound;
        default:
            return error;
    }
}

int make_one_folder(const std::string& host) {
    if (host.empty()) return kPathNotFound;
    return ::mkdir(host.c_str(), 0777) == 0 ? kCreated : folder_code(errno);
}

// Components of a host path, as views into it. Host paths are UTF-8, where
// "/" is always a separator: the GBK-aware splitter would take "/" after an
// odd UTF-8 byte for the trail of a two-byte character.
std::vector<std::string_view> host_component_views(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t slash = host.find('/', start);
        if (slash == std::string_view::npos) slash = host.size();
        if (slash > start) parts.push_back(host.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

std::vector<std::string> host_components(std::string_view host) {
    const auto views = host_component_views(host);
    return {views.begin(), views.end()};
}

// "/a/./b/../c" => {"a", "c"}; ".." above the root stays at the root. A
// relative path keeps its leading "..", which climbs out of where it starts.
// Views into `host`: comparing paths needs no copies of their names.
std::vector<std::string_view> resolved_component_views(std::string_view host) {
    const bool absolute = !host.empty() && host.front() == '/';
    std::vector<std::string_view> parts;
    for (const std::string_view part : host_component_views(host)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (absolute) continue;
        }
        parts.push_back(part);
    }
    return parts;
}

std::vector<std::string> resolved_components(const std::string& host) {
    const auto views = resolved_component_views(host);
    return {views.begin(), views.end()};
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

using detail::Confinement;

bool lies_beneath(const Confinement& folder, const std::vector<std::string>& parts, bool absolute) {
    if (absolute != folder.absolute || parts.size() <= folder.parts.size()) return false;
    for (std::size_t i = 0; i < folder.parts.size(); ++i)
        if (parts[i] != folder.parts[i]) return false;
    return true;
}

// The components from just below the confined folder up to, not including,
// `end`, joined by "/": the key of a folder beneath it.
std::string path_below(const Confinement& folder, const std::vector<std::string>& parts,
                       std::size_t end) {
    std::string relative;
    for (std::size_t i = folder.parts.size(); i < end; ++i)
        relative.append(relative.empty() ? "" : "/").append(parts[i]);
    return relative;
}

// A folder beneath the confinement: the confinement and the folder's key
// there. No confinement for a folder elsewhere.
struct FolderBelow {
    std::shared_ptr<const Confinement> confinement;
    std::string relative;
};

FolderBelow folder_below(const std::string& host) {
    std::shared_ptr<const Confinement> folder = current_run().confinement();
    const std::vector<std::string> parts = resolved_components(host);
    if (!folder || !lies_beneath(*folder, parts, !host.empty() && host.front() == '/')) return {};
    std::string relative = path_below(*folder, parts, parts.size());
    return {std::move(folder), std::move(relative)};
}

// True for a folder beneath the confinement that the run knows is there:
// it is not made again, and the code is the one mkdir would give.
bool known(const FolderBelow& below) {
    return below.confinement && below.confinement->known.holds(below.relative);
}

// Makes the folder `below` names at `place`; one made beneath the
// confinement becomes known.
int make_folder_at(const detail::Place& place, const FolderBelow& below) {
    if (::mkdirat(place.dir(), place.name.c_str(), 0777) != 0) return folder_code(errno);
    if (below.confinement) below.confinement->known.add(below.relative);
    return kCreated;
}

// Create or replace the whole file: written under a temporary name beside
// it and renamed into place, so the target is never seen half-written.
// `durable` also flushes it to the disk first and keeps an existing file's
// permissions.
bool write_whole_file(std::string_view path_text, std::string_view bytes, bool durable) {
    const std::string host = host_path(path_text);
    if (host.empty()) return false;
    auto place = detail::place_of(host, detail::Walk::open_folder);
    if (!place) return false;
    struct stat old_info;
    const bool replacing =
        ::fstatat(place->dir(), place->name.c_str(), &old_info, place->no_follow_flag()) == 0;
    auto partial = detail::PartialFile::create(std::move(*place));
    if (!partial) return false;
    if (durable && replacing) ::fchmod(partial->fd(), old_info.st_mode & 07777);
    if (!write_all(partial->fd(), bytes) || (durable && ::fsync(partial->fd()) != 0)) return false;
    return partial->commit();
}

// Set once the kernel (or a sandbox's filter) has refused openat2().
std::atomic<bool> no_openat2{false};

// The folder `relative` beneath `root`, opened with one openat2() that
// refuses every symlink on the way and any way out of `root`: what the walk
// of one openat() per level gives, in one call. -1 with errno as the walk
// would set it (a symlink on the way is ENOTDIR); ENOSYS when openat2() is
// not to be had, and the caller walks.
int open_beneath(int root, const std::string& relative) {
    if (no_openat2.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL) {
        no_openat2.store(true, std::memory_order_relaxed);
        errno = ENOSYS;
    } else if (errno == ELOOP || errno == EXDEV) {
        errno = ENOTDIR;
    }
    return -1;
}

}  // namespace

namespace detail {

bool KnownFolders::holds(const std::string& relative) const {
    const std::lock_guard lock(mutex_);
    return folders_.count(relative) > 0;
}

void KnownFolders::add(std::string relative) {
    const std::lock_guard lock(mutex_);
    while (!relative.empty() && folders_.insert(relative).second) {
        const std::size_t slash = relative.rfind('/');
        relative.resize(slash == std::string::npos ? 0 : slash);
    }
}

void KnownFolders::forget_at_or_below(const std::string& relative) {
    const std::lock_guard lock(mutex_);
    std::erase_if(folders_, [&relative](const std::string& known) {
        return known == relative ||
               (known.starts_with(relative) && known.size() > relative.size() &&
                known[relative.size()] == '/');
    });
}

std::optional<Place> place_of(const std::string& host, Walk walk) {
    const bool absolute = !host.empty() && host.front() == '/';
    const std::shared_ptr<const Confinement> folder = current_run().confinement();
    const std::vector<std::string> parts = resolved_components(host);
    if (folder && lies_beneath(*folder, parts, absolute)) {
        // Most paths lie in folders that exist: one call opens the file's
        // folder. A missing level is made (or reported) by the walk.
        const std::string relative = path_below(*folder, parts, parts.size() - 1);
        if (!relative.empty()) {
            UniqueFd opened(open_beneath(folder->root.get(), relative));
            if (opened) {
                folder->known.add(relative);
                return Place{std::move(opened), parts.back(), true};
            }
            if (errno != ENOSYS && (errno != ENOENT || walk != Walk::create_missing))
                return std::nullopt;
        }
        UniqueFd at(::fcntl(folder->root.get(), F_DUPFD_CLOEXEC, 0));
        if (!at) return std::nullopt;
        for (std::size_t i = folder->parts.size(); i + 1 < parts.size(); ++i) {
            const char* name = parts[i].c_str();
            if (walk == Walk::create_missing && ::mkdirat(at.get(), name, 0777) != 0 &&
                errno != EEXIST)
                return std::nullopt;
            // A symlink here fails with ENOTDIR: nothing is ever reached through one.
            const int next =
                ::openat(at.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) return std::nullopt;
            at.reset(next);
        }
        if (!relative.empty()) folder->known.add(relative);
        return Place{std::move(at), parts.back(), true};
    }
    if (walk != Walk::open_folder) return Place{UniqueFd(), host, false};
    std::string trimmed = host;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name == "/") {
        errno = EINVAL;
        return std::nullopt;
    }
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
    UniqueFd at(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at) return std::nullopt;
    return Place{std::move(at), name, false};
}

}  // namespace detail

bool RunContext::confine_writes_to(std::string_view folder_text) {
    auto folder = std::make_shared<Confinement>();
    const std::string host = host_path(folder_text);
    if (!host.empty()) {
        folder->parts = resolved_components(host);
        folder->absolute = host.front() == '/';
        folder->root.reset(::open(host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    const std::lock_guard lock(mutex_);
    confinement_ = folder->root ? std::shared_ptr<const Confinement>(std::move(folder)) : nullptr;
    return confinement_ != nullptr;
}

void RunContext::end_write_confinement() {
    const std::lock_guard lock(mutex_);
    confinement_.reset();
}

std::shared_ptr<const Confinement> RunContext::confinement() const {
    const std::lock_guard lock(mutex_);
    return confinement_;
}

std::string host_path(std::string_view path_text) {
    std::string out;
    std::string_view rest = path_text;
    bool absolute = false;
    if (has_drive(path_text)) {
        auto folder = drive_folder(static_cast<char>(path_text[0] & ~0x20));
        if (!folder) return {};
        out = *folder;
        while (!out.empty() && out.back() == '/') out.pop_back();
        absolute = folder->front() == '/';
        rest.remove_prefix(2);
    }
    // "\\" and "/" separate on character boundaries only, so a GBK trail
    // byte 0x5C is never taken for a separator ("/" is never a trail byte).
    bool ends_with_separator = false;
    std::size_t part_start = 0;
    bool part_is_ascii = true;  // ASCII names need no conversion
    const auto add_part = [&](std::size_t end) {
        const std::string_view part = rest.substr(part_start, end - part_start);
        if (part.empty()) return;
        if (!out.empty() || absolute) out += '/';
        if (part_is_ascii)
            out += part;
        else
            out += text::to_utf8(part);
    };
    absolute = absolute || (out.empty() && !rest.empty() && (rest[0] == '\\' || rest[0] == '/'));
    for (std::size_t pos = 0; pos < rest.size();) {
        const auto byte = static_cast<unsigned char>(rest[pos]);
        if (byte == '\\' || byte == '/') {
            add_part(pos);
            part_start = ++pos;
            part_is_ascii = true;
            ends_with_separator = pos == rest.size();
        } else if (byte < 0x80) {
            ++pos;
        } else {
            part_is_ascii = false;
            pos += text::char_length(rest, pos);
        }
    }
    add_part(rest.size());
    if (out.empty()) return absolute ? "/" : (ends_with_separator ? "./" : ".");
    if (ends_with_separator && out.back() != '/') out += '/';
    return out;
}

std::string display_path(std::string_view path_text) {
    const std::string host = host_path(path_text);
    return host.empty() ? std::string(path_text) : text::from_utf8(host);
}

bool is_inside(std::string_view folder_text, std::string_view path_text) {
    const std::string folder = host_path(folder_text);
    const std::string path = host_path(path_text);
    if (folder.empty() || path.empty()) return false;
    if ((folder.front() == '/') != (path.front() == '/')) return false;
    const auto outer = resolved_component_views(folder);
    const auto inner = resolved_component_views(path);
    if (inner.size() <= outer.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i)
        if (outer[i] != inner[i]) return false;
    return true;
}

int create_folder(std::string_view path_text) {
    const std::string host = host_path(path_text);
    if (host.empty()) return kPathNotFound;
    const FolderBelow below = folder_below(host);
    if (known(below)) return kAlreadyExists;
    const auto place = detail::place_of(host, detail::Walk::look_up);
    return place ? make_folder_at(*place, below) : folder_code(errno);
}

int create_folder_tree(std::string_view path_text) {
    std::string host = host_path(path_text);
    if (host.empty()) return kPathNotFound;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    const FolderBelow below = folder_below(host);
    if (known(below)) return kAlreadyExists;
    // Beneath the confinement the walk makes the missing levels on the way.
    const auto place = detail::place_of(host, detail::Walk::create_missing);
    if (!place) return folder_code(errno);
    if (place->confined) return make_folder_at(*place, below);
    int code = make_one_folder(host);
    if (code != kPathNotFound) return code;
    // Parents first, then the folder itself: its own code is the answer.
    std::string built = host.front() == '/' ? "" : ".";
    const auto parts = host_components(host);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        built += "/" + parts[i];
        int parent = make_one_folder(built);
        if (parent != kCreated && parent != kAlreadyExists) return parent;
    }
    return make_one_folder(host);
}

bool remove_empty_folder(std::string_view path_text) {
    const std::string host = host_path(path_text);
    if (host.empty()) return false;
    const auto place = detail::place_of(host, detail::Walk::look_up);
    if (!place || ::unlinkat(place->dir(), place->name.c_str(), AT_REMOVEDIR) != 0) return false;
    if (const FolderBelow below = folder_below(host); below.confinement)
        below.confinement->known.forget_at_or_below(below.relative);
    return true;
}

bool exists(std::string_view path_text) {
    const std::string host = host_path(path_text);
    if (host.empty()) return false;
    const auto place = detail::place_of(host, detail::Walk::look_up);
    struct stat info;
    return place &&
           ::fstatat(place->dir(), place->name.c_str(), &info, place->no_follow_flag()) == 0;
}

bool is_regular_file(std::string_view path_text) {
    const std::string host = host_path(path_text);
    struct stat info;
    return !host.empty() && ::stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> read_file(std::string_view path_text) {
    return read_file_up_to(path_text, std::numeric_limits<std::int64_t>::max());
}

namespace {

// What a read does with a file longer than its bound: fails, or stops there.
enum class PastBound { fails, cut };

std::optional<std::string> read_bounded(std::string_view path_text, std::int64_t max_bytes,
                                        PastBound past) {
    const std::string host = host_path(path_text);
    if (host.empty()) return std::nullopt;
    const auto place = detail::place_of(host, detail::Walk::look_up);
    if (!place) return std::nullopt;
    const UniqueFd file(::openat(place->dir(), place->name.c_str(),
                                 O_RDONLY | O_CLOEXEC | place->open_no_follow()));
    if (!file) return std::nullopt;
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        const std::int64_t room = max_bytes - static_cast<std::int64_t>(content.size());
        if (got > room) {
            if (past == PastBound::fails) return std::nullopt;
            content.append(buffer, static_cast<std::size_t>(room));
            break;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

}  // namespace

std::optional<std::string> read_file_up_to(std::string_view path_text, std::int64_t max_bytes) {
    return read_bounded(path_text, max_bytes, PastBound::fails);
}

std::optional<std::string> read_file_start(std::string_view path_text, std::int64_t max_bytes) {
    return read_bounded(path_text, max_bytes, PastBound::cut);
}

bool write_file(std::string_view path_text, std::string_view bytes) {
    return write_whole_file(path_text, bytes, false);
}

bool AppendFile::append(std::string_view bytes) {
    if (path_.empty()) return false;
    if (!fd_) {
        const std::string host = host_path(path_);
        if (host.empty()) return false;
        const auto place = detail::place_of(host, detail::Walk::look_up);
        if (!place) return false;
        fd_.reset(::openat(place->dir(), place->name.c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | place->open_no_follow(),
                           0666));
        if (!fd_) return false;
    }
    return write_all(fd_.get(), bytes);
}

bool replace_file(std::string_view path_text, std::string_view bytes) {
    return write_whole_file(path_text, bytes, true);
}

bool copy_file(std::string_view from_text, std::string_view to_text) {
    auto content = read_file(from_text);
    return content && replace_file(to_text, *content);
}

std::string special_folder_path(SpecialFolder kind) {
    switch (kind) {
        case SpecialFolder::windows:
            return "C:\\Windows\\";
        case SpecialFolder::system:
            return text::from_utf8(env_or("XDG_CONFIG_HOME", home_folder() + "/.config")) + "\\";
        case SpecialFolder::temporary:
            return text::from_utf8(env_or("TMPDIR", "/tmp")) + "\\";
    }
    return {};
}

LocalTime local_now() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace quorvane::platform
