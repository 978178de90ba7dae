/*
 * Carries calls from the job thread to the user-interface thread. Each call wraps its data in an
 * Event and appends it to queue_ under mutex_. drain_posted_ keeps at most one queued drain()
 * outstanding. drain() runs on context_'s thread, takes a bounded batch, asks for another drain if
 * more remains, then hands the events to the HostView in order. Progress reports skip the queue by
 * overwriting progress_. show_message blocks its caller on a MessageWait, which drain or shut_down
 * releases.
 */
#include "gui/gui_host.h"

#include <QMetaObject>

#include "gui/qt_text.h"
#include "text/texts.h"

namespace quorvane::gui {

void GuiHost::MessageWait::finish() {
    {
        // done is set under the lock, so a waiter cannot test the predicate and then miss the
        // notify before it sleeps.
        std::lock_guard lock(mutex);
        done = true;
    }
    closed.notify_all();
}

void GuiHost::MessageWait::wait() {
    std::unique_lock lock(mutex);
    // The predicate absorbs spurious wake-ups and returns at once when finish() ran before wait().
    closed.wait(lock, [this] { return done; });
}

GuiHost::GuiHost(HostView& view, QObject& context) : view_(view), context_(context) {}

void GuiHost::log_line(const std::string& stamp, const std::string& text, job::LogColour colour) {
    post(LogLine{to_qstring(stamp), to_qstring(text), colour});
}

void GuiHost::set_download_enabled(bool enabled) { post(DownloadEnabled{enabled}); }

void GuiHost::show_open_folder() { post(OpenFolder{}); }

void GuiHost::save_folder_ready(const std::string& save_folder) { post(SaveFolder{save_folder}); }

void GuiHost::failure_reason(const std::string&, const std::string& reason) {
    post(FailureReason{to_qstring(text::texts().failure_reason_prefix + reason)});
}

void GuiHost::show_message(const std::string& text, const std::string& caption) {
    auto wait = std::make_shared<MessageWait>();
    // When post refuses after shut_down, the box is never shown, so the caller does not wait at
    // all.
    if (post(Message{to_qstring(text), to_qstring(caption), wait})) wait->wait();
}

void GuiHost::shut_down() {
    std::deque<Event> dropped;
    {
        std::lock_guard lock(mutex_);
        shut_down_ = true;
        // The events are moved out under the lock, and their message waits are released after it,
        // so each job thread blocked on one of them resumes.
        dropped.swap(queue_);
        // The box on screen is released too. drain's own finish() on it after the box closes only
        // sets done again.
        if (showing_) showing_->finish();
    }
    for (Event& event : dropped)
        if (auto* message = std::get_if<Message>(&event)) message->wait->finish();
}

void GuiHost::progress(const job::JobProgress& progress) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (shut_down_) return;
        progress_ = progress;
        // Several reports before a drain overwrite one another; only the last one reaches
        // show_progress.
        wake = claim_drain();
    }
    if (wake) request_drain();
}

bool GuiHost::claim_drain() {
    // Returns true only to the caller that turns drain_posted_ on, so concurrent posts request a
    // single drain between them.
    const bool wake = !drain_posted_;
    drain_posted_ = true;
    return wake;
}

void GuiHost::request_drain() {
    QMetaObject::invokeMethod(
        &context_, [this] { drain(); }, Qt::QueuedConnection);
}

bool GuiHost::post(Event event) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (shut_down_) return false;
        queue_.push_back(std::move(event));
        wake = claim_drain();
    }
    if (wake) request_drain();
    return true;
}

// Runs on the user-interface thread: consecutive log lines go to the view
// in one batch; every other event is carried out in its place in the order.
void GuiHost::drain() {
    std::vector<LogLine> lines;
    std::deque<Event> events;
    std::optional<job::JobProgress> progress;
    {
        std::lock_guard lock(mutex_);
        progress.swap(progress_);
        std::size_t line_count = 0;
        while (!queue_.empty()) {
            const bool is_line = std::holds_alternative<LogLine>(queue_.front());
            // Caps a batch at kBatchLines lines. With 450 lines queued, this drain takes 200, the
            // next one 200, and the last one 50.
            if (is_line && line_count == kBatchLines) break;
            line_count += is_line;
            events.push_back(std::move(queue_.front()));
            queue_.pop_front();
            // A message box runs a nested event loop: stop the batch there.
            if (std::holds_alternative<Message>(events.back())) break;
        }
        // Stays true while events remain, so posts made in the meantime do not request a second
        // drain; the request just below covers them.
        drain_posted_ = !queue_.empty();
    }
    // More is waiting: drain it on a later turn, after input and painting.
    if (drain_posted_) request_drain();

    if (progress) view_.show_progress(*progress);
    auto flush_lines = [&] {
        view_.append_log_lines(lines);
        lines.clear();
    };
    for (Event& event : events) {
        if (auto* line = std::get_if<LogLine>(&event)) {
            lines.push_back(std::move(*line));
            continue;
        }
        flush_lines();
        if (auto* enabled = std::get_if<DownloadEnabled>(&event)) {
            view_.set_download_enabled(enabled->enabled);
        } else if (std::holds_alternative<OpenFolder>(event)) {
            view_.show_open_folder();
        } else if (auto* failure = std::get_if<FailureReason>(&event)) {
            view_.show_failure_reason(failure->reason);
        } else if (auto* folder = std::get_if<SaveFolder>(&event)) {
            view_.save_folder_ready(folder->path);
        } else if (auto* message = std::get_if<Message>(&event)) {
            {
                std::lock_guard lock(mutex_);
                // showing_ lets shut_down release the job thread while the box's nested event loop
                // is still running.
                showing_ = message->wait;
            }
            view_.show_job_message(message->text, message->caption);
            // Released only after the box has closed, so show_message returns only then.
            message->wait->finish();
            std::lock_guard lock(mutex_);
            showing_.reset();
        }
    }
    // Lines after the last other event, or a batch made only of lines, reach the view here.
    flush_lines();
}

}  // namespace quorvane::gui
