// Files under a temporary name until whole, and the table through which the
// second stop signal removes the ones still being written. The table is a
// fixed array of slots filled before a file is created; a slot's state is a
// lock-free atomic, so the signal handler needs no lock and calls nothing
// but unlinkat().
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_places.h"
#include "platform/platform.h"

namespace quorvane::platform {
namespace {

// Enough for every file of a fast-mode job with the most transfers (under
// way and finished but waiting for their turn) and the job's own writes.
constexpr std::size_t kSlots = 512;
constexpr std::size_t kNameBytes = 64;  // ".quorvane;<pid>;<serial>.part"

enum SlotState : int { kFree, kFilling, kArmed, kRemoving, kRemoved };

struct Slot {
    std::atomic<int> state{kFree};
    int folder = -1;
    char name[kNameBytes] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<Slot, kSlots> slots;
std::atomic<unsigned long long> next_serial{1};

// -1 when every slot is taken: the file is then made all the same, only a
// second signal cannot remove it.
int claim_slot(int folder, const std::string& name) {
    if (name.size() >= kNameBytes) return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        slots[i].folder = folder;
        std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
        slots[i].state.store(kArmed);
        return static_cast<int>(i);
    }
    return -1;
}

void free_slot(int index) {
    if (index < 0) return;
    std::atomic<int>& state = slots[static_cast<std::size_t>(index)].state;
    for (;;) {
        int expected = kArmed;
        if (state.compare_exchange_strong(expected, kFree)) return;
        if (expected == kRemoved) {
            state.store(kFree);
            return;
        }
        sched_yield();  // a handler on another thread is removing the file right now
    }
}

}  // namespace

void remove_partial_files() noexcept {
    for (Slot& slot : slots) {
        int expected = kArmed;
        if (!slot.state.compare_exchange_strong(expected, kRemoving)) continue;
        ::unlinkat(slot.folder, slot.name, 0);
        slot.state.store(kRemoved);
    }
}

namespace detail {

int Place::no_follow_flag() const { return confined ? AT_SYMLINK_NOFOLLOW : 0; }
int Place::open_no_follow() const { return confined ? O_NOFOLLOW : 0; }

std::optional<PartialFile> PartialFile::create(Place target, int mode) {
    if (!target.folder) {
        errno = EINVAL;
        return std::nullopt;
    }
    PartialFile partial;
    partial.target_ = std::move(target);
    const int folder = partial.target_.folder.get();
    // O_EXCL never takes over a file that is there already, whoever made it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        partial.temp_name_ = ".quorvane;" + std::to_string(::getpid()) + ";" +
                             std::to_string(next_serial.fetch_add(1)) + ".part";
        partial.slot_ = claim_slot(folder, partial.temp_name_);  // before the file exists
        const int fd = ::openat(folder, partial.temp_name_.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            partial.file_.reset(fd);
            return partial;
        }
        const int error = errno;
        partial.release_slot();
        partial.temp_name_.clear();
        errno = error;
        if (error != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_name_(std::move(other.temp_name_)),
      file_(std::move(other.file_)),
      slot_(std::exchange(other.slot_, -1)) {
    other.temp_name_.clear();
}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
    if (this != &other) {
        abandon();
        target_ = std::move(other.target_);
        temp_name_ = std::move(other.temp_name_);
        other.temp_name_.clear();
        file_ = std::move(other.file_);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

PartialFile::~PartialFile() { abandon(); }

void PartialFile::release_slot() {
    free_slot(slot_);
    slot_ = -1;
}

bool PartialFile::commit() {
    if (temp_name_.empty()) return false;
    const bool closed = ::close(file_.release()) == 0;
    const int folder = target_.folder.get();
    const bool renamed =
        closed && ::renameat(folder, temp_name_.c_str(), folder, target_.name.c_str()) == 0;
    if (!renamed) ::unlinkat(folder, temp_name_.c_str(), 0);
    release_slot();
    temp_name_.clear();
    return renamed;
}

void PartialFile::abandon() {
    if (temp_name_.empty()) return;
    file_.reset();
    ::unlinkat(target_.folder.get(), temp_name_.c_str(), 0);
    release_slot();
    temp_name_.clear();
}

}  // namespace detail
}  // namespace quorvane::platform
