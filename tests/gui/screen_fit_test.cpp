// The main window on a screen too small for it: a 1280x900 screen at a
// display scale of 2 leaves 640x450 for a 762x458 window. The window opens
// wholly inside the screen, shrunk with everything on it, and its caption
// buttons still work.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "gui/main_window.h"
#include "gui/picture_widgets.h"
#include "gui_test_support.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace quorvane;
using testing::control;

class ScreenFitTest : public testing::WindowTest {
    Q_OBJECT

  private slots:

    void the_window_lies_inside_a_small_scaled_screen() {
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->geometry(), QRect(0, 0, 640, 450));  // 1280x900 at scale 2

        gui::MainWindow window(*desktop_);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect room = screen->availableGeometry();
        QVERIFY2(room.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("window %1,%2 %3x%4")
                                .arg(window.x())
                                .arg(window.y())
                                .arg(window.width())
                                .arg(window.height())));
        // Shrunk in proportion, not cut: the log view keeps its share.
        QVERIFY(window.width() < 762 && window.height() <= 450);
        auto* log = control<QWidget>(&window, "超级编辑框1");
        QVERIFY(std::abs(double(log->width()) / window.width() - 696.0 / 762) < 0.01);

        for (const char* name : {"超级按钮4", "超级按钮5", "超级按钮3", "超级按钮1"}) {
            auto* button = control<QWidget>(&window, name);
            const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
            QVERIFY2(room.contains(on_screen), name);
            QVERIFY2(window.mask().contains(button->mapTo(&window, button->rect().center())), name);
        }
        // The close button is reachable and works.
        QTest::mouseClick(control<QWidget>(&window, "超级按钮5"), Qt::LeftButton);
        QTRY_VERIFY(!window.isVisible());
    }
};

// The GUI tests' 1280x900 offscreen screen, at a display scale of 2, set
// before the application starts.
int main(int argc, char** argv) {
    quorvane::platform::NetworkGuard network;
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUORVANE_GUI_SCREEN, 1);
    setenv("QT_SCALE_FACTOR", "2", 1);
    QApplication application(argc, argv);
    quorvane::gui::prepare_application();
    ScreenFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
