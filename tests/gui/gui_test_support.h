// Helpers shared by the desktop program's tests: a desktop whose message
// boxes and choosers are answered by the test (so nothing is ever left
// waiting), finding a window's control by its layout name, and the texts
// of the catalog as QString.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <QtTest>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gui/desktop.h"
#include "gui/main_window.h"
#include "gui/qt_text.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "text/texts.h"

namespace quorvane::testing {

class ScriptedDesktop : public gui::Desktop {
  public:
    struct Shown {
        QString title, text;
    };
    std::vector<Shown> notices;           // every inform(), in order
    std::vector<Shown> questions;         // every ask(), in order
    std::deque<bool> answers;             // the answers to ask(); No when none is left
    std::deque<QString> chosen;           // the answers to the choosers; cancelled when none
    std::vector<QString> chooser_starts;  // start folder of each chooser
    std::vector<QString> chooser_titles;  // title (folder) or filter (file) of each chooser
    std::vector<QString> opened_folders;
    std::vector<QString> opened_addresses;  // every open_address(), in order

    void inform(QWidget*, const QString& title, const QString& text) override {
        notices.push_back({title, text});
    }
    bool ask(QWidget*, const QString& title, const QString& text) override {
        questions.push_back({title, text});
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString choose_folder(QWidget*, const QString& title, const QString& start) override {
        chooser_titles.push_back(title);
        chooser_starts.push_back(start);
        return next_choice();
    }
    QString choose_file(QWidget*, const QString& start, const QString& filter) override {
        chooser_titles.push_back(filter);
        chooser_starts.push_back(start);
        return next_choice();
    }
    void open_folder(const QString& folder) override { opened_folders.push_back(folder); }
    void open_address(const QString& address) override { opened_addresses.push_back(address); }

  private:
    QString next_choice() {
        if (chosen.empty()) return {};
        QString answer = chosen.front();
        chosen.pop_front();
        return answer;
    }
};

// A catalog text (GBK) as QString.
inline QString qt(const std::string& gbk) { return gui::to_qstring(gbk); }
inline const text::Texts& catalog() { return text::texts(); }

// The control named `name` (its layout name) inside `window`; fails the
// calling test when it is missing.
template <typename Widget>
Widget* control(QWidget* window, const char* name) {
    return window->findChild<Widget*>(QString::fromUtf8(name));
}

// The base of a test object whose test functions each open windows on
// fresh mapped drives, with a desktop the test answers.
class WindowTest : public QObject {
    Q_OBJECT

  protected:
    std::unique_ptr<MappedDrives> drives_;
    std::unique_ptr<ScriptedDesktop> desktop_;

  private slots:
    void init() {
        drives_ = std::make_unique<MappedDrives>();
        desktop_ = std::make_unique<ScriptedDesktop>();
    }
    void cleanup() {
        desktop_.reset();
        drives_.reset();
    }
};

}  // namespace quorvane::testing

// main() of a GUI test binary: the network set-up first, then the
// application as the program prepares it, then the test object's slots.
#define QUORVANE_GUI_TEST_MAIN(TestClass)         \
    int main(int argc, char** argv) {             \
        quorvane::platform::NetworkGuard network; \
        QApplication application(argc, argv);     \
        quorvane::gui::prepare_application();     \
        TestClass test;                           \
        return QTest::qExec(&test, argc, argv);   \
    }
