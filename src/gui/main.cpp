// quorvane: the desktop program. --help and --version are answered before
// anything needs a display; otherwise the main window runs the start-up and
// is offered the address given on the command line (the desktop entry's
// %U), and the program ends with the window. A job still running at the
// close was asked to stop by the window; the program waits for its thread a
// few seconds at most, then leaves even when a transfer cannot be aborted.
#include <QApplication>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/main_window.h"
#include "platform/platform.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace {

const char kUsage[] =
    "Usage:\n"
    "  quorvane [ADDRESS]\n"
    "  quorvane --help | --version\n"
    "\n"
    "Opens the desktop program's window. An ADDRESS (an http or https web\n"
    "address) is put in the window's address box, ready for the download\n"
    "button; a link or an address dropped on the window is put there too.\n"
    "One run of the program performs one download.\n"
    "\n"
    "The window's settings button changes the stored settings; quorvane-cli\n"
    "runs the same jobs from a terminal and prints where the settings are kept.\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are taken as well.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before the application object exists: it needs a display.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", quorvane::text::to_utf8(quorvane::text::texts().caption).c_str());
        return 0;
    }
    quorvane::platform::NetworkGuard network;
    QApplication application(argc, argv);
    quorvane::gui::prepare_application();
    auto* window = new quorvane::gui::MainWindow;
    window->show();
    QStringList addresses = QApplication::arguments();  // Qt's own options taken out
    addresses.removeFirst();
    window->offer_addresses(addresses);
    const int code = application.exec();
    if (!window->finish_job(quorvane::gui::MainWindow::kJobEndWait)) {
        // The job thread still holds the window's state: end without
        // destroying anything it might touch.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    delete window;
    return code;
}
