// quorvane: the desktop program. The main window runs the start-up; the
// program ends with it. A job still running at the close was asked to stop
// by the window; the program waits for its thread a few seconds at most,
// then leaves even when a transfer cannot be aborted.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gui/main_window.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    quorvane::platform::NetworkGuard network;
    QApplication application(argc, argv);
    quorvane::gui::prepare_application();
    auto* window = new quorvane::gui::MainWindow;
    window->show();
    const int code = application.exec();
    if (!window->finish_job(std::chrono::seconds(3))) {
        // The job thread still holds the window's state: end without
        // destroying anything it might touch.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    delete window;
    return code;
}
