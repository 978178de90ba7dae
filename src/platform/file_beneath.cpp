// Reading a file from beneath a folder without ever leaving it, for a
// server that hands out what a folder holds (the preview of a saved copy).
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/file_places.h"
#include "platform/platform.h"

namespace quorvane::platform {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The canonical form of a host path (every link followed), or empty.
std::string canonical(const std::string& host) {
    char resolved[PATH_MAX];
    return ::realpath(host.c_str(), resolved) ? std::string(resolved) : std::string();
}

// openat2() keeps the whole look-up beneath the folder, links included.
// Where the kernel lacks it, the path's canonical form must lie in the
// folder's; the file is then opened by that form.
int open_inside(int folder_fd, const std::string& folder_host, const std::string& relative) {
    open_how how{};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, folder_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    const std::string root = canonical(folder_host);
    const std::string target = canonical(folder_host + "/" + relative);
    if (root.empty() || target.empty() || !target.starts_with(root + "/")) return -1;
    return ::open(target.c_str(), kReadFlags);
}

}  // namespace

std::optional<FileBeneath> FileBeneath::open(std::string_view folder_text,
                                             std::string_view relative) {
    if (relative.empty() || relative.front() == '/' ||
        relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string folder = host_path(folder_text);
    if (folder.empty()) return std::nullopt;
    detail::UniqueFd folder_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd) return std::nullopt;
    const int fd = open_inside(folder_fd.get(), folder, std::string(relative));
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    FileBeneath file;
    file.fd_ = fd;
    file.size_ = static_cast<std::int64_t>(info.st_size);
    return file;
}

FileBeneath::FileBeneath(FileBeneath&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FileBeneath& FileBeneath::operator=(FileBeneath&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

FileBeneath::~FileBeneath() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FileBeneath::read(std::int64_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd_, bytes.data() + got, length - got,
                                  static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace quorvane::platform
