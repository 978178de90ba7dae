// The "替换工具" tab: one regular-expression find-and-replace over one
// chosen file, with an optional backup, through tools::run_replace. After a
// replacement it asks whether to close the settings window; a replacement
// the tool refuses (bad or too complex pattern, a zero byte in the file, a
// failed backup or write) is explained in a notice and leaves the file as
// it was. The two check boxes are stored each time they are clicked.
#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "job/settings.h"
#include "tools/replace_tool.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace quorvane::gui {

class Desktop;

// "所有文件|*.*" => "所有文件 (*)": a Windows filter as Qt writes it; "*.*"
// there matches every file, with or without a dot, so it becomes "*".
QString qt_file_filter(const QString& windows_filter);

// The catalog's words (GBK) for an error kind of the regular-expression engine.
std::string pattern_error_text(tools::PatternError error);

class ReplaceTab : public QObject {
  public:
    // The controls go on `page` at their places in tab coordinates.
    ReplaceTab(QWidget& page, Desktop& desktop, const std::string& config_file,
               const job::SettingsStore& settings, std::function<void()> close_window);

    // The check boxes from the configuration file, their current state as
    // the default of a missing key.
    void restore_boxes();

    void choose_file();
    void replace();

  private:
    QWidget& page_;
    Desktop& desktop_;
    std::string config_file_;
    const job::SettingsStore& settings_;
    std::function<void()> close_window_;

    QLabel* 透明标签10 = nullptr;
    QLineEdit* 编辑框2 = nullptr;  // target file
    QPushButton* 按钮3 = nullptr;  // choose the file
    QLabel* 透明标签11 = nullptr;
    QPlainTextEdit* 编辑框3 = nullptr;  // pattern
    QCheckBox* 选择框4 = nullptr;       // match case
    QLabel* 透明标签12 = nullptr;
    QPlainTextEdit* 编辑框4 = nullptr;  // replacement
    QCheckBox* 选择框5 = nullptr;       // keep a backup
    QLabel* 透明标签13 = nullptr;
    QPushButton* 按钮4 = nullptr;  // replace
};

}  // namespace quorvane::gui
