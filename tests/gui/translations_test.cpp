// Qt's own texts in the user's language: with the Chinese translations
// loaded, the standard buttons of a message box and the folder chooser's
// buttons read in Chinese; a language with no translations leaves English.
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

#include "gui/main_window.h"
#include "gui_test_support.h"

using namespace quorvane;

class TranslationsTest : public QObject {
    Q_OBJECT

    static QString button_text(QDialogButtonBox::StandardButton which) {
        QDialogButtonBox box(which);
        return box.button(which)->text();
    }

  private slots:
    void a_language_without_translations_keeps_english() {
        QVERIFY(!gui::install_qt_translations(QLocale(QLocale::Zulu, QLocale::SouthAfrica)));
        if (QLocale::system().language() == QLocale::English ||
            QLocale::system().language() == QLocale::C)
            QCOMPARE(button_text(QDialogButtonBox::Yes), QStringLiteral("&Yes"));
    }

    void chinese_gives_chinese_standard_buttons() {
        QVERIFY(gui::install_qt_translations(QLocale(QLocale::Chinese, QLocale::China)));
        struct Case {
            QDialogButtonBox::StandardButton button;
            QString chinese_part;
        };
        const Case cases[] = {
            {QDialogButtonBox::Yes, QStringLiteral("是")},
            {QDialogButtonBox::No, QStringLiteral("否")},
            {QDialogButtonBox::Ok, QStringLiteral("确定")},
            {QDialogButtonBox::Cancel, QStringLiteral("取消")},
        };
        for (const Case& c : cases)
            QVERIFY2(button_text(c.button).contains(c.chinese_part),
                     qPrintable(button_text(c.button)));
        // The file chooser's own texts come from the same file.
        QCOMPARE(
            QCoreApplication::translate("QFileDialog", "Look in:").contains(QStringLiteral("查找")),
            true);
    }
};

QUORVANE_GUI_TEST_MAIN(TranslationsTest)

#include "translations_test.moc"
