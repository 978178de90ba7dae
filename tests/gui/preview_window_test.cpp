// The window's preview of a finished job: 预览 and 打开网页 appear beside
// 打开文件夹 once the page is saved, open the default browser at the page's
// original path on a preview of the job folder (which answers with the
// saved page), a folder that names no saved page is said so, and closing
// the window stops the preview.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "gui/main_window.h"
#include "gui_test_support.h"
#include "support/test_support.h"

using namespace quorvane;
using testing::catalog;
using testing::control;
using testing::qt;

class PreviewWindowTest : public testing::WindowTest {
    Q_OBJECT

    // A window whose job saved `path` from `server`, ended.
    std::unique_ptr<gui::MainWindow> finished_job(testing::LoopbackServer& server,
                                                  const std::string& path) {
        auto window = std::make_unique<gui::MainWindow>(*desktop_);
        window->show();
        control<QLineEdit>(window.get(), "编辑框1")
            ->setText(QString::fromStdString(server.url(path)));
        control<QPushButton>(window.get(), "超级按钮3")->click();
        [[maybe_unused]] const bool shown = QTest::qWaitFor(
            [&] { return !control<QPushButton>(window.get(), "超级按钮6")->isHidden(); }, 30000);
        [[maybe_unused]] const bool ended = window->finish_job(std::chrono::seconds(5));
        return window;
    }

  private slots:

    void preview_opens_the_browser_at_the_original_path_and_stops_with_the_window() {
        testing::LoopbackServer server;
        server.server().Get("/docs/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<p>saved page</p>", "text/html");
        });
        auto window = finished_job(server, "/docs/");
        auto* preview = control<QPushButton>(window.get(), "预览按钮");
        auto* open_page = control<QPushButton>(window.get(), "打开网页按钮");
        QVERIFY(preview && open_page);
        QVERIFY(!preview->isHidden() && !open_page->isHidden());
        QCOMPARE(preview->text(), qt(catalog().preview_button));
        QCOMPARE(open_page->text(), qt(catalog().open_page_button));
        QCOMPARE(preview->geometry(), QRect(369, 410, 96, 24));
        QCOMPARE(open_page->geometry(), QRect(483, 410, 96, 24));
        // Nothing the layout had moved.
        QCOMPARE(control<QPushButton>(window.get(), "超级按钮6")->geometry(),
                 QRect(255, 410, 96, 24));

        preview->click();
        QCOMPARE(desktop_->opened_addresses.size(), std::size_t{1});
        const QUrl address(desktop_->opened_addresses[0]);
        QCOMPARE(address.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(address.path(), QStringLiteral("/docs/"));
        QVERIFY(address.port() != server.port());
        httplib::Client client("127.0.0.1", address.port());
        const auto answer = client.Get("/docs/");
        QVERIFY(answer);
        QCOMPARE(answer->body, std::string("<p>saved page</p>"));
        // 打开网页 goes through the same preview.
        open_page->click();
        QCOMPARE(desktop_->opened_addresses.size(), std::size_t{2});
        QCOMPARE(desktop_->opened_addresses[1], desktop_->opened_addresses[0]);

        window->close();
        QVERIFY(!window->running_preview());
        QVERIFY(!client.Get("/docs/"));
        QVERIFY(desktop_->notices.empty());
    }

    void a_job_folder_that_names_no_page_is_said_so() {
        testing::LoopbackServer server;
        server.server().Get("/a.htm", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<p>a</p>", "text/html");
        });
        auto window = finished_job(server, "/a.htm");
        // The log no longer names the page: nothing to serve or open.
        const std::string port = std::to_string(server.port());
        const auto job = drives_->c() / ("1_" + port + "_1");
        testing::write_bytes(job / "软件日志.txt", "");
        control<QPushButton>(window.get(), "打开网页按钮")->click();
        QCOMPARE(desktop_->notices.size(), std::size_t{1});
        QVERIFY(desktop_->opened_addresses.empty());
        control<QPushButton>(window.get(), "预览按钮")->click();
        QCOMPARE(desktop_->notices.size(), std::size_t{2});
        QCOMPARE(desktop_->notices[1].text,
                 qt(catalog().preview_page_not_saved) + QString::fromStdString(job.string() + "/"));
    }
};

QUORVANE_GUI_TEST_MAIN(PreviewWindowTest)
#include "preview_window_test.moc"
