#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/unique_fd.h"

namespace quorvane::platform {
namespace {

// Another copy of the program holds the lock only for one small
// read-change-replace; a lock held longer than this belongs to something
// that is not going to let go.
constexpr auto kLockLimit = std::chrono::seconds(10);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

SharedFileRead read_host_file(const std::string& host) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    UniqueFd fd(::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A path that names nothing reads as absent; one that exists but
        // cannot be opened is an unreadable file only when it is a file.
        struct stat info;
        if (::stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return {SharedFileState::unreadable, {}};
        return {};
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) return {SharedFileState::unreadable, {}};
    if (!S_ISREG(info.st_mode)) return {};
    SharedFileRead result{SharedFileState::read, {}};
    result.content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {SharedFileState::unreadable, {}};
        if (got == 0) break;
        result.content.append(buffer, static_cast<std::size_t>(got));
    }
    return result;
}

// An exclusive flock on the lock file; -1 when it cannot be opened or
// stays taken past the limit. The lock ends when the descriptor closes.
int take_lock(const std::string& lock_host) {
    const int fd =
        ::open(lock_host.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + kLockLimit;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return -1;
        }
        std::this_thread::sleep_for(kLockRetry);
    }
}

}  // namespace

SharedFileRead read_shared_file(std::string_view path_text) {
    const std::string host = host_path(path_text);
    if (host.empty()) return {};
    return read_host_file(host);
}

SharedFileUpdate update_shared_file(
    std::string_view path_text,
    const std::function<std::optional<std::string>(const std::string& content)>& change) {
    const std::string host = host_path(path_text);
    if (host.empty()) return SharedFileUpdate::failed;
    const UniqueFd lock(take_lock(host + ".lock"));
    if (lock.get() < 0) return SharedFileUpdate::failed;
    const SharedFileRead current = read_host_file(host);
    if (current.state == SharedFileState::unreadable) return SharedFileUpdate::failed;
    const std::optional<std::string> next = change(current.content);
    if (!next) return SharedFileUpdate::unchanged;
    return replace_file(path_text, *next) ? SharedFileUpdate::replaced : SharedFileUpdate::failed;
}

}  // namespace quorvane::platform
