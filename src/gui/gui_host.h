// The job host of the desktop program. The job thread calls it; every call
// becomes an event in one ordered queue, and the user-interface thread
// drains that queue in batches (at most kBatchLines lines per turn of its
// event loop, so input and painting run between batches). Log lines are
// converted to QString on the job thread. Only `show_message` waits, until
// the user has closed the box. After `shut_down` (the window is closing)
// every call returns at once and a waiting message is released.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/log_view.h"
#include "job/job_host.h"

namespace quorvane::gui {

// What the host changes, called on the user-interface thread.
class HostView {
  public:
    virtual ~HostView() = default;
    virtual void append_log_lines(const std::vector<LogLine>& lines) = 0;
    virtual void set_download_enabled(bool enabled) = 0;
    virtual void show_open_folder() = 0;
    virtual void save_folder_ready(const std::string& save_folder) = 0;
    // A modal notice; returns when it is closed.
    virtual void show_job_message(const QString& text, const QString& caption) = 0;
    // Why the transfer of the line logged last failed, for the view only.
    virtual void show_failure_reason(const QString& /*reason*/) {}
    // How far the job is: the latest report only, before the batch's lines.
    virtual void show_progress(const job::JobProgress& /*progress*/) {}
};

class GuiHost : public job::JobHost {
  public:
    static constexpr std::size_t kBatchLines = 200;

    // `context` lives on the user-interface thread; the queue is drained there.
    GuiHost(HostView& view, QObject& context);

    void log_line(const std::string& stamp, const std::string& text,
                  job::LogColour colour) override;
    void set_download_enabled(bool enabled) override;
    void show_open_folder() override;
    void show_message(const std::string& text, const std::string& caption) override;
    void save_folder_ready(const std::string& save_folder) override;
    // Comes right after the failure's own line, in the same queue.
    void failure_reason(const std::string& address, const std::string& reason) override;
    // Kept beside the queue, not in it: only the latest report is shown, and
    // the log's batches stay whole.
    void progress(const job::JobProgress& progress) override;

    // Drops what is queued, releases a waiting message and ignores every
    // later call.
    void shut_down();

  private:
    // One message box the job waits for; finish() may be called twice.
    struct MessageWait {
        std::mutex mutex;
        std::condition_variable closed;
        bool done = false;
        void finish();
        void wait();
    };
    struct DownloadEnabled {
        bool enabled;
    };
    struct OpenFolder {};
    struct SaveFolder {
        std::string path;
    };
    struct Message {
        QString text, caption;
        std::shared_ptr<MessageWait> wait;
    };
    struct FailureReason {
        QString reason;
    };
    using Event =
        std::variant<LogLine, DownloadEnabled, OpenFolder, SaveFolder, Message, FailureReason>;

    // False after shut_down.
    bool post(Event event);
    // Asks for a drain unless one is asked for; called with mutex_ held.
    bool claim_drain();
    void request_drain();
    void drain();

    HostView& view_;
    QObject& context_;
    std::mutex mutex_;
    std::deque<Event> queue_;
    std::shared_ptr<MessageWait> showing_;      // the box on screen, if any
    std::optional<job::JobProgress> progress_;  // not shown yet
    bool drain_posted_ = false;
    bool shut_down_ = false;
};

}  // namespace quorvane::gui
