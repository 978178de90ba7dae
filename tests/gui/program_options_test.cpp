// The desktop program's --version and --help need no display: they answer
// and end before any window could be made, also with no display at all.
#include <QObject>
#include <QtTest>

#include "gui_test_support.h"
#include "support/test_support.h"

class ProgramOptionsTest : public QObject {
    Q_OBJECT

  private slots:
    void version_and_help_print_and_end_without_a_display() {
        const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                    std::string(QUORVANE_GUI_PROGRAM) + "'";
        const auto version = quorvane::testing::run_command(program + " --version");
        QCOMPARE(version.exit_code, 0);
        QCOMPARE(version.out, std::string("Quorvane v15.0\n"));
        QCOMPARE(version.err, std::string());
        const auto help = quorvane::testing::run_command(program + " --help");
        QCOMPARE(help.exit_code, 0);
        QVERIFY(help.out.starts_with("Usage:\n  quorvane [ADDRESS]\n"));
        QVERIFY(help.out.find("--version") != std::string::npos);
    }
};

QUORVANE_GUI_TEST_MAIN(ProgramOptionsTest)

#include "program_options_test.moc"
