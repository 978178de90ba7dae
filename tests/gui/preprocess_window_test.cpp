// The main window with pre-processing on and a real browser: the pink lines,
// the job started after the wait, a picture the page adds by script saved,
// and no browser or profile left after the close, also when the window is
// closed during the wait (then no job starts at all).
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "../browser/browser_test_helpers.h"
#include "app/settings_loader.h"
#include "browser/preprocess.h"
#include "gui/main_window.h"
#include "gui_test_support.h"

using namespace quorvane;
using testing::catalog;
using testing::control;
using testing::qt;

namespace {

// The texts of the log view's lines, without their time stamps.
QStringList view_texts(gui::MainWindow* window) {
    constexpr int kStampLength = 21;  // 【yyyy/mm/dd hh:mm:ss】
    QStringList texts;
    auto* view = control<QPlainTextEdit>(window, "超级编辑框1");
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        if (!block.text().isEmpty()) texts << block.text().mid(kStampLength);
    return texts;
}

}  // namespace

class PreprocessWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::BrowserTempFolder> temp_;
    std::unique_ptr<testing::MappedDrives> drives_;
    std::unique_ptr<testing::ScriptedDesktop> desktop_;
    std::unique_ptr<testing::LoopbackServer> server_;

    std::string port() const { return std::to_string(server_->port()); }
    std::filesystem::path saved(const std::string& relative) const {
        return drives_->c() / ("1_" + port() + "_1") / ("127.0.0.1_" + port()) / relative;
    }

    std::unique_ptr<gui::MainWindow> start_download(const std::string& path) {
        auto window = std::make_unique<gui::MainWindow>(*desktop_);
        window->show();
        control<QLineEdit>(window.get(), "编辑框1")
            ->setText(QString::fromStdString(server_->url(path)));
        control<QPushButton>(window.get(), "超级按钮3")->click();
        return window;
    }
    // The close as the program does it: close, the bounded wait, delete.
    void close_window(std::unique_ptr<gui::MainWindow>& window) {
        QVERIFY(window->close());
        QVERIFY(window->finish_job(std::chrono::seconds(10)));
        window.reset();
        QVERIFY2(temp_->becomes_clean(), "a browser process or profile is left");
    }

  private slots:
    void init() {
        temp_ = std::make_unique<testing::BrowserTempFolder>();
        drives_ = std::make_unique<testing::MappedDrives>();
        desktop_ = std::make_unique<testing::ScriptedDesktop>();
        server_ = std::make_unique<testing::LoopbackServer>();
        testing::serve_late_image_page(*server_);
        app::store_setting(app::find_config_file(), catalog().key_preprocess,
                           catalog().switch_true);
    }
    void cleanup() {
        server_.reset();
        desktop_.reset();
        drives_.reset();
        temp_.reset();
    }

    void the_job_starts_after_the_wait_and_reads_the_browsers_document() {
        const auto& t = catalog();
        auto window = start_download("/news/today.htm");
        QTRY_VERIFY_WITH_TIMEOUT(!window->save_folder().empty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!control<QPushButton>(window.get(), "超级按钮6")->isHidden(),
                                 60000);

        const QStringList lines = view_texts(window.get());
        QVERIFY2(lines.size() >= 3, qPrintable(lines.join('\n')));
        QCOMPARE(lines[0], qt(t.preprocess_started));
        QCOMPARE(lines[1], qt(t.preprocess_loaded));
        QVERIFY2(lines[2].startsWith(qt(t.created_save_folder)), qPrintable(lines[2]));
        QVERIFY(lines.contains(QStringLiteral("一共有 1 个图片素材需要被下载")));
        QCOMPARE(lines.back(), qt(t.all_done));
        QVERIFY(desktop_->notices.empty());
        QCOMPARE(testing::read_bytes(saved("news/late.gif")), std::string("/news/late.gif"));
        // The pink lines come before the job's log file exists.
        const std::string log = testing::read_bytes(drives_->c() / ("1_" + port() + "_1") /
                                                    testing::utf8(t.log_file_name));
        QVERIFY(log.find(t.preprocess_started) == std::string::npos);
        QVERIFY(log.find(t.created_save_folder) != std::string::npos);
        close_window(window);
    }

    void closing_during_the_wait_ends_the_browser_and_starts_no_job() {
        auto window = start_download("/news/today.htm");
        // The browser runs and has the page.
        QTRY_VERIFY_WITH_TIMEOUT(server_->request_count("/news/today.htm") > 0, 60000);
        QVERIFY(testing::processes_using(temp_->folder) > 0);
        QVERIFY(window->close());
        QVERIFY(temp_->becomes_clean());
        // The wait would have ended by now: nothing starts after the close.
        QTest::qWait(browser::kLoadWaitPeriod + 1000);
        QVERIFY(window->save_folder().empty());
        QVERIFY(!std::filesystem::exists(drives_->c() / ("1_" + port() + "_1")));
        close_window(window);
    }
};

QUORVANE_GUI_TEST_MAIN(PreprocessWindowTest)

#include "preprocess_window_test.moc"
