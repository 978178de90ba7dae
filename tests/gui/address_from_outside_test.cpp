// The main window's address from outside and its progress bar: an address
// given on the command line or dropped on the window fills the address box
// without starting, one that cannot be saved (or a second one) gets its
// notice, and a job's progress fills the bar under the log until the end.
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/settings_loader.h"
#include "gui/main_window.h"
#include "gui_test_support.h"
#include "support/test_support.h"

using namespace quorvane;
using testing::catalog;
using testing::control;
using testing::qt;

class AddressFromOutsideTest : public testing::WindowTest {
    Q_OBJECT

    std::unique_ptr<gui::MainWindow> open_window(bool remembering = false) {
        const auto& t = catalog();
        if (remembering) app::store_setting(app::find_config_file(), t.key_remember, t.switch_true);
        auto window = std::make_unique<gui::MainWindow>(*desktop_);
        window->show();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(window.get());
        return window;
    }

    // The text of the address box the window shows.
    static QString box_text(gui::MainWindow* window) {
        auto* edit = control<QLineEdit>(window, "编辑框1");
        return edit->isHidden() ? control<QComboBox>(window, "组合框1")->currentText()
                                : edit->text();
    }

    // Drags `data` over the window and drops it; true when the window took it.
    static bool drop(gui::MainWindow* window, QMimeData* data) {
        const QPointF place(380, 250);  // over the log
        QDragEnterEvent enter(place.toPoint(), Qt::CopyAction, data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(place, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &dropped);
        return dropped.isAccepted();
    }

  private slots:

    void an_address_argument_fills_the_box_and_waits_for_the_button() {
        for (const bool remembering : {false, true}) {
            auto window = open_window(remembering);
            const QString address = QStringLiteral("http://127.0.0.1:9/新闻/page.htm");
            window->offer_addresses({address});
            QCOMPARE(box_text(window.get()), address);
            QVERIFY(desktop_->notices.empty());
            QVERIFY(control<QPushButton>(window.get(), "超级按钮3")->isEnabled());
            QVERIFY(window->page_address().empty());  // not started
            QTest::qWait(50);
            QVERIFY(std::filesystem::is_empty(drives_->c()));
            QVERIFY(window->close());
        }
    }

    void an_argument_that_cannot_be_saved_gets_the_notice_typing_it_would() {
        const auto& t = catalog();
        struct Case {
            QStringList arguments;
            std::string notice;
        };
        const Case cases[] = {
            {{QStringLiteral("ftp://127.0.0.1/a")},
             t.address_other_scheme + "ftp" + t.address_other_scheme_suffix},
            {{QStringLiteral("file:///etc/passwd")},
             t.address_other_scheme + "file" + t.address_other_scheme_suffix},
            {{QStringLiteral("http://127.0.0.1:9/a"), QStringLiteral("http://127.0.0.1:9/b")},
             t.one_address_only},
        };
        for (const Case& c : cases) {
            desktop_->notices.clear();
            auto window = open_window();
            window->offer_addresses(c.arguments);
            QCOMPARE(desktop_->notices.size(), std::size_t{1});
            QCOMPARE(desktop_->notices[0].title, qt(t.notice_caption));
            QCOMPARE(desktop_->notices[0].text, qt(c.notice));
            QCOMPARE(box_text(window.get()), c.arguments.front());
            QVERIFY(window->page_address().empty());
            QVERIFY(window->close());
        }
    }

    void a_dropped_link_or_text_fills_the_box() {
        auto window = open_window();
        auto link = std::make_unique<QMimeData>();
        link->setUrls({QUrl(QStringLiteral("http://127.0.0.1:9/dropped.htm"))});
        link->setText(QStringLiteral("a title"));  // browsers add one; the link wins
        QVERIFY(drop(window.get(), link.get()));
        QCOMPARE(box_text(window.get()), QStringLiteral("http://127.0.0.1:9/dropped.htm"));

        auto text = std::make_unique<QMimeData>();
        text->setText(QStringLiteral("  127.0.0.1:9/typed.htm\n"));
        QVERIFY(drop(window.get(), text.get()));
        QCOMPARE(box_text(window.get()), QStringLiteral("127.0.0.1:9/typed.htm"));
        QVERIFY(desktop_->notices.empty());
        QVERIFY(window->page_address().empty());

        // A local file is no web address: the same notice as typing it.
        auto file = std::make_unique<QMimeData>();
        file->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/page.htm"))});
        QVERIFY(drop(window.get(), file.get()));
        QCOMPARE(desktop_->notices.size(), std::size_t{1});
        QCOMPARE(desktop_->notices[0].text, qt(catalog().address_other_scheme + "file" +
                                               catalog().address_other_scheme_suffix));

        // Once the job has started the box is no longer taken from outside.
        control<QPushButton>(window.get(), "超级按钮3")->setEnabled(false);
        QVERIFY(!drop(window.get(), link.get()));
        QVERIFY(window->close());
    }

    void the_progress_bar_fills_during_a_job_and_goes_at_its_end() {
        testing::LoopbackServer server;
        server.server().Get("/p.htm", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<img src=\"a.gif\"><img src=\"slow.gif\"><img src=\"b.gif\">",
                                 "text/html");
        });
        for (const char* name : {"/a.gif", "/b.gif"})
            server.server().Get(name, [](const httplib::Request&, httplib::Response& response) {
                response.set_content("GIF89a", "image/gif");
            });
        server.server().Get("/slow.gif", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            response.set_content("GIF89a", "image/gif");
        });
        auto window = open_window();
        auto* bar = control<QProgressBar>(window.get(), "进度条");
        QVERIFY(bar && bar->isHidden());
        window->offer_addresses({QString::fromStdString(server.url("/p.htm"))});
        control<QPushButton>(window.get(), "超级按钮3")->click();
        // While the slow picture is fetched: the page and a.gif of four known.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isHidden() && bar->value() >= 2, 10000);
        QCOMPARE(bar->maximum(), 4);
        QVERIFY(bar->value() < bar->maximum());
        QVERIFY(bar->toolTip().contains(QStringLiteral("/4 ")));
        QTRY_VERIFY_WITH_TIMEOUT(!control<QPushButton>(window.get(), "超级按钮6")->isHidden(),
                                 20000);
        QVERIFY(bar->isHidden());
        QVERIFY(window->finish_job(std::chrono::seconds(5)));
        // The bar lies in the gap between the log's frame and the buttons.
        const QRect frame = control<QWidget>(window.get(), "图片框2")->geometry();
        const QRect other = control<QPushButton>(window.get(), "超级按钮1")->geometry();
        QVERIFY(bar->geometry().top() >= frame.bottom() && bar->geometry().bottom() < other.top());
    }
};

QUORVANE_GUI_TEST_MAIN(AddressFromOutsideTest)

#include "address_from_outside_test.moc"
