// The main window through its controls: the first start, the start with
// remembering on, the empty-address notice, a whole job against a loopback
// server started with Enter, dragging, the close sequence before a job, and
// pre-processing without a browser (a message, then the plain job).
#include "gui/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "app/settings_loader.h"
#include "app/url_history.h"
#include "gui/log_view.h"
#include "gui_test_support.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace quorvane;
using testing::catalog;
using testing::control;
using testing::qt;

namespace {

// One line of the log view: its time stamp and text, with the colour and
// font at the start of each.
struct ViewLine {
    // stamp is the first 21 characters of a block and text is the rest; each colour and font is
    // read from the fragment covering the first character of that part.
    QString stamp, text;
    QColor stamp_colour, text_colour;
    QFont stamp_font, text_font;
};

// Walks the block's fragments and returns the character format of the one covering `position`,
// where `position` counts from the block's start.
QTextCharFormat format_at(const QTextBlock& block, int position) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // Fragment positions are document-wide, so the block's own position is subtracted; a
        // fragment at document position 130 in a block starting at 100 covers offsets from 30
        // onwards.
        const int start = fragment.position() - block.position();
        if (position >= start && position < start + fragment.length()) return fragment.charFormat();
    }
    // No fragment covers `position`, for example a block shorter than the stamp, so a
    // default-constructed format is returned.
    return {};
}

std::vector<ViewLine> view_lines(QPlainTextEdit* view) {
    // 【 + yyyy/mm/dd (10) + a space + hh:mm:ss (8) + 】 gives 1 + 10 + 1 + 8 + 1 = 21, so offset 21
    // is the first character of the message.
    constexpr int kStampLength = 21;  // 【yyyy/mm/dd hh:mm:ss】
    std::vector<ViewLine> lines;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        const QString all = block.text();
        // Empty blocks, such as the one a trailing line break leaves, are not log lines and would
        // otherwise count in the comparisons with the log file's line count.
        if (all.isEmpty()) continue;
        const QTextCharFormat stamp = format_at(block, 0);
        const QTextCharFormat text = format_at(block, kStampLength);
        // left() and mid() split the text at the stamp length, just as the formats were taken at
        // offsets 0 and 21.
        lines.push_back({all.left(kStampLength), all.mid(kStampLength), stamp.foreground().color(),
                         text.foreground().color(), stamp.font(), text.font()});
    }
    return lines;
}

// The returned pointer points into `lines`, so it stays usable only while that vector lives
// unchanged; nullptr means no line has exactly that text.
const ViewLine* find_line(const std::vector<ViewLine>& lines, const QString& text) {
    for (const ViewLine& line : lines)
        if (line.text == text) return &line;
    return nullptr;
}

// The opened-folder list holds host paths, so the program's path text is converted the same way
// before comparing.
QString host_qpath(const std::string& path_text) {
    return QString::fromStdString(platform::host_path(path_text));
}

}  // namespace

class MainWindowTest : public testing::WindowTest {
    Q_OBJECT

    std::string config_file() const { return app::find_config_file(); }
    // The config file is looked up again on each call; "<missing>" is the default returned for an
    // absent key, which lets tests tell "never stored" from an empty value.
    std::string setting(const std::string& key) {
        return app::read_setting(config_file(), key, "<missing>");
    }

    // Every window gets the scripted desktop, so its message boxes and choosers are answered from
    // the test's queues instead of waiting for a user.
    std::unique_ptr<gui::MainWindow> open_window() {
        auto window = std::make_unique<gui::MainWindow>(*desktop_);
        window->show();
        // The outcome is not checked; the wait only gives the window time to become active before
        // the focus assertions run.
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(window.get());
        return window;
    }

  private slots:

    void first_start_without_a_configuration_file() {
        auto window = open_window();
        auto* edit = control<QLineEdit>(window.get(), "编辑框1");
        auto* combo = control<QComboBox>(window.get(), "组合框1");
        QCOMPARE(window->windowTitle(), QStringLiteral("Quorvane v15.0"));
        QCOMPARE(control<QLabel>(window.get(), "透明标签3")->text(),
                 QStringLiteral("Quorvane v15.0"));
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!edit->isHidden());
        QVERIFY(combo->isHidden());
        QCOMPARE(combo->count(), 0);
        QCOMPARE(combo->currentText(), QString());
        // A first start fills the edit box with the catalog's example address in host form, fully
        // selected, so typing replaces it.
        QCOMPARE(edit->text(), qt(app::host_address(catalog().example_address)));
        QCOMPARE(edit->selectedText(), edit->text());
        QCOMPARE(QApplication::focusWidget(), edit);
        QVERIFY(control<QPushButton>(window.get(), "超级按钮3")->isEnabled());
        QVERIFY(control<QPushButton>(window.get(), "超级按钮6")->isHidden());
        QVERIFY(!control<QLabel>(window.get(), "透明标签10")->isHidden());
        QCOMPARE(control<QLabel>(window.get(), "透明标签2")->text(), qt(catalog().hint_drive_c));
        // The outline: the corners (outline colour) lie outside, the body inside.
        QVERIFY(!window->mask().contains(QPoint(0, 0)));
        // With the 762 x 458 window, (0, 0) and (761, 457) are opposite corners and (381, 229) is
        // the middle.
        QVERIFY(!window->mask().contains(QPoint(761, 457)));
        QVERIFY(window->mask().contains(QPoint(381, 229)));
        QVERIFY(window->mask().contains(QPoint(12, 1)));
        // Start-up created the product folder; nothing was stored yet.
        QVERIFY(std::filesystem::is_directory(drives_->d() / "Brelloc" / "Quorvane"));
        QCOMPARE(setting(catalog().key_last_address), std::string("<missing>"));
    }

    void every_control_at_its_place_with_its_text() {
        auto window = open_window();
        // Window geometry is on screen; the rectangles below are relative to each control's
        // parent.
        QCOMPARE(window->geometry(), QRect(50, 50, 762, 458));
        struct Place {
            const char* name;
            QRect rect;
            std::string text;
        };
        const auto& t = catalog();
        const Place places[] = {
            {"透明标签3", {32, 7, 424, 16}, t.caption},
            {"超级按钮4", {662, 1, 26, 17}, {}},
            {"超级按钮5", {712, 1, 43, 17}, {}},
            {"图片框1", {16, 36, 424, 48}, {}},
            {"透明标签1", {10, 10, 79, 32}, t.address_caption},
            {"编辑框1", {92, 15, 237, 22}, {}},
            {"组合框1", {92, 16, 237, 27}, {}},
            {"超级按钮3", {342, 14, 59, 24}, t.download_button},
            {"透明标签2", {455, 49, 332, 32}, t.hint_drive_c},
            {"图片框2", {16, 92, 723, 307}, {}},
            {"超级编辑框1", {31, 111, 696, 271}, {}},
            {"超级按钮1", {141, 410, 96, 24}, t.other_button},
            {"超级按钮6", {255, 410, 96, 24}, t.open_folder_button},
            {"透明标签10", {256, 416, 469, 45}, t.tip_text},
        };
        // Each named control must exist and sit at its rectangle; its text is compared only when
        // the table gives one, and only for labels and buttons.
        for (const Place& place : places) {
            auto* widget = control<QWidget>(window.get(), place.name);
            QVERIFY2(widget, place.name);
            QCOMPARE(widget->geometry(), place.rect);
            if (place.text.empty()) continue;
            if (auto* label = qobject_cast<QLabel*>(widget))
                QCOMPARE(label->text(), qt(place.text));
            if (auto* button = qobject_cast<QPushButton*>(widget))
                QCOMPARE(button->text(), qt(place.text));
        }
        // 编辑框1's rectangle is therefore relative to 图片框1, not to the window.
        QCOMPARE(control<QWidget>(window.get(), "编辑框1")->parentWidget(),
                 control<QWidget>(window.get(), "图片框1"));
    }

    void remembering_on_shows_the_combo_box_with_the_stored_text() {
        const auto& t = catalog();
        const std::string config = config_file();
        app::store_setting(config, t.key_remember, t.switch_true);
        // Two different addresses are stored so the test can tell which key feeds the combo box
        // and which feeds the edit box.
        app::store_setting(config, t.key_last_address_2, "http://127.0.0.1:1/a/b.htm");
        app::store_setting(config, t.key_last_address, "http://127.0.0.1:2/x/y.htm");
        std::filesystem::create_directories(drives_->d() / "Brelloc" / "Quorvane");
        // The history holds a scheme-less entry, an empty line and an address with a scheme, each
        // ended by CRLF.
        testing::write_bytes(
            drives_->d() / "Brelloc" / "Quorvane" / testing::utf8(t.history_file_name),
            "127.0.0.1:3/p.htm\r\n\r\nhttp://127.0.0.1:4/\r\n");
        auto window = open_window();
        auto* combo = control<QComboBox>(window.get(), "组合框1");
        auto* edit = control<QLineEdit>(window.get(), "编辑框1");
        QVERIFY(!combo->isHidden());
        QVERIFY(edit->isHidden());
        QCOMPARE(combo->currentText(), QStringLiteral("http://127.0.0.1:1/a/b.htm"));
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("http://127.0.0.1:3/p.htm"));
        QCOMPARE(combo->itemText(1), QStringLiteral("http://127.0.0.1:4/"));
        QCOMPARE(edit->text(), QStringLiteral("http://127.0.0.1:2"));
        QVERIFY(QApplication::focusWidget() == combo ||
                QApplication::focusWidget() == combo->lineEdit());
    }

    // What the command line refuses, the window refuses too: a notice that
    // names the reason, the button still enabled, nothing made or remembered.
    void addresses_that_cannot_be_saved_are_refused_before_anything_is_made() {
        const auto& t = catalog();
        // Remembering on: a refused address must not reach the history either.
        app::store_setting(config_file(), t.key_remember, t.switch_true);
        struct Case {
            QString typed;
            std::string notice;
        };
        // The notice repeats the scheme as typed, so "FILE" stays upper case; a string of spaces
        // counts as empty.
        const Case cases[] = {
            {QStringLiteral("ftp://x"),
             t.address_other_scheme + "ftp" + t.address_other_scheme_suffix},
            {QStringLiteral("FILE:///etc/passwd"),
             t.address_other_scheme + "FILE" + t.address_other_scheme_suffix},
            {QStringLiteral("http://127.0.0.1:1/a") + QChar(0x01) + QStringLiteral("b"),
             t.address_control_character},
            {QStringLiteral("   "), t.empty_address},
        };
        // Each case gets a fresh window and an emptied notice list, and the window from the
        // previous case is destroyed when its unique_ptr goes out of scope.
        for (const Case& c : cases) {
            desktop_->notices.clear();
            auto window = open_window();
            auto* combo = control<QComboBox>(window.get(), "组合框1");
            auto* download = control<QPushButton>(window.get(), "超级按钮3");
            QVERIFY(!combo->isHidden());
            combo->setEditText(c.typed);
            download->click();
            QCOMPARE(desktop_->notices.size(), std::size_t{1});
            QCOMPARE(desktop_->notices[0].title, qt(t.notice_caption));
            QCOMPARE(desktop_->notices[0].text, qt(c.notice));
            QVERIFY(download->isEnabled());
            QVERIFY(QApplication::focusWidget() == combo ||
                    QApplication::focusWidget() == combo->lineEdit());
            QVERIFY(window->page_address().empty());
            // A zero wait that still succeeds means no job was ever started.
            QVERIFY(window->finish_job(std::chrono::milliseconds(0)));
            // A short wait lets anything the click may have queued run before the disk is checked
            // for absent files.
            QTest::qWait(50);
            QVERIFY(std::filesystem::is_empty(drives_->c()));
            QVERIFY(!std::filesystem::exists(drives_->d() / "Brelloc" / "Quorvane" /
                                             testing::utf8(t.history_file_name)));
        }
    }

    void an_empty_address_is_refused_with_a_notice() {
        auto window = open_window();
        auto* edit = control<QLineEdit>(window.get(), "编辑框1");
        auto* download = control<QPushButton>(window.get(), "超级按钮3");
        edit->clear();
        // Focus is moved away first, so the later check proves the refusal puts focus back on the
        // edit box.
        control<QPushButton>(window.get(), "超级按钮1")->setFocus();
        download->click();
        QCOMPARE(desktop_->notices.size(), std::size_t{1});
        QCOMPARE(desktop_->notices[0].title, qt(catalog().notice_caption));
        QCOMPARE(desktop_->notices[0].text, qt(catalog().empty_address));
        QVERIFY(download->isEnabled());
        QCOMPARE(QApplication::focusWidget(), edit);
        QVERIFY(window->page_address().empty());
        QVERIFY(window->finish_job(std::chrono::milliseconds(0)));
    }

    void a_whole_job_started_with_enter() {
        testing::LoopbackServer server;
        auto serve = [&](const std::string& path, const std::string& body) {
            // The handler outlives this call, so the body is captured by value; a captured
            // reference to the parameter would dangle.
            server.server().Get(path, [body](const httplib::Request&, httplib::Response& response) {
                response.set_content(body, "text/plain");
            });
        };
        // The page links s.css and a.gif and the style sheet refers to b.gif, so both images are
        // found only if style sheets are analysed too.
        serve("/site/index.html",
              "<html><link rel=\"stylesheet\" href=\"s.css\"><img src=\"a.gif\"></html>\r\n");
        serve("/site/s.css", "body { background: url(b.gif); }\r\n");
        serve("/site/a.gif", "GIF89a-a");
        serve("/site/b.gif", "GIF89a-b");

        auto window = open_window();
        auto* edit = control<QLineEdit>(window.get(), "编辑框1");
        auto* download = control<QPushButton>(window.get(), "超级按钮3");
        auto* open_folder = control<QPushButton>(window.get(), "超级按钮6");
        auto* tip = control<QLabel>(window.get(), "透明标签10");
        edit->setText(QString::fromStdString(server.url("/site/index.html")));
        QTest::keyClick(edit, Qt::Key_Return);
        // Pressing Enter disables the download button at once, before the job has done anything,
        // and it stays disabled after the job ends.
        QVERIFY(!download->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!open_folder->isHidden(), 30000);
        QVERIFY(tip->isHidden());
        QVERIFY(!download->isEnabled());
        QVERIFY(window->finish_job(std::chrono::seconds(5)));

        const std::string port = std::to_string(server.port());
        const std::string folder_text = "c:\\1_" + port + "_1\\";
        QCOMPARE(window->save_folder(), folder_text);
        const auto host_folder =
            drives_->c() / ("1_" + port + "_1") / ("127.0.0.1_" + port) / "site";
        QCOMPARE(testing::read_bytes(host_folder / "a.gif"), std::string("GIF89a-a"));
        QCOMPARE(testing::read_bytes(host_folder / "b.gif"), std::string("GIF89a-b"));

        const auto lines = view_lines(control<QPlainTextEdit>(window.get(), "超级编辑框1"));
        const auto& t = catalog();
        struct Expected {
            std::string text;
            job::LogColour colour;
        };
        const Expected expected[] = {
            {t.created_save_folder + platform::display_path(folder_text), job::LogColour::red},
            {t.saved_as +
                 platform::display_path(folder_text + "127.0.0.1_" + port + "\\site\\a.gif"),
             job::LogColour::black},
            {t.analysing + server.url("/site/s.css"), job::LogColour::grey},
            {t.all_done, job::LogColour::red},
        };
        // The lines are searched for anywhere in the view, so their order is not tested except
        // that the last line must be the final one.
        for (const Expected& line : expected) {
            const ViewLine* shown = find_line(lines, qt(line.text));
            QVERIFY2(shown, qPrintable(qt(line.text)));
            QCOMPARE(shown->text_colour, gui::qcolor(line.colour));
        }
        QCOMPARE(lines.back().text, qt(t.all_done));
        for (const ViewLine& line : lines) {
            // Every time stamp is grey (128, 128, 128) whatever its message's colour, and stamp
            // and message share the same plain 9-point font.
            QCOMPARE(line.stamp_colour, QColor(128, 128, 128));
            QVERIFY(line.stamp.startsWith(QStringLiteral("【")) &&
                    line.stamp.endsWith(QStringLiteral("】")));
            for (const QFont& font : {line.stamp_font, line.text_font}) {
                QCOMPARE(font.family(), QStringLiteral("宋体"));
                QCOMPARE(font.pointSize(), 9);
                QVERIFY(!font.bold() && !font.italic() && !font.underline() && !font.strikeOut());
            }
        }
        // The log file holds the same lines as the view.
        const std::string log_file = testing::read_bytes(drives_->c() / ("1_" + port + "_1") /
                                                         testing::utf8(t.log_file_name));
        // Each log-file line ends with '\n', so counting them gives the number of lines written,
        // which must match the non-empty view blocks.
        QCOMPARE(static_cast<std::size_t>(std::count(log_file.begin(), log_file.end(), '\n')),
                 lines.size());

        open_folder->click();
        QCOMPARE(desktop_->opened_folders, std::vector<QString>{host_qpath(folder_text)});
        // One run, one download: Enter no longer presses the disabled button.
        const std::size_t shown = lines.size();
        // The button is disabled, so this Enter must not add a line; the 100 ms wait gives a
        // second job the time to show one if it did start.
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::qWait(100);
        QCOMPARE(view_lines(control<QPlainTextEdit>(window.get(), "超级编辑框1")).size(), shown);
    }

    void pre_processing_without_a_browser_tells_the_user_and_runs_plain() {
        const auto& t = catalog();
        app::store_setting(config_file(), t.key_preprocess, t.switch_true);
        testing::ScopedEnv no_browser("QUORVANE_BROWSER", std::string());
        testing::LoopbackServer server;
        server.server().Get("/p.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<p>page</p><img src='a.gif'>", "text/html");
        });
        server.server().Get("/a.gif", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("GIF", "image/gif");
        });
        auto window = open_window();
        control<QLineEdit>(window.get(), "编辑框1")
            ->setText(QString::fromStdString(server.url("/p.html")));
        control<QPushButton>(window.get(), "超级按钮3")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!control<QPushButton>(window.get(), "超级按钮6")->isHidden(),
                                 30000);
        QVERIFY(window->finish_job(std::chrono::seconds(5)));
        // The box is answered before the job starts.
        QCOMPARE(desktop_->notices.size(), std::size_t{1});
        QCOMPARE(desktop_->notices[0].title, qt(t.notice_caption));
        QVERIFY2(desktop_->notices[0].text.startsWith(qt(t.browser_unusable)),
                 qPrintable(desktop_->notices[0].text));
        const auto lines = view_lines(control<QPlainTextEdit>(window.get(), "超级编辑框1"));
        // The order is fixed here: the pre-processing start in pink, then the notice text as a log
        // line, then the creation of the save folder, which shows the plain job starts only after
        // the message.
        QVERIFY(lines.size() >= 3);
        QCOMPARE(lines[0].text, qt(t.preprocess_started));
        QCOMPARE(lines[0].text_colour, gui::qcolor(job::LogColour::pink));
        QCOMPARE(lines[1].text, desktop_->notices[0].text);
        QVERIFY(lines[2].text.startsWith(qt(t.created_save_folder)));
        QVERIFY(find_line(lines, qt(t.browser_gone)));
        QVERIFY(!find_line(lines, qt(t.preprocess_not_ready)));
        QCOMPARE(lines.back().text, qt(t.all_done));
        const std::string port = std::to_string(server.port());
        // Without a "site" path segment the image lies directly in the host folder.
        QCOMPARE(testing::read_bytes(drives_->c() / ("1_" + port + "_1") / ("127.0.0.1_" + port) /
                                     "a.gif"),
                 std::string("GIF"));
    }

    void a_save_folder_that_cannot_be_made_waits_for_its_message() {
        const auto& t = catalog();
        // Drive Q: is not mapped, so no save folder can be made there.
        app::store_setting(config_file(), t.key_use_custom_folder, t.switch_true);
        app::store_setting(config_file(), t.key_custom_folder, "q:\\pages");
        auto window = open_window();
        control<QLineEdit>(window.get(), "编辑框1")->setText(QStringLiteral("http://127.0.0.1:9/"));
        control<QPushButton>(window.get(), "超级按钮3")->click();
        // The job waits for the message box, which the UI thread shows.
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->notices.size(), std::size_t{1}, 20000);
        QVERIFY(window->finish_job(std::chrono::seconds(5)));
        QCOMPARE(desktop_->notices[0].title, qt(t.info_caption));
        QCOMPARE(desktop_->notices[0].text, qt(t.save_folder_failed_box));
        QTRY_VERIFY(find_line(view_lines(control<QPlainTextEdit>(window.get(), "超级编辑框1")),
                              qt(t.save_folder_failed_log)));
        const auto lines = view_lines(control<QPlainTextEdit>(window.get(), "超级编辑框1"));
        // After this failure the log line is black, the open-folder button stays hidden, the
        // download button stays disabled and no save folder is recorded.
        QCOMPARE(find_line(lines, qt(t.save_folder_failed_log))->text_colour, QColor(Qt::black));
        QVERIFY(control<QPushButton>(window.get(), "超级按钮6")->isHidden());
        QVERIFY(!control<QPushButton>(window.get(), "超级按钮3")->isEnabled());
        QVERIFY(window->save_folder().empty());
    }

    void remembering_records_the_address_and_adds_it_to_the_box() {
        const auto& t = catalog();
        app::store_setting(config_file(), t.key_remember, t.switch_true);
        auto window = open_window();
        auto* combo = control<QComboBox>(window.get(), "组合框1");
        // Nothing listens there: the job ends at once with an empty page.
        const std::string typed = "127.0.0.1:" + std::to_string(testing::closed_port()) + "/x.htm";
        combo->setEditText(QString::fromStdString(typed));
        control<QPushButton>(window.get(), "超级按钮3")->click();
        QCOMPARE(window->page_address(), typed);
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->itemText(0), QString::fromStdString("http://" + typed));
        // The box's current text stays as typed even though the added item carries the scheme.
        QCOMPARE(combo->currentText(), QString::fromStdString(typed));
        QCOMPARE(app::history_items(window->paths().history_file),
                 std::vector<std::string>{"http://" + typed});
        QTRY_VERIFY_WITH_TIMEOUT(!control<QPushButton>(window.get(), "超级按钮6")->isHidden(),
                                 30000);
        QVERIFY(window->finish_job(std::chrono::seconds(5)));
    }

    void dragging_by_the_caption_moves_the_window_and_a_click_does_not() {
        auto window = open_window();
        auto* caption = control<QLabel>(window.get(), "透明标签3");
        const QPoint start = window->pos();
        auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
            const QPointF global = caption->mapToGlobal(QPointF(local));
            QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(caption, &event);
        };
        // A press and release at the same point (20, 8) is a click and must leave the window where
        // it was.
        send(QEvent::MouseButtonPress, {20, 8}, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {20, 8}, Qt::NoButton);
        QCOMPARE(window->pos(), start);
        send(QEvent::MouseButtonPress, {20, 8}, Qt::LeftButton);
        // Moving from (20, 8) to (50, 28) is a change of (30, 20), which the window takes over
        // exactly.
        send(QEvent::MouseMove, {50, 28}, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {50, 28}, Qt::NoButton);
        QCOMPARE(window->pos(), start + QPoint(30, 20));
    }

    void closing_before_a_job_stores_both_addresses() {
        const auto& t = catalog();
        auto window = open_window();
        control<QLineEdit>(window.get(), "编辑框1")
            ->setText(QStringLiteral("http://127.0.0.1:9/edit.htm"));
        control<QComboBox>(window.get(), "组合框1")
            ->setEditText(QStringLiteral("http://127.0.0.1:9/combo.htm"));
        // Closing before any job stores the edit box and the combo box texts under their two keys,
        // even though the combo box is hidden with remembering off.
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QCOMPARE(setting(t.key_last_address), std::string("http://127.0.0.1:9/edit.htm"));
        QCOMPARE(setting(t.key_last_address_2), std::string("http://127.0.0.1:9/combo.htm"));
        QVERIFY(window->finish_job(std::chrono::milliseconds(0)));
        // The next start shows the edit box's scheme and host only.
        auto next = open_window();
        // The stored full address comes back reduced to scheme and host, just as in the
        // remembering test.
        QCOMPARE(control<QLineEdit>(next.get(), "编辑框1")->text(),
                 QStringLiteral("http://127.0.0.1:9"));
    }
};

// Expands to main(): the network guard is made first, then the application and its preparation,
// then the slots run.
QUORVANE_GUI_TEST_MAIN(MainWindowTest)

#include "main_window_test.moc"
