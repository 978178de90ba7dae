// Closing the main window while a job is in the middle of a transfer: both
// address keys are stored, the window disappears at once, the job thread
// ends well within the program's bounded wait, the file that was being
// written is gone and nothing after it is fetched.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <memory>

#include "app/settings_loader.h"
#include "gui/main_window.h"
#include "gui_test_support.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace quorvane;
using testing::catalog;
using testing::control;

class CloseDuringJobTest : public QObject {
    Q_OBJECT

  private slots:
    void closing_stops_the_job_at_once_and_leaves_no_partial_file() {
        testing::MappedDrives drives;
        testing::ScriptedDesktop desktop;
        std::atomic<bool> release{false};
        {
            testing::LoopbackServer server;
            auto serve = [&](const std::string& path, const std::string& body) {
                server.server().Get(path,
                                    [body](const httplib::Request&, httplib::Response& response) {
                                        response.set_content(body, "application/octet-stream");
                                    });
            };
            serve("/s/index.html", "<img src=\"a.gif\"><img src=\"slow.gif\"><img src=\"c.gif\">");
            serve("/s/a.gif", "GIF89a-a");
            serve("/s/c.gif", "GIF89a-c");
            // Announces 1 MB, sends 4 KB, then nothing until the test lets go.
            server.server().Get(
                "/s/slow.gif", [&release](const httplib::Request&, httplib::Response& response) {
                    response.set_content_provider(
                        1 << 20, "image/gif",
                        [&release](size_t offset, size_t, httplib::DataSink& sink) {
                            if (offset == 0) return sink.write(std::string(4096, 'x').data(), 4096);
                            while (!release && sink.is_writable())
                                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                            return false;
                        });
                });

            auto window = std::make_unique<gui::MainWindow>(desktop);
            window->show();
            control<QLineEdit>(window.get(), "编辑框1")
                ->setText(QString::fromStdString(server.url("/s/index.html")));
            control<QPushButton>(window.get(), "超级按钮3")->click();
            QTRY_COMPARE_WITH_TIMEOUT(server.request_count("/s/slow.gif"), 1, 20000);
            QTest::qWait(200);  // the transfer is under way

            QVERIFY(window->close());
            QVERIFY(!window->isVisible());
            // The picture's body never ends before `release`: only the stop
            // the close makes can end the job, within the wait the program
            // gives it before it exits anyway.
            QVERIFY(window->finish_job(gui::MainWindow::kJobEndWait));

            const auto& t = catalog();
            const std::string config = window->paths().config_file;
            QCOMPARE(app::read_setting(config, t.key_last_address, "<missing>"),
                     server.url("/s/index.html"));
            QCOMPARE(app::read_setting(config, t.key_last_address_2, "<missing>"), std::string());

            const std::string port = std::to_string(server.port());
            const auto job_folder = drives.c() / ("1_" + port + "_1");
            const auto site = job_folder / ("127.0.0.1_" + port) / "s";
            QCOMPARE(testing::read_bytes(site / "a.gif"), std::string("GIF89a-a"));
            // Exactly what was done before the close: no partial picture,
            // no temporary file, nothing after it.
            const std::string host = "127.0.0.1_" + port;
            QCOMPARE(testing::files_below(job_folder),
                     (std::vector<std::string>{host + "/s/a.gif", host + "/s/index.html",
                                               "下载文件列表.txt", "软件日志.txt"}));
            QCOMPARE(server.request_count("/s/c.gif"), 0);
            // The job said so in its log file and ended without the summary.
            const std::string log =
                testing::read_bytes(job_folder / testing::utf8(t.log_file_name));
            QVERIFY(log.find(t.job_stopped) != std::string::npos);
            QVERIFY(log.find(t.all_done) == std::string::npos);
            QVERIFY(control<QPushButton>(window.get(), "超级按钮6")->isHidden());
            release = true;
        }
    }
};

QUORVANE_GUI_TEST_MAIN(CloseDuringJobTest)

#include "close_during_job_test.moc"
