// Takes the README's screenshots from the real windows. Run under an X
// server (scripts/screenshots starts Xvfb), so the outline mask shows:
//   quorvane-screenshots PAGE_ADDRESS OUTPUT_FOLDER
// Writes main-before.png, main-during.png (the job's progress under the log),
// main-after.png (after a whole job on the page),
// settings-tab.png and replace-tab.png. Exit code 1 when the job did not
// reach its end within a minute.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "gui/main_window.h"
#include "gui/settings_window.h"
#include "platform/platform.h"

namespace {

void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool wait_until(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit_ms) return false;
        wait_ms(20);
    }
    return true;
}

// What the X server shows in the widget's frame, so masked pixels show the
// screen behind the window.
bool shoot(QWidget* window, const QString& file) {
    wait_ms(400);
    const QRect frame = window->frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool saved = shot.save(file, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    quorvane::platform::NetworkGuard network;
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvane-screenshots PAGE_ADDRESS OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]) + QLatin1Char('/');
    quorvane::gui::prepare_application();
    quorvane::gui::MainWindow window;
    window.show();
    window.activateWindow();
    bool ok = shoot(&window, folder + "main-before.png");

    window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))
        ->setText(QString::fromLocal8Bit(argv[1]));
    window.findChild<QPushButton*>(QStringLiteral("超级按钮3"))->click();
    // Mid-job, with the progress bar a third full or more (the server of
    // scripts/screenshots answers slowly enough to catch it).
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("进度条"));
    if (wait_until([&] { return !bar->isHidden() && bar->value() * 3 >= bar->maximum(); }, 60000))
        ok = shoot(&window, folder + "main-during.png") && ok;
    else
        ok = false;
    auto* open_folder = window.findChild<QPushButton*>(QStringLiteral("超级按钮6"));
    if (!wait_until([&] { return !open_folder->isHidden(); }, 60000)) {
        std::fprintf(stderr, "the job did not end within a minute\n");
        return 1;
    }
    ok = shoot(&window, folder + "main-after.png") && ok;

    window.open_settings_window();
    quorvane::gui::SettingsWindow* settings = window.settings_window();
    // Without a window manager nothing places the dialog: put it over the
    // main window, as a window manager would.
    settings->move(window.geometry().center() - settings->rect().center());
    ok = shoot(settings, folder + "settings-tab.png") && ok;
    auto* tabs = settings->findChild<QTabWidget*>(QStringLiteral("选择夹1"));
    tabs->setCurrentIndex(1);
    settings->findChild<QLineEdit*>(QStringLiteral("编辑框2"))
        ->setText(QStringLiteral("/home/designer/page/index.htm"));
    settings->findChild<QPlainTextEdit*>(QStringLiteral("编辑框3"))
        ->setPlainText(QStringLiteral("src=\"/img/(\\w+)\\.gif\""));
    settings->findChild<QPlainTextEdit*>(QStringLiteral("编辑框4"))
        ->setPlainText(QStringLiteral("src=\"img/$1.png\""));
    ok = shoot(settings, folder + "replace-tab.png") && ok;
    settings->close();
    window.close();
    window.finish_job(quorvane::gui::MainWindow::kJobEndWait);
    return ok ? 0 : 1;
}
