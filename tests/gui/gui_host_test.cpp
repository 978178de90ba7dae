// The job host on its own: lines posted by a worker thread reach the view in
// order and in bounded batches, a control change comes after the lines
// posted before it, and shutting down releases a job that waits for a
// message box and drops what is still queued; a failure's reason becomes
// its line's tool tip.
#include "gui/gui_host.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTextBlock>
#include <QToolTip>
#include <QtTest>
#include <atomic>
#include <thread>

#include "gui/log_view.h"
#include "gui_test_support.h"
#include "support/test_support.h"

using namespace quorvane;

namespace {

struct RecordingView : gui::HostView {
    std::vector<QString> texts;
    std::vector<std::size_t> batch_sizes;
    std::size_t lines_when_open_folder = 0;
    bool open_folder_shown = false;
    bool download_enabled = true;
    std::string save_folder;
    int messages = 0;

    void append_log_lines(const std::vector<gui::LogLine>& lines) override {
        batch_sizes.push_back(lines.size());
        for (const auto& line : lines) texts.push_back(line.text);
    }
    void set_download_enabled(bool enabled) override { download_enabled = enabled; }
    void show_open_folder() override {
        open_folder_shown = true;
        lines_when_open_folder = texts.size();
    }
    void save_folder_ready(const std::string& folder) override { save_folder = folder; }
    void show_job_message(const QString&, const QString&) override { ++messages; }
};

}  // namespace

class GuiHostTest : public QObject {
    Q_OBJECT

  private slots:
    void lines_arrive_in_order_in_bounded_batches_before_the_end() {
        constexpr int kLines = 5000;
        QObject context;
        RecordingView view;
        gui::GuiHost host(view, context);
        std::thread job([&] {
            host.set_download_enabled(false);
            host.save_folder_ready("c:\\x_1\\");
            for (int i = 0; i < kLines; ++i)
                host.log_line("stamp", std::to_string(i), job::LogColour::black);
            host.show_message("m", "c");  // returns once the view has shown it
            host.show_open_folder();
        });
        QTRY_VERIFY_WITH_TIMEOUT(view.open_folder_shown, 20000);
        job.join();
        QCOMPARE(view.texts.size(), std::size_t{kLines});
        for (int i = 0; i < kLines; ++i) QCOMPARE(view.texts[i], QString::number(i));
        QCOMPARE(view.lines_when_open_folder, std::size_t{kLines});
        QCOMPARE(view.messages, 1);
        QVERIFY(!view.download_enabled);
        QCOMPARE(view.save_folder, std::string("c:\\x_1\\"));
        for (std::size_t size : view.batch_sizes) QVERIFY(size <= gui::GuiHost::kBatchLines);
    }

    // A failure's reason follows its line through the same queue and becomes
    // that line's tool tip in the log view; other lines have none.
    void a_failure_reason_becomes_the_tool_tip_of_its_line() {
        struct LogViewHost : RecordingView {
            gui::LogView log{nullptr};
            void append_log_lines(const std::vector<gui::LogLine>& lines) override {
                RecordingView::append_log_lines(lines);
                log.append_lines(lines);
            }
            void show_failure_reason(const QString& reason) override {
                log.set_last_line_detail(reason);
            }
        };
        QObject context;
        LogViewHost view;
        view.log.resize(600, 300);
        view.log.show();
        gui::GuiHost host(view, context);
        const std::string address = "http://127.0.0.1:1/gone.gif";
        std::thread job([&] {
            host.log_line("stamp", "before", job::LogColour::black);
            host.log_line("stamp", testing::gbk("下载 ") + address + testing::gbk(" 失败"),
                          job::LogColour::orange);
            host.failure_reason(address, "Couldn't connect to server");
            host.log_line("stamp", "after", job::LogColour::black);
            host.show_open_folder();
        });
        QTRY_VERIFY_WITH_TIMEOUT(view.open_folder_shown, 20000);
        job.join();
        QCOMPARE(view.log.line_detail(1), QStringLiteral("失败原因:Couldn't connect to server"));
        QCOMPARE(view.log.line_detail(0), QString());
        QCOMPARE(view.log.line_detail(2), QString());
        // The reason is no line of its own.
        QCOMPARE(view.texts.size(), std::size_t{3});

        const QTextBlock block = view.log.document()->findBlockByNumber(1);
        const QPoint at = view.log.cursorRect(QTextCursor(block)).center();
        QHelpEvent help(QEvent::ToolTip, at, view.log.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view.log.viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("失败原因:Couldn't connect to server"));
    }

    void shutting_down_releases_a_waiting_message_and_drops_the_rest() {
        QObject context;
        RecordingView view;
        gui::GuiHost host(view, context);
        std::atomic<bool> returned{false};
        std::thread job([&] {
            host.log_line("stamp", "before", job::LogColour::red);
            host.show_message("m", "c");
            returned = true;
        });
        // The UI thread never runs its loop here: only shut_down can free the job.
        QTest::qSleep(100);
        QVERIFY(!returned);
        host.shut_down();
        job.join();
        QVERIFY(returned);
        host.log_line("stamp", "after", job::LogColour::black);
        QCoreApplication::processEvents();
        QVERIFY(view.texts.empty());
        QCOMPARE(view.messages, 0);
    }
};

QUORVANE_GUI_TEST_MAIN(GuiHostTest)

#include "gui_host_test.moc"
