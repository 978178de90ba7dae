// Drives one job through the real main window and measures how the user-
// interface thread fares while the log fills:
//   gui-bench PAGE_ADDRESS
// A 5 ms timer on the UI thread records every gap between its ticks; the
// longest gap beyond the interval is the longest stall of the event loop.
// Prints the longest stall, the 99th percentile gap, the time from the
// download command to the summary (the open-folder button shown) and the
// number of lines in the view. Exit code 1 when the job does not end within
// ten minutes.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "gui/main_window.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    quorvane::platform::NetworkGuard network;
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gui-bench PAGE_ADDRESS\n");
        return 2;
    }
    quorvane::gui::prepare_application();
    quorvane::gui::MainWindow window;
    window.show();
    auto* open_folder = window.findChild<QPushButton*>(QStringLiteral("超级按钮6"));
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("超级编辑框1"));

    constexpr int kTickMs = 5;
    std::vector<qint64> gaps;
    QElapsedTimer since_tick;
    QElapsedTimer job_clock;
    qint64 job_ms = -1;
    QTimer ticker;
    ticker.setInterval(kTickMs);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gaps.push_back(since_tick.restart());
        if (job_ms < 0 && !open_folder->isHidden()) {
            job_ms = job_clock.elapsed();
            // A last round so the final batches are measured too.
            QTimer::singleShot(200, &application, &QApplication::quit);
        }
    });
    QTimer::singleShot(0, [&] {
        window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))
            ->setText(QString::fromLocal8Bit(argv[1]));
        since_tick.start();
        ticker.start();
        job_clock.start();
        window.findChild<QPushButton*>(QStringLiteral("超级按钮3"))->click();
    });
    QTimer::singleShot(600000, &application, &QApplication::quit);
    application.exec();
    window.close();
    window.finish_job(std::chrono::seconds(3));
    if (job_ms < 0) {
        std::fprintf(stderr, "gui-bench: the job did not end within ten minutes\n");
        return 1;
    }
    std::sort(gaps.begin(), gaps.end());
    const qint64 longest = gaps.empty() ? 0 : gaps.back() - kTickMs;
    const qint64 p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100] - kTickMs;
    std::printf("ui ticks: %zu\n", gaps.size());
    std::printf("longest stall: %lld ms\n", static_cast<long long>(std::max<qint64>(longest, 0)));
    std::printf("99th percentile stall: %lld ms\n",
                static_cast<long long>(std::max<qint64>(p99, 0)));
    std::printf("time to summary: %.3f s\n", job_ms / 1000.0);
    std::printf("log lines: %d\n", log->document()->blockCount() - 1);
    return 0;
}
