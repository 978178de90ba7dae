/*
 * Implements the Desktop interface with real Qt dialogs and desktop services. Each question builds
 * its own QMessageBox on the stack and runs it with exec(). The choosers hand over to
 * QFileDialog's static functions, and the two open calls pass a URL to QDesktopServices.
 * standard_desktop() returns one function-local instance that every caller shares.
 */
#include "gui/desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace quorvane::gui {
namespace {

class StandardDesktop : public Desktop {
  public:
    void inform(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        // Application modality blocks input to every window of the program, not only the parent,
        // while exec() runs its nested loop.
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }

    bool ask(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        box.setWindowModality(Qt::ApplicationModal);
        // Any result other than Yes, however the box was closed, reads as No.
        return box.exec() == QMessageBox::Yes;
    }

    QString choose_folder(QWidget* parent, const QString& title,
                          const QString& start_folder) override {
        return QFileDialog::getExistingDirectory(parent, title, start_folder,
                                                 QFileDialog::ShowDirsOnly);
    }

    QString choose_file(QWidget* parent, const QString& start_folder,
                        const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, QString(), start_folder, filter);
    }

    void open_folder(const QString& folder) override {
        // fromLocalFile turns the host path into a file URL, so its characters are encoded as a
        // URL needs.
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }

    void open_address(const QString& address) override { QDesktopServices::openUrl(QUrl(address)); }
};

}  // namespace

Desktop& standard_desktop() {
    static StandardDesktop desktop;
    return desktop;
}

}  // namespace quorvane::gui
