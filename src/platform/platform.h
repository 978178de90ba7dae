// The host: everything the core asks of the machine. Path texts are
// Windows-form GBK texts ("c:\example_1\a.gif"); only this module maps them
// to the host (a drive letter becomes the folder named by
// QUORVANE_DRIVE_<LETTER>, backslashes become "/", each component is
// converted GBK => UTF-8). Failures are results, never exceptions: an empty
// text, false, or a Windows-numbered folder code.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace quorvane::platform {

// ---- paths ----------------------------------------------------------------

// Host path (UTF-8) of a path text; empty when the text names an absent
// drive. A text that begins with "/" is already a host path.
//   "c:\a\\b.gif" with QUORVANE_DRIVE_C=/tmp/c  =>  "/tmp/c/a/b.gif"
std::string host_path(std::string_view path_text);

// What the user reads for a path text: its host form as GBK text (the text
// itself when its drive is absent). A final backslash stays a final "/".
std::string display_path(std::string_view path_text);

// True when `path_text` lies inside `folder_text` once both are cut into
// components and "." / ".." are resolved. A folder is not inside itself.
bool is_inside(std::string_view folder_text, std::string_view path_text);

// ---- folders and files ------------------------------------------------------

// Folder-creation codes keep the Windows numbers.
inline constexpr int kCreated = 0;
inline constexpr int kAlreadyExists = 183;
inline constexpr int kAccessDenied = 5;
inline constexpr int kBadPathName = 161;
inline constexpr int kPathNotFound = 3;

// One level: fails (not kCreated) when it exists or the parent is missing.
int create_folder(std::string_view path_text);
// With every missing parent. kCreated only when the last level was created.
int create_folder_tree(std::string_view path_text);
// Removes a folder only when it is empty; false otherwise.
bool remove_empty_folder(std::string_view path_text);

bool exists(std::string_view path_text);
bool is_regular_file(std::string_view path_text);

// Whole-file read; nullopt when missing or unreadable.
std::optional<std::string> read_file(std::string_view path_text);
// The same, nullopt too for a file of more than `max_bytes` bytes (it is
// never read whole).
std::optional<std::string> read_file_up_to(std::string_view path_text, std::int64_t max_bytes);
// A file's first `max_bytes` bytes (all of a shorter one); nullopt when
// missing or unreadable.
std::optional<std::string> read_file_start(std::string_view path_text, std::int64_t max_bytes);
// Create or truncate, then write.
bool write_file(std::string_view path_text, std::string_view bytes);
// Why a write of `path_text` failed with `error_number`: the catalog's
// write-failure text, then the kind of fault (a full disk, no inodes left,
// no permission...) with the system's text in parentheses, or the system's
// text alone for a rare one. The path tells a file system out of inodes
// from a full one (both are ENOSPC); it may be empty.
std::string write_failure_reason(int error_number, std::string_view path_text = {});
// Write a temporary file beside the target and rename it over the target,
// so a crash or a full disk never leaves a half-written file in its place.
bool replace_file(std::string_view path_text, std::string_view bytes);
// A file kept open for appending: each append is one write to the end of
// the file, complete on disk (for every reader) when it returns. A file
// that cannot be opened is tried again at the next append.
class AppendFile {
  public:
    AppendFile() = default;
    explicit AppendFile(std::string path_text) : path_(std::move(path_text)) {}

    bool append(std::string_view bytes);

  private:
    std::string path_;
    UniqueFd fd_;
};

// Copy, replacing an existing target.
bool copy_file(std::string_view from_text, std::string_view to_text);

// Every file is written under a temporary name beside its target (one no
// link can give, ".quorvane;PID;N.part") and renamed into place when whole:
// write_file, replace_file and both fetches to a file. A stop, a full disk
// or a failed transfer never leaves a file half-written under its name.

// The confinement of a run's writes is RunContext::confine_writes_to (below).

// For a signal handler on the way out: removes the temporary files of the
// writes and transfers under way. Async-signal-safe (calls only unlinkat on
// names prepared before each file was made).
void remove_partial_files() noexcept;

// ---- special folders and the clock -----------------------------------------

enum class SpecialFolder { windows, system, temporary };
// Path text of a special folder, ending with a backslash (or "/" for a host
// path). Windows is "C:\Windows\" (only its drive letter is used).
std::string special_folder_path(SpecialFolder kind);

struct LocalTime {
    int year, month, day, hour, minute, second;
};
LocalTime local_now();

// ---- reading beneath a folder ---------------------------------------------

// A regular file opened for reading from beneath the folder `folder_text`
// (a path text), never from outside it. `relative` is a host path below it
// (UTF-8, "/" between names). A ".." or a symlink that leads out of the
// folder, a missing file, a folder, a device or a pipe opens nothing;
// symlinks that stay inside are followed. Nothing is ever written.
//   open("c:\s_1\", "h/a.png")      => the file
//   open("c:\s_1\", "h/../../x")    => nullopt
class FileBeneath {
  public:
    static std::optional<FileBeneath> open(std::string_view folder_text, std::string_view relative);
    FileBeneath(FileBeneath&& other) noexcept;
    FileBeneath& operator=(FileBeneath&& other) noexcept;
    FileBeneath(const FileBeneath&) = delete;
    FileBeneath& operator=(const FileBeneath&) = delete;
    ~FileBeneath();

    std::int64_t size() const { return size_; }
    // Up to `length` bytes from `offset` (fewer at the end); nullopt when
    // the read fails.
    std::optional<std::string> read(std::int64_t offset, std::size_t length) const;

  private:
    FileBeneath() = default;
    int fd_ = -1;
    std::int64_t size_ = 0;
};

// ---- HTTP -------------------------------------------------------------------

// The request form of an address, as a browser sends it: each non-ASCII
// character (internal GB18030 form) percent-encoded as its UTF-8 bytes,
// spaces as %20, every other ASCII byte (an existing %XX too) as it stands.
// A byte that starts no GB18030 character (0x80, 0xFF, a lead byte with no
// valid trail) is percent-encoded as the byte itself.
//   "http://h/a b/" + 中 (D6 D0) + ".gif"  =>  "http://h/a%20b/%E4%B8%AD.gif"
//   "http://h/%41?x=1"                     =>  "http://h/%41?x=1"
//   "http://h/\x80\x81/"                   =>  "http://h/%80%81/"
std::string encode_for_request(std::string_view url);

// What one GET brought back. `complete` is true when a whole HTTP response
// arrived: any status, any length, 0 bytes included (an error page is a
// body like any other here; `status` tells it). It is false when no
// complete response came: a
// name that does not resolve, a refused or reset connection, a TLS
// failure, a time-out, too many redirects, a body cut off before its
// announced end, or a stop request. `body` is then empty.
struct FetchResult {
    bool complete = false;
    std::string body;
    std::string content_type;  // the response's Content-Type header, as sent
    long status = 0;           // the final response's HTTP status; 0 when none came
    // Why no complete response came (libcurl's error text, a limit, the
    // status line of a non-final answer); empty when `complete`. For the
    // user who asks (verbose output, a detail line), never for the log file.
    std::string reason;
    // True when the decoded body passed the bound of a text held in memory:
    // it may still fit in a file. (Not for a body whose bytes received
    // passed it while decoding to less.)
    bool over_text_limit = false;
};

// The bounds every transfer keeps, whatever the server sends. A body held
// in memory stops at `max_text_bytes` of decoded bytes (so a compressed
// bomb stops too), a body streamed to a file at `max_file_bytes`, and a
// whole transfer at `timeout_seconds`; past a bound the transfer is a
// failure like any other, and nothing partial is kept.
struct TransferLimits {
    static constexpr std::int64_t kDefaultMaxTextBytes = std::int64_t{64} << 20;
    static constexpr std::int64_t kDefaultMaxFileBytes = std::int64_t{2} << 30;
    static constexpr long kDefaultTimeoutSeconds = 600;

    std::int64_t max_text_bytes = kDefaultMaxTextBytes;
    std::int64_t max_file_bytes = kDefaultMaxFileBytes;
    long timeout_seconds = kDefaultTimeoutSeconds;
};

namespace detail {
struct Confinement;  // platform.cpp
}

// The state of one run that its host operations share: its stop request,
// the limits of its transfers, and the folder its writes are confined to.
// A run (app::DownloadRun, a test) owns one and hands it to what it starts;
// two runs never share one. The operations in this header find the run of
// the calling thread through a Scope (the job's thread binds its run for
// the job's lifetime); a thread bound to none works for an idle run: no
// stop, the default limits, no confinement. Safe from any thread.
class RunContext {
  public:
    RunContext() = default;
    explicit RunContext(const TransferLimits& limits) : limits_(limits) {}
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // The stop request (a closing window, Ctrl-C, SIGTERM): aborts the run's
    // transfers under way and makes its further fetches fail at once; the
    // job checks it between items. request_stop is async-signal-safe (one
    // store to a lock-free atomic), and so is a store to stop_flag().
    void request_stop() noexcept { stop_.store(true); }
    bool stop_requested() const noexcept { return stop_.load(); }
    std::atomic<bool>& stop_flag() noexcept { return stop_; }

    // The limits of the run's transfers, one-at-a-time and fast mode alike.
    void set_limits(const TransferLimits& limits);
    TransferLimits limits() const;

    // The job's save folder, once it exists: from now on every operation
    // above on a path beneath it walks from the folder itself, component by
    // component, without following a symlink, so a link swapped in for one
    // of its folders makes the operation fail instead of reaching outside.
    // False (and no confinement) when the folder cannot be opened.
    bool confine_writes_to(std::string_view folder_text);
    void end_write_confinement();
    std::shared_ptr<const detail::Confinement> confinement() const;

    // Binds a run to the calling thread while it lives (scopes nest).
    class Scope {
      public:
        explicit Scope(const RunContext& run);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        const RunContext* previous_;
    };

  private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    TransferLimits limits_;
    std::shared_ptr<const detail::Confinement> confinement_;
};

// The run the calling thread is bound to, or the idle run.
const RunContext& current_run();

// The limits of the calling thread's run.
TransferLimits transfer_limits();
// Why a body was not read into memory: the bound of a text held there.
std::string text_limit_reason();

// Synchronous GET through the calling thread's reused handle.
FetchResult fetch(std::string_view url);

// The body of a complete response; empty bytes when there was none.
std::string fetch_url(std::string_view url);

// True for an answer a browser never uses as a material: a status of 400
// or more (a server's error page is no picture, style sheet or script).
constexpr bool is_error_status(long status) { return status >= 400; }

// The same GET for a material, streaming the body into a file text path
// (through a temporary file renamed into place). `saved` with the number of
// bytes written for a complete response whose status is no error status;
// otherwise the path is as it was (no empty, partial or temporary file),
// `write_failed` says whether the file was the cause, and `reason` why (for
// an error status, its status line).
struct FileFetchResult {
    enum class Outcome { saved, transfer_failed, write_failed };
    Outcome outcome = Outcome::transfer_failed;
    std::int64_t bytes = 0;
    std::string content_type;
    long status = 0;     // as FetchResult::status
    std::string reason;  // as FetchResult::reason
    bool saved() const { return outcome == Outcome::saved; }
};
FileFetchResult fetch_url_to_file(std::string_view url, std::string_view path_text);

// The stop request of the calling thread's run.
bool fetch_stop_requested();

// A transfer that moves less than one byte a second for this long is
// abandoned: 60 s, or the whole seconds in QUORVANE_LOW_SPEED_TIME (for
// tests of a server that stops sending).
long low_speed_seconds();

// Created first in every main(). libcurl is opened and set up by the first
// transfer, not here, so that a command that fetches nothing never loads it
// (its global set-up is thread-safe in the libcurl this builds with, 7.84
// and later); it is torn down at exit, after the last handle.
class NetworkGuard {
  public:
    NetworkGuard();
    ~NetworkGuard();
    NetworkGuard(const NetworkGuard&) = delete;
    NetworkGuard& operator=(const NetworkGuard&) = delete;
};

}  // namespace quorvane::platform
