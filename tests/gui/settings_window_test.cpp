// The settings window: its state when created, each check box storing its
// key and reloading at once (the main window follows), the folder chooser,
// restoring the default suffix list, the close storing both texts, and the
// replace tab's main path, its question answered No and Yes, and refusals.
#include "gui/settings_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "app/settings_loader.h"
#include "gui/main_window.h"
#include "gui/replace_tab.h"
#include "gui_test_support.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace quorvane;
using testing::catalog;
using testing::control;
using testing::qt;

namespace {

// Where a control sits in the coordinates of the tab control.
QRect tab_rect(QWidget* control, QWidget* tabs) {
    // The control's top-left is mapped through its parents into the tab control's coordinates and
    // paired with its own size, so the result can be compared directly with the rectangles listed
    // in the tests below.
    return QRect(control->mapTo(tabs, QPoint(0, 0)), control->size());
}

// The Disabled group's Base colour is the background a disabled edit paints. Tests expect (251,
// 250, 248) for an edit whose check box is off.
QColor base_colour(QWidget* edit) {
    return edit->palette().color(QPalette::Disabled, QPalette::Base);
}
// The Active group's Base colour is the background of an enabled edit. Tests expect white once its
// check box turns the edit on.
QColor enabled_base_colour(QWidget* edit) {
    return edit->palette().color(QPalette::Active, QPalette::Base);
}

}  // namespace

// Each test gets fresh drives, a scripted desktop and a shown main window from init. The settings
// window is opened only through the main window's button and is fetched back from the main window,
// so the tests see the same instance the program uses.
class SettingsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::MappedDrives> drives_;
    // Records the notices, questions, chooser titles and starts, and opened addresses. Tests queue
    // its answers and chosen paths before the click that consumes them.
    std::unique_ptr<testing::ScriptedDesktop> desktop_;
    // Built on the scripted desktop. Its paths() name the config file that setting() reads back.
    std::unique_ptr<gui::MainWindow> main_;

    std::string config() const { return main_->paths().config_file; }
    // The "<missing>" default lets a test tell a key that was never stored from one stored with an
    // empty or default value.
    std::string setting(const std::string& key) {
        return app::read_setting(config(), key, "<missing>");
    }

    // The main window may not create a settings window. The exposure wait then runs only when one
    // exists and its result is ignored, so a failing test reports through QVERIFY(window) rather
    // than crashing here.
    gui::SettingsWindow* open_settings() {
        control<QPushButton>(main_.get(), "超级按钮1")->click();
        gui::SettingsWindow* window = main_->settings_window();
        if (window) [[maybe_unused]]
            const bool shown = QTest::qWaitForWindowExposed(window);
        return window;
    }

  private slots:
    // Built in dependency order: the main window takes the desktop by reference at construction.
    void init() {
        drives_ = std::make_unique<testing::MappedDrives>();
        desktop_ = std::make_unique<testing::ScriptedDesktop>();
        main_ = std::make_unique<gui::MainWindow>(*desktop_);
        main_->show();
    }
    // Torn down in reverse, so the main window goes before the desktop it was built on.
    void cleanup() {
        main_.reset();
        desktop_.reset();
        drives_.reset();
    }

    // Checks the state with nothing stored yet. Boxes 7 and 6 start checked and the rest
    // unchecked. The folder edit and its browse button are disabled because box 3 is off, while
    // the suffix list and its restore button are enabled because box 6 is on.
    void created_from_defaults() {
        const auto& t = catalog();
        gui::SettingsWindow* window = open_settings();
        QVERIFY(window);
        QVERIFY(window->isModal());
        QCOMPARE(window->parentWidget(), main_.get());
        QCOMPARE(window->windowTitle(), qt(t.settings_caption));
        QCOMPARE(window->size(), QSize(527, 387));
        auto* tabs = control<QTabWidget>(window, "选择夹1");
        QCOMPARE(tabs->geometry(), QRect(3, 3, 521, 381));  // fills the window
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), qt(t.settings_tab));
        QCOMPARE(tabs->tabText(1), qt(t.replace_tab));

        QVERIFY(!control<QCheckBox>(window, "选择框1")->isChecked());
        QVERIFY(!control<QCheckBox>(window, "选择框2")->isChecked());
        QVERIFY(!control<QCheckBox>(window, "选择框3")->isChecked());
        QVERIFY(control<QCheckBox>(window, "选择框7")->isChecked());
        QVERIFY(control<QCheckBox>(window, "选择框6")->isChecked());
        QVERIFY(!control<QCheckBox>(window, "选择框4")->isChecked());
        QVERIFY(!control<QCheckBox>(window, "选择框5")->isChecked());
        auto* folder = control<QLineEdit>(window, "编辑框1");
        auto* list = control<QLineEdit>(window, "编辑框5");
        // The C++ literal "c:\\" is the three-character text c:\, the same value
        // closing_stores_both_texts_even_unedited expects to be stored.
        QCOMPARE(folder->text(), QStringLiteral("c:\\"));
        QVERIFY(!folder->isEnabled());
        QCOMPARE(base_colour(folder), QColor(251, 250, 248));
        QVERIFY(!control<QPushButton>(window, "按钮2")->isEnabled());
        QCOMPARE(list->text(), qt(t.default_suffix_list));
        QVERIFY(list->isEnabled());
        QCOMPARE(enabled_base_colour(list), QColor(Qt::white));
        QVERIFY(control<QPushButton>(window, "按钮1")->isEnabled());
        // Focus starts on the first check box of the first tab.
        QCOMPARE(window->focusWidget(), control<QCheckBox>(window, "选择框1"));
    }

    void every_control_of_the_settings_tab_at_its_place() {
        const auto& t = catalog();
        gui::SettingsWindow* window = open_settings();
        auto* tabs = control<QTabWidget>(window, "选择夹1");
        // An empty text marks a control whose text is not checked, such as the separator lines.
        struct Place {
            const char* name;
            QRect rect;
            std::string text;
        };
        const Place places[] = {
            {"选择框1", {21, 49, 133, 17}, t.remember_box},
            {"透明标签1", {165, 47, 344, 24}, t.remember_note},
            {"进度条1", {12, 78, 483, 2}, {}},
            {"选择框2", {22, 91, 151, 17}, t.preprocess_box},
            {"透明标签3", {181, 89, 320, 24}, t.preprocess_note},
            {"透明标签2", {22, 120, 484, 19}, t.preprocess_note_2},
            {"选择框7", {24, 148, 151, 17}, t.local_view_box},
            {"透明标签17", {181, 146, 320, 24}, t.local_view_note},
            {"进度条2", {8, 182, 483, 2}, {}},
            {"选择框3", {24, 196, 162, 17}, t.custom_folder_box},
            {"透明标签4", {196, 193, 344, 24}, t.custom_folder_note},
            {"编辑框1", {24, 224, 399, 21}, {}},
            {"按钮2", {435, 223, 64, 23}, t.browse_button},
            {"进度条3", {8, 264, 483, 2}, {}},
            {"选择框6", {24, 274, 162, 17}, t.exclude_box},
            {"透明标签9", {196, 271, 344, 24}, t.exclude_note},
            {"编辑框5", {24, 303, 399, 21}, {}},
            {"按钮1", {434, 302, 64, 23}, t.restore_default_button},
        };
        // Each named control must exist and sit exactly at its rectangle. Its text is then checked
        // only if it is a label or a button.
        for (const Place& place : places) {
            auto* widget = control<QWidget>(window, place.name);
            QVERIFY2(widget, place.name);
            QCOMPARE(tab_rect(widget, tabs), place.rect);
            if (place.text.empty()) continue;
            if (auto* label = qobject_cast<QLabel*>(widget))
                QCOMPARE(label->text(), qt(place.text));
            // QCheckBox derives from QAbstractButton, so check boxes are checked by this branch.
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                QCOMPARE(button->text(), qt(place.text));
        }
        // The fast mode's box sits in the free row, clear of every control above.
        const QRect fast_box = tab_rect(control<QWidget>(window, "选择框9"), tabs);
        // The fast-mode box starts at x 262. The complete-capture box in the same row spans x 24
        // to 254 (see complete_capture_box_sits_in_the_free_row_and_stores_its_key), so the two
        // leave an 8-pixel gap.
        QCOMPARE(fast_box, QRect(262, gui::SettingsWindow::kFreeRowTop, 236,
                                 gui::SettingsWindow::kFreeRowHeight));
        for (const Place& place : places) QVERIFY2(!fast_box.intersects(place.rect), place.name);
        QVERIFY(!fast_box.intersects(tab_rect(control<QWidget>(window, "选择框8"), tabs)));
        QCOMPARE(control<QCheckBox>(window, "选择框9")->text(), qt(t.fast_mode_box));
        // The free row below the table's controls stays inside the page.
        QWidget* page = control<QWidget>(window, "settings_tab");
        const QPoint page_origin = page->mapTo(tabs, QPoint(0, 0));
        // The free row's bottom edge, in tab coordinates, may not pass the page's bottom edge.
        QVERIFY(gui::SettingsWindow::kFreeRowTop + gui::SettingsWindow::kFreeRowHeight <=
                page_origin.y() + page->height());
    }

    // Every control of both tabs lies wholly inside its page, which is
    // shown whole inside the window, and each check box and button is wide
    // enough for its own text. A label may be wider than the page (the
    // layout's explanations reach past it); its text may not.
    void every_control_is_whole_inside_its_page() {
        gui::SettingsWindow* window = open_settings();
        auto* tabs = control<QTabWidget>(window, "选择夹1");
        QVERIFY(window->rect().contains(tabs->geometry()));
        // QRect::bottom() is top + height - 1. With the tabs at y 3 and 381 high, bottom is 383,
        // and a 387-high window gives exactly 4.
        QVERIFY(window->height() - tabs->geometry().bottom() <= 4);  // no empty strip below
        for (int index = 0; index < tabs->count(); ++index) {
            // Each page is made current and pending events are processed, so the page has its
            // geometry before it is measured.
            tabs->setCurrentIndex(index);
            QWidget* page = tabs->widget(index);
            QTest::qWait(0);
            const QRect page_area(page->mapTo(window, QPoint(0, 0)), page->size());
            QVERIFY(window->rect().contains(page_area));
            for (QWidget* widget : page->findChildren<QWidget*>()) {
                // Only named, visible controls are checked.
                if (widget->objectName().isEmpty() || widget->isHidden()) continue;
                const QString name = widget->objectName();
                QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
                if (auto* label = qobject_cast<QLabel*>(widget)) {
                    const QFontMetrics metrics = label->fontMetrics();
                    // One line: its glyphs must fit the label; wrapped: its lines.
                    const QRect text =
                        label->wordWrap()
                            ? metrics.boundingRect(label->contentsRect(),
                                                   int(label->alignment()) | Qt::TextWordWrap,
                                                   label->text())
                            : QRect(0, 0, metrics.horizontalAdvance(label->text()),
                                    metrics.tightBoundingRect(label->text()).height());
                    // Both the width and the height of the text must fit inside the label itself.
                    QVERIFY2(
                        text.width() <= label->width() && text.height() <= label->height(),
                        qPrintable(
                            name +
                            QStringLiteral(": text %1x%2").arg(text.width()).arg(text.height())));
                    // For a label, only its text's rectangle must lie inside the page, not the
                    // label's own box. A wrapped text's rectangle is placed within the contents
                    // rectangle; a single line's starts at the label's origin.
                    area = QRect(label->mapTo(window, text.topLeft()), text.size());
                }
                // Every other control's whole rectangle, mapped into window coordinates, must lie
                // within the page.
                QVERIFY2(page_area.contains(area), qPrintable(name));
                if (auto* box = qobject_cast<QCheckBox*>(widget))
                    QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(name));
                // A push button's own hint asks for a style's minimum width; its text must fit.
                if (auto* button = qobject_cast<QPushButton*>(widget))
                    QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <=
                                 button->width(),
                             qPrintable(name));
            }
        }
    }

    // Each click stores its key at once and reloads the main window's settings. current() reads
    // the reloaded settings after every step.
    void each_check_box_stores_its_key_and_reloads() {
        const auto& t = catalog();
        gui::SettingsWindow* window = open_settings();
        auto current = [&] { return *main_->settings().current(); };

        // Turning remembering on swaps the main window's address line edit for its combo box;
        // turning it off swaps them back.
        control<QCheckBox>(window, "选择框1")->click();
        QCOMPARE(setting(t.key_remember), t.switch_true);
        QVERIFY(current().remember_addresses);
        QVERIFY(!control<QComboBox>(main_.get(), "组合框1")->isHidden());
        QVERIFY(control<QLineEdit>(main_.get(), "编辑框1")->isHidden());
        control<QCheckBox>(window, "选择框1")->click();
        QCOMPARE(setting(t.key_remember), t.switch_false);
        QVERIFY(!control<QLineEdit>(main_.get(), "编辑框1")->isHidden());

        control<QCheckBox>(window, "选择框2")->click();
        QCOMPARE(setting(t.key_preprocess), t.switch_true);
        QVERIFY(current().preprocess);

        control<QCheckBox>(window, "选择框7")->click();
        QCOMPARE(setting(t.key_local_view), t.switch_false);
        QVERIFY(!current().local_view);

        // With fast mode off, transfers run one at a time. Turning it on raises the count to the
        // settings' default.
        QVERIFY(!control<QCheckBox>(window, "选择框9")->isChecked());  // off by default
        QCOMPARE(current().parallel_transfers, 1);
        control<QCheckBox>(window, "选择框9")->click();
        QCOMPARE(setting(t.key_fast_mode), t.switch_true);
        QVERIFY(current().fast_mode);
        QCOMPARE(current().parallel_transfers, job::Settings::kDefaultParallelTransfers);

        control<QCheckBox>(window, "选择框3")->click();
        QCOMPARE(setting(t.key_use_custom_folder), t.switch_true);
        QVERIFY(current().use_custom_folder);
        QVERIFY(control<QLineEdit>(window, "编辑框1")->isEnabled());
        QCOMPARE(enabled_base_colour(control<QLineEdit>(window, "编辑框1")), QColor(Qt::white));
        QVERIFY(control<QPushButton>(window, "按钮2")->isEnabled());
        // The main window's hint label follows the custom-folder switch.
        QCOMPARE(control<QLabel>(main_.get(), "透明标签2")->text(), qt(t.hint_custom_folder));

        control<QCheckBox>(window, "选择框6")->click();
        QCOMPARE(setting(t.key_exclude), t.switch_false);
        // With exclusion off, only "|url|" is left excluded. Compare "|gif|jpg|" in
        // restore_default_asks_and_only_yes_restores, where the stored list is wrapped in bars.
        QCOMPARE(current().excluded_suffixes, std::string("|url|"));
        QVERIFY(!control<QLineEdit>(window, "编辑框5")->isEnabled());
        QCOMPARE(base_colour(control<QLineEdit>(window, "编辑框5")), QColor(251, 250, 248));
        QVERIFY(!control<QPushButton>(window, "按钮1")->isEnabled());

        control<QCheckBox>(window, "选择框4")->click();
        QCOMPARE(setting(t.key_match_case), t.switch_true);
        control<QCheckBox>(window, "选择框5")->click();
        QCOMPARE(setting(t.key_backup), t.switch_true);

        // A new window shows what was stored.
        window->close();
        // Closing discards the old window, so the boxes checked here show what was stored, not
        // leftover widget state.
        gui::SettingsWindow* again = open_settings();
        QVERIFY(again && again != window);
        QVERIFY(control<QCheckBox>(again, "选择框2")->isChecked());
        QVERIFY(!control<QCheckBox>(again, "选择框7")->isChecked());
        QVERIFY(control<QCheckBox>(again, "选择框9")->isChecked());
        QVERIFY(control<QCheckBox>(again, "选择框3")->isChecked());
        QVERIFY(!control<QCheckBox>(again, "选择框6")->isChecked());
        QVERIFY(control<QCheckBox>(again, "选择框4")->isChecked());
        QVERIFY(control<QCheckBox>(again, "选择框5")->isChecked());
    }

    void complete_capture_box_sits_in_the_free_row_and_stores_its_key() {
        const auto& t = catalog();
        gui::SettingsWindow* window = open_settings();
        auto* tabs = control<QTabWidget>(window, "选择夹1");
        auto* box = control<QCheckBox>(window, "选择框8");
        QVERIFY(box);
        QCOMPARE(box->text(), qt(t.complete_box));
        const QRect place = tab_rect(box, tabs);
        QCOMPARE(place, QRect(24, gui::SettingsWindow::kFreeRowTop, 230,
                              gui::SettingsWindow::kFreeRowHeight));
        // It covers none of the table's controls.
        for (QWidget* other :
             box->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == box || other->objectName().isEmpty()) continue;
            QVERIFY2(!tab_rect(other, tabs).intersects(place), qPrintable(other->objectName()));
        }
        // The box and the reloaded settings both start off.
        QVERIFY(!box->isChecked());
        QVERIFY(!main_->settings().current()->complete);

        box->click();
        QCOMPARE(setting(t.key_complete), t.switch_true);
        QVERIFY(main_->settings().current()->complete);
        window->close();
        gui::SettingsWindow* again = open_settings();
        QVERIFY(control<QCheckBox>(again, "选择框8")->isChecked());
        control<QCheckBox>(again, "选择框8")->click();
        QCOMPARE(setting(t.key_complete), t.switch_false);
        QVERIFY(!main_->settings().current()->complete);
    }

    void the_folder_chooser_stores_its_folder_and_a_cancel_changes_nothing() {
        const auto& t = catalog();
        gui::SettingsWindow* window = open_settings();
        // Box 3 must be on first, or the browse button stays disabled.
        control<QCheckBox>(window, "选择框3")->click();
        const QString chosen =
            QString::fromStdString((drives_->temp().path() / "mine" / "pages").string());
        // One queued answer serves the first chooser. The second click finds the queue empty and
        // acts as a cancel.
        desktop_->chosen.push_back(chosen);
        control<QPushButton>(window, "按钮2")->click();
        QCOMPARE(desktop_->chooser_titles.back(), qt(t.choose_folder_title));
        QCOMPARE(control<QLineEdit>(window, "编辑框1")->text(), chosen);
        QCOMPARE(setting(t.key_custom_folder), chosen.toStdString());
        QCOMPARE(main_->settings().current()->save_root, chosen.toStdString());
        // The chosen folder exists once it has been chosen.
        QVERIFY(std::filesystem::is_directory(chosen.toStdString()));

        control<QPushButton>(window, "按钮2")->click();  // cancelled: no answer left
        QCOMPARE(control<QLineEdit>(window, "编辑框1")->text(), chosen);
        QCOMPARE(setting(t.key_custom_folder), chosen.toStdString());
    }

    // A Yes restores the default text but stores nothing until the close. A No leaves the edited
    // text, which the close then stores and the reload wraps as "|gif|jpg|".
    void restore_default_asks_and_only_yes_restores() {
        const auto& t = catalog();
        gui::SettingsWindow* window = open_settings();
        auto* list = control<QLineEdit>(window, "编辑框5");
        list->setText(QStringLiteral("gif"));
        // Answers are consumed one per question, in order.
        desktop_->answers = {true};
        control<QPushButton>(window, "按钮1")->click();
        QCOMPARE(desktop_->questions.size(), std::size_t{1});
        QCOMPARE(desktop_->questions[0].title, qt(t.question_caption));
        QCOMPARE(desktop_->questions[0].text,
                 qt(t.restore_default_question_prefix + t.default_suffix_list));
        QCOMPARE(list->text(), qt(t.default_suffix_list));
        QCOMPARE(setting(t.key_excluded_list),
                 std::string("<missing>"));  // stored only at the close

        list->setText(QStringLiteral("gif|jpg"));
        desktop_->answers = {false};
        control<QPushButton>(window, "按钮1")->click();
        QCOMPARE(list->text(), QStringLiteral("gif|jpg"));
        window->close();
        QCOMPARE(setting(t.key_excluded_list), std::string("gif|jpg"));
        QCOMPARE(main_->settings().current()->excluded_suffixes, std::string("|gif|jpg|"));
    }

    void closing_stores_both_texts_even_unedited() {
        const auto& t = catalog();
        gui::SettingsWindow* window = open_settings();
        // Escape closes the window. Its close stores the folder text "c:\" and the default suffix
        // list even though neither was edited.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!main_->settings_window());
        QCOMPARE(setting(t.key_custom_folder), std::string("c:\\"));
        QCOMPARE(setting(t.key_excluded_list), t.default_suffix_list);
    }

    // Trace: "abc ABC" with "(b)c" and "[$1]", case ignored because box 4 is off, replaces both
    // "bc" and "BC" with the bracketed group, giving "a[b] A[B]". A No keeps the window and its
    // pattern. Then, with case matched, "a\[" matches only the lowercase "a[", giving "xb] A[B]",
    // and the backup holds the text from before.
    void replace_main_path_question_no_then_yes() {
        const auto& t = catalog();
        const auto file = drives_->c() / "page.htm";
        testing::write_bytes(file, "abc ABC\r\n");
        gui::SettingsWindow* window = open_settings();
        control<QTabWidget>(window, "选择夹1")->setCurrentIndex(1);

        desktop_->chosen.push_back(QString::fromStdString(file.string()));
        control<QPushButton>(window, "按钮3")->click();
        // The chooser's title here equals the Qt form of the "所有文件|*.*" filter shown in
        // windows_filters_in_qt_form.
        QCOMPARE(desktop_->chooser_titles.back(), QStringLiteral("所有文件 (*)"));
        // The chooser starts at the host form of the current save root.
        QCOMPARE(
            desktop_->chooser_starts.back(),
            QString::fromStdString(platform::host_path(main_->settings().current()->save_root)));
        QCOMPARE(control<QLineEdit>(window, "编辑框2")->text(),
                 QString::fromStdString(file.string()));

        control<QPlainTextEdit>(window, "编辑框3")->setPlainText(QStringLiteral("(b)c"));
        control<QPlainTextEdit>(window, "编辑框4")->setPlainText(QStringLiteral("[$1]"));
        desktop_->answers = {false};
        control<QPushButton>(window, "按钮4")->click();
        QCOMPARE(testing::read_bytes(file), std::string("a[b] A[B]\r\n"));
        QCOMPARE(desktop_->questions.back().title, qt(t.notice_caption));
        QCOMPARE(desktop_->questions.back().text, qt(t.replace_done_question));
        QVERIFY(window->isVisible());
        QCOMPARE(control<QPlainTextEdit>(window, "编辑框3")->toPlainText(), QStringLiteral("(b)c"));

        // Case kept and a backup asked for; Yes closes the window (and its
        // close stores the settings texts).
        control<QCheckBox>(window, "选择框4")->click();
        control<QCheckBox>(window, "选择框5")->click();
        control<QPlainTextEdit>(window, "编辑框3")->setPlainText(QStringLiteral("a\\["));
        control<QPlainTextEdit>(window, "编辑框4")->setPlainText(QStringLiteral("x"));
        desktop_->answers = {true};
        control<QPushButton>(window, "按钮4")->click();
        QCOMPARE(testing::read_bytes(file), std::string("xb] A[B]\r\n"));
        QCOMPARE(testing::read_bytes(file.string() + ".bak"), std::string("a[b] A[B]\r\n"));
        QVERIFY(!main_->settings_window());
        QCOMPARE(setting(t.key_custom_folder), std::string("c:\\"));
        QVERIFY(desktop_->notices.empty());
    }

    // Each row names a pattern, the file's bytes, and the notice's expected start; an empty start
    // means no notice at all. The bad-pattern message is built from catalog pieces around the
    // bracket error's text, and its 4 equals the pattern's length.
    void replace_refusals_leave_the_file_and_say_why_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message_start");
        // The engine's kind of error, in the catalog's words, and where.
        QTest::newRow("bad pattern")
            << QStringLiteral("a[bc") << QByteArray("abc")
            << qt(catalog().replace_bad_pattern +
                  catalog().pattern_errors[int(tools::PatternError::brack)] +
                  catalog().pattern_error_at + "4" + catalog().pattern_error_at_suffix);
        // The explicit length keeps the zero byte, which a plain C string would end at. The 1
        // matches the zero byte's index counted from 0.
        QTest::newRow("zero byte")
            << QStringLiteral("a") << QByteArray("a\0b", 3)
            << qt(catalog().replace_zero_byte + "1" + catalog().replace_zero_byte_suffix);
        // An empty pattern changes nothing and says nothing.
        QTest::newRow("nothing to do") << QString() << QByteArray("abc") << QString();
    }
    // The replace controls are found by name without switching to the replace tab. In every row
    // the file keeps its bytes, no question is asked, and the window stays open.
    void replace_refusals_leave_the_file_and_say_why() {
        QFETCH(QString, pattern);
        QFETCH(QByteArray, content);
        QFETCH(QString, message_start);
        const auto file = drives_->c() / "r.txt";
        testing::write_bytes(file, content.toStdString());
        gui::SettingsWindow* window = open_settings();
        control<QLineEdit>(window, "编辑框2")->setText(QString::fromStdString(file.string()));
        control<QPlainTextEdit>(window, "编辑框3")->setPlainText(pattern);
        control<QPlainTextEdit>(window, "编辑框4")->setPlainText(QStringLiteral("z"));
        control<QPushButton>(window, "按钮4")->click();
        QCOMPARE(testing::read_bytes(file), content.toStdString());
        QVERIFY(desktop_->questions.empty());
        if (message_start.isEmpty()) {
            QVERIFY(desktop_->notices.empty());
        } else {
            QCOMPARE(desktop_->notices.size(), std::size_t{1});
            QCOMPARE(desktop_->notices[0].title, qt(catalog().notice_caption));
            QVERIFY2(desktop_->notices[0].text.startsWith(message_start),
                     qPrintable(desktop_->notices[0].text));
        }
        QVERIFY(window->isVisible());
    }

    // A "label|*.*" filter becomes "label (*)", while a specific pattern such as *.htm is kept as
    // it is in parentheses.
    void windows_filters_in_qt_form() {
        QCOMPARE(gui::qt_file_filter(QStringLiteral("所有文件|*.*")),
                 QStringLiteral("所有文件 (*)"));
        QCOMPARE(gui::qt_file_filter(QStringLiteral("网页|*.htm")), QStringLiteral("网页 (*.htm)"));
    }
};

// The macro supplies the test program's main function.
QUORVANE_GUI_TEST_MAIN(SettingsWindowTest)

#include "settings_window_test.moc"
