// What the windows ask of the desktop: message boxes, the two choosers and
// the file manager. The windows never call QMessageBox or QFileDialog
// themselves but go through `Desktop`, so a test can answer every question
// and a message box is never left waiting. `standard_desktop()` is the real
// one: information icon, modal to the whole program.
#pragma once

#include <QString>

class QWidget;

namespace quorvane::gui {

class Desktop {
  public:
    virtual ~Desktop() = default;
    // A notice with an OK button; returns when it has been closed.
    virtual void inform(QWidget* parent, const QString& title, const QString& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ask(QWidget* parent, const QString& title, const QString& text) = 0;
    // A folder (host path), or the empty text when cancelled.
    virtual QString choose_folder(QWidget* parent, const QString& title,
                                  const QString& start_folder) = 0;
    // An existing file (host path), or the empty text when cancelled.
    // `filter` is in Qt's form, e.g. "所有文件 (*)".
    virtual QString choose_file(QWidget* parent, const QString& start_folder,
                                const QString& filter) = 0;
    // Opens a folder (host path) in the desktop's file manager, not waiting.
    virtual void open_folder(const QString& folder) = 0;
    // Opens an address (http://127.0.0.1:…, or file://) in the default
    // browser, not waiting.
    virtual void open_address(const QString& address) = 0;
};

Desktop& standard_desktop();

}  // namespace quorvane::gui
